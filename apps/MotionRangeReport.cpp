// MotionRangeReport: the range-of-motion analysis of one recording. The
// trial's duration is written to the output file before the analysis. The
// analysis itself is not part of this library: a run that passes its checks
// writes the duration and ends with UNDEVELOPED_FUNCTIONALITY (39), the
// message in the output and details files.
#include "application/motion_command_line.h"
#include "application/motion_program.h"
#include "application/motion_range_analyses.h"
#include "application/program_process.h"
#include "foundation/log.h"

int main(int argc, char** argv) {
  qumo::StartProgram();
  qumo::MotionProgram program = qumo::BeforeTheRun([] { return qumo::MotionProgram("MotionRangeReport"); });
  return qumo::EndProgram(program.Run([&] {
    qumo::MotionCommandLine line("This application analyzes a recording and outputs the results", "0.1");
    line.Parse(argc, argv,
               {&line.input, &line.output, &line.details, &line.startDelay, &line.endDelay, &line.logFile,
                &line.logLevel, &line.sensorLabel});
    const qumo::MotionProgramFiles files = line.Files();

    program.Open(files);
    program.WriteTrialDuration();
    QUMO_LOG_INFO << "Entering MotionRangeReportFile()";
    qumo::rom::MotionRangeReportFile2(25.0, files.input, program.OutputPath());
    QUMO_LOG_INFO << "Leaving MotionRangeReport normally";
  }));
}
