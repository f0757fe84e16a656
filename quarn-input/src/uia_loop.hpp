#pragma once
// The request loop of the UI Automation thread, for the handle and the tests.

#include <cstdint>

#include "quarn/base/channel.hpp"
#include "quarn/input/uia_thread.hpp"

namespace quarn::input {

// A text-at-point or a selection request with its reply, a warm-up of an
// application (no reply), or a service tick.
struct UiaRequest {
  enum class Kind : std::uint8_t { TextAtPoint, Selection, Warm, Service };
  Kind kind = Kind::Service;
  double x = 0.0;
  double y = 0.0;
  std::uint32_t process_id = 0;  // Warm: the application's process; 0 for all
  ReplySender<Result<UiaPointReply, UiaReadError>> point_reply;
  ReplySender<Result<UiaSelectionReply, UiaReadError>> selection_reply;
};
using UiaStartReport = Result<void, OsError>;

// Serves batches of requests until the channel is closed and empty. The
// reads of a batch come first; its warm-ups follow, each application once.
void uia_request_loop(UiaThreadState& state, Receiver<UiaRequest>& requests);

}  // namespace quarn::input
