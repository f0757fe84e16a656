#pragma once
// The shared state's construction at start-up, in 22 steps: the input-event
// channel, the platform layer, the data folder, the store, the languages,
// the settings read, completed and written back, the lookup engine, the
// service address, the device name, the account, the state itself, the URL
// scheme, the first application of the settings, the account task, the
// history purge and the input dispatcher.
//
// When a step fails, everything built so far is released (the platform
// layer stops and joins its threads) and the failure is returned, with the
// notebook file when it concerns that.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/base/error.hpp"
#include "quarn/shell/config.hpp"
#include "start_failure.hpp"

namespace quarn::app {

class App;
struct AppState;

// The client identification sent to the service as "X-Quarn-Client".
inline constexpr std::string_view kClientId = "windows/0.1.0";
inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kApiPath = "/api/quarn/v1/";
inline constexpr std::string_view kDatabaseFile = "quarn.db";
inline constexpr std::string_view kFallbackDeviceName = "Windows PC";

// Builds and returns the state; called once, by set-up, on the UI thread.
Result<std::shared_ptr<AppState>, StartFailure> init_app_state(App& app);

// The account and sync API's base address for a service address: white
// space trimmed, trailing "/" removed, kApiPath appended; only an https
// address with a host, or http to this machine (127.0.0.0/8, ::1,
// localhost), since the device token travels with every request. Absent
// otherwise: the client is then not configured.
std::optional<std::string> service_api_base(std::string_view service_url);

// The device name shown in the account: COMPUTERNAME, else the host name,
// each hyphen-separated piece of four or more ASCII letters keeping its first
// letter and the rest in lower case (DESKTOP-ABC123 gives Desktop-ABC123);
// kFallbackDeviceName when both are blank.
std::string device_name(const shell::EnvironmentReader& environment, std::string_view host_name);

// One hyphen-separated piece of a computer name, as device_name writes it.
std::string device_name_part(std::string_view piece);

}  // namespace quarn::app
