#pragma once
// The panel module: its state (panel_state.hpp) and the view model built from
// it (panel_view.hpp).

#include "quarn/core/panel_state.hpp"
#include "quarn/core/panel_view.hpp"
