// The tremor test over several recordings, run as a program runs it: the
// band from the bumps of all recordings, each recording's metrics in its own
// output and its lines in its own log, the summary file, refused file sets
// that change no file, many recordings whose files are all kept, a run that
// keeps none of its files and leaves the summary as it was, a recording
// without tremor, and a wrist at the wrong sample rate.
#include "application/analyze_tremor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "folder_changes.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "limited_child_run.h"
#include "support/allocation_failure.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/immutable_file.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_tremor.h"
#include "support/sensor_noise.h"
#include "upper_limb/tremor_band.h"

namespace qumo {
namespace {

// Simulates wrist recordings with a tremor of chosen frequency and size and runs the tremor
// application on one or several of them, in this process, in a child with limited file size or as
// a separate program. WriteWrist leaves the recording in the scratch folder and returns the path
// that a test passes on as -i; the tests then read the outputs, details, logs and summary back.
// Tests of failing or refused runs compare snapshots of the whole folder, so inputs and earlier
// results must be written before the first snapshot is taken.
class AnalyzeTremorRun : public testing::ApplicationRunTest {
 protected:
  // A wrist recording written into the scratch folder; returns its path.
  std::string WriteWrist(const std::string& name, testing::SensorSite site, double frequency, double displacement,
                         double sampleRate = 128.0) const {
    testing::TremorSettings settings;
    settings.site = site;
    // The recording lasts 8 + 12 + 8 = 28 s, with tremor from 8 s to 20 s. The time limits in the
    // frequency check of the two-recording test rest on these numbers.
    settings.restBefore = 8.0;
    settings.tremorDuration = 12.0;
    settings.restAfter = 8.0;
    settings.frequency = frequency;
    settings.displacement = displacement;
    // A displacement of zero also takes away the rotation, so that such a wrist is wholly still;
    // otherwise the rotation would leave a tremor to detect.
    settings.rotation = displacement > 0.0 ? 0.02 : 0.0;
    testing::SimulationSettings simulation;
    simulation.sampling.sampleRate = sampleRate;
    simulation.errors = testing::SensorNoise();
    const std::string path = File(name);
    // The truth file lands in the same folder as the recording, so each call adds two entries to a
    // folder count or snapshot.
    testing::WriteSimulation(testing::Simulate(testing::TremorScenario(settings), simulation), path,
                             File("truth_" + name));
    return path;
  }

  // Each run gets a new AnalyzeTremor, so no state of the test object carries over from an earlier
  // run.
  testing::RunResult RunTremor(const std::vector<std::string>& words) const {
    return Run(std::make_unique<AnalyzeTremor>(), words);
  }
};

// Memory exhaustion in a recording's analysis fails the whole run: it is
// noted, never recorded as the recording's own unknown failure, and the run
// keeps nothing (48).
TEST_F(AnalyzeTremorRun, MemoryExhaustionInARecordingsAnalysisFailsTheRun) {
  const std::string wrist = WriteWrist("wrist.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  const std::vector<std::string> words = {"-i", wrist, "-o", File("out.h5"), "-d", File("details.h5")};
  // This complete run counts the allocations, and half of that number places the failure in the
  // middle of the next run: 100000 allocations would give 50000. It also leaves out.h5 and
  // details.h5 behind as the earlier files that the failing run must not touch.
  const std::uint64_t middle = testing::AllocationsOf([&] { RunTremor(words); }) / 2;
  // Read after the counting run, so that a higher count later can only come from the failing one.
  const std::uint64_t before = MemoryExhaustionCount();
  const std::map<std::string, testing::EntryState> files = testing::Snapshot(File(""));
  testing::RunResult result;
  {
    // The failure is armed only inside this block. The snapshot and the comparisons after it
    // allocate memory themselves and must not meet it.
    const testing::FailingAllocation failing(middle);
    result = RunTremor(words);
    // Shows that the run really reached the chosen allocation; otherwise the checks below would
    // say nothing about exhaustion.
    EXPECT_TRUE(failing.Failed());
  }
  EXPECT_EQ(result.status, GetMessageInteger(STD_EXCEPTION_CAUGHT)) << result.standardError;
  // One failure may be noted on more than one way out.
  EXPECT_GT(MemoryExhaustionCount(), before);
  // Comparing with an empty list, rather than testing for equality of the snapshots, makes a
  // failure print the names of the changed entries.
  EXPECT_EQ(testing::ChangedEntries(files, testing::Snapshot(File(""))), std::vector<std::string>{});
}

TEST_F(AnalyzeTremorRun, TwoRecordingsShareOneBandAndKeepTheirOwnMetrics) {
  // The wrists differ in side, frequency and displacement, so results that ended up in the wrong
  // file show at once.
  const std::string left = WriteWrist("left.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  const std::string right = WriteWrist("right.h5", testing::SensorSite::RightWrist, 6.3, 2e-3);
  // Repeated options pair up by position: the first -o and the first -d belong to the first -i.
  // The one -U serves both recordings.
  const testing::RunResult result =
      RunTremor({"-i", left, "-i", right, "-o", File("left_out.h5"), "-o", File("right_out.h5"), "-d",
                 File("left_details.h5"), "-d", File("right_details.h5"), "-U", File("summary.h5")});
  ASSERT_EQ(result.status, 0) << result.standardError;

  const H5::H5File summary = testing::OpenForReading(File("summary.h5"));
  const std::vector<double> frequencies = testing::DataSetDoubles(summary, "/Algorithms/Tremor/frequencies");
  const std::vector<double> fractions = testing::DataSetDoubles(summary, "/Algorithms/Tremor/powerFractions");
  const std::vector<double> totals = testing::DataSetDoubles(summary, "/Algorithms/Tremor/totalPowers");
  ASSERT_FALSE(frequencies.empty());
  ASSERT_EQ(fractions.size(), frequencies.size());
  ASSERT_EQ(totals.size(), frequencies.size());
  // The three data sets are parallel, one entry per bump, and are put back together here so that
  // the band can be estimated again from what the summary holds.
  std::vector<TremorDetector::Bump> pooled(frequencies.size());
  int near5 = 0, near63 = 0;
  for (std::size_t b = 0; b < pooled.size(); ++b) {
    pooled[b].frequency = frequencies[b];
    pooled[b].powerFraction = fractions[b];
    pooled[b].totalPower = totals[b];
    // The tremors lie 1.3 Hz apart, so with limits of 0.05 Hz no bump can count for both. Each
    // recording must contribute at least 8 bumps, which shows that the summary pools the two.
    near5 += std::abs(frequencies[b] - 5.0) < 0.05 ? 1 : 0;
    near63 += std::abs(frequencies[b] - 6.3) < 0.05 ? 1 : 0;
  }
  EXPECT_GE(near5, 8);
  EXPECT_GE(near63, 8);
  // The band is recomputed from the stored bumps and must match the stored bounds exactly, so the
  // summary's bounds belong to the bumps beside them.
  const TremorBand band = EstimateTremorBand(pooled);
  const double lower = testing::AttributeDouble(summary, "/Algorithms/Tremor", "tremorFrequencyLowerBound");
  const double upper = testing::AttributeDouble(summary, "/Algorithms/Tremor", "tremorFrequencyUpperBound");
  EXPECT_EQ(lower, band.lower);
  EXPECT_EQ(upper, band.upper);
  // Both tremors lie inside the band that they set.
  EXPECT_LT(lower, 5.0);
  EXPECT_GT(upper, 6.3);
  EXPECT_TRUE(summary.attrExists("BuildVersion"));

  const std::map<std::string, std::pair<std::string, double>> outputs{{File("left_out.h5"), {"Left Wrist", 5.0}},
                                                                      {File("right_out.h5"), {"Right Wrist", 6.3}}};
  for (const auto& [output, expected] : outputs) {
    SCOPED_TRACE(output);
    const H5::H5File file = testing::OpenForReading(output);
    // The other wrist must be absent from this output: the recordings share the band but not their
    // metrics.
    const std::string other = expected.first == "Left Wrist" ? "Right Wrist" : "Left Wrist";
    EXPECT_FALSE(file.nameExists("/Measures/Tremor/" + other));
    const std::string group = "/Measures/Tremor/" + expected.first + "/Frequency";
    const std::vector<double> found = testing::DataSetDoubles(file, group + "/values");
    const std::vector<double> seconds = testing::DataSetDoubles(file, group + "/seconds");
    ASSERT_GE(found.size(), 8u);
    ASSERT_EQ(seconds.size(), found.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      // Windows that hold part of the rest see a blurred peak.
      const bool whollyInTremor = seconds[k] >= 10.0 && seconds[k] <= 18.0;
      // Times from 10 s to 18 s keep 2 s away from both ends of the tremor, which runs from 8 s to
      // 20 s. There the frequency must hit within 1/32 = 0.031 Hz; nearer the ends 0.1 Hz is
      // allowed.
      EXPECT_NEAR(found[k], expected.second, whollyInTremor ? 1.0 / 32.0 : 0.1) << seconds[k] << " s";
    }
  }
  for (const std::string& details : {File("left_details.h5"), File("right_details.h5")}) {
    EXPECT_TRUE(testing::HasRootAttribute(details, "startedProcessingTremor"));
    EXPECT_TRUE(testing::HasRootAttribute(details, "finishedProcessingTremor"));
    EXPECT_FALSE(testing::HasRootAttribute(details, "errorDuringProcessing"));
  }
  EXPECT_TRUE(testing::OpenForReading(File("left_details.h5"))
                  .nameExists("/Algorithms/Tremor/Left Wrist/Tremor Detection/powerFraction"));
}

// Each recording logs into its own -l file, both stages of it; the earlier
// logs are replaced when the run ends, and no temporary log is left.
TEST_F(AnalyzeTremorRun, EachRecordingLogsIntoItsOwnLog) {
  const std::string left = WriteWrist("left.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  const std::string right = WriteWrist("right.h5", testing::SensorSite::RightWrist, 6.3, 2e-3);
  // Both logs start with a known line, whose absence after the run proves that the file was
  // replaced and not appended to.
  const std::vector<std::string> logs = {WriteText("left.log", "an old log line\n"),
                                         WriteText("right.log", "an old log line\n")};
  const testing::RunResult result = RunTremor({"-i", left, "-i", right, "-l", logs[0], "-l", logs[1], "-L", "info",
                                               "-o", File("left_out.h5"), "-o", File("right_out.h5")});
  ASSERT_EQ(result.status, 0) << result.standardError;
  for (const std::string& path : logs) {
    SCOPED_TRACE(path);
    const std::string log = testing::ReadWholeFile(path);
    EXPECT_FALSE(testing::Contains(log, "an old log line")) << log;
    std::size_t initialisations = 0;
    // The search resumes one character after the last match, so each occurrence is counted once
    // and the loop ends at npos.
    for (auto at = log.find("Entering qumo::InitializeAnalysis("); at != std::string::npos;
         at = log.find("Entering qumo::InitializeAnalysis(", at + 1)) {
      ++initialisations;
    }
    // Two entries in the same file also show that the second stage did not overwrite what the
    // first had logged.
    EXPECT_EQ(initialisations, 2u) << "one per stage\n" << log;
  }
  for (const std::string& entry : FolderEntries()) {
    EXPECT_FALSE(testing::Contains(entry, ".partial-")) << entry;
  }
}

TEST_F(AnalyzeTremorRun, RefusedFileSetsChangeNoFile) {
  const std::string a = WriteWrist("a.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  const std::string b = WriteWrist("b.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  const std::string c = WriteWrist("c.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  struct Refusal {
    std::vector<std::string> words;
    MessageCode code;
  };
  // In order: three inputs with two outputs; a summary that is an input; an output that is an
  // input; details that are an input; one output named twice; a summary that is also an output;
  // and an input that does not exist. Only the last is a fault of a file and not of the arguments,
  // hence its different code.
  const std::vector<Refusal> refused = {
      {{"-i", a, "-i", b, "-i", c, "-o", File("oa.h5"), "-o", File("ob.h5")}, INVALID_ARGUMENT},
      {{"-i", a, "-i", b, "-U", b}, INVALID_ARGUMENT},
      {{"-i", a, "-i", b, "-o", File("oa.h5"), "-o", a}, INVALID_ARGUMENT},
      {{"-i", a, "-i", b, "-d", b, "-d", File("db.h5")}, INVALID_ARGUMENT},
      {{"-i", a, "-i", b, "-o", File("same.h5"), "-o", File("same.h5")}, INVALID_ARGUMENT},
      {{"-i", a, "-i", b, "-o", File("oa.h5"), "-o", File("ob.h5"), "-U", File("ob.h5")}, INVALID_ARGUMENT},
      {{"-i", a, "-i", File("missing.h5"), "-o", File("oa.h5"), "-o", File("ob.h5")}, INVALID_FILE},
  };
  const std::string folder = std::filesystem::path(a).parent_path().string();
  for (const Refusal& refusal : refused) {
    SCOPED_TRACE(::testing::PrintToString(refusal.words));
    // Taken anew for each case, so a change made by one refused run is not blamed on the next.
    const std::map<std::string, testing::EntryState> before = testing::Snapshot(folder);
    EXPECT_EQ(RunTremor(refusal.words).status, static_cast<int>(refusal.code));
    const std::map<std::string, testing::EntryState> after = testing::Snapshot(folder);
    EXPECT_TRUE(after == before) << "a file was created, deleted or changed";
  }
}

// Thirteen recordings, each with its output, details and log, and the
// summary, run as a program runs the test: every one of the forty files is
// the run's own, no earlier one and no temporary file is left, and the
// summary carries its earlier content with this run's.
TEST_F(AnalyzeTremorRun, ThirteenRecordingsKeepAllTheirFilesAndTheSummary) {
  // Three files for each of the 13 recordings and one summary make the 13 * 3 + 1 = 40 files that
  // the run writes.
  const int recordings = 13;
  const std::string wrist = WriteWrist("wrist.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  // The separate program learns from this word which test to run; the tests that call RunTremor
  // pass the test object instead.
  std::vector<std::string> words = {"--test-class=Tremor"};
  std::vector<std::string> written;
  for (int k = 1; k <= recordings; ++k) {
    const std::string name = "r" + std::to_string(k);
    // Copies of one simulated wrist are enough here, because the test is about the files and not
    // about differing metrics.
    std::filesystem::copy_file(wrist, File(name + ".h5"));
    WriteOldResults(name + "_out.h5");
    WriteOldResults(name + "_det.h5");
    WriteText(name + ".log", "an earlier log line\n");
    words.insert(words.end(), {"-i", File(name + ".h5"), "-o", File(name + "_out.h5"), "-d", File(name + "_det.h5"),
                               "-l", File(name + ".log")});
    // The summary is left out of this list: it has to keep its earlier content, while the files
    // listed here must lose theirs.
    written.insert(written.end(), {name + "_out.h5", name + "_det.h5", name + ".log"});
  }
  WriteOldResults("summary.h5");
  words.insert(words.end(), {"-U", File("summary.h5"), "-L", "info"});
  std::map<std::string, std::string> earlier;
  for (const std::string& name : written) {
    // The earlier bytes are kept in memory, since the run replaces the files themselves.
    earlier[name] = testing::ReadWholeFile(File(name));
  }

  const testing::RunResult run = RunProgram(testing::ApplicationTestProgram(), words);
  ASSERT_EQ(run.status, 0) << run.standardError;
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    const std::string content = testing::ReadWholeFile(File(name));
    // Written as a truth check so that a failure does not print the bytes of two HDF5 files.
    EXPECT_TRUE(content != earlier[name]) << "the earlier file";
    // The length is tested first because size() - 4 would wrap round for a shorter name and
    // compare would throw. For "r1.log" it compares from position 2.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
      EXPECT_TRUE(testing::Contains(content, "Entering qumo::InitializeAnalysis(")) << content;
    } else {
      EXPECT_FALSE(testing::OpenForReading(File(name)).nameExists("/old"));
    }
  }
  for (int k = 1; k <= recordings; ++k) {
    EXPECT_TRUE(testing::OpenForReading(File("r" + std::to_string(k) + "_out.h5"))
                    .nameExists("/Measures/Tremor/Left Wrist/Frequency/values"))
        << k;
  }
  const H5::H5File summary = testing::OpenForReading(File("summary.h5"));
  EXPECT_TRUE(summary.nameExists("/old")) << "the summary lost its earlier content";
  EXPECT_TRUE(summary.nameExists("/Algorithms/Tremor/frequencies"));
  for (const std::string& entry : FolderEntries()) {
    EXPECT_FALSE(testing::Contains(entry, ".partial-") || testing::Contains(entry, ".earlier-")) << entry;
  }
  // wrist.h5 and its truth file, then input, output, details and log for each recording, then the
  // summary: 2 + 52 + 1 = 55. Any stray file breaks the count.
  EXPECT_EQ(FolderEntries().size(), 2 + 4 * static_cast<std::size_t>(recordings) + 1);
}

// A run that keeps none of its files leaves the summary, which it writes
// from a copy of the earlier one, byte for byte as it was, with every other
// earlier file: whether an output may not be replaced (48 once other files
// were renamed and put back) or the files cannot grow (48 from the refused
// writes).
TEST_F(AnalyzeTremorRun, ARunThatKeepsNoFileLeavesTheSummaryAsItWas) {
  // The first word stands for the program's name, as in argv. The limited child takes the line
  // with it, while RunTremor takes the words without it.
  std::vector<std::string> commandLine = {"TestProgram"};
  for (const char* name : {"a", "b", "c"}) {
    const std::string input = WriteWrist(std::string(name) + ".h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
    commandLine.insert(commandLine.end(), {"-i", input, "-o", File(std::string(name) + "_out.h5"), "-d",
                                           File(std::string(name) + "_det.h5")});
  }
  commandLine.insert(commandLine.end(), {"-U", File("summary.h5")});
  const std::vector<std::string> words(commandLine.begin() + 1, commandLine.end());
  // This first run must succeed: it creates the outputs, details and summary that the two failing
  // runs below have to leave alone.
  ASSERT_EQ(RunTremor(words).status, 0);
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  ASSERT_TRUE(testing::OpenForReading(File("summary.h5")).nameExists("/Algorithms/Tremor/frequencies"));

  {
    // The locked output belongs to the second of three recordings, so there are files on either
    // side of it that the run must leave or put back.
    const testing::ImmutableFile locked(File("b_out.h5"));
    if (!locked.Held()) {
      // Skipping returns from the whole test, so where a file cannot be made immutable the part
      // with the size limit below does not run either.
      GTEST_SKIP() << "an earlier file cannot be made immutable here: " << locked.Refusal();
    }
    std::vector<std::string> programWords = {"--test-class=Tremor"};
    programWords.insert(programWords.end(), words.begin(), words.end());
    const testing::RunResult run = RunProgram(testing::ApplicationTestProgram(), programWords);
    EXPECT_EQ(run.status, static_cast<int>(STD_EXCEPTION_CAUGHT)) << run.standardError;
    EXPECT_TRUE(testing::Contains(run.standardError,
                                  "Could not move the earlier file of -o '" + File("b_out.h5") + "' aside"))
        << run.standardError;
    // Compared while the file is still locked, so the snapshot shows the state that the failed run
    // itself left.
    EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
  }

  // Half the size of a details file that the same command has already produced, so writing it
  // again must run into the limit: a file of 1000000 bytes would give a limit of 500000.
  const std::uint64_t limit = std::filesystem::file_size(File("a_det.h5")) / 2;
  const testing::LimitedRun limited =
      testing::RunInLimitedChild([] { return std::make_unique<AnalyzeTremor>(); }, commandLine, limit);
  // WIFEXITED has to come first, because WEXITSTATUS means something only for a child that exited
  // by itself and was not ended by a signal.
  EXPECT_TRUE(WIFEXITED(limited.waitStatus) && WEXITSTATUS(limited.waitStatus) == STD_EXCEPTION_CAUGHT)
      << limited.waitStatus << "\n"
      << limited.standardError;
  // The system's text for a write beyond the size limit. It shows that the status came from the
  // limit and not from some other failure.
  EXPECT_TRUE(testing::Contains(limited.standardError, "File too large")) << limited.standardError;
  EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
}

// The same limit on a program built as the README shows (its main returns
// RunApplication's result through EndProgram): it ends with 48 and its
// report, not in the HDF5 library's clean-up at exit on the file the run had
// to leave open (SIGSEGV).
TEST_F(AnalyzeTremorRun, AProgramWhoseFilesCannotGrowEndsWithItsStatus) {
  const std::string input = WriteWrist("a.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3);
  const std::vector<std::string> words = {"-i", input, "-o", File("a_out.h5"), "-d", File("a_det.h5")};
  // The run without a limit supplies both the size from which the limit is taken and the earlier
  // files that must survive.
  ASSERT_EQ(RunTremor(words).status, 0);
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  ChildConditions limited;
  limited.fileSizeLimit = std::filesystem::file_size(File("a_det.h5")) / 2;
  std::vector<std::string> programWords = {"--test-class=Tremor"};
  programWords.insert(programWords.end(), words.begin(), words.end());
  // Here the limit applies to the complete program, including what happens after main returns,
  // which a call of the application within the test does not cover.
  const testing::RunResult run = RunProgramInChild(testing::ApplicationTestProgram(), programWords, limited);
  EXPECT_EQ(run.status, static_cast<int>(STD_EXCEPTION_CAUGHT)) << "(-1: ended by a signal)\n" << run.standardError;
  EXPECT_TRUE(testing::Contains(run.standardError, "File too large")) << run.standardError;
  EXPECT_EQ(testing::ChangedEntries(before, testing::Snapshot(File(""))), std::vector<std::string>{});
}

TEST_F(AnalyzeTremorRun, ARecordingWithoutTremorEndsAfterTheSearchWithoutSummary) {
  // A displacement of zero leaves only sensor noise, since WriteWrist then sets the rotation to
  // zero as well.
  const std::string still = WriteWrist("still.h5", testing::SensorSite::LeftWrist, 5.0, 0.0);
  const testing::RunResult result =
      RunTremor({"-i", still, "-o", File("out.h5"), "-d", File("details.h5"), "-U", File("summary.h5")});
  // Finding no tremor is a normal result, not a failure: the status is 0 and the details are
  // marked as finished, but neither metrics nor a summary are written.
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_FALSE(std::filesystem::exists(File("summary.h5")));
  EXPECT_FALSE(testing::OpenForReading(File("out.h5")).nameExists("/Measures"));
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "startedProcessingTremor"));
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "finishedProcessingTremor"));
  // The times of the search are there even though it found nothing, which tells this case from a
  // recording that was never searched.
  EXPECT_TRUE(testing::OpenForReading(File("details.h5")).nameExists("/Algorithms/Tremor/Left Wrist/times"));
}

TEST_F(AnalyzeTremorRun, ARecordingWithoutADefaultLocationContributesNothingButItsStatus) {
  // A hand is no default location of the test.
  const std::string hand = WriteWrist("hand.h5", testing::SensorSite::LeftHand, 5.0, 1e-3);
  // Without -o the run still has to accept the recording and write its details; the status
  // attributes there are all that it leaves.
  const testing::RunResult result = RunTremor({"-i", hand, "-d", File("details.h5"), "-U", File("summary.h5")});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_FALSE(std::filesystem::exists(File("summary.h5")));
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "startedProcessingTremor"));
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "finishedProcessingTremor"));
  // Unlike the still wrist, this recording has no search results, because none of its sensors was
  // searched.
  EXPECT_FALSE(testing::OpenForReading(File("details.h5")).nameExists("/Algorithms/Tremor"));
}

TEST_F(AnalyzeTremorRun, AWristAtTheWrongRateFailsWithItsCodeInBothFiles) {
  // The wrist does carry a tremor, so the rate of 100 Hz in place of the usual 128 Hz is the only
  // thing that sets it apart from the recordings that succeed.
  const std::string wrist = WriteWrist("wrist100.h5", testing::SensorSite::LeftWrist, 5.0, 1e-3, 100.0);
  const testing::RunResult result = RunTremor({"-i", wrist, "-o", File("out.h5"), "-d", File("details.h5")});
  EXPECT_EQ(result.status, static_cast<int>(INVALID_SAMPLE_RATE));
  for (const std::string& file : {File("out.h5"), File("details.h5")}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> names = testing::MessageNames(file);
    // The code is looked up among all messages of the file, so the check does not depend on how
    // many others were written or in what order.
    EXPECT_NE(std::find(names.begin(), names.end(), "INVALID_SAMPLE_RATE"), names.end());
  }
  EXPECT_TRUE(testing::HasRootAttribute(File("details.h5"), "errorDuringProcessing"));
  // A failed recording carries the error attribute in place of the finished one; a reader of the
  // details can tell the two endings apart by that.
  EXPECT_FALSE(testing::HasRootAttribute(File("details.h5"), "finishedProcessingTremor"));
}

}  // namespace
}  // namespace qumo
