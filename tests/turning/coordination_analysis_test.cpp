// Arm coordination on recordings written with the recording writer: a numpy
// re-implementation of every metric and curve, the closed form of a repeated
// waveform in noise, and the edge cases of the step table.
#include "turning/coordination_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

constexpr double kCoordinationFs = 128.0;
// The order matters: the position in this list is also the index into the metrics, the offset of
// the metric code from 87 and the number in the reference's keys.
const char* const kCoordinationSignals[] = {"Gyroscope X", "Gyroscope Y", "Gyroscope Z", "Gyroscope Magnitude",
                                            "Angle X",     "Angle Y",     "Angle Z",     "Angle"};

// The tests that read back the details or output keep the default for files; the closed-form test
// passes false because it looks at the metrics in memory alone.
std::unique_ptr<testing::GaitRun> OpenWrists(const std::vector<testing::RecordingUnit>& units, bool files = true) {
  testing::Recording recording;
  recording.units = units;
  return testing::OpenGaitRun(recording, files);
}

// The still unit supplies the remaining signals at the gyroscope's length. The default orientation
// is an empty matrix.
testing::RecordingUnit WristUnit(const std::string& caseId, const std::string& label, const arma::mat& gyroscope,
                                 const arma::mat& orientation = arma::mat()) {
  testing::RecordingUnit unit = testing::StillUnit(caseId, label, gyroscope.n_rows);
  unit.gyroscope = gyroscope;
  unit.orientation = orientation;
  return unit;
}

// Steps given in samples: integer part k, fraction f gives the epoch day of
// sample k plus f sample periods; NaN stays NaN.
arma::mat StepsAtSamples(const arma::mat& samples, const arma::vec& epochDays) {
  arma::mat days(arma::size(samples));
  // The single index runs through both columns, so left and right steps are converted alike and
  // the result keeps the table's shape.
  for (arma::uword i = 0; i < samples.n_elem; ++i) {
    const double s = samples(i);
    // NaN has to be handled before the cast below, since converting it to an integer is undefined.
    if (std::isnan(s)) {
      days(i) = s;
      continue;
    }
    const auto k = static_cast<arma::uword>(std::floor(s));
    // For 150.5 this is the epoch day of sample 150 plus half a sample period, 0.5 / 128 s
    // expressed in days.
    days(i) = epochDays(k) + (s - std::floor(s)) / kCoordinationFs / kSecondsPerDay;
  }
  return days;
}

TEST(CoordinationAnalysis, AgreesWithTheNumpyReimplementation) {
  const testing::ReferenceMatrices reference("turning/reference/coordination.txt");
  const auto run = OpenWrists({WristUnit("SI-000001", "Left Wrist", reference["gyroscope"], reference["orientation"])});
  CoordinationAnalysis analysis(*run->monitorSet);
  // The constructor has already chosen the location from the recording's units, before any steps
  // are given.
  ASSERT_EQ(analysis.analysisLocation, monitors::LeftWrist);
  const arma::vec epochDays = run->monitorSet->GetEpochDays();
  arma::mat steps = reference["steps"];
  // Negative entries in the reference stand for steps without a time. They must become NaN before
  // the conversion, which would otherwise cast a negative sample number to an unsigned index.
  steps.elem(arma::find(steps < 0.0)).fill(arma::datum::nan);
  // The half sample puts each step clearly between two samples, so rounding in the epoch day
  // cannot change which one is selected. The analysis then picks the sample before the step, the
  // reference's whole number.
  analysis.stepEpochDays = StepsAtSamples(steps + 0.5, epochDays);
  analysis.Analyze();
  // The details are flushed before the helpers below read the curves back.
  run->details->flush(H5F_SCOPE_GLOBAL);

  // The valid strides in time order.
  const arma::uvec valid = arma::conv_to<arma::uvec>::from(reference["validRows"]);
  ASSERT_EQ(analysis.metrics.size(), 8u);
  for (int index = 0; index < 8; ++index) {
    SCOPED_TRACE(kCoordinationSignals[index]);
    const Metric& metric = analysis.metrics[index];
    EXPECT_EQ(static_cast<int>(metric.code), 87 + index);
    EXPECT_EQ(metric.location, Metric::Location(0));
    const arma::mat expected = reference["values" + std::to_string(index)];
    // The tolerance scales with the largest expected magnitude but does not fall below 1e-9, so
    // values near zero are not held to an impossible precision.
    testing::ExpectNear(metric.values, expected, 1e-9 * std::max(1.0, arma::abs(expected).max()));
    EXPECT_EQ(arma::accu(metric.validityFlags), 0u);
    // Times are seconds from the recording's start, one row per valid stride and one column per
    // side, taken from the selected sample and not from the half sample given.
    const arma::mat samples = steps.rows(valid);
    testing::ExpectNear(metric.times, arma::mat(samples / kCoordinationFs), 1e-12);
    for (arma::uword i = 0; i < samples.n_elem; ++i) {
      // The epoch day stored is exactly that of the selected sample, without the half period added
      // to the steps above.
      EXPECT_EQ(metric.epochDays(i), epochDays(static_cast<arma::uword>(samples(i))));
    }
    const std::string base = "/Algorithms/CoordinationAnalysis/Left Wrist/" + std::string(kCoordinationSignals[index]);
    for (const std::string side : {"Left", "Right"}) {
      const std::string key = std::to_string(index) + side;
      const arma::vec average = reference["average" + key];
      testing::ExpectNear(arma::vec(testing::DataSetDoubles(*run->details, base + "/" + side + "/average")), average,
                          1e-9 * std::max(1.0, arma::abs(average).max()));
      testing::ExpectNear(testing::AttributeDouble(*run->details, base + "/" + side, "grandAverage"),
                          reference["grandAverage" + key](0), 1e-9 * std::max(1.0, arma::abs(average).max()));
      // The reference holds the single segments for some keys only, so the full matrix is compared
      // where it exists and the average elsewhere.
      if (reference.Contains("segments" + key)) {
        const arma::mat segments = reference["segments" + key];
        testing::ExpectNear(testing::DataSetMatrix(*run->details, base + "/" + side + "/values"), segments,
                            1e-9 * std::max(1.0, arma::abs(segments).max()));
      }
    }
    // Each metric's details under the location's prefix.
    EXPECT_TRUE(hdf::H5LinkExists(run->details, "/Metrics/Coordination/Left Wrist/" + metric.name + "/values"));
  }
  // The metrics go to the details; the output file gets no measures from this analysis.
  EXPECT_FALSE(hdf::H5LinkExists(run->output, "/Measures"));
}

TEST(CoordinationAnalysis, ARepeatedWaveformInNoiseMatchesTheClosedForm) {
  // A waveform of exactly 200 samples repeats; every window (193 samples)
  // holds the same part of it, plus independent noise of variance s^2.
  const arma::uword n = 7680;
  // A period longer than the 193-sample window keeps successive windows of one side from sharing
  // samples, which makes their noise independent.
  const double period = 200.0;
  const arma::vec k = arma::regspace<arma::vec>(0, n - 1);
  // The second term is the third harmonic, so the sum still repeats every 200 samples.
  const arma::vec waveform = 1.5 * arma::sin(2.0 * kPi * k / period) + 0.5 * arma::cos(6.0 * kPi * k / period);
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    for (const double sigma : {0.0, 0.5, 1.5}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", sigma " + std::to_string(sigma));
      // Seeding inside the inner loop gives each sigma the same noise, differently scaled.
      arma::arma_rng::set_seed(seed);
      arma::mat gyroscope(n, 3, arma::fill::zeros);
      gyroscope.col(0) = waveform + sigma * arma::randn<arma::vec>(n);
      const auto run = OpenWrists({WristUnit("SI-000001", "Right Wrist", gyroscope)}, false);
      CoordinationAnalysis analysis(*run->monitorSet);
      arma::mat samples(36, 2);
      for (arma::uword j = 0; j < 36; ++j) {
        samples(j, 0) = 150.5 + period * j;
        samples(j, 1) = 250.5 + period * j;
      }
      analysis.stepEpochDays = StepsAtSamples(samples, run->monitorSet->GetEpochDays());
      analysis.Analyze();
      ASSERT_EQ(analysis.metrics.size(), 8u);
      const Metric& gyroscopeX = analysis.metrics[0];
      const double windows = static_cast<double>(gyroscopeX.values.n_rows);
      EXPECT_EQ(windows, 36.0);
      for (arma::uword c = 0; c < 2; ++c) {
        // The window is the step's sample with 96 samples on either side. Left and right steps
        // fall on different parts of the waveform, so each column needs its own variance.
        const arma::vec window =
            waveform.subvec(static_cast<arma::uword>(samples(0, c)) - 96, static_cast<arma::uword>(samples(0, c)) + 96);
        const double variance = arma::mean(arma::square(window - arma::mean(window)));
        // Averaging the windows keeps the waveform's variance but divides that of the noise by
        // their number. Without noise the result is 100. With sigma 1.5 and a variance near 1.25,
        // it is about 100 * (1.25 + 0.0625) / 3.5 = 37.5.
        const double expected = 100.0 * (variance + sigma * sigma / windows) / (variance + sigma * sigma);
        // The closed form is an expectation and each run is one draw of the noise, hence the
        // tolerance of two percentage points.
        EXPECT_NEAR(arma::mean(gyroscopeX.values.col(c)), expected, 2.0) << "column " << c;
      }
    }
  }
}

struct StepTableCase {
  const char* name;
  arma::mat samples;                                 // see StepsAtSamples
  std::vector<std::vector<double>> expectedSeconds;  // per valid row
};

TEST(CoordinationAnalysis, StepTable) {
  const arma::uword n = 1280;
  arma::arma_rng::set_seed(5);
  const arma::mat gyroscope = arma::randn<arma::mat>(n, 3);
  const auto run = OpenWrists({WristUnit("SI-000001", "Left Wrist", gyroscope)});
  const double fs = kCoordinationFs;
  const double nan = arma::datum::nan;
  // A window needs 96 samples on each side of its step. With 1280 samples, 96 and 1183 are the
  // outermost steps allowed: 1183 + 96 = 1279 is the last index, while 95 and 1184 each reach one
  // sample too far. Either side failing removes the whole stride, so the rows left still pair left
  // with right.
  const std::vector<StepTableCase> cases = {
      {"a step on a sample's epoch day selects the sample before",
       arma::mat{{300.0, 400.0}, {500.0, 600.5}},
       {{299 / fs, 399 / fs}, {499 / fs, 600 / fs}}},
      {"strides out of time order each find their own samples, and are put in time order",
       arma::mat{{700.5, 800.5}, {300.5, 400.5}, {500.5, 600.5}},
       {{300 / fs, 400 / fs}, {500 / fs, 600 / fs}, {700 / fs, 800 / fs}}},
      {"a step within 96 samples of an end drops its stride with both sides",
       arma::mat{{95.5, 200.5}, {96.5, 200.5}, {1000.5, 1184.5}, {1050.5, 1183.5}},
       {{96 / fs, 200 / fs}, {1050 / fs, 1183 / fs}}},
      {"a step without an epoch day drops its stride",
       arma::mat{{nan, 300.5}, {400.5, nan}, {500.5, 600.5}},
       {{500 / fs, 600 / fs}}},
  };
  for (const StepTableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new analysis on the same recording, so no metrics remain from the case
    // before.
    CoordinationAnalysis analysis(*run->monitorSet);
    analysis.stepEpochDays = StepsAtSamples(c.samples, run->monitorSet->GetEpochDays());
    analysis.Analyze();
    ASSERT_EQ(analysis.metrics.size(), 8u);
    arma::mat expected(c.expectedSeconds.size(), 2);
    for (std::size_t r = 0; r < c.expectedSeconds.size(); ++r) {
      expected(r, 0) = c.expectedSeconds[r][0];
      expected(r, 1) = c.expectedSeconds[r][1];
    }
    // The step table is shared by the eight signals, so each metric must carry the same times.
    for (const Metric& metric : analysis.metrics) {
      testing::ExpectNear(metric.times, expected, 1e-12);
    }
  }
  run->details->flush(H5F_SCOPE_GLOBAL);
  const std::vector<double> offsets =
      testing::DataSetDoubles(*run->details, "/Algorithms/CoordinationAnalysis/timeOffset");
  // The offsets cover 96 samples either side of the step and the step itself: 2 * 96 + 1 = 193
  // values from -96/128 to 96/128 s. Index 96 is the step.
  ASSERT_EQ(offsets.size(), 193u);
  EXPECT_DOUBLE_EQ(offsets.front(), -0.75);
  EXPECT_DOUBLE_EQ(offsets.back(), 0.75);
  EXPECT_DOUBLE_EQ(offsets[97] - offsets[96], 1.0 / fs);
}

TEST(CoordinationAnalysis, NoStepsOrNoValidStrideGiveNoMetricAndNoCurves) {
  const auto run = OpenWrists({WristUnit("SI-000001", "Left Wrist", arma::randn<arma::mat>(640, 3))});
  CoordinationAnalysis analysis(*run->monitorSet);
  // No steps have been set yet. The analysis returns without an error and before it writes
  // anything to the details.
  analysis.Analyze();
  EXPECT_TRUE(analysis.metrics.empty());
  run->details->flush(H5F_SCOPE_GLOBAL);
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Algorithms"));
  // Both steps lie within 96 samples of the start, so the only stride is dropped. Unlike the run
  // without steps, this one gets far enough to write the time offsets, but no curves for the
  // location.
  analysis.stepEpochDays = StepsAtSamples(arma::mat{{10.5, 20.5}}, run->monitorSet->GetEpochDays());
  analysis.Analyze();
  EXPECT_TRUE(analysis.metrics.empty());
  run->details->flush(H5F_SCOPE_GLOBAL);
  EXPECT_TRUE(hdf::H5LinkExists(run->details, "/Algorithms/CoordinationAnalysis/timeOffset"));
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Algorithms/CoordinationAnalysis/Left Wrist"));
}

TEST(CoordinationAnalysis, AStillSideIsNotANumberAndInvalidTheAngleIsZeroAtTheStep) {
  // The sensor moves around the left steps only.
  const arma::uword n = 4400;
  arma::arma_rng::set_seed(9);
  arma::mat gyroscope(n, 3, arma::fill::zeros);
  arma::mat samples(8, 2);
  for (arma::uword j = 0; j < 8; ++j) {
    samples(j, 0) = 150.5 + 500 * j;
    samples(j, 1) = 400.5 + 500 * j;
    // The noise fills exactly the window of each left step, for the first one samples 54 to 246.
    // The right windows, the first from 304 to 496, lie wholly in the zeros between.
    gyroscope.rows(150 + 500 * j - 96, 150 + 500 * j + 96) = arma::randn<arma::mat>(193, 3);
  }
  // A constant orientation whose squared norm rounds above 1.
  const arma::rowvec turned = arma::normalise(arma::rowvec{0.5, 0.5, 0.5, 0.6});
  // With the same orientation in each row, the angle relative to the step is zero throughout, so
  // any other value would come from rounding.
  const auto run = OpenWrists({WristUnit("SI-000001", "Left Wrist", gyroscope, arma::repmat(turned, n, 1))});
  CoordinationAnalysis analysis(*run->monitorSet);
  analysis.stepEpochDays = StepsAtSamples(samples, run->monitorSet->GetEpochDays());
  analysis.Analyze();
  ASSERT_EQ(analysis.metrics.size(), 8u);
  const Metric& gyroscopeX = analysis.metrics[0];
  EXPECT_TRUE(gyroscopeX.values.col(0).is_finite());
  EXPECT_EQ(arma::accu(gyroscopeX.validityFlags.col(0)), 0u);
  // NaN is unequal to itself, so an element equal to itself would be a number. A still window has
  // no variance to explain, which leaves the ratio undefined.
  EXPECT_FALSE(arma::any(arma::vec(gyroscopeX.values.col(1)) == arma::vec(gyroscopeX.values.col(1))));  // all NaN
  // The eight right-side values are each flagged, while the flags of the left column stay at zero:
  // validity is kept per side, not per stride.
  EXPECT_EQ(arma::accu(gyroscopeX.validityFlags.col(1)), 8u);
  run->details->flush(H5F_SCOPE_GLOBAL);
  const std::vector<double> angles =
      testing::DataSetDoubles(*run->details, "/Algorithms/CoordinationAnalysis/Left Wrist/Angle/Left/values");
  for (arma::uword j = 0; j < 8; ++j) {
    // The values are stored stride after stride, 193 at a time, so j * 193 + 96 is the step
    // itself. The angle is measured from the orientation there and must be exactly 0.
    EXPECT_EQ(angles[j * 193 + 96], 0.0);
  }
  // The orientation never moves: the products' scalar parts, rounded above 1,
  // give 0 degrees, not NaN.
  for (const double angle :
       testing::DataSetDoubles(*run->details, "/Algorithms/CoordinationAnalysis/Left Wrist/Angle/Right/values")) {
    EXPECT_EQ(angle, 0.0);
  }
}

TEST(CoordinationAnalysis, RefusalsAndTheLocationsOfOneRun) {
  const auto run = OpenWrists({WristUnit("SI-000001", "Left Wrist", arma::randn<arma::mat>(1280, 3)),
                               WristUnit("SI-000002", "Right Wrist", arma::randn<arma::mat>(1280, 3))});
  const arma::vec epochDays = run->monitorSet->GetEpochDays();
  CoordinationAnalysis analysis(*run->monitorSet);
  // Steps of one stride out of order: written to the details file only.
  analysis.stepEpochDays = StepsAtSamples(arma::mat{{600.5, 500.5}}, epochDays);
  // The left step at 600 comes after the right one at 500. The stride is refused with an
  // exception, not dropped as one with NaN would be.
  const Message outOfOrder = testing::ThrownMessage([&] { analysis.Analyze(); });
  EXPECT_EQ(outOfOrder.code, INVALID_OBJECT);
  EXPECT_EQ(outOfOrder.specificMessage, "Assertion check failed.");
  EXPECT_TRUE(analysis.metrics.empty());
  run->details->flush(H5F_SCOPE_GLOBAL);
  run->output->flush(H5F_SCOPE_GLOBAL);
  EXPECT_TRUE(hdf::H5LinkExists(run->details, "/Messages/INVALID_OBJECT"));
  EXPECT_FALSE(hdf::H5LinkExists(run->output, "/Messages/INVALID_OBJECT"));
  // Rows without columns.
  analysis.stepEpochDays.set_size(3, 0);
  // Three rows without columns hold no element either, yet they are refused, whereas steps that
  // were never set end the analysis quietly.
  EXPECT_EQ(testing::ThrownMessage([&] { analysis.Analyze(); }).code, INVALID_OBJECT);
  // Two locations: the second one's eight metrics remain.
  analysis.stepEpochDays = StepsAtSamples(arma::mat{{300.5, 400.5}, {600.5, 700.5}}, epochDays);
  // The same object works again after the two refusals, once its steps are valid.
  analysis.Analyze();
  // The location can be changed between calls. The metrics in memory are replaced, not appended,
  // while the details keep both locations because each has its own prefix.
  analysis.analysisLocation = monitors::RightWrist;
  analysis.Analyze();
  EXPECT_EQ(analysis.metrics.size(), 8u);
  run->details->flush(H5F_SCOPE_GLOBAL);
  for (const std::string side : {"Left Wrist", "Right Wrist"}) {
    EXPECT_TRUE(hdf::H5LinkExists(run->details, "/Metrics/Coordination/" + side + "/Angle Total Variance Explained"))
        << side;
  }
}

TEST(CoordinationAnalysis, WithoutWristOrHandTheUnknownLocationIsMissing) {
  const auto run = OpenWrists({testing::StillUnit("SI-000001", "Left Foot", 640)});
  CoordinationAnalysis analysis(*run->monitorSet);
  // Construction succeeds without a usable sensor, and the refusal comes from Analyze.
  EXPECT_EQ(analysis.analysisLocation, monitors::Unknown);
  // No steps are set here, so the location must be checked before the quiet return for an empty
  // step table.
  EXPECT_EQ(testing::ThrownMessage([&] { analysis.Analyze(); }).code, NEEDED_SENSOR_MISSING);
}

}  // namespace
}  // namespace qumo
