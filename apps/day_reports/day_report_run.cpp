/*
 * Runs the daily-life analysis for two programs through one code path; the variant decides the
 * options, the results file and how a coded message ends the run. RunDayReport parses the command
 * line, checks paths and input, and then lets RunStages create the files and go through tremor,
 * time statistics, stillness, gait and turns in that order. Tremor, gait and turns work on one
 * shared MonitorSet, and the steps found by the gait stage are passed on to turn detection. Stages
 * report failure by throwing: RunDayReport records the failure, picks the status, and lets a
 * failed Keep override it.
 */
#include "day_reports/day_report_run.h"

#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "application/command_line_rules.h"
#include "application/program_process.h"
#include "application/run/guarded_write.h"
#include "application/run/program_checks.h"
#include "application/run/run_files.h"
#include "application/unused_options.h"
#include "day_reports/recording_helpers.h"
#include "day_reports/spectrograms_statistics.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_notifications.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "recording/time_statistics.h"
#include "turning/turn_detector.h"
#include "upper_limb/tremor_detector.h"

namespace qumo::dayreport {

namespace {

const char* const kDescription =
    "This application performs continuous monitoring analysis during normal daily activities";

// Both programs accept -m and PassiveDayReport also -o, and neither uses
// them: their help and their standard error say why.
constexpr char kOutputNotUsed[] = "the legacy layout has no writer. The metrics go to the file named with -z.";
constexpr char kSummaryNotUsed[] = "the tremor detector takes no summary file.";

// Plain copies of the option values, because the TCLAP arguments they come from live only as long
// as Parse runs.
struct CommandLine {
  std::string input;
  // The results file of the Continuous variant. For Passive the path is only checked and named in
  // messages; no file is created for it.
  std::string output;  // -o
  std::string legacy;  // -z, PassiveDayReport only
  std::string details;
  // Checked against the written paths and named in messages, but handed to no stage.
  std::string summary;
  std::string log;
  std::string logLevel;
  std::string subject;
  std::vector<std::string> sensorLabels;
  bool tremor = false;
  // 0 and 2 go through all the stages; any other value, a negative one included, stops after the
  // tremor step. Only 0 has the log replaced instead of appended to.
  int stage = 0;
};

CommandLine Parse(int argc, char** argv, DayReportVariant variant) {
  const bool passive = variant == DayReportVariant::Passive;
  // The message field stays empty because the description goes to ProgramOutput. TCLAP keeps
  // pointers to that object and to the two rules below, so all three must stay alive until parse
  // has returned.
  TCLAP::CmdLine commandLine("", ' ', "1.0", true);
  ProgramOutput output(kDescription);
  commandLine.setOutput(&output);
  LogLevelRule logLevelRule;
  SensorLabelRule sensorLabelRule;
  const std::string kString = "string";
  TCLAP::ValueArg<std::string> inputArg("i", "inputFilename", "The source file to perform analysis on (required)", true,
                                        "", kString, commandLine);
  TCLAP::ValueArg<std::string> outputArg(
      "o", "outputFilename",
      std::string("The complete file path for the output data") + (passive ? UnusedInHelp(kOutputNotUsed) : ""), false,
      "", kString, commandLine);
  // Building an argument with commandLine registers it, so -z is created for Passive only and
  // Continuous refuses it as unknown. The pointer keeps the argument alive beyond the if block,
  // through parse, and is null for Continuous, which leaves legacy empty.
  std::unique_ptr<TCLAP::ValueArg<std::string>> legacyArg;
  if (passive) {
    legacyArg = std::make_unique<TCLAP::ValueArg<std::string>>(
        "z", "legacyFilename", "The complete file path for the output data in the legacy file format for Halden", false,
        "", kString, commandLine);
  }
  TCLAP::ValueArg<std::string> detailsArg("d", "detailsFile",
                                          "The file to write detailed and intermediate analysis results to (optional)",
                                          false, "", kString, commandLine);
  TCLAP::ValueArg<std::string> summaryArg(
      "m", "summaryFilename", "The complete file path for the subject's summary file" + UnusedInHelp(kSummaryNotUsed),
      false, "", kString, commandLine);
  TCLAP::ValueArg<std::string> logArg("l", "logFile",
                                      "Direct logging to a specified file (output to stdout by default)", false, "",
                                      kString, commandLine);
  TCLAP::ValueArg<std::string> logLevelArg(
      "L", "logLevel", "The verbosity of the log output [debug, info, warn, error]. The default is \"warn\"", false,
      "warn", &logLevelRule, commandLine);
  TCLAP::ValueArg<std::string> subjectArg("s", "subjectCode",
                                          "Subject code. Typically a letter followed by a 3 digit number.", false, "",
                                          kString, commandLine);
  TCLAP::MultiArg<std::string> sensorLabelArg(
      "S", "sensorLabel",
      std::string("A custom mapping of a ") + (passive ? "location code" : "body site") +
          " to a sensor label (-S \"RIGHT_FOOT=R Foot\" or \"RIGHT_FOOT+=R Foot\"). The default is no custom "
          "mapping(s).",
      false, &sensorLabelRule, commandLine);
  TCLAP::SwitchArg tremorArg("t", "detectTremor", "Include tremor detection in analysis", commandLine, false);
  TCLAP::ValueArg<int> stageArg("p", "processingStage", "What stage of processing should this use (0 = All, Default)",
                                false, 0, "int", commandLine);
  commandLine.parse(argc, argv);
  CommandLine values;
  values.input = inputArg.getValue();
  values.output = outputArg.getValue();
  values.legacy = legacyArg ? legacyArg->getValue() : std::string();
  values.details = detailsArg.getValue();
  values.summary = summaryArg.getValue();
  values.log = logArg.getValue();
  values.logLevel = logLevelArg.getValue();
  values.subject = subjectArg.getValue();
  values.sensorLabels = sensorLabelArg.getValue();
  values.tremor = tremorArg.getValue();
  values.stage = stageArg.getValue();
  return values;
}

// The run's files, in the run's folder until the end.
struct DayFiles {
  // Both handles are null until RunStages has created the files, so a handler may meet them empty
  // when an earlier check fails.
  std::shared_ptr<H5::H5File> details;
  std::shared_ptr<H5::H5File> results;  // -z of PassiveDayReport, -o of ContinuousDayReport
};

// What is checked before any file is touched: every written path against
// the read ones and each other (INVALID_ARGUMENT), the input's presence and
// structure (INVALID_FILE) and that the recording model accepts it; the -S
// mappings are applied here, once. Returns the input opened read-only: the
// one handle every stage reads it through.
std::shared_ptr<H5::H5File> CheckBeforeRun(const CommandLine& line, DayReportVariant variant, RunFiles& run) {
  // -o is checked in both variants, even though Passive does not write it; -z joins the list only
  // where the option exists.
  std::vector<WrittenPath> written = {{"-o", line.output}, {"-d", line.details}, {"-l", line.log}};
  if (variant == DayReportVariant::Passive) {
    written.insert(written.begin(), {"-z", line.legacy});
  }
  LogToConsoleUntilChecked(line.logLevel, !line.log.empty());
  // At processing stage 0 the log is one of the run's files, replaced like
  // the others; at any other stage it is appended to.
  return CheckAndOpenInput(line.input, {line.summary}, written, line.sensorLabels, "main()", run, line.stage != 0);
}

// One line on the standard error per option given that the program accepts
// but does not use.
void ReportUnusedOptions(const CommandLine& line, DayReportVariant variant) {
  if (variant == DayReportVariant::Passive) {
    ReportUnusedOption("-o", line.output, kOutputNotUsed);
  }
  ReportUnusedOption("-m", line.summary, kSummaryNotUsed);
}

// A run without a results or details file analyses the whole day and keeps
// none of it: say so before the hours of work start, and which option keeps
// what.
void ReportNothingKept(const CommandLine& line, DayReportVariant variant) {
  const bool passive = variant == DayReportVariant::Passive;
  // For Passive an -o path does not count as a place for results: with -o alone the warning still
  // appears, because nothing is written there.
  if ((passive ? line.legacy : line.output).empty() && line.details.empty()) {
    const std::string results = passive ? "-z" : "-o";
    std::cerr << "No results file (" << results << ") or details file (-d) was given: the day will be analysed and "
              << "nothing of it kept. " << results << " keeps the metrics, -d the details." << std::endl;
  }
}

// The run from the set-up to the end; returns 0 or throws.
int RunStages(const CommandLine& line, DayReportVariant variant, const std::shared_ptr<H5::H5File>& input,
              RunFiles& run, DayFiles& files) {
  const bool passive = variant == DayReportVariant::Passive;
  const bool logReplaced = line.stage == 0;
  // The order of these lists fixes the indexes used below: hdf[0] is the details file and hdf[1]
  // the results file, whichever option names it. The log's path is passed only at stage 0 and is
  // empty otherwise.
  const RunFiles::Created created =
      run.Create({{"-d", line.details}, {passive ? "-z" : "-o", passive ? line.legacy : line.output}},
                 {{"-l", logReplaced ? line.log : ""}}, true);
  files.details = created.hdf[0];
  files.results = created.hdf[1];
  // Has to follow Create, because at stage 0 the log is itself one of the files created there.
  run.LogTo(line.log, line.logLevel);
  QUMO_LOG_DEBUG << "Initialized debug log file";
  QUMO_LOG_DEBUG << "logFilePath = " << line.log;

  if (files.details) {
    hdf::WriteH5Attribute(files.details, "/startedProcessing", 1.0);
  }
  if (!line.subject.empty()) {
    QUMO_LOG_DEBUG << "Writing subject code and finished processing flag";
    hdf::WriteH5Attribute(files.details, "/Subject/subjectCode", line.subject, true);
  }
  if (passive && !line.output.empty()) {
    QUMO_LOG_INFO << "The legacy-layout output (-o) has no writer: '" << line.output << "' is not written.";
  }

  // True for Passive at every stage, for Continuous only at stages 0 and 1; Continuous with -p 2
  // therefore passes false.
  const bool metadata = passive || line.stage == 0 || line.stage == 1;
  monitors::MonitorSet recording(input, files.results, files.details, metadata);
  recording.SetBiasRemoval(true);
  if (passive) {
    QUMO_LOG_INFO << "processingStage = " << line.stage;
  }

  // Depends on -t alone and not on the stage: -p 3 -t still searches the wrists before the return
  // below. A wrist without a sensor is skipped, not treated as an error.
  if (line.tremor) {
    if (!line.summary.empty()) {
      QUMO_LOG_INFO << "The tremor detector takes no summary file: '" << line.summary << "' is not read.";
    }
    // One detector: it searches again for each new location.
    TremorDetector detector(recording);
    for (const monitors::Location wrist : {monitors::LeftWrist, monitors::RightWrist}) {
      if (recording.IncludesMonitorLocation(wrist)) {
        detector.SetLocation(wrist);
        detector.DetectTremor();
        detector.WriteHaldenOutput();
        // This wrist is finished once its output is written, so its data is let go before the
        // other wrist is searched.
        recording.ClearSensorData(wrist);
      }
    }
  }
  // With -p 1, for example, the run ends here with status 0, having done no more than the tremor
  // step, and /finishedProcessing is not written.
  if (line.stage != 0 && line.stage != 2) {
    return 0;
  }

  time::WriteMonitorTimeStatistics(recording, "/Algorithms/Synchronization");
  if (!passive) {
    WriteRecordingStatistics(input, files.details, variant);
  }
  // Gets the input handle and not the MonitorSet, so settings made on recording, such as the bias
  // removal, are not passed to it.
  EstimateStillness(input, files.details, variant);

  // Stays empty when the foot sensors are missing; turn detection then runs without steps.
  arma::vec steps;
  if (AreFootSensorsInFile(input, variant)) {
    QUMO_LOG_DEBUG << "Found sensors for both feet";
    GaitWatchFeet feet(recording);
    SaveGaitSpectrograms(feet, variant);
    feet.DetectGait();
    feet.WriteHaldenOutput();
    // Copied out because feet ends with this block, while the turn detector needs the steps after
    // it.
    steps = feet.allStepsEpochDays;
    recording.ClearSensorData();
  }

  QUMO_LOG_DEBUG << "Creating TurnDetector object";
  TurnDetector turns(recording);
  const arma::vec column = StepColumnForTurns(steps);
  // Without a single finite step the setter is not called and the detector keeps the state it was
  // constructed with.
  if (!column.is_empty()) {
    turns.SetStepEpochDays(column);
  }
  // Detection writes the turn metrics to the output file itself.
  turns.DetectTurns();
  QUMO_LOG_DEBUG << "Finished turn detection";
  hdf::WriteH5Attribute(files.details, "/finishedProcessing", 1.0);
  return 0;
}

// Marks the details file only, and does nothing while that file does not exist. Note and flag are
// guarded separately, so that a note that cannot be written does not cost the flag.
void MarkFailure(const DayFiles& files, const std::string& note) {
  if (files.details) {
    WriteGuarded([&] { hdf::H5ErrorNotification(files.details, note); });
    WriteGuarded([&] { hdf::WriteH5Attribute(files.details, "/errorDuringProcessing", 1.0); });
  }
}

// The message in the details and then the results file.
void RecordMessage(const DayFiles& files, const Message& message) {
  // The caught message arrives as const, so the writes go through a copy.
  Message copy = message;
  WriteGuarded([&] { copy.WriteToHDF(files.details); });
  WriteGuarded([&] { copy.WriteToHDF(files.results); });
}

}  // namespace

// Drops NaN and infinite values and sorts the rest in ascending order; duplicates stay. {3.2, NaN,
// 1.5} becomes {1.5, 3.2} with a warning that counts 1 dropped value, and an empty input gives an
// empty result without a warning.
arma::vec StepColumnForTurns(const arma::vec& stepEpochDays) {
  const arma::uvec finite = arma::find_finite(stepEpochDays);
  if (finite.n_elem != stepEpochDays.n_elem) {
    QUMO_LOG_WARNING << "Dropped " << stepEpochDays.n_elem - finite.n_elem
                     << " step epoch days that were not finite before turn detection.";
  }
  // The filter must come first, because arma::sort refuses a vector that contains NaN with an
  // error.
  return arma::sort(arma::vec(stepEpochDays.elem(finite)));
}

// Returns 0 for a completed run, 81 for a command line TCLAP refused, 82 for a logic error, 83 for
// a runtime error and 84 for other failures, memory exhaustion included. A coded message gives its
// own number for Passive and 84 for Continuous. If the files cannot be kept, the number of
// STD_EXCEPTION_CAUGHT replaces any of these except 81, which returns before there are files.
int RunDayReport(int argc, char** argv, DayReportVariant variant) {
  const bool passive = variant == DayReportVariant::Passive;
  CommandLine line;
  // Parsing has its own try block, ahead of run and files: at this point there is no file to
  // record the failure in and nothing to keep, so the handler returns directly.
  try {
    line = BeforeTheRun([&] { return Parse(argc, argv, variant); });
  } catch (const TCLAP::ArgException& error) {
    QUMO_LOG_ERROR << "main() Caught a TCLAP exception";
    std::cerr << "TCLAP Error: " << error.error() << " for arg " << error.argId() << std::endl;
    return 81;
  }
  // Declared outside the try block because Keep has to be called after every handler below, not
  // only after success.
  std::unique_ptr<RunFiles> run;
  DayFiles files;
  int status = 0;
  try {
    run = BeforeTheRun([] { return std::make_unique<RunFiles>("main()"); });
    const std::shared_ptr<H5::H5File> input = CheckBeforeRun(line, variant, *run);
    // Only a run that will go on may call an option accepted or warn that
    // nothing is kept.
    ReportUnusedOptions(line, variant);
    ReportNothingKept(line, variant);
    status = RunStages(line, variant, input, *run, files);
    if (passive) {
      QUMO_LOG_INFO << "Leaving PassiveDayReport normally";
    } else {
      QUMO_LOG_DEBUG << "All done";
    }
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is neither a logic nor a runtime error, so without this handler it would fall
    // to the catch-all, which builds strings and writes to the files. The status is 84 either way.
    NoteMemoryExhaustion();
    status = 84;
  } catch (const Message& message) {
    if (passive) {
      RecordMessage(files, message);
      // Set directly and not through MarkFailure: the message already stands in the files, so no
      // separate note is added.
      WriteGuarded([&] { hdf::WriteH5Attribute(files.details, "/errorDuringProcessing", 1.0); });
      ReportOnStandardError(message.name, message);
      status = message.MessageInteger();
    } else {
      // No status of this program carries a code: the message goes to both
      // files and the standard error, the status is that of any other error.
      QUMO_LOG_ERROR << "main() caught some other type of error. Best to investigate.";
      RecordMessage(files, message);
      std::printf("main() caught an unexpected error. Go figure it out.\n");
      ReportOnStandardError("Caught some unknown type of error: " + message.name, message);
      MarkFailure(files, "Main caught an unexpected error.");
      status = 84;
    }
  } catch (const std::logic_error& error) {
    // Derived types such as std::out_of_range and std::invalid_argument end here too; Armadillo
    // throws std::logic_error for mismatched sizes, for example.
    QUMO_LOG_ERROR << "main() Caught a std::logic_error. Probably thrown by Armadillo.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::printf("main() caught a logic error: '%s' Best to investigate. \n", error.what());
    std::cerr << "Logic Error: " << error.what() << std::endl;
    MarkFailure(files,
                std::string("Main caught a standard logic error, possibly thrown by Armadillo. Here is the error "
                            "message: ") +
                    error.what());
    status = 82;
  } catch (const std::runtime_error& error) {
    // Also takes derived types such as std::overflow_error; Armadillo throws std::runtime_error
    // when a decomposition fails, for example.
    QUMO_LOG_ERROR << "main() Caught a std::runtime_error.";
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::printf("main() caught a runtime error: '%s' Best to investigate. \n", error.what());
    std::cerr << "Runtime Error: " << error.what() << std::endl;
    MarkFailure(files,
                std::string("Main caught a standard runtime error, possibly thrown by Armadillo. Here is the error "
                            "message: ") +
                    error.what());
    status = 83;
  } catch (...) {
    // H5::Exception does not derive from std::exception, so HDF5 errors that reach this function
    // land here. When the failure follows a refused write the general texts are left out, but the
    // details file is marked and the status is 84 in both cases.
    if (!FailureFollowsRefusedWrite()) {
      QUMO_LOG_ERROR << "main() caught some other type of error. Best to investigate.";
      std::printf("main() caught an unexpected error. Go figure it out.\n");
      std::cerr << "Caught some unknown type of error" << std::endl;
    }
    MarkFailure(files, "Main caught an unexpected error.");
    status = 84;
  }
  // A null run means its construction failed, so there is nothing to keep and the status stands.
  // Otherwise Keep is called after failures as well, and a false result replaces even a status of
  // 0.
  const bool kept = !run || run->Keep();
  run.reset();
  return kept ? status : GetMessageInteger(STD_EXCEPTION_CAUGHT);
}

}  // namespace qumo::dayreport
