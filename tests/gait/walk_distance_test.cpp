#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

constexpr arma::uword kWalkSamples = 3200;
const std::string kStraight = "/Algorithms/Gait/Straight Segments";
const std::string kOutputPath = "/Measures/Gait/Lower Limb/Walk Distance";

// Every swing of 300 samples moves its foot 0.6 m horizontally at constant
// speed (0.002 m per sample), between stance periods where it stands still.
// Left: three swings (x with a sideways detour of 0.12 m and back, then y,
// then x): 1.8 m from stance to stance. Right: two swings (x, then y): 1.2 m
// from stance to stance, 0.6 sqrt 2 m in a straight line.
struct WalkFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  explicit WalkFixture(bool files = true) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640), files);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = testing::kUpsampledRate;
    track->epochDays =
        testing::kTrackStartDay + arma::regspace(0.0, kWalkSamples - 1.0) / (testing::kUpsampledRate * 86400.0);
    Foot& left = track->feet[0];
    left.iSegments = {testing::StanceSegment(0, 399), testing::StanceSegment(700, 1099),
                      testing::StanceSegment(1400, 1799), testing::StanceSegment(2100, kWalkSamples - 1)};
    left.iSteps = {550, 1250, 1950};
    left.velocity.zeros(kWalkSamples, 3);
    Swing(left, 400, 0);
    left.velocity.submat(400, 1, 549, 1).fill(0.5);  // the detour, undone in the second half
    left.velocity.submat(550, 1, 699, 1).fill(-0.5);
    Swing(left, 1100, 1);
    Swing(left, 1800, 0);
    Foot& right = track->feet[1];
    right.iSegments = {testing::StanceSegment(0, 549), testing::StanceSegment(850, 1249),
                       testing::StanceSegment(1550, kWalkSamples - 1)};
    right.iSteps = {700, 1400};
    right.velocity.zeros(kWalkSamples, 3);
    Swing(right, 550, 0);
    Swing(right, 1250, 1);
    // Vertical motion does not count.
    for (Foot& foot : track->feet) {
      foot.velocity.col(2) = arma::sin(arma::regspace(0.0, kWalkSamples - 1.0) / 30.0);
    }
  }

  static void Swing(Foot& foot, int first, int axis) {
    foot.velocity.submat(first, axis, first + 299, axis).fill(0.6 * testing::kUpsampledRate / 300.0);
  }

  // A lumbar turn whose middle is exactly at `sample`.
  void TurnAt(int sample) {
    const double day = track->epochDays(sample);
    track->turnEpochDays.insert_rows(track->turnEpochDays.n_rows, arma::rowvec{day, day});
  }

  arma::mat Details(const std::string& name) const { return testing::DataSetMatrix(*run->details, kStraight + name); }
};

// The elements in the file's (row-major) order.
std::vector<unsigned long long> RowMajorIndices(const arma::umat& m) {
  std::vector<unsigned long long> values;
  for (arma::uword r = 0; r < m.n_rows; ++r) {
    for (arma::uword c = 0; c < m.n_cols; ++c) values.push_back(m(r, c));
  }
  return values;
}

struct SegmentCase {
  const char* name;
  std::vector<int> turns;           // samples of the turn middles
  std::vector<int> extraLeftSteps;  // added to the left foot's steps
  bool rightWithoutStances;
  arma::mat distances;                // retained segments x feet
  arma::umat indices;                 // retained segments: start, end
  std::vector<std::string> retained;  // their groups, "Segment%03d" of all segments
  double total;
};

// Straight segments from the turn middles, each foot measured from stance
// boundary to stance boundary inside them.
TEST(EstimateWalkingSegmentLengths, MeasuresEachStraightSegmentBetweenStances) {
  const double straightRight = 0.6 * std::sqrt(2.0);
  const std::vector<SegmentCase> cases = {
      {"no turns", {}, {}, false, {{1.8, 1.2}}, {{0, kWalkSamples - 1}}, {"Segment000"}, 1.5},
      // The turn's middle sample closes the first segment and opens the next.
      {"one turn",
       {1250},
       {},
       false,
       {{0.902, 0.602}, {0.898, 0.598}},
       {{0, 1250}, {1250, kWalkSamples - 1}},
       {"Segment000", "Segment001"},
       1.5},
      // A step on a segment's bound is not inside it; the dropped segment
      // keeps its number.
      {"steps on the bounds only", {300}, {300}, false, {{1.8, 1.2}}, {{300, kWalkSamples - 1}}, {"Segment001"}, 1.5},
      // Two turns with one middle leave an empty segment between them.
      {"two turns, one middle",
       {1250, 1250},
       {},
       false,
       {{0.902, 0.602}, {0.898, 0.598}},
       {{0, 1250}, {1250, kWalkSamples - 1}},
       {"Segment000", "Segment002"},
       1.5},
      // Without stance periods inside, the straight line from start to end.
      {"no stances",
       {},
       {},
       true,
       {{1.8, straightRight}},
       {{0, kWalkSamples - 1}},
       {"Segment000"},
       (1.8 + straightRight) / 2},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    WalkFixture x;
    for (int turn : c.turns) x.TurnAt(turn);
    for (int step : c.extraLeftSteps) x.track->feet[0].iSteps.insert(x.track->feet[0].iSteps.begin(), step);
    if (c.rightWithoutStances) x.track->feet[1].iSegments.clear();
    x.track->EstimateWalkingSegmentLengths();

    ASSERT_EQ(x.track->metrics.size(), 1u);
    const Metric& metric = x.track->metrics[0];
    EXPECT_EQ(static_cast<int>(metric.code), 233);
    EXPECT_EQ(metric.name, "Walk Distance");
    EXPECT_EQ(metric.GetLocationString(), "Feet");
    testing::ExpectNear(metric.values, arma::mat(1, 1, arma::fill::value(c.total)), 1e-12);
    EXPECT_EQ(metric.validityFlags(0, 0), 0u);
    const double first = x.run->monitorSet->GetInitialEpochDay();
    const double middle = (first + x.run->monitorSet->GetLastEpochDay()) / 2.0;
    testing::ExpectNear(metric.epochDays, arma::mat(1, 1, arma::fill::value(middle)), 0.0);
    testing::ExpectNear(metric.times, arma::mat(1, 1, arma::fill::value((middle - first) * 86400.0)), 1e-9);

    testing::ExpectNear(x.Details("/distances"), c.distances, 1e-12);
    EXPECT_EQ(testing::DataSetUInt64(*x.run->details, kStraight + "/segmentIndices"), RowMajorIndices(c.indices));
    testing::ExpectNear(
        x.Details("/segmentEpochDays"),
        arma::mat(arma::reshape(x.track->epochDays(arma::vectorise(c.indices.t())), 2, c.indices.n_rows).t()), 0.0);
    testing::ExpectNear(hdf::ReadH5Attribute(x.run->details, kStraight + "/totalDistance"), c.total, 1e-12);
    for (std::size_t d = 0; d < c.retained.size(); ++d) {
      for (int f = 0; f < 2; ++f) {
        const std::string group =
            kStraight + "/Feet/" + (f == 0 ? "Left Foot" : "Right Foot") + "/Segments/" + c.retained[d];
        testing::ExpectNear(hdf::ReadH5Attribute(x.run->details, group + "/distance"), c.distances(d, f), 1e-12);
      }
    }
    EXPECT_EQ(testing::GroupMembers(*x.run->details, kStraight + "/Feet/Left Foot/Segments"), c.retained);
    // Positions by the rectangle rule.
    testing::ExpectNear(x.Details("/horizontalTrajectoryLeft"),
                        arma::mat(arma::cumsum(x.track->feet[0].velocity.cols(0, 1)) / testing::kUpsampledRate), 1e-12);
    testing::ExpectNear(x.Details("/horizontalTrajectoryRight"),
                        arma::mat(arma::cumsum(x.track->feet[1].velocity.cols(0, 1)) / testing::kUpsampledRate), 1e-12);

    // The output file holds the valid value at the catalogue's path.
    EXPECT_EQ(testing::DataSetDoubles(*x.run->output, kOutputPath + "/values").size(), 1u);
    testing::ExpectNear(testing::DataSetDoubles(*x.run->output, kOutputPath + "/values")[0], c.total, 1e-12);
    EXPECT_EQ(testing::DataSetDoubles(*x.run->details, "/Metrics/Gait/Feet/Walk Distance/values"),
              std::vector<double>{metric.values(0, 0)});
  }
}

// The edge list keeps the order in which it was built (segment start, each
// stance period's boundaries inside the segment, segment end).
TEST(EstimateWalkingSegmentLengths, EdgesAreListedInTheOrderFound) {
  WalkFixture x;
  std::vector<Segment>& right = x.track->feet[1].iSegments;
  std::swap(right[0], right[1]);  // out of time order: the sorted path is the same
  x.TurnAt(1250);
  x.track->EstimateWalkingSegmentLengths();
  const std::string segments = kStraight + "/Feet/Right Foot/Segments/";
  EXPECT_EQ(testing::DataSetUInt64(*x.run->details, segments + "Segment000/edges"),
            (std::vector<unsigned long long>{0, 850, 1249, 549, 1250}));
  EXPECT_EQ(testing::DataSetUInt64(*x.run->details, segments + "Segment001/edges"),
            (std::vector<unsigned long long>{1250, 1550, 3199}));
  EXPECT_EQ(testing::DataSetUInt64(*x.run->details, kStraight + "/Feet/Left Foot/Segments/Segment000/edges"),
            (std::vector<unsigned long long>{0, 399, 700, 1099, 1250}));
  testing::ExpectNear(x.track->metrics[0].values(0, 0), 1.5, 1e-12);
}

// Without a straight segment that holds a step nothing was measured: the
// distance is 0 and not valid, so the output file has no value.
TEST(EstimateWalkingSegmentLengths, NoRetainedSegmentGivesAnInvalidZero) {
  for (bool files : {true, false}) {
    WalkFixture x(files);
    for (Foot& foot : x.track->feet) foot.iSteps.clear();
    x.track->EstimateWalkingSegmentLengths();
    ASSERT_EQ(x.track->metrics.size(), 1u);
    EXPECT_EQ(x.track->metrics[0].values(0, 0), 0.0);
    EXPECT_EQ(x.track->metrics[0].validityFlags(0, 0), 1u);
    if (!files) continue;
    EXPECT_EQ(testing::DataSetDims(*x.run->details, kStraight + "/distances"), (std::vector<hsize_t>{0, 2}));
    EXPECT_EQ(testing::DataSetDims(*x.run->details, kStraight + "/segmentIndices"), (std::vector<hsize_t>{0, 2}));
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, kStraight + "/totalDistance"), 0.0);
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, kOutputPath + "/nValidValues"), 0.0);
    EXPECT_FALSE(hdf::H5LinkExists(x.run->output, kOutputPath + "/values"));
  }
}

TEST(EstimateWalkingSegmentLengths, TurnsWithoutTwoColumnsAreRefused) {
  WalkFixture x;
  x.track->turnEpochDays =
      arma::mat{{testing::kTrackStartDay, testing::kTrackStartDay + 1e-6, testing::kTrackStartDay + 2e-6}};
  const Message failure = testing::ThrownMessage([&] { x.track->EstimateWalkingSegmentLengths(); });
  EXPECT_EQ(failure.code, INVALID_OBJECT);
  EXPECT_EQ(failure.origination, "qumo::gt::GaitTrack::EstimateSegmentLengths()");
  EXPECT_EQ(failure.specificMessage, "Assertion check failed.");
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
  EXPECT_TRUE(x.track->metrics.empty());
}

}  // namespace
}  // namespace qumo::gt
