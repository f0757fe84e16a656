#include "quarn/media/linux/credentials.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "helpers.hpp"

// Apart from the keyring's tests: D-Bus clients keep the first session bus
// they reach for the whole process.
namespace quarn::media::linux_ {
namespace {

namespace fs = std::filesystem;

TEST(SecretStore, WithoutASessionBusItIsUnavailableAndStartsNone) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  auto store = open_secret_store();
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().display(),
            "no session bus is running, so there is no Secret Service (0x80004005)");
}

TEST(SecretStore, ABusWithoutAKeyringSaysSo) {
  if (!testing::have_program("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  const fs::path home = fs::temp_directory_path() / ("quarn-nokeyring-" + std::to_string(getpid()));
  fs::create_directories(home);
  // A bus whose configuration knows no services, so nothing can be started.
  auto bus = testing::PrivateSessionBus::start(home);
  ASSERT_TRUE(bus.has_value());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
  auto store = open_secret_store();
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().display().starts_with("no Secret Service is running: "))
      << store.error().display();
  bus->daemon.stop();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace quarn::media::linux_
