// The exit statuses of a run's failures that carry no message code, the same
// for the test classes and the motion programs.
#pragma once

namespace qumo {

inline constexpr int kLogicErrorStatus = 82;
inline constexpr int kRuntimeErrorStatus = 83;
inline constexpr int kUnknownErrorStatus = 84;

}  // namespace qumo
