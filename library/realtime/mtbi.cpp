/*
 * Calibrates on a still subject, then turns each accepted set of forehead, sternum and lumbar
 * samples into head-cycle and sway metrics. The public class checks the settings and forwards to
 * an implementation object, which keeps one bounded history per sensor channel. A sample is routed
 * to its slot and buffered; until calibration succeeds it only feeds the bias estimate, afterwards
 * it drives cycle detection, the sway calculation and the feedback. One mutex serialises work on
 * the engine's state and a second, held briefly, guards the feedback, so that polling need not
 * wait for analysis. A session must be initialised before samples have any effect.
 */
#include "realtime/mtbi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "numeric/fir_design.h"
#include "numeric/quaternion.h"
#include "realtime/mtbi_implementation.h"
#include "realtime/sample_routing.h"

namespace qumo::realtime::mtbi {

namespace {

// RefuseSamples both adds this text and searches for it, so sharing one constant keeps its
// duplicate check working when the wording changes.
const char* const kMtbiRefusal =
    "Sample refused: expected one finite sample from each of the forehead, sternum and lumbar sensors";

// The metrics of the engine in the order they are registered, made at the
// first call: nothing that can throw runs while the library loads.
const std::vector<std::pair<rtMetricCode, const char*>>& MtbiMetrics() {
  // A code added here also needs a case in AppendMetrics; without one, the next completed cycle
  // sets the feedback status to "Error".
  static const std::vector<std::pair<rtMetricCode, const char*>> metrics = {{HEAD_ROM, "Head Range of Motion"},
                                                                            {HEAD_VELOCITY, "Head Peak Velocity"},
                                                                            {TRUNK_ROM, "Trunk Range of Motion"},
                                                                            {TRUNK_VELOCITY, "Trunk Peak Velocity"},
                                                                            {CORONAL_RMS_SWAY, "Coronal RMS Sway"}};
  return metrics;
}

// EstimateBias treats every channel from this one on as part of the quaternion and applies the
// sign correction to it, so other quantities have to stay below this index.
constexpr int kMtbiOrientationChannel = 9;  // w; x, y, z follow

// The placement tilt about the sensor's y axis that brings the reference
// frame's vertical into the sensor's x-z plane as atan2 of the reference.
arma::vec TiltAboutY(const arma::vec& reference) {
  // The earth's vertical is expressed in the sensor frame, and half its angle in the x-z plane
  // makes a scalar-first quaternion about y. For r = (-1, 0, 0) the angle is 0 and the result is
  // the identity; for r = (0, 0, 1) it is 90 degrees, giving about (0.707, 0, 0.707, 0).
  const arma::vec up{0.0, 0.0, 1.0};
  const arma::vec r = RotateVectors(up, QuaternionInverse(reference));
  const double h = std::atan2(r[2], -r[0]) * 0.5;
  return arma::vec{std::cos(h), 0.0, std::sin(h), 0.0};
}

}  // namespace

void MTBISettings::Validate() const {
  const SettingsCheck check("qumo::realtime::mtbi::MTBISettings::Validate()");
  check.Positive("historyDuration", historyDuration);
  check.AtLeast("headTurnHistory", headTurnHistory, 1);
  check.Positive("calibrationWindow", calibrationWindow);
  // Calibration reads its window from the history buffers, so a window longer than the history
  // could never fill and the engine would stay in Calibrating.
  check.NotAbove("calibrationWindow", calibrationWindow, "historyDuration", historyDuration);
  check.Positive("stillnessThreshold", stillnessThreshold);
  check.Positive("swayCutoff", swayCutoff);
  check.Positive("swayFilterDuration", swayFilterDuration);
  check.Positive("extremumNeighbourhood", extremumNeighbourhood);
  // Twice the neighbourhood must fit in the history.
  check.Holds(2.0 * extremumNeighbourhood < historyDuration, "extremumNeighbourhood", extremumNeighbourhood,
              "below half of historyDuration");
  check.Positive("cycleSearch", cycleSearch);
  check.Positive("turnLimit", turnLimit);
  check.NotNegative("smallestHeadRange", smallestHeadRange);
}

MTBIDerived MTBIDerived::Of(const MTBISettings& settings, double sampleRate) {
  MTBIDerived derived;
  if (!(std::isfinite(sampleRate) && sampleRate > 0.0)) {
    // A rate that is not finite and positive gives the default-constructed counts instead of an
    // exception; InitializeState rejects such a rate before it gets here.
    return derived;
  }
  const SettingsCheck check("qumo::realtime::mtbi::MTBIDerived::Of()");
  // Window lengths are truncated, the neighbourhood is rounded and the cycle search stays
  // fractional. At 102.4 Hz the default 3 s calibration gives 307.2, kept as 307 samples, and the
  // 0.25 s neighbourhood gives 25.6, kept as 26.
  derived.historySamples =
      check.Samples("historyDuration", settings.historyDuration, sampleRate, SampleRounding::Truncate);
  derived.calibrationSamples =
      check.Samples("calibrationWindow", settings.calibrationWindow, sampleRate, SampleRounding::Truncate);
  derived.extremumSamples =
      check.Samples("extremumNeighbourhood", settings.extremumNeighbourhood, sampleRate, SampleRounding::HalfAway);
  derived.cycleSearchSamples = SamplesOf(settings.cycleSearch, sampleRate, SampleRounding::None);
  return derived;
}

MTBI::MTBI() : MTBI(MTBISettings()) {}

MTBI::MTBI(MTBISettings settings) {
  // Validation comes first, so settings out of range raise before an implementation exists.
  settings.Validate();
  implementation_ = std::make_unique<MTBIImplementation>(std::move(settings));
}

MTBI::~MTBI() {
  if (implementation_) {
    // WriteHeadAngles is noexcept and handles its own failures, which keeps exceptions from
    // leaving this destructor.
    implementation_->WriteHeadAngles();
  }
}

void MTBI::InitializeState(double sampleRate, int foreheadId, int sternumId, int lumbarId, bool isHorizontalMovement,
                           bool doTurnDetection, double swayWindowDuration) {
  implementation_->InitializeState(sampleRate, foreheadId, sternumId, lumbarId, isHorizontalMovement, doTurnDetection,
                                   swayWindowDuration);
}

void MTBI::SetDetailsFile(std::string path) { implementation_->SetDetailsFile(path); }

void MTBI::ProcessSample(const std::vector<Sample>& samples) { implementation_->ProcessSample(samples); }

Feedback MTBI::GetFeedback() { return implementation_->GetFeedback(); }

MTBIImplementation::MTBIImplementation(MTBISettings settingsNew) : settings(std::move(settingsNew)) {}

std::string MTBIImplementation::RecordingStateToString(recordingStates state) {
  static constexpr std::array<const char*, 3> kTexts = {"Uninitialized", "Calibrating", "Detecting Cycles"};
  return StateText(state, kTexts, "Error: Invalid state");
}

// Holds the processing lock from the first check to the last assignment, so a restart cannot
// interleave with a sample being analysed on another thread.
void MTBIImplementation::InitializeState(double sampleRateNew, int foreheadId, int sternumId, int lumbarId,
                                         bool isHorizontalMovement, bool doTurnDetectionNew,
                                         double swayWindowDuration) {
  std::lock_guard<std::mutex> processing(processingMutex);
  // Everything is checked and built before anything changes, so a refused
  // restart leaves the running session as it was.
  if (foreheadId < 0 || sternumId < 0 || lumbarId < 0) {
    QUMO_LOG_ERROR << "Forehead, sternum, and lumbar sensors are required!";
    throw std::invalid_argument("Forehead and sternum sensors are required.");
  }
  if (!AcceptSampleRate(sampleRateNew)) {
    throw std::invalid_argument("The sample rate must be finite and positive.");
  }
  // The negated comparison also rejects NaN, and the upper bound protects the later cast to a
  // 32-bit integer. A 5 s window at 128 Hz gives 640 samples.
  const double windowSamples = swayWindowDuration * sampleRateNew;
  if (!std::isfinite(swayWindowDuration) || swayWindowDuration <= 0.0 || !(windowSamples >= 2.0) ||
      windowSamples >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    QUMO_LOG_ERROR << "InitializeState: the sway window of " << swayWindowDuration << " s is not supported.";
    throw std::invalid_argument("The sway window must be finite, positive and hold at least two samples.");
  }
  MTBIDerived derivedNew;
  // Callers are promised std::invalid_argument, so the coded message is converted, keeping its
  // specific text.
  try {
    derivedNew = MTBIDerived::Of(settings, sampleRateNew);
  } catch (const Message& refusal) {
    // Logged with the setting's name by the check; nothing has changed.
    throw std::invalid_argument(refusal.specificMessage);
  }
  const auto capacity = static_cast<std::size_t>(derivedNew.historySamples);
  const long long neighbours = derivedNew.extremumSamples;
  // The variance divides by the count less one, hence two calibration samples; an extremum needs
  // its neighbours on both sides plus itself, hence 2n + 1. With default settings, 1 Hz is refused
  // because 0.25 samples round to no neighbour, while 2 Hz passes with one.
  if (derivedNew.calibrationSamples < 2 || neighbours < 1 || static_cast<long long>(capacity) < 2 * neighbours + 1) {
    QUMO_LOG_ERROR << "InitializeState: the sample rate " << sampleRateNew << " Hz is too low.";
    throw std::invalid_argument("The sample rate is too low for the calibration and the cycle detection.");
  }
  arma::vec coefficients = DesignLowpass(sampleRateNew, settings.swayCutoff, settings.swayFilterDuration);

  std::vector<SensorInfo> slots;
  // This order fixes the slot numbers used elsewhere: 0 forehead, 1 sternum, 2 lumbar.
  // EstimateBias and ProcessSample index by them, so reordering would mix up the sensors.
  for (const int id : {foreheadId, sternumId, lumbarId}) {
    SensorInfo slot;
    slot.monitorId = id;
    slot.buffers.assign(kSampleChannels, CircularBuffer<double>(capacity));
    slots.push_back(std::move(slot));
  }
  // The input history holds exactly one value per filter coefficient.
  CircularBuffer<double> swayInputNew(coefficients.n_elem);
  DetrendedRmsWindow swayWindowNew;
  swayWindowNew.SetCapacity(static_cast<std::size_t>(windowSamples));
  CircularBuffer<double> headAngleNew(capacity);
  CircularBuffer<double> trunkAngleNew(capacity);
  CircularBuffer<double> turnAngleNew(capacity);
  CircularBuffer<HeadTurn> headTurnsNew(static_cast<std::size_t>(settings.headTurnHistory));

  sensors = std::move(slots);
  derived = derivedNew;
  sampleRate = sampleRateNew;
  state = Calibrating;
  swayWindowSamples = static_cast<std::int32_t>(windowSamples);
  recordingSample = 0;
  // Because a restart drops the details file, SetDetailsFile has to be called after
  // InitializeState, and again after each restart.
  CloseDetailsFile();
  calibrated = false;
  newHeadTurn = false;
  verticalMovement = !isHorizontalMovement;
  doTurnDetection = doTurnDetectionNew;
  filterCoefficients = std::move(coefficients);
  // Delay in samples that AppendMetrics subtracts from the sway's time: half the window plus half
  // the filter. A 640-sample window with 731 coefficients would give 320 + 365 = 685.
  filterDelay = swayWindowSamples / 2 + static_cast<std::int32_t>(filterCoefficients.n_elem) / 2;
  // An earlier session's angles, cycles and sway would otherwise be analysed
  // as this session's.
  headAngle = std::move(headAngleNew);
  trunkAngle = std::move(trunkAngleNew);
  turnAngle = std::move(turnAngleNew);
  headTurns = std::move(headTurnsNew);
  swayInput = std::move(swayInputNew);
  swayWindow = std::move(swayWindowNew);
  coronalRmsSway = 0.0;
  lumbarAngleY = 0.0;
  lumbarAngleZ = 0.0;
  for (arma::vec* q : {&qRefHead, &qTiltHead, &qRefSternum, &qTiltSternum}) {
    q->zeros(4);
  }
  // The feedback lock is taken while the processing lock is held, here as in RefuseSamples and
  // AppendMetrics. Taking them in the opposite order anywhere could deadlock.
  std::lock_guard<std::mutex> lock(mutex);
  RestartFeedback("Calibrating. Stand still", MtbiMetrics());
}

void MTBIImplementation::SetDetailsFile(const std::string& path) {
  // Waits for a sample in progress, so the details file is not exchanged in the middle of its
  // analysis.
  std::lock_guard<std::mutex> processing(processingMutex);
  OpenDetailsFile(path);
}

void MTBIImplementation::RefuseSamples() {
  std::lock_guard<std::mutex> lock(mutex);
  // Keeps a stream of bad calls from flooding the list: 200 refusals between two polls leave one
  // entry, and the next refusal after a drain adds it again.
  for (const UserInfo& error : feedback.Errors) {
    if (error.description == kMtbiRefusal) {
      return;
    }
  }
  feedback.Errors.push_back({"Error", kMtbiRefusal});
}

void MTBIImplementation::ProcessSample(const std::vector<Sample>& samples) {
  std::lock_guard<std::mutex> processing(processingMutex);
  QUMO_LOG_DEBUG << recordingSample << " MTBI Status = " << RecordingStateToString(state);
  if (state == Uninitialized) {
    return;
  }
  // Maps each slot to the position of its sample in the input, so callers may pass the sensors in
  // any order. Routing precedes every change to the buffers and the counter, which is what makes a
  // refusal leave them untouched.
  std::vector<std::size_t> sampleOfSlot;
  if (!RouteSamples(samples, SlotIds(sensors), sampleOfSlot)) {
    RefuseSamples();
    return;
  }
  // Counts accepted instants only. Metric times derive from this count, so refused calls do not
  // advance the clock.
  recordingSample += 1;
  for (std::size_t slot = 0; slot < sensors.size(); ++slot) {
    const Sample& sample = samples[sampleOfSlot[slot]];
    for (int channel = 0; channel < kSampleChannels; ++channel) {
      sensors[slot].buffers[channel].PushBack(SampleChannel(sample, channel));
    }
  }
  if (calibrated) {
    // Detection and sway must run before AppendMetrics, which reports their results. Clearing
    // newHeadTurn afterwards keeps one cycle from being appended again with the next sample.
    DetectHeadTurns();
    const auto& lumbar = sensors[2].buffers;
    CalculateSway(lumbar[0].Newest(), lumbar[1].Newest(), lumbar[2].Newest());
    AppendMetrics();
    newHeadTurn = false;
    return;
  }
  EstimateBias();
  // True only on the sample that completes calibration. The buffered lumbar history, including
  // this sample, is then run through the sway calculation oldest first, so that it does not start
  // empty; no metrics are appended for this call.
  if (calibrated) {
    const auto& lumbar = sensors[2].buffers;
    for (std::size_t j = 0; j < lumbar[0].size(); ++j) {
      const auto position = static_cast<long long>(j);
      CalculateSway(lumbar[0].At(position), lumbar[1].At(position), lumbar[2].At(position));
    }
  }
}

void MTBIImplementation::AppendMetrics() {
  std::lock_guard<std::mutex> lock(mutex);
  // Sway is dated back by the filter delay, while cycles carry the time of the sample that
  // completed them. At sample 1000, 128 Hz and a delay of 685, sway is stamped 2.46 s and a cycle
  // 7.81 s.
  const double swayTime = static_cast<double>(recordingSample - filterDelay) / sampleRate;
  const double cycleTime = static_cast<double>(recordingSample) / sampleRate;
  for (Metric& metric : feedback.Metrics) {
    if (metric.id == CORONAL_RMS_SWAY) {
      metric.Append(swayTime, coronalRmsSway, 0);
    }
    // Sway goes out with every sample, the other metrics only when a cycle has just been
    // completed, so Newest() is read only then.
    if (!newHeadTurn) {
      continue;
    }
    const HeadTurn& cycle = headTurns.Newest();
    switch (metric.id) {
      case HEAD_ROM:
        metric.Append(cycleTime, cycle.headRom, 0);
        break;
      case HEAD_VELOCITY:
        metric.Append(cycleTime, cycle.headVelocity, 0);
        break;
      case TRUNK_ROM:
        metric.Append(cycleTime, cycle.trunkRom, 0);
        break;
      case TRUNK_VELOCITY:
        metric.Append(cycleTime, cycle.trunkVelocity, 0);
        break;
      // Already appended above; the case keeps this code out of the error branch.
      case CORONAL_RMS_SWAY:
        break;
      default:
        feedback.Status.name = "Error";
        feedback.Status.description = "Unexpected metric id";
        QUMO_LOG_DEBUG << "Unexpected mtbi metric id: " << metric.id << "(" << RTMetricCodeToStr(metric.id) << ")";
        break;
    }
  }
}

// Runs once per accepted sample until it succeeds, so the calibration window slides along with the
// newest data. References, tilts and lumbar angles are overwritten on each attempt, and those of
// the successful one remain in use.
void MTBIImplementation::EstimateBias() {
  const auto window = static_cast<std::size_t>(derived.calibrationSamples);
  bool references = true;
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    SensorInfo& slot = sensors[i];
    const std::size_t size = slot.buffers[0].size();
    // Takes the newest rows, or all of them while fewer are held. With a window of 384 and 1000
    // rows, first is 616 and rows 616 to 999 are used.
    const std::size_t k = std::min(window, size);
    const auto first = static_cast<long long>(size - k);
    arma::vec mean(kSampleChannels, arma::fill::zeros);
    arma::vec variance(kSampleChannels, arma::fill::zeros);
    // q and -q are one orientation: the window is taken with the sign of its
    // newest quaternion, so that a sign flip inside it does not cancel out.
    std::vector<double> sign(k, 1.0);
    if (k > 0) {
      for (std::size_t r = 0; r < k; ++r) {
        double dot = 0.0;
        for (int c = 0; c < 4; ++c) {
          const auto& buffer = slot.buffers[kMtbiOrientationChannel + c];
          dot += buffer.At(first + static_cast<long long>(r)) * buffer.Newest();
        }
        sign[r] = dot < 0.0 ? -1.0 : 1.0;
      }
    }
    for (int channel = 0; channel < kSampleChannels; ++channel) {
      const auto& buffer = slot.buffers[channel];
      const bool orientation = channel >= kMtbiOrientationChannel;
      const auto value = [&](std::size_t r) {
        return buffer.At(first + static_cast<long long>(r)) * (orientation ? sign[r] : 1.0);
      };
      double sum = 0.0;
      for (std::size_t r = 0; r < k; ++r) {
        sum += value(r);
      }
      const double m = sum / static_cast<double>(k);
      // Sample variance about the mean: values 1, 2 and 3 give squares of 2 and a variance of 1. A
      // single row gives 0/0, a NaN that fails the stillness comparison below.
      double squares = 0.0;
      for (std::size_t r = 0; r < k; ++r) {
        squares += (value(r) - m) * (value(r) - m);
      }
      mean[channel] = m;
      // An empty window has no mean; its variance is taken as zero.
      variance[channel] = k == 0 ? 0.0 : squares / static_cast<double>(k - 1);
    }
    // Combines the three accelerometer axes: variances of 0.0004, 0.0004 and 0.0008 give 0.04,
    // which is still under the default threshold of 0.05.
    slot.stillnessIndex = std::sqrt(variance[0] + variance[1] + variance[2]);
    QUMO_LOG_DEBUG << "Sensor " << i << " stillness index: " << slot.stillnessIndex;
    if (i == 0 || i == 1) {
      const arma::vec q = mean.subvec(kMtbiOrientationChannel, kMtbiOrientationChannel + 3);
      const double norm = arma::norm(q);
      if (!std::isfinite(norm) || norm == 0.0) {
        // Angles relative to this reference would all be NaN.
        references = false;
        continue;
      }
      arma::vec& reference = i == 0 ? qRefHead : qRefSternum;
      arma::vec& tilt = i == 0 ? qTiltHead : qTiltSternum;
      // An average of differing unit quaternions is shorter than one, so it is scaled back to unit
      // length before serving as a rotation.
      reference = q / norm;
      tilt = TiltAboutY(reference);
      if (i == 0) {
        QUMO_LOG_DEBUG << "qTiltHead = " << tilt[0] << ", " << tilt[1] << ", " << tilt[2] << ", " << tilt[3];
      }
    } else {
      // Lumbar inclination from the mean acceleration, in radians. A mean along x alone gives two
      // zero angles; (1, 0, 1) gives -pi/4 about y and 0 about z.
      const double ax = mean[0], ay = mean[1], az = mean[2];
      lumbarAngleZ = -std::atan(ay / std::sqrt(ax * ax + az * az));
      lumbarAngleY = -std::atan(az / ax);
    }
  }
  // A window shorter than the calibration window, or an undefined index
  // (fewer than two values), is not still.
  const auto still = [&](const SensorInfo& slot) {
    return slot.buffers[0].size() >= window && slot.stillnessIndex <= settings.stillnessThreshold;
  };
  // Only the forehead and sternum must be still; the lumbar index is computed and logged but does
  // not hold calibration back. This is the one place that ends the Calibrating state.
  if (references && still(sensors[0]) && still(sensors[1])) {
    calibrated = true;
    state = DetectingCycles;
  }
}

// Called from the destructor, so every exception is caught here. Without an open details file
// nothing is written.
void MTBIImplementation::WriteHeadAngles() noexcept {
  try {
    std::lock_guard<std::mutex> processing(processingMutex);
    const DetailsGroup root = Details();
    if (!root.IsOpen()) {
      return;
    }
    arma::vec column(headAngle.size());
    for (std::size_t i = 0; i < headAngle.size(); ++i) {
      column[i] = headAngle.At(static_cast<long long>(i));
      QUMO_LOG_DEBUG << "headAngle.at(" << i << ") = " << column[i];
    }
    root.Write("headAngle", column);
  } catch (...) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Could not write the head angles to the details file";
  }
}

}  // namespace qumo::realtime::mtbi
