/*
 * Runs a callable on a named POSIX thread and joins that thread when its Thread object is
 * destroyed or assigned over. The name and the callable travel to the new thread in a
 * heap-allocated Start, which changes owner only once pthread_create has succeeded.
 */
#include "quarn/base/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"

namespace quarn {

namespace {

constexpr std::size_t kMaxOsNameBytes = 15;  // 16 with the terminating NUL

struct Start {
  std::string os_name;
  std::move_only_function<void()> body;
};

void* run_thread(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  pthread_setname_np(pthread_self(), start->os_name.c_str());
  // The body moves to a local so that the Start block is freed before a possibly long run.
  auto body = std::move(start->body);
  start.reset();
  body();
  return nullptr;
}

}  // namespace

struct Thread::Handle {
  pthread_t id;
};

std::string ThreadError::display() const {
  return fmt::format("could not start the thread {}: {}", name_, std::strerror(code_));
}

std::string Thread::os_thread_name(std::string_view name) {
  if (name.size() <= kMaxOsNameBytes) return std::string(name);
  // A cut in the middle of a UTF-8 sequence would leave a broken name: with 14 ASCII bytes before
  // a two-byte character, 14 bytes remain.
  return std::string(name.substr(0, text::floor_char_boundary(name, kMaxOsNameBytes)));
}

std::string Thread::current_os_name() {
  char name[kMaxOsNameBytes + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

Result<Thread, ThreadError> Thread::start(ThreadOptions options,
                                          std::move_only_function<void()> body) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) {
    return fail(ThreadError(options.name, code));
  }
  int code = 0;
  if (options.stack_size != 0) {
    // pthread_attr_setstacksize refuses sizes below the minimum, so small requests are raised;
    // zero keeps the system default.
    std::size_t stack_size = std::max<std::size_t>(options.stack_size, PTHREAD_STACK_MIN);
    code = pthread_attr_setstacksize(&attributes, stack_size);
  }
  auto start = std::make_unique<Start>(Start{os_thread_name(options.name), std::move(body)});
  pthread_t id{};
  if (code == 0) code = pthread_create(&id, &attributes, run_thread, start.get());
  pthread_attr_destroy(&attributes);
  if (code != 0) return fail(ThreadError(options.name, code));
  start.release();  // the thread owns it now

  Thread thread;
  thread.name_ = std::move(options.name);
  thread.handle_ = std::make_unique<Handle>(Handle{id});
  return thread;
}

Thread::Thread() noexcept = default;

Thread::Thread(Thread&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::move(other.handle_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread held so far is joined first, so this call blocks until it ends.
    join();
    name_ = std::move(other.name_);
    handle_ = std::move(other.handle_);
  }
  return *this;
}

Thread::~Thread() {
  join();
}

void Thread::join() {
  // Without a handle (default-constructed, moved from or already joined) there is nothing to wait
  // for, so repeated calls do no harm.
  if (!handle_) return;
  pthread_join(handle_->id, nullptr);
  handle_.reset();
}

}  // namespace quarn
