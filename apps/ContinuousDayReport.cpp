// ContinuousDayReport: PassiveDayReport's stages with all results in one
// output file (-o), the recording's statistics, and no status that carries a
// message code.
#include "application/program_process.h"
#include "day_reports/day_report_run.h"

int main(int argc, char** argv) {
  qumo::StartProgram();
  return qumo::EndProgram(qumo::dayreport::RunDayReport(argc, argv, qumo::dayreport::DayReportVariant::Continuous));
}
