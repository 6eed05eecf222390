// The cadence stage's contact chain, both contact readings and the
// per-second step frequency against an independent numpy re-implementation
// (reference/make_cadence_chain.py) on a 20 s synthetic walk at 100 Hz.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <string>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

constexpr double kCadenceReferenceTolerance = 1e-9;
constexpr double kCadenceReferenceDuration = 20.0;  // s

TEST(LumbarCadenceReference, ChainContactsAndSecondsMatchTheReimplementation) {
  const testing::ReferenceMatrices reference("passive/reference/cadence_chain.txt");
  // Any 100 Hz lumbar recording: the algorithms take their rows as given.
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false, 100.0));
  LumbarPassive lumbar(*run->set);
  const arma::mat acc = reference["acc"];
  const arma::vec residue = lumbar.HKLeeAlgoImproved(acc, "/Residue");
  const arma::vec crossings = lumbar.ShinAlgoImproved(acc, "/Crossings");
  testing::ExpectNear(residue, arma::vec(reference["residue_contacts"]), kCadenceReferenceTolerance);
  testing::ExpectNear(crossings, arma::vec(reference["crossing_contacts"]), kCadenceReferenceTolerance);
  testing::ExpectNear(LumbarPassive::Cad2Sec(residue, kCadenceReferenceDuration),
                      arma::vec(reference["residue_per_second"]), kCadenceReferenceTolerance);
  testing::ExpectNear(LumbarPassive::Cad2Sec(crossings, kCadenceReferenceDuration),
                      arma::vec(reference["crossing_per_second"]), kCadenceReferenceTolerance);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // The chain's values reach about 20 after two wavelet transforms: the bound
  // scales with them (summation order alone differs by about 1e-10 of them).
  for (const std::string group : {"/Residue/HKLeeAlgoImproved", "/Crossings/ShinAlgoImproved"}) {
    testing::ExpectNearRelative(arma::vec(testing::DataSetDoubles(details, group + "/accNMultiFiltrmp")),
                                arma::vec(reference["chain"]), kCadenceReferenceTolerance);
  }
}

}  // namespace
}  // namespace qumo
