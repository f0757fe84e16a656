#include "quarn/shell/app_context.hpp"

#include <algorithm>

namespace quarn::shell {

bool AppContext::is_granted(std::string_view window_label, std::string_view operation) {
  return std::ranges::find(kWindowLabels, window_label) != std::end(kWindowLabels) &&
         std::ranges::find(kGrantedPageOperations, operation) != kGrantedPageOperations.end();
}

AppContext build_app_context(EmbeddedAssets assets) {
  AppContext context;
  context.assets = AssetTable(assets);
  context.page_policy = page_security_policy(assets.script_digests);
  context.default_window_icon = product_mark(16);
  return context;
}

}  // namespace quarn::shell
