#pragma once
// The payload fixtures in testdata/ipc, shared with the pages' tests. A test
// writes a document the way the program sends it and compares it with the
// fixture as text, so key order, number forms and every value must match.
// With QUARN_WRITE_FIXTURES=1 in the environment the test writes the fixture
// instead (pretty-printed), for a deliberate change of a payload.

#include <string>

#include <nlohmann/json.hpp>

namespace quarn::app::testing {

// The fixture's document; keys in the file's order.
nlohmann::ordered_json read_fixture(const std::string& name);

// Compares (or, when asked to, writes) a fixture; gives a message for the
// first difference, empty when they are the same.
std::string compare_with_fixture(const std::string& name, const nlohmann::ordered_json& produced);

// One event of a fixture: {"event": name, "payload": payload}, the payload
// given as the JSON text the program sends.
nlohmann::ordered_json fixture_event(const std::string& event, const std::string& payload_json);

}  // namespace quarn::app::testing
