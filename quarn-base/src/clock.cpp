#include "quarn/base/clock.hpp"

#include <algorithm>
#include <vector>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace quarn {

std::int64_t SystemClock::now_unix_millis() const {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return std::max<std::int64_t>(millis, 0);
}

MonotonicTime SystemClock::monotonic() const {
  return std::chrono::steady_clock::now();
}

Task<void> SystemClock::sleep(Duration duration) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, std::max(duration, Duration::zero()));
  co_await timer.async_wait(asio::use_awaitable);
  detail::throw_if_stopped(executor, co_await asio::this_coro::cancellation_state);
}

std::shared_ptr<VirtualClock> VirtualClock::create(std::int64_t start_unix_millis) {
  return std::shared_ptr<VirtualClock>(new VirtualClock(start_unix_millis));
}

std::int64_t VirtualClock::now_unix_millis() const {
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(monotonic() - MonotonicTime{});
  return std::max<std::int64_t>(start_unix_millis_ + elapsed.count(), 0);
}

MonotonicTime VirtualClock::monotonic() const {
  std::lock_guard lock(site_->mutex);
  return site_->now;
}

Task<void> VirtualClock::sleep(Duration duration) {
  auto executor = co_await asio::this_coro::executor;
  detail::throw_if_stopped(executor, co_await asio::this_coro::cancellation_state);
  if (duration <= Duration::zero()) {
    co_await asio::post(executor, asio::use_awaitable);
  } else {
    auto site = site_;
    std::optional<MonotonicTime> deadline;
    auto parked = detail::async_park(
        [&](detail::Wake& wake) -> std::optional<std::uint64_t> {
          std::lock_guard lock(site->mutex);
          deadline = site->now + duration;
          std::uint64_t id = site->waiters.add(std::move(wake));
          site->deadlines.emplace(*deadline, id);
          return id;
        },
        [site, &deadline](std::uint64_t id) {
          std::lock_guard lock(site->mutex);
          // Taken only while the sleep is still parked, so `deadline` is alive.
          std::optional<detail::Wake> wake = site->waiters.take(id);
          if (!wake) return wake;
          site->deadlines.erase({*deadline, id});
          return wake;
        });
    co_await std::move(parked);
  }
  detail::throw_if_stopped(executor, co_await asio::this_coro::cancellation_state);
}

std::optional<MonotonicTime> VirtualClock::next_deadline() const {
  std::lock_guard lock(site_->mutex);
  if (site_->deadlines.empty()) return std::nullopt;
  return site_->deadlines.begin()->first;
}

void VirtualClock::advance_to(MonotonicTime when) {
  std::vector<detail::Wake> due;
  {
    std::lock_guard lock(site_->mutex);
    site_->now = std::max(site_->now, when);
    while (!site_->deadlines.empty() && site_->deadlines.begin()->first <= site_->now) {
      if (auto wake = site_->waiters.take(site_->deadlines.begin()->second)) {
        due.push_back(std::move(*wake));
      }
      site_->deadlines.erase(site_->deadlines.begin());
    }
  }
  for (auto& wake : due) wake(std::error_code{});
}

}  // namespace quarn
