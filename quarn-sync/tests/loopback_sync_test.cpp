// Notebooks in real database files syncing through the service double over
// loopback: two devices converging, and faults at every step of a pass.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/testing/run_task.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/core/testing/stalled_token_store.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/sync/account.hpp"
#include "quarn/sync/engine.hpp"
#include "quarn/sync/testing/notebook_file.hpp"
#include "quarn/tools/account_service.hpp"
#include "quarn/tools/service_double.hpp"

namespace quarn::sync {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tools::ScriptedAnswer;

// The two paths on which faults are scripted: a push posts to the batch path and a pull reads the
// plain one, so a scripted answer for one leaves the other to the double's normal handling.
const std::string kMemoPath = "/api/quarn/v1/memo";
const std::string kBatchPath = "/api/quarn/v1/memo/batch";
// Milliseconds since the Unix epoch. The tests add small offsets to order saves and edits, so
// kSaved + 5 is newer than kSaved + 4, and the rows dated January 2026 are newer than all of
// these.
constexpr std::int64_t kSaved = 1'767'000'000'000;  // 2025-12-29

// One installation of the program: its notebook file, token and engine.
struct Device {
  // The parts are built in order of need: the client reads the token store, the account takes the
  // client and the same store, and the sign-in takes both. Sharing one store is what lets a token
  // saved by the sign-in reach the client's requests.
  Device(Runtime& runtime, const tools::ServiceDouble& server, std::string name) {
    ApiClientConfig config;
    config.service_url = server.base_url();
    config.token_host = "127.0.0.1";
    // Kept short because a stalled answer is not released until the run has ended: this timeout is
    // what turns it into the "request timed out" error the tests expect.
    config.request_timeout = 400ms;
    client = std::make_shared<ApiClient>(runtime, config, tokens);
    account = Account::create(runtime, client, tokens);
    SignInConfig sign_in_config;
    sign_in_config.device_name = std::move(name);
    sign_in = SignInService::create(runtime, client, account, sign_in_config);
    SyncEngineOptions options;
    // The callback holds its own shared pointer to the account rather than a pointer to this
    // Device, so the engine can go on calling it for as long as it lives.
    options.token_generation = [account = account] { return account->token_generation(); };
    engine = SyncEngine::create(runtime, notebook.sync(), client, options);
  }

  // Declared first and so destroyed last: the engine was created from notebook.sync(), and its
  // pointer here is dropped before the notebook file goes.
  testing::NotebookFile notebook;
  std::shared_ptr<core::testing::MemoryTokenStore> tokens =
      std::make_shared<core::testing::MemoryTokenStore>();
  std::shared_ptr<ApiClient> client;
  std::shared_ptr<Account> account;
  std::shared_ptr<SignInService> sign_in;
  std::shared_ptr<SyncEngine> engine;
};

// Gives for example "<id> apple=a fruit (red or green)". A missing note and an empty one both end
// in "()", so comparisons of these texts do not tell the two apart.
std::string row_text(const std::string& id, const std::string& headword, const std::string& meaning,
                     const std::optional<std::string>& note) {
  return id + " " + headword + "=" + meaning + " (" + note.value_or("") + ")";
}

class LoopbackSyncTest : public ::testing::Test {
 protected:
  // Ends the runtime while the server and the service are still there. The devices are locals of
  // the test bodies and have already been destroyed by then.
  ~LoopbackSyncTest() override { runtime.reset(); }

  // Takes a callable that makes the task, not the task itself. Callers capture their locals by
  // reference and use the result at once, so they rely on the task being finished when this
  // returns.
  template <typename Make>
  auto run(Make make) {
    return quarn::testing::run_task(*runtime, std::move(make));
  }

  std::unique_ptr<Device> device(std::string name) {
    return std::make_unique<Device>(*runtime, server, std::move(name));
  }

  // The browser part played by the double: start, approve, callback.
  void sign_in(Device& device) {
    // Both callbacks are stubs: the first says false and the second reports success without doing
    // anything, so no real browser is involved.
    SignInPage page{[] { return false; },
                    [](const std::string&) { return Result<void, std::string>(); }};
    run([&]() -> Task<bool> {
      co_await device.sign_in->start(page);
      co_return true;
    });
    // Approves the latest start on the service, so two devices have to sign in one after the
    // other. If their starts overlapped, the first device could be handed the other's grant.
    std::optional<std::string> grant = service.approve_latest();
    // A failed ASSERT leaves only this helper; the calling test goes on with a device that is not
    // signed in.
    ASSERT_TRUE(grant);
    ASSERT_TRUE(run([&] { return device.sign_in->complete("quarn://auth?grant=" + *grant); }));
    // Device connects no callback from the finished sign-in to the engine, so this step is made by
    // hand, after the token is in place and before the first sync.
    run([&]() -> Task<bool> {
      co_await device.engine->reset_for_sign_in();
      co_return true;
    });
  }

  // Runs a single pass and waits for its outcome. Device does not start the engine's loop, so the
  // tests decide exactly when each device syncs.
  RunOutcome sync(Device& device) {
    return run([&] { return device.engine->run_and_record(); });
  }

  // The live rows of a device as "id headword=meaning (note)", sorted.
  std::vector<std::string> local_rows(Device& device) {
    auto rows = store::Notebook(*device.notebook.store()).export_rows("", std::nullopt);
    // A failed export is recorded here and then read as an empty list, so the helper still
    // returns. Without this check, two failed exports would compare as equal.
    EXPECT_TRUE(rows.has_value());
    std::vector<std::string> texts;
    for (const store::MemoItem& row : rows.value_or(std::vector<store::MemoItem>{})) {
      texts.push_back(row_text(row.id, row.headword, row.meaning, row.note));
    }
    // The id comes first in each text, so this orders the rows by id and makes lists from
    // different sources comparable whatever order they were read in.
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  // The account's live rows on the service, in the same form.
  std::vector<std::string> service_rows() {
    std::vector<std::string> texts;
    for (const nlohmann::json& row : service.memos()) {
      // A live row may lack the key or carry it as null; only a value that is present and not null
      // marks a tombstone.
      if (row.contains("deletedAt") && !row["deletedAt"].is_null()) continue;
      std::optional<std::string> note;
      if (row.contains("note") && row["note"].is_string()) note = row["note"].get<std::string>();
      texts.push_back(row_text(row["id"], row["headword"], row["meaning"], note));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  void edit_note(Device& device, const std::string& id, const std::string& note, std::int64_t at) {
    auto edited = store::Notebook(*device.notebook.store()).update_note(id, note, at);
    // Both parts matter: the call must succeed, and the value it gives must be true. An error
    // alone would not cover an edit that reports false.
    ASSERT_TRUE(edited.has_value() && *edited);
  }

  // A deletion as the notebook records it for a synced row: a pending tombstone.
  void delete_entry(Device& device, const std::string& id, std::int64_t at) {
    // updated_at moves together with deleted_at so that the deletion is dated after the save it
    // removes, as with banana, saved at kSaved + 2 and deleted at kSaved + 12.
    device.notebook.exec("UPDATE memo_items SET deleted_at = " + std::to_string(at) +
                         ", updated_at = " + std::to_string(at) + ", needs_sync = 1 WHERE id = '" +
                         id + "'");
  }

  std::string id_of(Device& device, const std::string& headword) {
    // Tombstones keep their headword in the table, so without the deleted_at condition this could
    // pick a deleted row of the same term.
    return device.notebook.scalar("SELECT id FROM memo_items WHERE headword = '" + headword +
                                  "' AND deleted_at IS NULL");
  }

  // The order of these members matters: the service is built on the server and so comes after it,
  // and the runtime comes last so that it is the first to be destroyed.
  tools::ServiceDouble server;
  tools::AccountService service{server};
  std::unique_ptr<Runtime> runtime =
      std::make_unique<Runtime>(quarn::testing::test_runtime_options());
};

TEST_F(LoopbackSyncTest, TwoDevicesConvergeThroughTheService) {
  auto desk = device("Desk");
  auto laptop = device("Laptop");
  sign_in(*desk);
  sign_in(*laptop);

  desk->notebook.save("apple", kSaved + 1, "a fruit");
  desk->notebook.save("banana", kSaved + 2, "a yellow fruit");
  laptop->notebook.save("cherry", kSaved + 3, "a small fruit");
  // The same term saved on both: the service keeps one row for it.
  desk->notebook.save("shared", kSaved + 4, "said on the desk");
  // One millisecond newer than the desk's save of the same term, which is what decides the meaning
  // that is checked after the syncs.
  laptop->notebook.save("shared", kSaved + 5, "said on the laptop");

  // The desk goes twice because its first pass runs before the laptop has pushed anything. Its
  // second pass brings in cherry and the laptop's version of shared, giving 2 + 1 + 1 = 4 rows on
  // each side.
  for (Device* d : {desk.get(), laptop.get(), desk.get()}) EXPECT_EQ(sync(*d), RunOutcome::Synced);
  EXPECT_EQ(local_rows(*desk), local_rows(*laptop));
  EXPECT_EQ(local_rows(*desk), service_rows());
  EXPECT_EQ(local_rows(*desk).size(), 4u);
  EXPECT_EQ(desk->notebook.scalar("SELECT meaning FROM memo_items WHERE headword = 'shared'"),
            "said on the laptop");  // the newer save won

  // Edits on both, a delete on one.
  edit_note(*desk, id_of(*desk, "cherry"), "from the laptop's list", kSaved + 10);
  // The edits cross over: the desk changes cherry, which was saved on the laptop, while the laptop
  // changes apple and deletes banana, which came from the desk. This shows that rows received by a
  // pull can be changed and pushed back.
  edit_note(*laptop, id_of(*laptop, "apple"), "red or green", kSaved + 11);
  delete_entry(*laptop, id_of(*laptop, "banana"), kSaved + 12);
  for (Device* d : {desk.get(), laptop.get(), desk.get()}) EXPECT_EQ(sync(*d), RunOutcome::Synced);

  std::vector<std::string> rows = local_rows(*desk);
  EXPECT_EQ(rows, local_rows(*laptop));
  EXPECT_EQ(rows, service_rows());
  // An ASSERT, since the lines below index three rows and must not run on a shorter list.
  ASSERT_EQ(rows.size(), 3u);
  // The rows are sorted by id and the ids are not fixed, so the test cannot know which index holds
  // apple. Searching the joined text avoids depending on it.
  EXPECT_THAT(rows[0] + rows[1] + rows[2], ::testing::HasSubstr("apple=a fruit (red or green)"));
  EXPECT_THAT(rows[0] + rows[1] + rows[2],
              ::testing::HasSubstr("cherry=a small fruit (from the laptop's list)"));
  for (Device* d : {desk.get(), laptop.get()}) {
    EXPECT_EQ(d->notebook.pending(), 0u);
    // This count has no deleted_at condition, so a banana tombstone left behind would make it 4.
    EXPECT_EQ(d->notebook.scalar("SELECT COUNT(*) FROM memo_items"), "3");  // no tombstone left
  }
}

// Each fault ends one run as failed; the next run without it repairs the
// rest, and nothing the service or the notebook held is lost on the way.
TEST_F(LoopbackSyncTest, FaultsAtEveryStepAreRepairedByTheNextRun) {
  // One row of the table: how to cause the fault, and the text that must then appear in the
  // engine's last error.
  struct Fault {
    const char* name;
    std::function<void(Device&)> inject;
    const char* error;  // part of the run's lastError
  };
  auto refusal = ScriptedAnswer::refusal(503, R"({"error":"busy","message":"Try later."})");
  // The push faults answer the batch path, the pull faults the plain path, and the last two make
  // the notebook refuse writes of one term: "fresh" is the row just pushed, "remote" the row just
  // pulled.
  const Fault faults[] = {
      {"push refused", [&](Device&) { server.answer_once(kBatchPath, refusal); },
       "127.0.0.1 returned 503: Try later."},
      {"push stalled", [this](Device&) { server.answer_once(kBatchPath, ScriptedAnswer::stall()); },
       "Couldn't reach 127.0.0.1: the request timed out"},
      {"push answer malformed",
       [this](Device&) {
         server.answer_once(kBatchPath, ScriptedAnswer::json(R"({"results":7})"));
       },
       "127.0.0.1 sent something this app couldn't read"},
      {"pull refused", [&](Device&) { server.answer_once(kMemoPath, refusal); },
       "127.0.0.1 returned 503: Try later."},
      {"pull stalled", [this](Device&) { server.answer_once(kMemoPath, ScriptedAnswer::stall()); },
       "Couldn't reach 127.0.0.1: the request timed out"},
      {"pull page malformed",
       [this](Device&) {
         server.answer_once(kMemoPath,
                            ScriptedAnswer::json(R"({"items":[{"id":1}],"hasMore":false})"));
       },
       "127.0.0.1 sent something this app couldn't read"},
      {"acknowledgement not written", [](Device& d) { d.notebook.refuse_writes_of("fresh"); },
       "Couldn't update the notebook: database error"},
      {"pulled row not written", [](Device& d) { d.notebook.refuse_writes_of("remote"); },
       "Couldn't update the notebook: database error"},
  };

  auto desk = device("Desk");
  sign_in(*desk);
  // Gives the notebook and the service a row in common before any fault, so a fault that loses
  // older data on one side shows up when the two lists are compared.
  desk->notebook.save("first", kSaved, "synced before the faults");
  ASSERT_EQ(sync(*desk), RunOutcome::Synced);

  int round = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ++round;
    // A local save and a remote edit wait on either side.
    const std::string fresh =
        desk->notebook.save("fresh", kSaved + 100 * round, "local " + std::to_string(round));
    // The id and the day both take the round as a single digit, so the table has room for nine
    // faults. The id is new each round while the term stays the same, and the date is a day later
    // than the round before.
    nlohmann::json remote = {{"id", "aaaaaaaa-0000-4000-8000-00000000000" + std::to_string(round)},
                             {"headword", "remote"},
                             {"meaning", "remote " + std::to_string(round)},
                             {"sourceLanguage", "en"},
                             {"targetLanguage", "de"},
                             {"updatedAt", "2026-01-0" + std::to_string(round) + "T10:00:00.000Z"},
                             {"deletedAt", nullptr}};
    service.put_memo(remote);

    // Set only after both changes are waiting, so the faulty run has something to push and
    // something to pull.
    fault.inject(*desk);
    EXPECT_EQ(sync(*desk), RunOutcome::Failed);
    EXPECT_THAT(desk->engine->status().last_error,
                ::testing::Optional(::testing::HasSubstr(fault.error)));
    // Lets go of a request still held by a stall fault before the next run. It is called in each
    // round, including those that stalled nothing.
    server.release_stalls();
    // The fault's name decides whether writes are allowed again, so a new fault that refuses
    // writes needs "not written" in its name, or the repairing run would be refused as well.
    if (std::string(fault.name).find("not written") != std::string::npos) {
      desk->notebook.allow_writes();
    }

    EXPECT_EQ(sync(*desk), RunOutcome::Synced);
    // The error of the failed run must not outlive a run that succeeds.
    EXPECT_EQ(desk->engine->status().last_error, std::nullopt);
    EXPECT_EQ(desk->notebook.pending(), 0u);
    EXPECT_EQ(local_rows(*desk), service_rows());
    EXPECT_THAT(local_rows(*desk),
                ::testing::Contains(::testing::HasSubstr("fresh=local " + std::to_string(round))));
    EXPECT_THAT(
        local_rows(*desk),
        ::testing::Contains(::testing::HasSubstr("remote=remote " + std::to_string(round))));
    // The next round saves "fresh" again as a new version of the same term.
    EXPECT_EQ(id_of(*desk, "fresh"), fresh);
  }
}

TEST_F(LoopbackSyncTest, ASignInSurvivesAFailedStartAndAFailedExchange) {
  auto desk = device("Desk");
  SignInPage page{[] { return false; },
                  [](const std::string&) { return Result<void, std::string>(); }};
  auto start = [&] {
    run([&]() -> Task<bool> {
      co_await desk->sign_in->start(page);
      co_return true;
    });
  };
  // Scripted for a single request, so the first start is refused and the second reaches the
  // service's own handling.
  server.answer_once("/api/quarn/v1/auth/device/start",
                     ScriptedAnswer::refusal(500, R"({"error":"oops","message":"Broken."})"));
  start();
  EXPECT_EQ(desk->sign_in->phase().kind, SignInPhase::Kind::Failed);
  start();
  EXPECT_EQ(desk->sign_in->phase(), SignInPhase::waiting_for_browser());

  std::optional<std::string> grant = service.approve_latest();
  ASSERT_TRUE(grant);
  const std::string link = "quarn://auth?grant=" + *grant;
  // The exchange gets no answer within the client's request timeout, so complete reports failure
  // although the grant itself was approved.
  server.answer_once("/api/quarn/v1/auth/device/exchange", ScriptedAnswer::stall());
  EXPECT_FALSE(run([&] { return desk->sign_in->complete(link); }));
  EXPECT_EQ(desk->sign_in->phase().kind, SignInPhase::Kind::Failed);
  server.release_stalls();
  // The browser hands the same link over again.
  EXPECT_TRUE(run([&] { return desk->sign_in->complete(link); }));
  EXPECT_TRUE(desk->account->token_generation() > 0);
  // Exactly one live token, equal to the stored one: the retry left no second token on the service
  // and the device kept the right one.
  EXPECT_THAT(service.live_tokens(), ElementsAre(*desk->tokens->read()));
}

TEST_F(LoopbackSyncTest, EchoedSecretsReachNoLogLineStatusOrMessage) {
  // A gateway that echoes what each request carried into its refusal.
  log::Capture log;
  auto desk = device("Desk");
  sign_in(*desk);
  const std::string token = desk->tokens->read().value_or("");
  // An empty token would make the checks pointless: the echoed messages would hold no secret, and
  // searching a log line for an empty string finds it at position 0.
  ASSERT_FALSE(token.empty());
  auto echo = [](int status, const std::string& secret) {
    return ScriptedAnswer::refusal(
        status,
        nlohmann::json({{"error", "x"}, {"message", "bad bearer " + secret + " …"}}).dump());
  };

  desk->notebook.save("word", kSaved, "to push");
  server.answer_once(kBatchPath, echo(500, token));
  EXPECT_EQ(sync(*desk), RunOutcome::Failed);
  // The two spaces are what is left when the token is cut out of "bad bearer <token> …"; the rest
  // of the service's message is kept.
  EXPECT_EQ(desk->engine->status().last_error, "127.0.0.1 returned 500: bad bearer  …");

  server.answer_once("/api/quarn/v1/me", echo(503, token));
  run([&]() -> Task<bool> {
    co_await desk->account->refresh();
    co_return true;
  });
  EXPECT_EQ(desk->account->info().message, "127.0.0.1 returned 503: bad bearer  …");

  // A 200 answer whose texts repeat the token is read without it.
  server.answer_once(
      "/api/quarn/v1/me",
      ScriptedAnswer::json(
          nlohmann::json(
              {{"user", {{"id", "u"}, {"email", token + "@x"}}},
               {"plan", {{"id", "p"}, {"name", "Plan " + token}}},
               {"quota", {{"lookupsPerMonth", 10}, {"usedThisMonth", 1}, {"resetsAt", token}}}})
              .dump()));
  run([&]() -> Task<bool> {
    co_await desk->account->refresh();
    co_return true;
  });
  // Only the token is removed from each text: "Plan <token>" keeps its start, "<token>@x" keeps
  // its end, and a value that was nothing but the token becomes empty.
  EXPECT_EQ(desk->account->info().plan, "Plan ");
  EXPECT_EQ(desk->account->info().email, "@x");
  EXPECT_EQ(desk->account->info().resets_at, "");

  // A sign-in whose exchange is refused with the grant and the verifier in the text.
  auto laptop = device("Laptop");
  SignInPage page{[] { return false; },
                  [](const std::string&) { return Result<void, std::string>(); }};
  run([&]() -> Task<bool> {
    co_await laptop->sign_in->start(page);
    co_return true;
  });
  std::optional<std::string> grant = service.approve_latest();
  ASSERT_TRUE(grant);
  // A handler is used here instead of a prepared answer because the grant and the verifier have to
  // be copied from the request as it arrives.
  server.handle("/api/quarn/v1/auth/device/exchange", [](const tools::RecordedRequest& request) {
    return std::optional(ScriptedAnswer::refusal(
        500, nlohmann::json({{"error", "x"}, {"message", "refused " + request.body}}).dump()));
  });
  EXPECT_FALSE(run([&] { return laptop->sign_in->complete("quarn://auth?grant=" + *grant); }));
  // The verifier is seen by the test only in the recorded request, so the exchange must still be
  // the last request when it is read.
  const std::string verifier =
      nlohmann::json::parse(server.requests().back().body).value("codeVerifier", "");
  // Also catches a missing codeVerifier key, which would read as "" and leave the searches below
  // without a real secret to look for.
  ASSERT_EQ(verifier.size(), 64u);
  ASSERT_TRUE(laptop->sign_in->phase().error);
  EXPECT_EQ(laptop->sign_in->phase().error->display(),
            R"(127.0.0.1 returned 500: refused {"grant":"","codeVerifier":""})");

  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(*grant), std::string::npos) << line;
    EXPECT_EQ(line.find(verifier), std::string::npos) << line;
  }
  // Shows that the failures were logged at all; the searches above would also pass on an empty
  // log.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("notebook sync failed"));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("sign-in callback failed"));
}

TEST_F(LoopbackSyncTest, AKeyringThatDoesNotAnswerKeepsNothingOfTheSignIn) {
  auto keyring = std::make_shared<core::testing::StalledTokenStore>();
  // Built by hand because Device always uses a token store that answers. The client and the
  // account both get the 300 ms limit, so neither waits for the keyring without end.
  ApiClientConfig config;
  config.service_url = server.base_url();
  config.token_host = "127.0.0.1";
  config.token_timeout = 300ms;
  auto client = std::make_shared<ApiClient>(*runtime, config, keyring);
  auto account = Account::create(*runtime, client, keyring, 300ms);
  auto sign_in = SignInService::create(*runtime, client, account, SignInConfig{});
  SignInPage page{[] { return false; },
                  [](const std::string&) { return Result<void, std::string>(); }};
  run([&]() -> Task<bool> {
    co_await sign_in->start(page);
    co_return true;
  });
  std::optional<std::string> grant = service.approve_latest();
  ASSERT_TRUE(grant);

  // The keyring waits for a prompt nobody answers.
  keyring->hold();
  log::Capture log;
  EXPECT_FALSE(run([&] { return sign_in->complete("quarn://auth?grant=" + *grant); }));
  ASSERT_TRUE(sign_in->phase().error);
  EXPECT_EQ(sign_in->phase().error->display(),
            "Couldn't save the sign-in: the keyring did not answer");
  EXPECT_THAT(log.text(), ::testing::HasSubstr("WARN sign-in callback failed: Couldn't save the "
                                               "sign-in: the keyring did not answer"));
  // The service forgets the device whose token could not be kept.
  EXPECT_THAT(service.live_tokens(), IsEmpty());
  EXPECT_FALSE(account->is_signed_in());
  // Meanwhile the account cannot know its token either.
  run([&]() -> Task<bool> {
    co_await account->refresh();
    co_return true;
  });
  EXPECT_EQ(account->info().message, "Couldn't read the sign-in: the keyring did not answer");

  // When the keyring answers at last, the late write is taken back.
  keyring->release();
  // The late calls come from other threads, so the test polls for them, with about five seconds as
  // the limit. If fewer than four arrive, the check below fails and shows which ones did.
  for (int round = 0; round < 5000 && keyring->calls().size() < 4; ++round) {
    std::this_thread::sleep_for(1ms);
  }
  // The order is the point: the delete follows the write, so a token stored late does not stay.
  // Only the start of the write entry is compared, as the token differs from run to run.
  EXPECT_THAT(keyring->calls(),
              ElementsAre("read", "read", ::testing::StartsWith("write "), "delete"));
  EXPECT_EQ(keyring->stored(), std::nullopt);
}

}  // namespace
}  // namespace quarn::sync
