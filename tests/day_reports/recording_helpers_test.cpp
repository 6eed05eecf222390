// The day reports' own recording helpers: presence tests, one unit's stored
// gyroscope, de-biasing of every unit and the stillness estimate, on small
// written recordings (closed forms) and on the simulated day (its truth).
#include "day_reports/recording_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "day_recording.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "numeric/kernel_filter.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/reference_matrices.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

using dayreport::AreFootSensorsInFile;
using dayreport::EstimateStillness;
using dayreport::IsLumbarSensorInFile;
using dayreport::ReadData;
using dayreport::RemoveGyroscopeBias;

constexpr double kRate = 128.0;

// A unit of `samples` samples; its gyroscope still unless given.
testing::RecordingUnit Unit(const std::string& label, int index, std::size_t samples,
                            const arma::mat& gyroscope = arma::mat()) {
  testing::RecordingUnit unit;
  unit.label = label;
  unit.caseId = "SI-00010" + std::to_string(index);
  unit.hardwareId = 3000 + index;
  unit.samples = samples;
  unit.gyroscope = gyroscope.is_empty() ? arma::mat(samples, 3, arma::fill::zeros) : gyroscope;
  return unit;
}

std::string Write(const testing::TempDirectory& folder, const std::vector<testing::RecordingUnit>& units) {
  testing::Recording recording;
  recording.units = units;
  const std::string path = folder.File("recording.h5");
  testing::WriteRecording(path, recording);
  return path;
}

TEST(DayReportPresence, FeetAndLumbarByLocationCode) {
  struct Case {
    std::vector<std::string> labels;
    bool feet;
    bool lumbar;
  };
  const Case cases[] = {{{"Left Foot"}, false, false},
                        {{"Left Foot", "Right Foot"}, true, false},
                        {{"Lumbar"}, false, true},
                        {{"Right Foot", "Lumbar", "Left Foot"}, true, true},
                        {{"Left Wrist", "Right Wrist"}, false, false}};
  testing::TempDirectory folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels.front() + " and " + std::to_string(c.labels.size() - 1) + " more");
    std::vector<testing::RecordingUnit> units;
    for (std::size_t k = 0; k < c.labels.size(); ++k) units.push_back(Unit(c.labels[k], static_cast<int>(k), 256));
    const std::string path = Write(folder, units);
    const testing::LogCapture log(1);
    const auto input = testing::OpenInput(path);
    EXPECT_EQ(AreFootSensorsInFile(input), c.feet);
    EXPECT_EQ(IsLumbarSensorInFile(input), c.lumbar);
    // A negative answer leaves without the leaving line.
    EXPECT_EQ(log.Contains("Leaving  AreFootSensorsInFile"), c.feet);
    EXPECT_EQ(log.Contains("Leaving  IsLumbarInFile"), c.lumbar);
  }
}

// Units are indexed in location order; the stored samples come back as
// written, without bias removal; an index past the units is refused.
TEST(DayReportReadData, StoredGyroscopeOfTheUnitAtAnIndex) {
  testing::TempDirectory folder;
  const arma::mat lumbar = arma::randu<arma::mat>(300, 3) + 0.3;
  const arma::mat foot = arma::randu<arma::mat>(300, 3) - 0.7;
  const std::string path = Write(folder, {Unit("Lumbar", 0, 300, lumbar), Unit("Left Foot", 1, 300, foot)});
  const auto input = testing::OpenInput(path);
  EXPECT_TRUE(arma::approx_equal(ReadData(input, 0), foot, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(ReadData(input, 1), lumbar, "absdiff", 1e-12));
  EXPECT_THROW(ReadData(input, 2), Message);
}

// A constant bias on still units is removed from every unit, in unit order,
// with the recording model's diagnostics.
TEST(DayReportRemoveGyroscopeBias, EveryUnitLosesItsBias) {
  testing::TempDirectory folder;
  const std::size_t n = 60 * 128;
  arma::mat lumbar(n, 3);
  lumbar.each_row() = arma::rowvec{0.02, -0.01, 0.015};
  arma::mat foot(n, 3);
  foot.each_row() = arma::rowvec{-0.03, 0.005, 0.01};
  const std::string path = Write(folder, {Unit("Lumbar", 0, n, lumbar), Unit("Left Foot", 1, n, foot)});
  const std::string detailsPath = folder.File("details.h5");
  const std::vector<arma::mat> debiased =
      RemoveGyroscopeBias(testing::OpenInput(path), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC));
  ASSERT_EQ(debiased.size(), 2u);
  for (const arma::mat& gyroscope : debiased) {
    EXPECT_EQ(gyroscope.n_rows, n);
    EXPECT_LT(arma::abs(gyroscope).max(), 1e-9);
  }
  const H5::H5File details = testing::OpenForReading(detailsPath);
  EXPECT_EQ(testing::AttributeDouble(details, "/Monitors/DebiasGyroscopes/Left Foot", "finishedProcessing"), 1.0);
  EXPECT_EQ(testing::AttributeDouble(details, "/Monitors/DebiasGyroscopes/Lumbar Spine", "finishedProcessing"), 1.0);
}

// Still units: 19.9 s of common span is too short (nothing written), 20 s
// gives one segment over every sample; an hour and a second writes the
// first hour's activity and the segment over the whole recording.
TEST(DayReportEstimateStillness, ShortestSpanAndTheFirstHour) {
  struct Case {
    std::size_t samples;
    bool written;
  };
  for (const Case& c : {Case{2547, false}, Case{2560, true}, Case{3601 * 128, true}}) {
    SCOPED_TRACE(c.samples);
    testing::TempDirectory folder;
    const std::string path = Write(
        folder, {Unit("Left Foot", 0, c.samples), Unit("Right Foot", 1, c.samples), Unit("Lumbar", 2, c.samples)});
    const std::string detailsPath = folder.File("details.h5");
    const testing::LogCapture log(1);
    EstimateStillness(testing::OpenInput(path), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC));
    EXPECT_EQ(log.Contains("Could not estimate stillness from this recording"), !c.written);
    EXPECT_TRUE(log.Contains("Leaving  EstimateStillness(...)"));
    const H5::H5File details = testing::OpenForReading(detailsPath);
    if (!c.written) {
      EXPECT_TRUE(testing::GroupMembers(details, "/").empty());
      continue;
    }
    const std::vector<double> segments = testing::DataSetDoubles(details, "/Algorithms/Stillness/edStillSegments");
    const std::vector<double> days = testing::DataSetDoubles(details, "/Algorithms/Stillness/epochDays");
    ASSERT_EQ(segments.size(), 2u);
    const double first = static_cast<double>(testing::kWriterStartTime) / 8.64e10;
    EXPECT_NEAR((segments[0] - first) * 86400.0, 0.0, 1e-4);
    EXPECT_NEAR((segments[1] - first) * 86400.0, (c.samples - 1) / kRate, 1e-4);
    EXPECT_EQ(days.size(), std::min<std::size_t>(c.samples, 128 * 3600 + 1));
    EXPECT_EQ(testing::DataSetDoubles(details, "/Algorithms/Stillness/activityMagnitude").size(), days.size());
    EXPECT_EQ(testing::AttributeDouble(details, "/Algorithms/Stillness", "percentStill"), 1.0);
    EXPECT_EQ(testing::AttributeDouble(details, "/Algorithms/Stillness", "threshold"), 0.02);
    EXPECT_EQ(testing::AttributeDouble(details, "/Algorithms/Stillness", "sampleRate"), kRate);
    EXPECT_EQ(testing::DataSetDoubles(details, "/Intervals/Stillness/epochDays"), segments);
  }
}

// A 10 Hz rotation of amplitude A on one unit of two: the residual above
// 2 Hz is the rotation itself, its smoothed square A^2 / 2, so the mean
// activity of the two units is A / (2 sqrt 2) while it lasts (closed form);
// with A / (2 sqrt 2) above 0.02 the still samples are those outside it.
TEST(DayReportEstimateStillness, ActivityOfASinusoidAndTheStillFraction) {
  testing::TempDirectory folder;
  const std::size_t n = 180 * 128;
  const double amplitude = 0.2;
  arma::mat moving(n, 3, arma::fill::zeros);
  const arma::uword from = 60 * 128;
  const arma::uword to = 120 * 128 - 1;
  const arma::vec t = arma::regspace<arma::vec>(0, to - from) / kRate;
  moving.submat(from, 0, to, 0) = amplitude * arma::sin(2.0 * arma::datum::pi * 10.0 * t);
  const std::string path = Write(folder, {Unit("Left Foot", 0, n, moving), Unit("Right Foot", 1, n)});
  const std::string detailsPath = folder.File("details.h5");
  EstimateStillness(testing::OpenInput(path), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC));
  const H5::H5File details = testing::OpenForReading(detailsPath);
  const std::vector<double> activity = testing::DataSetDoubles(details, "/Algorithms/Stillness/activityMagnitude");
  ASSERT_EQ(activity.size(), n);
  EXPECT_NEAR(activity[90 * 128], amplitude / (2.0 * std::sqrt(2.0)), 1e-3);
  EXPECT_NEAR(activity[10 * 128], 0.0, 1e-6);
  const std::vector<double> segments = testing::DataSetDoubles(details, "/Algorithms/Stillness/edStillSegments");
  ASSERT_EQ(segments.size(), 4u);
  // Still samples only: every sample at or below the threshold, counted once.
  std::size_t still = 0;
  for (const double value : activity) still += value <= 0.02 ? 1 : 0;
  EXPECT_NEAR(testing::AttributeDouble(details, "/Algorithms/Stillness", "percentStill"), double(still) / n, 1e-12);
}

// Without a details file the estimate runs and writes nothing.
TEST(DayReportEstimateStillness, WithoutDetailsFile) {
  testing::TempDirectory folder;
  const std::string path = Write(folder, {Unit("Left Foot", 0, 4000), Unit("Right Foot", 1, 4000)});
  const testing::LogCapture log(2);
  EXPECT_NO_THROW(EstimateStillness(testing::OpenInput(path), nullptr));
  EXPECT_TRUE(log.Contains("Leaving  EstimateStillness(...)"));
}

// The estimate against numpy's (reference/make_stillness.py, from the file
// alone) on the short simulated day that the simulator program writes for
// the same seed and noise: the span, the activity (every 32nd sample), the
// segments' epoch days and the still fraction, to 1e-9.
TEST(DayReportEstimateStillness, AgreesWithNumpyOnAShortDay) {
  const testing::ReferenceMatrices reference("day_reports/reference/stillness.txt");
  for (const std::uint64_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    testing::TempDirectory folder;
    testing::SimulationSettings simulation;
    simulation.errors = testing::DayNoise();
    const std::string path = folder.File("short.h5");
    testing::GenerateRecording("daily-life-short", seed, simulation, path, folder.File("short_truth.h5"));
    const std::string detailsPath = folder.File("details.h5");
    EstimateStillness(testing::OpenInput(path), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC));
    const H5::H5File details = testing::OpenForReading(detailsPath);
    const std::string name = "seed" + std::to_string(seed) + "_";

    const arma::vec activity(testing::DataSetDoubles(details, "/Algorithms/Stillness/activityMagnitude"));
    ASSERT_EQ(static_cast<double>(activity.n_elem), reference[name + "samples"](0, 0));
    const arma::mat every = reference[name + "activity_every32"];
    ASSERT_EQ(every.n_rows, (activity.n_elem + 31) / 32);
    testing::ExpectNear(arma::vec(activity(arma::regspace<arma::uvec>(0, 32, activity.n_elem - 1))),
                        arma::vec(every.col(0)), 1e-9);

    const arma::mat days = reference[name + "segment_days"];
    ASSERT_GT(days.n_rows, 2u);
    const std::vector<double> segments = testing::DataSetDoubles(details, "/Algorithms/Stillness/edStillSegments");
    testing::ExpectNear(arma::mat(arma::reshape(arma::vec(segments), 2, segments.size() / 2).t()), days, 1e-9);
    testing::ExpectNear(testing::AttributeDouble(details, "/Algorithms/Stillness", "percentStill"),
                        reference[name + "percent_still"](0, 0), 1e-9);
  }
}

class DayStillnessAgainstTruth : public ::testing::TestWithParam<std::uint64_t> {};

// Each still segment lies in a true still stretch and none in a walk; each
// stretch over 10 s holds one segment whose ends lie within 3 s of its own;
// the still fraction is the truth's within 0.02, once each stretch has lost
// the smoothing's reach where it meets motion (about 0.027 of the 40 minutes
// over its thirteen stretches otherwise).
TEST_P(DayStillnessAgainstTruth, SegmentsFollowTheStillStretches) {
  const testing::DayRecording& recording = testing::NoisyDailyLife(GetParam());
  testing::TempDirectory folder;
  const std::string detailsPath = folder.File("details.h5");
  EstimateStillness(testing::OpenInput(recording.path), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC));
  const H5::H5File details = testing::OpenForReading(detailsPath);
  const std::vector<double> days = testing::DataSetDoubles(details, "/Algorithms/Stillness/edStillSegments");
  ASSERT_EQ(days.size() % 2, 0u);
  std::vector<std::pair<double, double>> segments;
  for (std::size_t k = 0; k < days.size(); k += 2) {
    segments.emplace_back(recording.SecondsOf(days[k]), recording.SecondsOf(days[k + 1]));
  }
  const std::vector<std::pair<double, double>> stretches = recording.StillStretches();
  const double tolerance = 1.0 / kRate;
  for (const auto& [start, end] : segments) {
    bool inside = false;
    for (const auto& stretch : stretches) {
      inside = inside || (start >= stretch.first - tolerance && end <= stretch.second + tolerance);
    }
    EXPECT_TRUE(inside) << "segment " << start << " to " << end << " s";
    for (const testing::DailyLifeBout& bout : recording.day.bouts) {
      EXPECT_FALSE(start < bout.end && end > bout.start) << "segment " << start << " s in a walk";
    }
  }
  // The 0.2 Hz smoothing of the activity reaches half its kernel (about 3 s)
  // into each end of a stretch that meets motion, not at the recording's
  // ends: the still time the estimate can see (numpy's estimate on these
  // recordings, reference/make_stillness.py --reach, ends its segments 2.45
  // to 2.98 s inside such ends).
  const double reach = 0.5 * GetKernelFilterDuration(kRate, 0.2);
  double stillTime = 0.0;
  for (const auto& stretch : stretches) {
    const double lost =
        (stretch.first > tolerance ? reach : 0.0) + (stretch.second < recording.duration - tolerance ? reach : 0.0);
    stillTime += std::max(0.0, stretch.second - stretch.first - lost);
    if (stretch.second - stretch.first <= 10.0) {
      continue;
    }
    int held = 0;
    for (const auto& [start, end] : segments) {
      if (start >= stretch.first - tolerance && end <= stretch.second + tolerance) {
        ++held;
        EXPECT_NEAR(start, stretch.first, 3.0);
        EXPECT_NEAR(end, stretch.second, 3.0);
      }
    }
    EXPECT_EQ(held, 1) << "stretch " << stretch.first << " to " << stretch.second << " s";
  }
  EXPECT_NEAR(testing::AttributeDouble(details, "/Algorithms/Stillness", "percentStill"),
              stillTime / recording.duration, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DayStillnessAgainstTruth, ::testing::ValuesIn(testing::Seeds(3)));

}  // namespace
}  // namespace qumo
