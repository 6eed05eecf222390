/*
 * Runs a gait session from its configuration to the feedback a caller polls. GaitTrack forwards to
 * its implementation, where InitializeState checks its arguments, resets the counters and buffers
 * and sets the state that ProcessSample requires. An accepted call buffers one sample per sensor,
 * has Upsample add the interpolated values, then analyses those values one by one: bias
 * estimation, the two step detectors, template updates and the step pipeline, as the state
 * directs. The upsampled counter, the lead and the filter delays tie a buffered value to its
 * sample index, so they have to advance together.
 */
#include "realtime/gait_engine.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "foundation/units.h"
#include "realtime/gait_engine_implementation.h"
#include "realtime/sample_routing.h"

namespace qumo::realtime::gait {

namespace {

// The metrics of the engine in the order they are registered (codes 0 to
// 21), made at the first call: nothing that can throw runs while the library
// loads.
const std::vector<std::pair<rtMetricCode, const char*>>& GaitMetrics() {
  static const std::vector<std::pair<rtMetricCode, const char*>> metrics = {
      {AVERAGE_1S_GYRO, "Average 1s absolute angular velocity"},
      {LATERAL_STABILITY_LEFT, "Left Lateral Stability"},
      {LATERAL_STABILITY_RIGHT, "Right Lateral Stability"},
      {FOOT_CLEARANCE_LEFT, "Left foot clearance (cm)"},
      {FOOT_CLEARANCE_RIGHT, "Right foot clearance (cm)"},
      {ARM_SWING_LEFT, "Left arm swing (deg)"},
      {ARM_SWING_RIGHT, "Right arm swing (deg)"},
      {PITCH_INITIAL_CONTACT_LEFT, "Left pitch at initial contact"},
      {PITCH_INITIAL_CONTACT_RIGHT, "Right pitch at initial contact"},
      {PITCH_TERMINAL_CONTACT_LEFT, "Left pitch at terminal contact"},
      {PITCH_TERMINAL_CONTACT_RIGHT, "Right pitch at terminal contact"},
      {DOUBLE_SUPPORT_LEFT, "Left double support"},
      {DOUBLE_SUPPORT_RIGHT, "Right double support"},
      {STEP_TIME_ASYMMETRY_LEFT, "Left step time asymmetry"},
      {STEP_TIME_ASYMMETRY_RIGHT, "Right step time asymmetry"},
      {STEP_DURATION_LEFT, "Left step duration"},
      {STEP_DURATION_RIGHT, "Right step duration"},
      {STRIDE_LENGTH_LEFT, "Left stride length"},
      {STRIDE_LENGTH_RIGHT, "Right stride length"},
      {TRUNK_ROM_LEFT, "Left trunk range of motion"},
      {TRUNK_ROM_RIGHT, "Right trunk range of motion"},
      {TURN, "Turn detected"},
  };
  return metrics;
}

}  // namespace

// Checks what can be judged without a sample rate; limits on sample counts wait for
// GaitEngineDerived::Of. In a pair such as shortestStep and longestStep the lower value is checked
// as positive and the upper as finite before the two are compared, so the upper one needs no sign
// check of its own.
void GaitEngineSettings::Validate() const {
  const SettingsCheck check("qumo::realtime::gait::GaitEngineSettings::Validate()");
  check.Positive("targetUpsampledRate", targetUpsampledRate);
  check.AtLeast("maximumUpsampleFactor", maximumUpsampleFactor, 1);
  check.Positive("upsampleSpan", upsampleSpan);
  check.Positive("upsampleCutoff", upsampleCutoff);
  check.AtMost("upsampleCutoff", upsampleCutoff, 0.5);
  check.Positive("historyDuration", historyDuration);
  check.AtLeast("stepHistoryLength", stepHistoryLength, 1);
  check.Positive("stillnessThreshold", stillnessThreshold);
  check.Positive("firstTestWindow", firstTestWindow);
  check.Positive("shortestTestWindow", shortestTestWindow);
  check.Finite("longestTestWindow", longestTestWindow);
  check.Ordered("shortestTestWindow", shortestTestWindow, "longestTestWindow", longestTestWindow);
  check.Positive("initialCutoff", initialCutoff);
  check.Positive("initialFilterDuration", initialFilterDuration);
  check.Positive("stillAccelerationLow", stillAccelerationLow);
  check.Finite("stillAccelerationHigh", stillAccelerationHigh);
  check.Ordered("stillAccelerationLow", stillAccelerationLow, "stillAccelerationHigh", stillAccelerationHigh);
  check.Finite("markAcceleration", markAcceleration);
  check.NotAbove("stillAccelerationHigh", stillAccelerationHigh, "markAcceleration", markAcceleration);
  check.Positive("angularRateThreshold", angularRateThreshold);
  check.Positive("minimumStartingStill", minimumStartingStill);
  check.Positive("minimumTransition", minimumTransition);
  check.Positive("minimumEndingStill", minimumEndingStill);
  check.Positive("maximumMovement", maximumMovement);
  check.Positive("endingStillWait", endingStillWait);
  check.Positive("templateCutoff", templateCutoff);
  check.Positive("stanceAccelerationLow", stanceAccelerationLow);
  check.Finite("stanceAccelerationHigh", stanceAccelerationHigh);
  check.Ordered("stanceAccelerationLow", stanceAccelerationLow, "stanceAccelerationHigh", stanceAccelerationHigh);
  check.Positive("stanceAngularRate", stanceAngularRate);
  check.Positive("contactVelocity", contactVelocity);
  check.Positive("contactDeceleration", contactDeceleration);
  check.Positive("turnHeading", turnHeading);
  check.Below("turnHeading", turnHeading, 180.0);
  check.Positive("templateFilterDuration", templateFilterDuration);
  check.Positive("shortestStep", shortestStep);
  check.Finite("longestStep", longestStep);
  check.Ordered("shortestStep", shortestStep, "longestStep", longestStep);
  check.AtLeast("minimumDurations", minimumDurations, 2);
  check.Positive("windowBefore", windowBefore);
  check.Positive("windowAfter", windowAfter);
  check.Positive("cycleShare", cycleShare);
  check.Positive("delayShare", delayShare);
  check.NotAbove("delayShare", delayShare, "cycleShare", cycleShare);
  check.Positive("weightedShare", weightedShare);
  check.NotAbove("weightedShare", weightedShare, "cycleShare", cycleShare);
  check.Positive("alignmentAcceleration", alignmentAcceleration);
  check.Positive("minimumVariance", minimumVariance);
  check.Positive("unweightedVariance", unweightedVariance);
  check.Inside("templateMemory", templateMemory, 0.0, 1.0);
  check.Positive("matchError", matchError);
  check.Finite("decisionError", decisionError);
  check.Ordered("matchError", matchError, "decisionError", decisionError);
  check.Positive("minimumStepInterval", minimumStepInterval);
  check.AtLeast("windowCycles", windowCycles, 1);
  check.AtLeast("rebuildLookBack", rebuildLookBack, 1);
}

// The result is whole, so the upsampled rate is a multiple of the input rate and only near the
// target. With a target of 640, an input of 128 Hz gives 5 and 640 Hz, while 100 Hz gives 6 (from
// 6.4) and 600 Hz.
double UpsampleFactor(const GaitEngineSettings& settings, double sampleRate) {
  return std::round(settings.targetUpsampledRate / sampleRate);
}

// The lower bound is positive for validated settings, so a zero or negative rate fails before
// UpsampleFactor divides by it. With a target of 640, 1280 Hz gives 0.5, which rounds to 1 and
// passes; 1281 Hz gives just under 0.5, which rounds to 0 and is refused.
bool ServesSampleRate(const GaitEngineSettings& settings, double sampleRate) {
  return std::isfinite(sampleRate) && sampleRate >= settings.targetUpsampledRate / settings.maximumUpsampleFactor &&
         UpsampleFactor(settings, sampleRate) >= 1.0;
}

// Works at two rates: the test windows count input samples, while the history and the detector
// thresholds count upsampled ones. Mixing them up would be wrong by the upsample factor.
GaitEngineDerived GaitEngineDerived::Of(const GaitEngineSettings& settings, double sampleRate) {
  GaitEngineDerived derived;
  // Does not depend on the rate, so it is set even in the record returned for a rate that is not
  // served.
  derived.turnHeading = settings.turnHeading * kRadiansPerDegree;
  if (!ServesSampleRate(settings, sampleRate)) {
    return derived;
  }
  const auto upsampleFactor = static_cast<int>(UpsampleFactor(settings, sampleRate));
  const double upsampledRate = upsampleFactor * sampleRate;
  const SettingsCheck check("qumo::realtime::gait::GaitEngineDerived::Of()");
  // The input rate's count times the factor, in this order, as always; a
  // positive finite setting gives a product that is positive or infinite.
  const double history = std::trunc(upsampleFactor * (sampleRate * settings.historyDuration));
  // Compared as a double before the cast below, because converting a value that an int cannot hold
  // is undefined. An infinite product fails here too.
  check.Holds(history <= static_cast<double>(std::numeric_limits<int>::max()), "historyDuration",
              settings.historyDuration, "a count of samples that an int holds at the upsampled rate");
  derived.historySamples = static_cast<int>(history);
  derived.firstTestWindow =
      check.Samples("firstTestWindow", settings.firstTestWindow, sampleRate, SampleRounding::HalfAway);
  derived.shortestTestWindow =
      check.Samples("shortestTestWindow", settings.shortestTestWindow, sampleRate, SampleRounding::HalfAway);
  derived.longestTestWindow =
      check.Samples("longestTestWindow", settings.longestTestWindow, sampleRate, SampleRounding::HalfAway);
  // Lengths are drawn from [shortest, longest - 1]: an empty range has none.
  check.Holds(derived.shortestTestWindow < derived.longestTestWindow, "longestTestWindow", settings.longestTestWindow,
              "above shortestTestWindow by one sample or more at the input rate");
  derived.maximumMovement = SamplesOf(settings.maximumMovement, upsampledRate, SampleRounding::None);
  derived.minimumStartingStill = SamplesOf(settings.minimumStartingStill, upsampledRate, SampleRounding::None);
  derived.endingStillWait = SamplesOf(settings.endingStillWait, upsampledRate, SampleRounding::None);
  derived.minimumTransition = SamplesOf(settings.minimumTransition, upsampledRate, SampleRounding::None);
  derived.minimumEndingStill = SamplesOf(settings.minimumEndingStill, upsampledRate, SampleRounding::None);
  derived.minimumStepInterval = SamplesOf(settings.minimumStepInterval, upsampledRate, SampleRounding::None);
  return derived;
}

GaitTrack::GaitTrack() : GaitTrack(GaitEngineSettings()) {}

// Validation throws before the implementation is made, so refused settings leave no engine behind.
GaitTrack::GaitTrack(GaitEngineSettings settings) {
  settings.Validate();
  implementation_ = std::make_unique<GaitTrackImplementation>(std::move(settings));
}

// The lists are written while the implementation still exists. Its own destruction follows this
// body, and there EngineBase closes the details file.
GaitTrack::~GaitTrack() {
  if (implementation_) {
    implementation_->WriteInitialSteps();
  }
}

int GaitTrack::InitializeState(double sampleRate, int leftFootId, int rightFootId, int leftArmId, int rightArmId,
                               int sternumId) {
  return implementation_->InitializeState(sampleRate, leftFootId, rightFootId, leftArmId, rightArmId, sternumId);
}

int GaitTrack::SetDetailsFile(std::string path) { return implementation_->SetDetailsFile(path); }

int GaitTrack::ProcessSample(const std::vector<Sample>& samples) { return implementation_->ProcessSample(samples); }

Feedback GaitTrack::GetFeedback() { return implementation_->GetFeedback(); }

int GaitTrack::SaveStepTemplate(std::string fileName, std::string group) {
  return implementation_->SaveStepTemplate(fileName, group);
}

int GaitTrack::LoadStepTemplate(std::string fileName) { return implementation_->LoadStepTemplate(fileName); }

GaitTrackImplementation::GaitTrackImplementation(GaitEngineSettings settingsNew) : settings(std::move(settingsNew)) {}

std::string GaitTrackImplementation::RecordingStateToString(recordingStates state) {
  // Indexed by the enum's value, so a new state needs its text at the matching position.
  static constexpr std::array<const char*, 3> kTexts = {"Uninitialized", "Estimating Bias", "Detecting Steps"};
  return StateText(state, kTexts, "");
}

// Works in two parts. Up to derivedNew, results go into locals only, so a refusal leaves a running
// session untouched. After that the members are overwritten in place, and a failure can no longer
// be undone; it ends in the Uninitialized state instead.
int GaitTrackImplementation::InitializeState(double sampleRateNew, int leftFootId, int rightFootId, int leftArmId,
                                             int rightArmId, int sternumId) {
  std::lock_guard<std::mutex> lock(mutex);
  if (leftFootId < 0 || rightFootId < 0) {
    QUMO_LOG_ERROR << "Left foot and right foot sensors are required!";
    Message message(INVALID_ARGUMENT);
    message.origination =
        "qumo::realtime::gait::GaitTrack::InitializeState(double sampleRate,int leftFootId,int rightFootId, int "
        "leftArmId,int rightArmId, int sternumId)";
    message.specificMessage = "Left foot and right foot sensors are required.";
    message.LogError();
    return 1;
  }
  if (!AcceptSampleRate(sampleRateNew, ServesSampleRate(settings, sampleRateNew))) {
    return 1;
  }
  const double factor = UpsampleFactor(settings, sampleRateNew);
  // The order fixes the slots: left foot 0, right foot 1, then left arm 2 and right arm 3 when
  // both are present. The sternum comes last, in slot 4 with arms and slot 2 without. Code that
  // indexes sensorInfo depends on this order.
  std::vector<int> identifiers = {leftFootId, rightFootId};
  // An arm without its partner is left out of the list, so its identifier also escapes the check
  // for duplicates below.
  const bool arms = leftArmId >= 0 && rightArmId >= 0;
  if (arms) {
    identifiers.push_back(leftArmId);
    identifiers.push_back(rightArmId);
  }
  if (sternumId >= 0) {
    identifiers.push_back(sternumId);
  }
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    for (std::size_t j = i + 1; j < identifiers.size(); ++j) {
      if (identifiers[i] == identifiers[j]) {
        // Two slots fed by one sensor would analyse one foot as both.
        QUMO_LOG_ERROR << "InitializeState: the sensor identifier " << identifiers[i] << " is given twice.";
        return 1;
      }
    }
  }
  GaitEngineDerived derivedNew;
  try {
    derivedNew = GaitEngineDerived::Of(settings, sampleRateNew);
  } catch (const Message&) {
    // Logged with the setting's name by the check; nothing has changed.
    return 1;
  }
  try {
    derived = derivedNew;
    sensorInfo.clear();
    armsPresent = arms;
    sternumPresent = sternumId >= 0;
    for (const int id : identifiers) {
      // A fresh record has hasOrientation false, so the first quaternion of a session keeps its
      // sign and is not compared with one from an earlier session.
      SensorInfo slot;
      slot.monitorId = id;
      sensorInfo.push_back(std::move(slot));
    }
    sampleRate = sampleRateNew;
    // The cast cannot overflow: an accepted rate keeps the factor between 1 and
    // maximumUpsampleFactor.
    upsampleFactor = static_cast<int>(factor);
    upsampledRate = upsampleFactor * sampleRate;
    stepCount = 0;
    state = EstimatingBias;
    upsampledCount = 0;
    upsampledLead = 0;
    sampleCount = 0;
    // Seeding again makes a repeated session draw the same window lengths for the same settings
    // and rate.
    testWindowGenerator.seed(settings.testWindowSeed);
    testWindowLength = static_cast<std::uint32_t>(derived.firstTestWindow);
    testWindowCount = 0;
    testSum = 0.0;
    // A details file set earlier is dropped here, which is why SetDetailsFile has to follow
    // InitializeState.
    CloseDetailsFile();
    QUMO_LOG_DEBUG << "Initializing Upsample state";
    InitializeUpsample();
    QUMO_LOG_DEBUG << "Initializing DetectStepsInitial state";
    InitializeDetectStepsInitial();
    QUMO_LOG_DEBUG << "Initializing DetectStepsTemplate state";
    InitializeDetectStepsTemplate();
    RestartFeedback("Measuring bias. Stand still.", GaitMetrics());
    QUMO_LOG_DEBUG << "Done initializing";
    // Steps of an earlier session carry another time base: they would enter
    // the next step's duration.
    unpairedStepsL.SetCapacity(settings.stepHistoryLength);
    unpairedStepsR.SetCapacity(settings.stepHistoryLength);
    return 0;
  } catch (...) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Caught an unexpected error in InitializeState()";
    // The members may be half reset at this point. This state makes ProcessSample refuse samples
    // until a later InitializeState succeeds.
    state = Uninitialized;
    sensorInfo.clear();
    return 1;
  }
}

int GaitTrackImplementation::SetDetailsFile(const std::string& path) {
  // OpenDetailsFile takes no lock, so it is taken here to keep the file from changing during a
  // ProcessSample call. OpenDetailsFile must not lock the mutex itself, since a std::mutex cannot
  // be locked twice by one thread.
  std::lock_guard<std::mutex> lock(mutex);
  try {
    OpenDetailsFile(path);
    return 0;
  } catch (...) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Caught unexpected error in SetDetailsFile()";
    return 1;
  }
}

// Refusals come first, then the whole sample is buffered and upsampled, then each new upsampled
// value is analysed. The mutex is held throughout, so GetFeedback on another thread waits for the
// call to end and sees the entries of whole calls.
int GaitTrackImplementation::ProcessSample(const std::vector<Sample>& samples) {
  std::lock_guard<std::mutex> lock(mutex);
  if (state == Uninitialized) {
    QUMO_LOG_ERROR << "InitializeState must be called before samples can be processed";
    return 1;
  }
  // More samples than slots are let through, because RouteSamples picks out the ones that belong
  // to configured sensors.
  if (samples.size() < sensorInfo.size()) {
    QUMO_LOG_ERROR << "Expected data from " << sensorInfo.size() << " sensors. Got data from " << samples.size();
    return 1;
  }
  int result = 0;
  try {
    std::vector<std::size_t> sampleOfSlot;
    // Runs before the first PushBack, so a refused call leaves no slot one sample ahead of the
    // others. On success sampleOfSlot[slot] is the index in samples of that slot's sample,
    // whatever order the caller used.
    if (!RouteSamples(samples, SlotIds(sensorInfo), sampleOfSlot)) {
      return 1;
    }
    for (std::size_t slot = 0; slot < sensorInfo.size(); ++slot) {
      SensorInfo& sensor = sensorInfo[slot];
      const Sample& sample = samples[sampleOfSlot[slot]];
      std::array<double, 4> q = sample.orientation;
      if (sensor.hasOrientation) {
        const auto& p = sensor.lastOrientation;
        // A negative dot product means that -q lies nearer to the last quaternion than q does.
        // After (1, 0, 0, 0), an input of (-0.8, 0.6, 0, 0) gives -0.8 and is buffered as (0.8,
        // -0.6, 0, 0). A product of exactly 0 keeps the sign as given.
        if (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3] < 0.0) {
          for (double& value : q) {
            value = -value;
          }
        }
      }
      // Keeps the sign that was buffered, not the one received, so that the next comparison
      // continues the same series.
      sensor.lastOrientation = q;
      sensor.hasOrientation = true;
      for (int channel = 0; channel < 9; ++channel) {
        sensor.rawBuffers[channel].PushBack(SampleChannel(sample, channel));
      }
      // The orientation channels come from q, whose sign may have been flipped, and not from the
      // sample itself.
      for (int channel = 9; channel < kSampleChannels; ++channel) {
        sensor.rawBuffers[channel].PushBack(q[channel - 9]);
      }
    }
    // Counted only once all slots hold the sample, and before AddTestMetric, which reads the
    // newest raw values and uses this count as its time.
    sampleCount += 1;
    AddTestMetric();
    Upsample();
  } catch (const std::exception& e) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Caught unexpected error in ProcessSample(): " << e.what();
    return 1;
  } catch (...) {
    QUMO_LOG_ERROR << "Caught unexpected error in ProcessSample()";
    return 1;
  }
  // Every upsampled step runs, also after one failed, so that the counters,
  // histories and buffers stay aligned with each other.
  for (int k = 0; k < upsampleFactor; ++k) {
    // Upsample has already added the values of the whole call, so the lead says how many of them
    // lie after the one analysed. With a factor of 5 it runs 4, 3, 2, 1, 0.
    upsampledLead = upsampleFactor - 1 - k;
    try {
      RunUpsampledStep();
    } catch (const std::exception& e) {
      NoteIfMemoryExhaustion();
      QUMO_LOG_ERROR << "Caught unexpected error in ProcessSample(): " << e.what();
      result = 1;
    } catch (...) {
      QUMO_LOG_ERROR << "Caught unexpected error in ProcessSample()";
      result = 1;
    }
  }
  return result;
}

// The detectors also run while the bias is being estimated, so their histories advance from the
// first upsampled step. The state is tested once: a change made during EstimateBias brings in the
// template updates and the pipeline only from the next upsampled step.
void GaitTrackImplementation::RunUpsampledStep() {
  upsampledCount += 1;
  QUMO_LOG_DEBUG << "Analysis state: " << RecordingStateToString(state);
  if (state == EstimatingBias) {
    EstimateBias();
    DetectSteps();
  } else if (state == DetectingSteps) {
    DetectSteps();
    // Follows DetectSteps because it reads the new-step flags and candidates of the initial
    // detector.
    UpdateTemplatesFromInitialSteps();
    RunStepPipeline();
  }
}

// Sums one window of angular rate magnitudes and reports their mean. The call that finds the
// window full reports it and draws the next length without adding its own sample, so a window of
// 128 is reported at the 129th call.
void GaitTrackImplementation::AddTestMetric() {
  if (testWindowCount < testWindowLength) {
    testWindowCount += 1;
    // Slot 0 is the left foot, and channels 3 to 5 are its gyroscope axes.
    const auto& raw = sensorInfo[0].rawBuffers;
    const double x = raw[3].Newest();
    const double y = raw[4].Newest();
    const double z = raw[5].Newest();
    testSum += std::sqrt(x * x + y * y + z * z);
    return;
  }
  const double value = testSum / testWindowCount;
  QUMO_LOG_DEBUG << "Adding test metric value: " << value << " to metrics";
  // Places the value near the middle of its window, counted in input samples and not in seconds.
  // For a first window of 128, reported at sample 129, this gives 129 - 64 = 65.
  const double time = static_cast<double>(sampleCount - static_cast<int>(testWindowCount / 2));
  for (Metric& metric : feedback.Metrics) {
    if (metric.id == AVERAGE_1S_GYRO) {
      metric.Append(time, value, 0);
    }
  }
  // Window lengths scale with the rate: 192 to 319 samples at 128 Hz.
  const auto shortest = static_cast<std::uint32_t>(derived.shortestTestWindow);
  const auto longest = static_cast<std::uint32_t>(derived.longestTestWindow);
  // Both ends of this distribution are included, so a longest window of 320 draws at most 319. The
  // distribution requires that its lower end is not above its upper end, which
  // GaitEngineDerived::Of has made sure of.
  std::uniform_int_distribution<std::uint32_t> length(shortest, longest - 1);
  testWindowLength = length(testWindowGenerator);
  testWindowCount = 0;
  testSum = 0.0;
}

void GaitTrackImplementation::DetectSteps() {
  DetectStepsInitial();
  DetectStepsTemplate(0);
}

double GaitTrackImplementation::CurrentUpsampled(int slot, int channel) const {
  const History& buffer = sensorInfo[slot].upsampledBuffers[channel];
  // Counts back from the newest value. With 100 values held and a lead of 4 this reads index 95,
  // and with a lead of 0 index 99. The cast keeps the subtraction signed. The lead is set by
  // ProcessSample, so the result is meaningful only inside its upsampled steps.
  return buffer.At(static_cast<long long>(buffer.size()) - 1 - upsampledLead);
}

// Advances the given filter by one sample, so it must be called once per filter and upsampled
// step; a second call would feed the same value twice. The result is a squared magnitude, and
// roots are left to the caller.
double GaitTrackImplementation::FilteredSquaredMagnitude(StreamingFIR& filter, int updates, int filterDelay,
                                                         int channel) const {
  // Channel 3, for example, gives side 1 and kind 1, and so reads channels 3 to 5 of slot 1, the
  // right foot's gyroscope.
  const int side = channel / 2;
  const int kind = channel % 2;
  double x = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double value = CurrentUpsampled(side, 3 * kind + axis);
    x += value * value;
  }
  // Stepped even while its output is not yet used, so that the filter is already filled when the
  // switch to y comes at updates equal to filterDelay.
  const double y = filter.Step(x);
  // Until the filter has seen its delay's worth of samples, its output
  // trails the signal: the history takes the signal itself.
  return updates < filterDelay ? x : y;
}

int GaitTrackImplementation::TemplateSample() const {
  // Subtracts both lags from the running count: at count 1000, with delays of 50 and 30, the
  // newest template magnitude belongs to sample 920.
  return upsampledCount - upsampleInfo.delay - detectStepsTemplateInfo.templateFilterDelay;
}

// Waits until the stretch after the peak has passed through the filters. A peak at sample 5000
// with a template delay of 60 triggers the update in the step where TemplateSample reaches 5060.
// Only the latest candidate of a side is looked at, so a newer one replaces one still waiting.
void GaitTrackImplementation::UpdateTemplatesFromInitialSteps() {
  const int t = TemplateSample();
  for (int side = 0; side < 2; ++side) {
    const auto& candidates = detectStepsInitialInfo.iCandidates[side];
    if (!detectStepsInitialInfo.newStep[side] || !detectStepsTemplateInfo.templateAvailable[side] ||
        candidates.empty()) {
      continue;
    }
    const int iStep = detectStepsTemplateInfo.templateDelay[side] + candidates.back()[2];
    // TemplateSample rises by one per upsampled step, so this equality holds in a single step for
    // a given candidate and delay.
    if (iStep == t) {
      UpdateTemplates(iStep, side);
      // At most one side is updated per upsampled step, and the left one is tried first.
      return;
    }
  }
}

void GaitTrackImplementation::WriteInitialSteps() noexcept {
  try {
    // Taken inside the try block: locking can throw, and an exception leaving this noexcept
    // function would end the process.
    std::lock_guard<std::mutex> lock(mutex);
    const DetailsGroup root = Details();
    // The lists do not have their two sides until the initial detector has been set up, so an
    // engine that was never initialised writes nothing.
    if (!root.IsOpen() || detectStepsInitialInfo.iCandidates.size() != 2) {
      return;
    }
    const char* const kNames[] = {"InitialStepsL", "InitialStepsR"};
    for (int side = 0; side < 2; ++side) {
      const auto& candidates = detectStepsInitialInfo.iCandidates[side];
      // One row per candidate, with columns in the order of Candidate. An empty list still reaches
      // Write, as a matrix of 0 rows and 1 column.
      arma::mat rows(candidates.size(), candidates.empty() ? 1 : 3);
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (int j = 0; j < 3; ++j) {
          rows(i, j) = candidates[i][j];
        }
      }
      root.Write(kNames[side], rows);
    }
  } catch (...) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Could not write the initial steps to the details file";
  }
}

}  // namespace qumo::realtime::gait
