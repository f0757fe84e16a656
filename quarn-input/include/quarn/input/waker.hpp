#pragma once
// Wakes a platform thread's loop so that it reads its request channel (on
// Windows a thread or window message; elsewhere an event descriptor).

namespace quarn::input {

class Waker {
 public:
  virtual ~Waker() = default;
  // Safe from any thread, also after the loop has ended; a failure is ignored.
  virtual void wake() = 0;
};

}  // namespace quarn::input
