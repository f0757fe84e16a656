#pragma once
// An AccountDriver for tests: the account view and the answers come from
// the test, and every call is recorded as one line ("request_sync",
// "complete_sign_in quarn://auth?grant=g"). Safe from any thread.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/app/model/account.hpp"

namespace quarn::app::testing {

class FakeAccountDriver final : public AccountDriver {
 public:
  void set_status(AccountStatus status);
  void set_signed_in(bool signed_in);
  void set_revoke_result(Result<void, std::string> result);
  void set_edit_timestamp(std::int64_t millis);

  // Run by the account task, once, when it starts.
  void set_on_watch(std::function<void()> on_watch);

  std::vector<std::string> calls() const;
  // How many calls were exactly `call`.
  std::size_t count(const std::string& call) const;
  // The links complete_sign_in was given, in order.
  std::vector<std::string> completions() const;
  void clear_calls();

  AccountStatus status() override;
  bool is_signed_in() override;
  void start_sign_in() override;
  void cancel_sign_in() override;
  Task<void> refresh() override;
  Task<void> stop_sync() override;
  Task<Result<void, std::string>> revoke_device() override;
  void sign_out_locally() override;
  void request_sync() override;
  std::int64_t edit_timestamp() override;
  Task<void> complete_sign_in(std::string link) override;
  Task<void> run_account_watch() override;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  AccountStatus status_;
  bool signed_in_ = false;
  Result<void, std::string> revoke_result_;
  std::int64_t edit_timestamp_ = 1'700'000'000'000;
  std::vector<std::string> calls_;
  std::vector<std::string> completions_;
  std::function<void()> on_watch_;
};

}  // namespace quarn::app::testing
