#pragma once
// Short forms of the events a provider streams, for the lookup tests.

#include <string>
#include <utility>

#include "quarn/lookup/provider.hpp"

namespace quarn::lookup::testing {

inline StreamEvent delta(std::string text) {
  return {StreamEvent::Delta{std::move(text)}};
}
inline StreamEvent conversation(std::string id) {
  return {StreamEvent::Conversation{std::move(id)}};
}

}  // namespace quarn::lookup::testing
