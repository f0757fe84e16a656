#include "desktop.hpp"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "quarn/media/linux/backends.hpp"
#include "system.hpp"

namespace quarn::media::linux_ {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct TempHome : ::testing::Test {
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("quarn-desktop-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    paths = {root / "config", root / "data"};
    unsetenv("XDG_CURRENT_DESKTOP");  // xdg-mime's plain freedesktop.org behaviour
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  XdgPaths paths;
};

TEST(DesktopExec, QuotesArgumentsThatNeedItAndReadsTheProgramBack) {
  struct Case {
    const char* path;
    const char* argument;
  };
  const Case cases[] = {
      {"/usr/bin/quarn", "/usr/bin/quarn"},
      {"/opt/My Apps/quarn", "\"/opt/My Apps/quarn\""},
      {"/opt/a\"b$c`d\\e/quarn", "\"/opt/a\\\"b\\$c\\`d\\\\e/quarn\""},
      {"/opt/100%/quarn", "/opt/100%%/quarn"},
      {"/opt/it's/quarn", "\"/opt/it's/quarn\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop_exec_argument(c.path), c.argument) << c.path;
    EXPECT_EQ(desktop_exec_program(desktop_exec_argument(c.path) + " --autostart"), c.path);
  }
  EXPECT_EQ(desktop_string("\"a\\b\" %u"), "\"a\\\\b\" %u");
  EXPECT_EQ(desktop_exec_program("\"/unterminated --x"), std::nullopt);
  EXPECT_EQ(desktop_exec_program("   "), std::nullopt);
}

TEST(LightTheme, ThePortalFirstThenGtkThemeThenGtkSettings) {
  struct Case {
    std::optional<std::uint32_t> portal;
    std::optional<std::string_view> variable;
    std::optional<std::string_view> settings;
    bool light;
  };
  const Case cases[] = {
      {1u, std::nullopt, std::nullopt, false},
      {2u, "Adwaita:dark", "[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
      {0u, "Adwaita:dark", std::nullopt, false},
      {std::nullopt, "Adwaita", "[Settings]\ngtk-application-prefer-dark-theme=true\n", true},
      {std::nullopt, std::nullopt, "[Settings]\ngtk-application-prefer-dark-theme=true\n", false},
      {std::nullopt, std::nullopt, "[Settings]\ngtk-theme-name=Arc-Dark\n", false},
      {std::nullopt, std::nullopt, "[Settings]\ngtk-theme-name=Arc\n", true},
      {std::nullopt, std::nullopt, "not a key file", true},
      {std::nullopt, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(light_theme_from(c.portal, c.variable, c.settings), c.light)
        << c.portal.value_or(99) << " " << c.variable.value_or("-") << " "
        << c.settings.value_or("-");
  }
}

TEST_F(TempHome, RegistersTheSchemeHandlerForThisProgramOnly) {
  if (!testing::have_program("xdg-mime")) GTEST_SKIP() << "xdg-utils is not installed";
  auto desktop = xdg_desktop(paths);
  const std::string exe = "/opt/Quarn Test/quarn";
  EXPECT_FALSE(desktop->url_scheme_registered(exe));
  auto registered = desktop->register_url_scheme(exe);
  ASSERT_TRUE(registered.has_value()) << registered.error().display();
  const std::string entry = read(paths.data_home / "applications" / "quarn.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/Quarn Test/quarn\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quarn;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("TryExec=/opt/Quarn Test/quarn\n"), std::string::npos) << entry;
  EXPECT_NE(read(paths.config_home / "mimeapps.list").find("x-scheme-handler/quarn=quarn.desktop"),
            std::string::npos);
  EXPECT_TRUE(desktop->url_scheme_registered(exe));
  EXPECT_FALSE(desktop->url_scheme_registered("/usr/bin/quarn")) << "another copy counts";
}

TEST_F(TempHome, LaunchAtLoginKeepsTheUsersOwnOffUntilTurnedOnAgain) {
  auto desktop = xdg_desktop(paths);
  const fs::path entry = paths.config_home / "autostart" / "quarn.desktop";
  ASSERT_TRUE(desktop->set_autostart(true, "/usr/bin/quarn", AutostartApproval::Keep).has_value());
  EXPECT_NE(read(entry).find("Exec=/usr/bin/quarn --autostart\n"), std::string::npos);

  // The user switches it off in the desktop's startup-applications tool.
  std::ofstream(entry, std::ios::app) << "X-GNOME-Autostart-enabled=false\n";
  ASSERT_TRUE(desktop->set_autostart(true, "/usr/bin/quarn", AutostartApproval::Keep).has_value());
  EXPECT_NE(read(entry).find("X-GNOME-Autostart-enabled=false"), std::string::npos)
      << "re-applying the setting overrode the user";
  ASSERT_TRUE(
      desktop->set_autostart(true, "/usr/bin/quarn", AutostartApproval::Restore).has_value());
  EXPECT_EQ(read(entry).find("X-GNOME-Autostart-enabled"), std::string::npos);

  ASSERT_TRUE(desktop->set_autostart(false, "/usr/bin/quarn", AutostartApproval::Keep).has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(desktop->set_autostart(false, "/usr/bin/quarn", AutostartApproval::Keep).has_value());
  EXPECT_EQ(error_text(desktop->set_autostart(true, "/usr/\xFF", AutostartApproval::Keep)),
            "the executable path is not valid Unicode");
}

TEST_F(TempHome, TellsWhichProgramTheLaunchAtLoginEntryStarts) {
  auto desktop = xdg_desktop(paths);
  const fs::path entry = paths.config_home / "autostart" / "quarn.desktop";
  // This program, seen from its own path; it need not exist for that.
  const std::string exe = "/opt/Quarn Test/quarn";
  EXPECT_EQ(desktop->autostart_entry(exe), AutostartEntry::absent);
  const std::string here = (root / "bin quarn").string();
  fs::create_directories(entry.parent_path());
  std::ofstream(here) << "#!/bin/sh\n";
  fs::permissions(here, fs::perms::owner_all);
  struct Case {
    const char* name;
    std::string entry_text;
    AutostartEntry expected;
  };
  auto entry_of = [](const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=Quarn\nExec=" + exec + "\n";
  };
  const Case cases[] = {
      {"this program", entry_of("\"/opt/Quarn Test/quarn\" --autostart"),
       AutostartEntry::this_program},
      {"another copy that is there", entry_of(desktop_exec_argument(here) + " --autostart"),
       AutostartEntry::another_program},
      {"a copy that is gone", entry_of("/opt/removed/quarn --autostart"),
       AutostartEntry::missing_program},
      {"a program found on the PATH", entry_of("quarn --autostart"),
       AutostartEntry::another_program},
      {"no program to start", "[Desktop Entry]\nType=Application\nName=Quarn\n",
       AutostartEntry::another_program},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(entry) << c.entry_text;
    EXPECT_EQ(desktop->autostart_entry(exe), c.expected);
  }
  // What this program writes names it, for the session to skip once it is gone.
  ASSERT_TRUE(desktop->set_autostart(true, exe, AutostartApproval::Keep).has_value());
  EXPECT_EQ(desktop->autostart_entry(exe), AutostartEntry::this_program);
  EXPECT_NE(read(entry).find("\nTryExec=/opt/Quarn Test/quarn\n"), std::string::npos)
      << read(entry);
}

TEST_F(TempHome, OpensAddressesAsOneArgumentWithoutAShell) {
  const fs::path script = root / "open-probe";
  const fs::path record = root / "arguments";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " << record.string()
                        << ".tmp && mv " << record.string() << ".tmp " << record.string() << "\n";
  fs::permissions(script, fs::perms::owner_all);
  auto launcher = xdg_open_launcher(script.string());
  const std::string address = "https://quarn.example/?q=$(touch%20pwned);x=`id`";
  ASSERT_TRUE(open_url_in_shell(*launcher, address).has_value());
  for (int attempt = 0; attempt < 500 && !fs::exists(record); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read(record), "1\n" + *openable_address(address) + "\n");

  EXPECT_EQ(error_text(open_url_in_shell(*launcher, "ms-settings:regionlanguage")),
            "this system has no settings page for text-recognition languages; they come as "
            "tesseract-ocr-<language> packages (0x80004001)");

  auto missing = xdg_open_launcher((root / "no-such-program").string());
  EXPECT_EQ(error_text(missing->launch("https://quarn.example/")),
            "cannot run " + (root / "no-such-program").string() +
                ": No such file or directory (0x80004005)");
}

// The pages' platform words: the system's own, never Windows', with the
// product named for Linux.
TEST(PlatformWords, ALinuxDesktopNamesTheSystemAndNotWindows) {
  const PlatformWords words = platform_words();
  EXPECT_EQ(words.product, "Quarn for Linux");
  EXPECT_EQ(words.start_at_login, "Start when you log in");
  EXPECT_EQ(words.follow_system, "Follow the system");
  EXPECT_EQ(words.from_system, "from your system");
  EXPECT_EQ(words.installs_recognition, "your system installs them");
  for_each_platform_word(words, [](std::string_view key, std::string_view word) {
    EXPECT_EQ(word.find("Windows"), std::string_view::npos) << key << ": " << word;
  });
}

TEST(UiLanguages, FromLanguageAndTheLocaleInForce) {
  using Variables = std::map<std::string, std::string>;
  struct Case {
    Variables variables;
    std::vector<std::string> tags;
  };
  const Case cases[] = {
      {{{"LANG", "en_GB.UTF-8"}}, {"en-GB"}},
      {{{"LANGUAGE", "de_DE:fr:en_GB"}, {"LANG", "en_GB.UTF-8"}}, {"de-DE", "fr", "en-GB"}},
      {{{"LC_ALL", "pt_BR.UTF-8@latin"}, {"LANG", "en_US.UTF-8"}}, {"pt-BR"}},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "C"}}, {"ja-JP"}},
      {{{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, {}},  // LANGUAGE needs a real locale
      {{{"LANG", "POSIX"}}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui_languages_from_locale([&](const char* name) -> std::optional<std::string> {
                auto found = c.variables.find(name);
                if (found == c.variables.end()) return std::nullopt;
                return found->second;
              }),
              c.tags);
  }
}

}  // namespace
}  // namespace quarn::media::linux_
