#pragma once
// Where a Responder's answer goes: each shell installs a delivery that is
// safe to call from any thread, exactly once.

#include <functional>
#include <string>

namespace quarn::shell::detail {

struct ReplySlot {
  // ok: answered with `json` (the value); not ok: rejected with `json` (a
  // JSON string).
  std::function<void(bool ok, std::string json)> deliver;
};

}  // namespace quarn::shell::detail
