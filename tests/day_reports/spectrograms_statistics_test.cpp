// The day reports' foot gait spectrogram (against a simulated walk and
// non-wear), recording statistics (time zones, sample rates, span) and
// lumbar turns.
#include "day_reports/spectrograms_statistics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "day_recording.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/seeds.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

using dayreport::ProcessLumbarData;
using dayreport::SaveGaitSpectrograms;
using dayreport::WriteRecordingStatistics;

// Builds a unit whose identifiers differ by index: index 2 gives case SI-000202 and hardware 4002.
// The gyroscope is left as constructed, so a test that needs a signal has to set it afterwards.
testing::RecordingUnit ZoneUnit(const std::string& label, int index, const std::string& zone, std::size_t samples,
                                std::int32_t rate = 128) {
  testing::RecordingUnit unit;
  unit.label = label;
  unit.caseId = "SI-00020" + std::to_string(index);
  unit.hardwareId = 4000 + index;
  unit.samples = samples;
  unit.timeZone = zone;
  unit.sampleRate = rate;
  return unit;
}

// Zones spelt differently but meaning one zone give a warning line per
// differing unit and one notification; other zones and rates fail; a short
// recording is written with a warning; a first unit without a zone writes none.
TEST(DayReportRecordingStatistics, ZonesRatesAndSpan) {
  // Zones and rates run in parallel, one entry per unit. The sample count is in 128 Hz samples and
  // is rescaled for units at other rates; warnings counts the lines for differing units only, not
  // the extra one expected when the call throws.
  struct Case {
    std::vector<std::string> zones;
    std::vector<std::int32_t> rates;
    std::size_t samples;
    bool fails;
    int warnings;
    std::string written;  // "/Recording/timeZone", "" when not written
  };
  const Case cases[] = {
      {{"PST", "PDT", "America/Los_Angeles"}, {128, 128, 128}, 128 * 90, false, 2, "America/Los_Angeles"},
      {{"America/Los_Angeles", "America/Los_Angeles"}, {128, 128}, 128 * 30, false, 0, "America/Los_Angeles"},
      {{"America/Los_Angeles", "Europe/Berlin"}, {128, 128}, 128 * 90, true, 1, ""},
      {{"America/Los_Angeles", "America/Los_Angeles"}, {128, 100}, 128 * 90, true, 0, ""},
      {{"", ""}, {128, 128}, 128 * 90, false, 0, ""}};
  const char* const kWarning = "WriteRecordingStatistics - Time zone strings are not the same";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zones.back() + " " + std::to_string(c.rates.back()) + " Hz");
    testing::TempDirectory folder;
    testing::Recording recording;
    const char* const labels[] = {"Left Foot", "Right Foot", "Lumbar"};
    for (std::size_t k = 0; k < c.zones.size(); ++k) {
      // Scaling by the rate keeps every unit's span equal, so that only the rate differs: 90 s is
      // 11520 samples at 128 Hz and 11520 * 100 / 128 = 9000 at 100 Hz. Multiplying before
      // dividing keeps the integer result exact.
      const std::size_t samples = c.samples * static_cast<std::size_t>(c.rates[k]) / 128;
      recording.units.push_back(ZoneUnit(labels[k], static_cast<int>(k), c.zones[k], samples, c.rates[k]));
    }
    const std::string input = folder.File("input.h5");
    testing::WriteRecording(input, recording);
    const std::string detailsPath = folder.File("details.h5");
    const testing::LogCapture log(1);
    {
      // The inner block ends this handle's life before the same path is opened again for reading
      // below.
      const auto details = hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
      if (c.fails) {
        EXPECT_THROW(WriteRecordingStatistics(testing::OpenInput(input), details), std::runtime_error);
      } else {
        EXPECT_NO_THROW(WriteRecordingStatistics(testing::OpenInput(input), details));
      }
    }
    // When differing zones make the call throw, the text is expected in the log once more than
    // there are differing units. With Los Angeles and Berlin that is two lines, less one, against
    // the single differing unit.
    EXPECT_EQ(log.Count(kWarning) - (c.fails && c.warnings > 0 ? 1 : 0), c.warnings);
    const H5::H5File details = testing::OpenForReading(detailsPath);
    const bool notified = c.warnings > 0;
    // The file stays empty only for the differing rates, which fail with no notification.
    // Differing zones leave their notification behind even though the call throws.
    EXPECT_EQ(testing::GroupMembers(details, "/").empty(), !notified && c.fails);
    // Comparing the whole list also proves that there is one record, however many units differ:
    // the first case has two warning lines but a single notification.
    if (notified) {
      EXPECT_EQ(testing::DescriptionRecords(details, "/Log/Warning"),
                std::vector<std::string>{"Not all monitors had the same time zone specified."});
    }
    if (c.fails) {
      continue;
    }
    // The start time is in microseconds and a day has 8.64e10 of them. Differences of epoch days
    // are multiplied by 86400 below, so the tolerances are in seconds.
    const double first = static_cast<double>(testing::kWriterStartTime) / 8.64e10;
    EXPECT_EQ(testing::AttributeDouble(details, "/Recording", "sampleRate"), 128.0);
    EXPECT_NEAR((testing::AttributeDouble(details, "/Recording", "epochDayStart") - first) * 86400.0, 0.0, 1e-4);
    // The end is the time of the last sample, not one period past it: 11520 samples end at 11519 /
    // 128 = 89.99 s.
    EXPECT_NEAR((testing::AttributeDouble(details, "/Recording", "epochDayEnd") - first) * 86400.0,
                (c.samples - 1) / 128.0, 1e-4);
    // The names are listed first because opening an absent attribute throws in the HDF5 library,
    // and absence is a valid outcome here.
    const std::vector<std::string> attributes = [&] {
      std::vector<std::string> names;
      const H5::Group group = details.openGroup("/Recording");
      for (int a = 0; a < group.getNumAttrs(); ++a) names.push_back(group.openAttribute(a).getName());
      return names;
    }();
    const bool hasZone = std::find(attributes.begin(), attributes.end(), "timeZone") != attributes.end();
    EXPECT_EQ(hasZone, !c.written.empty());
    if (hasZone) {
      EXPECT_EQ(testing::AttributeString(details, "/Recording", "timeZone"), c.written);
    }
    // The limit is one minute at 128 Hz, 7680 samples: the 30 s case (3840) must warn and the 90 s
    // cases (11520) must not.
    EXPECT_EQ(log.Contains("Recording duration is very short and probably should not be processed."),
              c.samples < 128 * 60);
  }
}

// A day's walk of two minutes and more, then non-wear: the largest density
// above 0.5 Hz of each estimate inside the walk lies within a bin of the
// stride frequency or its second harmonic; estimates in the non-wear stay
// below 1e-6 of that peak. Ten minutes less a sample write nothing.
TEST(DayGaitSpectrogramsAgainstTruth, StrideFrequencyInsideWalksNothingInNonWear) {
  using A = testing::DailyLifeActivity;
  testing::DailyLifeSettings settings;
  settings.noisy = true;
  // Standing and non-wear alone last 660 s, so the recording passes the ten-minute minimum however
  // long the walk turns out to be.
  settings.timeline = {{A::Standing, 30.0}, {A::Walking, 0.0, 150, 1}, {A::Standing, 30.0}, {A::NonWear, 600.0}};
  const testing::SimulatedDailyLife day = testing::SimulateDailyLife(settings);
  testing::TempDirectory folder;
  const std::string input = folder.File("walk.h5");
  testing::WriteSimulation(day.simulation, input, folder.File("walk_truth.h5"));
  const std::string detailsPath = folder.File("details.h5");
  {
    const auto details = hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
    monitors::MonitorSet recording(testing::OpenInput(input), nullptr, details, false);
    GaitWatchFeet feet(recording);
    SaveGaitSpectrograms(feet);
  }
  const H5::H5File details = testing::OpenForReading(detailsPath);
  // The rank is checked before the data are read as a matrix, whose rows are frequencies and whose
  // columns are estimates in time.
  const std::vector<hsize_t> dims = testing::DataSetDims(details, "/Algorithms/Spectrograms/Gait/densities");
  ASSERT_EQ(dims.size(), 2u);
  const arma::mat densities = testing::DataSetMatrix(details, "/Algorithms/Spectrograms/Gait/densities");
  const arma::vec f(testing::DataSetDoubles(details, "/Algorithms/Spectrograms/Gait/frequencies"));
  const arma::vec days(testing::DataSetDoubles(details, "/Algorithms/Spectrograms/Gait/epochDays"));
  ASSERT_EQ(densities.n_rows, f.n_elem);
  ASSERT_EQ(densities.n_cols, days.n_elem);
  const double first = static_cast<double>(testing::kWriterStartTime) / 8.64e10;
  const double bin = f[1] - f[0];
  // These are row numbers into the frequencies, not the frequencies themselves; the search for the
  // peak needs them to get back to a row of the full column.
  const arma::uvec band = arma::find(f > 0.5);
  ASSERT_EQ(day.bouts.size(), 1u);
  const testing::DailyLifeBout& bout = day.bouts[0];
  std::vector<double> durations;
  for (const testing::StrideTruth& stride : day.simulation.truth.strides) durations.push_back(stride.duration);
  // The median keeps a few unusually long or short strides from shifting the expected frequency. A
  // median stride of 1.25 s gives 0.8 Hz, with its second harmonic at 1.6 Hz.
  const double strideFrequency = 1.0 / arma::median(arma::vec(durations));
  double peak = 0.0;
  int walking = 0;
  for (arma::uword w = 0; w < days.n_elem; ++w) {
    const double t = (days[w] - first) * 86400.0;
    // An estimate counts only if the minute on either side of it lies within the walk, so no
    // standing is mixed in. A walk from 30 to 180 s would leave estimates from 90 to 120 s.
    if (t - 60.0 < bout.start || t + 60.0 > bout.end) {
      continue;
    }
    ++walking;
    const arma::vec column = densities.col(w);
    // The index of the maximum is a position within the band, so it is mapped back through the
    // band: if the band began at row 5, position 3 would be row 8.
    const arma::uword k = band[column.elem(band).index_max()];
    peak = std::max(peak, column[k]);
    EXPECT_TRUE(std::abs(f[k] - strideFrequency) <= bin || std::abs(f[k] - 2.0 * strideFrequency) <= bin)
        << "estimate at " << t << " s: " << f[k] << " Hz";
  }
  // Without this the checks above would pass unnoticed if no estimate fell inside the walk.
  EXPECT_GT(walking, 0);
  const double nonWearStart = day.nonWear.at(0).first;
  for (arma::uword w = 0; w < days.n_elem; ++w) {
    const double t = (days[w] - first) * 86400.0;
    // No upper limit is needed, as non-wear is the last entry of the timeline. The peak must
    // already hold the largest walking density, so this loop has to follow the first.
    if (t - 60.0 >= nonWearStart) {
      EXPECT_LT(densities.col(w).max(), 1e-6 * peak) << "non-wear estimate at " << t << " s";
    }
  }
}

// Takes the limit from both sides: 600 s at 128 Hz is 76800 samples, and one fewer must log the
// refusal and leave the details file empty.
TEST(DayGaitSpectrograms, TenMinutesAreTheShortest) {
  for (const std::size_t samples : {std::size_t{76799}, std::size_t{76800}}) {
    SCOPED_TRACE(samples);
    testing::TempDirectory folder;
    testing::Recording recording;
    recording.units = {ZoneUnit("Left Foot", 0, "", samples), ZoneUnit("Right Foot", 1, "", samples)};
    // A constant signal has no spectrum: a little rotation noise.
    arma::arma_rng::set_seed(7);
    // The seed is set once before this loop, so the two feet get different noise while each run of
    // the test repeats the same values.
    for (testing::RecordingUnit& unit : recording.units) unit.gyroscope = 0.01 * arma::randn<arma::mat>(samples, 3);
    const std::string input = folder.File("input.h5");
    testing::WriteRecording(input, recording);
    const std::string detailsPath = folder.File("details.h5");
    const testing::LogCapture log(1);
    {
      const auto details = hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
      monitors::MonitorSet set(testing::OpenInput(input), nullptr, details, false);
      GaitWatchFeet feet(set);
      SaveGaitSpectrograms(feet);
    }
    EXPECT_EQ(log.Contains("Data for monitor was less than the minimum 76800"), samples < 76800);
    const H5::H5File details = testing::OpenForReading(detailsPath);
    EXPECT_EQ(testing::GroupMembers(details, "/").empty(), samples < 76800);
  }
}

// Turns of the simulated day's walks, each inside a true turn; none without
// a lumbar unit.
TEST(DayLumbarTurns, TurnsOfTheDayAndNoneWithoutLumbar) {
  const testing::DayRecording& recording = testing::NoisyDailyLife(1);
  testing::TempDirectory folder;
  const auto output = hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC);
  const std::vector<LumbarTurn> turns = ProcessLumbarData(testing::OpenInput(recording.path), output);
  // An empty result would make the loop below pass without checking anything.
  ASSERT_FALSE(turns.empty());
  for (const LumbarTurn& turn : turns) {
    const double start = recording.SecondsOf(turn.startEpochDay);
    const double end = recording.SecondsOf(turn.endEpochDay);
    bool matched = false;
    for (const testing::TurnTruth& truth : recording.day.simulation.truth.turns) {
      // A match is an overlap with the true turn widened by 2 s at each end, not containment. For
      // a true turn from 100 to 102 s, one found from 103 to 105 s still matches, as 103 < 104 and
      // 105 > 98.
      matched = matched || (start < truth.end + 2.0 && end > truth.start - 2.0);
    }
    EXPECT_TRUE(matched) << "turn " << start << " to " << end << " s";
  }
  // Two feet of 20 s each and no lumbar unit: the call must return an empty list and log the
  // reason rather than throw.
  testing::Recording feet;
  feet.units = {ZoneUnit("Left Foot", 0, "", 2560), ZoneUnit("Right Foot", 1, "", 2560)};
  const std::string input = folder.File("feet.h5");
  testing::WriteRecording(input, feet);
  const testing::LogCapture log(2);
  EXPECT_TRUE(ProcessLumbarData(testing::OpenInput(input), output).empty());
  EXPECT_TRUE(log.Contains("No lumbar data found. No lumbar turn measures will be available."));
}

}  // namespace
}  // namespace qumo
