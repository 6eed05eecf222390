// Where a metric's series go in the details file when no prefix is given:
// "/Metrics/<group>/" and, for a located metric, "<location>/". Analysers
// that keep two series of one metric apart (per recording and per day) add
// their own folder below it.
#pragma once

#include <string>

#include "metrics/metric.h"

namespace qumo {

std::string MetricDetailsPrefix(const Metric& metric);

}  // namespace qumo
