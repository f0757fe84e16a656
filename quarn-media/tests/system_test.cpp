/*
 * Checks which addresses may be opened, how their failures read, and when a machine counts as able
 * to compute. An address is first brought to a normal form or refused, and only the normal form is
 * handed to the launcher. Fakes for the launcher and the system record or supply what the platform
 * would, so nothing is really opened or probed.
 */
#include "quarn/media/system.hpp"

#include <gtest/gtest.h>

#include "quarn/media/fake/system.hpp"

namespace quarn::media {
namespace {

TEST(OpenableAddress, OnlyHttpsWithAHostOrTheLanguageSettingsPage) {
  struct Case {
    const char* text;
    std::optional<std::string> address;
  };
  // An accepted https address comes back normalised: scheme and host in lower case, an empty path
  // as /, a quote as %22. Spaces and control characters are refused, neither trimmed nor escaped,
  // even at the ends. The settings page must match exactly, so its scheme is case sensitive where
  // that of https is not.
  const Case cases[] = {
      {"https://quarn.example/upgrade?plan=pro", "https://quarn.example/upgrade?plan=pro"},
      {"HTTPS://Quarn.Example", "https://quarn.example/"},
      {"https://quarn.example/a\"b", "https://quarn.example/a%22b"},
      {"ms-settings:regionlanguage", "ms-settings:regionlanguage"},
      {"http://quarn.example/", std::nullopt},
      {"ftp://quarn.example/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"quarn://auth?grant=x", std::nullopt},
      {"https://", std::nullopt},
      {"  https://quarn.example/", std::nullopt},
      {"https://quarn.example/ --new-window", std::nullopt},
      {"https://quarn.example/\n", std::nullopt},
      {"https://quarn.example/\x7F", std::nullopt},
      {"ms-settings:privacy", std::nullopt},
      {"MS-SETTINGS:regionlanguage", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openable_address(c.text), c.address) << c.text;
    // The yes-or-no form must agree with the address form on every row.
    EXPECT_EQ(is_openable_url(c.text), c.address.has_value()) << c.text;
  }
}

TEST(OpenUrlInShell, ARefusedTextNeverReachesTheLauncher) {
  fake::FakeLauncher launcher;
  EXPECT_EQ(error_text(open_url_in_shell(launcher, "javascript:alert(1)")),
            "refusing to open a URL that is not a web or Settings page");
  EXPECT_TRUE(launcher.launched().empty());
  ASSERT_TRUE(open_url_in_shell(launcher, "HTTPS://quarn.example").has_value());
  // The launcher gets the normalised text, with the scheme in lower case and the slash added, and
  // not what the caller passed.
  EXPECT_EQ(launcher.launched(), std::vector<std::string>{"https://quarn.example/"});
  launcher.failure = SystemError(SystemError::Shell{31});
  EXPECT_EQ(error_text(open_url_in_shell(launcher, "https://quarn.example")),
            "the shell could not open the URL (code 31)");
}

TEST(SystemError, Texts) {
  EXPECT_EQ(SystemError(SystemError::NotUnicodePath{}).display(),
            "the executable path is not valid Unicode");
  EXPECT_EQ(SystemError(SystemError::NotWebOrSettingsUrl{}).display(),
            "refusing to open a URL that is not a web or Settings page");
  EXPECT_EQ(SystemError(SystemError::Shell{-2}).display(),
            "the shell could not open the URL (code -2)");
  EXPECT_EQ(SystemError(OsError(os_codes::kAccessDenied)).display(), "0x80070005");
}

TEST(ProbeComputeDevices, AnAcceleratorOrAHardwareAdapterWithOneGibibyte) {
  struct Case {
    ComputeInventory inventory;
    bool capable;
  };
  // The first flag alone is enough. Without it, some adapter must be hardware and have at least
  // the needed memory: the exact amount passes and one less fails. A software adapter does not
  // count whatever its memory, but it does not end the search either, as the row with two adapters
  // shows.
  const Case cases[] = {
      {{true, {}}, true},
      {{false, {{false, kDedicatedMemoryNeeded}}}, true},
      {{false, {{false, kDedicatedMemoryNeeded - 1}}}, false},
      {{false, {{true, 8 * kDedicatedMemoryNeeded}}}, false},  // the software renderer
      {{false, {{true, 0}, {false, 4 * kDedicatedMemoryNeeded}}}, true},
      {{false, {}}, false},
  };
  for (const Case& c : cases) {
    fake::FakeSystemInfo system;
    system.inventory = c.inventory;
    EXPECT_EQ(probe_compute_devices(system), c.capable);
  }
}

}  // namespace
}  // namespace quarn::media
