#include "gtk_shell_impl.hpp"

#include <gdk/gdkx.h>

#include <cmath>

namespace quarn::shell {
namespace {

// GTK sizes a window that the user may not resize to its content's natural
// size, and a page's natural size is that of the window it was last laid
// out in: such a window could grow but never shrink. So these windows stay
// resizable for GTK and are held at the program's size by equal minimum and
// maximum size hints, which also keep the user (and the window manager)
// from resizing them.
void hold_size(GtkWindow* window, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace

gboolean GtkShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  return record->shell->close_requested(*record) ? FALSE : TRUE;
}

// Whether the window may go.
bool GtkShell::Impl::close_requested(WindowRecord& record) {
  WindowEvent event = WindowCloseRequested{};
  if (window_handler) window_handler(record.label, event);
  return !std::get<WindowCloseRequested>(event).prevented;
}

void GtkShell::Impl::on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  Impl* self = record->shell;
  record->destroyed = true;
  // The view may outlive its window for a while; nothing may reach the record then.
  g_signal_handlers_disconnect_by_data(record->window, record);
  g_signal_handlers_disconnect_by_data(record->view, record);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(record->view),
                                       record);
  std::string label = record->label;
  self->router.forget_page(label);
  self->recovery.forget(label);
  auto node = self->windows.extract(label);  // the record lives until this returns
  if (self->shutting_down) return;
  WindowEvent event = WindowDestroyed{};
  if (self->window_handler) self->window_handler(label, event);
  if (self->windows.empty()) self->exit_requested(std::nullopt);
}

gboolean GtkShell::Impl::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->shell->geometry_changed(*record);
  return FALSE;
}

void GtkShell::Impl::geometry_changed(WindowRecord& record) {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(record.window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(record.window), &width, &height);
  int scale = gtk_widget_get_scale_factor(record.window);
  PhysicalPosition position{x * scale, y * scale};
  PhysicalSize size{static_cast<std::uint32_t>(width * scale),
                    static_cast<std::uint32_t>(height * scale)};
  std::string label = record.label;
  if (position != record.position) {
    record.position = position;
    WindowEvent event = WindowMoved{position};
    if (window_handler) window_handler(label, event);
  }
  if (find(label) && size != record.size) {
    record.size = size;
    WindowEvent event = WindowResized{size};
    if (window_handler) window_handler(label, event);
  }
}

gboolean GtkShell::Impl::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowRecord*>(data)->shell->focus_changed(*static_cast<WindowRecord*>(data), true);
  return FALSE;
}

gboolean GtkShell::Impl::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowRecord*>(data)->shell->focus_changed(*static_cast<WindowRecord*>(data), false);
  return FALSE;
}

void GtkShell::Impl::focus_changed(WindowRecord& record, bool focused) {
  WindowEvent event = WindowFocusChanged{focused};
  if (window_handler) window_handler(record.label, event);
}

void GtkShell::Impl::on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  int scale = gtk_widget_get_scale_factor(record->window);
  if (scale == record->scale) return;
  record->scale = scale;
  WindowEvent event = WindowScaleChanged{static_cast<double>(scale)};
  if (record->shell->window_handler) record->shell->window_handler(record->label, event);
}

void GtkShell::Impl::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->shell->shape_to_card(*record, allocation->width, allocation->height);
}

void GtkShell::Impl::on_composited_changed(GdkScreen*, gpointer data) {
  for (auto& [label, record] : static_cast<Impl*>(data)->windows) {
    if (record->options.card) {
      record->shell->shape_to_card(*record, gtk_widget_get_allocated_width(record->window),
                                   gtk_widget_get_allocated_height(record->window));
    }
  }
}

// Without a compositor the window's transparent pixels show black, so the
// window is cut to its card; with one it stays whole, see-through around
// the card.
void GtkShell::Impl::shape_to_card(WindowRecord& record, int width, int height) {
  const WindowRecord::ShapedFor wanted{
      width, height, gdk_screen_is_composited(gtk_widget_get_screen(record.window)) == TRUE};
  if (record.shaped_for == wanted) return;
  record.shaped_for = wanted;
  if (wanted.composited) {
    gtk_widget_shape_combine_region(record.window, nullptr);
    return;
  }
  cairo_region_t* region = cairo_region_create();
  for (const PixelSpan& span : card_outline(width, height, *record.options.card)) {
    const cairo_rectangle_int_t rectangle{span.x, span.y, span.width, span.height};
    cairo_region_union_rectangle(region, &rectangle);
  }
  gtk_widget_shape_combine_region(record.window, region);
  cairo_region_destroy(region);
}

// Paints the backdrop before the page is drawn over it, stretched over the
// window.
gboolean GtkShell::Impl::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  cairo_surface_t* surface = record->backdrop_surface.get();
  if (!surface) return FALSE;
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_scale(cr, width / record->backdrop->width, height / record->backdrop->height);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;  // the page next
}

void GtkShell::Impl::on_realize(GtkWidget* widget, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  const WindowOptions& options = record->options;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  unsigned removed = 0;
  if (!options.minimisable) removed |= GDK_FUNC_MINIMIZE;
  if (!options.maximisable) removed |= GDK_FUNC_MAXIMIZE;
  if (removed != 0) gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_ALL | removed));
}

Result<void, ShellError> GtkShell::Impl::create_window(const std::string& label,
                                                       const WindowOptions& options) {
  if (label.empty() || !options.page.starts_with("/") ||
      !(options.size.width >= 1 && options.size.height >= 1)) {
    return fail(ShellError(ShellError::Kind::invalid_options,
                           "a window needs a label, a page path starting with \"/\" and a size "
                           "of at least 1 x 1"));
  }
  if (find(label)) {
    return fail(ShellError(ShellError::Kind::window_exists,
                           "a window labelled " + label + " exists already"));
  }
  auto owned = std::make_unique<WindowRecord>();
  WindowRecord& record = *owned;
  record.shell = this;
  record.label = label;
  record.options = options;
  record.view = make_view(record);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  record.window = GTK_WIDGET(window);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_type_hint(window, options.kind == WindowKind::tool ? GDK_WINDOW_TYPE_HINT_UTILITY
                                   : options.kind == WindowKind::notification
                                       ? GDK_WINDOW_TYPE_HINT_NOTIFICATION
                                       : GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
  gtk_window_set_accept_focus(window, options.focusable);
  gtk_window_set_focus_on_map(window, options.focusable && options.focus_on_show);
  auto width = static_cast<int>(std::lround(options.size.width));
  auto height = static_cast<int>(std::lround(options.size.height));
  gtk_window_set_default_size(window, width, height);
  if (!options.resizable) {
    hold_size(window, width, height);
  } else if (options.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(options.min_size->width));
    geometry.min_height = static_cast<int>(std::lround(options.min_size->height));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  record.scale = gtk_widget_get_scale_factor(record.window);
  if (options.position) {
    gtk_window_move(window, options.position->x / record.scale, options.position->y / record.scale);
  } else if (options.centred) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (options.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(record.window))) {
      gtk_widget_set_visual(record.window, visual);
    }
    gtk_widget_set_app_paintable(record.window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(record.view, &clear);
    g_signal_connect(window, "draw", G_CALLBACK(&Impl::on_draw), &record);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
  gtk_widget_show(GTK_WIDGET(record.view));

  g_signal_connect(window, "realize", G_CALLBACK(&Impl::on_realize), &record);
  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), &record);
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), &record);
  g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), &record);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), &record);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&Impl::on_focus_out), &record);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&Impl::on_scale), &record);
  if (options.transparent && options.card) {
    g_signal_connect(window, "size-allocate", G_CALLBACK(&Impl::on_size_allocate), &record);
  }

  windows.emplace(label, std::move(owned));
  std::string uri = std::string(kPageOrigin) + options.page;
  webkit_web_view_load_uri(record.view, uri.c_str());
  if (options.visible) gtk_widget_show(record.window);
  return {};
}

Result<void, ShellError> GtkShell::create_window(const std::string& label,
                                                 const WindowOptions& options) {
  return impl_->create_window(label, options);
}

bool GtkShell::has_window(const std::string& label) const {
  return impl_->find(label) != nullptr;
}

Result<void, ShellError> GtkShell::show_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  impl_->page_window_shown(*record);
  if (record->options.focusable && record->options.focus_on_show) {
    gtk_window_present(GTK_WINDOW(record->window));
  } else {
    gtk_widget_show(record->window);
  }
  return {};
}

Result<void, ShellError> GtkShell::hide_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_widget_hide(record->window);
  return {};
}

Result<void, ShellError> GtkShell::unminimise_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_window_deiconify(GTK_WINDOW(record->window));
  return {};
}

Result<void, ShellError> GtkShell::focus_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (record->options.focusable) gtk_window_present(GTK_WINDOW(record->window));
  return {};
}

Result<void, ShellError> GtkShell::move_window(const std::string& label,
                                               PhysicalPosition position) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  int scale = gtk_widget_get_scale_factor(record->window);
  gtk_window_move(GTK_WINDOW(record->window), position.x / scale, position.y / scale);
  return {};
}

Result<void, ShellError> GtkShell::resize_window(const std::string& label, LogicalSize size) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (!(size.width >= 1 && size.height >= 1)) {
    return fail(ShellError(ShellError::Kind::invalid_options, "a window must be at least 1 x 1"));
  }
  auto width = static_cast<int>(std::lround(size.width));
  auto height = static_cast<int>(std::lround(size.height));
  if (!record->options.resizable) hold_size(GTK_WINDOW(record->window), width, height);
  gtk_window_resize(GTK_WINDOW(record->window), width, height);
  return {};
}

Result<void, ShellError> GtkShell::set_click_through(const std::string& label, bool on) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_widget_realize(record->window);
  GdkWindow* gdk = gtk_widget_get_window(record->window);
  if (on) {
    cairo_region_t* nothing = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, nothing, 0, 0);
    cairo_region_destroy(nothing);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  return {};
}

Result<void, ShellError> GtkShell::set_window_backdrop(const std::string& label,
                                                       std::shared_ptr<const Backdrop> backdrop) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (auto checked = check_backdrop(backdrop.get()); !checked) return checked;
  record->backdrop_surface.reset();
  record->backdrop = std::move(backdrop);
  if (record->backdrop) {
    // The pixels stay the backdrop's, which the record holds as long as the surface.
    auto* pixels = const_cast<unsigned char*>(record->backdrop->bgra.data());
    const auto width = static_cast<int>(record->backdrop->width);
    const auto height = static_cast<int>(record->backdrop->height);
    record->backdrop_surface.reset(
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, width * 4));
  }
  gtk_widget_queue_draw(record->window);
  return {};
}

Result<void, ShellError> GtkShell::start_drag(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  GdkDisplay* display = gtk_widget_get_display(record->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(record->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<void, ShellError> GtkShell::close_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  if (impl_->close_requested(*record) && impl_->find(label)) gtk_widget_destroy(record->window);
  return {};
}

Result<void, ShellError> GtkShell::destroy_window(const std::string& label) {
  WindowRecord* record = impl_->find(label);
  if (!record) return fail(no_window(label));
  gtk_widget_destroy(record->window);
  return {};
}

bool GtkShell::is_window_visible(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  return record && gtk_widget_get_visible(record->window);
}

std::optional<PhysicalPosition> GtkShell::window_position(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(record->window), &x, &y);
  int scale = gtk_widget_get_scale_factor(record->window);
  return PhysicalPosition{x * scale, y * scale};
}

std::optional<PhysicalSize> GtkShell::window_size(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(record->window), &width, &height);
  int scale = gtk_widget_get_scale_factor(record->window);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                      static_cast<std::uint32_t>(height * scale)};
}

std::optional<double> GtkShell::window_scale(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(record->window));
}

std::optional<std::uint64_t> GtkShell::native_window_id(const std::string& label) const {
  WindowRecord* record = impl_->find(label);
  if (!record) return std::nullopt;
  gtk_widget_realize(record->window);
  GdkWindow* gdk = gtk_widget_get_window(record->window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
}

}  // namespace quarn::shell
