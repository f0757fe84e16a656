#include "atspi_connections.hpp"

#include <atspi/atspi.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quarn::input::linux_backend {
namespace {

// How long the automation thread waits for the main loop to move a
// connection: it normally sleeps in its poll and takes the job at once.
constexpr std::chrono::milliseconds kMovePatience{200};

// A change handed to the thread that iterates the default context. The
// caller waits for it to start; once it has given up, the change never runs.
struct Handoff {
  enum class State { Waiting, Running, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Waiting;
  std::function<void()> change;

  void set(State next) {
    {
      std::lock_guard lock(mutex);
      state = next;
    }
    changed.notify_all();
  }
};

gboolean run_handoff(gpointer data) {
  Handoff& handoff = **static_cast<std::shared_ptr<Handoff>*>(data);
  {
    std::lock_guard lock(handoff.mutex);
    if (handoff.state == Handoff::State::Abandoned) return G_SOURCE_REMOVE;
    handoff.state = Handoff::State::Running;
  }
  handoff.changed.notify_all();
  handoff.change();
  handoff.set(Handoff::State::Done);
  return G_SOURCE_REMOVE;
}

void free_handoff(gpointer data) { delete static_cast<std::shared_ptr<Handoff>*>(data); }

// Marks the connections already moved (a slot of the connection's own data).
dbus_int32_t g_moved_slot = -1;

}  // namespace

bool run_outside_default_dispatch(const std::function<void()>& change,
                                  std::chrono::milliseconds patience) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_acquire(main)) {  // nobody iterates it: nobody dispatches
    change();
    g_main_context_release(main);
    return true;
  }
  auto handoff = std::make_shared<Handoff>();
  handoff->change = change;
  g_main_context_invoke_full(main, G_PRIORITY_HIGH, run_handoff,
                             new std::shared_ptr<Handoff>(handoff), free_handoff);
  std::unique_lock lock(handoff->mutex);
  handoff->changed.wait_for(lock, patience,
                            [&] { return handoff->state != Handoff::State::Waiting; });
  if (handoff->state == Handoff::State::Waiting) {
    handoff->state = Handoff::State::Abandoned;
    return false;
  }
  handoff->changed.wait(lock, [&] { return handoff->state == Handoff::State::Done; });
  return true;
}

void move_connections(const std::vector<DBusConnection*>& connections, GMainContext* context) {
  static const bool slot_allocated = dbus_connection_allocate_data_slot(&g_moved_slot);
  if (!slot_allocated) return;
  std::vector<DBusConnection*> unmoved;
  for (DBusConnection* connection : connections) {
    if (!dbus_connection_get_data(connection, g_moved_slot)) unmoved.push_back(connection);
  }
  if (unmoved.empty()) return;
  run_outside_default_dispatch(
      [&] {
        for (DBusConnection* connection : unmoved) {
          atspi_dbus_connection_setup_with_g_main(connection, context);
          dbus_connection_set_data(connection, g_moved_slot, connection, nullptr);
        }
      },
      kMovePatience);
}

}  // namespace quarn::input::linux_backend
