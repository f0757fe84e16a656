#include "quarn/shell/embedded_ui.hpp"

namespace quarn::shell {

AppContext build_app_context() {
  return build_app_context(ui_assets());
}

}  // namespace quarn::shell
