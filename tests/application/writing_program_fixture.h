// The seven programs as one table, for the tests of what every program does
// with the files it writes, its standard streams and its input when they
// fail or are not what they seem: each program run as a child process in a
// scratch folder, on an input it analyses, with an output, details and log
// file (and SiteCheck's code tables).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"

namespace qumo::testing {

// ContinuousDayReport ends every coded message with the status of any
// other failure.
constexpr int kContinuousRefusal = 84;

struct WritingProgram {
  std::string name;
  // The option of the file beside the details file: the output, or the day
  // report's results.
  std::string resultsOption;
  // Words a run needs or writes besides -i, the results, -d and -l ("@name":
  // a file in the run's folder).
  std::vector<std::string> more;
  // Whether the program appends to its log instead of replacing it.
  bool appendsLog = false;
  bool ankleWalk = false;
  // The status of a run refused for a written path.
  int refusal = INVALID_ARGUMENT;
  // The status of a run on the program's input whose files are kept: 0, or
  // the code with which an analysis outside this library ends it.
  int kept = 0;
  // Options of written paths that a run checks and never writes.
  std::vector<std::string> checkedOnly;
};

void PrintTo(const WritingProgram& program, std::ostream* out);

// AnkleWalkReport, SiteCheck, PlanarMotionReport, MotionRangeReport,
// JointAngleReport, PassiveDayReport, ContinuousDayReport.
const std::vector<WritingProgram>& WritingPrograms();

class WritingProgramTest : public ApplicationRunTest, public ::testing::WithParamInterface<WritingProgram> {
 protected:
  // The words of a run of in.h5 that writes into `folder` (a name in the
  // scratch folder, "" for the scratch folder itself), with the log `log`
  // ("@" and a name: in that folder; empty: none, the log goes to the
  // standard output) at the debug level.
  std::vector<std::string> Words(const std::string& folder, const std::string& log = "@run.log") const;
  // The names of the files a run of Words writes into its folder.
  std::vector<std::string> WrittenNames(bool withLog = true) const;

  // The program's input at in.h5: the ankle walk for AnkleWalkReport, a
  // still lumbar sensor for the others.
  void WriteProgramInput() const;

  // Runs the program, "@name" words being paths in the scratch folder.
  RunResult RunIt(const std::vector<std::string>& words, const ChildConditions& conditions = {}) const;

  // The complete files of a first run into `folder`, by name.
  std::map<std::string, std::string> WriteEarlierFiles(const std::string& folder,
                                                       const std::string& log = "@run.log") const;

  // The temporary and backup files (".partial-", ".earlier-") in `folder`.
  std::vector<std::string> LeftOverFiles(const std::string& folder) const;

  // `entries` without the log when the program appends to it: a refused run
  // keeps the lines it gave that log.
  std::map<std::string, EntryState> WithoutAppendedLog(std::map<std::string, EntryState> entries) const;
};

}  // namespace qumo::testing
