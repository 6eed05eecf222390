// The day reports' spectral tremor analysis: against the simulated day's
// rest tremor and walks, the density cache, the band of a summary estimate,
// the minimum duration and the bouts of every wrist.
#include "day_reports/day_tremor.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "day_recording.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_tremor.h"
#include "support/recording_writer.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using dayreport::DetectTremor;

const std::string kLeft = "/Algorithms/Spectrograms/Wrists/Left Wrist";
const std::string kRight = "/Algorithms/Spectrograms/Wrists/Right Wrist";
constexpr double kBin = 0.03125;      // Hz, 16 Hz over 512 steps
constexpr double kHalfWindow = 15.0;  // s

arma::vec Read(const std::string& file, const std::string& path) {
  const std::vector<double> values = testing::DataSetDoubles(testing::OpenForReading(file), path);
  return arma::vec(values);
}

class DayTremorAgainstTruth : public ::testing::TestWithParam<std::uint64_t> {};

// Windows inside the tremor carry its frequency, windows outside it (walks
// included) none; the one bout spans the tremor.
TEST_P(DayTremorAgainstTruth, TremorWindowsWalksAndBout) {
  const testing::DayRecording& recording = testing::NoisyDailyLife(GetParam());
  testing::TempDirectory folder;
  const std::string detailsPath = folder.File("details.h5");
  DetectTremor(testing::OpenInput(recording.path), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC), "");

  ASSERT_EQ(recording.day.tremors.size(), 1u);
  const testing::DailyLifeTremor& tremor = recording.day.tremors[0];
  const arma::vec days = Read(detailsPath, kLeft + "/epochDays");
  const arma::vec frequency = Read(detailsPath, kLeft + "/TremorDetection/Stage 1/tremorFrequency");
  const arma::vec rightFrequency = Read(detailsPath, kRight + "/TremorDetection/Stage 1/tremorFrequency");
  ASSERT_EQ(frequency.n_elem, days.n_elem);
  int inside = 0;
  int walking = 0;
  for (arma::uword w = 0; w < days.n_elem; ++w) {
    const double t = recording.SecondsOf(days[w]);
    if (t - kHalfWindow >= tremor.start && t + kHalfWindow <= tremor.end) {
      ++inside;
      EXPECT_NEAR(frequency[w], tremor.frequency, kBin) << "window at " << t << " s";
    } else if (t + kHalfWindow <= tremor.start || t - kHalfWindow >= tremor.end) {
      EXPECT_TRUE(std::isnan(frequency[w])) << "window at " << t << " s: " << frequency[w] << " Hz";
    }
    EXPECT_TRUE(std::isnan(rightFrequency[w])) << "right wrist, window at " << t << " s";
    for (const testing::DailyLifeBout& bout : recording.day.bouts) {
      if (t - kHalfWindow < bout.start || t + kHalfWindow > bout.end) {
        continue;
      }
      ++walking;
      // The walking model's wrist carries the swing's fundamental alone (the
      // trunk's bounce and the hanging arm's rise cancel at the step
      // frequency, and no heel strike reaches the arm): the gait test's
      // median of four stays near 0.01, so a walk is checked for what the
      // gait test guards against.
      EXPECT_TRUE(std::isnan(frequency[w])) << "walking window at " << t << " s";
    }
  }
  EXPECT_GT(inside, 10);
  EXPECT_GT(walking, 0);

  const arma::vec bouts = Read(detailsPath, kLeft + "/TremorDetection/Stage 1/tremorBoutsEpochDays");
  ASSERT_EQ(bouts.n_elem, 2u);
  EXPECT_NEAR(recording.SecondsOf(bouts[0]), tremor.start, 10.0);
  EXPECT_NEAR(recording.SecondsOf(bouts[1]), tremor.end, 10.0);
  EXPECT_EQ(Read(detailsPath, "/Intervals/Tremor/epochDays").n_elem, 2u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DayTremorAgainstTruth, ::testing::ValuesIn(testing::Seeds(3)));

// A second call finds the densities in the details file and reads no signal;
// a summary estimate narrows the band of its second stage, within 4 to 12 Hz.
TEST(DayTremorStages, SecondCallReusesTheDensitiesAndNarrowsTheBand) {
  const testing::DayRecording& recording = testing::NoisyDailyLife(1);
  testing::TempDirectory folder;
  const std::string detailsPath = folder.File("details.h5");
  const auto details = hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
  DetectTremor(testing::OpenInput(recording.path), details, "");
  const arma::vec first = Read(detailsPath, kLeft + "/TremorDetection/Stage 1/tremorFrequency");

  struct Case {
    double estimate;
    double low;
    double high;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{5.0, 4.0, 6.5}, Case{11.0, 9.5, 12.0}, Case{5.5, 4.0, 7.0}, Case{nan, 4.0, 12.0}}) {
    SCOPED_TRACE(c.estimate);
    const std::string summaryPath = folder.File("summary.h5");
    {
      const auto summary = hdf::H5OpenFile(summaryPath, H5F_ACC_TRUNC);
      hdf::WriteH5Attribute(summary, "/Algorithms/Tremor/Left Wrist/tremorFrequency", c.estimate);
      hdf::WriteH5Attribute(summary, "/Algorithms/Tremor/Right Wrist/tremorFrequency", c.estimate);
    }
    const testing::LogCapture log(1);
    DetectTremor(testing::OpenInput(recording.path), details, summaryPath);
    EXPECT_EQ(log.Count("Finished loading everything"), 2);
    EXPECT_FALSE(log.Contains("Calculating earth acceleration"));
    details->flush(H5F_SCOPE_GLOBAL);
    const H5::H5File file = testing::OpenForReading(detailsPath);
    const std::string stage2 = kLeft + "/TremorDetection/Stage 2";
    EXPECT_EQ(testing::AttributeDouble(file, stage2, "tremorFrequencyMinimum"), c.low);
    EXPECT_EQ(testing::AttributeDouble(file, stage2, "tremorFrequencyMaximum"), c.high);
    EXPECT_EQ(testing::AttributeType(file, stage2, "nHarmonics"), H5::PredType::NATIVE_UINT32);
    // The first stage stays as it was.
    const arma::vec again = Read(detailsPath, kLeft + "/TremorDetection/Stage 1/tremorFrequency");
    ASSERT_EQ(again.n_elem, first.n_elem);
    for (arma::uword w = 0; w < first.n_elem; ++w) {
      EXPECT_TRUE(again[w] == first[w] || (std::isnan(again[w]) && std::isnan(first[w])));
    }
  }
}

// The gait test on an arm swing of known harmonics (the tremor scenario's:
// a 1 Hz fundamental with harmonics to 4 Hz) after a tremor: windows inside
// the swing carry 1 Hz as their harmonic frequency and no tremor, windows
// inside the tremor the tremor's frequency and no harmonic one.
TEST(DayTremorStages, ArmSwingHarmonicsAreGaitNotTremor) {
  testing::TremorSettings settings;
  settings.site = testing::SensorSite::LeftWrist;
  settings.restBefore = 60.0;
  settings.tremorDuration = 120.0;
  settings.frequency = 6.0;
  settings.restAfter = 60.0;
  settings.armSwingDuration = 360.0;
  testing::SimulationSettings simulation;
  simulation.sampling.minimumInternalRate = 128.0;
  simulation.errors = testing::DayNoise();
  testing::TempDirectory folder;
  const std::string input = folder.File("swing.h5");
  testing::WriteSimulation(testing::Simulate(testing::TremorScenario(settings), simulation), input,
                           folder.File("swing_truth.h5"));
  const testing::TremorTruth truth = testing::TremorTruthOf(settings);
  const std::string detailsPath = folder.File("details.h5");
  DetectTremor(testing::OpenInput(input), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC), "");
  const arma::vec days = Read(detailsPath, kLeft + "/epochDays");
  const arma::vec frequency = Read(detailsPath, kLeft + "/TremorDetection/Stage 1/tremorFrequency");
  const arma::vec harmonic = Read(detailsPath, kLeft + "/TremorDetection/Stage 1/harmonicFrequency");
  const double first = static_cast<double>(testing::kWriterStartTime) / 8.64e10;
  int swinging = 0;
  int trembling = 0;
  for (arma::uword w = 0; w < days.n_elem; ++w) {
    const double t = (days[w] - first) * 86400.0;
    // The swing's ramps last a second.
    if (t - kHalfWindow >= truth.armSwingStart + 1.0 && t + kHalfWindow <= truth.armSwingEnd - 1.0) {
      ++swinging;
      EXPECT_NEAR(harmonic[w], 1.0, kBin) << "window at " << t << " s";
      EXPECT_TRUE(std::isnan(frequency[w])) << "window at " << t << " s";
    }
    if (t - kHalfWindow >= truth.tremorStart && t + kHalfWindow <= truth.tremorEnd) {
      ++trembling;
      EXPECT_NEAR(frequency[w], 6.0, kBin) << "window at " << t << " s";
      EXPECT_TRUE(std::isnan(harmonic[w])) << "window at " << t << " s";
    }
  }
  EXPECT_GT(swinging, 20);
  EXPECT_GT(trembling, 5);
}

// Ten minutes of a right wrist alone are analysed; nine minutes are not, and
// nothing is written.
TEST(DayTremorStages, TenMinutesOfOneWristAreTheShortest) {
  testing::TempDirectory folder;
  for (const double minutes : {9.0, 10.0}) {
    SCOPED_TRACE(minutes);
    testing::TremorSettings settings;
    settings.site = testing::SensorSite::RightWrist;
    settings.restBefore = 60.0;
    settings.tremorDuration = 120.0;
    settings.restAfter = minutes * 60.0 - 180.0;
    testing::SimulationSettings simulation;
    simulation.sampling.minimumInternalRate = 128.0;
    const std::string input = folder.File("wrist.h5");
    testing::WriteSimulation(testing::Simulate(testing::TremorScenario(settings), simulation), input,
                             folder.File("wrist_truth.h5"));
    const std::string detailsPath = folder.File("details.h5");
    const testing::LogCapture log(1);
    DetectTremor(testing::OpenInput(input), hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC), "");
    const H5::H5File file = testing::OpenForReading(detailsPath);
    if (minutes < 10.0) {
      EXPECT_TRUE(log.Contains("Data for monitor was less than the minimum 76800"));
      EXPECT_TRUE(testing::GroupMembers(file, "/").empty());
    } else {
      const arma::vec frequency = Read(detailsPath, kRight + "/TremorDetection/Stage 1/tremorFrequency");
      EXPECT_GT(arma::find_finite(frequency).eval().n_elem, 0u);
      EXPECT_FALSE(log.Contains("Data for monitor was less than the minimum"));
    }
  }
}

// Densities cached by an earlier call are indexed by one another: a details
// file whose cached frequencies, window epoch days and densities do not fit
// together (damaged, or written by something else) is refused as damaged,
// naming it, before detection reads them; a cache that fits is used, also
// one whose spectrum ends before the harmonics of the gait test's bins.
TEST(DayTremorStages, CachedDensitiesThatDoNotFitTogetherAreRefused) {
  testing::TempDirectory folder;
  testing::Recording recording;
  testing::RecordingUnit wrist;
  wrist.label = "Left Wrist";
  wrist.samples = 60 * 128;
  testing::AddSensorNoise(wrist, 1);
  recording.units = {wrist};
  const std::string input = folder.File("wrist.h5");
  testing::WriteRecording(input, recording);

  constexpr arma::uword kFrequencies = 512;
  constexpr arma::uword kWindows = 20;
  const arma::vec frequencies = arma::regspace<arma::vec>(0, kFrequencies - 1) * kBin;
  const double first = static_cast<double>(testing::kWriterStartTime) / 8.64e10;
  const arma::vec days = first + arma::regspace<arma::vec>(1, kWindows) * 10.0 / 86400.0;
  const arma::mat densities(kFrequencies, kWindows, arma::fill::ones);
  struct Case {
    std::string name;
    arma::vec frequencies;
    arma::vec days;
    arma::mat normalized;
    arma::mat acceleration;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"fitting together", frequencies, days, densities, densities, false},
      // The gait test's harmonic series of the bins to 2 Hz reach past 2.5 Hz:
      // those bins are left out.
      {"a spectrum to 2.5 Hz", frequencies.rows(0, 80), days, densities.rows(0, 80), densities.rows(0, 80), false},
      {"normalized densities one frequency short", frequencies, days, densities.rows(1, kFrequencies - 1), densities,
       true},
      {"densities one window short", frequencies, days, densities, densities.cols(1, kWindows - 1), true},
      {"epoch days one window short", frequencies, days.rows(1, kWindows - 1), densities, densities, true},
      {"frequencies decreasing", arma::reverse(frequencies), days, densities, densities, true},
      {"one frequency", frequencies.rows(0, 0), days, densities.rows(0, 0), densities.rows(0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string detailsPath = folder.File("details.h5");
    const auto details = hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
    hdf::WriteH5DataSet(details, kLeft + "/frequencies", c.frequencies);
    hdf::WriteH5DataSet(details, kLeft + "/epochDays", c.days);
    hdf::WriteH5DataSet(details, kLeft + "/densitiesAccelerationNormalized", c.normalized);
    hdf::WriteH5DataSet(details, kLeft + "/densitiesAcceleration", c.acceleration);
    hdf::WriteH5Attribute(details, kLeft + "/finishedDensityEstimation", 1.0);
    if (!c.refused) {
      EXPECT_NO_THROW(DetectTremor(testing::OpenInput(input), details, ""));
      continue;
    }
    const Message thrown = testing::ThrownMessage([&] { DetectTremor(testing::OpenInput(input), details, ""); });
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_NE(thrown.specificMessage.find("under " + kLeft + " in the details file '" + detailsPath + "'"),
              std::string::npos)
        << thrown.specificMessage;
  }
}

}  // namespace
}  // namespace qumo
