// The real-time coronal sway against a direct numpy computation of the same
// stream (reference/make_mtbi_sway.py): the lumbar mounting angles of the
// calibration, the partly and wholly filled low-pass and the least-squares
// line of the sliding window, at every sample after the calibration.
#include <gtest/gtest.h>

#include <vector>

#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "support/expect_near.h"
#include "support/realtime_samples.h"
#include "support/reference_matrices.h"

namespace qumo::realtime::mtbi {
namespace {

TEST(MtbiSway, EverySwayValueEqualsTheDirectComputation) {
  const testing::ReferenceMatrices reference("realtime/reference/mtbi_sway.txt");
  const arma::mat& lumbar = reference["lumbarAccelerometer"];
  MTBI engine;
  engine.InitializeState(128.0, 0, 1, 2, false, false, 4.0);
  testing::ExpectNear(engine.Implementation().filterCoefficients, arma::vec(reference["filterTaps"]), 1e-15);
  std::vector<Sample> samples = testing::StillSamples(3);
  std::vector<double> sway;
  for (arma::uword i = 0; i < lumbar.n_rows; ++i) {
    samples[2].accelerometer = {lumbar(i, 0), lumbar(i, 1), lumbar(i, 2)};
    engine.ProcessSample(samples);
    for (const Metric& metric : engine.GetFeedback().Metrics) {
      if (metric.id == CORONAL_RMS_SWAY) sway.insert(sway.end(), metric.values.begin(), metric.values.end());
    }
  }
  testing::ExpectNear(arma::vec(sway), arma::vec(reference["sway"]), 1e-9);
}

}  // namespace
}  // namespace qumo::realtime::mtbi
