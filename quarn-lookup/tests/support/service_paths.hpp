#pragma once
// The lookup service's paths, as the tests expect requests to reach them.

namespace quarn::lookup::testing {

inline constexpr const char* kWordPath = "/api/quarn/v1/lookup/word";
inline constexpr const char* kTranslatePath = "/api/quarn/v1/lookup/translate";
inline constexpr const char* kExplainPath = "/api/quarn/v1/lookup/explain";

}  // namespace quarn::lookup::testing
