// PassiveDayReport: a daily-life recording of several sensors, hours or days
// long: wrist tremor (-t), synchronisation, stillness, the foot gait
// spectrogram, gait bouts and heading-rate turns.
#include "application/program_process.h"
#include "day_reports/day_report_run.h"

int main(int argc, char** argv) {
  qumo::StartProgram();
  return qumo::EndProgram(qumo::dayreport::RunDayReport(argc, argv, qumo::dayreport::DayReportVariant::Passive));
}
