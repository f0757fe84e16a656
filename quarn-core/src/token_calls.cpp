#include "quarn/core/token_calls.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::core {

namespace detail {

bool TokenLane::enqueue(Run run) {
  {
    std::lock_guard lock(mutex_);
    if (not_answering_) return false;
    queue_.push_back(std::move(run));
    if (draining_) return true;
    draining_ = true;
  }
  // The job holds the lane until the queue is empty; nobody waits for it.
  runtime_.spawn_blocking([lane = shared_from_this()] { lane->drain(); });
  return true;
}

void TokenLane::note_not_answering() {
  std::lock_guard lock(mutex_);
  not_answering_ = true;
}

std::size_t TokenLane::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void TokenLane::drain() {
  for (;;) {
    Run run;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        draining_ = false;
        return;
      }
      run = std::move(queue_.front());
      queue_.pop_front();
    }
    run(*store_);
    std::lock_guard lock(mutex_);
    not_answering_ = false;  // whatever had not answered has now returned
  }
}

}  // namespace detail

TokenCalls::TokenCalls(Runtime& runtime, std::shared_ptr<TokenStore> store, Duration timeout)
    : lane_(std::make_shared<detail::TokenLane>(runtime, std::move(store))), timeout_(timeout) {}

TokenStoreError TokenCalls::no_answer() const {
  return TokenStoreError(store()->display_name() + " did not answer");
}

Result<std::optional<std::string>, TokenStoreError> TokenCalls::read_job(TokenStore& store) {
  return store.read();
}

Task<Result<std::optional<std::string>, TokenStoreError>> TokenCalls::read() const {
  return call<std::optional<std::string>>(Late::skip, read_job);
}

Result<std::optional<std::string>, TokenStoreError> TokenCalls::read_blocking() const {
  return call_blocking<std::optional<std::string>>(Late::skip, read_job);
}

Task<Result<void, TokenStoreError>> TokenCalls::write(std::string token,
                                                      std::move_only_function<void()> first) const {
  // What was stored before, read in the same call, so that a late write can
  // be taken back.
  struct Written {
    std::optional<std::string> before;
    Result<void, TokenStoreError> outcome;
  };
  Job<Written> job = [token = std::move(token), first = std::move(first)](
                         TokenStore& store) mutable -> Result<Written, TokenStoreError> {
    if (first) first();
    std::optional<std::string> before = store.read();
    Result<void, TokenStoreError> outcome = store.write(token);
    return Written{std::move(before), std::move(outcome)};
  };
  Undo<Written> undo = [](TokenStore& store, const Result<Written, TokenStoreError>& written) {
    if (!written || !written->outcome) return;
    if (written->before) {
      (void)store.write(*written->before);
    } else {
      (void)store.delete_();
    }
  };
  auto writing = call<Written>(Late::skip, std::move(job), std::move(undo));
  Result<Written, TokenStoreError> written = co_await std::move(writing);
  if (!written) co_return fail(std::move(written.error()));
  co_return std::move(written->outcome);
}

Task<Result<void, TokenStoreError>> TokenCalls::delete_() const {
  Job<std::monostate> job = [](TokenStore& store) -> Result<std::monostate, TokenStoreError> {
    Result<void, TokenStoreError> deleted = store.delete_();
    if (!deleted) return fail(std::move(deleted.error()));
    return std::monostate{};
  };
  auto deleting = call<std::monostate>(Late::run, std::move(job));
  Result<std::monostate, TokenStoreError> deleted = co_await std::move(deleting);
  if (!deleted) co_return fail(std::move(deleted.error()));
  co_return Result<void, TokenStoreError>();
}

}  // namespace quarn::core
