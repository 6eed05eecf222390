// The two day-report programs share their functions; the continuous one
// words a few log lines and one attribute differently.
#pragma once

#include <string>

namespace qumo::dayreport {

enum class DayReportVariant { Passive, Continuous };

// "Leaving  <name>" (two spaces) for PassiveDayReport, "Leaving <name>" for
// ContinuousDayReport.
inline std::string LeavingLine(DayReportVariant variant, const std::string& name) {
  return (variant == DayReportVariant::Passive ? "Leaving  " : "Leaving ") + name;
}

}  // namespace qumo::dayreport
