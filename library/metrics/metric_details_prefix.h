// Where a metric's series go in the details file when no prefix is given:
// "/Metrics/<group>/" and, for a located metric, "<location>/". Analysers
// that keep two series of one metric apart (per recording and per day) add
// their own folder below it.
#pragma once

#include <memory>
#include <string>

#include "hdf/details_group.h"
#include "metrics/metric.h"

namespace qumo {

std::string MetricDetailsPrefix(const Metric& metric);

// The group of the metric `name` below `prefix` (prefix + name), opened with
// its first write: its attributes, series and statistics are then written in
// it rather than each found again by its whole path.
DetailsGroup MetricGroup(const std::shared_ptr<H5::H5File>& file, const std::string& prefix, const std::string& name);

}  // namespace qumo
