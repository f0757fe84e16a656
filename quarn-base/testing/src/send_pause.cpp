#include "quarn/base/testing/send_pause.hpp"

#include <condition_variable>
#include <mutex>

#include "quarn/base/channel.hpp"

namespace quarn::testing {
namespace {

// Static, not the pause's own: a send may still be on its way out of the
// pause when the test's object goes.
struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool held = false;
  bool let_go = false;
};

Hold hold;

void hold_here() {
  std::unique_lock lock(hold.mutex);
  if (!hold.armed) return;
  hold.armed = false;
  hold.held = true;
  hold.changed.notify_all();
  hold.changed.wait(lock, [] { return hold.let_go; });
}

}  // namespace

SendPause::SendPause() {
  {
    std::lock_guard lock(hold.mutex);
    hold.armed = true;
    hold.held = false;
    hold.let_go = false;
  }
  detail::pause_in_send.store(&hold_here, std::memory_order_release);
}

SendPause::~SendPause() {
  let_go();
  detail::pause_in_send.store(nullptr, std::memory_order_release);
}

void SendPause::wait_until_held() {
  std::unique_lock lock(hold.mutex);
  hold.changed.wait(lock, [] { return hold.held; });
}

void SendPause::let_go() {
  {
    std::lock_guard lock(hold.mutex);
    hold.armed = false;
    hold.let_go = true;
  }
  hold.changed.notify_all();
}

}  // namespace quarn::testing
