#pragma once
// Dedicated threads with a name and, when asked, a stack size.
//
// `Thread::start` runs `body` on a new thread. The name is the full name the
// program uses (for example "quarn-input-hook"); the operating system keeps at
// most 15 bytes of a thread's name, so the system sees `os_thread_name(name)`:
// the name cut to 15 bytes at a UTF-8 character boundary. `name()` keeps the
// full name. A stack size of 0 takes the system's default; others are rounded
// up to the system's minimum and page size.
//
// A `Thread` owns its thread: destroying it (or `join()`) waits for the body
// to return, so stop the body first (close its channel, send it a stop
// command). Move it, don't share it; join from another thread than its own.
// `body` must not throw: an escaping exception ends the program, as with
// std::thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quarn/base/error.hpp"

namespace quarn {

struct ThreadOptions {
  std::string name;
  std::size_t stack_size = 0;
};

class ThreadError {
 public:
  ThreadError(std::string name, int code) : name_(std::move(name)), code_(code) {}
  // "could not start the thread <name>: <the system's description>"
  std::string display() const;
  int code() const { return code_; }

 private:
  std::string name_;
  int code_;
};

class Thread {
 public:
  static Result<Thread, ThreadError> start(ThreadOptions options,
                                           std::move_only_function<void()> body);

  // The form of `name` the operating system keeps: at most 15 bytes.
  static std::string os_thread_name(std::string_view name);
  // The calling thread's name as the operating system keeps it.
  static std::string current_os_name();

  Thread() noexcept;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();

  const std::string& name() const { return name_; }
  bool joinable() const { return handle_ != nullptr; }
  void join();

 private:
  struct Handle;
  std::string name_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace quarn
