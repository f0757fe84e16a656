#pragma once
// The application's fixed facts and build settings, read by the program and
// by the shell alike: product name, version, description, identifier, the
// deep-link scheme, the built-in service address and the per-user data folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"

#ifndef QUARN_DEFAULT_SERVICE_URL
#define QUARN_DEFAULT_SERVICE_URL "https://quarn.app"
#endif

namespace quarn::shell {

struct AppFacts {
  std::string_view product_name = "Quarn";
  std::string_view version = "0.1.0";
  std::string_view description =
      "Quarn for Windows: point at a word, tap Ctrl, see what it means in its sentence";
  std::string_view package_name = "quarn";
  // Reverse-domain identifier; names the per-user data folder and the
  // single-instance registration.
  std::string_view identifier = "app.quarn.Quarn";
};

inline constexpr AppFacts kAppFacts{};

// The scheme of the links the program answers (quarn://auth?grant=...).
inline constexpr std::string_view kDeepLinkScheme = "quarn";

// The scheme the shell serves the embedded pages from; a different scheme
// from the deep-link one, so a link can never name a page.
inline constexpr std::string_view kPageScheme = "quarn-page";
inline constexpr std::string_view kPageOrigin = "quarn-page://localhost";

// The lookup service's base address this build starts with (the build
// setting QUARN_SERVICE_URL).
inline constexpr std::string_view kBuiltInServiceUrl = QUARN_DEFAULT_SERVICE_URL;

// The labels of the program's windows; the pages are granted the event
// operations in these and no others.
inline constexpr std::string_view kWindowLabels[] = {
    "panel", "toast", "overlay", "notebook", "settings", "onboarding", "screentranslate"};

class ConfigError {
 public:
  explicit ConfigError(std::string message) : message_(std::move(message)) {}
  const std::string& display() const { return message_; }

 private:
  std::string message_;
};

// Reads one environment variable; absent when unset.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentReader process_environment();

// The per-user data folder: $XDG_DATA_HOME/<identifier>, else
// $HOME/.local/share/<identifier>. Relative or empty values do not count
// (they would depend on the working folder, and every start could open a
// different, empty database); with neither variable usable this fails.
Result<std::filesystem::path, ConfigError> app_data_dir(const EnvironmentReader& environment,
                                                        std::string_view identifier);

// A square RGBA picture, rows top-down, four bytes per pixel.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The product mark (a white ring with a tail on a blue rounded square) at
// `size` pixels; the default window icon is this at 16.
RgbaImage product_mark(int size);

// The picture as a PNG file (8-bit RGBA, no filtering): the tray's icon and
// the installed application icons.
std::string encode_png(const RgbaImage& image);

}  // namespace quarn::shell
