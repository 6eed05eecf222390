// The stride-length stage against an independent numpy re-implementation
// (reference/make_stride_length.py) on a 40 s synthetic 128 Hz walk: the
// vertical displacement, the raw and limited per-contact lengths and the
// per-second lengths of a sequence with a pause and contacts outside it, and
// of one whose contacts stop early.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

constexpr double kStrideDisplacementTolerance = 1e-9;  // m
// The lengths amplify the displacement's rounding: K sqrt(2 L h) changes by
// about 18 times a change of h of 3 cm, and the 0.1 Hz high-pass at 128 Hz
// alone turns a change of the input in its last bit (1e-15) into 1.7e-9 m of
// length in the re-implementation itself.
constexpr double kStrideLengthTolerance = 1e-8;  // m

TEST(LumbarStrideLengthReference, DisplacementAndLengthsMatchTheReimplementation) {
  const testing::ReferenceMatrices reference("passive/reference/stride_length.txt");
  testing::LumbarDay day;
  day.sampleRate = 128.0;
  day.accelerometer = reference["acc"];
  day.gyroscope.zeros(day.accelerometer.n_rows, 3);
  const auto run = testing::OpenLumbarRecording(testing::LumbarDayRecording(day, testing::LumbarDaySettings{}));
  std::vector<LumbarPassive::GaitSequence> sequences;
  for (const std::string name : {"sequence1_", "sequence2_"}) {
    const arma::vec span = reference[name + "span"];
    sequences.push_back(testing::Sequences({{span(0), span(1)}}).front());
    sequences.back().initialContacts = reference[name + "contacts"];
  }
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(sequences);
  lumbar.EstimateStrideLength(LumbarPassive::KFactor4587);
  ASSERT_TRUE(lumbar.strideLengthEstimated);
  const std::vector<LumbarPassive::GaitSequence> results = lumbar.gaitSequences;
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  for (std::size_t s = 0; s < results.size(); ++s) {
    const std::string name = "sequence" + std::to_string(s + 1) + "_";
    const std::string group = "/Algorithms/LumbarPassive/SL/GS00" + std::to_string(s + 1);
    SCOPED_TRACE(name);
    testing::ExpectNear(arma::vec(testing::DataSetDoubles(details, group + "/vDisplacement")),
                        arma::vec(reference[name + "displacement"]), kStrideDisplacementTolerance);
    testing::ExpectNear(arma::vec(testing::DataSetDoubles(details, group + "/strideLengths")),
                        arma::vec(reference[name + "raw"]), kStrideLengthTolerance);
    testing::ExpectNear(results[s].strideLengths, arma::vec(reference[name + "lengths"]), kStrideLengthTolerance);
    testing::ExpectNear(results[s].strideLengthPerSecond, arma::vec(reference[name + "per_second"]),
                        kStrideLengthTolerance);
  }
}

}  // namespace
}  // namespace qumo
