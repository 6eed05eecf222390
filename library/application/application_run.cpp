// The run sequence of a test program: check the command line's files, create
// the log, details and output files under temporary names, open the input,
// run the test, turn every failure into records in the open files, console
// lines and the exit status, and move the files into place.
#include <H5Cpp.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>

#include "application/application.h"
#include "application/run/exhaustion_ending.h"
#include "application/run/guarded_write.h"
#include "application/run/program_checks.h"
#include "application/run/run_files.h"
#include "application/run/standard_descriptors.h"
#include "application/run/written_paths.h"
#include "application/uncoded_failure_statuses.h"
#include "foundation/file_utilities.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_notifications.h"
#include "hdf/hdf_write_failures.h"
#include "realtime/gait_process_recording.h"
#include "realtime/mtbi_process_recording.h"

namespace qumo {
namespace {

constexpr char kFunctionName[] = "qumo::Application::RunApplication()";

// The exit status of a standard exception that reached the run's end.
constexpr int kStandardExceptionStatus = 85;

// Whether an optional file list names any file.
bool AnyNamed(const std::vector<std::string>& list) {
  for (const std::string& path : list) {
    if (!path.empty()) return true;
  }
  return false;
}

// Everything that can be refused without touching a file, in the order whose
// first failure decides the status: list sizes, written paths, files read
// that are no regular files, input (its structure read in a child process
// first, then opened as a recording), calibration poses when they exist (as
// the input).
// Unknown log levels and malformed sensor label mappings never get here: the
// command line refuses them.
void CheckAndOpenInputs(Application& application) {
  // Until the log file is created, logging goes to the standard output,
  // and only refusals when a log file is named, since everything else belongs
  // in that file.
  LogToConsoleUntilChecked(application.logLevel, AnyNamed(application.logFile));

  const std::vector<std::string>& inputs = application.inputFile;
  const std::size_t n = inputs.size();
  if (application.severalRecordings) {
    AssertCondition(n >= 1, kFunctionName, INVALID_ARGUMENT, "At least one input file must be given");
  } else {
    AssertCondition(n == 1, kFunctionName, INVALID_ARGUMENT, "Input files must be a single file for this application");
  }
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"-l", &application.logFile}, {"-o", &application.outputFile}, {"-d", &application.detailsFile}};
  for (const auto& [option, list] : lists) {
    AssertCondition(application.severalRecordings || list->size() <= 1, kFunctionName, INVALID_ARGUMENT,
                    std::string(option) + " was given " + std::to_string(list->size()) +
                        " times: this program writes one such file. Give " + option + " once.");
    AssertCondition(list->empty() || list->size() == n, kFunctionName, INVALID_ARGUMENT,
                    "Optional file lists must match the input file list size or be left out");
  }

  // Every file written, of every recording, against every file read and
  // against each other.
  std::vector<WrittenPath> written;
  for (std::size_t i = 0; i < n; ++i) {
    written.push_back({"-o", PathOrNone(application.outputFile, i)});
    written.push_back({"-d", PathOrNone(application.detailsFile, i)});
    written.push_back({"-l", PathOrNone(application.logFile, i)});
    // The real-time engine's details go beside the details file.
    const std::string details = PathOrNone(application.detailsFile, i);
    if (application.realtimeAnalysis && !details.empty()) {
      written.push_back({"-d (real-time details)", realtime::gait::CompanionDetailsPath(details)});
      written.push_back({"-d (real-time details)", realtime::mtbi::CompanionDetailsPath(details)});
    }
  }
  if (application.writesSummary) {
    written.push_back({"-U", application.summaryFilename});
  }
  std::vector<std::string> read = inputs;
  for (const std::string* other : {&application.calibrationPose1, &application.calibrationPose2,
                                   &application.templateFile, &application.configFile}) {
    read.push_back(*other);
  }
  CheckWrittenPaths(written, read, kFunctionName);
  // A log the system will not let this process write (read-only, say) is
  // refused as the programs that append to theirs refuse it.
  for (std::size_t i = 0; i < n; ++i) {
    if (const std::string log = PathOrNone(application.logFile, i); !log.empty() && AnythingAt(log)) {
      AssertWritable({"-l", log}, kFunctionName);
    }
  }
  RefuseUnreadableFiles(read, kFunctionName);

  // The recording model resolves sensor labels through the label map.
  LabelMap::Reset();
  LabelMap::ParseCommandLineParameters(application.sensorLabel);
  application.h5Input = OpenInputRecordings(inputs, kFunctionName, application.checkInputInChild).back();
  application.h5CalibrationPose1 =
      OpenCalibrationRecording(application.calibrationPose1, kFunctionName, application.checkInputInChild);
  application.h5CalibrationPose2 =
      OpenCalibrationRecording(application.calibrationPose2, kFunctionName, application.checkInputInChild);
}

// Creates the details, output and log files of every recording under their
// temporary names before anything is replaced: a path the system refuses (a
// name too long for the temporary suffix, a folder that refuses new files, a
// full disk) ends the run with INVALID_ARGUMENT naming the user's path and
// the reason, every earlier file untouched and no temporary file left. The
// real-time engines' details files, which follow the details file's name,
// join the run's files when the engines create them.
void CreateWrittenFiles(Application& application) {
  const std::size_t n = application.inputFile.size();
  std::vector<WrittenPath> hdfFiles;
  std::vector<WrittenPath> logs;
  for (std::size_t i = 0; i < n; ++i) {
    hdfFiles.push_back({"-d", PathOrNone(application.detailsFile, i)});
    hdfFiles.push_back({"-o", PathOrNone(application.outputFile, i)});
    logs.push_back({"-l", PathOrNone(application.logFile, i)});
  }
  const RunFiles::Created created = application.runFiles->Create(hdfFiles, logs, true);
  application.recordingDetails.assign(n, nullptr);
  application.recordingOutputs.assign(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    application.recordingDetails[i] = created.hdf[2 * i];
    application.recordingOutputs[i] = created.hdf[2 * i + 1];
  }
  application.recordingLogs = created.text;
}

// Creates the log, details and output files and points the logger at the
// log's temporary file, so that everything after it is logged where the user
// asked.
void OpenWrittenFiles(Application& application) {
  CreateWrittenFiles(application);
  const std::size_t n = application.inputFile.size();
  for (std::size_t i = 0; i < n; ++i) {
    application.logFilePath = PathOrNone(application.logFile, i);
    application.runFiles->LogTo(application.logFilePath, application.logLevel);
    QUMO_LOG_INFO << "Entering " << kFunctionName;
  }

  const std::pair<const std::string*, const std::shared_ptr<H5::H5File>*> poses[] = {
      {&application.calibrationPose1, &application.h5CalibrationPose1},
      {&application.calibrationPose2, &application.h5CalibrationPose2}};
  for (const auto& [path, handle] : poses) {
    if (!path->empty() && !*handle) {
      QUMO_LOG_WARNING << "Calibration pose file not found: '" << *path
                       << "'. Joint angles are computed without this pose.";
    }
  }

  application.h5Details = application.recordingDetails.back();
  application.h5Output = application.recordingOutputs.back();
}

// The traces of a failure in the files open at this moment: a note in
// "/Log/Error" of the output and then the details file, the message itself
// (when given) in the details and then the output file, and the error status.
// Each write stands alone: one that fails must neither keep the others from
// being made nor replace the status being reported, and makes the run keep
// none of its files (guarded_write.h). So does a failure while the files
// were being made (`filesMade` false): those made so far cannot say why the
// run ended.
void RecordFailure(const Application& application, bool filesMade, const std::string& note, Message* message) {
  if (!filesMade) {
    NoteUnrecordedFailure("the run failed while its files were being made");
    return;
  }
  WriteGuarded([&] { hdf::H5ErrorNotification(application.h5Output, note); });
  WriteGuarded([&] { hdf::H5ErrorNotification(application.h5Details, note); });
  if (message != nullptr) {
    WriteGuarded([&] { message->WriteToHDF(application.h5Details); });
    WriteGuarded([&] { message->WriteToHDF(application.h5Output); });
  }
  WriteGuarded([&] { hdf::WriteH5Attribute(application.h5Details, "/errorDuringProcessing", 1.0); });
}

}  // namespace

int Application::RunApplication() {
  // Before the run opens anything: a host may have closed them too.
  const StandardDescriptorsForTheRun standardDescriptors;
  try {
    runFiles = std::make_shared<RunFiles>(kFunctionName);
  } catch (const Message& refused) {
    ReportOnStandardError("Caught QUMO Error: " + refused.developerMessage, refused);
    return refused.MessageInteger();
  } catch (const std::bad_alloc&) {
    ReportExhaustionBeforeTheRun();
    return GetMessageInteger(STD_EXCEPTION_CAUGHT);
  }
  recordingLogs.clear();
  int status = 0;
  try {
    status = RunCaptured();
  } catch (const std::bad_alloc&) {
    // Thrown by a handler of another failure: the exhaustion is the run's.
    NoteMemoryExhaustion();
    status = kStandardExceptionStatus;
  }
  const bool kept = runFiles->Keep();
  // A run refused before its files were made wrote no log either.
  const bool logKept = kept && !recordingLogs.empty() && AnyNamed(logFile);
  // Closed here: a close that fails (a network file system's failed
  // write-back) leaves the file abandoned, not closed again by the C++
  // interface's destructor, which would crash.
  for (std::shared_ptr<H5::H5File>* input : {&h5Input, &h5CalibrationPose1, &h5CalibrationPose2}) {
    hdf::CloseFile(*input);
  }
  runFiles.reset();
  // A run without -o and -d keeps none of its results: say so where the user
  // looks, not only in the log.
  if (!AnyNamed(outputFile) && !AnyNamed(detailsFile)) {
    std::cerr << "No output file (-o) or details file (-d) was given: "
              << (logKept ? "no results were written, only the log." : "nothing was written.") << std::endl;
  }
  return kept ? status : GetMessageInteger(STD_EXCEPTION_CAUGHT);
}

int Application::RunCaptured() {
  // False only while the files are being made: a failure before leaves none
  // to record it in, one after finds them all.
  bool filesMade = true;
  try {
    CheckAndOpenInputs(*this);
    filesMade = false;
    OpenWrittenFiles(*this);
    filesMade = true;
    // Applied above; once more so that their warnings reach the log.
    LabelMap::Reset();
    LabelMap::ParseCommandLineParameters(sensorLabel);
    // With several recordings each recording's status is the test's own.
    if (!severalRecordings) {
      hdf::WriteH5Attribute(h5Details, "/startedProcessing", 1.0);
    }
    Analyze();
    if (!severalRecordings) {
      hdf::WriteH5Attribute(h5Details, "/finishedProcessing", 1.0);
    }
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return 0;
  } catch (const std::bad_alloc&) {
    NoteMemoryExhaustion();
    return kStandardExceptionStatus;
  } catch (const Message& caught) {
    ReportOnStandardError("Caught QUMO Error: " + caught.developerMessage, caught);
    Message message = caught;
    // Code 0 means "no message"; it must neither pass as success nor reach
    // the message writer, which refuses it.
    const bool coded = message.code != NO_MESSAGE;
    // A refusal while the files were being made (RunFiles::Create) has
    // removed those made so far.
    if (filesMade) {
      RecordFailure(*this, true, "Application caught an QUMO exception.", coded ? &message : nullptr);
    }
    return coded ? message.MessageInteger() : GetMessageInteger(UNKNOWN_ERROR);
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR << "Application Caught a std::logic_error. Probably thrown by Armadillo.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::cout << "main() caught a logic error: '" << error.what() << "' Best to investigate. \n" << std::flush;
    std::cerr << "Logic Exception: " << error.what() << std::endl;
    RecordFailure(*this, filesMade,
                  std::string("Application caught a standard logic exception, possibly thrown by Armadillo. Here is "
                              "the error message: ") +
                      error.what(),
                  nullptr);
    return kLogicErrorStatus;
  } catch (const std::runtime_error& error) {
    QUMO_LOG_ERROR << "Application Caught a std::runtime_error.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::cout << "Application caught a runtime error: '" << error.what() << "' Best to investigate. \n" << std::flush;
    std::cerr << "Runtime Exception: " << error.what() << std::endl;
    RecordFailure(*this, filesMade,
                  std::string("Application caught a standard runtime exception, possibly thrown by Armadillo. Here "
                              "is the error message: ") +
                      error.what(),
                  nullptr);
    return kRuntimeErrorStatus;
  } catch (const std::exception& error) {
    QUMO_LOG_ERROR << "Application caught unexpected std::exception: " << error.what();
    std::cerr << "Standard Library Exception: " << error.what() << std::endl;
    RecordFailure(*this, filesMade, std::string("Application caught an unexpected standard exception: ") + error.what(),
                  nullptr);
    return kStandardExceptionStatus;
  } catch (const H5::Exception& error) {
    const std::string what = error.getFuncName() + ": " + error.getDetailMsg();
    if (!FailureFollowsRefusedWrite()) {
      QUMO_LOG_ERROR << "Application caught an HDF5 library exception: " << what;
      std::cout << "Application caught an HDF5 library exception.\n" << std::flush;
      std::cerr << "HDF5 Library Exception: " << what << std::endl;
    }
    RecordFailure(*this, filesMade, "Application caught an HDF5 library exception: " + what, nullptr);
    return kUnknownErrorStatus;
  } catch (...) {
    if (!FailureFollowsRefusedWrite()) {
      QUMO_LOG_ERROR << "Application caught some other type of error. Best to investigate.";
      std::cout << "Application caught a non-standard exception.\n" << std::flush;
      std::cerr << "Caught some unknown type of error" << std::endl;
    }
    // Neither the files nor the person running the program can be told what
    // ended the run: its files are not kept.
    NoteUnrecordedFailure("the run ended by an error of an unknown kind, which its files cannot say");
    return kUnknownErrorStatus;
  }
}

}  // namespace qumo
