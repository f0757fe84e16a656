#pragma once
// An AccountDriver for tests: the account view and the answers come from
// the test, and every call is recorded as one line ("request_sync"). Safe
// from any thread.

#include <mutex>
#include <string>
#include <vector>

#include "quarn/app/account.hpp"

namespace quarn::app::testing {

class FakeAccountDriver final : public AccountDriver {
 public:
  void set_status(AccountStatus status);
  void set_signed_in(bool signed_in);
  void set_revoke_result(Result<void, std::string> result);
  void set_edit_timestamp(std::int64_t millis);

  std::vector<std::string> calls() const;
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

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  AccountStatus status_;
  bool signed_in_ = false;
  Result<void, std::string> revoke_result_;
  std::int64_t edit_timestamp_ = 1'700'000'000'000;
  std::vector<std::string> calls_;
};

}  // namespace quarn::app::testing
