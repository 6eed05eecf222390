/*
 * These tests check the two stages a sample passes first: interpolation of every channel to the
 * higher rate, and the standing phase in which the accelerometer bias is measured. Feed pushes
 * generated samples through ProcessSample, and the results are read from the slots' histories and
 * from the engine's state. Expected filter values come from a reference file, while the bias tests
 * compute theirs from the samples they make. At 128 Hz both stages hinge on the same number, 45
 * input samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "realtime/gait_engine.h"
#include "realtime/gait_engine_implementation.h"
#include "support/expect_near.h"
#include "support/realtime_samples.h"
#include "support/reference_matrices.h"

namespace qumo::realtime::gait {
namespace {

using SampleMaker = std::function<std::vector<Sample>(int call)>;

// Feeds `calls` calls made by `make` to the engine.
void Feed(GaitTrack& engine, int calls, const SampleMaker& make) {
  // The index given to `make` starts again at 0 with every Feed. A failed ASSERT leaves only this
  // function, so the calling test carries on with its own checks.
  for (int call = 0; call < calls; ++call) {
    ASSERT_EQ(engine.ProcessSample(make(call)), 0) << call;
  }
}

TEST(GaitTrackUpsample, InterpolationFilterAt128Hz) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  const GaitTrackImplementation& state = engine.Implementation();
  const arma::vec& filter = state.upsampleInfo.filter;
  const testing::ReferenceMatrices reference("realtime/reference/upsampling.txt");
  testing::ExpectNear(filter, arma::vec(reference["interpolationTaps"]), 1e-15);
  ASSERT_EQ(filter.n_elem, 225u);
  // Upsampling by 5 puts four zeros between inputs, so the taps must add up to 5 to keep the
  // signal's level.
  EXPECT_NEAR(arma::accu(filter), 5.0, 1e-12);
  EXPECT_NEAR(filter(112), 0.9066, 5e-5);
  const double phaseSums[] = {1.0028, 0.9986, 0.9971, 0.9986, 1.0028};
  // Each of the five output phases uses every fifth tap, 45 in all. The phase sums differ slightly
  // from 1, and that is the ripple which a constant input shows after filtering.
  for (int k = 0; k < 5; ++k) {
    double sum = 0.0;
    for (int n = k; n < 225; n += 5) {
      sum += filter(n);
    }
    EXPECT_NEAR(sum, phaseSums[k], 5e-5) << k;
  }
  EXPECT_EQ(state.upsampleInfo.delay, 113);
  // The offset starts at minus the delay, because the first upsampled value belongs to a time 113
  // upsampled steps before the first input.
  EXPECT_EQ(state.upsampleInfo.firstSampleOffset, -113);
  for (const SensorInfo& slot : state.sensorInfo) {
    ASSERT_EQ(slot.rawBuffers.size(), 13u);
    for (int channel = 0; channel < kSampleChannels; ++channel) {
      // The raw buffers hold just the filter's span, 225 / 5 = 45 inputs, while the others hold 30
      // s at 640 Hz, which is 19200 values.
      EXPECT_EQ(slot.rawBuffers[channel].capacity(), 45u);
      EXPECT_EQ(slot.upsampledBuffers[channel].capacity(), 19200u);
      EXPECT_EQ(slot.squaredBuffers[channel].capacity(), 19200u);
    }
  }
}

TEST(GaitTrackUpsample, StreamEqualsZeroStuffedFilteringAfterStartUp) {
  const testing::ReferenceMatrices reference("realtime/reference/upsampling.txt");
  const arma::vec x = reference["input"];
  const arma::vec expected = reference["upfirdn"];
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  Feed(engine, static_cast<int>(x.n_elem), [&](int call) {
    std::vector<Sample> samples = testing::StillSamples(2);
    samples[1].gyroscope[1] = x(call);
    return samples;
  });
  // Channel 4 is the gyroscope's second axis, the one that carries the test signal.
  const History& upsampled = engine.Implementation().sensorInfo[1].upsampledBuffers[4];
  const History& squared = engine.Implementation().sensorInfo[1].squaredBuffers[4];
  ASSERT_EQ(upsampled.size(), 5 * x.n_elem);
  for (arma::uword c = 0; c < x.n_elem; ++c) {
    for (arma::uword k = 0; k < 5; ++k) {
      const double value = upsampled.At(5 * c + k);
      // Until 45 inputs fill the filter span, the newest input is held.
      const double wanted = c < 44 ? x(c) : expected(5 * c + k);
      ASSERT_NEAR(value, wanted, 1e-12) << c << " " << k;
      // The square must match exactly, since it has to be taken from the stored upsampled value
      // and not filtered separately.
      ASSERT_EQ(squared.At(5 * c + k), value * value);
    }
  }
}

TEST(GaitTrackUpsample, ConstantInputKeepsItsLevelWithinTheFilterRipple) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  Feed(engine, 100, [](int) { return testing::StillSamples(2); });
  const History& z = engine.Implementation().sensorInfo[0].upsampledBuffers[2];
  for (std::size_t i = 0; i < z.size(); ++i) {
    // The bound follows from the filter's phase sums, whose extremes 1.0028 and 0.9971 both lie
    // within 0.003 of 1.
    ASSERT_NEAR(z.At(i), kRecordingGravity, 0.003 * kRecordingGravity) << i;
  }
  // The same ripple in every call once the span is full.
  for (std::size_t i = 5 * 45; i + 5 < z.size(); ++i) {
    ASSERT_NEAR(z.At(i), z.At(i + 5), 1e-12) << i;
  }
}

TEST(GaitTrackUpsample, FirstSampleOffsetGrowsOnceTheHistoriesAreFull) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  const GaitTrackImplementation& state = engine.Implementation();
  // 3840 calls give 5 * 3840 = 19200 values, exactly the capacity. From then on each call pushes
  // out the five oldest values, so the offset moves to -108, -103 and -98.
  Feed(engine, 3840, [](int) { return testing::StillSamples(2); });
  EXPECT_EQ(state.upsampleInfo.firstSampleOffset, -113);
  EXPECT_TRUE(state.sensorInfo[0].upsampledBuffers[0].full());
  for (int call = 1; call <= 3; ++call) {
    Feed(engine, 1, [](int) { return testing::StillSamples(2); });
    EXPECT_EQ(state.upsampleInfo.firstSampleOffset, -113 + 5 * call);
  }
}

std::vector<Sample> NoisySamples(std::mt19937& generator, double noise, int count, int movingSlot) {
  std::normal_distribution<double> normal(0.0, noise);
  std::vector<Sample> samples = testing::StillSamples(count);
  for (int s = 0; s < count; ++s) {
    for (double& a : samples[s].accelerometer) {
      // The moving slot gets 200 times the noise, so 0.001 becomes 0.2 m/s2 per axis; a movingSlot
      // of -1 matches no sensor. One value is drawn per axis in either branch, which keeps the
      // random sequence the same whichever slot moves.
      a += s == movingSlot ? 200.0 * normal(generator) : normal(generator);
    }
  }
  return samples;
}

TEST(GaitTrackBias, LeavesEstimatingBiasAtTheFortyFifthStillSample) {
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  // The 45th sample is the one that fills the raw buffers at 128 Hz; until then the engine stays
  // in the bias state however still the feet are.
  Feed(engine, 44, [](int) { return testing::StillSamples(2); });
  EXPECT_EQ(engine.Implementation().state, EstimatingBias);
  EXPECT_EQ(engine.GetFeedback().Status.description, "Measuring bias. Stand still.");
  Feed(engine, 1, [](int) { return testing::StillSamples(2); });
  EXPECT_EQ(engine.Implementation().state, DetectingSteps);
  EXPECT_EQ(engine.GetFeedback().Status.description, "Begin walking. Calibrating gait detection...");
}

TEST(GaitTrackBias, NoiseAndMovingSensorsDecideTheTransition) {
  const struct {
    const char* name;
    double noise;  // m/s2 per axis
    int slots;
    int movingSlot;
    recordingStates expected;
  } cases[] = {
      {"quiet feet", 0.02, 2, -1, DetectingSteps},       {"sensor noise of other walks", 0.05, 2, -1, EstimatingBias},
      {"moving left foot", 0.001, 2, 0, EstimatingBias}, {"moving right foot", 0.001, 2, 1, EstimatingBias},
      {"moving arm", 0.001, 5, 2, DetectingSteps},       {"moving sternum", 0.001, 5, 4, DetectingSteps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GaitTrack engine;
    if (c.slots == 5) {
      ASSERT_EQ(engine.InitializeState(128, 0, 1, 2, 3, 4), 0);
    } else {
      ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
    }
    std::mt19937 generator(7);
    Feed(engine, 640, [&](int) { return NoisySamples(generator, c.noise, c.slots, c.movingSlot); });
    EXPECT_EQ(engine.Implementation().state, c.expected);
    if (c.expected == EstimatingBias) {
      EXPECT_EQ(engine.GetFeedback().Status.description, "Measuring bias. Stand still.");
    }
  }
}

// A sensor still at orientation q whose accelerometer carries `bias`.
std::vector<Sample> TiltedSamples(const arma::vec& q, const arma::vec& bias) {
  std::vector<Sample> samples = testing::StillSamples(2);
  const arma::vec gravity = {0.0, 0.0, kRecordingGravity};
  // World gravity is turned by the inverse orientation into the sensor's own axes, where the bias
  // is added, as it belongs to the sensor and not to the world.
  const arma::vec sensorGravity = RotateVectors(gravity, QuaternionInverse(q));
  for (Sample& sample : samples) {
    for (int a = 0; a < 3; ++a) {
      sample.accelerometer[a] = sensorGravity(a) + bias(a);
    }
    for (int a = 0; a < 4; ++a) {
      sample.orientation[a] = q(a);
    }
  }
  return samples;
}

TEST(GaitTrackBias, BiasIsTheMeanAccelerationLessGravityInTheSensorFrame) {
  arma::vec q = {0.9, 0.2, -0.3, 0.25};
  // The quaternion is scaled to unit length, which it must have to stand for a pure rotation.
  q /= arma::norm(q);
  const arma::vec bias = {0.03, -0.02, 0.05};
  GaitTrack engine;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  Feed(engine, 45, [&](int call) {
    // Half the samples carry -q, the same orientation.
    return TiltedSamples(call % 2 == 0 ? arma::vec(q) : arma::vec(-q), bias);
  });
  ASSERT_EQ(engine.Implementation().state, DetectingSteps);
  testing::ExpectNear(engine.Implementation().sensorInfo[1].accelerometerBias, bias, 1e-12);
}

TEST(GaitTrackBias, SpreadAtTheThresholdCountsAsStillButUpdatesNoBias) {
  const auto make = [](int call) {
    std::vector<Sample> samples = testing::StillSamples(2);
    // The left foot's reading cycles through 0, 0.01 and 0.02, which gives it a small spread that
    // is the same in every run. The right foot reads a constant 9.9 and has none.
    samples[0].accelerometer[0] = (call % 3) * 0.01;
    samples[1].accelerometer[2] = 9.9;
    return samples;
  };
  double index = 0.0;
  {
    GaitTrack probe;
    ASSERT_EQ(probe.InitializeState(128, 0, 1, -1, -1, -1), 0);
    Feed(probe, 45, make);
    // A first engine measures the spread, which then serves as the threshold of a second one fed
    // identical samples, so the comparison is made at exact equality.
    index = probe.Implementation().sensorInfo[0].stillnessIndex;
  }
  GaitEngineSettings settings;
  settings.stillnessThreshold = index;
  GaitTrack engine(settings);
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  Feed(engine, 45, make);
  EXPECT_EQ(engine.Implementation().sensorInfo[0].stillnessIndex, index);
  EXPECT_EQ(engine.Implementation().state, DetectingSteps);
  // The left foot's mean reading on the first axis is 0.01, so a bias of exactly zero shows that
  // its update was skipped, although the foot counted as still for the change of state.
  testing::ExpectNear(engine.Implementation().sensorInfo[0].accelerometerBias, arma::vec(3, arma::fill::zeros), 0.0);
  // The right foot, below the threshold, has its bias.
  testing::ExpectNear(engine.Implementation().sensorInfo[1].accelerometerBias,
                      arma::vec{0.0, 0.0, 9.9 - kRecordingGravity}, 1e-12);
}

}  // namespace
}  // namespace qumo::realtime::gait
