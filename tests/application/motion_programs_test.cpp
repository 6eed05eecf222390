// The PlanarMotionReport and MotionRangeReport programs run as child
// processes: their analyses are not part of the library, so a run that
// passes its checks writes the trial's duration and ends with
// UNDEVELOPED_FUNCTIONALITY in both files; and the options each one refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"

namespace qumo {
namespace {

using testing::AttributeString;
using testing::Contains;
using testing::DataSetDoubles;
using testing::OpenForReading;
using testing::RunResult;

// WriteInput's recording: 256 samples at 128 Hz.
constexpr double kRecordingSeconds = 255.0 / 128.0;

// Gives each test a freshly written in.h5, which the command lines name as "@in.h5".
class MotionPrograms : public testing::ApplicationRunTest {
 protected:
  void SetUp() override { WriteInput("in.h5"); }
};

// Runs each program once on the same input and output names, so the second run's files must hold
// its own reason and not the first one's.
TEST_F(MotionPrograms, TheAnalysesOutsideTheLibraryEndTheRunAfterTheDuration) {
  struct Case {
    std::string program;
    std::vector<std::string> words;
    std::string reason;
  };
  // PlanarMotionReport gets -j because it refuses to run without it; MotionRangeReport gets
  // neither option because it refuses both, as the next test shows.
  for (const Case& run : {Case{"PlanarMotionReport",
                               {"-j", "knee", "-c", "@settings.cfg"},
                               "The planar range-of-motion analysis is not part of this library."},
                          Case{"MotionRangeReport", {}, "The range-of-motion analysis is not part of this library."}}) {
    SCOPED_TRACE(run.program);
    // The trims shorten the trial: 255/128 = 1.9921875 s, less 0.5 s at the start and 0.25 s at
    // the end, leaves the 1.2421875 s expected below.
    std::vector<std::string> words = {"-i", "@in.h5", "-o", "@out.h5", "-d", "@det.h5", "-s", "0.5", "-e", "0.25"};
    words.insert(words.end(), run.words.begin(), run.words.end());
    const RunResult result = RunProgram(testing::ProgramPath(run.program), words);
    ASSERT_EQ(result.status, UNDEVELOPED_FUNCTIONALITY) << result.standardError;
    // Searching backwards from position 0 can match only at the start, so the code's name must
    // open the standard error.
    EXPECT_EQ(result.standardError.rfind("UNDEVELOPED_FUNCTIONALITY\n", 0), 0u) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, run.reason)) << result.standardError;

    const H5::H5File output = OpenForReading(File("out.h5"));
    // Durations come from epoch days, which resolve about 1e-6 s.
    testing::ExpectNear(DataSetDoubles(output, "/Measures/Duration"), std::vector<double>{kRecordingSeconds - 0.75},
                        1e-6);
    for (const std::string file : {"out.h5", "det.h5"}) {
      // The whole list is compared, so a second kind of message in either file fails the test.
      EXPECT_EQ(testing::MessageNames(File(file)), std::vector<std::string>{"UNDEVELOPED_FUNCTIONALITY"}) << file;
      EXPECT_EQ(AttributeString(OpenForReading(File(file)), "/Messages/UNDEVELOPED_FUNCTIONALITY/Occurrence00001",
                                "specificMessage"),
                run.reason);
    }
    // Only the details file carries the error mark; the output file must stay without it.
    EXPECT_TRUE(testing::HasRootAttribute(File("det.h5"), "errorDuringProcessing"));
    EXPECT_FALSE(testing::HasRootAttribute(File("out.h5"), "errorDuringProcessing"));
  }
}

TEST_F(MotionPrograms, EachRefusesTheOptionsItDoesNotHave) {
  // Earlier results stand at the output path, so a run that replaced them before refusing would
  // show in the snapshots.
  WriteOldResults("out.h5");
  struct Case {
    std::string program;
    std::vector<std::string> words;
    std::string option;
  };
  // The first two cases add an option the program lacks; the third leaves out a required one, so
  // the text looked for is the complaint about the missing joint.
  for (const Case& run :
       {Case{"MotionRangeReport", {"-j", "knee"}, "-j"}, Case{"MotionRangeReport", {"-c", "@settings.cfg"}, "-c"},
        Case{"PlanarMotionReport", {}, "Required argument missing: joint"}}) {
    SCOPED_TRACE(run.program + " " + run.option);
    std::vector<std::string> words = {"-i", "@in.h5", "-o", "@out.h5"};
    words.insert(words.end(), run.words.begin(), run.words.end());
    // Taken anew for each case, so a change is pinned to the run that made it.
    const auto before = testing::Snapshot(File(""));
    const RunResult result = RunProgram(testing::ProgramPath(run.program), words);
    EXPECT_EQ(result.status, 1) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, "refused command line")) << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, run.option)) << result.standardError;
    EXPECT_EQ(testing::Snapshot(File("")), before);
  }
}

}  // namespace
}  // namespace qumo
