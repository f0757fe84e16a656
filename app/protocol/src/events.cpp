#include "quarn/app/protocol/events.hpp"

#include <cmath>

#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/panel_json.hpp"
#include "quarn/app/protocol/settings_view.hpp"
#include "quarn/base/json.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

namespace {

// height, width, x, y
void write_rect(json::Writer& out, const core::ScreenRect& rect) {
  out.begin_object()
      .field("height", rect.height)
      .field("width", rect.width)
      .field("x", rect.x)
      .field("y", rect.y)
      .end_object();
}

// busy, fill, ink, rect
void write_line(json::Writer& out, const ScreenLine& line) {
  out.begin_object().field("busy", line.busy).field("fill", line.fill).field("ink", line.ink);
  out.key("rect");
  write_rect(out, line.rect);
  out.end_object();
}

// alignment, lineHeight, lines, rect, rightToLeft, singleLine, text
void write_block(json::Writer& out, const ScreenBlock& block) {
  out.begin_object()
      .field("alignment", ocr::alignment_name(block.alignment))
      .field("lineHeight", block.line_height)
      .key("lines")
      .begin_array();
  for (const ScreenLine& line : block.lines) write_line(out, line);
  out.end_array().key("rect");
  write_rect(out, block.rect);
  out.field("rightToLeft", block.right_to_left)
      .field("singleLine", block.single_line)
      .field("text", block.text)
      .end_object();
}

// blocks, height, picture, width
void write_read(json::Writer& out, const ScreenRead& read) {
  out.begin_object().key("blocks").begin_array();
  for (const ScreenBlock& block : read.blocks) write_block(out, block);
  out.end_array()
      .field("height", read.height)
      .field("picture", read.picture)
      .field("width", read.width)
      .end_object();
}

}  // namespace

ThemePayload resolve_theme(core::Appearance appearance, ThemePreferences preferences) {
  ThemePayload theme;
  switch (appearance) {
    case core::Appearance::dark:
      theme.dark = true;
      break;
    case core::Appearance::light:
      theme.dark = false;
      break;
    case core::Appearance::system:
      theme.dark = !preferences.light_theme;
      break;
  }
  theme.reduce_transparency = !preferences.transparency;
  return theme;
}

ThemePayload current_theme(AppState& state) {
  return resolve_theme(current_settings(state).appearance,
                       state.flow ? state.flow->theme_preferences() : ThemePreferences{});
}

std::string theme_payload_json(ThemePayload theme) {
  json::Writer out;
  out.begin_object()
      .field("dark", theme.dark)
      .field("reduceTransparency", theme.reduce_transparency)
      .end_object();
  return std::move(out).take();
}

void emit_panel_theme(shell::Shell& shell, const std::string& label, ThemePayload theme) {
  shell.emit_to(label, kPanelTheme, theme_payload_json(theme));
}

std::string panel_model_payload(const core::PanelView& view) {
  json::Writer out;
  out.begin_object().key("model");
  write_panel_view(out, view);
  out.end_object();
  return std::move(out).take();
}

std::string toast_show_payload(std::string_view text) {
  json::Writer out;
  out.begin_object().field("text", text).end_object();
  return std::move(out).take();
}

std::string overlay_show_payload(bool dark, std::string_view hint) {
  json::Writer out;
  out.begin_object().field("dark", dark).field("hint", hint).end_object();
  return std::move(out).take();
}

std::string screen_show_payload(const ScreenRead& read, bool dark) {
  json::Writer out;
  out.begin_object().field("dark", dark).key("read");
  write_read(out, read);
  out.end_object();
  return std::move(out).take();
}

std::string screen_block_payload(std::size_t index, std::string_view text) {
  json::Writer out;
  out.begin_object().field("index", index).field("text", text).end_object();
  return std::move(out).take();
}

std::string screen_done_payload(std::size_t translated, std::size_t left_over) {
  json::Writer out;
  out.begin_object().field("leftOver", left_over).field("translated", translated).end_object();
  return std::move(out).take();
}

std::string screen_failed_payload(const core::ErrorPayload& error) {
  json::Writer out;
  out.begin_object().key("error");
  write_error_payload(out, error);
  out.end_object();
  return std::move(out).take();
}

std::string settings_changed_payload(const SettingsView& view) {
  json::Writer out(json::Writer::KeyOrder::sorted);
  out.begin_object().key("view");
  write_settings_view(out, view);
  out.end_object();
  return std::move(out).take();
}

std::string account_changed_payload(const AccountStatus& account) {
  json::Writer out(json::Writer::KeyOrder::sorted);
  out.begin_object().key("account");
  write_account_status(out, account);
  out.end_object();
  return std::move(out).take();
}

nlohmann::json screen_rect_to_json(const core::ScreenRect& rect) {
  nlohmann::json object = nlohmann::json::object();
  put_f64_field(object, "x", rect.x);
  put_f64_field(object, "y", rect.y);
  put_f64_field(object, "width", rect.width);
  put_f64_field(object, "height", rect.height);
  return object;
}

void put_string_field(nlohmann::json& object, std::string_view key, std::string_view value) {
  object[std::string(key)] = std::string(value);
}

void put_bool_field(nlohmann::json& object, std::string_view key, bool value) {
  object[std::string(key)] = value;
}

void put_f64_field(nlohmann::json& object, std::string_view key, double value) {
  if (std::isfinite(value)) {
    object[std::string(key)] = value;
  } else {
    object[std::string(key)] = nullptr;
  }
}

void emit_account_changed(shell::Shell& shell, const AccountStatus& account) {
  const std::string payload = account_changed_payload(account);
  for (const char* label : {"settings", "onboarding"}) {
    shell.emit_to(label, kAccountChanged, payload);
  }
}

}  // namespace quarn::app
