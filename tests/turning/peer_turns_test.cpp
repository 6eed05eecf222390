// Both turn detectors against a peer method (mobgap's El-Gohary turn
// detection, its documented steps written with scipy beside this test) on the
// same simulated recordings: every turn of at least 55 degrees of ours
// overlaps exactly one peer turn and the reverse, with angles within 10
// degrees and edges within 0.5 s.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/reference_matrices.h"
#include "turning/lumbar_turns.h"
#include "turning/turn_detector.h"
#include "turning/turning_runs.h"

namespace qumo {
namespace {

// A turn as seconds from the recording's first sample and degrees.
struct PeerComparedTurn {
  double start;
  double end;
  double angle;
};

void ExpectOneToOne(const std::vector<PeerComparedTurn>& ours, const arma::mat& peer, const std::string& detector) {
  auto overlap = [](double s0, double e0, double s1, double e1) { return s0 < e1 && s1 < e0; };
  for (const PeerComparedTurn& turn : ours) {
    std::vector<arma::uword> matches;
    for (arma::uword k = 0; k < peer.n_rows; ++k) {
      if (overlap(turn.start, turn.end, peer(k, 0), peer(k, 1))) matches.push_back(k);
    }
    ASSERT_EQ(matches.size(), 1u) << detector << " turn at " << turn.start << " s";
    const arma::uword k = matches.front();
    EXPECT_NEAR(turn.angle, peer(k, 2), 10.0) << detector << " " << turn.start;
    EXPECT_NEAR(turn.start, peer(k, 0), 0.5) << detector << " " << turn.start;
    EXPECT_NEAR(turn.end, peer(k, 1), 0.5) << detector << " " << turn.start;
  }
  for (arma::uword k = 0; k < peer.n_rows; ++k) {
    std::size_t matches = 0;
    for (const PeerComparedTurn& turn : ours) matches += overlap(turn.start, turn.end, peer(k, 0), peer(k, 1));
    EXPECT_EQ(matches, 1u) << detector << " peer turn at " << peer(k, 0) << " s";
  }
}

class PeerTurns : public ::testing::TestWithParam<testing::TurningCase> {};

TEST_P(PeerTurns, BothDetectorsFindThePeersTurns) {
  testing::ReferenceMatrices reference("turning/reference/peer_turns.txt");
  const arma::mat peer = reference[testing::TurningCaseName(GetParam())];
  ASSERT_GT(peer.n_rows, 0u);
  const testing::SimulatedRecording recording = testing::SimulateTurningCase(GetParam());
  const auto run = testing::OpenSimulatedWalk(recording, false);
  const double rate = run->monitorSet->sampleRate;

  std::vector<PeerComparedTurn> lumbar;
  for (const LumbarTurn& turn : DetectTurns(*run->monitorSet)) {
    if (std::abs(turn.angle) * kDegreesPerRadian < 55.0) continue;
    lumbar.push_back({turn.startSample / rate, turn.endSample / rate, turn.angle * kDegreesPerRadian});
  }
  ExpectOneToOne(lumbar, peer, "lumbar");

  TurnDetector detector(*run->monitorSet);
  detector.DetectTurns();
  std::vector<PeerComparedTurn> heading;
  for (const TurnDetector::Turn& turn : detector.turns) {
    if (std::abs(turn.angle) * kDegreesPerRadian < 55.0) continue;
    heading.push_back({turn.iStart / rate, turn.iEnd / rate, turn.angle * kDegreesPerRadian});
  }
  ExpectOneToOne(heading, peer, "heading rate");
}

INSTANTIATE_TEST_SUITE_P(Simulated, PeerTurns,
                         ::testing::ValuesIn(testing::TurningCases({"turns", "turn-360", "walking-turns"})),
                         [](const auto& info) { return testing::TurningCaseName(info.param); });

}  // namespace
}  // namespace qumo
