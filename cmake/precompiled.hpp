// The outside headers that Quarn's sources include most and that cost the
// compiler more than most sources themselves (a source of a hundred lines
// spends most of its compile time parsing <chrono>, fmt and the like). Compiled
// once per library as a precompiled header (the test programs share one, with
// the test framework's headers too: precompiled_tests.hpp); see
// quarn_precompile_headers in quarn.cmake. Only headers from outside the
// project belong here, so a change to Quarn's own headers never rebuilds it,
// and only those that nearly every source includes: a header's inline code is
// instantiated in every source that has it, whether the source uses it or not
// (with the JSON library or asio here, a small source compiled slower).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
