#pragma once
// The request loop of the UI Automation thread, for the handle and the tests.

#include <cstdint>

#include "quarn/base/channel.hpp"
#include "quarn/input/uia_thread.hpp"

namespace quarn::input {

// A text-at-point or a selection request with its reply, or a service tick.
struct UiaRequest {
  enum class Kind : std::uint8_t { TextAtPoint, Selection, Service };
  Kind kind = Kind::Service;
  double x = 0.0;
  double y = 0.0;
  ReplySender<Result<UiaPointReply, UiaReadError>> point_reply;
  ReplySender<Result<UiaSelectionReply, UiaReadError>> selection_reply;
};
using UiaStartReport = Result<void, PlatformError>;

// Serves batches of requests until the channel is closed and empty.
void uia_request_loop(UiaThreadState& state, Receiver<UiaRequest>& requests);

}  // namespace quarn::input
