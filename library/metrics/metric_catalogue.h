// The built-in metric catalogue: a JSON array that gives every metric
// identifier its output path (and the front ends their display fields). It is
// parsed once per process into qumo::Metric::parsedJSON; a metric's catalogue
// step then costs one scan over the entries.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "metrics/metric.h"

// Position of the first entry of `catalogue` whose "identifier" equals the
// metric's identifier, or -1. Throws the JSON library's type error when the
// catalogue is not an array, and INVALID_OBJECT when an entry is not an object
// with an "identifier".
int GetJSONIndex(const nlohmann::json& catalogue, qumo::Metric& metric);
