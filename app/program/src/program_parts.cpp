#include "program_parts.hpp"

#include <memory>
#include <utility>

#include "program_flow.hpp"
#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/flow/trigger/input_dispatcher.hpp"
#include "quarn/app/flow/trigger/trigger_flow.hpp"
#include "quarn/app/model/state.hpp"
#include "tray.hpp"

namespace quarn::app {

BuiltFlow make_program_flow(App&, AppState& state) {
  std::shared_ptr<AppState> shared = state.shared_from_this();
  // The state outlives the flow; a weak handle keeps the two from holding
  // each other through the refresher.
  const auto refresh_tray = [weak = std::weak_ptr<AppState>(shared)] {
    if (auto alive = weak.lock()) app::refresh_tray(*alive);
  };
  auto panel = std::make_shared<PanelFlow>(shared);
  auto flow = std::make_shared<ProgramFlow>(shared, panel);
  std::shared_ptr<ProgramTriggers> triggers = make_trigger_flow(state, *panel, *flow);
  panel->set_trigger(triggers);
  panel->set_tray_refresher(refresh_tray);
  flow->set_trigger(triggers);
  flow->set_tray_refresher(refresh_tray);

  Runtime* runtime = state.runtime;
  return BuiltFlow{flow, [runtime, triggers](InputReceiver events) {
                     runtime->spawn(run_input_dispatcher(triggers, std::move(events)));
                   }};
}

}  // namespace quarn::app
