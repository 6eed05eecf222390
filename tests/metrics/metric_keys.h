// Short spellings of the metric keys that the catalogue tests write out by the
// dozen.
#pragma once

#include "metrics/metric.h"

namespace qumo::testing {

inline Metric::Code C(int code) { return Metric::Code(code); }
inline Metric::Location L(int location) { return Metric::Location(location); }

}  // namespace qumo::testing
