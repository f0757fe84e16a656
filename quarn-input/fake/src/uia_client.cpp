#include "quarn/input/fake/uia_client.hpp"

namespace quarn::input::fake {

void ScriptedUiaClient::answer_point(Result<UiaPointReply, UiaReadError> answer) {
  std::lock_guard lock(mutex_);
  points_.push_back(std::move(answer));
}

void ScriptedUiaClient::answer_selection(Result<UiaSelectionReply, UiaReadError> answer) {
  std::lock_guard lock(mutex_);
  selections_.push_back(std::move(answer));
}

std::vector<Point> ScriptedUiaClient::points_asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::size_t ScriptedUiaClient::selections_asked() const {
  std::lock_guard lock(mutex_);
  return selections_asked_;
}

std::vector<std::uint32_t> ScriptedUiaClient::warmed() const {
  std::lock_guard lock(mutex_);
  return warmed_;
}

void ScriptedUiaClient::warm(std::uint32_t process_id) const {
  std::lock_guard lock(mutex_);
  warmed_.push_back(process_id);
}

Result<UiaPointReply, UiaReadError> ScriptedUiaClient::text_at_point(double x, double y) const {
  std::lock_guard lock(mutex_);
  asked_.push_back({x, y});
  if (points_.empty()) return UiaPointReply{.result = UiaNothing{}};
  auto answer = std::move(points_.front());
  points_.pop_front();
  return answer;
}

Result<UiaSelectionReply, UiaReadError> ScriptedUiaClient::selection() const {
  std::lock_guard lock(mutex_);
  ++selections_asked_;
  if (selections_.empty()) return UiaSelectionReply{.result = UiaNothing{}};
  auto answer = std::move(selections_.front());
  selections_.pop_front();
  return answer;
}

}  // namespace quarn::input::fake
