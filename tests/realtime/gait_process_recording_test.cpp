// The replay of a recording through the real-time gait engine: its results
// against a direct streaming run of the same walk, the optional sensors, the
// companion details file with its template, and the files it must never
// replace.
#include "realtime/gait_process_recording.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_code.h"
#include "realtime/gait_engine.h"
#include "realtime/gait_engine_implementation.h"
#include "recording/monitor_set.h"
#include "support/allocation_failure.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"
#include "support/thrown_message.h"
#include "support/whole_file.h"

namespace qumo::realtime::gait {
namespace {

using testing::SensorSite;

// The trailing slash lets a dataset name be appended directly; the group itself is listed further
// down by the same path without it.
const std::string kReplayGroup = "/Measures/Gait/Lower Limb/";
// Ten metrics whose results are tables with three columns. TURN is absent because its result has
// one dimension and is compared on its own; a metric missing here is skipped in the comparison, so
// a new replay output has to be added both here and to the member count of 11.
const std::map<rtMetricCode, std::string> kReplayPaths = {
    {FOOT_CLEARANCE_LEFT, "footClearanceL"}, {FOOT_CLEARANCE_RIGHT, "footClearanceR"},
    {ARM_SWING_LEFT, "armSwingL"},           {ARM_SWING_RIGHT, "armSwingR"},
    {STEP_DURATION_LEFT, "stepDurationL"},   {STEP_DURATION_RIGHT, "stepDurationR"},
    {STRIDE_LENGTH_LEFT, "strideLengthL"},   {STRIDE_LENGTH_RIGHT, "strideLengthR"},
    {TRUNK_ROM_LEFT, "trunkRomL"},           {TRUNK_ROM_RIGHT, "trunkRomR"}};

// Two passes of 15 strides are about 30 strides per foot, which the lower bounds on entries and
// steps in the tests below rest on. The seed goes to both the walk and the simulation, so
// different seeds stand for different walks.
testing::SimulatedRecording ReplayWalk(std::uint64_t seed, bool wrists, bool sternum) {
  testing::WalkingSettings walking;
  walking.passes = 2;
  walking.stridesPerPass = 15;
  walking.seed = seed;
  walking.wrists = wrists;
  walking.sternum = sternum;
  walking.armSwing = 20.0;
  walking.armSwingOutOfPlane = 0.0;
  testing::SimulationSettings simulation;
  simulation.seed = seed;
  return testing::Simulate(testing::WalkingScenario(walking), simulation);
}

// Every entry the engine hands out over the whole walk, fed directly.
Feedback DirectRun(const testing::SimulatedRecording& walk) {
  // The order of the sites fixes each sensor's position in a call: left foot 0, right foot 1, left
  // wrist 2, right wrist 3, sternum 4. These are the indices given to InitializeState below, so
  // the two lists must change together; runs with feet only pass -1 for the last three.
  const testing::RealtimeCalls calls =
      testing::RealtimeSamples(walk, {SensorSite::LeftFoot, SensorSite::RightFoot, SensorSite::LeftWrist,
                                      SensorSite::RightWrist, SensorSite::Sternum});
  GaitTrack engine;
  EXPECT_EQ(engine.InitializeState(128.0, 0, 1, 2, 3, 4), 0);
  for (const auto& call : calls) {
    EXPECT_EQ(engine.ProcessSample(call), 0);
  }
  // Read once, after the last call, so the feedback must still hold the entries from the start of
  // the walk for the comparison with the replay to work.
  return engine.GetFeedback();
}

// Runs the replay and closes the run's files, so that they can be read back.
void ReplayAndClose(testing::GaitRun& run, const std::string& templateFile = "") {
  // The monitor set is released before the files it was built on, since an HDF5 file stays open as
  // long as something still holds it. Afterwards the run has no monitor set, so it can't be
  // replayed a second time.
  ProcessRecording(*run.monitorSet, templateFile);
  run.monitorSet.reset();
  run.output.reset();
  run.details.reset();
}

// The same simulated walk goes through the engine twice, once sample by sample in DirectRun and
// once as a recording. Values are compared for exact equality, without a tolerance, so the replay
// must feed the engine the same samples in the same order.
TEST(GaitProcessRecording, TheResultsAreEveryEntryOfADirectStreamingRun) {
  const testing::SimulatedRecording walk = ReplayWalk(1, true, true);
  const Feedback direct = DirectRun(walk);
  const auto run = testing::OpenSimulatedWalk(walk);
  ReplayAndClose(*run);
  const H5::H5File output = testing::OpenForReading(run->folder.File("output.h5"));
  for (const Metric& metric : direct.Metrics) {
    // Turns are stored as a plain list of values, without the time and validity columns of the
    // other metrics.
    if (metric.id == TURN) {
      EXPECT_EQ(testing::DataSetDoubles(output, kReplayGroup + "turn"), metric.values);
      EXPECT_EQ(testing::DataSetDims(output, kReplayGroup + "turn").size(), 1u);
      continue;
    }
    const auto path = kReplayPaths.find(metric.id);
    if (path == kReplayPaths.end()) {
      continue;
    }
    SCOPED_TRACE(path->second);
    // A straight walk of 2 x 15 strides gives entries for every metric.
    EXPECT_GT(metric.values.size(), 20u);
    // An assertion rather than an expectation, because the loop below indexes the flat data by
    // this shape: entry i takes positions 3i to 3i + 2 as value, time and validity flag, so entry
    // 2 is read from 6, 7 and 8.
    const std::vector<hsize_t> dims = testing::DataSetDims(output, kReplayGroup + path->second);
    ASSERT_EQ(dims, (std::vector<hsize_t>{metric.values.size(), 3}));
    const std::vector<double> rows = testing::DataSetDoubles(output, kReplayGroup + path->second);
    for (std::size_t i = 0; i < metric.values.size(); ++i) {
      // NaN entries are kept as NaN.
      EXPECT_TRUE(rows[3 * i] == metric.values[i] || (std::isnan(rows[3 * i]) && std::isnan(metric.values[i]))) << i;
      EXPECT_EQ(rows[3 * i + 1], metric.times[i]) << i;
      EXPECT_EQ(rows[3 * i + 2], metric.validityFlag[i]) << i;
    }
  }
  // Entries not kept by the replay go nowhere.
  EXPECT_EQ(testing::GroupMembers(output, "/Measures/Gait/Lower Limb").size(), 11u);
}

TEST(GaitProcessRecording, FeetOnlyGiveEmptyArmAndTrunkResultsAndThreeWarnings) {
  const auto run = testing::OpenSimulatedWalk(ReplayWalk(2, false, false));
  const testing::LogCapture log(4);
  ReplayAndClose(*run);
  for (const std::string line : {"Unable to find sensor data for left arm. Arm swing will be unavailable",
                                 "Unable to find sensor data for right arm. Arm swing will be unavailable",
                                 "Unable to find sensor data for sternum. Trunk RoM will be unavailable"}) {
    // Exactly one, so a warning repeated for each sample would fail as well as a missing one.
    EXPECT_EQ(log.Count(line), 1) << line;
  }
  const H5::H5File output = testing::OpenForReading(run->folder.File("output.h5"));
  for (const std::string name : {"armSwingL", "armSwingR", "trunkRomL", "trunkRomR"}) {
    // Metrics without their sensor still get a dataset, with no rows but with its three columns,
    // so a reader finds the same layout whichever sensors were worn.
    EXPECT_EQ(testing::DataSetDims(output, kReplayGroup + name), (std::vector<hsize_t>{0, 3})) << name;
  }
  for (const std::string name : {"strideLengthL", "strideLengthR", "stepDurationL", "footClearanceR"}) {
    EXPECT_GT(testing::DataSetDims(output, kReplayGroup + name).at(0), 20u) << name;
  }
}

// Arm swing needs both wrists: with the left one alone, even the left arm's result stays empty.
TEST(GaitProcessRecording, OneWristIsNotUsedForArmSwing) {
  // Wrists and sternum simulated, then the right wrist and sternum left out.
  testing::SimulatedRecording walk = ReplayWalk(3, true, true);
  std::vector<testing::SimulatedSensor> kept;
  for (const testing::SimulatedSensor& sensor : walk.sensors) {
    if (sensor.site != SensorSite::RightWrist && sensor.site != SensorSite::Sternum) {
      kept.push_back(sensor);
    }
  }
  // Sensors are removed after the simulation, so the ones that remain keep the signals of the full
  // walk.
  walk.sensors = kept;
  const auto run = testing::OpenSimulatedWalk(walk);
  const testing::LogCapture log(4);
  ReplayAndClose(*run);
  // The left wrist was found, so it gets no warning, although its arm swing dataset is empty
  // below.
  EXPECT_FALSE(log.Contains("left arm. Arm swing"));
  EXPECT_TRUE(log.Contains("right arm. Arm swing will be unavailable"));
  EXPECT_TRUE(log.Contains("sternum. Trunk RoM will be unavailable"));
  const H5::H5File output = testing::OpenForReading(run->folder.File("output.h5"));
  EXPECT_EQ(testing::DataSetDims(output, kReplayGroup + "armSwingL").at(0), 0u);
}

TEST(GaitProcessRecording, TheCompanionHoldsTheStepsAndALoadableTemplate) {
  const auto run = testing::OpenSimulatedWalk(ReplayWalk(1, false, false));
  const std::string companion = run->folder.File("details.h5.realtime");
  // A stale companion of an earlier run is replaced, not extended.
  {
    // The inner block closes the stream, so the text is on disk before the replay starts. It is
    // not a valid HDF5 file, so a replay that tried to open and extend it would fail.
    std::ofstream stale(companion);
    stale << "stale";
  }
  const testing::LogCapture log(2);
  ReplayAndClose(*run);
  EXPECT_TRUE(log.Contains("Replacing the real-time details file " + companion));
  {
    // Read in its own block, so that this handle is closed before the engine opens the companion
    // to load the template.
    const H5::H5File file = testing::OpenForReading(companion);
    // Every step the pipeline ran has its group, numbered "StepNNN".
    const std::vector<std::string> steps = testing::GroupMembers(file, "/Steps");
    // Two passes of 15 strides with two feet are about 60 steps; the bound leaves room for the
    // strides that pass before the templates are learned.
    EXPECT_GT(steps.size(), 40u);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().substr(0, 4), "Step");
    // Four letters and three digits, so the names sort in numerical order up to 999 steps.
    EXPECT_EQ(steps.front().size(), 7u);
    EXPECT_FALSE(testing::GroupMembers(file, "/Steps/" + steps.front()).empty());
    EXPECT_EQ(testing::GroupMembers(file, "/TemplateInfo"), (std::vector<std::string>{"average", "sigma"}));
    EXPECT_TRUE(file.nameExists("InitialStepsL"));
  }
  const H5::H5File details = testing::OpenForReading(run->folder.File("details.h5"));
  for (const std::string name : {"TemplateStepsL", "TemplateStepsR", "AccLMagnitude", "GyroLMagnitude", "AccRMagnitude",
                                 "GyroRMagnitude", "tMagnitudes"}) {
    // These datasets exist in the details file itself but hold no elements; the steps and the
    // template are in the companion.
    EXPECT_EQ(testing::DataSetDims(details, "/" + name), (std::vector<hsize_t>{0})) << name;
  }
  GaitTrack engine;
  // A fresh engine that has seen no samples, so the templates found available below can only come
  // from the file. The state is initialized before the template is loaded.
  ASSERT_EQ(engine.InitializeState(128.0, 0, 1, -1, -1, -1), 0);
  EXPECT_EQ(engine.LoadStepTemplate(companion), 0);
  // An empty status name means that loading left no message in the feedback, in addition to the
  // zero result.
  EXPECT_EQ(engine.GetFeedback().Status.name, "");
  const auto& loaded = engine.Implementation().detectStepsTemplateInfo;
  EXPECT_TRUE(loaded.templateAvailable[0] && loaded.templateAvailable[1]);
}

TEST(GaitProcessRecording, WithoutADetailsFileNoTemplateIsSaved) {
  const testing::SimulatedRecording walk = ReplayWalk(1, false, false);
  testing::TempDirectory folder;
  const std::shared_ptr<H5::H5File> input = testing::WriteAndOpen(folder, "input.h5", testing::ToRecording(walk));
  auto output = testing::CreateFile(folder, "output.h5");
  {
    // The block ends the monitor set's life before the output is closed and read back.
    monitors::MonitorSet recording(input, output, nullptr);
    const testing::LogCapture log(2);
    ProcessRecording(recording, "");
    EXPECT_TRUE(log.Contains("No details file: the learned step template is not saved."));
  }
  output.reset();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so the names are sorted before they are compared
  // with the full list. Any additional file, such as a companion under an unexpected name, fails
  // the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"input.h5", "output.h5"}));
  const H5::H5File written = testing::OpenForReading(folder.File("output.h5"));
  EXPECT_GT(testing::DataSetDims(written, kReplayGroup + "strideLengthL").at(0), 20u);
}

TEST(GaitProcessRecording, AFootAtAnotherRateOrMissingFailsBeforeAnyResult) {
  struct Case {
    const char* name;
    testing::Recording recording;
    MessageCode code;
  };
  // A valid recording of two feet with its last unit removed, so the missing sensor is its one
  // defect.
  testing::Recording oneFoot = testing::StillFeetRecording(1280);
  oneFoot.units.pop_back();
  const Case cases[] = {{"100 Hz", testing::StillFeetRecording(1000, 100), INVALID_SAMPLE_RATE},
                        {"no right foot", oneFoot, NEEDED_SENSOR_MISSING}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = testing::OpenGaitRun(c.recording);
    EXPECT_EQ(testing::ThrownMessage([&] { ProcessRecording(*run->monitorSet, ""); }).code, c.code);
    // The output has to be closed before it can be read back. The absence of the Measures group
    // shows that the error came before the replay wrote results, so a failed run leaves no partial
    // ones.
    run->monitorSet.reset();
    run->output.reset();
    EXPECT_FALSE(testing::OpenForReading(run->folder.File("output.h5")).nameExists("Measures"));
  }
}

// A template that can't be loaded doesn't stop the replay: the warning goes to both the output and
// the details file, and the engine learns its templates from the walk, as the stride lengths at
// the end show.
TEST(GaitProcessRecording, ATemplateThatDoesNotLoadIsAWarningInBothFiles) {
  const auto run = testing::OpenSimulatedWalk(ReplayWalk(2, false, false));
  const std::string missing = run->folder.File("no-such-template.h5");
  ReplayAndClose(*run, missing);
  for (const std::string name : {"output.h5", "details.h5"}) {
    SCOPED_TRACE(name);
    const H5::H5File file = testing::OpenForReading(run->folder.File(name));
    EXPECT_TRUE(file.nameExists("/Messages/INVALID_FILE")) << "warning written";
  }
  const H5::H5File output = testing::OpenForReading(run->folder.File("output.h5"));
  EXPECT_GT(testing::DataSetDims(output, kReplayGroup + "strideLengthR").at(0), 20u);
}

// The companion is named after the details file: a companion path that
// names a file the run reads or writes is refused before anything is
// deleted or written to it.
TEST(GaitProcessRecording, ACompanionThatIsAnotherFileOfTheRunIsRefusedWithEveryFileUnchanged) {
  const testing::Recording recording = testing::ToRecording(ReplayWalk(1, false, false));
  enum class Collision { InputItself, InputBySymbolicLink, InputByHardLink, Template, Folder };
  const std::pair<const char*, Collision> cases[] = {{"input itself", Collision::InputItself},
                                                     {"input through a symbolic link", Collision::InputBySymbolicLink},
                                                     {"input through a hard link", Collision::InputByHardLink},
                                                     {"template", Collision::Template},
                                                     {"a folder", Collision::Folder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    testing::TempDirectory folder;
    const std::string companion = folder.File("details.h5.realtime");
    // In the first case the input is written at the companion's own path; in the others it has a
    // separate name and the collision is set up in the switch below.
    const std::string inputPath = c.second == Collision::InputItself ? companion : folder.File("input.h5");
    std::shared_ptr<H5::H5File> input =
        testing::WriteAndOpen(folder, std::filesystem::path(inputPath).filename().string(), recording);
    std::string templateFile;
    // This runs after the input has been written, because a hard link can be made only to an
    // existing file.
    switch (c.second) {
      case Collision::InputItself:
        break;
      case Collision::InputBySymbolicLink:
        std::filesystem::create_symlink(inputPath, companion);
        break;
      case Collision::InputByHardLink:
        // A hard link is a second name for the same file, with nothing to resolve, so comparing
        // paths, even canonical ones, doesn't reveal it; the check has to compare the identity of
        // the files.
        std::filesystem::create_hard_link(inputPath, companion);
        break;
      case Collision::Template: {
        std::ofstream stream(companion);
        stream << "a user's template";
        // The same path is also passed as the template to load, which makes the companion a file
        // that the run reads.
        templateFile = companion;
        break;
      }
      case Collision::Folder:
        std::filesystem::create_directory(companion);
        break;
    }
    // Both snapshots are taken after the collision is in place and before the replay, so any later
    // change to the bytes is the replay's doing.
    const std::string inputBytes = testing::ReadWholeFile(inputPath);
    // The test for a regular file follows symbolic links, so the link cases read the input's
    // bytes. A folder has no bytes to read and is checked for its existence instead.
    const std::string companionBytes =
        std::filesystem::is_regular_file(companion) ? testing::ReadWholeFile(companion) : "";
    auto output = testing::CreateFile(folder, "output.h5");
    auto details = testing::CreateFile(folder, "details.h5");
    auto monitorSet = std::make_unique<monitors::MonitorSet>(input, output, details);
    EXPECT_EQ(testing::ThrownMessage([&] { ProcessRecording(*monitorSet, templateFile); }).code, INVALID_ARGUMENT);
    // Everything is closed before the files are compared, so that writes still buffered by the
    // HDF5 library would show up too.
    monitorSet.reset();
    input.reset();
    output.reset();
    details.reset();
    EXPECT_EQ(testing::ReadWholeFile(inputPath), inputBytes);
    if (c.second == Collision::Folder) {
      EXPECT_TRUE(std::filesystem::is_directory(companion));
    } else {
      EXPECT_EQ(testing::ReadWholeFile(companion), companionBytes);
    }
    EXPECT_FALSE(testing::OpenForReading(folder.File("output.h5")).nameExists("Measures"));
  }
}

// A template learned on one walk, loaded before another walk of the same
// person, finds every straight-pass swing from the very first one: without
// it the engine first has to learn its templates from several strides.
TEST(GaitProcessRecording, ASavedTemplateFindsEveryStraightSwingOfTheNextWalkFromTheFirst) {
  // This run stays in scope to the end of the test, because its folder holds the template that is
  // loaded below.
  const auto first = testing::OpenSimulatedWalk(ReplayWalk(1, false, false));
  ReplayAndClose(*first);
  const std::string templateFile = first->folder.File("details.h5.realtime");

  const testing::SimulatedRecording next = ReplayWalk(2, false, false);
  const testing::RealtimeCalls calls = testing::RealtimeSamples(next, {SensorSite::LeftFoot, SensorSite::RightFoot});
  // Both runs get identical calls and differ only in the loaded template, so the difference in
  // missed swings comes from the template.
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "template loaded" : "templates learned");
    GaitTrackImplementation engine{GaitEngineSettings()};
    ASSERT_EQ(engine.InitializeState(128.0, 0, 1, -1, -1, -1), 0);
    if (loaded) {
      ASSERT_EQ(engine.LoadStepTemplate(templateFile), 0);
    }
    // Step instants of each foot, in s.
    std::vector<double> instants[2];
    // Carried from call to call so that NewSteps returns just the steps added since the last one;
    // it must not be reset within a walk.
    int seen = 0;
    for (const auto& call : calls) {
      ASSERT_EQ(engine.ProcessSample(call), 0);
      for (const Step& step : testing::NewSteps(engine, seen)) {
        // Step instants count samples at 640 per second from the first one, so an itStep of 1600
        // is 2.5 s, on the same clock as the truth.
        instants[step.side].push_back(step.itStep / 640.0);
      }
    }
    int straight = 0;
    int missed = 0;
    for (const testing::StepTruth& swing : next.truth.steps) {
      // True when the two intervals overlap at all: a swing from 10.0 to 10.4 s is left out if a
      // turn starts at 10.3 s, but kept if the turn starts at exactly 10.4 s.
      const bool inTurn = std::any_of(next.truth.turns.begin(), next.truth.turns.end(), [&](const auto& turn) {
        return swing.toeOff < turn.end && turn.start < swing.initialContact;
      });
      if (inTurn) {
        continue;
      }
      ++straight;
      // The step instant lies between the roll over the toes and the contact.
      const auto& own = instants[static_cast<int>(swing.foot)];
      // With a toe-off at 10.0 s and contact at 10.4 s, instants from 9.85 to 10.4 s count. Only
      // the swinging foot's own steps are searched, so a step credited to the other foot is a
      // miss.
      const auto found = std::count_if(own.begin(), own.end(),
                                       [&](double t) { return t >= swing.toeOff - 0.15 && t <= swing.initialContact; });
      // Exactly one, so a swing detected twice fails too. The learning run isn't held to this,
      // since it has no templates for its first strides; its misses are just counted.
      if (loaded) {
        EXPECT_EQ(found, 1) << "swing " << swing.toeOff << " - " << swing.initialContact;
      }
      missed += found == 0 ? 1 : 0;
    }
    // Guards against a pass with hardly any swings checked, for example if the turns covered most
    // of the walk.
    EXPECT_GT(straight, 50);
    if (!loaded) {
      // The sum over both feet. Without this lower bound the test wouldn't show that loading a
      // template makes a difference.
      EXPECT_GE(missed, 4) << "the learning run misses its first strides";
    }
  }
}

// Memory exhaustion in the engine, which reports it by its results, fails
// the replay as a whole: wherever an allocation of the replay fails (most
// are the engine's, in its steps' pipelines), std::bad_alloc leaves it,
// never a replay that counts samples the engine could not process.
TEST(GaitProcessRecording, MemoryExhaustionInTheEngineFailsTheReplay) {
  testing::WalkingSettings walking;
  walking.quietStanding = 3.0;
  walking.stridesPerPass = 6;
  testing::SimulationSettings simulation;
  const auto run = testing::OpenSimulatedWalk(testing::Simulate(testing::WalkingScenario(walking), simulation), false);
  // The same callable is used both to choose the allocations and to make them fail. It replays one
  // monitor set again and again, so a replay has to work on files that an earlier, possibly
  // aborted one has already used.
  const std::function<void()> replay = [&] { ProcessRecording(*run->monitorSet, ""); };
  // The result lists the chosen allocations whose failure did not leave the replay as
  // std::bad_alloc, so an empty list means that each one did.
  EXPECT_EQ(testing::FailuresNotLetThrough(replay, testing::AllocationsSpreadOver(replay)),
            std::vector<std::uint64_t>{});
}

}  // namespace
}  // namespace qumo::realtime::gait
