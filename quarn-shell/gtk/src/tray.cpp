#include "gtk_shell_impl.hpp"

#include <unistd.h>

#include <fstream>

#include "quarn/base/log.hpp"

namespace quarn::shell {
namespace {

// Windows menu labels on GTK: "&&" is "&", a lone "&" (mnemonic) goes, and
// the shortcut after "\t" is set off by two em spaces.
std::string gtk_menu_label(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    if (label[i] == '\t') {
      out += "\u2003\u2003";
      continue;
    }
    out += label[i];
  }
  return out;
}

void collect_labels(GtkWidget* menu, const std::string& indent, std::vector<std::string>& out) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child; child = child->next) {
    auto* item = GTK_MENU_ITEM(child->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out.push_back(indent + "-");
      continue;
    }
    const char* label = gtk_menu_item_get_label(item);
    out.push_back(indent + (label ? label : ""));
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(item)) {
      collect_labels(submenu, indent + "  ", out);
    }
  }
  g_list_free(children);
}

}  // namespace

GtkWidget* GtkShell::Impl::build_menu(TrayRecord& tray, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    std::string label = gtk_menu_label(item.label);
    switch (item.kind) {
      case MenuItem::Kind::separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::check:
        widget = gtk_check_menu_item_new_with_label(label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case MenuItem::Kind::submenu:
        widget = gtk_menu_item_new_with_label(label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(tray, item.items));
        break;
      case MenuItem::Kind::item:
        widget = gtk_menu_item_new_with_label(label.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    bool clickable = item.kind == MenuItem::Kind::item || item.kind == MenuItem::Kind::check;
    if (clickable && !item.id.empty()) {
      // Connected after the check mark is set, so only clicks report.
      g_object_set_data_full(G_OBJECT(widget), "quarn-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(&Impl::on_menu_item), this);
      tray.items[item.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

void GtkShell::Impl::on_menu_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quarn-id"));
  if (id && self->menu_handler) self->menu_handler(id);
}

Result<std::string, ShellError> GtkShell::Impl::write_icon(TrayRecord& tray,
                                                           const std::string& png) {
  if (icon_dir.empty()) {
    const char* runtime_dir = g_get_user_runtime_dir();
    icon_dir = std::filesystem::path(runtime_dir) /
               ("quarn-tray-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::error_code error;
    std::filesystem::create_directories(icon_dir, error);
  }
  // A new name per picture: hosts cache icons by name.
  std::string name = "quarn-" + tray.options.id + "-" + std::to_string(++tray.icon_serial);
  std::ofstream out(icon_dir / (name + ".png"), std::ios::binary | std::ios::trunc);
  out << png;
  if (!out) {
    return fail(ShellError(ShellError::Kind::failed,
                           "cannot write the tray picture in " + icon_dir.string()));
  }
  return name;
}

// The indicator keeps a reference to its menu only while it shows it, so
// the tray record holds one of its own until the menu is destroyed.
void GtkShell::Impl::release_menu(GtkWidget* menu) {
  if (!menu) return;
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

void GtkShell::Impl::set_menu(TrayRecord& tray, std::vector<MenuItem> items) {
  tray.items.clear();
  GtkWidget* menu = build_menu(tray, items);
  g_object_ref_sink(menu);
  app_indicator_set_menu(tray.indicator, GTK_MENU(menu));
  release_menu(tray.menu);
  tray.menu = menu;
  tray.options.menu = std::move(items);
}

// Without a status notifier host the tray library falls back to a GTK
// status icon, and on every icon change looks for the icon folder in the
// icon theme's search path with a loop that, while the folder is missing,
// reads past the end of the path list until it meets a non-null word (or
// unmapped memory). Putting the folder there first ends that loop at it.
void GtkShell::Impl::add_icon_dir_to_theme_path() const {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i)
    present = icon_dir.native() == paths[i];  // as the library compares
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, icon_dir.c_str());
}

bool GtkShell::Impl::status_host_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

Result<void, ShellError> GtkShell::create_tray(const TrayOptions& options) {
  if (options.id.empty()) {
    return fail(ShellError(ShellError::Kind::invalid_options, "a tray icon needs an id"));
  }
  if (impl_->trays.contains(options.id)) {
    return fail(
        ShellError(ShellError::Kind::tray_exists, "a tray icon " + options.id + " exists already"));
  }
  auto tray = std::make_unique<TrayRecord>();
  tray->options = options;
  auto icon = impl_->write_icon(*tray, options.icon_png);
  if (!icon) return fail(icon.error());
  impl_->add_icon_dir_to_theme_path();
  std::string indicator_id = impl_->options.application_id + "." + options.id;
  tray->indicator = app_indicator_new_with_path(indicator_id.c_str(), icon->c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                impl_->icon_dir.c_str());
  if (!tray->indicator) {
    return fail(ShellError(ShellError::Kind::failed, "the tray icon could not be created"));
  }
  app_indicator_set_title(tray->indicator, options.tooltip.c_str());
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl_->set_menu(*tray, options.menu);
  if (!Impl::status_host_running()) {
    log::info("tray: no status notifier host is running; the icon appears when one starts");
  }
  impl_->trays.emplace(options.id, std::move(tray));
  return {};
}

bool GtkShell::has_tray(const std::string& id) const {
  return impl_->trays.contains(id);
}

Result<void, ShellError> GtkShell::set_tray_menu(const std::string& id,
                                                 std::vector<MenuItem> menu) {
  auto tray = impl_->trays.find(id);
  if (tray == impl_->trays.end()) return fail(no_tray(id));
  impl_->set_menu(*tray->second, std::move(menu));
  return {};
}

Result<void, ShellError> GtkShell::set_tray_icon(const std::string& id, std::string icon_png) {
  auto tray = impl_->trays.find(id);
  if (tray == impl_->trays.end()) return fail(no_tray(id));
  auto icon = impl_->write_icon(*tray->second, icon_png);
  if (!icon) return fail(icon.error());
  app_indicator_set_icon_full(tray->second->indicator, icon->c_str(),
                              tray->second->options.tooltip.c_str());
  tray->second->options.icon_png = std::move(icon_png);
  return {};
}

Result<void, ShellError> GtkShell::set_tray_tooltip(const std::string& id, std::string tooltip) {
  auto tray = impl_->trays.find(id);
  if (tray == impl_->trays.end()) return fail(no_tray(id));
  app_indicator_set_title(tray->second->indicator, tooltip.c_str());
  tray->second->options.tooltip = std::move(tooltip);
  return {};
}

bool GtkShell::activate_tray_menu_item(const std::string& item_id) {
  for (auto& [id, tray] : impl_->trays) {
    auto item = tray->items.find(item_id);
    if (item == tray->items.end() || !gtk_widget_is_sensitive(item->second)) continue;
    gtk_menu_item_activate(GTK_MENU_ITEM(item->second));
    return true;
  }
  return false;
}

std::vector<std::string> GtkShell::tray_menu_labels(const std::string& id) const {
  std::vector<std::string> labels;
  auto tray = impl_->trays.find(id);
  if (tray != impl_->trays.end()) collect_labels(tray->second->menu, "", labels);
  return labels;
}

}  // namespace quarn::shell
