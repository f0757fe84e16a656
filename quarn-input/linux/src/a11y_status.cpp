#include "a11y_status.hpp"

#include <gio/gio.h>

#include <string>

namespace quarn::input::linux_backend {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kObjectPath = "/org/a11y/bus";
constexpr const char* kInterface = "org.a11y.Status";
constexpr gint kStatusCallTimeoutMs = 2000;

OsError error_of(GError* error, std::string_view what) {
  std::string message = std::string(what) + ": " + (error ? error->message : "no answer");
  g_clear_error(&error);
  return OsError::unexpected(std::move(message));
}

class A11yStatusSetting final : public AccessibilitySetting {
 public:
  Result<AccessibilityFlags, OsError> read() override {
    auto bus = session_bus();
    if (!bus) return fail(bus.error());
    auto enabled = get(*bus, "IsEnabled");
    if (!enabled) return fail(enabled.error());
    auto screen_reader = get(*bus, "ScreenReaderEnabled");
    if (!screen_reader) return fail(screen_reader.error());
    return AccessibilityFlags{.enabled = *enabled, .screen_reader = *screen_reader};
  }

  Result<void, OsError> write(const AccessibilityFlags& flags) override {
    auto bus = session_bus();
    if (!bus) return fail(bus.error());
    if (auto set_enabled = set(*bus, "IsEnabled", flags.enabled); !set_enabled) return set_enabled;
    return set(*bus, "ScreenReaderEnabled", flags.screen_reader);
  }

 private:
  // The process's shared session connection, kept once it is open.
  Result<GDBusConnection*, OsError> session_bus() {
    if (bus_) return bus_;
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return fail(error_of(error, "the session bus is not reachable"));
    return bus_;
  }

  static Result<bool, OsError> get(GDBusConnection* bus, const char* property) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kInterface, property), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kStatusCallTimeoutMs, nullptr, &error);
    if (!reply) return fail(error_of(error, std::string("org.a11y.Status ") + property));
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool on = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                    g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return on;
  }

  static Result<void, OsError> set(GDBusConnection* bus, const char* property, bool on) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", kInterface, property, g_variant_new_boolean(on)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kStatusCallTimeoutMs, nullptr, &error);
    if (!reply) return fail(error_of(error, std::string("org.a11y.Status ") + property));
    g_variant_unref(reply);
    return {};
  }

  GDBusConnection* bus_ = nullptr;  // a reference held for the process's life
};

}  // namespace

std::shared_ptr<AccessibilitySetting> make_a11y_status_setting() {
  return std::make_shared<A11yStatusSetting>();
}

}  // namespace quarn::input::linux_backend
