#pragma once
// Holds a channel send between queueing its value and waking the receiver,
// the window in which a release that does not wait for its callers frees what
// the send still uses. A test arms the pause, makes a call that sends, waits
// until the send is held, releases the object on another thread and checks
// that the release waits.

#include <chrono>
#include <future>

namespace quarn::testing {

// True when a release running on another thread has still not returned after
// a moment, as it must while a call is held inside what it releases. (A
// release that does not wait returns within microseconds; one that waits
// makes this take the whole moment.)
inline bool still_waiting(const std::future<void>& release) {
  return release.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
}

// Holds the next send of any channel in the process (one only) until
// `let_go()` or the destructor. One at a time.
class SendPause {
 public:
  SendPause();
  ~SendPause();
  SendPause(const SendPause&) = delete;
  SendPause& operator=(const SendPause&) = delete;

  // Blocks until a send is held.
  void wait_until_held();
  void let_go();
};

}  // namespace quarn::testing
