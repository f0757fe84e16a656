#include "support/app_fixture.hpp"

#include <stdlib.h>

#include <stdexcept>

#include "quarn/app/commands/commands.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/testing/database.hpp"

namespace quarn::app::testing {

namespace {

RuntimeOptions options_with(std::shared_ptr<VirtualClock> clock) {
  RuntimeOptions options;
  options.worker_threads = 0;
  options.blocking_threads = 4;
  options.clock = std::move(clock);
  return options;
}

}  // namespace

AppFixture::AppFixture(FixtureOptions options)
    : clock(VirtualClock::create(kStartMillis)), runtime(options_with(clock)), shell(runtime) {
  flow = std::make_shared<RecordingFlow>();
  if (options.with_account) account = std::make_shared<FakeAccountDriver>();
  auto opened = store::Store::open((folder.path() / "quarn.db").string());
  if (!opened) throw std::runtime_error(opened.error().display());
  store = *opened;

  state = std::make_shared<AppState>();
  state->shell = &shell;
  state->runtime = &runtime;
  state->ui_languages = {"en-GB"};
  state->store = store;
  state->account = account;
  state->flow = flow;
  state->settings.answer_language = "en";
  state->settings.second_answer_language = "de";
  shell.set_command_handler(make_command_handler(state));
}

AppFixture::~AppFixture() {
  shell.pump();
}

shell::InvokeAnswer AppFixture::invoke(const std::string& label, const std::string& command,
                                       nlohmann::json args) {
  shell::InvokeAnswer answer = shell.invoke(label, command, std::move(args));
  shell.pump();
  return answer;
}

shell::InvokeAnswer AppFixture::invoke_only(const std::string& label, const std::string& command,
                                            nlohmann::json args) {
  return shell.invoke(label, command, std::move(args));
}

void AppFixture::forget_records() {
  flow->clear_calls();
  if (account) account->clear_calls();
  shell.clear_sent_events();
}

std::vector<std::pair<std::string, nlohmann::json>> AppFixture::events_to(
    const std::string& label) const {
  std::vector<std::pair<std::string, nlohmann::json>> events;
  for (const shell::SentEvent& sent : shell.sent_to(label)) {
    events.emplace_back(sent.event, nlohmann::json::parse(sent.payload_json));
  }
  return events;
}

std::vector<std::string> AppFixture::event_names_to(const std::string& label) const {
  std::vector<std::string> names;
  for (const shell::SentEvent& sent : shell.sent_to(label)) names.push_back(sent.event);
  return names;
}

std::string AppFixture::save_entry(const std::string& headword, std::int64_t at_millis,
                                   const std::string& source, const std::string& target,
                                   std::optional<std::string> context) {
  store::MemoDraft draft;
  draft.headword = headword;
  draft.meaning = "the meaning of " + headword;
  draft.source_language = source;
  draft.target_language = target;
  draft.context_sentence = std::move(context);
  auto saved = store::Notebook(*store).save(std::move(draft), at_millis);
  if (!saved) throw std::runtime_error(saved.error().display());
  return saved->id;
}

void AppFixture::execute(const std::string& sql) {
  auto ran = store::testing::execute(*store, sql);
  if (!ran) throw std::runtime_error(ran.error().display());
}

core::Settings AppFixture::stored_settings() {
  auto loaded = store::SettingsTable(*store).load_settings();
  if (!loaded) throw std::runtime_error(loaded.error().display());
  return *loaded;
}

}  // namespace quarn::app::testing
