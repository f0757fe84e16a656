#pragma once
// Everything the program hands the shell when it starts: the application
// facts, the pages' security policy, the event operations granted to the
// pages, the deep-link scheme, the default window icon and the asset table.
// Built once, read-only afterwards.

#include <array>
#include <string>
#include <string_view>

#include "quarn/shell/assets.hpp"
#include "quarn/shell/config.hpp"

namespace quarn::shell {

// The shell operations a page may call besides the program's own commands.
// They are the same in every window of kWindowLabels.
inline constexpr std::array<std::string_view, 4> kGrantedPageOperations = {
    "shell:emit", "shell:emit_to", "shell:listen", "shell:unlisten"};

struct AppContext {
  AppFacts facts;
  std::string_view deep_link_scheme = kDeepLinkScheme;
  std::string_view service_url = kBuiltInServiceUrl;
  // The Content-Security-Policy header of every HTML response.
  std::string page_policy;
  RgbaImage default_window_icon;  // 16x16
  AssetTable assets;

  // True for the four event operations, in the program's windows only.
  static bool is_granted(std::string_view window_label, std::string_view operation);
};

AppContext build_app_context(EmbeddedAssets assets);

}  // namespace quarn::shell
