// The postural transition analyser joins the contract every analyser keeps,
// on a noisy five-times sit-to-stand recording.
#include <memory>
#include <vector>

#include "support/analyser_contract.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_contract.h"

namespace qumo::testing {
namespace {

// Each segment becomes one row of five numbers, so transitions can be compared as a plain matrix.
// An empty list gives a matrix of no rows and five columns.
arma::mat SegmentRows(const std::vector<PosturalTransitionsAnalyzer::Segment>& list) {
  arma::mat rows(list.size(), 5);
  for (std::size_t i = 0; i < list.size(); ++i) {
    rows.row(i) = arma::rowvec{static_cast<double>(list[i].start), static_cast<double>(list[i].end),
                               list[i].displacement, list[i].leanAngle, static_cast<double>(list[i].falseStarts)};
  }
  return rows;
}

// Runs the shared contract on the five-times test. Results gathers the metrics first, then both
// segment lists, the filtered velocity and the trial duration.
struct PosturalTransitionsContract : SitToStandContractRecording {
  static void Run(Analyser& analyser) { analyser.Analyze5xSitStand(); }
  static std::vector<arma::mat> Results(const Analyser& analyser) {
    std::vector<arma::mat> results = MetricResults(analyser.metrics);
    results.push_back(SegmentRows(analyser.sitToStand));
    results.push_back(SegmentRows(analyser.standToSit));
    results.push_back(analyser.vVerticalFiltered);
    results.push_back(arma::mat{analyser.trialDuration});
    return results;
  }
  // Puts results in place without a run: two rises of default values, no descents and a duration
  // of 12 s.
  static void FillResults(Analyser& analyser) {
    analyser.sitToStand.resize(2);
    analyser.trialDuration = 12.0;
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(PosturalTransitions, AnalyserContract, PosturalTransitionsContract);

}  // namespace qumo::testing
