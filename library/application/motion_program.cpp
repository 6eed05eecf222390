/*
 * Wraps an analysis body in one managed run: it sets up the run's files, executes the body, turns
 * what the body throws into an exit status and notes in the files, and then has the files kept or
 * dropped. The body calls Open first, which fills the input, output and details handles shared by
 * the path getters, WriteTrialDuration and the failure handlers. A failure early in Open reaches
 * those handlers while the output and details handles are still null.
 */
#include "application/motion_program.h"

#include <H5Cpp.h>
#include <tclap/ArgException.h>

#include <iostream>
#include <new>
#include <stdexcept>

#include "application/run/exhaustion_ending.h"
#include "application/run/guarded_write.h"
#include "application/run/program_checks.h"
#include "application/run/run_files.h"
#include "application/uncoded_failure_statuses.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_notifications.h"
#include "recording/analysis_setup.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

// The exit status of a command line the program refuses.
constexpr int kCommandLineStatus = 81;

}  // namespace

MotionProgram::MotionProgram(std::string programName, bool notifyOutputOfStandardExceptions)
    : programName_(std::move(programName)), notifyOutputOfStandardExceptions_(notifyOutputOfStandardExceptions) {}

// Defined here because the header only forward-declares RunFiles, and unique_ptr needs the
// complete type to delete it.
MotionProgram::~MotionProgram() = default;

int MotionProgram::RunHeld(const std::function<void()>& body) {
  try {
    // This step lies outside Capture: a refusal here goes to the standard error alone, as there is
    // no output or details file yet to record it in.
    run_ = std::make_unique<RunFiles>(FunctionName());
  } catch (const Message& refused) {
    ReportOnStandardError(refused.name, refused);
    return refused.MessageInteger();
  } catch (const std::bad_alloc&) {
    ReportExhaustionBeforeTheRun();
    return GetMessageInteger(STD_EXCEPTION_CAUGHT);
  }
  const int status = Capture(body);
  // Keep follows Capture because the handlers still write to the files, and it is called after a
  // failed body too. Its result overrides the status: a body that finishes gives 0, but the
  // program returns 48 when Keep returns false.
  const bool kept = run_->Keep();
  // Closed here: a close that fails (a network file system's failed
  // write-back) leaves the file abandoned, not closed again by the C++
  // interface's destructor, which would crash.
  hdf::CloseFile(input_);
  run_.reset();
  return kept ? status : GetMessageInteger(STD_EXCEPTION_CAUGHT);
}

void MotionProgram::Open(const MotionProgramFiles& files) {
  LogToConsoleUntilChecked(files.logLevel, !files.log.empty());
  // The input and the delays are checked before Create runs, so a refusal by either throws before
  // an output or details file is created.
  input_ = CheckAndOpenInput(files.input, {files.configuration},
                             {{"-o", files.output}, {"-d", files.details}, {"-l", files.log}}, files.sensorLabels,
                             FunctionName(), *run_, true);
  CheckTrialDelays(input_, files.startDelay, files.endDelay, FunctionName());
  const std::vector<std::shared_ptr<H5::H5File>> created =
      run_->Create({{"-o", files.output}, {"-d", files.details}}, {}, false).hdf;
  // The positions follow the list passed to Create: 0 is the -o file, 1 the -d file.
  output_ = created[0];
  details_ = created[1];
  // Only a run whose files could all be created appends to the log: a
  // refused one leaves it as it was. The set-up logs on there, and the
  // input is open, so it cannot refuse it.
  files_ = files;
  run_->LogTo(files.log, files.logLevel);
  InitializeAnalysis(input_, nullptr, files.log, files.logLevel, files.sensorLabels);
}

void MotionProgram::WriteTrialDuration() const {
  // Requires an earlier Open, which sets the handles and stores the delays in files_.
  monitors::MonitorSet recording(input_, output_, nullptr);
  recording.SetStartDelay(files_.startDelay);
  recording.SetEndDelay(files_.endDelay);
  WriteDuration(recording);
}

std::string MotionProgram::OutputPath() const { return output_ ? output_->getFileName() : ""; }

std::string MotionProgram::DetailsPath() const { return details_ ? details_->getFileName() : ""; }

std::string MotionProgram::FunctionName() const { return programName_ + " - main()"; }

void MotionProgram::RecordFailure(const std::string& note) const {
  WriteGuarded([&] { hdf::H5ErrorNotification(details_, note); });
  WriteGuarded([&] { hdf::WriteH5Attribute(details_, "/errorDuringProcessing", 1.0); });
}

int MotionProgram::Capture(const std::function<void()>& body) {
  // Does nothing unless the constructor's flag was set, so the handlers below can call it
  // unconditionally.
  const auto notifyOutput = [this](const std::exception& error) {
    if (notifyOutputOfStandardExceptions_) {
      QUMO_LOG_ERROR << "Caught unexpected error: " << error.what();
      WriteGuarded([&] { hdf::H5ErrorNotification(output_, error.what()); });
    }
  };
  // The order of the handlers matters: std::bad_alloc and Message are also std::exceptions, so the
  // general handler has to come after them or it would take them and lose their own statuses.
  try {
    body();
    return 0;
  } catch (const std::bad_alloc&) {
    // Unlike the handlers below, this one builds no text and writes to neither file, since both
    // could need the memory that has just run out.
    NoteMemoryExhaustion();
    return kUnknownErrorStatus;
  } catch (const TCLAP::ArgException& error) {
    QUMO_LOG_ERROR << "main() Caught a TCLAP exception";
    std::cerr << "TCLAP Error: " << error.error() << " for arg " << error.argId() << std::endl;
    return kCommandLineStatus;
  } catch (const Message& caught) {
    // Code 0 means "no message"; it must neither pass as success nor reach
    // the message writer, which refuses it.
    const MessageCode code = caught.code == NO_MESSAGE ? UNKNOWN_ERROR : caught.code;
    // Code and message are replaced together, so a caught code 0 is written to the files as
    // UNKNOWN_ERROR and returned as that number. notifyOutput still receives the caught object,
    // and with it the original text.
    Message message = caught.code == NO_MESSAGE ? Message(UNKNOWN_ERROR) : caught;
    ReportOnStandardError(message.name, message);
    notifyOutput(caught);
    WriteGuarded([&] { message.WriteToHDF(details_); });
    WriteGuarded([&] { message.WriteToHDF(output_); });
    WriteGuarded([&] { hdf::WriteH5Attribute(details_, "/errorDuringProcessing", 1.0); });
    return GetMessageInteger(code);
  } catch (const std::logic_error& error) {
    // Derived types land here as well: std::out_of_range gives 82, just as std::overflow_error
    // gives 83 in the next handler.
    QUMO_LOG_ERROR << "main() Caught a std::logic_error. Probably thrown by Armadillo.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::cout << "main() caught a logic error: '" << error.what() << "' Best to investigate. " << std::endl;
    std::cerr << "Logic Error: " << error.what() << std::endl;
    notifyOutput(error);
    RecordFailure(std::string("Main caught a standard logic error, possibly thrown by Armadillo. Here is the error "
                              "message: ") +
                  error.what());
    return kLogicErrorStatus;
  } catch (const std::runtime_error& error) {
    QUMO_LOG_ERROR << "main() Caught a std::runtime_error.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::cout << "main() caught a runtime error: '" << error.what() << "' Best to investigate. " << std::endl;
    std::cerr << "Runtime Error: " << error.what() << std::endl;
    notifyOutput(error);
    RecordFailure(std::string("Main caught a standard runtime error, possibly thrown by Armadillo. Here is the error "
                              "message: ") +
                  error.what());
    return kRuntimeErrorStatus;
  } catch (const std::exception& error) {
    // Takes standard exceptions outside both families, such as std::bad_cast. Their text can only
    // be passed on here, because Unexpected receives no exception and writes a fixed note.
    notifyOutput(error);
    return Unexpected();
  } catch (...) {
    return Unexpected();
  }
}

int MotionProgram::Unexpected() const {
  // After a refused write, the log entry and console lines are skipped, while the note, the error
  // attribute and the status stay the same.
  if (FailureFollowsRefusedWrite()) {
    RecordFailure("Main caught an unexpected error.");
    return kUnknownErrorStatus;
  }
  QUMO_LOG_ERROR << "main() caught some other type of error. Best to investigate.";
  std::cout << "main() caught an unexpected error. Go figure it out." << std::endl;
  std::cerr << "Caught some unknown type of error" << std::endl;
  RecordFailure("Main caught an unexpected error.");
  return kUnknownErrorStatus;
}

}  // namespace qumo
