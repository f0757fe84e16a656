#pragma once
// What the first tap needs, prepared at start so that it is as fast as the
// taps after it: the recognition engines of the language a read recognises
// first and of the reading languages, each having read one picture, the
// language identifier and the spelling dictionaries. The accessibility connection is
// warmed by the platform layer itself (on the UI Automation thread).

#include <memory>
#include <string>
#include <vector>

namespace quarn::app {

struct AppState;
struct CaptureRequest;

// The languages a tap may recognise in before the user sees its answer: the
// first one, and for each reading language the installed one that matches
// it (a line in a script the first one does not cover is read again in it).
// Their engines are prepared at start and kept while the program idles.
std::vector<std::string> first_tap_languages(const CaptureRequest& request);

// Prepares it on the blocking pool and returns at once, so that the first
// window is not kept waiting. Nothing is prepared without an installed
// recognition language; a failure is logged and the first read makes the
// engine as before.
void warm_first_tap(const std::shared_ptr<AppState>& state);

}  // namespace quarn::app
