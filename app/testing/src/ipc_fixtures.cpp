#include "quarn/app/testing/ipc_fixtures.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quarn::app::testing {

namespace {

std::filesystem::path fixture_path(const std::string& name) {
  const char* source = std::getenv("QUARN_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "testdata" / "ipc" / (name + ".json");
}

}  // namespace

nlohmann::ordered_json read_fixture(const std::string& name) {
  std::ifstream file(fixture_path(name));
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::ordered_json::parse(text.str());
}

std::string compare_with_fixture(const std::string& name, const nlohmann::ordered_json& produced) {
  if (const char* write = std::getenv("QUARN_WRITE_FIXTURES"); write && std::string(write) == "1") {
    std::ofstream file(fixture_path(name));
    file << produced.dump(2) << "\n";
    return {};
  }
  const std::string expected = read_fixture(name).dump(2);
  const std::string actual = produced.dump(2);
  if (expected == actual) return {};
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
    if (expected[at] == '\n') ++line;
    ++at;
  }
  const auto around = [at](const std::string& text) {
    const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, text.find('\n', at) - from);
  };
  return name + ".json differs at line " + std::to_string(line) +
         ":\n  fixture:  " + around(expected) + "\n  produced: " + around(actual);
}

nlohmann::ordered_json fixture_event(const std::string& event, const std::string& payload_json) {
  nlohmann::ordered_json item;
  item["event"] = event;
  item["payload"] = nlohmann::ordered_json::parse(payload_json);
  return item;
}

}  // namespace quarn::app::testing
