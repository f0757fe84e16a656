// The commands of the toast, overlay and screen-translation pages, and the
// two every page has: ui_ready and open_url.

#include <fmt/format.h>

#include "call.hpp"
#include "page_numbers.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/app/protocol/settings_view.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/url.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::app {

namespace {

constexpr std::string_view kOnlyHttps = "Only https links open from Quarn.";

// The text of block `index`: its first translation, else what was recognised.
const std::string& block_text(const ScreenTranslationTexts& texts, std::size_t index) {
  for (const auto& [block, translation] : texts.translations) {
    if (block == index) return translation;
  }
  return texts.block_texts[index];
}

void replay_panel(AppState& state) {
  if (std::optional<core::PanelView> view = state.flow->panel_view()) {
    state.shell->emit_to("panel", kPanelShow, panel_model_payload(*view));
  }
}

void replay_screen_translation(AppState& state) {
  std::optional<ScreenTranslationReplay> replay = state.flow->screen_translation_replay();
  if (!replay) return;
  state.shell->emit_to("screentranslate", kScreenShow, std::move(replay->show_payload_json));
  for (const auto& [index, text] : replay->translations) {
    state.shell->emit_to("screentranslate", kScreenBlock, screen_block_payload(index, text));
  }
}

}  // namespace

void toast_content_size(Call& call) {
  const Arguments args = call.args();
  auto width = args.number("width");
  if (!width) return call.reject(width.error());
  auto height = args.number("height");
  if (!height) return call.reject(height.error());
  const std::optional<double> bounded_width = page_length(*width);
  const std::optional<double> bounded_height = page_length(*height);
  if (bounded_width && bounded_height) {
    call.state.flow->set_toast_content_size(*bounded_width, *bounded_height);
  }
  call.answer_null();
}

void toast_shown(Call& call) {
  call.state.flow->toast_shown();
  call.answer_null();
}

void overlay_complete(Call& call) {
  const Arguments args = call.args();
  auto x = args.number("x");
  if (!x) return call.reject(x.error());
  auto y = args.number("y");
  if (!y) return call.reject(y.error());
  auto width = args.number("width");
  if (!width) return call.reject(width.error());
  auto height = args.number("height");
  if (!height) return call.reject(height.error());
  const auto bx = page_coordinate(*x);
  const auto by = page_coordinate(*y);
  const auto bwidth = page_length(*width);
  const auto bheight = page_length(*height);
  if (bx && by && bwidth && bheight) {
    call.state.flow->complete_area_selection(*bx, *by, *bwidth, *bheight);
  } else {
    // A rectangle that is no rectangle selects nothing.
    call.state.flow->cancel_overlay();
  }
  call.answer_null();
}

void overlay_cancel(Call& call) {
  call.state.flow->cancel_overlay();
  call.answer_null();
}

void screen_copy(Call& call) {
  const ScreenTranslationTexts texts = call.state.flow->screen_translation_texts();
  std::string joined;
  for (std::size_t index = 0; index < texts.block_texts.size(); ++index) {
    const std::string& text = block_text(texts, index);
    if (text::is_blank(text)) continue;
    if (!joined.empty()) joined.push_back('\n');
    joined.append(text);
  }
  if (!text::is_blank(joined)) (void)call.state.shell->write_clipboard_text(joined);
  call.answer_null();
}

void screen_close(Call& call) {
  call.state.flow->close_screen_translation();
  call.answer_null();
}

void ui_ready(Call& call) {
  AppState& state = call.state;
  const std::string& label = call.invocation.window_label;
  state.ready_pages.insert(label);
  log::info("page ready", {{"page", label}});
  emit_panel_theme(*state.shell, label, current_theme(state));
  if (label == "panel") {
    replay_panel(state);
  } else if (label == "overlay") {
    // The overlay's page loaded again while it is open: its hint and theme.
    if (auto payload = state.flow->overlay_replay()) {
      state.shell->emit_to(label, kOverlayShow, std::move(*payload));
    }
  } else if (label == "screentranslate") {
    replay_screen_translation(state);
  } else if (label == "settings" || label == "onboarding") {
    state.shell->emit_to(label, kSettingsChanged,
                         settings_changed_payload(build_settings_view(state)));
  }
  call.answer_null();
}

void open_url(Call& call) {
  auto address = call.args().text("url");
  if (!address) return call.reject(address.error());
  // Only a plain https page: parsed, with a host, without blanks, quotes or
  // control characters, and handed on in its serialised form.
  std::optional<url::Url> parsed;
  if (address->starts_with("https://") && address->find('"') == std::string::npos) {
    parsed = url::launchable_https(*address);
  }
  if (!parsed) return call.reject(kOnlyHttps);
  if (auto opened = call.state.flow->open_external_url(parsed->href()); !opened) {
    return call.reject(opened.error());
  }
  call.answer_null();
}

}  // namespace quarn::app
