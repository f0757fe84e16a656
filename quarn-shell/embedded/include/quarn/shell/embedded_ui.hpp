#pragma once
// The pages of ui/ as this build embeds them.

#include "quarn/shell/app_context.hpp"
#include "quarn/shell/assets.hpp"

namespace quarn::shell {

// The asset table generated from ui/ (empty when the build had no ui/).
EmbeddedAssets ui_assets();

// The application context with the embedded pages.
AppContext build_app_context();

}  // namespace quarn::shell
