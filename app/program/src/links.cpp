#include "links.hpp"

#include <cmath>

#include "quarn/app/flow/trigger/input_dispatcher.hpp"
#include "quarn/app/model/account.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/program/app.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/url.hpp"
#include "quarn/sync/auth.hpp"

namespace quarn::app {

namespace {

constexpr std::string_view kLinkPrefix = "quarn://";

}  // namespace

void handle_deep_link(App& app, std::string_view link) {
  if (!link.starts_with(kLinkPrefix)) return;
  auto state = app.state();
  if (!state || !state->account) return;
  // Only a real callback link may take the pending sign-in: a stray link
  // must not use it up.
  if (!sync::parse_sign_in_callback(link)) return;
  app.runtime().spawn([driver = state->account, text = std::string(link)]() -> Task<void> {
    auto completion = driver->complete_sign_in(text);
    co_await std::move(completion);
  });
}

void on_deep_link_urls(App& app, std::string_view payload_json) {
  auto parsed = json::parse_to_nlohmann(payload_json);
  if (!parsed || !parsed->is_array()) return;
  std::vector<std::string> links;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return;
    const auto& text = item.get_ref<const std::string&>();
    if (!url::parse_url(text)) return;
    links.push_back(text);
  }
  for (const auto& link : links) handle_deep_link(app, link);
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string&) {
  // The deep-link event has carried the one link of such a launch already.
  if (!shell::deep_links_of_launch(args).empty()) return;
  for (std::size_t i = 1; i < args.size(); ++i) handle_deep_link(app, args[i]);
}

void handle_window_event(App& app, const std::string& label, shell::WindowEvent& event) {
  if (std::holds_alternative<shell::WindowFocusChanged>(event)) {
    if (auto state = app.state()) note_window_focus(*state, label, event);
    return;
  }
  if (std::holds_alternative<shell::WindowDestroyed>(event)) {
    if (label != "settings" && label != "onboarding") return;
    if (auto state = app.state()) state->flow->set_hotkey_recording(false);
    return;
  }
  if (auto* close = std::get_if<shell::WindowCloseRequested>(&event)) {
    if (label != "overlay" && label != "panel" && label != "toast") return;
    close->prevent();  // before anything else: the window stays either way
    auto state = app.state();
    if (!state) return;
    if (label == "overlay") {
      state->flow->cancel_overlay();
    } else if (label == "panel") {
      state->flow->hide_panel();
    } else {
      // The toast page is not told and its timer is left alone.
      (void)app.shell().hide_window("toast");
    }
    return;
  }
  if (auto* moved = std::get_if<shell::WindowMoved>(&event)) {
    if (label != "panel") return;
    if (auto state = app.state()) {
      state->flow->panel_moved(
          Point{static_cast<double>(moved->position.x), static_cast<double>(moved->position.y)});
    }
  }
}

}  // namespace quarn::app
