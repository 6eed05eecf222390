// The replay of a recording through the real-time head-movement engine: its
// results against a direct streaming run, the last samples' values, the empty
// cycle results of a still recording, the companion details file, a missing
// sensor, and the files the companion must never replace.
#include "realtime/mtbi_process_recording.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_code.h"
#include "realtime/mtbi.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_output.h"
#include "support/realtime_samples.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "support/whole_file.h"

namespace qumo::realtime::mtbi {
namespace {

// The four cycle metrics come first and the sway last; the still-recording test loops over the
// first four entries and relies on this order.
const std::vector<std::pair<rtMetricCode, std::string>> kMtbiReplayPaths = {
    {HEAD_ROM, "/Measures/mTBI/Head RoM"},
    {HEAD_VELOCITY, "/Measures/mTBI/Head Velocity"},
    {TRUNK_ROM, "/Measures/mTBI/Trunk RoM"},
    {TRUNK_VELOCITY, "/Measures/mTBI/Trunk Velocity"},
    {CORONAL_RMS_SWAY, "/Processed/mTBI/swayML"}};

// The three files of one replay in a folder of their own.
struct MtbiReplayRun {
  // Declared before the files because members are destroyed in reverse order: the files are
  // released before the folder that holds them.
  testing::TempDirectory folder;
  std::shared_ptr<H5::H5File> input;
  std::shared_ptr<H5::H5File> output;
  std::shared_ptr<H5::H5File> details;

  // Without details the pointer stays null, which is how a replay is asked to write no companion.
  explicit MtbiReplayRun(const testing::Recording& recording, bool withDetails = true) {
    input = testing::WriteAndOpen(folder, "input.h5", recording);
    output = testing::CreateFile(folder, "output.h5");
    if (withDetails) details = testing::CreateFile(folder, "details.h5");
  }
  // Closing afterwards lets a test reopen the results for reading. If the replay throws, Close is
  // not reached and the test has to call it itself.
  void ReplayAndClose(bool horizontal = false, bool turns = false) {
    ProcessMTBIRecording(input, output, 60.0, details, horizontal, turns);
    Close();
  }
  // Drops this struct's hold on the files; each closes once no one else shares it.
  void Close() {
    input.reset();
    output.reset();
    details.reset();
  }
};

testing::SimulatedRecording ShortNod() {
  testing::HeadMotionSettings settings = testing::NamedHeadMotion("nod");
  // Few cycles keep the run short yet still give the three or more entries per metric that the
  // comparison asks for.
  settings.cycles = 4;
  return testing::Simulate(testing::HeadMovementScenario(settings), testing::SimulationSettings());
}

// Still forehead, sternum and lumbar units of `samples` samples at 128 Hz.
testing::Recording StillHeadRecording(std::size_t samples, bool lumbar = true) {
  // The units are added in the order forehead, sternum, lumbar. Leaving out the last gives the
  // recording with a missing sensor.
  testing::Recording recording;
  recording.units.push_back(testing::StillUnit("SI-000001", "Forehead", samples, 128));
  recording.units.push_back(testing::StillUnit("SI-000002", "Sternum", samples, 128));
  if (lumbar) recording.units.push_back(testing::StillUnit("SI-000003", "Lumbar", samples, 128));
  return recording;
}

TEST(MtbiProcessRecording, TheResultsAreEveryEntryOfADirectStreamingRunUpToTheLastSample) {
  const testing::SimulatedRecording nod = ShortNod();
  MTBI engine;
  // Rate, movement, turn check and window must match what ReplayAndClose passes on, or the two
  // runs could not agree value for value.
  engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
  for (const auto& call : testing::RealtimeSamples(
           nod, {testing::SensorSite::Forehead, testing::SensorSite::Sternum, testing::SensorSite::LumbarSpine})) {
    engine.ProcessSample(call);
  }
  // A single drain at the end collects the whole run, since entries pile up until they are
  // fetched. The replay polls as it goes, so a lost or repeated entry at a poll would show as a
  // difference.
  const Feedback direct = engine.GetFeedback();

  MtbiReplayRun run(testing::ToRecording(nod));
  run.ReplayAndClose();
  const H5::H5File output = testing::OpenForReading(run.folder.File("output.h5"));
  for (const auto& [id, path] : kMtbiReplayPaths) {
    SCOPED_TRACE(path);
    const Metric* metric = nullptr;
    for (const Metric& m : direct.Metrics) {
      if (m.id == id) metric = &m;
    }
    // Stops here if the metric is absent, since the lines below dereference the pointer.
    ASSERT_NE(metric, nullptr);
    // Guards against a comparison that passes because both runs are empty.
    EXPECT_GE(metric->values.size(), 3u);
    ASSERT_EQ(testing::DataSetDims(output, path), (std::vector<hsize_t>{metric->values.size(), 2}));
    const std::vector<double> rows = testing::DataSetDoubles(output, path);
    for (std::size_t i = 0; i < metric->values.size(); ++i) {
      // Each row holds the value first and its time second, read back row by row. Equality is
      // exact: the replay must feed the engine the very same numbers and store them as doubles.
      EXPECT_EQ(rows[2 * i], metric->values[i]) << i;
      EXPECT_EQ(rows[2 * i + 1], metric->times[i]) << i;
    }
  }
}

TEST(MtbiProcessRecording, AStillRecordingGivesEmptyCycleResultsAndASwayValuePerCalibratedSample) {
  MtbiReplayRun run(StillHeadRecording(500), false);
  run.ReplayAndClose();
  const H5::H5File output = testing::OpenForReading(run.folder.File("output.h5"));
  for (std::size_t r = 0; r < 4; ++r) {
    // A metric without entries still gets its data set, with 0 rows and 2 columns, so a reader
    // need not handle a missing path.
    EXPECT_EQ(testing::DataSetDims(output, kMtbiReplayPaths[r].second), (std::vector<hsize_t>{0, 2}));
  }
  // Calibrated at sample 384: one value for each of samples 385 to 500,
  // those after the last regular poll (448) included.
  const std::vector<double> sway = testing::DataSetDoubles(output, "/Processed/mTBI/swayML");
  // 500 - 384 = 116 rows of value and time, 232 numbers in all. The count is asserted because the
  // lines below index into the result.
  ASSERT_EQ(sway.size(), 2u * 116u);
  // Index 1 is the time of the first row and the last element that of the final row: about -29.8 s
  // and -28.9 s.
  EXPECT_EQ(sway[1], (385.0 - 4204.0) / 128.0);
  EXPECT_EQ(sway.back(), (500.0 - 4204.0) / 128.0);
  // Without a details file there is no companion.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(run.folder.path()), std::filesystem::directory_iterator()), 2);
}

TEST(MtbiProcessRecording, TheCompanionIsReplacedAndHoldsTheHeadAngles) {
  MtbiReplayRun run(StillHeadRecording(500));
  // The companion's name is the details file's path with ".realtime.h5" appended; the collision
  // test further down builds on the same rule.
  const std::string companion = run.folder.File("details.h5.realtime.h5");
  {
    std::ofstream stream(companion);
    // Plain text, not HDF5: a run that opened the old file to add to it, instead of replacing it,
    // would fail.
    stream << "left from an earlier run";
  }
  run.ReplayAndClose();
  const std::vector<double> angles = testing::DataSetDoubles(testing::OpenForReading(companion), "/headAngle");
  // One angle for each of the 500 - 384 samples after calibration, too few to fill the engine's
  // angle buffer.
  EXPECT_EQ(angles.size(), 116u);
}

TEST(MtbiProcessRecording, AMissingLumbarSensorFailsBeforeAnyResult) {
  MtbiReplayRun run(StillHeadRecording(500, false));
  EXPECT_EQ(testing::ThrownMessage([&] { run.ReplayAndClose(); }).code, NEEDED_SENSOR_MISSING);
  // The exception skipped the Close inside ReplayAndClose, so the files are released here before
  // the output is reopened.
  run.Close();
  EXPECT_FALSE(testing::OpenForReading(run.folder.File("output.h5")).nameExists("/Processed"));
}

// A companion path that names a file the run reads or writes, or a folder,
// is refused before anything is deleted or written to it.
TEST(MtbiProcessRecording, ACompanionThatIsAnotherFileOfTheRunIsRefusedWithEveryFileUnchanged) {
  // The replay is refused for its paths, whatever the samples hold, so a short recording is
  // enough.
  const testing::Recording recording = StillHeadRecording(200);
  enum class Collision { InputItself, InputBySymbolicLink, InputByHardLink, Folder };
  const std::pair<const char*, Collision> cases[] = {{"input itself", Collision::InputItself},
                                                     {"input through a symbolic link", Collision::InputBySymbolicLink},
                                                     {"input through a hard link", Collision::InputByHardLink},
                                                     {"a folder", Collision::Folder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    testing::TempDirectory folder;
    // Where the companion of the details.h5 created below would go; each case puts something in
    // its way.
    const std::string companion = folder.File("details.h5.realtime.h5");
    // In the first case the input is created under the companion's own name; in the others it has
    // a name of its own and the companion path leads to it or is a folder.
    const std::string inputPath = c.second == Collision::InputItself ? companion : folder.File("input.h5");
    std::shared_ptr<H5::H5File> input =
        testing::WriteAndOpen(folder, std::filesystem::path(inputPath).filename().string(), recording);
    // The input must already exist here, because a hard link can only be made to an existing file.
    // Neither link shares the input's path text, so comparing path strings would miss both; the
    // files themselves have to be compared.
    switch (c.second) {
      case Collision::InputItself:
        break;
      case Collision::InputBySymbolicLink:
        std::filesystem::create_symlink(inputPath, companion);
        break;
      case Collision::InputByHardLink:
        std::filesystem::create_hard_link(inputPath, companion);
        break;
      case Collision::Folder:
        std::filesystem::create_directory(companion);
        break;
    }
    // Taken before the replay, as the state the input must still have after the refusal.
    const std::string inputBytes = testing::ReadWholeFile(inputPath);
    auto output = testing::CreateFile(folder, "output.h5");
    auto details = testing::CreateFile(folder, "details.h5");
    EXPECT_EQ(testing::ThrownMessage([&] { ProcessMTBIRecording(input, output, 60.0, details, false, false); }).code,
              INVALID_ARGUMENT);
    // All handles are released before the files are read back, so anything the run had still to
    // write would be on disk by then.
    input.reset();
    output.reset();
    details.reset();
    // Compares every byte, which also catches a file that was emptied, replaced or merely opened
    // and altered.
    EXPECT_EQ(testing::ReadWholeFile(inputPath), inputBytes);
    if (c.second == Collision::Folder) {
      EXPECT_TRUE(std::filesystem::is_directory(companion));
    }
    // The refusal must come before the first result, so the output has no such group.
    EXPECT_FALSE(testing::OpenForReading(folder.File("output.h5")).nameExists("/Processed"));
  }
}

TEST(MtbiProcessRecording, ASwayWindowTheEngineRefusesIsAnInvalidArgument) {
  MtbiReplayRun run(StillHeadRecording(200), false);
  // The engine itself throws std::invalid_argument for a zero window; the replay has to turn that
  // into a message with this code. It is called directly because ReplayAndClose fixes the window
  // at 60 s.
  EXPECT_EQ(
      testing::ThrownMessage([&] { ProcessMTBIRecording(run.input, run.output, 0.0, nullptr, false, false); }).code,
      INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qumo::realtime::mtbi
