/*
 * Exercises the UI Automation request loop and the handle that runs it on a thread, with fakes for
 * the automation, the windows and the clock. The batching tests queue requests first, close the
 * channel and then run the loop on the test's own thread, so what shares a batch does not depend
 * on timing. The handle tests spawn a real thread and use pauses to hold a read or a send at a
 * known place while the handle is released. Answers travel back through one reply channel per
 * read, while warm-ups have none and are checked through the fake's record.
 */
#include "quarn/input/uia_thread.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/base/testing/send_pause.hpp"
#include "quarn/input/fake/automation.hpp"
#include "quarn/input/fake/clock.hpp"
#include "quarn/input/fake/uia_client.hpp"
#include "quarn/input/fake/windows.hpp"
#include "uia_loop.hpp"

namespace quarn::input {
namespace {

// The 16 characters of the test document are 160 wide and sit on one line from 0 to 20, so the
// handle tests can pass 5 as y for every word.
const fake::FakeLayout kThreadLayout{.left = 0, .top = 0, .char_width = 10, .line_height = 20};

struct UiaThread : ::testing::Test {
  UiaThread() {
    auto& editor = automation->add_element({.bounds = ScreenRect{0, 0, 800, 600}, .process_id = 3});
    editor.set_document(fake::FakeDocument("alpha beta gamma", kThreadLayout));
    document = editor.document();
    // Characters 6 to 10 are "beta", the text that the selection tests expect.
    editor.document()->select({{6, 10}});
    automation->focus(&editor);
  }

  // The word must occur in the document, because the result of the search is dereferenced
  // unchecked.
  Point at(std::string_view word) { return *document->centre_of(word); }

  std::shared_ptr<fake::FakeAutomation> automation = std::make_shared<fake::FakeAutomation>();
  std::shared_ptr<fake::FakeWindowSystem> windows = std::make_shared<fake::FakeWindowSystem>();
  std::shared_ptr<fake::ManualClock> clock = std::make_shared<fake::ManualClock>();
  // Borrowed, not owned: it points at the document of the element added to automation, so it is
  // set only after set_document.
  fake::FakeDocument* document = nullptr;
};

// Folds the error text, the word or "no word" into one string, so a single comparison covers each
// outcome and a failure prints the reason.
std::string word_in(const Result<UiaPointReply, UiaReadError>& reply) {
  if (!reply) return std::string(uia_read_error_text(reply.error()));
  auto* word = std::get_if<UiaWord>(&reply->result);
  return word ? word->word : "no word";
}

TEST_F(UiaThread, OnlyTheNewestQueuedPointIsReadAndSelectionsKeepTheirPlace) {
  auto session = automation->open();
  ASSERT_TRUE(session);
  UiaThreadState state{.automation = **session, .windows = windows.get(), .clock = *clock};
  auto [sender, receiver] = channel<UiaRequest>();

  std::vector<ReplyReceiver<Result<UiaPointReply, UiaReadError>>> points;
  std::vector<ReplyReceiver<Result<UiaSelectionReply, UiaReadError>>> selections;
  auto ask_point = [&](std::string_view word) {
    auto [reply, answer] = reply_channel<Result<UiaPointReply, UiaReadError>>();
    UiaRequest request;
    request.kind = UiaRequest::Kind::TextAtPoint;
    request.x = at(word).x;
    request.y = at(word).y;
    request.point_reply = std::move(reply);
    sender.send(std::move(request));
    points.push_back(std::move(answer));
  };
  auto ask_selection = [&] {
    auto [reply, answer] = reply_channel<Result<UiaSelectionReply, UiaReadError>>();
    UiaRequest request;
    request.kind = UiaRequest::Kind::Selection;
    request.selection_reply = std::move(reply);
    sender.send(std::move(request));
    selections.push_back(std::move(answer));
  };
  // All four requests are queued before the loop starts and so form one batch. "gamma" is the
  // newest point, so "alpha" and "beta" are answered as superseded without a lookup; the selection
  // between them is still served.
  ask_point("alpha");
  ask_selection();
  ask_point("beta");
  ask_point("gamma");
  sender = Sender<UiaRequest>();  // closed: the loop serves what is queued and ends

  uia_request_loop(state, receiver);

  auto first = points[0].recv_blocking();
  auto second = points[1].recv_blocking();
  auto third = points[2].recv_blocking();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, fail(UiaReadError::Superseded));
  EXPECT_EQ(*second, fail(UiaReadError::Superseded));
  EXPECT_EQ(word_in(*third), "gamma");
  auto selection = selections[0].recv_blocking();
  ASSERT_TRUE(selection && *selection);
  EXPECT_EQ(std::get<UiaSelectionText>((*selection)->result).text, "beta");
  EXPECT_EQ(automation->element_lookups(), 1u);  // one point was read
  EXPECT_EQ(automation->services(), 1u);         // one batch
}

TEST_F(UiaThread, WarmUpsWaitForTheReadsOfTheirBatchAndAreServedOnceEach) {
  auto session = automation->open();
  ASSERT_TRUE(session);
  UiaThreadState state{.automation = **session, .windows = windows.get(), .clock = *clock};
  auto [sender, receiver] = channel<UiaRequest>();
  auto warm = [&](std::uint32_t process_id) {
    UiaRequest request;
    request.kind = UiaRequest::Kind::Warm;
    request.process_id = process_id;
    sender.send(std::move(request));
  };
  // 7 is asked twice, before and after the read, and once more comes 0: the record ends as 7, 0,
  // so repeats in a batch merge and 0 counts as an id of its own.
  warm(7);
  auto [reply, answer] = reply_channel<Result<UiaPointReply, UiaReadError>>();
  UiaRequest read;
  read.kind = UiaRequest::Kind::TextAtPoint;
  read.x = at("beta").x;
  read.y = at("beta").y;
  read.point_reply = std::move(reply);
  sender.send(std::move(read));
  warm(7);
  warm(0);
  sender = Sender<UiaRequest>();

  uia_request_loop(state, receiver);

  EXPECT_EQ(word_in(*answer.recv_blocking()), "beta");
  EXPECT_EQ(automation->warmed(), (std::vector<std::uint32_t>{7, 0}));
}

TEST_F(UiaThread, AWarmUpAskedThroughTheHandleIsServedOnTheThread) {
  auto handle = UiaThreadHandle::spawn(automation, windows, {.clock = clock});
  ASSERT_TRUE(handle) << handle.error().display();
  {
    // Moved into the inner scope so that the handle is destroyed before the record is read;
    // otherwise the check could run ahead of the warm-up.
    UiaThreadHandle thread = std::move(*handle);
    thread.warm(3);  // returns at once
    EXPECT_EQ(word_in(thread.text_at_point(at("gamma").x, 5)), "gamma");
  }  // the thread serves what is queued before it ends
  EXPECT_EQ(automation->warmed(), (std::vector<std::uint32_t>{3}));
}

TEST_F(UiaThread, ClientsAskFromAnyThreadAndGetTheirOwnAnswers) {
  auto handle = UiaThreadHandle::spawn(automation, windows, {.clock = clock});
  ASSERT_TRUE(handle) << handle.error().display();
  // Two readers at once: each gets its own word, unless the two requests met
  // in one batch and the older one was superseded.
  const std::string superseded(uia_read_error_text(UiaReadError::Superseded));
  std::string beta;
  std::thread other([&] { beta = word_in(handle->text_at_point(at("beta").x, 5)); });
  const std::string gamma = word_in(handle->text_at_point(at("gamma").x, 5));
  other.join();
  EXPECT_TRUE(beta == "beta" || beta == superseded) << beta;
  EXPECT_TRUE(gamma == "gamma" || gamma == superseded) << gamma;
  // The newest point of a batch is always read, so at most one of the two can be superseded.
  EXPECT_FALSE(beta == superseded && gamma == superseded);
  auto selection = handle->selection();
  ASSERT_TRUE(selection);
  EXPECT_EQ(std::get<UiaSelectionText>(selection->result).text, "beta");
}

TEST_F(UiaThread, ReleasingTheHandleLetsARunningReadFinishAndAnswer) {
  auto spawned = UiaThreadHandle::spawn(automation, windows, {.clock = clock});
  ASSERT_TRUE(spawned);
  std::optional<UiaThreadHandle> handle(std::move(*spawned));
  automation->pause_reads();
  // Starts as an error, so a read that never answers cannot pass the final comparison.
  Result<UiaPointReply, UiaReadError> reply = fail(UiaReadError::NoReply);
  // The reference is bound here, on the test thread, so the reader does not go through the
  // optional while another thread resets it.
  std::thread reader([&, &thread = *handle] { reply = thread.text_at_point(at("alpha").x, 5); });
  automation->wait_until_blocked();
  // The reset blocks until the paused read is done, so on the test thread it would never reach
  // resume_reads.
  std::thread releaser([&] { handle.reset(); });  // waits for the read
  automation->resume_reads();
  releaser.join();
  reader.join();
  EXPECT_EQ(word_in(reply), "alpha");
}

TEST_F(UiaThread, ReleasingTheHandleWaitsForACallerStillInsideItsSend) {
  auto spawned = UiaThreadHandle::spawn(automation, windows, {.clock = clock});
  ASSERT_TRUE(spawned);
  std::optional<UiaThreadHandle> handle(std::move(*spawned));
  Result<UiaPointReply, UiaReadError> reply = fail(UiaReadError::NoReply);
  // Must exist before the reader starts, so that the reader's send is the one held.
  quarn::testing::SendPause pause;
  std::thread reader([&, &thread = *handle] { reply = thread.text_at_point(at("beta").x, 5); });
  pause.wait_until_held();
  // launch::async starts the reset at once on its own thread; a deferred call would not run until
  // get, and nothing would be waiting.
  auto release = std::async(std::launch::async, [&] { handle.reset(); });
  // EXPECT rather than ASSERT: returning here would skip the join, and destroying a joinable
  // std::thread ends the program.
  EXPECT_TRUE(quarn::testing::still_waiting(release)) << "released under a caller";
  pause.let_go();
  release.get();
  reader.join();
  EXPECT_EQ(word_in(reply), "beta");
}

TEST_F(UiaThread, ReleasingTheHandleWaitsForAWarmUpStillInsideItsSend) {
  auto spawned = UiaThreadHandle::spawn(automation, windows, {.clock = clock});
  ASSERT_TRUE(spawned);
  std::optional<UiaThreadHandle> handle(std::move(*spawned));
  quarn::testing::SendPause pause;
  std::thread warmer([&thread = *handle] { thread.warm(4); });
  pause.wait_until_held();
  auto release = std::async(std::launch::async, [&] { handle.reset(); });
  EXPECT_TRUE(quarn::testing::still_waiting(release)) << "released under a caller";
  pause.let_go();
  release.get();
  warmer.join();
  // A warm-up has no reply to wait for, but the finished release means the thread has served its
  // queue, so the record is complete.
  EXPECT_EQ(automation->warmed(), (std::vector<std::uint32_t>{4}));
}

TEST_F(UiaThread, AFailedConnectionIsTheStartError) {
  automation->fail_start(OsError(0x80040154, "CUIAutomation8 is not registered"));
  auto handle = UiaThreadHandle::spawn(automation, windows);
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().display(), "CUIAutomation8 is not registered (0x80040154)");
}

// Opens successfully but hands back a null session, which is neither a working connection nor an
// OsError to report.
class NoConnection final : public AutomationBackend {
 public:
  Result<std::unique_ptr<Automation>, OsError> open() override {
    return std::unique_ptr<Automation>();
  }
};

TEST(ScriptedUia, GivesItsAnswersInOrderAndThenNothing) {
  fake::ScriptedUiaClient uia;
  uia.answer_point(UiaPointReply{.result = UiaWord{.word = "brown"}});
  uia.answer_point(fail(UiaReadError::NoReply));
  const UiaClient& client = uia;
  EXPECT_EQ(std::get<UiaWord>(client.text_at_point(1, 2)->result).word, "brown");
  EXPECT_EQ(client.text_at_point(3, 4), fail(UiaReadError::NoReply));
  // The third call finds the script used up and gets an empty result, not an error; its point is
  // still recorded.
  EXPECT_TRUE(std::holds_alternative<UiaNothing>(client.text_at_point(5, 6)->result));
  EXPECT_EQ(uia.points_asked(), (std::vector<Point>{{1, 2}, {3, 4}, {5, 6}}));
}

// With no start report from the thread, spawn has to make up an error itself rather than return a
// handle.
TEST(UiaThreadStart, AThreadThatEndsWithoutReportingIsAnUnexpectedError) {
  auto handle = UiaThreadHandle::spawn(std::make_shared<NoConnection>(), nullptr);
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().display(), "the UI Automation thread exited during start (0x8000FFFF)");
}

}  // namespace
}  // namespace quarn::input
