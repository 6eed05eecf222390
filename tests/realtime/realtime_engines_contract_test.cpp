// The two real-time engines join the analyser contract battery as the walk
// and head-movement tests run them: a replay of the whole recording that
// writes what the engine hands out to the output file, with the engine's
// settings (the defaults unless a row breaks one). The gait engine runs
// on a straight walk of 12 strides (the missing sensor: its right foot), the
// head-movement engine on four nods (the missing sensor: the forehead). Their
// results are the data sets of the output file; an earlier result there must
// survive a replay that fails its requirements.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_exhaustion.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "realtime/gait_engine.h"
#include "realtime/gait_engine_settings.h"
#include "realtime/gait_process_recording.h"
#include "realtime/mtbi.h"
#include "realtime/mtbi_process_recording.h"
#include "support/allocation_failure.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_head.h"
#include "support/realtime_samples.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

// A replay of the recording through one engine; no metric records of its own.
template <typename EngineSettings>
struct EngineReplay {
  explicit EngineReplay(monitors::MonitorSet& setNew) : set(setNew) {}
  monitors::MonitorSet& set;
  EngineSettings settings;
  std::vector<Metric> metrics;
};

// The data sets at `paths` of the replay's output file; an empty matrix for
// one not written.
template <typename Replay>
std::vector<arma::mat> OutputDataSets(const Replay& replay, const std::vector<std::string>& paths) {
  std::vector<arma::mat> results;
  for (const std::string& path : paths) {
    results.push_back(hdf::H5LinkExists(replay.set.outputFile, path)
                          ? hdf::ReadH5Matrix(replay.set.outputFile, path, -1, -1)
                          : arma::mat());
  }
  return results;
}

struct GaitEngineContract {
  using Settings = realtime::gait::GaitEngineSettings;
  using Analyser = EngineReplay<Settings>;
  // Valid durations that give no count the engine can hold or draw from at
  // 128 Hz, refused when the replay starts.
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = GaitEngineContract;
    return {ChangedAfterBuilding<C>("historyDuration", [](Settings& s) { s.historyDuration = 1e300; }),
            ChangedAfterBuilding<C>("firstTestWindow", [](Settings& s) { s.firstTestWindow = 1e300; }),
            ChangedAfterBuilding<C>("shortestTestWindow",
                                    [](Settings& s) {
                                      s.shortestTestWindow = 1e300;
                                      s.longestTestWindow = 2e300;
                                    }),
            ChangedAfterBuilding<C>("longestTestWindow", [](Settings& s) { s.longestTestWindow = 1e300; }),
            // 192 and 192.128 samples: both 192, no length left to draw.
            ChangedAfterBuilding<C>("longestTestWindow", [](Settings& s) { s.longestTestWindow = 1.501; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static inline const std::vector<std::string> kResults = {"/Measures/Gait/Lower Limb/stepDurationL",
                                                           "/Measures/Gait/Lower Limb/stepDurationR",
                                                           "/Measures/Gait/Lower Limb/strideLengthL",
                                                           "/Measures/Gait/Lower Limb/strideLengthR",
                                                           "/Measures/Gait/Lower Limb/footClearanceL",
                                                           "/Measures/Gait/Lower Limb/footClearanceR",
                                                           "/Measures/Gait/Lower Limb/turn"};

  static const SimulatedRecording& Walk() {
    static const SimulatedRecording walk = [] {
      WalkingSettings walking;
      walking.passes = 1;
      walking.stridesPerPass = 12;
      return Simulate(WalkingScenario(walking), SimulationSettings());
    }();
    return walk;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Walk(), SensorSite::RightFoot) : Walk(), details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& replay) { realtime::gait::ProcessRecording(replay.set, "", replay.settings); }
  static std::vector<arma::mat> Results(const Analyser& replay) { return OutputDataSets(replay, kResults); }
  static void FillResults(Analyser& replay) {
    hdf::WriteH5DataSet(replay.set.outputFile, kResults.front(), arma::mat{{0.5, 1.0, 0.0}});
  }
};

struct HeadEngineContract {
  using Settings = realtime::mtbi::MTBISettings;
  using Analyser = EngineReplay<Settings>;
  // A valid duration that gives no count the engine can hold at 128 Hz,
  // refused when the replay starts. The calibration window and the extremum
  // neighbourhood are bounded by it, so they cannot break on their own.
  static std::vector<BrokenSetting<Analyser>> BrokenSettings() {
    using C = HeadEngineContract;
    return {ChangedAfterBuilding<C>("historyDuration", [](Settings& s) { s.historyDuration = 1e300; })};
  }
  static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;
  static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
  static inline const std::vector<std::string> kResults = {"/Measures/mTBI/Head RoM", "/Measures/mTBI/Head Velocity",
                                                           "/Measures/mTBI/Trunk RoM", "/Measures/mTBI/Trunk Velocity",
                                                           "/Processed/mTBI/swayML"};

  static const SimulatedRecording& Nod() {
    static const SimulatedRecording nod = [] {
      HeadMotionSettings head = NamedHeadMotion("nod");
      head.cycles = 4;
      return Simulate(HeadMovementScenario(head), SimulationSettings());
    }();
    return nod;
  }
  static void Open(ContractRun& run, bool details, bool missingSensor) {
    run.OpenSimulation(missingSensor ? WithoutSensor(Nod(), SensorSite::Forehead) : Nod(), details);
  }
  static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set) { return std::make_unique<Analyser>(set); }
  static void Run(Analyser& replay) {
    realtime::mtbi::ProcessMTBIRecording(replay.set.inputFile, replay.set.outputFile, 60.0, replay.set.detailsFile,
                                         false, false, replay.settings);
  }
  static std::vector<arma::mat> Results(const Analyser& replay) { return OutputDataSets(replay, kResults); }
  static void FillResults(Analyser& replay) {
    hdf::WriteH5DataSet(replay.set.outputFile, kResults.front(), arma::mat{{20.0, 1.0}});
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(RealtimeGaitEngine, AnalyserContract, GaitEngineContract);
INSTANTIATE_TYPED_TEST_SUITE_P(RealtimeHeadEngine, AnalyserContract, HeadEngineContract);

// An engine's destruction writes its last details and cannot report a
// failure: memory exhaustion there is noted in the calling thread
// (foundation/memory_exhaustion.h), and the process goes on.
TEST(RealtimeEngines, DestructionNotesMemoryExhaustionItCannotReport) {
  TempDirectory folder;
  struct EngineCase {
    const char* name;
    std::function<std::shared_ptr<void>()> make;
  };
  const EngineCase engines[] = {
      {"gait",
       [&]() -> std::shared_ptr<void> {
         auto engine = std::make_shared<realtime::gait::GaitTrack>();
         EXPECT_EQ(engine->InitializeState(128.0, 0, 1, -1, -1, -1), 0);
         EXPECT_EQ(engine->SetDetailsFile(folder.File("gait.h5")), 0);
         for (int i = 0; i < 300; ++i) {
           engine->ProcessSample(StillSamples(2));
         }
         return engine;
       }},
      {"head movement",
       [&]() -> std::shared_ptr<void> {
         auto engine = std::make_shared<realtime::mtbi::MTBI>();
         engine->InitializeState(128.0, 0, 1, 2, false, false, 60.0);
         engine->SetDetailsFile(folder.File("head.h5"));
         for (int i = 0; i < 300; ++i) {
           engine->ProcessSample(StillSamples(3));
         }
         return engine;
       }},
  };
  for (const EngineCase& c : engines) {
    SCOPED_TRACE(c.name);
    FailingWithin failing;
    for (int run = 0; run < 2; ++run) {
      std::shared_ptr<void> engine = c.make();
      failing.Run([&] { engine.reset(); });
    }
    for (const double share : {0.25, 0.5, 0.75}) {
      SCOPED_TRACE(share);
      std::shared_ptr<void> engine = c.make();
      const std::uint64_t before = MemoryExhaustionCount();
      failing.Arm(share);
      failing.Run([&] { engine.reset(); });
      EXPECT_TRUE(failing.Failed());
      EXPECT_EQ(MemoryExhaustionCount(), before + 1);
    }
  }
}

}  // namespace
}  // namespace qumo::testing
