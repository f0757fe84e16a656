#pragma once
// The calls inside an object that other threads call into, so that releasing
// the object can wait until every call that entered it has left.
//
// A call takes a pass with `enter()` and holds it to its end; once `close()`
// has begun, `enter()` gives an empty pass and the call is refused (it
// answers as if the object's facility had stopped). `close()` refuses new
// calls and returns once the last call inside has left; an owner closes its
// gate first in its destructor, before it stops its thread or tears down
// what the calls use. A call must never close the gate it holds a pass of:
// it would wait for itself. Any thread; `close()` may be called again.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quarn {

class CallGate {
 public:
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&& other) noexcept;
    ~Pass();

    // False for a refused call.
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class CallGate;
    explicit Pass(CallGate* gate) : gate_(gate) {}
    CallGate* gate_ = nullptr;
  };

  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;
  ~CallGate() { close(); }

  Pass enter();
  void close();

 private:
  void leave();

  std::mutex mutex_;
  std::condition_variable left_;
  std::size_t inside_ = 0;
  bool closed_ = false;
};

}  // namespace quarn
