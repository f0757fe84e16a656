#include "registry.hpp"

#include <gtest/gtest.h>

#include "fake_hive.hpp"

namespace quarn::media::windows {
namespace {

namespace reg = registry;

constexpr const char* kExe = "C:\\Program Files\\Quarn\\quarn.exe";

struct RegistryFixture {
  std::shared_ptr<FakeRegistryHive> hive = std::make_shared<FakeRegistryHive>();
  RegistryDesktopIntegration desktop{hive};

  std::optional<std::string> text(std::string_view key, std::optional<std::string> name) {
    auto value = hive->value(std::string(key), name);
    if (!value) return std::nullopt;
    return string_of(*value);
  }
};

RegistryValue dword(std::uint32_t number) {
  return {reg::kDword,
          {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
           static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

TEST(RegistryValues, StringsAreUtf16WithOneTerminator) {
  EXPECT_EQ(string_value(""), (RegistryValue{reg::kString, {0, 0}}));
  EXPECT_EQ(string_value("A\u00E9"), (RegistryValue{reg::kString, {'A', 0, 0xE9, 0, 0, 0}}));
  EXPECT_EQ(string_of(string_value("\"x\" \"%1\"")), "\"x\" \"%1\"");
  EXPECT_EQ(string_of({reg::kExpandString, {'%', 0, 'A', 0, 0, 0, 'B', 0}}), "%A");
  EXPECT_EQ(string_of(dword(0)), std::nullopt);
}

TEST(RegistryValues, CommandAndIconDataQuoteThePath) {
  EXPECT_EQ(scheme_icon_data(kExe), "\"C:\\Program Files\\Quarn\\quarn.exe\",0");
  EXPECT_EQ(scheme_command_data(kExe), "\"C:\\Program Files\\Quarn\\quarn.exe\" \"%1\"");
  EXPECT_EQ(autostart_data(kExe), "\"C:\\Program Files\\Quarn\\quarn.exe\" --autostart");
}

TEST(RegisterUrlScheme, WritesTheSchemeItsIconAndItsCommand) {
  RegistryFixture f;
  ASSERT_TRUE(f.desktop.register_url_scheme(kExe).has_value());
  EXPECT_EQ(f.text(reg::kSchemeKey, std::nullopt), "URL:Quarn");
  EXPECT_EQ(f.hive->value(std::string(reg::kSchemeKey), "URL Protocol"),
            (RegistryValue{reg::kString, {0, 0}}));
  EXPECT_EQ(f.text(reg::kSchemeIconKey, std::nullopt), scheme_icon_data(kExe));
  EXPECT_EQ(f.text(reg::kSchemeCommandKey, std::nullopt), scheme_command_data(kExe));
  EXPECT_EQ(f.hive->open_keys(), 0);
  EXPECT_TRUE(f.desktop.url_scheme_registered(kExe));
}

TEST(RegisterUrlScheme, StopsAtTheFirstFailureAndRefusesAPathThatIsNotUnicode) {
  RegistryFixture f;
  EXPECT_EQ(error_text(f.desktop.register_url_scheme("C:\\\xFF.exe")),
            "the executable path is not valid Unicode");
  EXPECT_FALSE(f.hive->has_key(std::string(reg::kSchemeKey)));

  f.hive->fail_key(std::string(reg::kSchemeIconKey),
                   OsError(os_codes::kAccessDenied, "Access is denied."));
  EXPECT_EQ(error_text(f.desktop.register_url_scheme(kExe)), "Access is denied. (0x80070005)");
  EXPECT_EQ(f.text(reg::kSchemeKey, std::nullopt), "URL:Quarn") << "earlier writes stay";
  EXPECT_FALSE(f.hive->has_key(std::string(reg::kSchemeCommandKey)));
  EXPECT_EQ(f.hive->open_keys(), 0);
}

TEST(UrlSchemeRegistered, OnlyACommandThatStartsThisProgramCounts) {
  struct Case {
    std::optional<RegistryValue> command;
    bool registered;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {string_value("   "), false},
      {string_value(scheme_command_data(kExe)), true},
      {string_value("\"c:\\program files\\quarn\\QUARN.EXE\" \"%1\""), true},
      {string_value("\"D:\\old\\quarn.exe\" \"%1\""), false},  // a moved or other copy
      {RegistryValue{reg::kExpandString, string_value(scheme_command_data(kExe)).data}, true},
      {dword(1), false},
  };
  for (const Case& c : cases) {
    RegistryFixture f;
    f.hive->add_key(std::string(reg::kSchemeCommandKey));
    if (c.command) f.hive->put(std::string(reg::kSchemeCommandKey), std::nullopt, *c.command);
    EXPECT_EQ(f.desktop.url_scheme_registered(kExe), c.registered)
        << (c.command ? string_of(*c.command).value_or("(not text)") : "(missing)");
  }
  RegistryFixture missing_key;
  EXPECT_FALSE(missing_key.desktop.url_scheme_registered(kExe));
}

TEST(CommandLaunches, ComparesTheFirstItemUnquoted) {
  EXPECT_TRUE(command_launches("C:\\q.exe \"%1\"", "c:\\Q.EXE"));
  EXPECT_TRUE(command_launches("  \"C:\\a b\\q.exe\" \"%1\"", "C:\\a b\\q.exe"));
  EXPECT_FALSE(command_launches("\"C:\\a b\\q.exe", "C:\\a b\\q.exe"));
  EXPECT_FALSE(command_launches("\"\" x", ""));
}

TEST(SetAutostart, WritesTheRunValueAndRestoresApprovalOnlyWhenAsked) {
  RegistryFixture f;
  const std::string run(reg::kRunKey);
  const std::string approved(reg::kStartupApprovedKey);
  // The user turned the entry off in the system's list of startup apps.
  f.hive->put(approved, "Quarn", {3, {3, 0, 0, 0}});

  ASSERT_TRUE(f.desktop.set_autostart(true, kExe, AutostartApproval::Keep).has_value());
  ASSERT_TRUE(f.desktop.set_autostart(true, kExe, AutostartApproval::Keep).has_value());
  EXPECT_EQ(f.text(run, "Quarn"), autostart_data(kExe));
  EXPECT_TRUE(f.hive->value(approved, "Quarn").has_value()) << "re-applying overrode the user";

  ASSERT_TRUE(f.desktop.set_autostart(true, kExe, AutostartApproval::Restore).has_value());
  EXPECT_FALSE(f.hive->value(approved, "Quarn").has_value());

  f.hive->put(approved, "Quarn", {3, {3, 0, 0, 0}});
  ASSERT_TRUE(f.desktop.set_autostart(false, kExe, AutostartApproval::Restore).has_value());
  EXPECT_FALSE(f.hive->value(run, "Quarn").has_value());
  EXPECT_TRUE(f.hive->value(approved, "Quarn").has_value()) << "disabling touched the approval";
  ASSERT_TRUE(f.desktop.set_autostart(false, kExe, AutostartApproval::Keep).has_value())
      << "disabling twice";
  EXPECT_EQ(f.hive->open_keys(), 0);
}

TEST(AutostartEntry, TellsAMissingEntryThisProgramsAndAnotherCopys) {
  struct Case {
    std::optional<RegistryValue> run;
    AutostartEntry entry;
  };
  const Case cases[] = {
      {std::nullopt, AutostartEntry::absent},
      {string_value(autostart_data(kExe)), AutostartEntry::this_program},
      {string_value("\"D:\\old\\quarn.exe\" --autostart"), AutostartEntry::another_program},
      {dword(1), AutostartEntry::another_program},
  };
  for (const Case& c : cases) {
    RegistryFixture f;
    f.hive->add_key(std::string(reg::kRunKey));
    if (c.run) f.hive->put(std::string(reg::kRunKey), "Quarn", *c.run);
    EXPECT_EQ(f.desktop.autostart_entry(kExe), c.entry)
        << (c.run ? string_of(*c.run).value_or("(not text)") : "(missing)");
  }
  RegistryFixture missing_key;
  EXPECT_EQ(missing_key.desktop.autostart_entry(kExe), AutostartEntry::absent);
}

TEST(SetAutostart, WithoutAnApprovalKeyEnablingSucceeds) {
  RegistryFixture f;
  ASSERT_TRUE(f.desktop.set_autostart(true, kExe, AutostartApproval::Restore).has_value());
  EXPECT_FALSE(f.hive->has_key(std::string(reg::kStartupApprovedKey)));
}

TEST(SetAutostart, FailuresAreSystemErrors) {
  RegistryFixture f;
  EXPECT_EQ(error_text(f.desktop.set_autostart(true, "\xC0", AutostartApproval::Keep)),
            "the executable path is not valid Unicode");
  f.hive->fail_set(std::string(reg::kRunKey), OsError(os_codes::kAccessDenied));
  EXPECT_EQ(error_text(f.desktop.set_autostart(true, kExe, AutostartApproval::Keep)), "0x80070005");
  RegistryFixture g;
  g.hive->fail_key(std::string(reg::kStartupApprovedKey), OsError(os_codes::kFail));
  EXPECT_EQ(error_text(g.desktop.set_autostart(true, kExe, AutostartApproval::Restore)),
            "0x80004005");
}

TEST(ThemePreferences, FalseOnlyForADwordOfZero) {
  struct Case {
    std::optional<RegistryValue> value;
    bool expected;
  };
  const Case cases[] = {
      {dword(0), false},
      {dword(1), true},
      {dword(0x100), true},
      {string_value("0"), true},
      {RegistryValue{reg::kDword, {0, 0}}, true},  // too short
      {std::nullopt, true},
  };
  for (const Case& c : cases) {
    RegistryFixture f;
    f.hive->add_key(std::string(reg::kPersonalizeKey));
    if (c.value) f.hive->put(std::string(reg::kPersonalizeKey), "AppsUseLightTheme", *c.value);
    EXPECT_EQ(f.desktop.theme_preferences().light_theme, c.expected);
    EXPECT_TRUE(f.desktop.theme_preferences().transparency);
  }
  RegistryFixture no_key;
  EXPECT_TRUE(no_key.desktop.theme_preferences().light_theme);
}

}  // namespace
}  // namespace quarn::media::windows
