#include "tray.hpp"

#include <array>

#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/program/app.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/input/window.hpp"
#include "quarn/shell/config.hpp"
#include "quarn/store/history.hpp"
#include "windows.hpp"

namespace quarn::app {

namespace {

using shell::MenuItem;

constexpr std::size_t kRecentLookups = 3;
constexpr std::size_t kRecentSearched = 20;
constexpr std::size_t kHeadLimit = 32;
constexpr std::size_t kMeaningLimit = 28;
constexpr std::string_view kRecentPrefix = "recent:";

// The mark in grey: each colour by its luminance.
shell::RgbaImage greyed(shell::RgbaImage image) {
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    auto* pixel = &image.pixels[i];
    auto grey = static_cast<std::uint8_t>((pixel[0] * 30 + pixel[1] * 59 + pixel[2] * 11) / 100);
    pixel[0] = pixel[1] = pixel[2] = grey;
  }
  return image;
}

bool is_control(char32_t scalar) {
  return scalar < 0x20 || (scalar >= 0x7f && scalar <= 0x9f);
}

std::string doubled_ampersands(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

std::string recent_label(const store::HistoryEntry& row) {
  std::string head = doubled_ampersands(tray_item_label(row.text, kHeadLimit));
  if (text::is_blank(row.summary)) return head;
  return head + "\t" + doubled_ampersands(tray_item_label(row.summary, kMeaningLimit));
}

std::vector<store::HistoryEntry> recent_rows(store::Store& store, std::size_t limit) {
  auto rows = store::History(store).recent(limit);
  return rows ? std::move(*rows) : std::vector<store::HistoryEntry>{};
}

Point pointer_or_origin(AppState& state) {
  auto pointer = input::cursor_position(*state.platform->windows);
  return pointer ? Point{pointer->x, pointer->y} : Point{0, 0};
}

void reopen_recent(AppState& state, std::string_view id) {
  auto rows = store::History(*state.store).recent(kRecentSearched);
  if (!rows) return;
  auto found = std::find_if(rows->begin(), rows->end(),
                            [&](const store::HistoryEntry& row) { return row.id == id; });
  if (found == rows->end()) return;

  Capture capture;
  capture.request.text = found->text;
  capture.request.context_sentence = found->context_sentence;
  capture.request.method = found->method;
  capture.request.source =
      store::LookupSource{found->app, std::nullopt, found->title, std::nullopt};
  capture.request.target_language = found->target_language;
  capture.trace = {"recent"};
  const Point point = pointer_or_origin(state);
  capture.anchor = core::ScreenRect{point.x, point.y, 1, 1};
  capture.monitor = monitor_geometry_at(*state.platform->windows, point.x, point.y);
  state.flow->show_capture(std::move(capture));
}

}  // namespace

std::string tray_item_label(std::string_view text, std::size_t limit) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::vector<char32_t> scalars;
  text::for_each_scalar(text::decode_lossy(line), [&](char32_t scalar, std::size_t, std::size_t) {
    scalars.push_back(is_control(scalar) ? U' ' : scalar);
  });
  auto join = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) text::append_utf8(out, scalars[i]);
    return out;
  };
  if (scalars.size() <= limit) return join(scalars.size());
  std::size_t keep = limit == 0 ? 0 : limit - 1;
  while (keep > 0 && text::is_white_space(scalars[keep - 1])) --keep;
  return join(keep) + "…";
}

const std::string& tray_icon_png(bool paused) {
  static const std::string normal = shell::encode_png(shell::product_mark(32));
  static const std::string grey = shell::encode_png(greyed(shell::product_mark(32)));
  return paused ? grey : normal;
}

std::vector<MenuItem> build_tray_menu(AppState& state) {
  core::Settings settings = current_settings(state);
  const bool paused = state.flow->is_paused();
  const auto& gestures = settings.gestures;

  std::vector<MenuItem> menu;
  menu.push_back(MenuItem::check("toggle", "Quarn is on", !paused));
  if (!paused) menu.push_back(MenuItem::action("pause-hour", "Pause for 1 hour"));
  menu.push_back(MenuItem::separator());
  menu.push_back(
      MenuItem::action("selection", "Look up selection\t" + gestures.selection_hotkey, !paused));
  menu.push_back(MenuItem::action("area", "Read an area\t" + gestures.area_hotkey, !paused));
  menu.push_back(
      MenuItem::action("screen", "Translate on screen\t" + gestures.screen_hotkey, !paused));

  auto rows = recent_rows(*state.store, kRecentLookups);
  if (!rows.empty()) {
    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::action("", "Recent", false));
    for (const auto& row : rows) {
      menu.push_back(MenuItem::action(std::string(kRecentPrefix) + row.id, recent_label(row)));
    }
  }
  menu.push_back(MenuItem::separator());
  menu.push_back(MenuItem::action("notebook", "Notebook…"));
  menu.push_back(MenuItem::action("settings", "Settings…"));
  menu.push_back(MenuItem::separator());
  menu.push_back(MenuItem::action("quit", "Quit Quarn"));
  return menu;
}

std::string tray_tooltip(AppState& state) {
  if (state.flow->is_paused()) return "Quarn — paused";
  if (current_settings(state).gestures.hover_enabled) {
    return "Quarn — point at a word and tap Ctrl";
  }
  return "Quarn";
}

Result<void, shell::ShellError> create_tray(AppState& state) {
  shell::TrayOptions options;
  options.id = std::string(kTrayId);
  options.icon_png = tray_icon_png(state.flow->is_paused());
  options.tooltip = tray_tooltip(state);
  options.menu = build_tray_menu(state);
  options.menu_on_left_click = false;
  return state.shell->create_tray(options);
}

void refresh_tray(AppState& state) {
  state.shell->post_to_ui([weak = state.weak_from_this()] {
    auto state = weak.lock();
    if (!state) return;
    shell::Shell& shell = *state->shell;
    const std::string id(kTrayId);
    if (!shell.has_tray(id)) return;
    (void)shell.set_tray_menu(id, build_tray_menu(*state));
    (void)shell.set_tray_icon(id, tray_icon_png(state->flow->is_paused()));
    (void)shell.set_tray_tooltip(id, tray_tooltip(*state));
  });
}

void handle_tray_menu_event(App& app, const std::string& id) {
  auto state = app.state();
  if (!state) return;
  Flow& flow = *state->flow;
  if (id == "toggle") {
    flow.set_paused_until(!flow.is_paused(), kPauseWithoutEnd);
  } else if (id == "pause-hour") {
    flow.set_paused_until(true, app.runtime().clock().now_unix_millis() + kPauseHourMs);
  } else if (id == "selection") {
    flow.start_selection_lookup(true);
  } else if (id == "area" || id == "screen") {
    if (flow.is_paused()) return;
    flow.show_overlay(pointer_or_origin(*state), false,
                      id == "area" ? OverlayMode::area : OverlayMode::screen);
  } else if (id == "notebook" || id == "settings") {
    (void)open_secondary_window(app, id);
  } else if (id == "quit") {
    app.shell().request_exit(0);
  } else if (id.starts_with(kRecentPrefix)) {
    reopen_recent(*state, std::string_view(id).substr(kRecentPrefix.size()));
  }
}

void on_tray_icon_event(App& app, const shell::TrayEvent& event) {
  if (event.kind == shell::TrayEvent::Kind::click &&
      event.button == shell::TrayEvent::Button::left &&
      event.state == shell::TrayEvent::ButtonState::up) {
    (void)open_secondary_window(app, "notebook");
  }
}

}  // namespace quarn::app
