// Moving libatspi's D-Bus connections onto the automation thread's main
// context without racing the thread that iterates the default one.
#pragma once

#include <dbus/dbus.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <vector>

namespace quarn::input::linux_backend {

// Runs `change` while no other thread can be dispatching the default main
// context's sources: with that context owned by this thread when nobody
// iterates it, else on the thread iterating it, between two of its
// dispatches. False when that thread did not take it up within `patience`:
// `change` then never runs.
bool run_outside_default_dispatch(const std::function<void()>& change,
                                  std::chrono::milliseconds patience);

// Moves each of `connections` not moved before onto `context`; a connection
// is moved once. libatspi sets up every connection it opens to an
// application on the default main context, where the GTK main loop may be
// dispatching it: moving it from another thread meanwhile frees what that
// dispatch is using. Connections left unmoved (the main loop did not get to
// it in time) are tried again on the next call.
void move_connections(const std::vector<DBusConnection*>& connections, GMainContext* context);

}  // namespace quarn::input::linux_backend
