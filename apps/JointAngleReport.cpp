// JointAngleReport: the joint angles of lower-limb movement over one
// recording, for every joint with a sensor on both of its segments, written
// to the output file ("/Processed/Joint Angles/...") with the calibrations in
// the details file; then the trial's duration. -c is accepted and not used:
// its help and the standard error say so. A recording on which no joint has
// sensors on both of its segments gives no angles; the run says so on the
// standard error and ends 0.
//
// Failures end the run with their status as in the other motion programs (a
// coded message its code number, in both files and with
// "/errorDuringProcessing"); a standard exception is also noted in the output
// file's "/Log/Error".
#include <iostream>
#include <string>

#include "application/joint_angle_tracker.h"
#include "application/motion_command_line.h"
#include "application/motion_program.h"
#include "application/program_process.h"
#include "application/unused_options.h"

namespace {

constexpr char kConfigurationNotUsed[] = "the joint-angle tracker runs with its built-in parameters.";

}  // namespace

int main(int argc, char** argv) {
  qumo::StartProgram();
  qumo::MotionProgram program = qumo::BeforeTheRun([] { return qumo::MotionProgram("JointAngleReport", true); });
  return qumo::EndProgram(program.Run([&] {
    qumo::JointAngleTracker tracker(
        qumo::node{0.05, 0.4, 0.4, 0.2, 0.3, 1.0 / 128.0, 0.95, 7, 10, 0.01, 0.04, 0.01, 10.0, 128.0});
    qumo::MotionOptionTexts texts;
    texts.input = "The file to perform analysis on (required)";
    texts.output = "The file to save the data to (required)";
    texts.detailsName = "detailsFile";
    texts.details = "The file to save test data to";
    texts.sensorLabel =
        "A custom mapping of a body site to a sensor label (-S \"RIGHT_FOOT=R Foot\"). The default is no custom "
        "mapping(s).";
    texts.configuration += qumo::UnusedInHelp(kConfigurationNotUsed);
    qumo::MotionCommandLine line(
        "This application analyzes a recording for lower limb movement and outputs the estimated joint angles", "none",
        texts);
    line.Parse(argc, argv,
               {&line.input, &line.output, &line.details, &line.startDelay, &line.endDelay, &line.logFile,
                &line.logLevel, &line.configuration, &line.sensorLabel});
    const qumo::MotionProgramFiles files = line.Files();

    program.Open(files);
    qumo::ReportUnusedOption("-c", files.configuration, kConfigurationNotUsed);
    tracker.TrackAngles(tracker.LoadMeasurements(program.Input()), program.Output(), program.Details());
    // A run without angles still ends 0; it must not pass for one with them.
    if (!tracker.NoJointAngles().empty()) {
      std::cerr << tracker.NoJointAngles() << std::endl;
    }
    program.WriteTrialDuration();
  }));
}
