// Timing statistics of a loaded recording: how well the units agree in time,
// written per unit to the details file with one validity flag. Bad timing is
// reported, never thrown.
#pragma once

#include <string>

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo::time {

// Writes the figures under `prefix` + "/" + each unit's case id, and
// `prefix` + "/valid". Throws only when the set has no unit or no input file,
// when the units do not overlap, or when time stamps cannot be read.
void WriteMonitorTimeStatistics(const qumo::monitors::MonitorSet& monitorSet, const std::string& prefix);

}  // namespace qumo::time
