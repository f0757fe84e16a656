// The dispatcher: which names it takes, how it reads arguments, how it runs
// bodies, and that every invoke gets exactly one answer, whatever a page sends.

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/app/commands/commands.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/log.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using nlohmann::json;
using testing::AppFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Dispatcher, TakesExactlyTheFortyFiveNames) {
  AppFixture app;
  ASSERT_EQ(command_names().size(), 45u);
  for (std::string_view name : command_names()) {
    // Pages outside the program's windows still reach every command.
    auto answer = app.invoke("notebook", std::string(name), json::object());
    ASSERT_TRUE(answer.ready()) << name;
    EXPECT_EQ(answer.rejection().find("not found"), std::string::npos) << name;
  }
}

TEST(Dispatcher, LeavesNamesThatAreNotWholeAndExactToTheShell) {
  const std::vector<std::string> near_misses = {
      "Panel_pin",  "panel_Pin", "panel_pin ",
      " panel_pin", "panel",     "panel_pi",
      "panel_pins", "",          std::string("panel_pin\0", 10),
      "PANEL_PIN",  "ui-ready"};
  AppFixture app;
  app.flow->edit([](auto& script) { script.panel.emplace(); });
  for (const std::string& name : near_misses) {
    auto answer = app.invoke("panel", name, json{{"pinned", true}});
    EXPECT_EQ(answer.rejection(), "Command " + name + " not found");
  }
  EXPECT_THAT(app.flow->calls(), IsEmpty());
  EXPECT_FALSE(app.flow->script().panel->view.pinned);
}

TEST(Dispatcher, ReadsArgumentsByKeyAndKindWithExactTexts) {
  struct Case {
    const char* command;
    json args;
    const char* rejection;  // "" for an answer
  };
  const Case cases[] = {
      {"panel_pin", json::object(),
       "invalid args `pinned` for command `panel_pin`: command panel_pin missing required key "
       "pinned"},
      {"panel_pin", json::array({true}),
       "invalid args `pinned` for command `panel_pin`: command panel_pin missing required key "
       "pinned"},
      {"panel_pin",
       {{"pinned", "yes"}},
       "invalid args `pinned` for command `panel_pin`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"panel_pin", {{"pinned", true}, {"extra", {1, 2}}}, ""},
      {"notebook_list", {{"query", ""}}, ""},
      {"notebook_list",
       {{"query", nullptr}},
       "invalid args `query` for command `notebook_list`: invalid type: null, expected a string"},
      {"notebook_list",
       {{"query", ""}, {"language", 5}},
       "invalid args `language` for command `notebook_list`: invalid type: integer `5`, expected "
       "a string"},
      {"overlay_complete", {{"x", 1}, {"y", 2.5}, {"width", 100}, {"height", 40.25}}, ""},
      {"overlay_complete",
       {{"x", 1}, {"y", "2"}},
       "invalid args `y` for command `overlay_complete`: invalid type: string \"2\", expected "
       "f64"},
      {"overlay_complete",
       {{"y", "2"}},
       "invalid args `x` for command `overlay_complete`: command overlay_complete missing "
       "required key x"},
      {"settings_record_hotkey",
       {{"which", "Save"}, {"chord", "Ctrl+K"}},
       "invalid args `which` for command `settings_record_hotkey`: unknown variant `Save`, "
       "expected one of `selection`, `area`, `screen`, `save`"},
      {"notebook_delete",
       {{"ids", {"a", 7}}},
       "invalid args `ids` for command `notebook_delete`: invalid type: integer `7`, expected a "
       "string"},
      {"notebook_export",
       {{"format", "CSV"}},
       "invalid args `format` for command `notebook_export`: unknown variant `CSV`, expected one "
       "of `csv`, `markdown`, `anki`"},
      {"panel_error_action", {{"drawer", nullptr}}, ""},
      {"panel_error_action",
       {{"drawer", 1}},
       "invalid args `drawer` for command `panel_error_action`: invalid type: integer `1`, "
       "expected a boolean"},
  };
  AppFixture app;
  for (const Case& c : cases) {
    auto answer = app.invoke("panel", c.command, c.args);
    ASSERT_TRUE(answer.ready()) << c.command;
    if (*c.rejection) {
      EXPECT_EQ(answer.rejection(), c.rejection) << c.args.dump();
    } else {
      EXPECT_TRUE(answer.ok()) << c.command << ": " << answer.rejection();
    }
  }
}

TEST(Dispatcher, ArgumentsThatAreNoObjectLackEveryKey) {
  // The first key each command reads; commands missing here read none, or
  // only an optional one, and must not reject such arguments at all.
  const std::map<std::string_view, std::string> first_keys = {
      {"panel_pin", "pinned"},
      {"panel_ask", "question"},
      {"panel_save_term", "term"},
      {"panel_content_size", "height"},
      {"toast_content_size", "width"},
      {"overlay_complete", "x"},
      {"settings_set", "patch"},
      {"settings_record_hotkey", "which"},
      {"settings_hotkey_recording", "active"},
      {"notebook_list", "query"},
      {"notebook_delete", "ids"},
      {"notebook_update_note", "id"},
      {"notebook_speak", "id"},
      {"notebook_export", "format"},
      {"open_url", "url"}};
  const json not_objects[] = {nullptr,  json::array({json::object({{"pinned", true}})}),
                              "pinned", std::string(1 << 20, '{'),
                              1e308,    false};
  AppFixture app;
  for (std::string_view name : command_names()) {
    const std::string command(name);
    for (const json& args : not_objects) {
      const std::string shown = command + " " + args.dump().substr(0, 40);
      auto answer = app.invoke("settings", command, args);
      ASSERT_TRUE(answer.ready()) << shown;
      EXPECT_NE(answer.rejection(), shell::kDroppedUnanswered) << shown;
      if (auto key = first_keys.find(name); key != first_keys.end()) {
        EXPECT_EQ(answer.rejection(), "invalid args `" + key->second + "` for command `" + command +
                                          "`: command " + command + " missing required key " +
                                          key->second)
            << shown;
      } else {
        EXPECT_FALSE(answer.rejection().starts_with("invalid args")) << shown;
      }
    }
  }
}

TEST(Dispatcher, RejectsEveryCommandWhileTheStateIsMissing) {
  AppFixture app;
  app.shell.set_command_handler(make_command_handler(nullptr));
  EXPECT_EQ(app.invoke("panel", "panel_close").rejection(), kStateMissing);
  EXPECT_EQ(app.invoke("panel", "panel_nope").rejection(), "Command panel_nope not found");
}

TEST(Dispatcher, AnswersAsynchronousCommandsFromTheirTasksAfterLaterSynchronousOnes) {
  AppFixture app;
  auto listed = app.invoke_only("notebook", "notebook_list", {{"query", ""}});
  auto closed = app.invoke_only("panel", "panel_close");
  EXPECT_TRUE(closed.ready());
  EXPECT_FALSE(listed.ready());
  app.pump();
  EXPECT_EQ(listed.value()["total"], 0);
}

TEST(Dispatcher, SpeaksAfterAnsweringWithoutWaiting) {
  AppFixture app;
  app.flow->edit([](auto& script) { script.panel.emplace(); });
  auto spoken = app.invoke_only("panel", "panel_speak");
  EXPECT_EQ(spoken.json(), "null");
  app.pump();
  EXPECT_THAT(app.flow->calls(), ElementsAre("speak_aloud text en"));
}

// What a page may send in place of each argument.
std::vector<json> hostile_values() {
  return {nullptr,
          "NaN",
          json::array({json::object({{"a", json::array({nullptr, json::object()})}})}),
          json::object({{"nested", json::object({{"deeper", json::array({1, "x"})}})}}),
          1e308,
          -1e308,
          -1,
          std::string(1 << 20, 'x'),
          true};
}

enum class Kind { flag, optional_flag, text, optional_text, number, texts, any, word };

// How the JSON reader names a value in its messages.
std::string described(const json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "boolean `true`" : "boolean `false`";
  if (value.is_number_integer()) return "integer `" + value.dump() + "`";
  if (value.is_number()) return "floating point `" + quarn::json::write(value) + "`";
  if (value.is_array()) return "sequence";
  if (value.is_object()) return "map";
  const std::string& text = value.get_ref<const std::string&>();
  // Long texts are cut to 64 bytes in messages.
  return text.size() > 64 ? "string \"" + text.substr(0, 64) + "\xe2\x80\xa6\""
                          : "string \"" + text + "\"";
}

// The argument error a value gives, or none when the reader takes it.
std::optional<std::string> argument_error(const std::string& command, const std::string& key,
                                          Kind kind, const std::optional<json>& value) {
  const std::string prefix = "invalid args `" + key + "` for command `" + command + "`: ";
  if (!value) {
    if (kind == Kind::optional_flag || kind == Kind::optional_text) return std::nullopt;
    return prefix + "command " + command + " missing required key " + key;
  }
  const auto wrong = [&](const json& found, const char* expected) {
    return prefix + "invalid type: " + described(found) + ", expected " + expected;
  };
  switch (kind) {
    case Kind::optional_flag:
      if (value->is_null()) return std::nullopt;
      [[fallthrough]];
    case Kind::flag:
      if (value->is_boolean()) return std::nullopt;
      return wrong(*value, "a boolean");
    case Kind::optional_text:
      if (value->is_null()) return std::nullopt;
      [[fallthrough]];
    case Kind::text:
      if (value->is_string()) return std::nullopt;
      return wrong(*value, "a string");
    case Kind::number:
      if (value->is_number()) return std::nullopt;
      return wrong(*value, "f64");
    case Kind::texts:
      if (!value->is_array()) return wrong(*value, "a sequence");
      for (const json& element : *value) {
        if (!element.is_string()) return wrong(element, "a string");
      }
      return std::nullopt;
    case Kind::any:
      return std::nullopt;
    case Kind::word:
      if (!value->is_string()) return wrong(*value, "a string");
      return std::nullopt;  // the table's own values; unknown words are checked above
  }
  return std::nullopt;
}

// A value nested `depth` deep, built without recursion.
constexpr std::size_t kDeep = 20'000;
json nested(std::size_t depth) {
  return json::parse(std::string(depth, '[') + std::string(depth, ']'));
}

TEST(Dispatcher, ArgumentsNestedTooDeepAreRefusedBeforeAnyCommandReadsThem) {
  AppFixture app;
  app.flow->edit([](auto& script) { script.panel.emplace(); });
  const core::Settings settings_before = app.stored_settings();
  for (std::string_view name : command_names()) {
    for (const char* key : {"patch", "url", "ids", "pinned"}) {
      json args = json::object();
      args[key] = nested(kDeep);
      auto answer = app.invoke("settings", std::string(name), std::move(args));
      ASSERT_TRUE(answer.ready()) << name;
      EXPECT_EQ(answer.rejection(), "invalid args `" + std::string(key) + "` for command `" +
                                        std::string(name) + "`: recursion limit exceeded")
          << name;
    }
  }
  // Deep inside an object whose keys a command reads.
  for (const char* key : {"appearance", "answerLanguage", "selectionHotkey"}) {
    json patch = json::object();
    patch[key] = nested(kDeep);
    json args = json::object();
    args["patch"] = std::move(patch);
    EXPECT_EQ(app.invoke("settings", "settings_set", std::move(args)).rejection(),
              "invalid args `patch` for command `settings_set`: recursion limit exceeded");
  }
  // Shell operations and arguments that are no object are refused alike.
  auto emitted =
      app.invoke("settings", "shell:emit", json{{"event", "x"}, {"payload", nested(kDeep)}});
  EXPECT_EQ(emitted.rejection(),
            "invalid args `payload` for command `shell:emit`: recursion limit exceeded");
  EXPECT_EQ(app.invoke("settings", "settings_set", nested(kDeep)).rejection(),
            "invalid args for command `settings_set`: recursion limit exceeded");
  // Nesting the pages use stays as it was.
  EXPECT_TRUE(app.invoke("settings", "settings_set", json{{"patch", nested(20)}}).ready());
  EXPECT_EQ(app.stored_settings(), settings_before);
}

TEST(Dispatcher, AnswersEveryHostileCallOnceWithItsExactTextAndStoresNothing) {
  struct Argument {
    const char* key;
    Kind kind;
  };
  struct Command {
    const char* name;
    json args;
    std::vector<Argument> arguments;  // in reading order
  };
  const Command commands[] = {
      {"panel_pin", {{"pinned", true}}, {{"pinned", Kind::flag}}},
      {"panel_ask", {{"question", "why?"}}, {{"question", Kind::text}}},
      {"panel_save_term", {{"term", "green"}}, {{"term", Kind::text}}},
      {"panel_error_action", {{"drawer", true}}, {{"drawer", Kind::optional_flag}}},
      {"panel_content_size", {{"height", 120}}, {{"height", Kind::number}}},
      {"toast_content_size",
       {{"width", 200}, {"height", 50}},
       {{"width", Kind::number}, {"height", Kind::number}}},
      {"overlay_complete",
       {{"x", 1}, {"y", 2}, {"width", 300}, {"height", 80}},
       {{"x", Kind::number},
        {"y", Kind::number},
        {"width", Kind::number},
        {"height", Kind::number}}},
      {"settings_set", {{"patch", {{"appearance", "dark"}}}}, {{"patch", Kind::any}}},
      {"settings_record_hotkey",
       {{"which", "area"}, {"chord", "Ctrl+Shift+K"}},
       {{"which", Kind::word}, {"chord", Kind::text}}},
      {"settings_hotkey_recording", {{"active", true}}, {{"active", Kind::flag}}},
      {"notebook_list",
       {{"query", ""}, {"language", nullptr}, {"cursor", nullptr}},
       {{"query", Kind::text}, {"language", Kind::optional_text}, {"cursor", Kind::optional_text}}},
      {"notebook_delete", {{"ids", json::array()}}, {{"ids", Kind::texts}}},
      {"notebook_update_note",
       {{"id", "x"}, {"note", "n"}},
       {{"id", Kind::text}, {"note", Kind::text}}},
      {"notebook_speak", {{"id", "x"}}, {{"id", Kind::text}}},
      {"notebook_export", {{"format", "csv"}}, {{"format", Kind::word}}},
      {"open_url", {{"url", "https://quarn.app/help"}}, {{"url", Kind::text}}},
  };
  AppFixture app;
  app.flow->edit([](auto& script) {
    script.panel.emplace();
    script.panel->key_terms = {{"green", "grün"}};
  });
  const std::string entry = app.save_entry("kept", testing::kStartMillis);
  const core::Settings settings_before = app.stored_settings();
  log::Capture log;

  for (const Command& command : commands) {
    for (const Argument& argument : command.arguments) {
      std::vector<std::optional<json>> replacements;
      for (json& value : hostile_values()) replacements.emplace_back(std::move(value));
      replacements.emplace_back(std::nullopt);  // left out
      for (const std::optional<json>& replacement : replacements) {
        json args = command.args;
        if (replacement) {
          args[argument.key] = *replacement;
        } else {
          args.erase(argument.key);
        }
        const std::string shown = command.name + (" " + args.dump()).substr(0, 160);
        auto answer = app.invoke("notebook", command.name, args);
        ASSERT_TRUE(answer.ready()) << shown;
        EXPECT_NE(answer.rejection(), shell::kDroppedUnanswered) << shown;
        // The arguments are read in table order: an earlier one is valid here.
        if (auto expected =
                argument_error(command.name, argument.key, argument.kind, replacement)) {
          EXPECT_EQ(answer.rejection(), *expected) << shown;
        } else if (argument.kind == Kind::word && replacement && replacement->is_string()) {
          EXPECT_THAT(answer.rejection(),
                      ::testing::StartsWith("invalid args `" + std::string(argument.key) +
                                            "` for command `"))
              << shown;
          EXPECT_THAT(answer.rejection(), ::testing::HasSubstr("unknown variant `")) << shown;
        } else {
          EXPECT_FALSE(answer.rejection().starts_with("invalid args")) << shown;
        }
      }
    }
  }
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("answered twice"), std::string::npos) << line;
  }
  // Nothing a hostile call sent was stored.
  EXPECT_EQ(app.stored_settings(), settings_before);
  auto page = store::Notebook(*app.store).page({});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].id, entry);
  EXPECT_EQ(page->items[0].note, std::nullopt);
  // Numbers reached the flow bounded, never as 1e308.
  for (const std::string& call : app.flow->calls()) {
    EXPECT_EQ(call.find("e308"), std::string::npos) << call;
  }
}

}  // namespace
}  // namespace quarn::app
