// PlanarMotionReport: the planar range-of-motion analysis of one joint on one
// recording. The trial's duration is written to the output file before and
// after the analysis. The analysis itself is not part of this library: a run
// that passes its checks writes the duration and ends with
// UNDEVELOPED_FUNCTIONALITY (39), the message in the output and details
// files.
#include <tclap/CmdLine.h>

#include <string>

#include "application/motion_command_line.h"
#include "application/motion_program.h"
#include "application/motion_range_analyses.h"
#include "application/program_process.h"
#include "foundation/log.h"

int main(int argc, char** argv) {
  qumo::StartProgram();
  qumo::MotionProgram program = qumo::BeforeTheRun([] { return qumo::MotionProgram("PlanarMotionReport"); });
  return qumo::EndProgram(program.Run([&] {
    qumo::MotionCommandLine line("This application analyzes a recording and outputs the results", "0.1");
    TCLAP::ValueArg<std::string> jointArg("j", "joint", "The joint being tested.", true, "", "string");
    line.Parse(argc, argv,
               {&line.input, &line.output, &jointArg, &line.details, &line.startDelay, &line.endDelay, &line.logFile,
                &line.logLevel, &line.sensorLabel, &line.configuration});
    const qumo::MotionProgramFiles files = line.Files();

    program.Open(files);
    program.WriteTrialDuration();
    qumo::PlanarROM::CalculatePlanarAngles(files.input, program.OutputPath(), jointArg.getValue(),
                                           program.DetailsPath(), files.configuration);
    program.WriteTrialDuration();
    QUMO_LOG_INFO << "Leaving PlanarMotionReport normally";
  }));
}
