// Detector A's windows and peak counts over a simulated day against an
// independent numpy re-implementation (reference/make_detector_a.py).
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

TEST(LumbarDetectorAReference, WindowsAndPeakCountsAgreeWithTheReference) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false));
  LumbarPassive lumbar(*run->set);
  lumbar.DetectGaitSequences(LumbarPassive::GSDA);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // The script's input: the detector's own 100 Hz acceleration of this run,
  // as text (one sample per row).
  if (const char* keep = std::getenv("QUMO_KEEP_LUMBAR_ACC")) {
    const arma::mat acc = testing::DataSetMatrix(details, "/Algorithms/LumbarPassive/acc");
    ASSERT_TRUE(acc.save(keep, arma::raw_ascii));
  }
  const testing::ReferenceMatrices reference("passive/reference/detector_a.txt");
  const std::string group = "/Algorithms/LumbarPassive/GSDA/";
  testing::ExpectNear(arma::vec(testing::DataSetDoubles(details, group + "h")), arma::vec(reference["h"]), 1e-15);
  for (const std::string name :
       {"iActivityDetected", "nPeaksV", "nPeaksAP", "iGaitConvV", "iGaitMeanV", "iGaitConvAP", "iGait"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned long long> stored = testing::DataSetUInt64(details, group + name);
    const arma::vec expected = arma::vectorise(reference[name]);
    ASSERT_EQ(stored.size(), expected.n_elem);
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(static_cast<double>(stored[i]), expected(i)) << i;
  }
  ASSERT_FALSE(reference["iGait"].is_empty());
}

}  // namespace
}  // namespace qumo
