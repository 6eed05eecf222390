/*
 * These tests drive GaitTrack through its public calls and read its internal state back through
 * Implementation(). The usual path is InitializeState, which configures one slot per present
 * sensor, then one ProcessSample per time step, then GetFeedback, which hands over the metric
 * entries gathered since the last call. Calls return 0 when they succeed and 1 when they refuse or
 * fail, and a refusal must leave the engine's state as it was. Later tests cover the details file,
 * which is completed when the engine is destroyed, and reporting of exhausted memory without an
 * exception.
 */
#include "realtime/gait_engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <memory>
#include <set>

#include "foundation/memory_exhaustion.h"
#include "realtime/gait_engine_implementation.h"
#include "support/allocation_failure.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo::realtime::gait {
namespace {

constexpr int kErrorLevel = 8;

// Identifiers come back in slot order, which the cases below fix as left foot, right foot, the two
// arms, sternum. Absent sensors take no slot, so the sternum is at index 2 without arms and at
// index 4 with them.
std::vector<int> SlotIdentifiers(const GaitTrack& engine) {
  std::vector<int> ids;
  for (const SensorInfo& slot : engine.Implementation().sensorInfo) {
    ids.push_back(slot.monitorId);
  }
  return ids;
}

TEST(GaitTrackEngine, ProcessSampleBeforeInitializeStateIsRefused) {
  GaitTrack engine;
  testing::LogCapture log(kErrorLevel);
  EXPECT_EQ(engine.ProcessSample(testing::StillSamples(2)), 1);
  EXPECT_TRUE(log.Contains("InitializeState must be called before samples can be processed"));
  // Feedback may be asked for before initialisation. It is then empty, because the metrics and the
  // status text first appear with InitializeState.
  const Feedback feedback = engine.GetFeedback();
  EXPECT_TRUE(feedback.Metrics.empty());
  EXPECT_TRUE(feedback.Status.description.empty());
}

TEST(GaitTrackEngine, InitializeStateConfiguresSlotsAndRates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The ids are in argument order: left foot, right foot, two arms, sternum, with -1 for an absent
  // sensor. The expected factors equal 640 / rate rounded to the nearest integer: 100 Hz gives 6.4
  // and so 6, 16 Hz gives 40, and 1280 Hz gives 0.5 and so 1. Rates outside 16 to 1280 Hz are
  // refused even where that quotient would round to a usable factor.
  const struct {
    double rate;
    int ids[5];
    int result;
    std::vector<int> slots;
    int factor;
  } cases[] = {
      {128.0, {0, 1, -1, -1, -1}, 0, {0, 1}, 5},
      {128.0, {0, 1, 2, -1, 3}, 0, {0, 1, 3}, 5},  // a lone arm is ignored
      {128.0, {0, 1, 2, 3, 4}, 0, {0, 1, 2, 3, 4}, 5},
      {128.0, {7, 9, -1, -1, 8}, 0, {7, 9, 8}, 5},
      {16.0, {0, 1, -1, -1, -1}, 0, {0, 1}, 40},
      {1280.0, {0, 1, -1, -1, -1}, 0, {0, 1}, 1},  // 0.5 rounds away from zero
      {100.0, {0, 1, -1, -1, -1}, 0, {0, 1}, 6},
      {128.0, {-1, 1, 2, 3, 4}, 1, {}, 0},
      {128.0, {0, -1, -1, -1, -1}, 1, {}, 0},
      {128.0, {0, 0, -1, -1, -1}, 1, {}, 0},  // one sensor cannot be both feet
      {128.0, {0, 1, 1, 2, -1}, 1, {}, 0},
      {15.0, {0, 1, -1, -1, -1}, 1, {}, 0},   // factor 43
      {15.99, {0, 1, -1, -1, -1}, 1, {}, 0},  // factor 40, but below 16 Hz
      {std::nextafter(16.0, 0.0), {0, 1, -1, -1, -1}, 1, {}, 0},
      {std::nextafter(1280.0, inf), {0, 1, -1, -1, -1}, 1, {}, 0},
      {1300.0, {0, 1, -1, -1, -1}, 1, {}, 0},  // factor 0
      {0.0, {0, 1, -1, -1, -1}, 1, {}, 0},
      {-128.0, {0, 1, -1, -1, -1}, 1, {}, 0},
      {nan, {0, 1, -1, -1, -1}, 1, {}, 0},
      {inf, {0, 1, -1, -1, -1}, 1, {}, 0},
      {-inf, {0, 1, -1, -1, -1}, 1, {}, 0},
  };
  for (const auto& c : cases) {
    // Seventeen significant digits tell neighbouring doubles apart; with the default six, the rate
    // just below 16 would be printed as 16.
    SCOPED_TRACE(::testing::Message() << std::setprecision(17) << c.rate << " " << c.ids[0] << " " << c.ids[1]);
    GaitTrack engine;
    EXPECT_EQ(engine.InitializeState(c.rate, c.ids[0], c.ids[1], c.ids[2], c.ids[3], c.ids[4]), c.result);
    EXPECT_EQ(SlotIdentifiers(engine), c.slots);
    const GaitTrackImplementation& state = engine.Implementation();
    if (c.result == 0) {
      EXPECT_EQ(state.upsampleFactor, c.factor);
      EXPECT_EQ(state.upsampledRate, c.factor * c.rate);
      // The history spans 30 seconds at the upsampled rate: 128 Hz with factor 5 gives 5 * 3840 =
      // 19200 samples, and 100 Hz with factor 6 gives 18000.
      EXPECT_EQ(state.derived.historySamples, static_cast<int>(c.factor * (c.rate * 30.0)));
      EXPECT_EQ(state.state, EstimatingBias);
      // Arms count only as a pair. With ids {0, 1, 2, -1, 3} the single arm gets no slot, and the
      // flag stays false although one arm identifier was valid.
      EXPECT_EQ(state.armsPresent, c.ids[2] >= 0 && c.ids[3] >= 0);
      EXPECT_EQ(state.sternumPresent, c.ids[4] >= 0);
    } else {
      EXPECT_EQ(state.state, Uninitialized);
      // A refused call sizes no history.
      EXPECT_EQ(state.derived.historySamples, 0);
      EXPECT_TRUE(state.detectStepsInitialInfo.magnitudes.empty());
      EXPECT_TRUE(state.detectStepsTemplateInfo.magnitudes.empty());
    }
  }
}

TEST(GaitTrackEngine, RefusedRateIsLoggedAsGiven) {
  // The message must show enough digits to explain the refusal. Rounded to a few digits, the
  // second rate would read as 16 and the third as 1280, both of which are accepted rates.
  const struct {
    double rate;
    const char* text;
  } cases[] = {
      {15.99, "15.99"},
      {std::nextafter(16.0, 0.0), "15.999999999999998"},
      {std::nextafter(1280.0, 2000.0), "1280.0000000000002"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GaitTrack engine;
    testing::LogCapture log(kErrorLevel);
    EXPECT_EQ(engine.InitializeState(c.rate, 0, 1, -1, -1, -1), 1);
    EXPECT_TRUE(log.Contains(std::string("InitializeState: the sample rate ") + c.text + " Hz is not supported."))
        << log.Text();
  }
}

TEST(GaitTrackEngine, MissingFootLogsBothErrorLines) {
  GaitTrack engine;
  testing::LogCapture log(kErrorLevel);
  EXPECT_EQ(engine.InitializeState(128, -1, 1, 2, 3, 4), 1);
  EXPECT_TRUE(log.Contains("Left foot and right foot sensors are required!"));
  EXPECT_TRUE(log.Contains("Left foot and right foot sensors are required."));
  EXPECT_TRUE(log.Contains("INVALID_ARGUMENT"));
}

TEST(GaitTrackEngine, RefusedInitializeStateLeavesAnInitialisedEngineAsItWas) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  ASSERT_EQ(engine.ProcessSample(testing::StillSamples(2)), 0);
  // Two kinds of refusal are tried on a running engine, a missing foot and an unsupported rate.
  // Neither may clear the slots or reset the sample count, so the next sample is number 2, not
  // number 1.
  EXPECT_EQ(engine.InitializeState(128, -1, 1, -1, -1, -1), 1);
  EXPECT_EQ(engine.InitializeState(1e6, 0, 1, -1, -1, -1), 1);
  EXPECT_EQ(SlotIdentifiers(engine), (std::vector<int>{0, 1}));
  EXPECT_EQ(engine.Implementation().sampleCount, 1);
  EXPECT_EQ(engine.ProcessSample(testing::StillSamples(2)), 0);
  EXPECT_EQ(engine.Implementation().sampleCount, 2);
}

TEST(GaitTrackEngine, InitializeStateRegistersTheGaitMetrics) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  const Feedback feedback = engine.GetFeedback();
  ASSERT_EQ(feedback.Metrics.size(), 22u);
  // A metric's code is also its index in the list, which lets the other tests read the average
  // angular rate as Metrics[0].
  for (int code = 0; code < 22; ++code) {
    EXPECT_EQ(feedback.Metrics[code].id, code);
    EXPECT_TRUE(feedback.Metrics[code].times.empty());
    EXPECT_TRUE(feedback.Metrics[code].units.empty());
  }
  EXPECT_EQ(feedback.Metrics[0].name, "Average 1s absolute angular velocity");
  EXPECT_EQ(feedback.Metrics[3].name, "Left foot clearance (cm)");
  EXPECT_EQ(feedback.Metrics[21].name, "Turn detected");
  EXPECT_TRUE(feedback.Warnings.empty());
  EXPECT_TRUE(feedback.Errors.empty());
  EXPECT_EQ(feedback.Status.description, "Measuring bias. Stand still.");
}

// Builds id + 1 samples and keeps the last, so it relies on StillSamples giving the sample at
// position i the identifier i. This yields a sample for one chosen sensor, including identifiers
// that no slot uses.
Sample StillSample(int id) { return testing::StillSamples(id + 1)[id]; }

TEST(GaitTrackEngine, CallsWithoutExactlyOneFiniteSamplePerSlotAreRefusedWhole) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Sample nanAccelerometer = StillSample(1);
  nanAccelerometer.accelerometer[2] = nan;
  Sample infiniteGyroscope = StillSample(1);
  infiniteGyroscope.gyroscope[0] = std::numeric_limits<double>::infinity();
  Sample nanOrientation = StillSample(0);
  nanOrientation.orientation[3] = nan;
  Sample nanMagnetometer = StillSample(1);
  nanMagnetometer.magnetometer[0] = nan;  // never read: accepted
  // Each case makes a single call to a fresh engine with slots for sensors 0 and 1. Samples are
  // matched to slots by identifier, not by position, so extra sensors and any order are accepted,
  // while a slot with no sample or with two makes the whole call fail.
  const struct {
    const char* name;
    std::vector<Sample> samples;
    int result;
    const char* logged;
  } cases[] = {
      {"one sample for two slots", {StillSample(0)}, 1, "Expected data from 2 sensors. Got data from 1"},
      {"left foot twice", {StillSample(0), StillSample(0)}, 1, "sent more than one sample"},
      {"right foot missing", {StillSample(0), StillSample(5)}, 1, "At least one monitor did not have a new sample"},
      {"non-finite accelerometer", {StillSample(0), nanAccelerometer}, 1, "not finite"},
      {"non-finite gyroscope", {StillSample(0), infiniteGyroscope}, 1, "not finite"},
      {"non-finite orientation", {nanOrientation, StillSample(1)}, 1, "not finite"},
      {"non-finite magnetometer", {StillSample(0), nanMagnetometer}, 0, ""},
      {"unknown identifier ignored", {StillSample(7), StillSample(1), StillSample(0)}, 0, ""},
      {"order free", {StillSample(1), StillSample(0)}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GaitTrack engine;
    ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
    testing::LogCapture log(kErrorLevel);
    EXPECT_EQ(engine.ProcessSample(c.samples), c.result);
    if (*c.logged != '\0') {
      EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
    const GaitTrackImplementation& state = engine.Implementation();
    // A refused call must not be half applied. The counters and the buffers of both slots, in
    // every channel, stay empty even when only one sensor's sample was bad; an accepted call adds
    // one raw and five upsampled values to each channel.
    const int calls = c.result == 0 ? 1 : 0;
    EXPECT_EQ(state.sampleCount, calls);
    EXPECT_EQ(state.upsampledCount, 5 * calls);
    for (const SensorInfo& slot : state.sensorInfo) {
      for (int channel = 0; channel < kSampleChannels; ++channel) {
        EXPECT_EQ(slot.rawBuffers[channel].size(), static_cast<std::size_t>(calls));
        EXPECT_EQ(slot.upsampledBuffers[channel].size(), static_cast<std::size_t>(5 * calls));
      }
    }
  }
}

TEST(GaitTrackEngine, EverySuccessfulCallAdvancesBothCounters) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  for (int call = 1; call <= 50; ++call) {
    ASSERT_EQ(engine.ProcessSample(testing::StillSamples(2)), 0);
    EXPECT_EQ(engine.Implementation().sampleCount, call);
    // Five upsampled values follow from each call at 128 Hz from the very first one, so the two
    // counters keep a fixed ratio with no start-up delay.
    EXPECT_EQ(engine.Implementation().upsampledCount, 5 * call);
  }
}

std::vector<Sample> SpinningSamples(int call) {
  std::vector<Sample> samples = testing::StillSamples(2);
  // The angular rate grows with each call, from about 0.50 at call 1 to about 2.91 at call 128, so
  // an average over a window shifted by even one call gives a different value. The right foot
  // stays still.
  samples[0].gyroscope = {0.01 * call, -0.02 * call, 0.5};
  return samples;
}

TEST(GaitTrackEngine, FirstAverageAngularRateCoversTheFirstSecond) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  double sum = 0.0;
  for (int call = 1; call <= 129; ++call) {
    const std::vector<Sample> samples = SpinningSamples(call);
    // The window holds calls 1 to 128, but its average is published during call 129, whose own
    // sample is not part of it. Including call 129 in place of call 1 would raise the mean by
    // about 0.019, far beyond the tolerance.
    if (call <= 128) {
      const auto& g = samples[0].gyroscope;
      sum += std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    }
    ASSERT_EQ(engine.ProcessSample(samples), 0);
    if (call == 128) {
      EXPECT_TRUE(engine.GetFeedback().Metrics[0].times.empty());
    }
  }
  const Metric metric = engine.GetFeedback().Metrics[0];
  ASSERT_EQ(metric.times.size(), 1u);
  // The entry is stamped at the middle of its window, counted in calls: 129 - 128 / 2 = 65.
  EXPECT_EQ(metric.times[0], 65.0);
  EXPECT_NEAR(metric.values[0], sum / 128.0, 1e-12);
  EXPECT_EQ(metric.validityFlag[0], 0);
}

// The entry times of metric code 0 and every window length drawn.
std::vector<double> AverageRateTimes(int calls, std::set<std::uint32_t>& lengths) {
  GaitTrack engine;
  // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
  // function that returns a vector.
  EXPECT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  for (int call = 1; call <= calls; ++call) {
    EXPECT_EQ(engine.ProcessSample(SpinningSamples(call)), 0);
    // The current length is read after each call, so the set gathers the first window's length as
    // well as those drawn later; being a set, it holds a length only once however long that window
    // lasts.
    lengths.insert(engine.Implementation().testWindowLength);
  }
  return engine.GetFeedback().Metrics[0].times;
}

TEST(GaitTrackEngine, LaterAveragingWindowsAreRepeatableAndScaleWithTheRate) {
  std::set<std::uint32_t> lengths;
  std::set<std::uint32_t> otherLengths;
  const std::vector<double> times = AverageRateTimes(4000, lengths);
  // A second engine fed the same samples must draw the same lengths and so publish at the same
  // times, which means the draws may not depend on a clock or on a seed that differs between
  // engines.
  EXPECT_EQ(times, AverageRateTimes(4000, otherLengths));
  EXPECT_EQ(lengths, otherLengths);
  // The first entry comes at call 129, which leaves 3871 calls. Even if each later window took 320
  // calls, 12 more would fit, so at least 13 entries are certain.
  EXPECT_GT(times.size(), 12u);
  // The set is ordered, so the fixed first length of 128 is its smallest member. It is removed
  // before the range check because it lies below the range of the drawn lengths.
  ASSERT_EQ(*lengths.begin(), 128u);
  lengths.erase(lengths.begin());
  EXPECT_GT(lengths.size(), 5u) << "window lengths are drawn, not fixed";
  // At 128 Hz the drawn lengths run from 1.5 * 128 = 192 up to 2.5 * 128 - 1 = 319.
  EXPECT_GE(*lengths.begin(), 192u);
  EXPECT_LE(*lengths.rbegin(), 319u);
}

TEST(GaitTrackEngine, AverageAngularRateOfAFootTurningAtAConstantRate) {
  const double rate = 2.0;  // rad/s
  const testing::Scenario scenario =
      testing::RotationScenario(testing::SensorSite::LeftFoot, {{arma::vec{0.0, 0.0, 1.0}, rate, 8.0}}, 2.0, 0.5);
  const testing::SimulatedRecording recording = testing::Simulate(scenario, testing::SimulationSettings());
  const testing::RealtimeCalls left = testing::RealtimeSamples(recording, {testing::SensorSite::LeftFoot});
  // Half a second is cut from each end of the turn, leaving the stretch in which the rate is taken
  // as constant.
  const double constantStart = scenario.truth.turns.at(0).start + 0.5;
  const double constantEnd = scenario.truth.turns.at(0).end - 0.5;
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  int checked = 0;
  for (std::size_t call = 1; call <= left.size(); ++call) {
    std::vector<Sample> samples = {left[call - 1][0], StillSample(1)};
    // The length must be read before the call, since a call that completes a window may also draw
    // the length of the next one.
    const std::uint32_t length = engine.Implementation().testWindowLength;
    ASSERT_EQ(engine.ProcessSample(samples), 0);
    const Metric metric = engine.GetFeedback().Metrics[0];
    if (metric.times.empty()) {
      continue;
    }
    // The window: the `length` calls before this one (sample k at k / 128 s).
    ASSERT_EQ(metric.times.size(), 1u);
    // The halving is an integer division, so an odd length such as 193 moves the stamp back by 96
    // calls.
    EXPECT_EQ(metric.times[0], static_cast<double>(call - length / 2));
    // Calls count from 1 and samples from 0, so the window covers samples call - 1 - length to
    // call - 2. For call 129 and length 128 that is samples 0 to 127, or 0 s to 127 / 128 s.
    const double first = (call - 1.0 - length) / 128.0;
    const double last = (call - 2.0) / 128.0;
    if (first >= constantStart && last <= constantEnd) {
      EXPECT_NEAR(metric.values[0], rate, 1e-6) << call;
      ++checked;
    }
  }
  // Windows that touch the start or end of the turn are skipped above, so this makes sure that the
  // value check ran at all.
  EXPECT_GE(checked, 2);
}

TEST(GaitTrackEngine, GetFeedbackDrainsEntriesAndKeepsStatusAndMetrics) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  // Two hundred calls publish exactly one entry: the first comes at call 129, and the next window
  // needs at least 192 further calls.
  for (int call = 1; call <= 200; ++call) {
    ASSERT_EQ(engine.ProcessSample(SpinningSamples(call)), 0);
  }
  const Feedback first = engine.GetFeedback();
  const Feedback second = engine.GetFeedback();
  EXPECT_EQ(first.Metrics[0].times.size(), 1u);
  ASSERT_EQ(second.Metrics.size(), 22u);
  for (const Metric& metric : second.Metrics) {
    EXPECT_TRUE(metric.times.empty() && metric.values.empty() && metric.validityFlag.empty());
  }
  EXPECT_TRUE(second.Warnings.empty() && second.Errors.empty());
  EXPECT_EQ(second.Status.description, first.Status.description);
}

TEST(GaitTrackEngine, OrientationIsBufferedWithAContinuousSign) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  for (int call = 0; call < 60; ++call) {
    std::vector<Sample> samples = testing::StillSamples(2);
    // Every second sample carries the negated quaternion, which stands for the same orientation.
    // Interpolating the raw values would mix +1 and -1 and pull the result towards zero, so the
    // engine has to align the signs before it buffers them.
    if (call % 2 == 1) {
      samples[0].orientation = {-1.0, 0.0, 0.0, 0.0};
    }
    ASSERT_EQ(engine.ProcessSample(samples), 0);
  }
  // Channel 9 is the first orientation component. Sixty calls go past the 45 inputs that the
  // interpolation filter spans, so both the start-up values and the filtered ones are checked.
  const History& w = engine.Implementation().sensorInfo[0].upsampledBuffers[9];
  for (std::size_t i = 0; i < w.size(); ++i) {
    ASSERT_GT(w.At(i), 0.99) << i;
  }
}

TEST(GaitTrackEngine, DestructionWritesTheInitialStepListsToTheDetailsFile) {
  testing::TempDirectory folder;
  const std::string path = folder.File("details.h5");
  {
    // The inner scope destroys the engine before the file is opened for reading, because the step
    // lists are written by the destructor.
    GaitTrack engine;
    ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
    ASSERT_EQ(engine.SetDetailsFile(path), 0);
    ASSERT_EQ(engine.ProcessSample(testing::StillSamples(2)), 0);
  }
  const H5::H5File file = testing::OpenForReading(path);
  for (const char* name : {"/InitialStepsL", "/InitialStepsR"}) {
    const std::vector<hsize_t> dims = testing::DataSetDims(file, name);
    ASSERT_EQ(dims.size(), 2u) << name;
    // One still sample yields no steps, so the data sets must exist but hold no elements. The
    // product is tested because either extent may be the zero one.
    EXPECT_EQ(dims[0] * dims[1], 0u) << name;
  }
}

TEST(GaitTrackEngine, InitializeStateDropsAnEarlierDetailsFile) {
  testing::TempDirectory folder;
  const std::string path = folder.File("details.h5");
  {
    GaitTrack engine;
    ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
    ASSERT_EQ(engine.SetDetailsFile(path), 0);
    // Initialising again detaches the file. It stays on disk as a valid HDF5 file, but the
    // destructor then writes no step lists to it.
    ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  }
  const H5::H5File file = testing::OpenForReading(path);
  EXPECT_TRUE(testing::GroupMembers(file, "/").empty());
}

// A details file the system does not let grow (a full disk, a file-size
// limit with its signal ignored, as a host may run): the engine's writes to
// it fail, and the host's process still ends cleanly, through the clean-up
// at exit of the HDF5 library, which a file whose close had failed crashed.
TEST(GaitTrackEngine, ADetailsFileThatCouldNotBeWrittenLeavesTheProcessAbleToEnd) {
  testing::TempDirectory folder;
  const pid_t child = fork();
  if (child == 0) {
    // With the signal at its default action, a write past the limit would kill the child; ignored,
    // the write fails with an error that the engine has to handle. The limit is set in the child
    // alone, so the test process keeps its own.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{4096, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limited);
    {
      // The scope matters because exit() does not destroy automatic objects. The engine has to
      // make its failing writes here, before the exit handlers run. For the same reason the
      // child's copy of the temporary directory is not destroyed, and removal is left to the
      // parent.
      GaitTrack engine;
      engine.InitializeState(128, 0, 1, -1, -1, -1);
      engine.SetDetailsFile(folder.File("details.h5"));
      engine.ProcessSample(testing::StillSamples(2));
    }
    // exit() runs the registered exit handlers, the HDF5 library's among them, while _exit() would
    // skip the very clean-up under test.
    exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
}

TEST(GaitTrackEngine, UnusableDetailsFileIsReported) {
  testing::TempDirectory folder;
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  testing::LogCapture log(kErrorLevel);
  EXPECT_EQ(engine.SetDetailsFile(folder.File("missing/folder/details.h5")), 1);
  EXPECT_EQ(engine.SetDetailsFile(""), 1);
  EXPECT_TRUE(log.Contains("Caught unexpected error in SetDetailsFile()"));
}

TEST(GaitTrackEngine, SettingsOutOfRangeAreRefusedByName) {
  GaitEngineSettings settings;
  settings.stillnessThreshold = -1.0;
  // The constructor has no result to return, so it reports a bad setting by throwing a Message.
  // The text must name the setting, and getting past the constructor counts as a failure.
  try {
    GaitTrack engine(settings);
    ADD_FAILURE() << "accepted";
  } catch (const Message& m) {
    EXPECT_EQ(m.code, INVALID_ARGUMENT);
    EXPECT_NE(m.specificMessage.find("stillnessThreshold"), std::string::npos);
  }
}

// Memory exhaustion under the engine's contract, which forbids throwing:
// every call reports it by its result (1) and notes it in the calling thread
// (foundation/memory_exhaustion.h), whether the allocation fails in the
// call's own work or in a step's pipeline. No watch lasts here: the notes
// are the engine's own.
TEST(GaitTrackEngine, MemoryExhaustionIsReportedByTheResultAndNoted) {
  testing::WalkingSettings walking;
  walking.quietStanding = 3.0;
  walking.stridesPerPass = 6;
  const testing::RealtimeCalls calls =
      testing::RealtimeSamples(testing::Simulate(testing::WalkingScenario(walking), testing::SimulationSettings()),
                               {testing::SensorSite::LeftFoot, testing::SensorSite::RightFoot});
  testing::TempDirectory folder;
  const std::string templates = folder.File("templates.h5");
  const auto started = [] {
    auto engine = std::make_unique<GaitTrack>();
    EXPECT_EQ(engine->InitializeState(128.0, 0, 1, -1, -1, -1), 0);
    return engine;
  };
  {
    // This engine walks the whole recording only to obtain a step template on disk, which the
    // saving and loading cases below depend on.
    const std::unique_ptr<GaitTrack> walked = started();
    for (const auto& call : calls) {
      walked->ProcessSample(call);
    }
    ASSERT_EQ(walked->SaveStepTemplate(templates), 0);
  }
  // Saving needs a template to be present, and loading one is a quicker way to get it than
  // repeating the walk for each run.
  const auto loaded = [&] {
    auto engine = started();
    EXPECT_EQ(engine->LoadStepTemplate(templates), 0);
    return engine;
  };
  struct CallCase {
    const char* name;
    std::function<std::unique_ptr<GaitTrack>()> prepare;
    std::function<int(GaitTrack&)> call;
  };
  const CallCase cases[] = {
      {"InitializeState", [] { return std::make_unique<GaitTrack>(); },
       [](GaitTrack& engine) { return engine.InitializeState(128.0, 0, 1, -1, -1, -1); }},
      {"ProcessSample over a walk", started,
       [&](GaitTrack& engine) {
         int result = 0;
         for (const auto& call : calls) {
           // Results are combined with OR so that a single failed call in the walk still shows at
           // the end, although the calls after it go on and may succeed.
           result |= engine.ProcessSample(call);
         }
         return result;
       }},
      {"SaveStepTemplate", loaded, [&](GaitTrack& engine) { return engine.SaveStepTemplate(folder.File("saved.h5")); }},
      {"LoadStepTemplate", started, [&](GaitTrack& engine) { return engine.LoadStepTemplate(templates); }},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FailingWithin failing;
    // Unarmed runs come first and must succeed, so a case that fails by itself is noticed before
    // any allocation is made to fail. Each run gets a fresh engine, prepared outside failing.Run
    // so that only the call under test is covered.
    for (int run = 0; run < 2; ++run) {
      const std::unique_ptr<GaitTrack> engine = c.prepare();
      failing.Run([&] { EXPECT_EQ(c.call(*engine), 0); });
    }
    for (const double share : {0.25, 0.5, 0.75}) {
      SCOPED_TRACE(share);
      const std::unique_ptr<GaitTrack> engine = c.prepare();
      // The count is taken after the preparation, so an increase can only come from the armed
      // call.
      const std::uint64_t before = MemoryExhaustionCount();
      int result = 0;
      failing.Arm(share);
      EXPECT_NO_THROW(failing.Run([&] { result = c.call(*engine); }));
      EXPECT_TRUE(failing.Failed());
      EXPECT_EQ(result, 1);
      EXPECT_GT(MemoryExhaustionCount(), before);
    }
  }
}

}  // namespace
}  // namespace qumo::realtime::gait
