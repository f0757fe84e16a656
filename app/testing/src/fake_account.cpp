#include "quarn/app/testing/fake_account.hpp"

#include <algorithm>

namespace quarn::app::testing {

void FakeAccountDriver::set_status(AccountStatus status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

void FakeAccountDriver::set_signed_in(bool signed_in) {
  std::lock_guard lock(mutex_);
  signed_in_ = signed_in;
}

void FakeAccountDriver::set_revoke_result(Result<void, std::string> result) {
  std::lock_guard lock(mutex_);
  revoke_result_ = std::move(result);
}

void FakeAccountDriver::set_edit_timestamp(std::int64_t millis) {
  std::lock_guard lock(mutex_);
  edit_timestamp_ = millis;
}

std::vector<std::string> FakeAccountDriver::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeAccountDriver::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeAccountDriver::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

AccountStatus FakeAccountDriver::status() {
  std::lock_guard lock(mutex_);
  return status_;
}

bool FakeAccountDriver::is_signed_in() {
  std::lock_guard lock(mutex_);
  return signed_in_;
}

void FakeAccountDriver::start_sign_in() {
  record("start_sign_in");
}

void FakeAccountDriver::cancel_sign_in() {
  record("cancel_sign_in");
}

Task<void> FakeAccountDriver::refresh() {
  record("refresh");
  co_return;
}

Task<void> FakeAccountDriver::stop_sync() {
  record("stop_sync");
  co_return;
}

Task<Result<void, std::string>> FakeAccountDriver::revoke_device() {
  record("revoke_device");
  Result<void, std::string> result;
  {
    std::lock_guard lock(mutex_);
    result = revoke_result_;
  }
  co_return result;
}

void FakeAccountDriver::sign_out_locally() {
  record("sign_out_locally");
  std::lock_guard lock(mutex_);
  signed_in_ = false;
  status_ = AccountStatus{};
}

void FakeAccountDriver::request_sync() {
  record("request_sync");
}

std::int64_t FakeAccountDriver::edit_timestamp() {
  std::lock_guard lock(mutex_);
  return edit_timestamp_;
}

Task<void> FakeAccountDriver::complete_sign_in(std::string link) {
  record("complete_sign_in " + link);
  std::lock_guard lock(mutex_);
  completions_.push_back(std::move(link));
  co_return;
}

Task<void> FakeAccountDriver::run_account_watch() {
  record("run_account_watch");
  std::function<void()> on_watch;
  {
    std::lock_guard lock(mutex_);
    on_watch = on_watch_;
  }
  if (on_watch) on_watch();
  co_return;
}

void FakeAccountDriver::set_on_watch(std::function<void()> on_watch) {
  std::lock_guard lock(mutex_);
  on_watch_ = std::move(on_watch);
}

std::size_t FakeAccountDriver::count(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
}

std::vector<std::string> FakeAccountDriver::completions() const {
  std::lock_guard lock(mutex_);
  return completions_;
}

}  // namespace quarn::app::testing
