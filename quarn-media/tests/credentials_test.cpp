/*
 * Tests CredentialTokenStore on top of a fake secret store that the tests can also inspect and
 * script directly. Writing and deleting return errors with a text for the user, whereas reading
 * returns only a token or nothing, so a failed read can be told from a missing token only by its
 * log line. Most tests therefore check both the result and either the stored bytes or the captured
 * log.
 */
#include "quarn/media/credentials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/windows_status.hpp"
#include "quarn/media/fake/credentials.hpp"

namespace quarn::media {
namespace {

using fake::FakeSecretStore;
using ::testing::HasSubstr;

constexpr const char* kTarget = "quarn.example/device";

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The fixture keeps its own pointer to the fake, so a test can look at or change the bytes behind
// the token store's back. The order of the members matters: store is initialised from secrets.
struct CredentialsFixture {
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
  CredentialTokenStore store{secrets, kTarget};
};

TEST(CredentialTarget, IsTheServiceHostFollowedByDevice) {
  EXPECT_EQ(credential_target("quarn.example"), "quarn.example/device");
}

// Deleting what is not there succeeds, so callers need not check first.
TEST(CredentialTokenStore, NothingStoredReadsAsNoneAndDeletesQuietly) {
  CredentialsFixture f;
  log::Capture log;
  EXPECT_EQ(f.store.read(), std::nullopt);
  EXPECT_TRUE(f.store.delete_().has_value());
  EXPECT_TRUE(log.lines().empty());
}

TEST(CredentialTokenStore, WriteThenReadGivesTheSameBytesAndASecondWriteReplaces) {
  CredentialsFixture f;
  // Blanks at both ends, a tab and a non-ASCII letter show that the token is neither trimmed nor
  // converted on its way in or out.
  ASSERT_TRUE(f.store.write("  tok\u00E9n\t ").has_value());
  EXPECT_EQ(f.secrets->stored(kTarget), bytes("  tok\u00E9n\t "));
  EXPECT_EQ(f.store.read(), "  tok\u00E9n\t ");
  ASSERT_TRUE(f.store.write("second").has_value());
  EXPECT_EQ(f.store.read(), "second");
  ASSERT_TRUE(f.store.delete_().has_value());
  EXPECT_EQ(f.secrets->stored(kTarget), std::nullopt);
}

// 2560 bytes is the longest accepted token and 2561 the shortest refused one. The call count stays
// the same on refusal, and the earlier token is still there afterwards.
TEST(CredentialTokenStore, TheLengthLimitIsCheckedBeforeTheStoreIsAsked) {
  CredentialsFixture f;
  ASSERT_TRUE(f.store.write(std::string(2560, 'a')).has_value());
  const int calls = f.secrets->calls();
  auto refused = f.store.write(std::string(2561, 'b'));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "the device token is longer than Credential Manager's 2560 bytes");
  EXPECT_EQ(f.secrets->calls(), calls);
  EXPECT_EQ(f.store.read(), std::string(2560, 'a'));
}

// An empty token can be written but reads as no token, so writing "" and reading back does not
// give the same value.
TEST(CredentialTokenStore, UnusableStoredBytesReadAsNoneWithoutAWarning) {
  CredentialsFixture f;
  ASSERT_TRUE(f.store.write("").has_value()) << "an empty token is not refused";
  EXPECT_EQ(f.secrets->stored(kTarget), std::vector<std::uint8_t>{});
  log::Capture log;
  EXPECT_EQ(f.store.read(), std::nullopt);
  // 0xC3 begins a two-byte UTF-8 sequence and must be followed by a byte from 0x80 to 0xBF; 0x28
  // is not one.
  f.secrets->put(kTarget, {0xC3, 0x28, 'x'});  // written by another program, not UTF-8
  EXPECT_EQ(f.store.read(), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

// The stored token is fine, but the caller gets nothing, as if none existed. The single warning
// with the code is what sets the two apart.
TEST(CredentialTokenStore, AFailedReadIsOneWarningWithTheCode) {
  CredentialsFixture f;
  f.secrets->put(kTarget, bytes("token"));
  f.secrets->fail_reads(OsError(os_codes::kAccessDenied));
  log::Capture log;
  EXPECT_EQ(f.store.read(), std::nullopt);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0],
              HasSubstr(" WARN reading the device token from Credential Manager failed "
                        "code=0x80070005"));
}

// The platform's reason appears after a colon only when the error carries one; the code is there
// in either case. A code of zero still counts as a refusal, since it is the presence of an error
// and not its number that decides.
TEST(CredentialTokenStore, RefusalsCarryTheCodeAndThePlatformsReason) {
  struct Case {
    std::optional<OsError> write_failure, erase_failure;
    std::string text;
  };
  const Case cases[] = {
      {OsError(os_codes::kAccessDenied), std::nullopt,
       "Credential Manager refused the device token (0x80070005)"},
      {OsError(hresult_from_win32(0)), std::nullopt,
       "Credential Manager refused the device token (0x00000000)"},
      {OsError(os_codes::kFail, "the collection is locked"), std::nullopt,
       "Credential Manager refused the device token: the collection is locked (0x80004005)"},
      {std::nullopt, OsError(os_codes::kAccessDenied),
       "Credential Manager could not delete the device token (0x80070005)"},
  };
  for (const Case& c : cases) {
    CredentialsFixture f;
    f.secrets->fail_writes(c.write_failure);
    f.secrets->fail_erases(c.erase_failure);
    // Each case sets exactly one failure, and that selects the operation to run.
    auto result = c.write_failure ? f.store.write("token") : f.store.delete_();
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().display(), c.text);
  }
}

// The store's name in the texts comes from the secret store itself; the limit of 2560 bytes stays
// the same under another name.
TEST(CredentialTokenStore, TextsNameTheSystemsStore) {
  auto secrets = std::make_shared<FakeSecretStore>("the keyring");
  CredentialTokenStore store(secrets, kTarget);
  EXPECT_EQ(error_text(store.write(std::string(3000, 'x'))),
            "the device token is longer than the keyring's 2560 bytes");
}

}  // namespace
}  // namespace quarn::media
