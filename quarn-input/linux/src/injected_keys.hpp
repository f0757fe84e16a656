#pragma once
// The program's own synthetic keystrokes, as the hook must recognise them.
// X11 input carries no extra-information word, so the keyboard injector
// records each key event it is about to send, and the hook takes the record
// when that event comes back as raw input, marking it as the program's own.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace quarn::input::linux_backend {

class InjectedKeys {
 public:
  static InjectedKeys& instance();

  // The injector will send this key event now.
  void expect(std::uint8_t keycode, bool press);
  // A raw key event: true (and the record is taken) when it is the next one
  // the injector sent. Records older than a second are dropped unmatched.
  bool take(std::uint8_t keycode, bool press);

 private:
  struct Entry {
    std::uint8_t keycode;
    bool press;
    std::chrono::steady_clock::time_point expires;
  };
  std::mutex mutex_;
  std::deque<Entry> pending_;
};

}  // namespace quarn::input::linux_backend
