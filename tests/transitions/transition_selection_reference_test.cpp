// The velocity chain and the selection of detection against an independent
// numpy and scipy re-implementation fed with the same vertical acceleration
// and still periods (reference/make_transition_selection.py).
#include <gtest/gtest.h>

#include <armadillo>
#include <string>
#include <vector>

#include "hdf/details_group.h"
#include "support/reference_matrices.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

using transitions::Segment;

// A reference row holds start, end and displacement. The sample indices must agree exactly, while
// the displacement is a sum of floating-point values and gets a tolerance.
void ExpectSameTable(const std::vector<Segment>& found, const arma::mat& reference) {
  // The size check stops this helper before a longer list could index past the reference's rows.
  // It leaves the helper, not the calling test, which goes on to the next table.
  ASSERT_EQ(found.size(), reference.n_rows);
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(found[i].start, static_cast<std::int32_t>(reference(i, 0)));
    EXPECT_EQ(found[i].end, static_cast<std::int32_t>(reference(i, 1)));
    EXPECT_NEAR(found[i].displacement, reference(i, 2), 1e-9);
  }
}

TEST(TransitionSelectionReference, SegmentTablesOfBothTestsMatchNumpy) {
  const testing::ReferenceMatrices reference("transitions/reference/transition_selection.txt");
  const arma::vec aVertical = reference["aVertical"];
  const arma::mat periods = reference["StillPeriods"];
  std::vector<StillPeriod> stillPeriods;
  // Each row is one still period, with its two sample indices in the order of StillPeriod's
  // members.
  for (arma::uword k = 0; k < periods.n_rows; ++k) {
    stillPeriods.push_back({static_cast<std::int32_t>(periods(k, 0)), static_cast<std::int32_t>(periods(k, 1))});
  }
  const double fs = 128.0;
  // The test type selects both the velocity estimate and, as the suffix, the tables it is compared
  // with, such as AllUp0 or AllUp1.
  for (std::int32_t testType : {0, 1}) {
    SCOPED_TRACE("test type " + std::to_string(testType));
    const std::string suffix = std::to_string(testType);
    const transitions::VerticalVelocity velocity =
        transitions::EstimateVerticalVelocity(aVertical, stillPeriods, fs, testType);
    const arma::vec& v = velocity.vVerticalFiltered;
    // The candidates are compared before any selection, so a difference here points to the search
    // and one in the Valid tables alone to the later steps. The lean angle is passed empty, as the
    // tables have no column for it.
    ExpectSameTable(transitions::FindCandidates(v, velocity.vVertical, velocity.vVerticalTrend, arma::vec(), fs, true),
                    reference["AllUp" + suffix]);
    ExpectSameTable(transitions::FindCandidates(v, velocity.vVertical, velocity.vVerticalTrend, arma::vec(), fs, false),
                    reference["AllDown" + suffix]);
    // Fresh lists for each test type keep the results of one from reaching the comparison of the
    // other.
    std::vector<Segment> rises;
    std::vector<Segment> descents;
    transitions::SelectTransitions(PosturalTransitionsSettings{}, velocity, arma::vec(), fs,
                                   DetailsGroup(nullptr, "/SitToStand"), rises, descents);
    ExpectSameTable(rises, reference["ValidUp" + suffix]);
    ExpectSameTable(descents, reference["ValidDown" + suffix]);
  }
}

}  // namespace
}  // namespace qumo
