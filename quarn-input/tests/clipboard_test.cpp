/*
 * Checks that copying the selection by way of the clipboard returns its trimmed text and leaves
 * the clipboard as the user had it, even when a step fails. Tests script the fakes first, with
 * contents, the text the copy delivers and failures, then run the copy and read the outcome back
 * from the fakes. Clipboard, keyboard and the code under test share one clock, so waits are
 * checked as slept time. The text and restore parts of a result are judged separately, since one
 * can fail while the other succeeds.
 */
#include "quarn/input/clipboard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/input/fake/clipboard.hpp"
#include "quarn/input/fake/clock.hpp"
#include "quarn/input/keys.hpp"

namespace quarn::input {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// Takes the bytes as fake::text_format stores them and then replaces id and kind, so formats made
// here differ from a text format in identity, not in encoding.
SavedClipboardFormat format(std::uint32_t id, std::string_view bytes,
                            ClipboardFormatKind kind = ClipboardFormatKind::Memory) {
  SavedClipboardFormat saved = fake::text_format(bytes);
  saved.format = id;
  saved.kind = kind;
  return saved;
}

// The order of the members matters: they are initialised as declared, and the clipboard needs the
// clock, the keyboard both.
struct ClipboardCopy : ::testing::Test {
  ClipboardCopyResult copy() { return copy_selection_via_clipboard(*clipboard, keyboard, *clock); }

  std::shared_ptr<fake::ManualClock> clock = std::make_shared<fake::ManualClock>();
  std::shared_ptr<fake::FakeClipboard> clipboard = std::make_shared<fake::FakeClipboard>(clock);
  fake::FakeKeyboard keyboard{clock, clipboard};
};

TEST_F(ClipboardCopy, CopiesTheSelectionAndPutsEveryFormatBackInItsOrder) {
  // The ids 49300, 8 and 14 are not in numeric order, so comparing with users also fails if the
  // restore sorts the formats or loses a kind.
  const ClipboardSnapshot users = {fake::text_format("what the user had"),
                                   format(49300, "<b>html</b>"), format(8, "DIB bits"),
                                   format(14, "EMF bits", ClipboardFormatKind::EnhancedMetafile)};
  clipboard->set_contents(users);
  clipboard->on_copy("  the selected words \n");
  ClipboardCopyResult result = copy();
  ASSERT_TRUE(result.text);
  EXPECT_EQ(*result.text, "the selected words");
  EXPECT_TRUE(result.restore);
  EXPECT_EQ(clipboard->contents(), users);
  EXPECT_EQ(clipboard->history_exclusions(), 1u);
  EXPECT_EQ(clipboard->misuses(), 0u);
  EXPECT_FALSE(clipboard->is_open());
  // The second field of KeyInput is true for a release: Ctrl down, C down, C up, Ctrl up.
  EXPECT_THAT(keyboard.sent(), ElementsAre(KeyInput{vk::kControl, false}, KeyInput{vk::kC, false},
                                           KeyInput{vk::kC, true}, KeyInput{vk::kControl, true}));
}

TEST_F(ClipboardCopy, AnEmptyClipboardIsEmptyAgainAfterTheCopy) {
  clipboard->set_contents({});
  clipboard->on_copy("copied");
  EXPECT_EQ(*copy().text, "copied");
  EXPECT_TRUE(clipboard->contents().empty());
  // With nothing to put back no exclusion is counted, unlike the single one in the test above.
  EXPECT_EQ(clipboard->history_exclusions(), 0u);
}

// A format can drop out by its kind or because reading it fails. Neither counts as an error, so
// the restore succeeds with the text alone.
TEST_F(ClipboardCopy, HandlesThatCannotBeCopiedAndUnreadableFormatsAreLeftOut) {
  clipboard->set_contents({fake::text_format("kept"),
                           format(2, "HBITMAP", ClipboardFormatKind::Skipped),
                           format(49301, "unreadable")});
  clipboard->make_unreadable(49301);
  clipboard->on_copy("x");
  ASSERT_TRUE(copy().restore);
  EXPECT_EQ(clipboard->contents(), (ClipboardSnapshot{fake::text_format("kept")}));
}

TEST_F(ClipboardCopy, WaitingEndsAtTheFirstTextEvenAnEmptyOne) {
  // The text arrives after 15 ms: the poll at 10 ms finds nothing, the one at 20 ms finds it. An
  // empty text counts as an arrival and ends the wait.
  clipboard->on_copy("", milliseconds(15));
  ClipboardCopyResult result = copy();
  ASSERT_TRUE(result.text);
  // The outer result says whether the copy worked, the optional inside it whether there was text.
  // Here it worked and there was none.
  EXPECT_EQ(*result.text, std::nullopt);
  EXPECT_EQ(clock->slept(), milliseconds(20));  // two 10 ms polls
}

TEST_F(ClipboardCopy, BlanksGiveNoTextAndNoCopyGivesNoTextAfterThirtyPolls) {
  clipboard->on_copy(" \t\n ");
  EXPECT_EQ(*copy().text, std::nullopt);

  clipboard->on_copy(std::nullopt);  // the application copies nothing
  clipboard->set_text("kept");
  // The first copy may have slept already, so the 300 ms, 30 polls of 10 ms, are measured as a
  // difference.
  const Duration before = clock->slept();
  ClipboardCopyResult result = copy();
  EXPECT_EQ(*result.text, std::nullopt);
  EXPECT_TRUE(result.restore);
  EXPECT_EQ(clock->slept() - before, milliseconds(300));
  // The old text was neither returned as the selection nor lost.
  EXPECT_EQ(clipboard->text(), "kept");
}

// The unassigned key is tapped before the releases because on Windows an Alt or Win key pressed
// and released alone opens a menu. After that the held modifiers are released, and Ctrl+C follows.
TEST_F(ClipboardCopy, HeldModifiersAreReleasedFirstWhenTheUserKeepsHoldingThem) {
  keyboard.hold(vk::kRShift);
  keyboard.hold(vk::kLMenu);
  keyboard.hold(vk::kRWin);
  clipboard->on_copy("x");
  ASSERT_TRUE(copy().text);
  EXPECT_THAT(
      keyboard.sent(),
      ElementsAre(KeyInput{vk::kUnassigned, false}, KeyInput{vk::kUnassigned, true},
                  KeyInput{vk::kRShift, true}, KeyInput{vk::kLMenu, true},
                  KeyInput{vk::kRWin, true, true}, KeyInput{vk::kControl, false},
                  KeyInput{vk::kC, false}, KeyInput{vk::kC, true}, KeyInput{vk::kControl, true}));
}

TEST_F(ClipboardCopy, AModifierLetGoWithinTheWaitNeedsNoRelease) {
  keyboard.hold(vk::kLShift);
  keyboard.release_after(vk::kLShift, milliseconds(100));
  clipboard->on_copy("x");
  ASSERT_TRUE(copy().text);
  // A release would have been preceded by the unassigned key, so Ctrl coming first shows that none
  // was sent.
  EXPECT_EQ(keyboard.sent().front(), (KeyInput{vk::kControl, false}));
}

// No Ctrl release is sent either, so the key the user is holding does not appear to be let go.
TEST_F(ClipboardCopy, WithCtrlAlreadyDownOnlyCIsSent) {
  keyboard.hold(vk::kLControl);
  clipboard->on_copy("x");
  ASSERT_TRUE(copy().text);
  EXPECT_THAT(keyboard.sent(), ElementsAre(KeyInput{vk::kC, false}, KeyInput{vk::kC, true}));
}

// Two halves of 33554432 bytes make exactly the limit of 67108864, which passes. One byte more is
// refused before a key is sent.
TEST_F(ClipboardCopy, ASnapshotOfExactlyTheLimitIsTakenAndOneByteMoreIsRefused) {
  const std::size_t half = kMaxClipboardSnapshotBytes / 2;
  auto big = [](std::uint32_t id, std::size_t size) {
    return SavedClipboardFormat{id, ClipboardFormatKind::Memory, std::vector<std::byte>(size)};
  };
  clipboard->set_contents({big(1, half), big(13, half)});
  auto session = clipboard->open_session();
  ASSERT_TRUE(session);
  auto exact = snapshot_clipboard(**session, *clock);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 2u);
  exact->clear();

  clipboard->set_contents({big(1, half), big(13, half + 1)});
  const std::uint32_t sequence = clipboard->sequence();
  ClipboardCopyResult result = copy();
  ASSERT_FALSE(result.text);
  EXPECT_EQ(result.text.error().display(),
            "the clipboard holds more than 67108864 bytes, too much to put back safely");
  EXPECT_TRUE(result.restore);
  EXPECT_EQ(clipboard->sequence(), sequence);  // nothing was changed
  EXPECT_TRUE(keyboard.sent().empty());
  EXPECT_FALSE(clipboard->is_open());
}

TEST_F(ClipboardCopy, AClipboardHeldOpenByAnotherAppIsLeftAloneAfterTenAttempts) {
  clipboard->set_text("mine");
  clipboard->hold_open(10);
  ClipboardCopyResult result = copy();
  ASSERT_FALSE(result.text);
  EXPECT_EQ(result.text.error().display(), "the clipboard is held open by another app");
  EXPECT_TRUE(keyboard.sent().empty());
  EXPECT_EQ(clipboard->text(), "mine");
  // Ten attempts have nine pauses of 10 ms between them, with none after the last.
  EXPECT_EQ(clock->slept(), milliseconds(90));

  clipboard->hold_open(9);  // free at the tenth attempt
  clipboard->on_copy("x");
  EXPECT_TRUE(copy().text);
}

TEST_F(ClipboardCopy, FailuresAfterTheSnapshotStillPutTheClipboardBack) {
  clipboard->set_text("mine");
  clipboard->fail_empty(0x80070005);
  ClipboardCopyResult emptied = copy();
  ASSERT_FALSE(emptied.text);
  EXPECT_EQ(emptied.text.error().display(), "clipboard call failed (0x80070005)");
  EXPECT_TRUE(emptied.restore);
  EXPECT_EQ(clipboard->text(), "mine");

  // The keystroke has four events. With two accepted it is half typed, which is reported as a
  // failure, and the snapshot is still put back.
  keyboard.accept_only(2);
  ClipboardCopyResult typed = copy();
  ASSERT_FALSE(typed.text);
  EXPECT_EQ(typed.text.error(), ClipboardCopyError::keystroke_failed());
  EXPECT_TRUE(typed.restore);
  EXPECT_EQ(clipboard->text(), "mine");
}

TEST_F(ClipboardCopy, AFormatThatCannotBePutBackIsReportedAndTheOthersAreRestored) {
  clipboard->set_contents({format(49300, "html"), fake::text_format("mine"), format(8, "dib")});
  clipboard->fail_put(49300, 0x5);
  clipboard->fail_put(8, 0x6);
  clipboard->on_copy("selection");
  ClipboardCopyResult result = copy();
  EXPECT_EQ(*result.text, "selection");
  ASSERT_FALSE(result.restore);
  // Two formats fail, and the error reported is that of the first in clipboard order, 0x5 for
  // 49300. The copied text is still returned.
  EXPECT_EQ(result.restore.error().display(), "clipboard call failed (0x00000005)");
  EXPECT_EQ(clipboard->contents(), (ClipboardSnapshot{fake::text_format("mine")}));
}

TEST_F(ClipboardCopy, NoOwnerWindowMeansNothingIsTouched) {
  clipboard->fail_session(OsError(0x80070578, "CreateWindowExW failed"));
  ClipboardCopyResult result = copy();
  ASSERT_FALSE(result.text);
  EXPECT_EQ(result.text.error(), ClipboardCopyError::os(0x80070578));
  // Without a session no snapshot was taken, so there is nothing to put back and the restore
  // counts as successful.
  EXPECT_TRUE(result.restore);
}

TEST_F(ClipboardCopy, TheRestoreTriesThirtyTimes) {
  auto session = clipboard->open_session();
  ASSERT_TRUE(session);
  // 29 refusals leave the thirtieth attempt to succeed, while 30 use them all up, so "b" does not
  // replace "a".
  clipboard->hold_open(29);
  EXPECT_TRUE(restore_clipboard(**session, {fake::text_format("a")}, *clock));
  clipboard->hold_open(30);
  EXPECT_EQ(restore_clipboard(**session, {fake::text_format("b")}, *clock),
            fail(ClipboardCopyError::held_open()));
  EXPECT_EQ(clipboard->text(), "a");
}

}  // namespace
}  // namespace quarn::input
