// The streamed magnitude histories of both detectors against whole-series
// filtering.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "numeric/iir_filter.h"
#include "realtime/gait_engine_implementation.h"
#include "support/expect_near.h"
#include "support/realtime_samples.h"
#include "support/reference_matrices.h"

namespace qumo::realtime::gait {
namespace {

// Checks the filter taps first, then the streaming: one value at a time must give what filtering
// the whole series gave in the reference file.
TEST(GaitTrackMagnitudes, FiltersEqualTheWholeSeriesFilterAt640Hz) {
  const testing::ReferenceMatrices reference("realtime/reference/upsampling.txt");
  GaitTrackImplementation engine{GaitEngineSettings()};
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  testing::ExpectNear(engine.detectStepsInitialInfo.initialMagnitudeFilter, arma::vec(reference["initialTaps"]), 1e-15);
  testing::ExpectNear(engine.detectStepsTemplateInfo.templateMagnitudeFilter, arma::vec(reference["templateTaps"]),
                      1e-15);
  EXPECT_EQ(engine.detectStepsTemplateInfo.templateFilterDelay, 32);
  const arma::vec bursts = reference["bursts"];
  // Pointers, so that Step advances the engine's own filter states. No sample has been processed
  // since InitializeState, so both start from rest, as the reference series does.
  for (const auto& [filter, name] :
       {std::make_pair(&engine.detectStepsInitialInfo.filterStates[0], "initialFiltered"),
        std::make_pair(&engine.detectStepsTemplateInfo.filterStates[3], "templateFiltered")}) {
    arma::vec streamed(bursts.n_elem);
    for (arma::uword i = 0; i < bursts.n_elem; ++i) {
      streamed(i) = filter->Step(bursts(i));
    }
    testing::ExpectNear(streamed, arma::vec(reference[name]), 1e-12);
  }
}

// The squared magnitude of three upsampled channels of a slot, oldest first.
arma::vec SquaredMagnitude(const SensorInfo& slot, int firstChannel) {
  // Sized by the first channel; the other two must hold as many values, since they are read at the
  // same positions.
  arma::vec x(slot.upsampledBuffers[firstChannel].size(), arma::fill::zeros);
  for (int axis = 0; axis < 3; ++axis) {
    const History& channel = slot.upsampledBuffers[firstChannel + axis];
    for (arma::uword i = 0; i < x.n_elem; ++i) {
      x(i) += channel.At(i) * channel.At(i);
    }
  }
  return x;
}

arma::vec Values(const History& history) {
  arma::vec values(history.size());
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    values(i) = history.At(i);
  }
  return values;
}

TEST(GaitTrackMagnitudes, HistoriesHoldTheFilteredStreamOfTheUpsampledChannels) {
  GaitTrackImplementation engine{GaitEngineSettings()};
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  std::mt19937 generator(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  // The comparison below filters from a zero state at the oldest value held, so the histories must
  // still contain the very first sample after these calls.
  for (int call = 0; call < 1000; ++call) {
    std::vector<Sample> samples = testing::StillSamples(2);
    for (Sample& sample : samples) {
      for (int a = 0; a < 3; ++a) {
        // Noise is added to the still acceleration but replaces the angular rate; the fixed seed
        // makes each run the same.
        sample.accelerometer[a] += 3.0 * normal(generator);
        sample.gyroscope[a] = 2.0 * normal(generator);
      }
    }
    ASSERT_EQ(engine.ProcessSample(samples), 0);
  }
  const DetectStepsInitialInfo& initial = engine.detectStepsInitialInfo;
  const DetectStepsTemplateInfo& templates = engine.detectStepsTemplateInfo;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // k counts the histories by foot, then by sensor: k / 2 is the slot, and 3 * (k % 2) is
    // channel 0 for acceleration or 3 for angular rate. So k = 3 is the angular rate of slot 1.
    const arma::vec x = SquaredMagnitude(engine.sensorInfo[k / 2], 3 * (k % 2));
    arma::vec zi = arma::zeros<arma::vec>(initial.initialMagnitudeFilter.n_elem - 1);
    arma::vec y = filt(initial.initialMagnitudeFilter, arma::vec{1.0}, x, zi);
    // The first filterDelay - 1 values are stored unfiltered: 95 for a delay of 96, and 31 for the
    // template filter's 32. The expected series takes them from x.
    const auto before = static_cast<arma::uword>(initial.filterDelay - 1);
    y.head(before) = x.head(before);
    // The filter can swing slightly below zero on a squared magnitude; without the clamp the root
    // would be NaN.
    testing::ExpectNear(Values(initial.magnitudes[k]), arma::vec(arma::sqrt(arma::clamp(y, 0.0, arma::datum::inf))),
                        1e-12);
    zi = arma::zeros<arma::vec>(templates.templateMagnitudeFilter.n_elem - 1);
    arma::vec z = filt(templates.templateMagnitudeFilter, arma::vec{1.0}, x, zi);
    const auto templateBefore = static_cast<arma::uword>(templates.templateFilterDelay - 1);
    z.head(templateBefore) = x.head(templateBefore);
    // The template detector keeps the filtered square as it is, negative values included, and its
    // clamped root in a second history, so both are compared.
    testing::ExpectNear(Values(templates.magnitudes[k]), z, 1e-9);
    testing::ExpectNear(Values(templates.magnitudeRoots[k]),
                        arma::vec(arma::sqrt(arma::clamp(z, 0.0, arma::datum::inf))), 1e-9);
  }
}

}  // namespace
}  // namespace qumo::realtime::gait
