// The sync engine on the virtual clock, with a real notebook file and a
// scripted service: its timings, its runs and what a pass does.
#include "quarn/sync/engine.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/sync/testing/fake_service.hpp"
#include "quarn/sync/testing/notebook_file.hpp"
#include "quarn/sync/testing/virtual_runtime.hpp"

namespace quarn::sync {
namespace {

using namespace std::chrono_literals;
using store::SyncMemo;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test gets its own clock, notebook, service and engine. Virtual time moves only when a test
// calls advance, so the expected seconds are exact; idle lets the work that is already due finish
// first.
class EngineTest : public ::testing::Test {
 protected:
  // The engine's task handles go before the runtime that made them.
  ~EngineTest() override {
    engine.reset();
    vr.shut_down();
  }

  // Every engine made here shares the fixture's notebook and service, so a test can swap in one
  // with other options and still read the results through the same helpers.
  std::shared_ptr<SyncEngine> make_engine(SyncEngineOptions options = {}) {
    return SyncEngine::create(vr.runtime(), notebook.sync(), service, std::move(options));
  }

  // When each pull began, in seconds since the start.
  std::vector<std::int64_t> pull_seconds() const {
    std::vector<std::int64_t> seconds;
    for (std::int64_t at : service->calls().pull_started_at) {
      // Whole seconds, cut off: a pull that began at 5.999 s would count as 5. Tests of finer
      // timing therefore advance to just before the moment and check that nothing has started yet.
      seconds.push_back((at - testing::kStartMillis) / 1000);
    }
    return seconds;
  }

  std::vector<std::size_t> push_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& batch : service->calls().pushes) sizes.push_back(batch.size());
    return sizes;
  }

  void save_terms(int count) {
    // The stamps lie one millisecond apart, which gives the rows a definite order from oldest to
    // newest for the push to follow.
    for (int i = 0; i < count; ++i) notebook.save("term" + std::to_string(i), vr.now() + i);
  }

  std::vector<std::string> lines_with(const log::Capture& log, std::string_view text) const {
    std::vector<std::string> found;
    for (const std::string& line : log.lines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // Members are built in this order and destroyed in reverse. The runtime comes first because the
  // notebook's clock, the service and the engine are all made from it.
  testing::VirtualRuntime vr;
  // The lambda keeps its own copy of the clock handle, so rows are stamped with the same virtual
  // time that the engine sees.
  testing::NotebookFile notebook{[clock = vr.clock()] { return clock->now_unix_millis(); }};
  std::shared_ptr<testing::FakeService> service =
      std::make_shared<testing::FakeService>(vr.runtime());
  std::shared_ptr<SyncEngine> engine = make_engine();
};

// ----------------------------------------------------------------- timings

TEST_F(EngineTest, RunsAtOnceThenEveryFiveMinutes) {
  start_sync_engine(engine);
  vr.idle();
  EXPECT_THAT(pull_seconds(), ElementsAre(0));
  start_sync_engine(engine);  // a loop is running: nothing more starts
  vr.idle();
  // One second short of the period; the next single second must bring the second pull.
  vr.advance(299s);
  EXPECT_THAT(pull_seconds(), ElementsAre(0));
  vr.advance(1s);
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 300));
  vr.advance(300s);
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 300, 600));
}

// A task may start the loop too (the account task does): its first run may
// begin inside the call.
TEST_F(EngineTest, ALoopStartedFromATaskRunsAtOnceAndOnlyOnce) {
  // Both calls are made inside one task, before it gives up control, so the second must see the
  // loop that the first has only just started.
  vr.spawn([this]() -> Task<void> {
    start_sync_engine(engine);
    start_sync_engine(engine);
    co_return;
  });
  vr.idle();
  EXPECT_THAT(pull_seconds(), ElementsAre(0));
  vr.advance(300s);
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 300));
}

TEST_F(EngineTest, ABurstOfChangesRunsOnceTwoSecondsAfterTheLast) {
  start_sync_engine(engine);
  vr.idle();
  // The requests fall at 0, 1, 2, 3 and 4 s. Each one restarts the two-second wait, so the run is
  // due at 4 + 2 = 6 s and not at 2 s.
  for (int i = 0; i < 5; ++i) {
    engine->request_sync();
    vr.advance(1s);
  }
  vr.advance(999ms);  // 1.999 s after the fifth change
  EXPECT_THAT(pull_seconds(), ElementsAre(0));
  vr.advance(1ms);
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 6));
  // Then the period starts again from that run.
  vr.advance(300s);
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 6, 306));
}

TEST_F(EngineTest, AChangeDuringARunRunsAgainTwoSecondsAfterItsEnd) {
  // The notebook is empty, so nothing is pushed and the run lasts as long as its one pull: 10 s.
  service->latency = 10s;
  start_sync_engine(engine);
  vr.advance(1s);
  engine->request_sync();
  vr.advance(30s);
  // The first run's pull ends at 10 s; the next begins 2 s later.
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 12));
}

TEST_F(EngineTest, RunsNeverOverlapAndARequestDuringOneRepeatsItOnce) {
  service->latency = 10s;
  start_sync_engine(engine);
  vr.advance(1s);
  std::optional<SyncStatus> answer;
  // The task writes into a local of the test, which is fine while the test body drives the runtime
  // and outlives the task.
  vr.spawn([&]() -> Task<void> { answer = co_await engine->sync_now(); });
  vr.idle();
  ASSERT_TRUE(answer);  // returned at once, with the run still going
  EXPECT_TRUE(answer->syncing);
  vr.advance(4s);
  EXPECT_THAT(pull_seconds(), ElementsAre(0));  // no second pass in parallel
  vr.advance(30s);
  // The loop's run passed once more right after its first pass, then rested.
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 10));
  EXPECT_FALSE(engine->status().syncing);
  // The repeat pull ran from 10 s to 20 s. The period counts from the end of the run, so the next
  // pull is due at 20 + 300 = 320 s; the clock now stands at 335 s.
  vr.advance(300s);
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 10, 320));
}

TEST_F(EngineTest, FailuresBackOffFromTenSecondsToTenMinutes) {
  // The handler reads the flag at each call, so the test can switch the service between failing
  // and working without replacing the handler.
  std::atomic<bool> failing = true;
  service->pull = [&](const std::optional<std::string>&) -> ApiResult<PullPage> {
    if (failing) return fail(ApiError::network(testing::FakeService::kHost, "connection refused"));
    return PullPage{};
  };
  log::Capture log;
  start_sync_engine(engine);
  vr.advance(1830s);
  // Each wait doubles the one before: 10, 20, 40, 80, 160, 320. The next would be 640 and is held
  // at 600. The pull times are the running sums, such as 10 + 20 + 40 = 70 and 630 + 600 = 1230.
  EXPECT_THAT(pull_seconds(), ElementsAre(0, 10, 30, 70, 150, 310, 630, 1230, 1830));
  std::vector<std::string> retries;
  for (const std::string& line : lines_with(log, "notebook sync failed")) {
    // Keeps the tail of the line from "retry_in=" on, so the wait must be the last thing logged.
    retries.push_back(line.substr(line.find("retry_in=")));
  }
  EXPECT_THAT(retries, ElementsAre("retry_in=10s", "retry_in=20s", "retry_in=40s", "retry_in=80s",
                                   "retry_in=160s", "retry_in=320s", "retry_in=600s",
                                   "retry_in=600s", "retry_in=600s"));
  EXPECT_EQ(engine->status().last_error, "Couldn't reach quarn.test: connection refused");
  EXPECT_FALSE(engine->status().last_synced_at);

  // One success brings the next failure's wait back to ten seconds.
  failing = false;
  // The clock goes from 1830 s to 2430 s, where the pending retry succeeds. The service has no
  // latency, so the time of the sync equals the present time.
  vr.advance(600s);
  EXPECT_EQ(engine->status().last_synced_at, vr.now());
  EXPECT_EQ(engine->status().last_error, std::nullopt);
  failing = true;
  // After a success the normal period applies again: the next pull is at 2730 s and fails, and its
  // retry follows 10 s later at 2740 s. Had the back-off not been reset, the wait would still be
  // 600 s.
  vr.advance(300s);
  vr.advance(10s);
  EXPECT_THAT(pull_seconds(), ::testing::Contains(2430 + 300 + 10));
}

// -------------------------------------------------------------------- pass

TEST_F(EngineTest, PushesPendingRowsInBatchesOfTwoHundredThenPulls) {
  save_terms(450);
  // 450 rows are waiting, yet the status says 0: its count is brought up to date by a run, not by
  // each save.
  EXPECT_EQ(engine->status().pending, 0u);
  start_sync_engine(engine);
  vr.idle();
  EXPECT_THAT(push_sizes(), ElementsAre(200, 200, 50));
  EXPECT_EQ(service->pull_count(), 1u);
  EXPECT_EQ(notebook.pending(), 0u);
  EXPECT_EQ(engine->status().pending, 0u);
  // Oldest change first, across the batches.
  auto pushes = service->calls().pushes;
  // term0 carries the oldest stamp and term449 the newest, so these two show the order at both
  // ends.
  EXPECT_EQ(pushes[0].front().headword, "term0");
  EXPECT_EQ(pushes[2].back().headword, "term449");
}

TEST_F(EngineTest, AServiceThatAlwaysHasMoreStopsAfterTwoHundredExtraPages) {
  std::atomic<int> page = 0;
  service->pull = [&](const std::optional<std::string>&) {
    PullPage more;
    // The cursors count up with the calls, c1 for the first page and c201 for the last, which lets
    // the checks below tell which page led to which request.
    more.next_cursor = "c" + std::to_string(++page);
    more.has_more = true;
    return ApiResult<PullPage>(std::move(more));
  };
  log::Capture log;
  std::optional<RunOutcome> outcome;
  vr.spawn([&]() -> Task<void> { outcome = co_await engine->run_and_record(); });
  vr.idle();
  EXPECT_EQ(outcome, RunOutcome::Synced);
  // The first page plus 200 more. Reaching the limit still counts as a success, and the cursor
  // stays at the last page so that a later run can go on from there.
  EXPECT_EQ(service->pull_count(), 201u);
  EXPECT_EQ(
      lines_with(log, "notebook sync: the server kept saying hasMore; stopping this pull").size(),
      1u);
  EXPECT_EQ(notebook.cursor(), std::optional<std::string>("c201"));
  // Each request asked from where the page before it ended.
  auto pulls = service->calls().pulls;
  EXPECT_EQ(pulls[0], std::nullopt);
  // Index 200 is the 201st request, which carries the cursor of the 200th page.
  EXPECT_EQ(pulls[200], std::optional<std::string>("c200"));
}

TEST_F(EngineTest, APageWithoutACursorIsFollowedFromTheSamePlace) {
  ASSERT_TRUE(notebook.sync()->set_sync_cursor("c7"));
  std::atomic<int> calls = 0;
  service->pull = [&](const std::optional<std::string>&) {
    PullPage page;
    // True for the first call only. No next_cursor is set, so the engine has to ask again from c7
    // and must not lose the stored cursor.
    page.has_more = ++calls == 1;
    return ApiResult<PullPage>(std::move(page));
  };
  vr.spawn([&]() -> Task<void> { co_await engine->run_and_record(); });
  vr.idle();
  EXPECT_THAT(service->calls().pulls, ElementsAre("c7", "c7"));
  EXPECT_EQ(notebook.cursor(), std::optional<std::string>("c7"));
}

// One answer re-keys a pushed row, one names an id that was not pushed and one offers an unusable
// id. Only the first may change the notebook.
TEST_F(EngineTest, MergedAnswersReKeyBeforeTheAcknowledgementAndOnlyForPushedIds) {
  const std::string merged = notebook.save("merged", vr.now());
  const std::string foreign = notebook.save("foreign", vr.now() + 1);
  const std::string junk = notebook.save("junk", vr.now() + 2);
  const std::string canonical = "11111111-2222-4333-8444-555555555555";
  const std::string elsewhere = "99999999-2222-4333-8444-555555555555";
  // The handler goes by the row's id, so the answers don't depend on the order in which the rows
  // arrive.
  service->push = [&](const std::vector<SyncMemo>& rows) {
    std::vector<PushOutcome> outcomes;
    for (const SyncMemo& row : rows) {
      SyncMemo kept = row;
      if (row.id == merged) {
        kept.id = canonical;
        kept.meaning = "the service's meaning";
        outcomes.push_back({PushOutcome::Merged{row.id, canonical, kept}});
        outcomes.push_back({PushOutcome::Applied{row.id}});  // under the old id: finds nothing
      } else if (row.id == foreign) {
        kept.id = canonical;  // a merge of a row that was not pushed
        outcomes.push_back({PushOutcome::Merged{elsewhere, canonical, kept}});
      } else {
        kept.id = "not-an-id";
        outcomes.push_back({PushOutcome::Merged{row.id, "not-an-id", kept}});
      }
    }
    return ApiResult<std::vector<PushOutcome>>(std::move(outcomes));
  };
  vr.spawn([&]() -> Task<void> { co_await engine->run_and_record(); });
  vr.idle();

  // The row moved from its old id to the canonical one, took the service's meaning and counts as
  // sent.
  EXPECT_EQ(notebook.scalar("SELECT COUNT(*) FROM memo_items WHERE id = '" + merged + "'"), "0");
  EXPECT_EQ(notebook.scalar("SELECT meaning FROM memo_items WHERE id = '" + canonical + "'"),
            "the service's meaning");
  EXPECT_EQ(notebook.scalar("SELECT needs_sync FROM memo_items WHERE id = '" + canonical + "'"),
            "0");
  // The answers that named no pushed row, or no usable id, changed nothing.
  EXPECT_EQ(notebook.scalar("SELECT needs_sync FROM memo_items WHERE id = '" + foreign + "'"), "1");
  EXPECT_EQ(notebook.scalar("SELECT needs_sync FROM memo_items WHERE id = '" + junk + "'"), "1");
  // Still three rows: the merge renamed a row and did not add a second one, and the other two
  // answers created nothing.
  EXPECT_EQ(notebook.scalar("SELECT COUNT(*) FROM memo_items"), "3");
  EXPECT_EQ(engine->status().pending, 2u);
}

TEST_F(EngineTest, AFullBatchAnsweredOnlyForOtherIdsEndsThePush) {
  save_terms(250);
  service->push = [](const std::vector<SyncMemo>& rows) {
    // As many answers as rows, but all for an id that is not in the batch. Nothing gets
    // acknowledged, so the next batch would be the same 200 rows again; the push ends after one
    // batch to avoid an endless loop.
    std::vector<PushOutcome> outcomes(
        rows.size(), {PushOutcome::Applied{"99999999-2222-4333-8444-555555555555"}});
    return ApiResult<std::vector<PushOutcome>>(std::move(outcomes));
  };
  vr.spawn([&]() -> Task<void> { co_await engine->run_and_record(); });
  vr.idle();
  EXPECT_THAT(push_sizes(), ElementsAre(200));
  EXPECT_EQ(service->pull_count(), 1u);
  EXPECT_EQ(engine->status().pending, 250u);
}

// RAISE(IGNORE) skips the update without an error, so the store reports no failure. The engine has
// to notice that the pushed rows are still pending, or it would send the same 200 for ever.
TEST_F(EngineTest, AStoreThatDoesNotRecordThePushStopsThePushingButStillPulls) {
  save_terms(250);
  // Every acknowledgement is silently dropped.
  notebook.exec(
      "CREATE TRIGGER drop_ack BEFORE UPDATE OF needs_sync ON memo_items "
      "BEGIN SELECT RAISE(IGNORE); END");
  log::Capture log;
  vr.spawn([&]() -> Task<void> { co_await engine->run_and_record(); });
  vr.idle();
  EXPECT_THAT(push_sizes(), ElementsAre(200));
  EXPECT_EQ(
      lines_with(log, "notebook sync: the store did not record the last push; stopping this run")
          .size(),
      1u);
  EXPECT_EQ(service->pull_count(), 1u);
}

TEST_F(EngineTest, EditsAreStampedNoEarlierThanTheServiceTimeOfTheLastPull) {
  EXPECT_EQ(engine->edit_timestamp(), vr.now());
  // Five minutes ahead of the local clock. Edits take the later of the two times, or a new edit
  // could look older than what the service already holds.
  const std::int64_t ahead = vr.now() + 5 * 60 * 1000;
  service->pull = [ahead](const std::optional<std::string>&) {
    PullPage page;
    page.server_time = ahead;
    return ApiResult<PullPage>(std::move(page));
  };
  vr.spawn([&]() -> Task<void> { co_await engine->run_and_record(); });
  vr.idle();
  EXPECT_EQ(engine->edit_timestamp(), ahead);
  // The local clock is now five minutes past the service's time, so it leads again.
  vr.advance(10min);
  EXPECT_EQ(engine->edit_timestamp(), vr.now());
}

// ------------------------------------------------------ signing out, reset

TEST_F(EngineTest, TheSignedOutAnswerStopsTheLoopUntilItIsStartedAgain) {
  service->push = [](const std::vector<SyncMemo>&) -> ApiResult<std::vector<PushOutcome>> {
    return fail(ApiError::signed_out(testing::FakeService::kHost));
  };
  // One waiting row is needed for the run to reach the push, which gives the signed-out answer.
  save_terms(1);
  log::Capture log;
  start_sync_engine(engine);
  vr.idle();
  SyncStatus status = engine->status();
  EXPECT_EQ(status.last_error, "Signed out");
  EXPECT_TRUE(status.signed_out);
  EXPECT_FALSE(status.syncing);
  EXPECT_EQ(status.pending, 0u);  // not counted after a sign-out
  EXPECT_EQ(lines_with(log, "INFO notebook sync stopped: the device is signed out").size(), 1u);

  engine->request_sync();
  // Neither the request nor twelve periods of 300 s may wake a loop that has ended; only a new
  // start does.
  vr.advance(1h);
  EXPECT_EQ(service->push_count(), 1u);
  start_sync_engine(engine);
  vr.idle();
  EXPECT_EQ(service->push_count(), 2u);
}

TEST_F(EngineTest, ARefusalOfATokenReplacedDuringTheRunIsAPlainFailure) {
  std::atomic<std::uint64_t> token = 1;
  SyncEngineOptions options;
  // The engine can compare the generation before and after a request. Here it goes from 1 to 2
  // while the pull is under way, so the refusal concerns the old token and must not sign the
  // device out.
  options.token_generation = [&] { return token.load(); };
  // Replaces the fixture's engine before any loop has been started, so only this one talks to the
  // service.
  engine = make_engine(std::move(options));
  service->pull = [&](const std::optional<std::string>&) -> ApiResult<PullPage> {
    if (token == 1) {
      token = 2;  // a sign-in kept a new token while this request was under way
      return fail(ApiError::signed_out(testing::FakeService::kHost));
    }
    return PullPage{};
  };
  start_sync_engine(engine);
  vr.idle();
  EXPECT_FALSE(engine->status().signed_out);
  EXPECT_EQ(engine->status().last_error, "Signed out — sign in again to sync.");
  vr.advance(10s);  // the loop lives on and tries again with the new token
  EXPECT_EQ(service->pull_count(), 2u);
  EXPECT_EQ(engine->status().last_error, std::nullopt);
}

TEST_F(EngineTest, StopAndResetEndsARunThatSyncNowStartedAndPublishesNothingAfter) {
  // With three rows waiting, the run is still inside its 10 s push when the reset comes at 5 s.
  service->latency = 10s;
  save_terms(3);
  ASSERT_TRUE(notebook.sync()->set_sync_cursor("c5"));
  bool returned = false;
  vr.spawn([&]() -> Task<void> {
    co_await engine->sync_now();
    returned = true;
  });
  vr.advance(5s);
  EXPECT_TRUE(engine->status().syncing);
  vr.spawn([&]() -> Task<void> { co_await engine->stop_and_reset(); });
  vr.idle();
  EXPECT_EQ(engine->status(), SyncStatus{});
  // The caller waiting in sync_now is released as well; a reset must not leave it hanging.
  EXPECT_TRUE(returned);
  EXPECT_EQ(notebook.cursor(), std::nullopt);

  // Subscribed after the reset, so a change seen in the next 60 s could only come from the
  // abandoned run.
  WatchReceiver<SyncStatus> watcher = engine->subscribe_status();
  vr.advance(60s);
  EXPECT_FALSE(watcher.has_changed());
  // The rows were never acknowledged, so they stay pending and the next run sends all three.
  EXPECT_EQ(service->push_count(), 0u);  // the push in flight was abandoned
  EXPECT_EQ(notebook.pending(), 3u);

  // The engine is free for the next sign-in's run.
  service->latency = 0s;
  vr.spawn([&]() -> Task<void> { co_await engine->sync_now(); });
  vr.idle();
  EXPECT_THAT(push_sizes(), ElementsAre(3));
  EXPECT_TRUE(engine->status().last_synced_at);
}

TEST_F(EngineTest, StopAndResetStopsTheLoop) {
  start_sync_engine(engine);
  vr.idle();
  vr.spawn([&]() -> Task<void> { co_await engine->stop_and_reset(); });
  vr.idle();
  // Without a loop to serve it, the request leads to no run, even after an hour.
  engine->request_sync();
  vr.advance(1h);
  EXPECT_EQ(service->pull_count(), 1u);
  start_sync_engine(engine);
  vr.idle();
  EXPECT_EQ(service->pull_count(), 2u);
}

TEST_F(EngineTest, APassEndedByAnExceptionFailsAndTheLoopGoesOn) {
  std::atomic<int> calls = 0;
  service->pull = [&](const std::optional<std::string>&) -> ApiResult<PullPage> {
    // Only the first call throws. The run must turn that into an ordinary failure, with the status
    // no longer syncing and a retry after 10 s.
    if (++calls == 1) throw std::runtime_error("the reader broke");
    return PullPage{};
  };
  start_sync_engine(engine);
  vr.idle();
  EXPECT_THAT(engine->status().last_error,
              ::testing::Optional(HasSubstr("Notebook sync stopped unexpectedly: ")));
  EXPECT_FALSE(engine->status().syncing);
  vr.advance(10s);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(engine->status().last_error, std::nullopt);
}

// --------------------------------------------------------- storage failures

TEST_F(EngineTest, APageThatCannotBeWrittenKeepsTheCursorAndFailsTheRun) {
  SyncMemo good;
  good.id = "11111111-2222-4333-8444-555555555555";
  good.headword = "good";
  good.meaning = "m";
  good.source_language = "en";
  good.target_language = "de";
  good.updated_at = 100;
  SyncMemo bad = good;
  bad.id = "21111111-2222-4333-8444-555555555555";
  bad.headword = "boom";
  service->pull = [&](const std::optional<std::string>& cursor) {
    PullPage page;
    // The rows come only when no cursor is sent. If the failed run had moved the cursor on, the
    // retry would get an empty page and both rows would be lost.
    if (!cursor) page.rows = {good, bad};
    page.next_cursor = "c2";
    return ApiResult<PullPage>(std::move(page));
  };
  notebook.refuse_writes_of("boom");
  start_sync_engine(engine);
  vr.idle();
  EXPECT_THAT(engine->status().last_error,
              ::testing::Optional(HasSubstr("Couldn't update the notebook: database error:")));
  EXPECT_FALSE(engine->status().last_synced_at);
  EXPECT_EQ(notebook.cursor(), std::nullopt);
  // Even the good row is absent: a page is written as a whole or not at all.
  EXPECT_TRUE(notebook.live_terms().empty());

  // Once the store takes writes again, the next run asks for the same page.
  notebook.allow_writes();
  vr.advance(10s);
  EXPECT_THAT(service->calls().pulls, ElementsAre(std::nullopt, std::nullopt));
  EXPECT_THAT(notebook.live_terms(), ElementsAre("boom=m", "good=m"));
  EXPECT_EQ(notebook.cursor(), std::optional<std::string>("c2"));
  EXPECT_EQ(engine->status().last_error, std::nullopt);
}

TEST_F(EngineTest, AnAcknowledgementThatCannotBeWrittenFailsTheRunAndIsPushedAgain) {
  notebook.save("boom", vr.now());
  notebook.save("fine", vr.now() + 1);
  notebook.refuse_writes_of("boom");  // its acknowledgement too
  start_sync_engine(engine);
  vr.idle();
  EXPECT_THAT(engine->status().last_error,
              ::testing::Optional(HasSubstr("Couldn't update the notebook")));
  // The failed acknowledgement ends the run before it gets to the pull.
  EXPECT_EQ(service->pull_count(), 0u);
  EXPECT_EQ(engine->status().pending, 2u);  // neither row counts as sent

  notebook.allow_writes();
  vr.advance(10s);
  // "fine" could have been written, but it is sent a second time too, since the acknowledgements
  // of a batch stand or fall together.
  EXPECT_THAT(push_sizes(), ElementsAre(2, 2));
  EXPECT_EQ(engine->status().pending, 0u);
  EXPECT_EQ(engine->status().last_error, std::nullopt);
}

TEST_F(EngineTest, OneUnreadableRowDoesNotHoldBackTheOthers) {
  const std::string broken = notebook.save("broken", vr.now());
  notebook.save("fine", vr.now() + 1);
  // Puts a blob where text belongs, which makes the row unreadable to the engine while it is still
  // marked as waiting.
  notebook.exec("UPDATE memo_items SET meaning = x'00' WHERE id = '" + broken + "'");
  start_sync_engine(engine);
  vr.idle();
  // ASSERT, because the next line indexes into this first batch.
  ASSERT_THAT(push_sizes(), ElementsAre(1));
  EXPECT_EQ(service->calls().pushes[0][0].headword, "fine");
  EXPECT_TRUE(engine->status().last_synced_at);
  EXPECT_EQ(engine->status().pending, 1u);  // the broken row still shows as waiting
}

}  // namespace
}  // namespace quarn::sync
