// What the planar, range-of-motion and joint-angle programs share around
// their analysis: the checks before any file is touched, the analysis set-up,
// the output and details files written under temporary names and moved into
// place when the run ends, the duration of the trial, and the capture of
// every failure into the files, the standard streams and the exit status.
//
//   qumo::MotionProgram program("PlanarMotionReport");
//   return program.Run([&] {
//     const Options options = ParseCommandLine(argc, argv);  // TCLAP, ProgramOutput
//     program.Open(options.files);
//     program.WriteTrialDuration();
//     ... the analysis, on program.OutputPath() and program.DetailsPath() ...
//   });
//
// Exit statuses: 0 after a run that completes; the code number of a
// qumo::Message that ends it (every refusal of Open among them); 81 for a
// command-line exception raised outside parsing, 82 for a standard logic
// error, 83 for a standard runtime error, 84 for anything else; whatever the
// run gave, STD_EXCEPTION_CAUGHT (48) when its files could not be written or
// moved into place (run_files.h), and 48 after the report of memory
// exhaustion when memory ran out before the run could begin.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/program_process.h"

namespace H5 {
class H5File;
}

namespace qumo {

class RunFiles;

// The files and settings a motion program's command line names.
struct MotionProgramFiles {
  std::string input;    // -i
  std::string output;   // -o
  std::string details;  // -d, empty: not written
  std::string log;      // -l, empty: the standard output
  std::string logLevel = "warn";
  // A file the analysis reads besides the input (-c), empty when none.
  std::string configuration;
  std::vector<std::string> sensorLabels;  // -S
  double startDelay = 0.0;                // s
  double endDelay = 0.0;                  // s
};

class MotionProgram {
 public:
  // `programName` names the run in its log lines. With
  // `notifyOutputOfStandardExceptions`, every standard exception (a
  // qumo::Message included) is also logged as "Caught unexpected error: "
  // and added to the output file's "/Log/Error" with its text.
  explicit MotionProgram(std::string programName, bool notifyOutputOfStandardExceptions = false);
  ~MotionProgram();
  MotionProgram(const MotionProgram&) = delete;
  MotionProgram& operator=(const MotionProgram&) = delete;

  // Runs `body` and captures what it throws (see the statuses above); at the
  // end, completed or failed, keeps the output and details files that Open
  // created, or none of them (RunFiles::Keep). Returns the exit status.
  // Holding `body` may take memory, which is taken before the run, as the
  // program's other objects are (program_process.h).
  template <typename Body>
  int Run(Body&& body) {
    return RunHeld(BeforeTheRun([&] { return std::function<void()>(std::forward<Body>(body)); }));
  }

  // The checks (program_checks.h: written paths against the input and the
  // configuration file, the input's existence, structure and recording, the
  // start and end delays against the recording's duration), then the output
  // and details files created empty under their temporary names, then the
  // analysis set-up (logging to the log file, appended to; the sensor
  // labels).
  void Open(const MotionProgramFiles& files);

  // "/Measures/Duration" of the output file: the recording's duration less
  // the start and end delays, never below 0 (qumo::WriteDuration on a
  // recording model of the input and output files), with the delays that
  // Open checked.
  void WriteTrialDuration() const;

  // Where the analysis writes while the run lasts: the temporary names of
  // the output and details files ("" for a file not written).
  std::string OutputPath() const;
  std::string DetailsPath() const;
  // The input opened read-only by Open, and the output and details files it
  // created (null for a file not written): an analysis that takes open
  // files reads and writes these, never a file found again by its name.
  std::shared_ptr<H5::H5File> Input() const { return input_; }
  std::shared_ptr<H5::H5File> Output() const { return output_; }
  std::shared_ptr<H5::H5File> Details() const { return details_; }

 private:
  int RunHeld(const std::function<void()>& body);
  int Capture(const std::function<void()>& body);
  // The origination of the run's messages.
  std::string FunctionName() const;
  // The handler of a failure that is neither a coded message nor a standard
  // logic or runtime error.
  int Unexpected() const;
  void RecordFailure(const std::string& note) const;

  std::string programName_;
  bool notifyOutputOfStandardExceptions_;
  MotionProgramFiles files_;
  std::unique_ptr<RunFiles> run_;
  std::shared_ptr<H5::H5File> input_;
  std::shared_ptr<H5::H5File> output_;
  std::shared_ptr<H5::H5File> details_;
};

}  // namespace qumo
