#pragma once
// Memory given back while the program idles in the tray: recognition engines
// (with their language data) not used for a while are released, and each
// minute the allocator returns the freed pages to the system.

#include <chrono>
#include <memory>

namespace quarn::app {

struct AppState;

// How often the upkeep looks, and how long an engine may sit unused.
inline constexpr std::chrono::minutes kUpkeepInterval{1};
inline constexpr std::chrono::minutes kEngineIdleLimit{5};

// Starts the upkeep as a task of the state's runtime; it ends with the state.
void start_memory_upkeep(const std::shared_ptr<AppState>& state);

// Keeps the allocator to a few heaps shared by all threads; to be called
// before the program starts any thread.
void limit_heap_arenas();

// One look: releases the idle engines, then trims the heap. Gives how many
// engines were released.
std::size_t give_back_memory(AppState& state);

}  // namespace quarn::app
