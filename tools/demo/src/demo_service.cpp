// The lookup service of `make demo`: a loopback double that streams scripted
// answers slowly enough to watch, a Quarn data folder whose settings point
// at it, and a demo device token in the session's keyring (the demo runs on
// a session bus of its own, so the user's keyring is never touched).
//
//   quarn-demo-service <data folder>
//
// Prints "ready <address>" once it serves, then serves until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "quarn/base/url.hpp"
#include "quarn/media/credentials.hpp"
#include "quarn/media/linux/credentials.hpp"
#include "quarn/shell/config.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/store.hpp"
#include "quarn/tools/service_double.hpp"

namespace {

using namespace std::chrono_literals;
using quarn::tools::BodyChunk;
using quarn::tools::ScriptedAnswer;

std::string field_line(const char* field, const char* value) {
  return nlohmann::json{{"field", field}, {"value", value}}.dump() + "\n";
}

// An event stream of these deltas, one every 300 ms.
ScriptedAnswer slow_stream(const std::vector<std::string>& deltas) {
  ScriptedAnswer answer;
  for (const auto& delta : deltas) {
    answer.chunks.push_back(
        BodyChunk{quarn::tools::sse_event(quarn::tools::cloud_delta(delta)), 300ms});
  }
  answer.chunks.push_back(
      BodyChunk{quarn::tools::sse_event(quarn::tools::cloud_done("demo")), 100ms});
  return answer;
}

ScriptedAnswer word_answer() {
  return slow_stream({
      field_line("headword", "serendipity"),
      field_line("ipa", "/ˌserənˈdɪpɪti/"),
      field_line("pos", "noun"),
      field_line("senseInContext",
                 "ein glücklicher Zufall: etwas Gutes finden, ohne danach gesucht zu haben"),
      field_line("generalMeaning", "Serendipität, glücklicher Fund"),
      field_line("example", "Finding that café in the rain was pure serendipity."),
      field_line("exampleTranslation", "Das Café im Regen zu finden, war reiner Zufall."),
  });
}

ScriptedAnswer translation_answer() {
  return slow_stream({"Dies ist eine Übersetzung des Demo-Dienstes.\n"});
}

bool seed_settings(const std::filesystem::path& data_dir, const std::string& address) {
  auto store = quarn::store::Store::open((data_dir / "quarn.db").string());
  if (!store) {
    std::fprintf(stderr, "quarn-demo-service: %s\n", store.error().display().c_str());
    return false;
  }
  auto settings = quarn::store::SettingsTable(**store).load_settings();
  if (!settings) return false;
  settings->service_url = address;
  settings->onboarding_completed = true;
  settings->answer_language = "de";
  settings->second_answer_language = "en";
  return quarn::store::SettingsTable(**store).save_settings(*settings).has_value();
}

bool store_demo_token() {
  auto keyring = quarn::media::linux_::open_secret_store();
  if (!keyring) {
    std::fprintf(stderr, "quarn-demo-service: no keyring on this session bus: %s\n",
                 keyring.error().display().c_str());
    return false;
  }
  auto built_in = quarn::url::parse_url(quarn::shell::kBuiltInServiceUrl);
  std::string host = built_in && built_in->host ? *built_in->host : "quarn.app";
  quarn::media::CredentialTokenStore tokens(*keyring, quarn::media::credential_target(host));
  if (auto written = tokens.write("demo-device-token"); !written) {
    std::fprintf(stderr, "quarn-demo-service: %s\n", written.error().display().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quarn-demo-service <data folder>\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the double's threads start

  quarn::tools::ServiceDouble service;
  service.answer("/api/quarn/v1/lookup/word", word_answer());
  service.answer("/api/quarn/v1/lookup/translate", translation_answer());
  if (!seed_settings(argv[1], service.base_url()) || !store_demo_token()) return 1;
  std::printf("ready %s\n", service.base_url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
