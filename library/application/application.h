// qumo::Application: the base of every test program. One object per process
// holds the run's command line, the option values parsed from it and shared
// handles to the HDF5 files the run works on. A clinical test is a subclass
// that overrides Analyze(); a program default-constructs it, hands its
// argc/argv to SetInputArguments and returns RunApplication()'s result as its
// exit status.
//
// The command line refuses unknown log levels and sensor label mappings with
// an unknown location code. RunApplication then checks everything it can
// before it touches a file: the file lists; that no output, details or log
// path names an input (also through a link) or another of them, and that each
// goes into an existing folder it may write to; that the input's HDF5
// structure reads without crashing (in a child process) and that it opens as
// a recording. Only then does it create the log, details and output files,
// under temporary names that are moved to the final ones when the run ends,
// completed or failed: until then the earlier files stay as they were. One
// process runs one run at a time: a run that starts while another lasts is
// refused (INVALID_ARGUMENT). A
// test that analyses several recordings together says so
// (severalRecordings): -i then names each recording and -o, -d and -l are
// left out or name one file per recording, every check applying to each file
// and across the whole set.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo {

class RunFiles;

class Application {
 public:
  // Empty lists and texts, numbers 0, every switch false, no file open.
  Application();
  // One run: files, status attributes, the test's Analyze() and the capture of
  // every failure. Returns 0 on success, a message's code number, or 82
  // (logic error), 83 (runtime error), 85 (other standard exception), 84
  // (an HDF5 library exception), each recorded in the files; 48 when the
  // files were not kept (a failure they could not record, an error of an
  // unknown kind, memory that ran out, a write that failed). Memory that runs
  // out inside the HDF5 library, or a crash right after an allocation failed,
  // ends the process at once with 48 (application/run/exhaustion_ending.h).
  virtual int RunApplication();
  virtual ~Application();
  // The test itself; the base version throws UNKNOWN_ERROR.
  virtual void Analyze();

  // Store the words (program name first) and parse them. A rejected command
  // line ends the process with status 1, --help and --version with 0, before
  // any file is touched.
  void SetInputArguments(int argc, char** argv);
  void SetInputArguments(std::vector<std::string> arguments);
  // Parses `arguments` with a fresh parser and overwrites every option field;
  // the program name is consumed from `arguments`.
  void ProcessCommandArguments();

  std::vector<std::string> arguments;
  // The sentence --help starts with; a program sets it before parsing.
  std::string commandLineDescription;
  // The text --help ends with (a program's exit statuses); set before parsing.
  std::string commandLineClosing;
  std::vector<std::string> inputFile;    // -i
  std::vector<std::string> outputFile;   // -o
  std::vector<std::string> detailsFile;  // -d
  std::vector<std::string> logFile;      // -l
  // The log file named for the run (empty: the standard output); written
  // under its temporary name (recordingLogs) until the run ends.
  std::string logFilePath;
  std::string calibrationPose1;  // -p
  std::string calibrationPose2;  // -q
  // Read-only input; output and details empty when not written; the poses
  // empty when not named or not found. With several recordings, the files
  // of the recording being analysed (the last one after the preparation).
  std::shared_ptr<H5::H5File> h5Input;
  std::shared_ptr<H5::H5File> h5Output;
  std::shared_ptr<H5::H5File> h5Details;
  std::shared_ptr<H5::H5File> h5CalibrationPose1;
  std::shared_ptr<H5::H5File> h5CalibrationPose2;
  // The output and details file of each recording, in -i order (an entry is
  // empty when that file is not written), created by RunApplication.
  std::vector<std::shared_ptr<H5::H5File>> recordingOutputs;
  std::vector<std::shared_ptr<H5::H5File>> recordingDetails;
  // The file each recording logs to while the run lasts, in -i order: its
  // -l file's temporary name, moved to the -l name when the run ends (empty:
  // the standard output). Created by RunApplication.
  std::vector<std::string> recordingLogs;
  std::string summaryFilename;        // -U
  std::string templateFile;           // -t
  std::string configFile;             // -c
  std::string logLevel;               // -L
  std::string model;                  // -m
  double startDelay = 0.0;            // -s, seconds
  double endDelay = 0.0;              // -e, seconds
  bool realtimeAnalysis = false;      // -r
  bool kinematicsAnalysis = false;    // -k
  bool alternativeLocations = false;  // -a
  bool doCalibration = false;         // -n turns it off; true after parsing without -n
  bool horizontal = false;            // -z
  bool vertical = false;              // -v
  bool turns = false;                 // -T
  bool skipGait = false;              // -g
  bool skipAnkleGait = false;         // --skipAnkleGait
  std::string Cohort;                 // --Cohort
  double SensorHeight = 0.0;          // --SensorHeight, cm
  // -S mappings for the sensor label map, applied by RunApplication.
  std::vector<std::string> sensorLabel;
  // -x location codes, read by the tests that analyse one location at a time.
  std::vector<std::string> sensorLocation;
  // Whether RunApplication reads the input's structure in a helper process
  // before it reads the input itself (see input_structure_check.h). On by
  // default; off only where the process must not start another.
  bool checkInputInChild = true;
  // The files the run writes, from their creation under temporary names to
  // their keeping (run_files.h); set while RunApplication lasts.
  std::shared_ptr<RunFiles> runFiles;
  // Whether -i may name several recordings, each with its own -o, -d and -l
  // (set by the test class before RunApplication).
  bool severalRecordings = false;
  // Whether the test writes the -U summary file, which then joins the
  // checks of the written files.
  bool writesSummary = false;
  // The options a program reads, by flag ("i", "L") or, for an option without
  // one, by long name ("Cohort"); set before parsing. When it is not empty,
  // --help marks every other option as ignored by the program and offers -i
  // for one recording only. Empty: every option is described as it stands.
  std::vector<std::string> optionsRead;

 private:
  // RunApplication without moving the written files into place.
  int RunCaptured();
};

}  // namespace qumo
