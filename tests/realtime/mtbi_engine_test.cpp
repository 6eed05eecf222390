// The real-time head-movement engine's set-up, sample intake, calibration,
// feedback and teardown on short hand-made streams: identifiers, rates and
// windows refused without a change, refused samples, the calibration window
// and stillness, sign-aligned references, the first sway values, the drain,
// a restart and the head angles written at the end.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/realtime_samples.h"
#include "support/temp_directory.h"

namespace qumo::realtime::mtbi {
namespace {

// Compared for equality with the description of the queued error, so any change to the engine's
// wording has to be repeated here.
const std::string kRefusedText =
    "Sample refused: expected one finite sample from each of the forehead, sternum and lumbar sensors";

// Gives 0 both for a metric that was never registered and for one without values; a zero here does
// not show that the metric exists.
std::size_t Entries(const Feedback& feedback, rtMetricCode id) {
  for (const Metric& metric : feedback.Metrics) {
    if (metric.id == id) return metric.values.size();
  }
  return 0;
}

// The reference points into `feedback`, so callers keep the Feedback in a named variable; one
// taken from a temporary would dangle. An unregistered metric throws, which ends the test as
// failed.
const Metric& MetricOf(const Feedback& feedback, rtMetricCode id) {
  for (const Metric& metric : feedback.Metrics) {
    if (metric.id == id) return metric;
  }
  throw std::logic_error("metric not registered");
}

// Each case sets the engine up validly, then again with one bad argument. The two calls differ in
// identifiers, rate, movement and window, so a value taken over before the refusal would show
// afterwards.
TEST(MtbiEngine, ARefusedSetUpThrowsAndChangesNothing) {
  struct Case {
    const char* what;
    double rate;
    int forehead, sternum, lumbar;
    double window;
    const char* text;
  };
  // A null text means that only the exception type is checked. The last window, 1.5 / 128 s at 128
  // Hz, covers 1.5 sample intervals and so does not reach two samples.
  const Case cases[] = {
      {"negative forehead", 128.0, -1, 1, 2, 60.0, "Forehead and sternum sensors are required."},
      {"negative sternum", 128.0, 0, -1, 2, 60.0, "Forehead and sternum sensors are required."},
      {"negative lumbar", 128.0, 0, 1, -1, 60.0, "Forehead and sternum sensors are required."},
      {"zero rate", 0.0, 0, 1, 2, 60.0, nullptr},
      {"rate not a number", arma::datum::nan, 0, 1, 2, 60.0, nullptr},
      {"infinite rate", arma::datum::inf, 0, 1, 2, 60.0, nullptr},
      {"rate too low", 0.5, 0, 1, 2, 60.0, nullptr},
      {"zero window", 128.0, 0, 1, 2, 0.0, nullptr},
      {"window not a number", 128.0, 0, 1, 2, arma::datum::nan, nullptr},
      {"window of one sample", 128.0, 0, 1, 2, 1.5 / 128.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MTBI engine;
    // The state that must survive: 64 Hz times 30 s gives a window of 1920 samples, and horizontal
    // movement leaves `verticalMovement` false.
    engine.InitializeState(64.0, 7, 8, 9, true, true, 30.0);
    try {
      engine.InitializeState(c.rate, c.forehead, c.sternum, c.lumbar, false, false, c.window);
      // Records the failure without leaving the test, so the state below is still checked.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      if (c.text != nullptr) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
    }
    const MTBIImplementation& state = engine.Implementation();
    ASSERT_EQ(state.sensors.size(), 3u);
    EXPECT_EQ(state.sensors[0].monitorId, 7);
    EXPECT_EQ(state.sampleRate, 64.0);
    // The refused arguments would mostly have given 128 * 60 = 7680 here.
    EXPECT_EQ(state.swayWindowSamples, 1920);
    EXPECT_FALSE(state.verticalMovement);
    EXPECT_EQ(state.state, Calibrating);
  }
}

// Metrics are registered by InitializeState, so before it the list itself is empty, not five
// metrics without values. The samples are neither counted nor answered with an error.
TEST(MtbiEngine, ANewEngineOnlyLogsItsSamplesAndHandsOutNothing) {
  MTBI engine;
  testing::LogCapture log(1);
  engine.ProcessSample(testing::StillSamples(3));
  EXPECT_TRUE(log.Contains("0 MTBI Status = Uninitialized"));
  EXPECT_EQ(engine.Implementation().recordingSample, 0);
  const Feedback feedback = engine.GetFeedback();
  EXPECT_TRUE(feedback.Metrics.empty());
  EXPECT_TRUE(feedback.Errors.empty());
}

TEST(MtbiEngine, InitializeStateRegistersTheFiveMetricsAndTheCalibratingStatus) {
  MTBI engine;
  engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
  const MTBIImplementation& state = engine.Implementation();
  // 60 s * 128 Hz = 7680 samples. The delay below equals half that window plus half the filter's
  // 728 intervals: 3840 + 364 = 4204.
  EXPECT_EQ(state.swayWindowSamples, 7680);
  EXPECT_EQ(state.filterCoefficients.n_elem, 729u);
  EXPECT_EQ(state.filterDelay, 4204);
  // A quarter of a second at 128 Hz.
  EXPECT_EQ(state.derived.extremumSamples, 32);
  // 20 s at 128 Hz; beyond that a buffer keeps only its newest samples.
  EXPECT_EQ(state.sensors[0].buffers[0].capacity(), 2560u);
  EXPECT_TRUE(state.verticalMovement);
  const Feedback feedback = engine.GetFeedback();
  EXPECT_EQ(feedback.Status.description, "Calibrating. Stand still");
  // Compared position by position below, so the order of registration counts as well as the
  // identifiers and names.
  const std::vector<std::pair<rtMetricCode, std::string>> expected = {{HEAD_ROM, "Head Range of Motion"},
                                                                      {HEAD_VELOCITY, "Head Peak Velocity"},
                                                                      {TRUNK_ROM, "Trunk Range of Motion"},
                                                                      {TRUNK_VELOCITY, "Trunk Peak Velocity"},
                                                                      {CORONAL_RMS_SWAY, "Coronal RMS Sway"}};
  ASSERT_EQ(feedback.Metrics.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(feedback.Metrics[i].id, expected[i].first);
    EXPECT_EQ(feedback.Metrics[i].name, expected[i].second);
  }
}

TEST(MtbiEngine, ASampleCallThatIsNotOneFiniteSamplePerSensorIsRefusedWholeWithOneErrorPerDrain) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas below capture nothing.
    void (*damage)(std::vector<Sample>&);
  };
  // The damage falls on different sensors and channels. Giving the third sample identifier 1 makes
  // the sternum appear twice and also leaves the lumbar slot without a sample.
  const Case cases[] = {
      {"lumbar missing", [](std::vector<Sample>& s) { s.pop_back(); }},
      {"sternum twice", [](std::vector<Sample>& s) { s[2].monitorId = 1; }},
      {"accelerometer not a number", [](std::vector<Sample>& s) { s[0].accelerometer[1] = arma::datum::nan; }},
      {"infinite gyroscope", [](std::vector<Sample>& s) { s[1].gyroscope[2] = arma::datum::inf; }},
      {"orientation not a number", [](std::vector<Sample>& s) { s[2].orientation[0] = arma::datum::nan; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MTBI engine;
    engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
    // Ten accepted samples first, so a refused call that still reached some buffers would leave
    // them at 11 while others stay at 10.
    for (int i = 0; i < 10; ++i) engine.ProcessSample(testing::StillSamples(3));
    std::vector<Sample> damaged = testing::StillSamples(3);
    c.damage(damaged);
    // Opened after the good samples, so the captured text can only come from the refused calls.
    testing::LogCapture log(8);
    engine.ProcessSample(damaged);
    // The second refusal before a drain must not queue a second error.
    engine.ProcessSample(damaged);
    EXPECT_FALSE(log.Text().empty());
    const MTBIImplementation& state = engine.Implementation();
    EXPECT_EQ(state.recordingSample, 10);
    // Checks all channels of all slots: with bad data in the last sample, the forehead and sternum
    // values must not have been stored before the fault was found.
    for (const SensorInfo& slot : state.sensors) {
      for (const auto& buffer : slot.buffers) EXPECT_EQ(buffer.size(), 10u);
    }
    // The first drain hands out the error and the next finds none. A refusal after that is
    // reported again, so the limit of one error starts afresh with each drain.
    Feedback feedback = engine.GetFeedback();
    ASSERT_EQ(feedback.Errors.size(), 1u);
    EXPECT_EQ(feedback.Errors[0].name, "Error");
    EXPECT_EQ(feedback.Errors[0].description, kRefusedText);
    EXPECT_TRUE(engine.GetFeedback().Errors.empty());
    engine.ProcessSample(damaged);
    EXPECT_EQ(engine.GetFeedback().Errors.size(), 1u);
  }
}

TEST(MtbiEngine, SamplesOfUnknownSensorsAreIgnoredAndOneSensorMayFeedTwoSlots) {
  MTBI engine;
  // Identifier 0 serves both the forehead and the sternum slot, and identifier 1 the lumbar slot.
  // The check for one sample per sensor must therefore count by slot and accept this.
  engine.InitializeState(128.0, 0, 0, 1, false, false, 60.0);
  std::vector<Sample> samples = testing::StillSamples(3);
  samples[1].accelerometer[0] = 4.0;  // identifier 1: the lumbar slot
  samples[2].monitorId = 42;          // unknown
  engine.ProcessSample(samples);
  const MTBIImplementation& state = engine.Implementation();
  EXPECT_EQ(state.recordingSample, 1);
  // Both slots received the same sample; the 4.0 below shows that the lumbar slot took its own and
  // not the one with the unknown identifier.
  EXPECT_EQ(state.sensors[1].buffers[2].Newest(), state.sensors[0].buffers[2].Newest());
  EXPECT_EQ(state.sensors[2].buffers[0].Newest(), 4.0);
}

// A still stream calibrates once a full window of 3 s is still; the sway
// starts with the next call.
TEST(MtbiEngine, AStillStreamCalibratesAtTheEndOfTheFirstFullWindowAndSwayFollows) {
  MTBI engine;
  engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
  const std::vector<Sample> still = testing::StillSamples(3);
  // One sample short of the window: 3 s * 128 Hz = 384.
  for (int i = 1; i <= 383; ++i) engine.ProcessSample(still);
  EXPECT_EQ(engine.Implementation().state, Calibrating);
  engine.ProcessSample(still);
  EXPECT_EQ(engine.Implementation().state, DetectingCycles);
  // The priming pass filled the sway input with every buffered sample and
  // handed nothing out.
  EXPECT_EQ(engine.Implementation().swayInput.size(), 384u);
  // This also drains the feedback, so whatever the next drain holds comes from call 385 alone.
  EXPECT_EQ(Entries(engine.GetFeedback(), CORONAL_RMS_SWAY), 0u);
  engine.ProcessSample(still);
  const Feedback feedback = engine.GetFeedback();
  const Metric& sway = MetricOf(feedback, CORONAL_RMS_SWAY);
  ASSERT_EQ(sway.values.size(), 1u);
  // The value is dated back by the filter and window delay: (385 - 4204) / 128 is about -29.8 s,
  // before the recording began. A negative time is expected this early.
  testing::ExpectNear(sway.times[0], (385.0 - 4204.0) / 128.0, 1e-12);
  testing::ExpectNear(sway.values[0], 0.0, 1e-12);
  EXPECT_EQ(sway.validityFlag[0], 0);
  EXPECT_EQ(Entries(feedback, HEAD_ROM), 0u);
}

TEST(MtbiEngine, AMovingTrunkOrHeadKeepsTheEngineCalibratingWhileItsBuffersFill) {
  // The forehead and the sternum are moved in turn; either one alone must hold the calibration
  // back.
  for (int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    MTBI engine;
    engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
    for (int i = 0; i < 1000; ++i) {
      std::vector<Sample> samples = testing::StillSamples(3);
      // Alternating +-0.06 leaves the mean over an even number of samples unchanged but gives a
      // standard deviation of 0.06, just above the stillness limit of 0.05.
      samples[slot].accelerometer[0] += (i % 2 == 0 ? 0.06 : -0.06);
      engine.ProcessSample(samples);
    }
    EXPECT_EQ(engine.Implementation().state, Calibrating);
    // Samples are stored while calibrating too; 1000 is below the capacity of 2560, so none has
    // been dropped yet.
    EXPECT_EQ(engine.Implementation().sensors[2].buffers[0].size(), 1000u);
    EXPECT_EQ(Entries(engine.GetFeedback(), CORONAL_RMS_SWAY), 0u);
  }
}

TEST(MtbiEngine, TheReferenceIsTheSignAlignedWindowMeanAndAZeroMeanDoesNotCalibrate) {
  const arma::vec q = arma::normalise(arma::vec{0.9, 0.1, -0.3, 0.2});
  MTBI engine;
  engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
  for (int i = 0; i < 384; ++i) {
    std::vector<Sample> samples = testing::StillSamples(3);
    // q and -q are the same rotation. Averaged as they stand, 192 of each would cancel to zero, so
    // the engine has to align the signs before it takes the mean.
    const double sign = i % 2 == 0 ? 1.0 : -1.0;  // one orientation, both signs
    for (int c = 0; c < 4; ++c) samples[0].orientation[c] = sign * q[c];
    engine.ProcessSample(samples);
  }
  const MTBIImplementation& state = engine.Implementation();
  ASSERT_EQ(state.state, DetectingCycles);
  // The newest sample had the negative sign.
  testing::ExpectNear(state.qRefHead, arma::vec(-q), 1e-12);
  // The sternum's orientation never changed, so its mean must come out exact, with no tolerance.
  testing::ExpectNear(state.qRefSternum, arma::vec{1.0, 0.0, 0.0, 0.0}, 0.0);

  MTBI zero;
  zero.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
  for (int i = 0; i < 500; ++i) {
    std::vector<Sample> samples = testing::StillSamples(3);
    // Four zeros are finite but have no direction, so their mean cannot be scaled to a unit
    // quaternion. After 500 still samples, well past the 384 of the window, the engine must still
    // be calibrating.
    samples[1].orientation = {0.0, 0.0, 0.0, 0.0};
    zero.ProcessSample(samples);
  }
  EXPECT_EQ(zero.Implementation().state, Calibrating);
}

TEST(MtbiEngine, ARestartEmptiesEveryBufferAndTheDrainKeepsTheStatus) {
  MTBI engine;
  engine.InitializeState(128.0, 0, 1, 2, false, false, 2.0);
  // 384 samples calibrate and the other 216 give sway values, so the drain and the restart below
  // have something to empty.
  for (int i = 0; i < 600; ++i) engine.ProcessSample(testing::StillSamples(3));
  const Feedback first = engine.GetFeedback();
  EXPECT_GT(Entries(first, CORONAL_RMS_SWAY), 0u);
  // No sample comes between the two drains: the values, times and flags must be gone, while the
  // status stays.
  const Feedback second = engine.GetFeedback();
  for (const Metric& metric : second.Metrics) {
    EXPECT_TRUE(metric.times.empty() && metric.values.empty() && metric.validityFlag.empty());
  }
  EXPECT_EQ(second.Status.description, first.Status.description);

  // The same engine is set up again without a teardown; no sample, angle, turn or calibration may
  // carry over into the new run.
  engine.InitializeState(128.0, 0, 1, 2, true, false, 2.0);
  const MTBIImplementation& state = engine.Implementation();
  EXPECT_EQ(state.recordingSample, 0);
  EXPECT_FALSE(state.calibrated);
  EXPECT_TRUE(state.headAngle.empty() && state.trunkAngle.empty() && state.turnAngle.empty());
  EXPECT_TRUE(state.swayInput.empty() && state.swayWindow.Values().empty() && state.headTurns.empty());
  EXPECT_TRUE(state.sensors[0].buffers[0].empty());
}

TEST(MtbiEngine, TeardownWritesTheNewestHeadAnglesOnlyWithADetailsFileSetAfterInitializeState) {
  testing::TempDirectory folder;
  const std::string kept = folder.File("kept.h5");
  const std::string dropped = folder.File("dropped.h5");
  {
    // The inner scope matters: the angles are written when the engine is destroyed, and the file
    // must be finished before it is read below.
    MTBI engine;
    engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
    engine.SetDetailsFile(kept);
    // The 3000 samples after calibration exceed the buffer's 2560, so the oldest 440 angles are
    // dropped and only the newest are written.
    for (int i = 0; i < 384 + 3000; ++i) engine.ProcessSample(testing::StillSamples(3));
  }
  {
    MTBI engine;
    // The reverse order: InitializeState forgets a details file set before it.
    engine.SetDetailsFile(dropped);
    engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
    // 16 samples follow the calibration, so there are head angles that would have been written had
    // the file been kept.
    for (int i = 0; i < 400; ++i) engine.ProcessSample(testing::StillSamples(3));
  }
  const H5::H5File file = testing::OpenForReading(kept);
  const std::vector<double> angles = testing::DataSetDoubles(file, "/headAngle");
  EXPECT_EQ(angles.size(), 2560u);
  for (double angle : angles) testing::ExpectNear(angle, 0.0, 1e-12);
  EXPECT_FALSE(testing::OpenForReading(dropped).nameExists("/headAngle"));
}

}  // namespace
}  // namespace qumo::realtime::mtbi
