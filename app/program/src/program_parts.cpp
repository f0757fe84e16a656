#include "quarn/app/program/program_parts.hpp"

#include <utility>

#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/flow/trigger/input_dispatcher.hpp"
#include "quarn/app/flow/trigger/trigger_flow.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/program/tray.hpp"
#include "quarn/base/log.hpp"

namespace quarn::app {

std::shared_ptr<Flow> make_program_flow(App&, AppState& state) {
  std::shared_ptr<AppState> shared = state.shared_from_this();
  auto flow = std::make_shared<ProgramFlow>(shared);
  flow->set_trigger(make_trigger_flow(state, *flow, *flow));
  // The state outlives the flow; a weak handle keeps the two from holding
  // each other through the refresher.
  flow->set_tray_refresher([weak = std::weak_ptr<AppState>(shared)] {
    if (auto alive = weak.lock()) refresh_tray(*alive);
  });
  return flow;
}

void start_program_input_dispatcher(const std::shared_ptr<AppState>& state, InputReceiver events) {
  auto flow = std::dynamic_pointer_cast<ProgramFlow>(state->flow);
  std::shared_ptr<ProgramTriggers> triggers =
      flow ? std::dynamic_pointer_cast<ProgramTriggers>(flow->trigger()) : nullptr;
  if (!triggers) {
    log::error("input dispatcher not started: the program's flow is missing");
    return;
  }
  state->runtime->spawn(run_input_dispatcher(std::move(triggers), std::move(events)));
}

}  // namespace quarn::app
