// The run sequence of a test program: check the command line's files, replace
// the log, details and output files, open the input, run the test and turn
// every failure into records in the open files, console lines and the exit
// status.
#include <H5Cpp.h>

#include <iostream>
#include <stdexcept>

#include "application/application.h"
#include "application/program_checks.h"
#include "application/run_files.h"
#include "foundation/file_utilities.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_notifications.h"
#include "realtime/gait_process_recording.h"

namespace qumo {
namespace {

const std::string kFunctionName = "qumo::Application::RunApplication()";

// Exit statuses of failures that carry no message code.
constexpr int kLogicErrorStatus = 82;
constexpr int kRuntimeErrorStatus = 83;
constexpr int kUnknownErrorStatus = 84;
constexpr int kStandardExceptionStatus = 85;

// Whether an optional file list names any file.
bool AnyNamed(const std::vector<std::string>& list) {
  for (const std::string& path : list) {
    if (!path.empty()) return true;
  }
  return false;
}

std::shared_ptr<H5::H5File> OpenIfPresent(const std::string& path) {
  return FileExists(path) ? hdf::H5OpenFile(path, H5F_ACC_RDONLY) : nullptr;
}

// Everything that can be refused without touching a file, in the order whose
// first failure decides the status: list sizes, written paths, input (its
// structure read in a child process first, then opened as a recording),
// calibration poses (opened read-only). Unknown log levels and malformed
// sensor label mappings never get here: the command line refuses them.
void CheckAndOpenInputs(Application& application) {
  // Until the log file may be replaced, logging goes to the standard output,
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
  for (const auto* list : {&application.logFile, &application.outputFile, &application.detailsFile}) {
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

  // The recording model resolves sensor labels through the label map.
  LabelMap::Reset();
  LabelMap::ParseCommandLineParameters(application.sensorLabel);
  application.h5Input = OpenInputRecordings(inputs, kFunctionName, application.checkInputInChild).back();
  application.h5CalibrationPose1 = OpenIfPresent(application.calibrationPose1);
  application.h5CalibrationPose2 = OpenIfPresent(application.calibrationPose2);
}

// Replaces the log file and creates the details and output files; the log
// first, so that everything after it is logged where the user asked.
void ReplaceWrittenFiles(Application& application) {
  const std::size_t n = application.inputFile.size();
  for (std::size_t i = 0; i < n; ++i) {
    application.logFilePath = PathOrNone(application.logFile, i);
    if (!application.logFilePath.empty()) {
      DeleteExistingFile(application.logFilePath, kFunctionName);
    }
    if (InitializeLogging(application.logFilePath, application.logLevel) != 0) {
      // The log file cannot be created: the run logs to the standard output.
      InitializeLogging("", application.logLevel);
    }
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

  application.recordingDetails.assign(n, nullptr);
  application.recordingOutputs.assign(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string details = PathOrNone(application.detailsFile, i);
    if (!details.empty()) {
      application.recordingDetails[i] = CreatePartialFile(details, kFunctionName, true);
    }
    const std::string output = PathOrNone(application.outputFile, i);
    if (!output.empty()) {
      application.recordingOutputs[i] = CreatePartialFile(output, kFunctionName, true);
    }
  }
  application.h5Details = application.recordingDetails.back();
  application.h5Output = application.recordingOutputs.back();
}

// At the end of a run that got as far as creating them, whether it completed
// or failed: the details and output files are flushed and moved from their
// temporary names to their final ones. The handles stay open (and go on
// writing to the moved files) until the application is destroyed. Returns
// false when a file could not be moved.
bool MoveWrittenFilesIntoPlace(const Application& application) {
  bool moved = true;
  for (std::size_t i = 0; i < application.inputFile.size(); ++i) {
    const std::pair<std::string, const std::vector<std::shared_ptr<H5::H5File>>*> files[] = {
        {PathOrNone(application.detailsFile, i), &application.recordingDetails},
        {PathOrNone(application.outputFile, i), &application.recordingOutputs}};
    for (const auto& [finalPath, handles] : files) {
      if (i >= handles->size() || !(*handles)[i]) {
        continue;
      }
      if (!MoveFileIntoPlace((*handles)[i], finalPath)) {
        moved = false;
      }
      // The real-time engine names its details file after the temporary
      // details file; it follows the details file to its final name.
      const std::string partialCompanion = realtime::gait::CompanionDetailsPath(PartialPath(finalPath));
      if (handles == &application.recordingDetails && FileExists(partialCompanion) &&
          !MoveIntoPlace(partialCompanion, realtime::gait::CompanionDetailsPath(finalPath))) {
        std::cerr << "Could not move the finished file '" << partialCompanion << "'." << std::endl;
        moved = false;
      }
    }
  }
  return moved;
}

// The traces of a failure in the files open at this moment: a note in
// "/Log/Error" of the output and then the details file, the message itself
// (when given) in the details and then the output file, and the error status.
// Each write stands alone: one that fails must neither keep the others from
// being made nor replace the status being reported.
void RecordFailure(const Application& application, const std::string& note, Message* message) {
  const auto guarded = [](const auto& write) {
    try {
      write();
    } catch (...) {
      QUMO_LOG_ERROR << "The failure could not be recorded completely in the output and details files.";
    }
  };
  guarded([&] { hdf::H5ErrorNotification(application.h5Output, note); });
  guarded([&] { hdf::H5ErrorNotification(application.h5Details, note); });
  if (message != nullptr) {
    guarded([&] { message->WriteToHDF(application.h5Details); });
    guarded([&] { message->WriteToHDF(application.h5Output); });
  }
  guarded([&] { hdf::WriteH5Attribute(application.h5Details, "/errorDuringProcessing", 1.0); });
}

}  // namespace

int Application::RunApplication() {
  const int status = RunCaptured();
  if (!MoveWrittenFilesIntoPlace(*this) && status == 0) {
    return GetMessageInteger(STD_EXCEPTION_CAUGHT);
  }
  return status;
}

int Application::RunCaptured() {
  try {
    CheckAndOpenInputs(*this);
    ReplaceWrittenFiles(*this);
    // Applied above; once more so that their warnings reach the log.
    LabelMap::Reset();
    LabelMap::ParseCommandLineParameters(sensorLabel);
    H5::Exception::dontPrint();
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
  } catch (const Message& caught) {
    ReportOnStandardError("Caught QUMO Error: " + caught.developerMessage, caught);
    Message message = caught;
    // Code 0 means "no message"; it must neither pass as success nor reach
    // the message writer, which refuses it.
    const bool coded = message.code != NO_MESSAGE;
    RecordFailure(*this, "Application caught an QUMO exception.", coded ? &message : nullptr);
    return coded ? message.MessageInteger() : GetMessageInteger(UNKNOWN_ERROR);
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR << "Application Caught a std::logic_error. Probably thrown by Armadillo.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::cout << "main() caught a logic error: '" << error.what() << "' Best to investigate. \n" << std::flush;
    std::cerr << "Logic Exception: " << error.what() << std::endl;
    RecordFailure(*this,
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
    RecordFailure(*this,
                  std::string("Application caught a standard runtime exception, possibly thrown by Armadillo. Here "
                              "is the error message: ") +
                      error.what(),
                  nullptr);
    return kRuntimeErrorStatus;
  } catch (const std::exception& error) {
    QUMO_LOG_ERROR << "Application caught unexpected std::exception: " << error.what();
    std::cerr << "Standard Library Exception: " << error.what() << std::endl;
    RecordFailure(*this, std::string("Application caught an unexpected standard exception: ") + error.what(), nullptr);
    return kStandardExceptionStatus;
  } catch (...) {
    QUMO_LOG_ERROR << "Application caught some other type of error. Best to investigate.";
    std::cout << "Application caught a non-standard exception.\n" << std::flush;
    std::cerr << "Caught some unknown type of error" << std::endl;
    RecordFailure(*this, "Application caught an unexpected error.", nullptr);
    return kUnknownErrorStatus;
  }
}

}  // namespace qumo
