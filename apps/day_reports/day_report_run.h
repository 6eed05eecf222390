// The run sequences of PassiveDayReport and ContinuousDayReport: command
// line, file checks, the stages in their fixed order and the exit statuses.
#pragma once

#include <armadillo>

#include "day_reports/day_report_variant.h"

namespace qumo::dayreport {

// One run of the program of `variant`; returns the exit status. A command
// line the parser rejects ends the process with status 1 (help and version
// with 0) before any file is touched.
int RunDayReport(int argc, char** argv, DayReportVariant variant);

// The step epoch days handed to the heading-rate turn detector: the finite
// ones, ascending; the number dropped is logged.
arma::vec StepColumnForTurns(const arma::vec& stepEpochDays);

}  // namespace qumo::dayreport
