// The lookup service of `make demo`: a loopback double that streams scripted
// answers slowly enough to watch (each names the word or sentence it was
// sent and says that it is a demonstration), a Quarn data folder whose
// settings point at it, and a demo device token in the session's keyring
// (the demo runs on a session bus of its own, so the user's keyring is never
// touched).
//
//   quarn-demo-service <data folder> [--instant] [--reading-languages=en,ru] [--account]
//
// --instant streams the same answers without any delay (the end-to-end run);
// --reading-languages sets the languages the user reads, which also decide
// the passes of text recognition; --account serves the account and notebook
// sync API instead of storing a demo token, so that Quarn starts signed out
// and signs in through the browser. The sign-in page the service names is
// https://quarn.test/device?code=<code>, which no browser reaches here: a
// browser stand-in asks GET /demo/sign-in?code=<code> instead, which approves
// at once and redirects to the quarn:// link with the grant. GET /demo/memos
// answers the account's notebook as the service holds it.
// GET /demo/requests answers what the service received so far, as a JSON
// array of {method, path, body} (its own requests left out), so that a
// script can check what Quarn sent; GET /demo/chunks when each body chunk
// was sent, in milliseconds since 1970 (its own answers included).
//
// Prints "ready <address>" once it serves, then serves until SIGINT or SIGTERM.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/url.hpp"
#include "quarn/media/credentials.hpp"
#include "quarn/media/linux/credentials.hpp"
#include "quarn/shell/config.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/store.hpp"
#include "quarn/tools/account_service.hpp"
#include "quarn/tools/service_double.hpp"

namespace {

using namespace std::chrono_literals;
using quarn::tools::BodyChunk;
using quarn::tools::ScriptedAnswer;

std::string field_line(const char* field, const std::string& value) {
  return nlohmann::json{{"field", field}, {"value", value}}.dump() + "\n";
}

// Whether answers stream without delays (--instant).
bool instant = false;

// An event stream of these deltas, one every 300 ms (or at once).
ScriptedAnswer slow_stream(const std::vector<std::string>& deltas) {
  const auto pause = [](std::chrono::milliseconds delay) { return instant ? 0ms : delay; };
  ScriptedAnswer answer;
  for (const auto& delta : deltas) {
    answer.chunks.push_back(
        BodyChunk{quarn::tools::sse_event(quarn::tools::cloud_delta(delta)), pause(300ms)});
  }
  answer.chunks.push_back(
      BodyChunk{quarn::tools::sse_event(quarn::tools::cloud_done("demo")), pause(100ms)});
  return answer;
}

// What the service received, for GET /demo/requests.
ScriptedAnswer received_requests(const quarn::tools::ServiceDouble& service) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& request : service.requests()) {
    if (request.path_only().starts_with("/demo/")) continue;
    list.push_back({{"method", request.method}, {"path", request.path}, {"body", request.body}});
  }
  return ScriptedAnswer::json(list.dump());
}

// A string member of a request's JSON body; empty when there is none.
std::string body_text(const quarn::tools::RecordedRequest& request, const char* name) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return "";
  const auto member = body.find(name);
  return member != body.end() && member->is_string() ? member->get<std::string>() : "";
}

// Quotes a text the way the German answers quote.
std::string quoted(const std::string& text) {
  return "„" + text + "“";
}

// A word or phrase: the headword is the text that was sent, and the meaning
// names it and its sentence, so whoever tries the demo sees what Quarn read.
// The service knows no meanings, and says so.
ScriptedAnswer word_answer(const quarn::tools::RecordedRequest& request) {
  const std::string text = body_text(request, "text");
  const std::string context = body_text(request, "context");
  std::string sense = "Demo-Antwort für " + quoted(text);
  if (!context.empty()) sense += " im Satz " + quoted(context);
  return slow_stream({
      field_line("headword", text),
      field_line("senseInContext", sense),
      field_line("generalMeaning", "Eine Vorführung: der Demo-Dienst kennt keine Bedeutungen."),
  });
}

// A sentence or paragraph comes back as itself, marked as the demo's.
ScriptedAnswer translation_answer(const std::string& text) {
  return slow_stream({"Die Übersetzung des Demo-Dienstes von " + quoted(text) + "\n"});
}

// A screen translation sends numbered lines ("<<n>> text"); each comes back
// under its number as "Zeile <n + 1> auf Deutsch", one event per line.
ScriptedAnswer segments_answer(const std::string& request_text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while ((from = request_text.find("<<", from)) != std::string::npos) {
    const std::size_t close = request_text.find(">>", from);
    if (close == std::string::npos) break;
    const std::string number = request_text.substr(from + 2, close - from - 2);
    lines.push_back("<<" + number + ">> Zeile " +
                    std::to_string(std::strtoul(number.c_str(), nullptr, 10) + 1) +
                    " auf Deutsch\n");
    from = close;
  }
  return slow_stream(lines);
}

// The translate path serves both sentences and screen translations.
std::optional<ScriptedAnswer> answer_translation(const quarn::tools::RecordedRequest& request) {
  const std::string text = body_text(request, "text");
  if (body_text(request, "format") == "segments-v1") return segments_answer(text);
  return translation_answer(text);
}

bool seed_settings(const std::filesystem::path& data_dir, const std::string& address,
                   const std::vector<std::string>& reading_languages) {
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
  if (!reading_languages.empty()) settings->reading_languages = reading_languages;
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

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (comma != 0) items.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return items;
}

// When each chunk was sent, on the system clock, for GET /demo/chunks.
ScriptedAnswer chunk_times(const quarn::tools::ServiceDouble& service) {
  const auto steady_now = std::chrono::steady_clock::now();
  const auto system_now = std::chrono::system_clock::now();
  nlohmann::json list = nlohmann::json::array();
  for (const auto sent : service.chunk_send_times()) {
    const auto at = system_now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     steady_now - sent);
    list.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
  }
  return ScriptedAnswer::json(list.dump());
}

// The browser's part of a sign-in: the user approves at once, and the page
// sends the browser on to the program's link.
ScriptedAnswer sign_in_page(quarn::tools::AccountService& account,
                            const quarn::tools::RecordedRequest& request) {
  for (const auto& [name, value] : request.query()) {
    if (name != "code") continue;
    if (std::optional<std::string> grant = account.approve(value)) {
      return ScriptedAnswer::redirect(302, "quarn://auth?grant=" + *grant);
    }
  }
  return ScriptedAnswer::refusal(404, R"({"error":"unknown sign-in code"})");
}

ScriptedAnswer account_memos(const quarn::tools::AccountService& account) {
  return ScriptedAnswer::json(nlohmann::json(account.memos()).dump());
}

// The account and sync API on the service, with its sign-in page.
void serve_account(quarn::tools::ServiceDouble& service, quarn::tools::AccountService& account) {
  service.handle("/demo/sign-in", [&account](const quarn::tools::RecordedRequest& request) {
    return std::optional<ScriptedAnswer>(sign_in_page(account, request));
  });
  service.handle("/demo/memos", [&account](const quarn::tools::RecordedRequest&) {
    return std::optional<ScriptedAnswer>(account_memos(account));
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> reading_languages;
  bool with_account = false;
  bool usage_error = argc < 2;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    constexpr std::string_view kReading = "--reading-languages=";
    if (option == "--instant") {
      instant = true;
    } else if (option == "--account") {
      with_account = true;
    } else if (option.starts_with(kReading)) {
      reading_languages = split_list(option.substr(kReading.size()));
    } else {
      usage_error = true;
    }
  }
  if (usage_error) {
    std::fprintf(stderr,
                 "usage: quarn-demo-service <data folder> [--instant] "
                 "[--reading-languages=en,ru] [--account]\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the double's threads start

  quarn::tools::ServiceDouble service;
  service.handle("/api/quarn/v1/lookup/word", [](const quarn::tools::RecordedRequest& request) {
    return std::optional<ScriptedAnswer>(word_answer(request));
  });
  service.handle("/api/quarn/v1/lookup/translate", answer_translation);
  service.handle("/demo/requests", [&service](const quarn::tools::RecordedRequest&) {
    return std::optional<ScriptedAnswer>(received_requests(service));
  });
  service.handle("/demo/chunks", [&service](const quarn::tools::RecordedRequest&) {
    return std::optional<ScriptedAnswer>(chunk_times(service));
  });
  std::optional<quarn::tools::AccountService> account;
  if (with_account) {
    account.emplace(service);
    serve_account(service, *account);
  }
  if (!seed_settings(argv[1], service.base_url(), reading_languages)) return 1;
  if (!with_account && !store_demo_token()) return 1;
  std::printf("ready %s\n", service.base_url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
