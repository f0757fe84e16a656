#include "quarn/media/linux/credentials.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "helpers.hpp"

namespace quarn::media::linux_ {
namespace {

namespace fs = std::filesystem;

// A session bus and a keyring of the test's own, in a temporary home, so that
// nothing of the user's keyring is touched; both end with the test suite.
// (D-Bus clients keep their first session bus for the process, so the suite
// shares one.)
class PrivateKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::have_program("dbus-daemon") || !testing::have_program("gnome-keyring-daemon")) {
      return;
    }
    home_ = fs::temp_directory_path() / ("quarn-keyring-" + std::to_string(getpid()));
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    unsetenv("DISPLAY");

    // A bus that starts no services: only our keyring may own the secrets name
    // (an activated second keyring would prompt for a password on no display).
    auto bus = testing::PrivateSessionBus::start(home_);
    if (!bus) return;
    bus_ = new testing::Child(std::move(bus->daemon));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);

    auto keyring = testing::Child::start(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        "test-password");
    if (!keyring) return;
    keyring_ = new testing::Child(std::move(*keyring));
    // Ready once its default collection answers: erasing nothing is "not found".
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (auto store = open_secret_store()) {
        auto probe = (*store)->erase("quarn-readiness-probe");
        if (!probe && probe.error().code() == os_codes::kNotFound) {
          store_ = new std::shared_ptr<SecretStore>(*store);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  static void TearDownTestSuite() {
    delete store_;
    delete keyring_;
    delete bus_;
    store_ = nullptr;
    keyring_ = bus_ = nullptr;
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  void SetUp() override {
    if (bus_ == nullptr || keyring_ == nullptr) {
      GTEST_SKIP() << "no private session bus and keyring could be started (dbus-daemon and "
                      "gnome-keyring-daemon come with scripts/install-deps.sh)";
    }
    ASSERT_NE(store_, nullptr) << "the keyring did not come up";
  }

  static inline fs::path home_;
  static inline testing::Child* bus_ = nullptr;
  static inline testing::Child* keyring_ = nullptr;
  static inline std::shared_ptr<SecretStore>* store_ = nullptr;
};

TEST_F(PrivateKeyring, WritesReadsReplacesAndDeletesTheToken) {
  CredentialTokenStore tokens(*store_, "quarn.example/device");
  EXPECT_EQ(tokens.read(), std::nullopt);
  auto nothing_deleted = tokens.delete_();
  EXPECT_TRUE(nothing_deleted.has_value()) << error_text(nothing_deleted);
  ASSERT_TRUE(tokens.write(" first token ").has_value());
  EXPECT_EQ(tokens.read(), " first token ");
  ASSERT_TRUE(tokens.write(std::string(2560, 't')).has_value());
  EXPECT_EQ(tokens.read(), std::string(2560, 't'));
  ASSERT_TRUE(tokens.delete_().has_value());
  EXPECT_EQ(tokens.read(), std::nullopt);

  // Another target is another item.
  CredentialTokenStore other(*store_, "other.example/device");
  ASSERT_TRUE(other.write("other").has_value());
  EXPECT_EQ(tokens.read(), std::nullopt);
  ASSERT_TRUE(other.delete_().has_value());
}

TEST_F(PrivateKeyring, StoredBytesThatAreNotTextReadAsNone) {
  const std::uint8_t bytes[] = {0xC3, 0x28, 0x00, 0xFF};
  ASSERT_TRUE((*store_)->write("quarn.example/device", bytes).has_value());
  auto raw = (*store_)->read("quarn.example/device");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(*raw, std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
  CredentialTokenStore tokens(*store_, "quarn.example/device");
  EXPECT_EQ(tokens.read(), std::nullopt);
}

TEST_F(PrivateKeyring, NothingIsWrittenToAFileInTheClear) {
  CredentialTokenStore tokens(*store_, "quarn.example/device");
  const std::string secret = "clear-text-marker-7f3a9c";
  ASSERT_TRUE(tokens.write(secret).has_value());
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace quarn::media::linux_
