#pragma once
// How the running program is reached from outside besides the pages and the
// tray: quarn:// links (the browser ends a device sign-in with one), later
// launches of the program, and the events of its windows. Every handler runs
// on the UI thread and is silent: input it does not expect ends the handling
// without effect and without a log line.

#include <string>
#include <string_view>
#include <vector>

#include "quarn/shell/shell.hpp"

namespace quarn::app {

class App;

// Acts on a text that begins with exactly "quarn://": when the state is
// registered, the account present and the text a sign-in callback link
// (host "auth", exactly one non-empty grant), starts the sign-in completion
// as a task. Anything else does nothing.
void handle_deep_link(App& app, std::string_view link);

// The app-wide deep-link event: a JSON array of link texts, each handed to
// handle_deep_link in order. A payload that is not such an array does nothing.
void on_deep_link_urls(App& app, std::string_view payload_json);

// A later launch's arguments (program path first). A launch of the program
// path and one quarn link has already reached handle_deep_link through the
// deep-link event, so its arguments are not handed on a second time;
// otherwise each argument after the program path goes to handle_deep_link.
void on_second_instance(App& app, const std::vector<std::string>& args,
                        const std::string& working_dir);

// Close requests of "panel", "toast" and "overlay" are refused (the window
// is hidden, the panel's lookup dropped, the overlay cancelled); the
// destruction of "settings" or "onboarding" ends shortcut recording; a move
// of the panel by 2 pixels or more is left to the flow (it pins the panel).
void handle_window_event(App& app, const std::string& label, shell::WindowEvent& event);

}  // namespace quarn::app
