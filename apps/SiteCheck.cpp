// SiteCheck: where on the body the most active sensor of a short recording
// was worn, optionally checked against the location the caller expected
// (-x), and on request the message and metric code tables (-c, -m). Every
// sensor must deliver accelerometer, gyroscope and orientation at exactly
// 128 Hz with its radio in the recording's wireless group.
//
// Nothing is touched before the command line and the files are checked (a
// file written must be none read nor another written; the input must open as
// a recording; the delays must lie within it; -x must hold no white space
// around its code). The output and details files and the code tables are
// then written under temporary names and moved into place together when the
// run ends, or removed when one of them could not be written; the log is
// appended to. Once the command line has been parsed, every failure ends as
// a coded message in both files whose code number is the exit status.
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/command_line_rules.h"
#include "application/program_process.h"
#include "application/run/guarded_write.h"
#include "application/run/program_checks.h"
#include "application/run/run_files.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "metrics/metric_code_table.h"
#include "recording/analysis_setup.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"
#include "upper_limb/location_detector.h"

namespace {

using qumo::Message;
using qumo::MessageCode;

constexpr char kFunctionName[] = "SiteCheck - main(int argc, char **argv)";

// The status of an expected location that differs from the detected one.
constexpr int kWrongLocationStatus = 1;

struct Options {
  std::string input;
  std::string details;
  std::string output;
  double startDelay = 0.0;  // s
  double endDelay = 0.0;    // s
  std::string logFile;
  std::string logLevel;
  std::string subjectCode;
  std::vector<std::string> sensorLabels;
  std::string expectedLocation;
  std::string messageCodeTable;
  std::string metricCodeTable;
};

// The files of the run; the handles stay empty until the files are created
// (or, for the input, opened).
struct Files {
  std::shared_ptr<H5::H5File> input;
  std::shared_ptr<H5::H5File> output;
  std::shared_ptr<H5::H5File> details;
};

Options ParseCommandLine(int argc, char** argv) {
  const std::string kString = "string";
  const std::string kDouble = "double";
  TCLAP::CmdLine commandLine(
      "This application finds the most active sensor location of a brief recording and checks it against an "
      "expected location.",
      ' ', "1.0", true);
  qumo::ProgramOutput output("");
  commandLine.setOutput(&output);
  qumo::LogLevelRule logLevelRule;
  qumo::SensorLabelRule sensorLabelRule;

  TCLAP::ValueArg<std::string> inputArg("i", "inputFilename", "The source file to perform analysis on (required)",
                                        false, "", kString);
  TCLAP::ValueArg<std::string> detailsArg("d", "detailsFile",
                                          "The file to write detailed and intermediate analysis results to (optional)",
                                          false, "", kString);
  TCLAP::ValueArg<std::string> outputArg("o", "outputFilename", "The complete file path for the output data", false, "",
                                         kString);
  TCLAP::ValueArg<double> startDelayArg(
      "s", "startDelay", "The start delay before the performance portion of the trial", false, 0.0, kDouble);
  TCLAP::ValueArg<double> endDelayArg("e", "endDelay", "The end delay after the performance portion of the trial",
                                      false, 0.0, kDouble);
  TCLAP::ValueArg<std::string> logFileArg(
      "l", "logFile", "Direct logging to a specified file (output to stdout by default)", false, "", kString);
  TCLAP::ValueArg<std::string> logLevelArg(
      "L", "logLevel", "The verbosity of the log output [debug, info, warn, error]. The default is \"warn\"", false,
      "warn", &logLevelRule);
  TCLAP::ValueArg<std::string> subjectCodeArg(
      "C", "subjectCode", "Subject code. Typically a letter followed by a 3 digit number.", false, "", kString);
  TCLAP::MultiArg<std::string> sensorLabelArg(
      "S", "sensorLabel",
      "A custom mapping of a location code to a sensor label (-S \"RIGHT_FOOT=R Foot\" or \"RIGHT_FOOT+=R Foot\"). "
      "The default is no custom mapping(s).",
      false, &sensorLabelRule);
  TCLAP::ValueArg<std::string> locationCodeArg("x", "locationCode",
                                               "Specification of sensor location code that is expected to be the "
                                               "most active during the recording (-x \"RIGHT_WRIST\").",
                                               false, "", kString);
  TCLAP::ValueArg<std::string> messageTableArg("c", "messageCodeTableFilename",
                                               "The file path for the CSV message code table.", false, "", kString);
  TCLAP::ValueArg<std::string> metricTableArg("m", "metricCodeTableFilename",
                                              "The file path for the CSV metric code table.", false, "", kString);
  for (TCLAP::Arg* argument : std::initializer_list<TCLAP::Arg*>{
           &inputArg, &detailsArg, &outputArg, &startDelayArg, &endDelayArg, &logFileArg, &logLevelArg, &subjectCodeArg,
           &sensorLabelArg, &locationCodeArg, &messageTableArg, &metricTableArg}) {
    commandLine.add(argument);
  }
  commandLine.parse(argc, argv);

  Options options;
  options.input = inputArg.getValue();
  options.details = detailsArg.getValue();
  options.output = outputArg.getValue();
  options.startDelay = startDelayArg.getValue();
  options.endDelay = endDelayArg.getValue();
  options.logFile = logFileArg.getValue();
  options.logLevel = logLevelArg.getValue();
  options.subjectCode = subjectCodeArg.getValue();
  options.sensorLabels = sensorLabelArg.getValue();
  options.expectedLocation = locationCodeArg.getValue();
  options.messageCodeTable = messageTableArg.getValue();
  options.metricCodeTable = metricTableArg.getValue();
  return options;
}

// A message written to the details and then the output file, and the error
// status. Each write stands alone: one that fails must not change the status
// being reported.
void RecordFailure(const Files& files, Message message, bool errorStatus) {
  qumo::WriteGuarded([&] { message.WriteToHDF(files.details); });
  qumo::WriteGuarded([&] { message.WriteToHDF(files.output); });
  if (errorStatus) {
    qumo::WriteGuarded([&] { qumo::hdf::WriteH5Attribute(files.details, "/errorDuringProcessing", 1.0); });
  }
}

// What a handler records for a failure that is no coded message: an
// UNKNOWN_ERROR record, then the handler's own code with the origination and
// the reason, in both files. Returns the code's number.
int RecordCaught(const Files& files, MessageCode code, const std::string& reason, bool errorStatus = true) {
  RecordFailure(files, Message(qumo::UNKNOWN_ERROR), false);
  Message message(code);
  message.origination = kFunctionName;
  message.specificMessage = reason;
  RecordFailure(files, message, errorStatus);
  return message.MessageInteger();
}

// Writes a code table (-c, -m) to its temporary file `temporary` ("" when no
// table was asked for). One that could not be written keeps the run's files
// out in the end; the run goes on.
void WriteTable(qumo::RunFiles& run, const std::string& temporary, void (*write)(const std::string&)) {
  if (temporary.empty()) {
    return;
  }
  try {
    write(temporary);
  } catch (const Message& refused) {
    run.NoteWriteFailure(temporary, refused.specificMessage);
  }
}

// Steps of a run after parsing; returns the exit status of a run that ends
// without an exception.
int Run(const Options& options, Files& files, qumo::RunFiles& run) {
  qumo::LogToConsoleUntilChecked(options.logLevel, !options.logFile.empty());
  files.input = qumo::CheckAndOpenInput(options.input, {},
                                        {{"-o", options.output},
                                         {"-d", options.details},
                                         {"-l", options.logFile},
                                         {"-c", options.messageCodeTable},
                                         {"-m", options.metricCodeTable}},
                                        options.sensorLabels, kFunctionName, run, true);
  qumo::CheckTrialDelays(files.input, options.startDelay, options.endDelay, kFunctionName);
  // A blank-padded code would otherwise be refused only after the detector
  // has run and the files have been replaced.
  const std::string expected = qumo::TrimWhitespace(options.expectedLocation);
  qumo::AssertCondition(options.expectedLocation == expected, kFunctionName, qumo::INVALID_ARGUMENT,
                        expected.empty() ? "-x holds only white space: give a location code such as LEFT_WRIST, or "
                                           "leave -x out."
                                         : "-x '" + options.expectedLocation +
                                               "' has white space around the location code: give -x " + expected + ".");
  // Without -o and -d the run prints nothing and keeps nothing: say so
  // before it starts, and what each option keeps.
  if (options.output.empty() && options.details.empty()) {
    std::cerr << "No output file (-o) or details file (-d) was given: the detection's results will not be kept. -o "
                 "keeps the trial's duration, -d the detection results; "
              << (options.expectedLocation.empty()
                      ? "with -x, the exit status would say whether the most active sensor was at the location "
                        "expected."
                      : "the exit status still says whether the most active sensor was at -x (1 when not).")
              << std::endl;
  }

  const qumo::RunFiles::Created created =
      run.Create({{"-o", options.output}, {"-d", options.details}},
                 {{"-c", options.messageCodeTable}, {"-m", options.metricCodeTable}}, false);
  files.output = created.hdf[0];
  files.details = created.hdf[1];
  // Only a run whose files could all be created appends to the log: a
  // refused one leaves it as it was.
  run.LogTo(options.logFile, options.logLevel);
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!options.subjectCode.empty()) {
    QUMO_LOG_DEBUG << "Writing subject code and finished processing flag";
    qumo::hdf::WriteH5Attribute(files.details, "/Subject/subjectCode", options.subjectCode, false);
  }
  // Applied by the checks; once more so that their warnings reach the log.
  qumo::LabelMap::Reset();
  qumo::LabelMap::ParseCommandLineParameters(options.sensorLabels);
  WriteTable(run, created.text[0], [](const std::string& path) { qumo::WriteCodeTable(path); });
  WriteTable(run, created.text[1], qumo::WriteMetricCodeTable);

  qumo::monitors::MonitorSet recording(files.input, files.output, files.details);
  std::vector<qumo::monitors::Requirement> requirements;
  for (const qumo::monitors::Location location : recording.GetLocations()) {
    requirements.push_back(
        qumo::monitors::Requirement::At(location).Inertial().WithOrientation().WithRadio().ExactRate(128.0));
  }
  recording.CheckRequirements(requirements);
  recording.SetStartDelay(options.startDelay);
  recording.SetEndDelay(options.endDelay);
  qumo::LocationDetector detector(recording, options.startDelay, options.endDelay);
  const qumo::monitors::Location detected = detector.Detect();

  if (!options.expectedLocation.empty()) {
    if (!qumo::IsValidLocationCode(options.expectedLocation)) {
      const std::string reason =
          "PlacementCheck application called with invalid location code argument: " + options.expectedLocation;
      RecordCaught(files, qumo::INVALID_LOCATION_ARGUMENT, reason);
      QUMO_LOG_ERROR << "Returning early due to error. Didn't get a valid location code";
      Message reported(qumo::INVALID_LOCATION_ARGUMENT);
      reported.specificMessage = reason;
      qumo::ReportOnStandardError(reported.name, reported);
      return qumo::GetMessageInteger(qumo::INVALID_LOCATION_ARGUMENT);
    }
    const qumo::monitors::Location expected = qumo::monitors::GetLocationFromLocationCode(options.expectedLocation);
    if (expected != detected) {
      Message message(qumo::WRONG_SENSOR_LOCATION);
      message.origination = kFunctionName;
      message.specificMessage = "The most active sensor location during this recording was found to be " +
                                qumo::monitors::GetLocationString(detected) + ", but was expected at " +
                                qumo::monitors::GetLocationString(expected);
      message.LogError();
      RecordFailure(files, message, true);
      QUMO_LOG_DEBUG << "Returning early because location expected did not match the most active sensor location.";
      qumo::ReportOnStandardError(message.name, message);
      return kWrongLocationStatus;
    }
  }

  qumo::WriteDuration(recording);
  qumo::hdf::WriteH5Attribute(files.details, "/finishedProcessing", 1.0);
  QUMO_LOG_DEBUG << "Exiting main() normally.";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qumo::StartProgram();
  Files files;
  Options options;
  std::unique_ptr<qumo::RunFiles> run;
  int status = 0;
  try {
    options = qumo::BeforeTheRun([&] { return ParseCommandLine(argc, argv); });
    run = qumo::BeforeTheRun([] { return std::make_unique<qumo::RunFiles>(kFunctionName); });
    status = Run(options, files, *run);
  } catch (const std::bad_alloc&) {
    qumo::NoteMemoryExhaustion();
    status = qumo::GetMessageInteger(qumo::STD_EXCEPTION_CAUGHT);
  } catch (const TCLAP::ArgException& error) {
    std::cout << "Caught a TCLAP exception." << std::endl;
    std::cerr << "Caught a TCLAP exception" << std::endl;
    status = RecordCaught(files, qumo::TCLAP_EXCEPTION,
                          "Error: " + error.error() + " for the input argument " + error.argId(), false);
  } catch (const Message& caught) {
    qumo::ReportOnStandardError(caught.name, caught);
    // Code 0 means "no message"; it must neither pass as success nor reach
    // the message writer, which refuses it.
    if (caught.code == qumo::NO_MESSAGE) {
      status = RecordCaught(files, qumo::UNKNOWN_EXCEPTION_CAUGHT, caught.specificMessage);
    } else {
      RecordFailure(files, caught, true);
      status = caught.MessageInteger();
    }
  } catch (const H5::Exception& error) {
    status = RecordCaught(files, qumo::H5_EXCEPTION_CAUGHT, error.getFuncName() + ": " + error.getDetailMsg());
  } catch (const boost::exception& error) {
    status = RecordCaught(files, qumo::BOOST_EXCEPTION_CAUGHT, boost::diagnostic_information(error));
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR << "main() Caught a std::logic_error. Probably thrown by Armadillo. e.what() = " << error.what();
    status = RecordCaught(files, qumo::STD_LOGIC_EXCEPTION_CAUGHT,
                          std::string("May have been thrown by Armadillo. Generic message: ") + error.what());
  } catch (const std::runtime_error& error) {
    QUMO_LOG_ERROR << "main() Caught a std::runtime_error. e.what() = " << error.what();
    status = RecordCaught(files, qumo::STD_RUNTIME_EXCEPTION_CAUGHT, error.what());
  } catch (const std::exception& error) {
    QUMO_LOG_ERROR << "main() Caught a std::exception. e.what() = " << error.what();
    status = RecordCaught(files, qumo::STD_EXCEPTION_CAUGHT, error.what());
  } catch (...) {
    if (!qumo::FailureFollowsRefusedWrite()) {
      QUMO_LOG_ERROR << "main() caught some unknown type of error that is not part of the standard library.";
    }
    status = RecordCaught(files, qumo::UNKNOWN_EXCEPTION_CAUGHT, "");
  }
  const bool kept = !run || run->Keep();
  run.reset();
  return qumo::EndProgram(kept ? status : qumo::GetMessageInteger(qumo::STD_EXCEPTION_CAUGHT));
}
