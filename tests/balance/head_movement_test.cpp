// The head-movement analyser on hand-built recordings whose head angle is
// drawn sample by sample: the maximum search, the cycle rule at its edges,
// the trunk turns, the outlier rule, the neck angles and the missing pieces
// (no still period, no output file), and the sway extremes' search window,
// turn mask and sites.
#include "balance/head_movement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "support/allocation_failure.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "turning/lumbar_turns.h"

namespace qumo {
namespace {

constexpr double kDesignRate = 128.0;
constexpr arma::uword kDesignStill = 640;  // samples of still reference at the start
const std::string kCountPath = "/Measures/mTBI/Head Number of Turn Cycles";
const std::string kHeadRangePath = "/Measures/mTBI/Forehead Sagittal ROM";

// A piecewise-linear signal through (sample, value) knots, 0 before the first.
arma::vec Polyline(const std::vector<std::pair<arma::uword, double>>& knots) {
  arma::vec x(knots.back().first + 1, arma::fill::zeros);
  for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
    const auto [a, va] = knots[k];
    const auto [b, vb] = knots[k + 1];
    for (arma::uword i = a; i <= b; ++i) x[i] = va + (vb - va) * double(i - a) / double(b - a);
  }
  return x;
}

// A rotation quaternion (scalar first) by `degrees` about axis `axis` (0 x, 1 y, 2 z).
arma::mat AxisQuaternions(const arma::vec& degrees, int axis) {
  arma::mat q(degrees.n_elem, 4, arma::fill::zeros);
  q.col(0) = arma::cos(0.5 * kRadiansPerDegree * degrees);
  q.col(axis + 1) = arma::sin(0.5 * kRadiansPerDegree * degrees);
  return q;
}

// The recording's head angles: pitch about the forehead sensor's y axis and
// yaw about its x axis (degrees per sample); a still reference of
// kDesignStill samples at 0 is put before them. The sternum rolls about its
// z axis by `sternumRoll` (degrees per sample of the whole recording, empty:
// 0).
struct DesignedHead {
  arma::vec pitch;
  arma::vec yaw;
  arma::vec sternumRoll;
  bool moving = false;  // the gyroscopes turn from the first sample (no still period)
  bool lumbar = false;
  bool forehead = true;
};

testing::RecordingUnit DesignedUnit(testing::SensorSite site, int id, const arma::mat& relative, bool moving,
                                    arma::uword still) {
  testing::RecordingUnit unit;
  unit.caseId = "SI-00000" + std::to_string(id);
  unit.hardwareId = 1000 + id;
  unit.label = testing::SensorSiteLabel(site);
  const arma::mat orientation = RotateQuaternions(testing::SensorMounting(site), relative);
  unit.orientation = orientation;
  unit.accelerometer = RotateVectors(arma::vec{0.0, 0.0, kRecordingGravity}, QuaternionInverse(orientation));
  unit.gyroscope.zeros(orientation.n_rows, 3);
  const arma::uword from = moving ? 0 : still;
  if (from < orientation.n_rows) unit.gyroscope.rows(from, orientation.n_rows - 1).col(1).fill(0.5);
  // Turning from the first sample, at a rate that varies as a body's does:
  // one reading throughout is a stuck gyroscope's, which the recording refuses.
  if (moving) {
    unit.gyroscope.col(1) +=
        0.1 * arma::sin(arma::regspace<arma::vec>(0, orientation.n_rows - 1) * (2.0 * kPi * 0.5 / 128.0));
  }
  unit.magnetometer.zeros(orientation.n_rows, 3);
  unit.magnetometer.col(0).fill(20.0);
  unit.magnetometer.col(2).fill(-45.0);
  return unit;
}

// The files of one analysis: the recording, an output file (with the neck
// angles given, if any) and, when asked, a details file.
struct DesignedRun {
  testing::TempDirectory folder;
  std::unique_ptr<monitors::MonitorSet> set;
  arma::uword samples = 0;
  double fs = 0.0;  // the effective rate, from the time stamps
  std::string Output() const { return folder.File("out.h5"); }
  std::string Details() const { return folder.File("details.h5"); }
};

std::unique_ptr<DesignedRun> OpenDesigned(const DesignedHead& design, bool output = true, bool details = true,
                                          const arma::mat& neck = arma::mat(), const std::string& neckAxis = "Z") {
  auto run = std::make_unique<DesignedRun>();
  arma::uword n = kDesignStill + std::max(design.pitch.n_elem, design.yaw.n_elem);
  const auto padded = [&](const arma::vec& x) {
    arma::vec full(n, arma::fill::zeros);
    if (!x.is_empty()) full.subvec(kDesignStill, kDesignStill + x.n_elem - 1) = x;
    return full;
  };
  // Yaw about x, then pitch about y: the Euler angles of the analysis.
  const arma::mat head =
      MultiplyQuaternions(AxisQuaternions(padded(design.yaw), 0), AxisQuaternions(padded(design.pitch), 1));
  arma::vec roll = design.sternumRoll.is_empty() ? arma::vec(n, arma::fill::zeros) : design.sternumRoll;
  testing::Recording recording;
  if (design.forehead)
    recording.units.push_back(DesignedUnit(testing::SensorSite::Forehead, 1, head, design.moving, kDesignStill));
  recording.units.push_back(
      DesignedUnit(testing::SensorSite::Sternum, 2, AxisQuaternions(roll, 2), design.moving, kDesignStill));
  if (design.lumbar) {
    recording.units.push_back(DesignedUnit(testing::SensorSite::LumbarSpine, 3, AxisQuaternions(-0.5 * roll, 2),
                                           design.moving, kDesignStill));
  }
  testing::WriteRecording(run->folder.File("in.h5"), recording);
  std::shared_ptr<H5::H5File> out =
      output ? hdf::H5OpenFile(run->Output(), H5F_ACC_TRUNC) : std::shared_ptr<H5::H5File>();
  if (out && !neck.is_empty()) {
    hdf::WriteH5DataSet(out, "/Processed/Joint Angles/Neck/Middle/" + neckAxis, neck);
  }
  run->set = std::make_unique<monitors::MonitorSet>(
      hdf::H5OpenFile(run->folder.File("in.h5"), H5F_ACC_RDONLY), out,
      details ? hdf::H5OpenFile(run->Details(), H5F_ACC_TRUNC) : std::shared_ptr<H5::H5File>());
  run->samples = n;
  run->fs = run->set->effectiveSampleRate;
  return run;
}

std::vector<double> ReadBack(DesignedRun& run, const std::string& path) {
  run.set.reset();
  return testing::DataSetDoubles(testing::OpenForReading(run.Output()), path);
}

// Whether every group on `path` and its last member exist.
bool ExistsIn(const std::string& file, const std::string& path) {
  const H5::H5File h5 = testing::OpenForReading(file);
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    if (!h5.nameExists(path.substr(0, slash))) return false;
    if (slash == std::string::npos) return true;
  }
}

std::vector<std::string> ErrorNotes(const std::string& file) {
  if (!ExistsIn(file, "/Log/Error")) return {};
  return testing::DescriptionRecords(testing::OpenForReading(file), "/Log/Error");
}

bool HasNote(const std::vector<std::string>& notes, const std::string& text) {
  return std::find(notes.begin(), notes.end(), text) != notes.end();
}

// ---------------------------------------------------------------- maxima

struct MaximaCase {
  std::vector<double> signal;
  int order;
  std::vector<unsigned int> expected;
};

TEST(HeadMovementMaxima, FindsTheLocalMaximaByTheAsymmetricRule) {
  const double nan = arma::datum::nan;
  const std::vector<MaximaCase> cases = {
      // Order 1 compares only the sample before: a rising sample counts.
      {{0, 1, 3, 1, 0, 2, 0}, 1, {1, 2, 5}},
      // A flat top gives its first sample.
      {{0, 1, 5, 5, 1, 0, 0}, 2, {2}},
      // Only order - 1 samples after a candidate are compared.
      {{0, 0, 1, 2, 3, 1, 0, 9, 0, 0}, 3, {4}},
      // NaN never disqualifies, on either side.
      {{0, 1, nan, 1, 0}, 1, {1, 2, 3}},
      {{4, 1, 7}, 0, {0, 1, 2}},
      // Too short for a candidate with order samples on each side.
      {std::vector<double>(64, 1.0), 32, {}},
      {std::vector<double>(20, 1.0), 32, {}},
      {{}, 0, {}},
  };
  for (const MaximaCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.signal) + " order " + std::to_string(c.order));
    EXPECT_EQ(tbi::DetectMaxima(arma::vec(c.signal), c.order), c.expected);
  }
  arma::vec rising = arma::regspace(0.0, 19.0);
  rising[10] = 50.0;
  EXPECT_EQ(tbi::DetectMaxima(rising, 5), std::vector<unsigned int>{10});
}

TEST(HeadMovementMaxima, ANegativeOrderIsRefused) {
  EXPECT_EQ(testing::ThrownMessage([] { tbi::DetectMaxima(arma::vec{1.0, 2.0, 1.0}, -1); }).code, INVALID_ARGUMENT);
}

// ---------------------------------------------------------------- cycles

constexpr arma::uword kSpacedLength = 2400;

// Two maxima `spacing` samples apart with one minimum halfway, and a last
// minimum after them, held to kSpacedLength samples.
arma::vec TwoMaxima(arma::uword spacing) {
  const arma::uword m1 = 100;
  const arma::uword m2 = m1 + spacing;
  arma::vec x = Polyline({{0, 0.0}, {m1, 10.0}, {m1 + spacing / 2, 0.0}, {m2, 10.1}, {m2 + 100, -1.0}});
  x.resize(kSpacedLength);
  x.tail(kSpacedLength - (m2 + 101)).fill(-1.0);
  return x;
}

struct SpacingCase {
  std::string name;
  arma::uword spacing;
  double cycles;
};

TEST(HeadMovementCycles, MaximaFromAQuarterSecondToFifteenSecondsApartFormACycle) {
  // The rate is the effective one, from the time stamps; every recording here
  // has the same length and so the same rate.
  DesignedHead probe;
  probe.pitch = TwoMaxima(32);
  const double fs = OpenDesigned(probe)->set->effectiveSampleRate;
  ASSERT_NEAR(fs, kDesignRate, 1e-3);
  const auto shortest = static_cast<arma::uword>(std::ceil(0.25 * fs));
  const auto longest = static_cast<arma::uword>(std::floor(15.0 * fs));
  const std::vector<SpacingCase> cases = {{"a quarter second", shortest, 1.0},
                                          {"one sample less", shortest - 1, 0.0},
                                          {"fifteen seconds", longest, 1.0},
                                          {"one sample more", longest + 1, 0.0}};
  for (const SpacingCase& c : cases) {
    SCOPED_TRACE(c.name + ": " + std::to_string(c.spacing));
    DesignedHead design;
    design.pitch = TwoMaxima(c.spacing);
    auto run = OpenDesigned(design);
    tbi analyser(*run->set);
    analyser.CalculateVerticalAngles({});
    EXPECT_EQ(ReadBack(*run, kCountPath + "/values"), std::vector<double>{c.cycles});
    const std::vector<double> minima = ReadBack(*run, "/Events/mTBI/Head Rotation Minima");
    ASSERT_EQ(minima.size(), static_cast<std::size_t>(c.cycles));
    if (c.cycles > 0) {
      EXPECT_DOUBLE_EQ(minima[0], double(kDesignStill + 100 + c.spacing / 2) / fs);
    }
  }
}

// Maxima at 100, 300 and 500 after the reference, one minimum between each,
// and a last minimum after them.
arma::vec ThreeCycles() {
  return Polyline({{0, 0.0}, {100, 10.0}, {200, 0.0}, {300, 10.1}, {400, 0.0}, {500, 10.2}, {600, -1.0}, {700, 0.0}});
}

TEST(HeadMovementCycles, TwoMinimaBetweenTwoMaximaGiveNoCycleButTheNextPairIsExamined) {
  DesignedHead design;
  design.pitch = Polyline({{0, 0.0},
                           {100, 10.0},
                           {160, 0.0},
                           {177, 0.5},
                           {194, -0.1},
                           {300, 10.1},
                           {400, 0.0},
                           {500, 10.2},
                           {600, -1.0},
                           {700, 0.0}});
  auto run = OpenDesigned(design);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  EXPECT_EQ(ReadBack(*run, kCountPath + "/values"), std::vector<double>{1.0});
  EXPECT_EQ(ReadBack(*run, "/Events/mTBI/Head Rotation Minima"),
            std::vector<double>{double(kDesignStill + 400) / run->fs});
}

struct TurnCase {
  std::string name;
  long first;  // relative to the second maximum
  long last;
  double cycles;
};

TEST(HeadMovementCycles, AMaximumOnATurnsBoundStaysAndOneInsideIsLeftOut) {
  const long m2 = static_cast<long>(kDesignStill) + 300;
  const std::vector<TurnCase> cases = {
      {"turn starting on it", 0, 50, 2.0},
      {"turn ending on it", -50, 0, 2.0},
      {"turn around it", -1, 1, 0.0},
      {"no turn", 5000, 5001, 2.0},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    DesignedHead design;
    design.pitch = ThreeCycles();
    auto run = OpenDesigned(design);
    LumbarTurn turn;
    turn.startSample = static_cast<std::int32_t>(m2 + c.first);
    turn.endSample = static_cast<std::int32_t>(m2 + c.last);
    tbi analyser(*run->set);
    analyser.CalculateVerticalAngles({turn});
    EXPECT_EQ(ReadBack(*run, kCountPath + "/values"), std::vector<double>{c.cycles});
  }
}

// Cycles whose head ranges are `ranges`: maxima rising by 0.001 degrees, each
// minimum at the next maximum minus the range.
arma::vec CyclesOfRanges(const std::vector<double>& ranges) {
  std::vector<std::pair<arma::uword, double>> knots{{0, 0.0}};
  double height = 70.0;
  arma::uword at = 100;
  knots.push_back({at, height});
  for (double range : ranges) {
    height += 0.001;
    knots.push_back({at + 100, height - range});
    at += 200;
    knots.push_back({at, height});
  }
  knots.push_back({at + 100, height - 100.0});
  knots.push_back({at + 200, height - 99.0});
  return Polyline(knots);
}

struct OutlierCase {
  std::vector<double> ranges;
  std::vector<double> kept;
};

TEST(HeadMovementCycles, ACycleFarFromTheMedianRangeIsDroppedFromEverySeries) {
  std::vector<double> twentyAndOne(20, 10.0);
  twentyAndOne.push_back(60.0);
  const std::vector<OutlierCase> cases = {
      // Median 10, standard deviation about 13.44: 30 is within three of them.
      {{10, 11, 9, 10, 40}, {10, 11, 9, 10, 40}},
      // Standard deviation about 10.91: the cycle of 60 goes.
      {twentyAndOne, std::vector<double>(20, 10.0)},
  };
  for (const OutlierCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ranges));
    DesignedHead design;
    design.pitch = CyclesOfRanges(c.ranges);
    auto run = OpenDesigned(design);
    tbi analyser(*run->set);
    analyser.CalculateVerticalAngles({});
    EXPECT_EQ(ReadBack(*run, kCountPath + "/values"), std::vector<double>{double(c.kept.size())});
    testing::ExpectNear(arma::vec(ReadBack(*run, kHeadRangePath + "/values")), arma::vec(c.kept), 1e-9);
    EXPECT_EQ(ReadBack(*run, "/Measures/mTBI/Sternum Sagittal ROM/values").size(), c.kept.size());
    EXPECT_EQ(ReadBack(*run, "/Measures/mTBI/Forehead Sagittal Maximum Velocity/values").size(), c.kept.size());
    EXPECT_EQ(ReadBack(*run, "/Events/mTBI/Head Rotation Minima").size(), c.kept.size());
  }
}

TEST(HeadMovementCycles, NoQualifyingPairWritesEmptySeriesAndACountOfZero) {
  DesignedHead design;
  design.pitch = TwoMaxima(kSpacedLength - 300);
  auto run = OpenDesigned(design);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  run->set.reset();
  const H5::H5File output = testing::OpenForReading(run->Output());
  EXPECT_EQ(testing::DataSetDoubles(output, kCountPath + "/values"), std::vector<double>{0.0});
  EXPECT_EQ(testing::AttributeDouble(output, kHeadRangePath, "nValues"), 0.0);
  EXPECT_EQ(testing::AttributeDouble(output, "/Measures/mTBI/Sternum Sagittal Maximum Velocity", "nValues"), 0.0);
  EXPECT_TRUE(testing::DataSetDoubles(output, "/Events/mTBI/Head Rotation Minima").empty());
}

TEST(HeadMovementCycles, PeakVelocitiesAndRangesComeFromTheCycleSpans) {
  DesignedHead design;
  design.pitch = ThreeCycles();
  const arma::uword n = kDesignStill + design.pitch.n_elem;
  arma::mat neck(n, 3, arma::fill::zeros);
  neck.col(0).subvec(kDesignStill, n - 1) = 0.5 * design.pitch;
  auto run = OpenDesigned(design, true, true, neck);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  EXPECT_EQ(ReadBack(*run, kCountPath + "/values"), std::vector<double>{2.0});
  testing::ExpectNear(arma::vec(ReadBack(*run, kHeadRangePath + "/values")), arma::vec{10.1, 10.2}, 1e-9);
  // The designed gyroscopes turn at 0.5 rad/s about y throughout the motion.
  testing::ExpectNear(arma::vec(ReadBack(*run, "/Measures/mTBI/Forehead Sagittal Maximum Velocity/values")),
                      arma::vec{0.5, 0.5} * kDegreesPerRadian, 1e-9);
  testing::ExpectNear(arma::vec(ReadBack(*run, "/Measures/mTBI/Neck Sagittal ROM/values")), arma::vec{5.05, 5.1}, 1e-9);
  // The steepest neck slope of each cycle: 0.5 * 10.2 degrees over 100 samples.
  testing::ExpectNear(arma::vec(ReadBack(*run, "/Measures/mTBI/Neck Sagittal Maximum Velocity/values")),
                      arma::vec{0.5 * 10.1 / 100.0 * run->fs, 0.5 * 10.2 / 100.0 * run->fs}, 1e-9);
  testing::ExpectNear(arma::vec(ReadBack(*run, "/Measures/mTBI/Sternum Sagittal ROM/values")), arma::vec{0.0, 0.0},
                      1e-9);
  EXPECT_TRUE(ExistsIn(run->Details(), "/mTBI/Neck Angles"));
  EXPECT_EQ(testing::DataSetDims(testing::OpenForReading(run->Output()), "/Processed/mTBI/Head Orientation"),
            (std::vector<hsize_t>{n, 3}));
}

struct NeckCase {
  std::string name;
  long rowsLessThanSamples;  // -1: no neck series at all
};

TEST(HeadMovementCycles, AMissingOrShortNeckSeriesWritesNoNeckMetricAndANote) {
  for (const NeckCase& c : {NeckCase{"no series", -1}, NeckCase{"one row short", 1}}) {
    SCOPED_TRACE(c.name);
    DesignedHead design;
    design.pitch = ThreeCycles();
    const arma::uword n = kDesignStill + design.pitch.n_elem;
    const arma::mat neck =
        c.rowsLessThanSamples < 0 ? arma::mat() : arma::mat(n - c.rowsLessThanSamples, 3, arma::fill::ones);
    auto run = OpenDesigned(design, true, true, neck);
    tbi analyser(*run->set);
    analyser.CalculateVerticalAngles({});
    EXPECT_EQ(ReadBack(*run, kCountPath + "/values"), std::vector<double>{2.0});
    EXPECT_EQ(ReadBack(*run, kHeadRangePath + "/values").size(), 2u);
    EXPECT_FALSE(ExistsIn(run->Output(), "/Measures/mTBI/Neck Sagittal ROM"));
    EXPECT_FALSE(ExistsIn(run->Output(), "/Measures/mTBI/Neck Sagittal Maximum Velocity"));
    EXPECT_TRUE(
        HasNote(ErrorNotes(run->Output()), "No neck joint angles found in output file. Unable to calculate Neck ROM"));
  }
}

TEST(HeadMovementCycles, NonFiniteNeckValuesAreNeverWrittenAsValid) {
  DesignedHead design;
  design.pitch = ThreeCycles();
  const arma::uword n = kDesignStill + design.pitch.n_elem;
  arma::mat neck(n, 1, arma::fill::zeros);
  neck.col(0).fill(arma::datum::nan);  // a whole column of NaN stays NaN when read
  auto run = OpenDesigned(design, true, true, neck);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  run->set.reset();
  const H5::H5File output = testing::OpenForReading(run->Output());
  EXPECT_EQ(testing::AttributeDouble(output, "/Measures/mTBI/Neck Sagittal ROM", "nValues"), 2.0);
  EXPECT_EQ(testing::AttributeDouble(output, "/Measures/mTBI/Neck Sagittal ROM", "nValidValues"), 0.0);
  EXPECT_EQ(testing::DataSetDoubles(output, kCountPath + "/values"), std::vector<double>{2.0});
}

TEST(HeadMovementCycles, WithoutAnOutputFileOnlyTheDetailsAreWritten) {
  DesignedHead design;
  design.pitch = ThreeCycles();
  // The sway step reads the sternum's accelerometer: a trunk that rolls a
  // little, as a standing one does, rather than one reading held throughout
  // (a stuck sensor's, which the recording refuses).
  const arma::uword n = kDesignStill + design.pitch.n_elem;
  design.sternumRoll = 2.0 * arma::sin(arma::regspace<arma::vec>(0, n - 1) * (2.0 * kPi * 0.5 / 128.0));
  auto run = OpenDesigned(design, false, true);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  analyser.CalculateHorizontalAngles({});
  analyser.CalculateSwayExtremes(true, 0, 0, false);
  run->set.reset();
  for (const std::string path :
       {"/Algorithms/mTBI/Head Reoriented Angles", "/Algorithms/mTBI/Head Reoriented Angular Velocity",
        "/Algorithms/mTBI/Sternum Reoriented Angles", "/Algorithms/mTBI/Sternum Reoriented Angular Velocity"}) {
    EXPECT_TRUE(ExistsIn(run->Details(), path)) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(run->Output()));
}

TEST(HeadMovementCycles, NoStillPeriodEndsTheStepWithANoteAndNoMetric) {
  DesignedHead design;
  design.pitch = ThreeCycles();
  design.moving = true;
  auto run = OpenDesigned(design);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  run->set.reset();
  EXPECT_FALSE(ExistsIn(run->Output(), "/Measures"));
  EXPECT_TRUE(
      HasNote(ErrorNotes(run->Output()), "Couldn't find still period. Unable to calculate head rotation cycles."));
}

TEST(HeadMovementCycles, TooFewExtremaEndTheStepWithANote) {
  DesignedHead design;
  design.pitch = Polyline({{0, 0.0}, {100, 10.0}, {200, 0.0}, {300, 5.0}});
  auto run = OpenDesigned(design);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  run->set.reset();
  EXPECT_FALSE(ExistsIn(run->Output(), kCountPath));
  EXPECT_TRUE(HasNote(ErrorNotes(run->Output()), "Not enough head turn cycles detected to complete analysis"));
}

TEST(HeadMovementCycles, BothMovementsShareTheCountPathAndTheLaterStepsSignals) {
  DesignedHead design;
  design.pitch = ThreeCycles();
  design.yaw = -0.5 * ThreeCycles();
  auto run = OpenDesigned(design);
  tbi analyser(*run->set);
  analyser.CalculateVerticalAngles({});
  analyser.CalculateHorizontalAngles({});
  ASSERT_EQ(analyser.cycleCounts.size(), 2u);
  run->set.reset();
  const H5::H5File output = testing::OpenForReading(run->Output());
  EXPECT_EQ(testing::DataSetDoubles(output, kCountPath + "/values"), (std::vector<double>{2.0, 2.0}));
  EXPECT_EQ(testing::DataSetUInt64(output, kCountPath + "/codes"), (std::vector<unsigned long long>{276, 277}));
  EXPECT_EQ(testing::DataSetUInt64(output, kCountPath + "/locations"), (std::vector<unsigned long long>{26, 26}));
  // The turning cycles' minima lie at the nodding maxima: the later step's
  // events stay.
  testing::ExpectNear(arma::vec(testing::DataSetDoubles(output, "/Events/mTBI/Head Rotation Minima")),
                      arma::vec{double(kDesignStill + 300), double(kDesignStill + 500)} / run->fs, 1e-12);
  EXPECT_TRUE(output.nameExists("/Measures/mTBI/Forehead Sagittal ROM"));
  EXPECT_TRUE(output.nameExists("/Measures/mTBI/Forehead Transverse ROM"));
}

// ---------------------------------------------------------------- sway

constexpr arma::uword kSwayLength = 3000;  // samples after the reference

// The sternum (and the lumbar sensor, at half the angle, the other way) rolls
// by 5 degrees at 0.5 Hz after the reference period; the head stays still.
DesignedHead SwayingTrunk() {
  DesignedHead design;
  design.pitch = arma::zeros<arma::vec>(kSwayLength);
  const arma::uword n = kDesignStill + kSwayLength;
  design.sternumRoll = arma::zeros<arma::vec>(n);
  const arma::vec t = arma::regspace(0.0, double(kSwayLength) - 1.0) / kDesignRate;
  design.sternumRoll.tail(kSwayLength) = 5.0 * arma::sin(2.0 * kPi * 0.5 * t);
  design.lumbar = true;
  return design;
}

struct SwayRun {
  std::vector<double> maxima, maximaTimes, minimaTimes, lumbarMaxima;
  double fs = 0.0;
  std::vector<hsize_t> sternumSignal;
  bool lumbarSignal = false;
  double validMaxima = 0.0;
  bool turnWarning = false;
};

// The sway step with head minima and turns (start times and durations, s)
// put into the output file first, when given.
SwayRun RunSway(const DesignedHead& design, const std::vector<double>& headMinima,
                const std::vector<double>& turnStarts = {}, const std::vector<double>& turnDurations = {},
                bool haveLumbar = true, bool reorient = true, int startDelay = 0, int endDelay = 0) {
  auto run = OpenDesigned(design);
  const std::shared_ptr<H5::H5File> out = run->set->outputFile;
  if (!headMinima.empty())
    hdf::WriteH5DataSet(out, "/Events/mTBI/Head Rotation Minima", arma::mat(arma::vec(headMinima)));
  if (!turnStarts.empty() || !turnDurations.empty()) {
    hdf::WriteH5DataSet(out, "/Events/Turns/Start/startTimes", arma::vec(turnStarts));
    hdf::WriteH5DataSet(out, "/Events/Turns/Start/durations", arma::vec(turnDurations));
  }
  tbi analyser(*run->set);
  analyser.CalculateSwayExtremes(reorient, startDelay, endDelay, haveLumbar);
  run->set.reset();
  SwayRun result;
  result.fs = run->fs;
  const H5::H5File h5 = testing::OpenForReading(run->Output());
  const std::string sternum = "/Measures/mTBI/Sternum ML Sway Angle ";
  result.maxima = testing::DataSetDoubles(h5, sternum + "Maxima/values");
  result.maximaTimes = testing::DataSetDoubles(h5, sternum + "Maxima/seconds");
  result.minimaTimes = testing::DataSetDoubles(h5, sternum + "Minima/seconds");
  result.validMaxima = testing::AttributeDouble(h5, sternum + "Maxima", "nValidValues");
  result.sternumSignal = testing::DataSetDims(h5, "/Processed/mTBI/Sternum ML Sway Angle");
  result.lumbarSignal = ExistsIn(run->Output(), "/Processed/mTBI/Lumbar ML Sway Angle");
  if (result.lumbarSignal) {
    result.lumbarMaxima = testing::DataSetDoubles(h5, "/Measures/mTBI/Lumbar ML Sway Angle Maxima/values");
  }
  result.turnWarning = ExistsIn(run->Output(), "/Messages/INVALID_FILE");
  return result;
}

// Memory exhaustion is a failure of the whole run: when the neck angles or
// the head minima cannot be read for want of memory (their arrays, of sizes
// nothing else in the steps has, find none), and anywhere else in either
// step, the step leaves as std::bad_alloc, never taking a series for
// missing.
TEST(HeadMovementMemoryExhaustion, NoStepTakesItForAMissingSeries) {
  DesignedHead cycles;
  cycles.pitch = ThreeCycles();
  const arma::uword n = kDesignStill + cycles.pitch.n_elem;
  const arma::uword kNeckColumns = 7;
  const auto withNeck = OpenDesigned(cycles, true, false, arma::mat(n, kNeckColumns, arma::fill::ones));
  const auto swaying = OpenDesigned(SwayingTrunk(), true, false);
  const arma::uword kMinima = 997;
  hdf::WriteH5DataSet(swaying->set->outputFile, "/Events/mTBI/Head Rotation Minima",
                      arma::mat(arma::linspace<arma::vec>(10.0, 30.0, kMinima)));
  struct StepCase {
    const char* name;
    std::function<void()> step;
    std::size_t readBytes;
  };
  const StepCase steps[] = {
      {"cycles, with the neck angles",
       [&] {
         tbi analyser(*withNeck->set);
         analyser.CalculateVerticalAngles({});
       },
       n * kNeckColumns * sizeof(double)},
      {"sway, from the head minima",
       [&] {
         tbi analyser(*swaying->set);
         analyser.CalculateSwayExtremes(true, 0, 0, false);
       },
       kMinima * sizeof(double)},
  };
  for (const StepCase& c : steps) {
    SCOPED_TRACE(c.name);
    const std::uint64_t read = testing::FirstAllocationOfSize(c.step, c.readBytes);
    ASSERT_GT(read, 0u) << "the series is not read";
    std::vector<std::uint64_t> failing = testing::AllocationsSpreadOver(c.step);
    failing.push_back(read);
    EXPECT_EQ(testing::FailuresNotLetThrough(c.step, failing), std::vector<std::uint64_t>{});
  }
}

TEST(HeadMovementSway, TheSearchStartsAtTheFirstHeadMinimumAndTheDelaysChangeNothing) {
  const SwayRun fromStart = RunSway(SwayingTrunk(), {});
  const SwayRun fromMinimum = RunSway(SwayingTrunk(), {10.0, 12.0});
  ASSERT_FALSE(fromStart.maximaTimes.empty());
  EXPECT_LT(fromStart.maximaTimes.front(), 10.0);
  ASSERT_FALSE(fromMinimum.maximaTimes.empty());
  EXPECT_GE(fromMinimum.maximaTimes.front(), std::trunc(10.0 * fromMinimum.fs) / fromMinimum.fs);
  EXPECT_GE(fromMinimum.minimaTimes.front(), std::trunc(10.0 * fromMinimum.fs) / fromMinimum.fs);
  // The roll's maxima: 5 degrees, every 2 s, delayed by the causal filter.
  for (double angle : fromStart.maxima) EXPECT_NEAR(angle, 5.0 * 9.806 / 9.81, 0.01);
  EXPECT_EQ(fromStart.sternumSignal, (std::vector<hsize_t>{kDesignStill + kSwayLength, 1}));
  EXPECT_TRUE(fromStart.lumbarSignal);
  EXPECT_FALSE(fromStart.lumbarMaxima.empty());

  const SwayRun other = RunSway(SwayingTrunk(), {}, {}, {}, true, false, 3, 2);
  EXPECT_EQ(other.maxima, fromStart.maxima);
  EXPECT_EQ(other.maximaTimes, fromStart.maximaTimes);
  EXPECT_EQ(other.lumbarMaxima, fromStart.lumbarMaxima);

  const SwayRun noLumbar = RunSway(SwayingTrunk(), {}, {}, {}, false);
  EXPECT_FALSE(noLumbar.lumbarSignal);
  EXPECT_EQ(noLumbar.maxima, fromStart.maxima);
}

struct SwayTurnCase {
  std::string name;
  std::vector<double> starts;
  std::vector<double> durations;
  std::size_t removed;  // maxima left out
  bool warning;
};

TEST(HeadMovementSway, TheTrunkTurnsAreLeftOutBothEndsIncluded) {
  const SwayRun all = RunSway(SwayingTrunk(), {});
  ASSERT_GE(all.maximaTimes.size(), 5u);
  const double fs = all.fs;
  // Sample of the third maximum, and times whose sample is exactly it.
  const double sample = std::round(all.maximaTimes[2] * fs);
  const double on = (sample + 0.5) / fs;
  const double duration = (kDesignStill + kSwayLength) / fs;
  const std::vector<SwayTurnCase> cases = {
      {"a turn starting on it", {on}, {0.5}, 1, false},
      {"a turn ending on it", {on - 0.5}, {0.5}, 1, false},
      {"a turn ending just before it", {on - 0.5}, {0.5 - 1.0 / fs}, 0, false},
      {"lists of different lengths", {on}, {0.5, 1.0}, 0, true},
      {"a negative start", {-1.0}, {duration}, 0, false},
      {"a duration that is not a number", {on}, {arma::datum::nan}, 0, false},
      {"an end past the recording", {on}, {duration}, all.maximaTimes.size() - 2, false},
  };
  for (const SwayTurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SwayRun masked = RunSway(SwayingTrunk(), {}, c.starts, c.durations);
    EXPECT_EQ(masked.maximaTimes.size(), all.maximaTimes.size() - c.removed);
    EXPECT_EQ(masked.turnWarning, c.warning);
  }
}

TEST(HeadMovementSway, ATiltBeyondGravityIsNeverAValidValue) {
  DesignedHead design = SwayingTrunk();
  auto run = OpenDesigned(design);
  run->set.reset();
  // The same trunk with a sideways push of 15 m/s2 on the sternum's
  // mediolateral axis around the third second of the motion.
  testing::Recording pushed;
  const arma::uword n = kDesignStill + kSwayLength;
  testing::RecordingUnit forehead = DesignedUnit(testing::SensorSite::Forehead, 1,
                                                 AxisQuaternions(arma::zeros<arma::vec>(n), 1), false, kDesignStill);
  testing::RecordingUnit sternum =
      DesignedUnit(testing::SensorSite::Sternum, 2, AxisQuaternions(design.sternumRoll, 2), false, kDesignStill);
  const arma::uword at = kDesignStill + 3 * 128;
  sternum.accelerometer(arma::span(at, at + 64), arma::span(1, 1)) += 15.0;
  pushed.units = {forehead, sternum};
  testing::WriteRecording(run->folder.File("pushed.h5"), pushed);
  {
    monitors::MonitorSet set(hdf::H5OpenFile(run->folder.File("pushed.h5"), H5F_ACC_RDONLY),
                             hdf::H5OpenFile(run->Output(), H5F_ACC_TRUNC), nullptr);
    tbi analyser(set);
    analyser.CalculateSwayExtremes(true, 0, 0, false);
  }
  const H5::H5File h5 = testing::OpenForReading(run->Output());
  const std::string maxima = "/Measures/mTBI/Sternum ML Sway Angle Maxima";
  EXPECT_LT(testing::AttributeDouble(h5, maxima, "nValidValues"), testing::AttributeDouble(h5, maxima, "nValues"));
  EXPECT_GT(testing::AttributeDouble(h5, maxima, "nValidValues"), 0.0);
  for (double value : testing::DataSetDoubles(h5, maxima + "/values")) EXPECT_TRUE(std::isfinite(value));
}

TEST(HeadMovementAnalyser, AMissingForeheadFailsConstructionWithTheRecordingsMessage) {
  DesignedHead design;
  design.pitch = ThreeCycles();
  design.forehead = false;
  auto run = OpenDesigned(design);
  EXPECT_EQ(testing::ThrownMessage([&] { tbi analyser(*run->set); }).code, NEEDED_SENSOR_MISSING);
}

}  // namespace
}  // namespace qumo
