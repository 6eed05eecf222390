// The checks every program makes before it touches a file, and its report of
// a failure on the standard error. A program (or the test framework) first
// logs to the console only (LogToConsoleUntilChecked), then refuses in this
// order, each failure a thrown qumo::Message whose code is its exit status:
// a written path that names a file read or another written one, or that
// cannot be written (INVALID_ARGUMENT); a missing input (INVALID_FILE); an
// input whose HDF5 structure crashes the helper process that reads it
// (INVALID_FILE, "damaged") or keeps it reading beyond its bound
// (INVALID_FILE); an input that does not open read-only, or that
// the recording model refuses (its code); start and end delays the recording
// cannot hold (INVALID_ARGUMENT). Only then may it replace its log and create
// its output and details files (run_files.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "application/run/written_paths.h"

namespace H5 {
class H5File;
}

namespace qumo {

class Message;
class RunFiles;

// Logging while nothing may be written yet: to the standard output at
// `logLevel`, and only refusals when a log file is named, since everything
// else belongs in that file once the checks pass.
void LogToConsoleUntilChecked(const std::string& logLevel, bool logFileNamed);

// Each input must exist (all are looked for first; INVALID_FILE "Could not
// find the input file: '<path>'", or that it is not a regular file that can
// be read, for a folder, pipe or device, which is never opened); then, one after the other, it is
// opened once for reading, its structure is read through that open file in a
// helper process when `checkInChild` (input_structure_check.h), the HDF5
// library opens that same open file read-only (never the name again, so the
// file checked is the file read), and it is opened once as a recording
// without files, so that a file the recording model refuses is refused
// before anything is replaced. Returns the read-only handles in the order of
// `inputs`.
std::vector<std::shared_ptr<H5::H5File>> OpenInputRecordings(const std::vector<std::string>& inputs,
                                                             const std::string& functionName, bool checkInChild);

// Refuses with INVALID_FILE, before anything opens it, each path of `paths`
// at which there is something other than a regular file this process may
// read (a folder, a named pipe, a device): opening a pipe blocks until a
// writer comes. A missing file is left to its reader.
void RefuseUnreadableFiles(const std::vector<std::string>& paths, const std::string& functionName);

// A calibration-pose recording when there is a file at `path` (none for an
// empty or missing path, which the joint angles go without): checked and
// opened as an input is by OpenInputRecordings, so that a damaged one ends
// the run before anything is replaced instead of inside the HDF5 library.
std::shared_ptr<H5::H5File> OpenCalibrationRecording(const std::string& path, const std::string& functionName,
                                                     bool checkInChild);

// The checks of a program that reads one recording: CheckWrittenPaths of
// `written` against `input` and `otherReads` (an empty path is none), the
// log ("-l" of `written`): opened for appending by `run` now when
// `logAppended` (RunFiles::OpenAppendedLog), else one the process may write
// (AssertWritable: a read-only earlier log is refused, also where the run
// replaces it), the process-wide label map reset and given the -S
// `sensorLabels` (the recording model resolves labels through it), then
// OpenInputRecordings. Returns the input opened read-only.
std::shared_ptr<H5::H5File> CheckAndOpenInput(const std::string& input, const std::vector<std::string>& otherReads,
                                              const std::vector<WrittenPath>& written,
                                              const std::vector<std::string>& sensorLabels,
                                              const std::string& functionName, RunFiles& run, bool logAppended);

// The trial's start and end delays (-s, -e, in seconds) against the
// recording at `input`, as the recording model will judge them when they are
// set (the same duration, the same comparisons), so that a run is refused
// before it replaces anything instead of after. Throws INVALID_ARGUMENT
// naming the option, its value and the rule: a delay below 0, a start after
// the end of the recording or an end before its start, or both together
// longer than the recording (the duration from the first to the last sample
// of the time base all sensors share).
void CheckTrialDelays(const std::shared_ptr<H5::H5File>& input, double startDelay, double endDelay,
                      const std::string& functionName);

// The report of a failure that ends a run: `headline` on a line of its own
// (the test framework's "Caught QUMO Error: " and the message's title, a
// program's the code name), then what a person can act on: the user text with
// the reason given where it was raised (which names the path or option
// concerned), and the recommended action.
void ReportOnStandardError(const std::string& headline, const Message& message);
// The lines ReportOnStandardError writes.
std::string StandardErrorReport(const std::string& headline, const Message& message);

}  // namespace qumo
