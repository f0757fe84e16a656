#pragma once
// Scripted answers of the UI Automation thread, for code that asks it:
// queue the replies (or errors such as NotDelivered and NoReply) in the order
// they are to be given; the points asked are kept. Without a queued answer a
// text-at-point request gets Nothing and a selection Nothing.
//
//   fake::ScriptedUiaClient uia;
//   uia.answer_point(UiaPointReply{.result = UiaWord{.word = "brown"}});
//   uia.answer_point(fail(UiaReadError::NoReply));

#include <deque>
#include <mutex>
#include <vector>

#include "quarn/input/uia_thread.hpp"

namespace quarn::input::fake {

class ScriptedUiaClient final : public UiaClient {
 public:
  void answer_point(Result<UiaPointReply, UiaReadError> answer);
  void answer_selection(Result<UiaSelectionReply, UiaReadError> answer);
  std::vector<Point> points_asked() const;
  std::size_t selections_asked() const;
  std::vector<std::uint32_t> warmed() const;  // the processes warm() was asked for, in order

  Result<UiaPointReply, UiaReadError> text_at_point(double x, double y) const override;
  Result<UiaSelectionReply, UiaReadError> selection() const override;
  void warm(std::uint32_t process_id) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::deque<Result<UiaPointReply, UiaReadError>> points_;
  mutable std::deque<Result<UiaSelectionReply, UiaReadError>> selections_;
  mutable std::vector<Point> asked_;
  mutable std::size_t selections_asked_ = 0;
  mutable std::vector<std::uint32_t> warmed_;
};

}  // namespace quarn::input::fake
