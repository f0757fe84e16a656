/*
 * Stands in for the service by giving each operation the same steps: wait, note the arguments
 * under a lock, then call the test's function with the lock released. A call therefore shows in
 * the counts only once its latency has passed, except for the start time of a pull, which is noted
 * before the wait. The function is looked up after the wait too, so a script replaced meanwhile
 * answers the calls still waiting. The mutex guards only the record of calls, not the scripts or
 * the latency.
 */
#pragma once
// A scripted ServiceApi for tests on the virtual clock: each operation waits
// its latency on the runtime's clock, records what it was asked and answers
// with the test's function (or a plain default: every pushed row applied, an
// empty last page, an unknown grant).

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/base/runtime.hpp"
#include "quarn/sync/api.hpp"

namespace quarn::sync::testing {

class FakeService final : public ServiceApi {
 public:
  using PushAnswer =
      std::function<ApiResult<std::vector<PushOutcome>>(const std::vector<store::SyncMemo>& rows)>;
  using PullAnswer = std::function<ApiResult<PullPage>(const std::optional<std::string>& cursor)>;

  // Keeps a reference only, so the runtime must live as long as calls are made.
  explicit FakeService(Runtime& runtime) : runtime_(runtime) {}

  static constexpr const char* kHost = "quarn.test";

  // --- script (set before the calls)
  PushAnswer push = [](const std::vector<store::SyncMemo>& rows) {
    std::vector<PushOutcome> outcomes;
    for (const store::SyncMemo& row : rows) outcomes.push_back({PushOutcome::Applied{row.id}});
    return ApiResult<std::vector<PushOutcome>>(std::move(outcomes));
  };
  PullAnswer pull = [](const std::optional<std::string>&) {
    return ApiResult<PullPage>(PullPage{});
  };
  std::function<ApiResult<DeviceStart>()> start = [] {
    return ApiResult<DeviceStart>(DeviceStart{"QRN-1", "https://quarn.test/device", 600});
  };
  std::function<ApiResult<DeviceExchange>(const std::string& grant)> exchange =
      [](const std::string&) -> ApiResult<DeviceExchange> {
    return fail(ApiError::http(kHost, 400, "That grant is not known."));
  };
  std::function<ApiResult<Me>()> me = [] { return ApiResult<Me>(Me{}); };
  std::function<ApiResult<void>(const std::string& token)> revoke = [](const std::string&) {
    return ApiResult<void>();
  };
  // With zero a call never sleeps and can end without the clock moving.
  Duration latency{0};

  // --- what was asked
  struct Calls {
    std::vector<std::vector<store::SyncMemo>> pushes;
    std::vector<std::optional<std::string>> pulls;
    std::vector<std::int64_t> pull_started_at;  // the clock's wall time
    std::vector<std::string> grants;
    std::vector<std::string> revoked;  // explicit tokens; "" for the stored one
    std::size_t starts = 0;
    std::size_t mes = 0;
  };
  // Gives a copy taken under the lock, so a test can look through it while tasks go on adding
  // calls.
  Calls calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t pull_count() const { return calls().pulls.size(); }
  std::size_t push_count() const { return calls().pushes.size(); }

  Task<ApiResult<DeviceStart>> device_sign_in_start(std::string, std::string, std::string,
                                                    std::string) const override {
    co_await wait();
    record([](Calls& c) { ++c.starts; });
    co_return start();
  }
  Task<ApiResult<DeviceExchange>> device_sign_in_exchange(std::string grant,
                                                          std::string) const override {
    co_await wait();
    record([&](Calls& c) { c.grants.push_back(grant); });
    co_return exchange(grant);
  }
  Task<ApiResult<Me>> fetch_me() const override {
    co_await wait();
    record([](Calls& c) { ++c.mes; });
    co_return me();
  }
  Task<ApiResult<void>> device_revoke() const override {
    co_await wait();
    record([](Calls& c) { c.revoked.emplace_back(); });
    co_return revoke("");
  }
  Task<ApiResult<void>> device_revoke_token(std::string token) const override {
    co_await wait();
    record([&](Calls& c) { c.revoked.push_back(token); });
    co_return revoke(token);
  }
  Task<ApiResult<PullPage>> pull_memos(std::optional<std::string> cursor,
                                       std::uint64_t) const override {
    // Taken before the wait, so while a pull is waiting, or after it was aborted there,
    // pull_started_at is longer than `pulls`. Elsewhere in the record nothing shows until the
    // latency is over.
    const std::int64_t started = runtime_.clock().now_unix_millis();
    record([&](Calls& c) { c.pull_started_at.push_back(started); });
    co_await wait();
    record([&](Calls& c) { c.pulls.push_back(cursor); });
    co_return pull(cursor);
  }
  Task<ApiResult<std::vector<PushOutcome>>> push_memos(
      std::vector<store::SyncMemo> rows) const override {
    co_await wait();
    record([&](Calls& c) { c.pushes.push_back(rows); });
    co_return push(rows);
  }
  std::string service_host() const override { return kHost; }

 private:
  Task<void> wait() const {
    // The latency is read once, as the wait begins; a later change affects only calls that have
    // not got here yet.
    if (latency > Duration::zero()) co_await runtime_.clock().sleep(latency);
  }
  template <typename Edit>
  void record(Edit edit) const {
    // The lock ends with this function, before the test's script runs. A script may therefore ask
    // for calls() itself without locking the mutex twice.
    std::lock_guard lock(mutex_);
    edit(calls_);
  }

  Runtime& runtime_;
  // The operations are const in the interface, so the record they add to and its lock have to be
  // mutable.
  mutable std::mutex mutex_;
  mutable Calls calls_;
};

}  // namespace quarn::sync::testing
