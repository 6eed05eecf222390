// Stages 8 to 22 and 24 of the foot gait analyser (earth-frame acceleration,
// velocities, walk distance, backward sensors, step trajectories, gait
// events, stride validation and linking, turns, stride output, events) on the
// simulated 10-minute walk, after the analyser's own stages 1 to 7. Each
// iteration starts again from the state stage 7 left. Reported: processor
// seconds of the stages, peak memory growth beside the size of the upsampled
// foot signals and of the results the stages keep, and with a details file
// its size and what these stages added to it.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "day_measures.h"
#include "foundation/logging.h"
#include "gait/gait_track.h"
#include "support/gait_recording.h"
#include "ten_minute_walk.h"

namespace {

using qumo::gt::GaitTrack;

// What stages 8 to 24 change, as stage 7 left it.
struct StateAfterOrientation {
  std::vector<qumo::gt::Foot> feet;
  std::vector<qumo::gt::Stride> strides;
  std::vector<qumo::gt::ValidityCriterion> validityCriteria;
  std::vector<qumo::Metric> metrics;
  std::map<std::string, qumo::Algorithm::EventsAndIntervals> events;

  explicit StateAfterOrientation(const GaitTrack& track)
      : feet(track.feet),
        strides(track.strides),
        validityCriteria(track.validityCriteria),
        metrics(track.metrics),
        events(track.events) {}

  void Restore(GaitTrack& track) const {
    track.feet = feet;
    track.strides = strides;
    track.validityCriteria = validityCriteria;
    track.metrics = metrics;
    track.events = events;
    track.footTurns.clear();
  }
};

void Run(benchmark::State& state, bool details) {
  qumo::Logging::InitError();
  auto run = qumo::testing::OpenSimulatedWalk(qumo::bench::TenMinuteWalk(), details);
  GaitTrack track(*run->monitorSet);
  track.ValidateData();
  track.Upsample();
  track.derived = qumo::gt::GaitTrackDerived::Of(track.settings, track.sampleRate);
  track.DetectInitialSteps();
  track.DetectTemplateSteps();
  track.FindStancePeriods();
  track.FindStrides();
  track.TrackOrientation();
  const StateAfterOrientation saved(track);
  const auto detailsMiB = [&] {
    run->details->flush(H5F_SCOPE_GLOBAL);
    return static_cast<double>(std::filesystem::file_size(run->folder.File("details.h5"))) / (1024.0 * 1024.0);
  };
  const double detailsBefore = details ? detailsMiB() : 0.0;
  const double upsampledMiB = 4.0 * track.feet[0].accelerometers.n_elem * sizeof(double) / (1024.0 * 1024.0);
  const std::vector<std::function<void()>> stages = {[&] { track.EstimateEarthAccelerations(); },
                                                     [&] { track.EstimateInitialVelocities(); },
                                                     [&] { track.EstimateFinalVelocities(); },
                                                     [&] { track.EstimateWalkingSegmentLengths(); },
                                                     [&] { track.CorrectForBackwardSensors(); },
                                                     [&] { track.CalculateStepTrajectories(); },
                                                     [&] { track.DetectToeOff(); },
                                                     [&] { track.DetectInitialContact(); },
                                                     [&] { track.DetectMidswing(); },
                                                     [&] { track.ValidateStrides(); },
                                                     [&] { track.LinkStrides(); },
                                                     [&] { track.ValidateGaitCycleIntervals(); },
                                                     [&] { track.FindTurns(); },
                                                     [&] { track.CheckForExcessiveTurning(); },
                                                     [&] { track.WriteStrides(); },
                                                     [&] { track.StoreEventsAndIntervals(); }};

  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  double processorSeconds = 0.0;
  for (auto _ : state) {
    saved.Restore(track);
    const std::clock_t begin = std::clock();
    for (const std::function<void()>& stage : stages) stage();
    processorSeconds += static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    benchmark::DoNotOptimize(track.strides.data());
  }
  state.counters["processor_s"] = processorSeconds / static_cast<double>(state.iterations());
  state.counters["peak_growth_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["upsampled_feet_MiB"] = upsampledMiB;
  state.counters["strides"] = static_cast<double>(track.strides.size());
  // What these stages keep: the feet's earth-frame acceleration and velocity
  // and every step's per-sample arrays.
  double keptElements = 0.0;
  for (const qumo::gt::Foot& foot : track.feet) {
    keptElements += static_cast<double>(foot.accelerationEarthFrame.n_elem + foot.velocity.n_elem);
  }
  for (const qumo::gt::Stride& stride : track.strides) {
    for (const qumo::gt::Step& step : stride) {
      keptElements += static_cast<double>(step.position.n_elem + step.velocity.n_elem + step.acceleration.n_elem +
                                          step.pitch.n_elem + step.heading.n_elem + step.heightForward.n_elem +
                                          step.heightBackward.n_elem + step.epochDays.n_elem);
    }
  }
  state.counters["kept_results_MiB"] = keptElements * sizeof(double) / (1024.0 * 1024.0);
  if (details) {
    state.counters["details_MiB"] = detailsMiB();
    state.counters["details_growth_MiB"] = detailsMiB() - detailsBefore;
  }
}

void StrideStages(benchmark::State& state) { Run(state, false); }
void StrideStagesWithDetails(benchmark::State& state) { Run(state, true); }

BENCHMARK(StrideStages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StrideStagesWithDetails)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
