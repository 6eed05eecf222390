// The legacy turn results of the lumbar detector: gait steps counted in its
// turns, and metrics 27 to 31 with the event "TPS_T" in an output or details
// file.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "metrics/algorithm.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "turning/lumbar_turns.h"

namespace qumo {

namespace {

constexpr char kWriteName[] =
    "qumo::WriteTurnResults(const char *recordingFilename, const arma::field<qumo::LumbarTurn> &Turns, const "
    "std::shared_ptr<H5::H5File> outputFile)";

// The analyser base on the recording model that WriteTurnResults builds: it
// carries the event catalogue and writes metrics and events to the target.
class LegacyTurnWriter : public Algorithm {
 public:
  using Algorithm::Algorithm;
  // Nothing to require: the turns come from the caller, and only the recording's time axis is
  // read.
  void CheckRequirements() override {}
};

// The sample of the whole recording at the epoch day, or -1 when no sample
// lies within half a sample period of it.
long long LocateSample(const arma::vec& epochDays, double epochDay, double sampleRate) {
  if (epochDays.n_elem == 0 || !std::isfinite(epochDay)) {
    return -1;
  }
  // The search needs ascending epoch days and gives the first sample not before the day, or the
  // element count when all are earlier.
  const auto upper = std::lower_bound(epochDays.begin(), epochDays.end(), epochDay);
  long long best = upper - epochDays.begin();
  // Picks the nearer neighbour, and the later one on a tie. The end test comes first so that
  // `epochDays(best)` is not read past the last sample.
  if (best == static_cast<long long>(epochDays.n_elem) ||
      (best > 0 && epochDay - epochDays(best - 1) < epochDays(best) - epochDay)) {
    --best;
  }
  // Half a sample period in days: at 128 Hz about 3.9 ms, or 4.5e-8 days.
  const double tolerance = 0.5 / sampleRate / kSecondsPerDay;
  return std::abs(epochDays(best) - epochDay) <= tolerance ? best : -1;
}

}  // namespace

// Adds to the `stepCount` already there, so a second call with the same steps would count them
// twice. Both ends of a turn are included, all columns of the matrix are searched, and a NaN step
// matches no turn.
void FindStepsInTurns(std::vector<LumbarTurn>& turns, const arma::mat& allStepsEpochDays) {
  for (LumbarTurn& turn : turns) {
    for (const double day : allStepsEpochDays) {
      if (turn.startEpochDay <= day && day <= turn.endEpochDay) {
        ++turn.stepCount;
      }
    }
  }
}

void WriteTurnResults(const std::vector<LumbarTurn>& turns, std::shared_ptr<H5::H5File> recordingFile,
                      std::shared_ptr<H5::H5File> targetFile) {
  const ScopedLog log("qumo::WriteTurnResults");
  if (turns.empty()) {
    QUMO_LOG_INFO << "Called with empty turns vector. Leaving without doing anything.";
    return;
  }
  if (!targetFile) {
    QUMO_LOG_INFO << "Called with no output file. Leaving without doing anything.";
    return;
  }
  monitors::MonitorSet recording(recordingFile, targetFile, nullptr);
  LegacyTurnWriter writer(recording);
  const arma::vec epochDays = recording.GetEpochDays();
  const arma::vec seconds = recording.GetSecondsFromStart();
  const double rate = recording.effectiveSampleRate;
  const auto n = static_cast<long long>(epochDays.n_elem);
  AssertCondition(n > 0, kWriteName, targetFile, nullptr, INVALID_OBJECT);

  // Each turn's samples in the whole recording: its indices count from the
  // segment it was found on, which its start epoch day locates.
  const std::size_t count = turns.size();
  arma::uvec starts(count);
  arma::uvec middles(count);
  for (std::size_t k = 0; k < count; ++k) {
    const LumbarTurn& turn = turns[k];
    const long long start = LocateSample(epochDays, turn.startEpochDay, rate);
    // A turn from sample 100 to 160 of its segment whose start is found at 5100 has offset 5000,
    // so it ends at 5160 and its middle is 5130.
    const long long offset = start - turn.startSample;
    const long long end = static_cast<long long>(turn.endSample) + offset;
    // A start of -1 makes the offset and the end meaningless, so it is tested before any index is
    // stored.
    if (start < 0 || turn.endSample < turn.startSample || end >= n) {
      Raise(kWriteName, targetFile, nullptr, INVALID_ARGUMENT,
            "Turn " + std::to_string(k + 1) + " (samples " + std::to_string(turn.startSample) + " to " +
                std::to_string(turn.endSample) + ", start epoch day " + std::to_string(turn.startEpochDay) +
                ") does not lie within the recording.");
    }
    starts(k) = static_cast<arma::uword>(start);
    middles(k) = static_cast<arma::uword>((turn.startSample + turn.endSample) / 2 + offset);
  }

  // Code 0 only fills the place until SetCode. One object serves codes 27 to 30, which share the
  // epoch days and times of the turn middles while the values are overwritten for each code.
  Metric metric(Metric::Code(0), GetMetricLocation(monitors::Unknown));
  metric.values.zeros(count, 1);
  metric.validityFlags.zeros(count, 1);
  metric.epochDays.set_size(count, 1);
  metric.times.set_size(count, 1);
  for (std::size_t k = 0; k < count; ++k) {
    metric.epochDays(k) = epochDays(middles(k));
    metric.times(k) = static_cast<double>(middles(k)) / rate;
  }
  for (const int code : {27, 28, 29, 30}) {
    metric.SetCode(Metric::Code(code));
    for (std::size_t k = 0; k < count; ++k) {
      const LumbarTurn& turn = turns[k];
      switch (code) {
        case 27:
          metric.values(k) = turn.duration;
          break;
        case 28:
          // Turn direction is dropped here and for the angle; both are converted from radians, so
          // -1.5 rad/s becomes about 85.9 degrees per second.
          metric.values(k) = std::abs(turn.peakRate * kDegreesPerRadian);
          break;
        case 29:
          metric.values(k) = std::abs(turn.angle * kDegreesPerRadian);
          break;
        // Code 30, the count that FindStepsInTurns must have filled beforehand.
        default:
          metric.values(k) = static_cast<double>(turn.stepCount);
          break;
      }
    }
    writer.metrics.push_back(metric);
  }
  // The number of turns is one value for the whole recording, placed at its middle: 1280 samples
  // at 128 Hz give 5 s. The matrices shrink to one element here, so this has to follow the
  // per-turn codes.
  metric.values = arma::mat{static_cast<double>(count)};
  metric.validityFlags.zeros(1, 1);
  metric.epochDays = arma::mat{(epochDays(0) + epochDays(n - 1)) * 0.5};
  metric.times = arma::mat{static_cast<double>(n) / (2.0 * rate)};
  metric.SetCode(Metric::Code(31));
  writer.metrics.push_back(metric);

  // Events begin at the first sample of each turn, unlike the metrics, which sit at its middle. If
  // the catalogue has no such event, the metrics are still written.
  const auto event = writer.events.find("TPS_T");
  if (event != writer.events.end()) {
    event->second.startTimes.set_size(count, 1);
    event->second.durations.set_size(count, 1);
    for (std::size_t k = 0; k < count; ++k) {
      event->second.startTimes(k) = seconds(starts(k));
      event->second.durations(k) = turns[k].duration;
    }
  }
  writer.WriteHaldenOutput();
}

}  // namespace qumo
