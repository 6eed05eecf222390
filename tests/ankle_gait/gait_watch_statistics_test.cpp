// Daily-life summaries of the merged bout metrics, against numpy's values
// (reference/make_gait_watch_statistics.py), and the gait spectrograms, on
// recordings of a sensor pair written with the recording writer.
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "gait_watch_pair_recording.h"
#include "numeric/resample.h"
#include "numeric/spectrogram.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"
#include "support/reference_matrices.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::testing {
namespace {

// Sample rate in Hz of the recordings in these tests. It turns sample counts into seconds, so 60 *
// 128 samples make a recording of about one minute.
constexpr double kSummaryRate = 128.0;

// A merged bout metric as the summaries find it, with each value flagged 0 (valid). Location 1,
// day 20000 and time 0 are fixed fillers, which lets the tests tell whether a summary takes its
// location and time from its source or sets its own.
Metric SourceMetric(int code, const arma::mat& values) {
  Metric metric(static_cast<Metric::Code>(code), static_cast<Metric::Location>(1));
  metric.values = values;
  metric.validityFlags = arma::umat(arma::size(values), arma::fill::zeros);
  metric.epochDays = arma::mat(arma::size(values), arma::fill::value(20000.0));
  metric.times = arma::mat(arma::size(values), arma::fill::zeros);
  return metric;
}

// The search runs from the front and returns the first match, as a reference into `watch.metrics`,
// so it must not be kept across a change to that vector.
const Metric& SummaryOf(const GaitWatch& watch, int code) {
  for (const Metric& metric : watch.metrics) {
    if (static_cast<int>(metric.code) == code) {
      return metric;
    }
  }
  ADD_FAILURE() << "no summary " << code;
  // ADD_FAILURE does not leave the function, so some metric has to be returned after a miss. The
  // list must not be empty here, because front() of an empty vector is undefined.
  return watch.metrics.front();
}

TEST(GaitWatchStatistics, FeetSummariesAreNumpysAndSkipTheBoutsThatWereNotValid) {
  const ReferenceMatrices reference("ankle_gait/reference/gait_watch_statistics.txt");
  GaitWatchPairRecording pair(true, 60 * 128);
  GaitWatchFeet watch(*pair.set);
  watch.metrics = {SourceMetric(207, reference["strideLength"]), SourceMetric(206, reference["strideSpeed"]),
                   SourceMetric(233, reference["walkDistance"]),
                   // Only the first metric of a code is summarised.
                   SourceMetric(207, arma::mat(5, 2, arma::fill::ones))};
  watch.CalculateStatistics(reference["strideCounts"], reference["durations"]);
  // The four source metrics stay at the front and six summaries are appended, which is why the
  // loop below reads the codes from index 4 onwards. The order of the summaries is checked as well
  // as their presence.
  ASSERT_EQ(watch.metrics.size(), 10u);
  const std::vector<int> codes{438, 439, 440, 441, 442, 443};
  for (std::size_t m = 0; m < codes.size(); ++m) {
    EXPECT_EQ(static_cast<int>(watch.metrics[4 + m].code), codes[m]);
  }
  ExpectNear(SummaryOf(watch, 438).values, reference["medianStrideLength"], 1e-12);
  ExpectNear(SummaryOf(watch, 439).values, reference["medianStrideSpeed"], 1e-12);
  ExpectNear(SummaryOf(watch, 440).values, reference["strideSpeed95"], 1e-12);
  // This summary is a percentage of the recording's duration: bouts adding up to 15 s in a
  // recording of one minute would give about 25.
  ExpectNear(SummaryOf(watch, 441).values(0, 0), 100.0 * reference["durationSum"](0, 0) / pair.set->GetDuration(),
             1e-12);
  ExpectNear(SummaryOf(watch, 442).values(0, 0), reference["strideCountSum"](0, 0), 1e-12);
  ExpectNear(SummaryOf(watch, 443).values, reference["walkDistanceSum"], 1e-9);
  const double e0 = pair.set->GetInitialEpochDay();
  // Summaries are dated at the middle of the recording, not at the time of a bout. In a recording
  // of one minute that is about 30 s after the start, so a summary that copied the zero times of
  // its source would fail below.
  const double middle = (e0 + pair.set->GetLastEpochDay()) / 2.0;
  for (int code : codes) {
    const Metric& summary = SummaryOf(watch, code);
    EXPECT_TRUE(arma::all(arma::vectorise(summary.validityFlags) == 0u)) << code;
    EXPECT_EQ(summary.location, static_cast<Metric::Location>(1)) << code;
    // Neighbouring doubles near day 20000 lie about 3.6e-12 apart, so for days of that size this
    // tolerance demands the identical value. One such step is about 3e-7 s, which is why the times
    // below are given 1e-6 s.
    ExpectNear(summary.epochDays, arma::mat(arma::size(summary.values), arma::fill::value(middle)), 1e-12);
    ExpectNear(summary.times, arma::mat(arma::size(summary.values), arma::fill::value((middle - e0) * 86400.0)), 1e-6);
  }
}

// The same reference data as for the feet must give the same numbers under the ankle codes. Two
// sources and five summaries make the seven metrics, as no distance is summed for the ankles.
TEST(GaitWatchStatistics, AnkleSummariesAreNumpysWithoutAWalkDistance) {
  const ReferenceMatrices reference("ankle_gait/reference/gait_watch_statistics.txt");
  GaitWatchPairRecording pair(false, 60 * 128);
  GaitWatchAnkles watch(*pair.set);
  watch.metrics = {SourceMetric(178, reference["strideLength"]), SourceMetric(177, reference["strideSpeed"])};
  arma::vec counts = reference["strideCounts"];
  arma::vec durations = reference["durations"];
  // The ankles give 0 where the feet give NaN: the same sums.
  counts.replace(arma::datum::nan, 0.0);
  durations.replace(arma::datum::nan, 0.0);
  watch.CalculateStatistics(counts, durations);
  ASSERT_EQ(watch.metrics.size(), 7u);
  ExpectNear(SummaryOf(watch, 431).values, reference["medianStrideLength"], 1e-12);
  ExpectNear(SummaryOf(watch, 432).values, reference["medianStrideSpeed"], 1e-12);
  ExpectNear(SummaryOf(watch, 433).values, reference["strideSpeed95"], 1e-12);
  ExpectNear(SummaryOf(watch, 434).values(0, 0), 100.0 * reference["durationSum"](0, 0) / pair.set->GetDuration(),
             1e-12);
  ExpectNear(SummaryOf(watch, 435).values(0, 0), reference["strideCountSum"](0, 0), 1e-12);
  // The source was made with location 1, so the 2 shows that the summary's location comes from the
  // kind of watch and not from the metric it summarises.
  EXPECT_EQ(SummaryOf(watch, 431).location, static_cast<Metric::Location>(2));
}

// How many finite values column 0 of the source holds, and whether the
// median is computed.
struct SourceSizeCase {
  // Becomes the last part of the generated test's name, so it has to be unique and alphanumeric.
  const char* name;
  // The finite values fill the head of column 0; the remaining rows up to six stay NaN.
  arma::uword finiteRows;
  bool summarised;
};

class GaitWatchStatisticsSourceSize : public ::testing::TestWithParam<SourceSizeCase> {};

TEST_P(GaitWatchStatisticsSourceSize, DecidesWhetherAPercentileIsTaken) {
  GaitWatchPairRecording pair(true, 60 * 128);
  GaitWatchFeet watch(*pair.set);
  arma::mat lengths(6, 2, arma::fill::value(arma::datum::nan));
  // Three rows give 1.0, 1.1 and 1.2, two rows give 1.0 and 1.2. Column 1 holds six finite values
  // in both cases, so only column 0 can be too short.
  lengths.col(0).head(GetParam().finiteRows) = arma::linspace(1.0, 1.2, GetParam().finiteRows);
  lengths.col(1).fill(1.3);
  watch.metrics = {SourceMetric(207, lengths)};
  const LogCapture log(8);
  watch.CalculateStatistics(arma::vec(), arma::vec());
  const Metric& median = SummaryOf(watch, 438);
  if (GetParam().summarised) {
    // The median of three values is the middle one itself, so it is compared without a tolerance.
    // The NaN rows must be left out for this to hold.
    EXPECT_EQ(median.values(0, 0), 1.1);
    EXPECT_EQ(median.values(0, 1), 1.3);
    EXPECT_TRUE(arma::all(arma::vectorise(median.validityFlags) == 0u));
    EXPECT_FALSE(log.Contains("Not enough samples for GAIT_STRIDE_LENGTH"));
  } else {
    EXPECT_TRUE(median.values.has_nan());
    // Both columns have to be flagged, although column 1 has six finite values: too few values in
    // column 0 invalidate the whole summary.
    EXPECT_TRUE(arma::all(arma::vectorise(median.validityFlags) == 1u));
    EXPECT_TRUE(log.Contains("Not enough samples for GAIT_STRIDE_LENGTH"));
  }
}

// The two cases sit on either side of the limit: three finite values are just enough and two are
// just too few.
INSTANTIATE_TEST_SUITE_P(FiniteRows, GaitWatchStatisticsSourceSize,
                         ::testing::Values(SourceSizeCase{"Three", 3, true}, SourceSizeCase{"Two", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GaitWatchStatistics, WithoutGaitMetricsOrBoutsEverySummaryIsStillMade) {
  GaitWatchPairRecording pair(true, 60 * 128);
  GaitWatchFeet watch(*pair.set);
  const LogCapture log(8);
  watch.CalculateStatistics(arma::vec(), arma::vec());
  // No source metric was set, so the six metrics are the summaries alone. A missing source must
  // not shorten the list.
  ASSERT_EQ(watch.metrics.size(), 6u);
  // These four are derived from a source metric, so without one they hold NaN and are flagged 1.
  for (int code : {438, 439, 440, 443}) {
    EXPECT_TRUE(SummaryOf(watch, code).values.has_nan()) << code;
    EXPECT_TRUE(arma::all(arma::vectorise(SummaryOf(watch, code).validityFlags) == 1u)) << code;
  }
  EXPECT_TRUE(log.Contains("Could not find metric for GAIT_STRIDE_LENGTH"));
  // Two summaries are taken from the stride speed, the median (439) and the 95th percentile (440),
  // and each reports the missing source for itself.
  EXPECT_EQ(log.Count("Could not find metric for GAIT_SPEED"), 2);
  // The share of time and the stride count are sums over the bouts. A sum over no bouts is 0, a
  // true result, so it is flagged valid where the percentiles are not.
  EXPECT_EQ(SummaryOf(watch, 441).values(0, 0), 0.0);
  EXPECT_EQ(SummaryOf(watch, 442).values(0, 0), 0.0);
  EXPECT_EQ(SummaryOf(watch, 441).validityFlags(0, 0), 0u);
}

TEST(GaitWatchStatistics, AColumnWithoutAFiniteValueGivesAnInvalidSummary) {
  GaitWatchPairRecording pair(true, 60 * 128);
  GaitWatchFeet watch(*pair.set);
  // The reverse of the size cases above: column 0 has five finite values, enough for the summary
  // to be computed, and column 1 has none. Here only the empty column is flagged, and the other
  // keeps its median of 1.0.
  arma::mat speeds(5, 2, arma::fill::value(arma::datum::nan));
  speeds.col(0).fill(1.0);
  watch.metrics = {SourceMetric(206, speeds)};
  watch.CalculateStatistics(arma::vec{3.0}, arma::vec{10.0});
  const Metric& median = SummaryOf(watch, 439);
  EXPECT_EQ(median.values(0, 0), 1.0);
  EXPECT_EQ(median.validityFlags(0, 0), 0u);
  EXPECT_TRUE(std::isnan(median.values(0, 1)));
  EXPECT_EQ(median.validityFlags(0, 1), 1u);
}

// Both gyroscopes turning at `frequency` about their x axis; the other axes
// carry a weak 3 Hz tremor (an axis constant over the whole recording is
// refused by the spectrogram).
arma::mat TurningGyroscope(arma::uword samples, double frequency) {
  arma::mat gyroscope(samples, 3, arma::fill::zeros);
  const arma::vec t = arma::regspace(0.0, double(samples) - 1.0) / kSummaryRate;
  gyroscope.col(0) = 0.8 * arma::sin(2.0 * kPi * frequency * t);
  // The tremor's amplitude is 80 times smaller than that of the turning, so it keeps these axes
  // from being constant without moving the peak of the summed density away from `frequency`.
  gyroscope.col(1) = 0.01 * arma::sin(2.0 * kPi * 3.0 * t);
  gyroscope.col(2) = 0.01 * arma::cos(2.0 * kPi * 3.0 * t);
  return gyroscope;
}

TEST(GaitWatchSpectrograms, ASinusoidPeaksAtItsFrequencyAndTheDensitiesSumTheSixAxes) {
  // 400 s, well above the 300 s that the spectrograms require.
  const arma::uword samples = 400 * 128;
  GaitWatchPairRecording pair(true, samples, TurningGyroscope(samples, 1.0), TurningGyroscope(samples, 1.0));
  GaitWatchFeet watch(*pair.set);
  watch.WriteGaitSpectrograms({monitors::LeftFoot, monitors::RightFoot}, "/Algorithms/Spectrograms/Gait");

  arma::mat sum;
  arma::vec frequencies;
  arma::vec times;
  for (monitors::Location location : {monitors::LeftFoot, monitors::RightFoot}) {
    // The signals are read back from the monitor set, not taken from the generator, so that the
    // expected densities rest on the same samples as the watch's own, including whatever the
    // recording adds.
    const arma::mat gyroscope = pair.set->GetSensorData(location, monitors::Gyroscope);
    for (arma::uword axis = 0; axis < 3; ++axis) {
      Spectrogram single;
      // Resampling by 1/6 lowers the rate from 128 Hz to about 21.3 Hz, which still represents
      // frequencies up to about 10.7 Hz. The rate passed on must be the lowered one, or all
      // frequencies would be six times too high. These arguments have to agree with those of the
      // watch for the densities to match.
      single.Estimate(Resample(arma::vec(gyroscope.col(axis)), 1, 6), kSummaryRate / 6, 120.0, 5.0, 0.1, 512);
      // The first axis starts the sum and the other five are added to it. The explicit arma::mat
      // gives both branches of the conditional the same type, since an Armadillo sum is otherwise
      // an unevaluated expression.
      sum = sum.is_empty() ? single.density : arma::mat(sum + single.density);
      frequencies = single.frequencies;
      times = single.times;
    }
  }
  // The monitor set still holds the details file open, so its buffers are flushed before the file
  // is opened a second time for reading.
  pair.set->detailsFile->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File details = OpenForReading(pair.folder.File("details.h5"));
  const std::vector<hsize_t> dims = DataSetDims(details, "/Algorithms/Spectrograms/Gait/densities");
  ASSERT_EQ(dims.size(), 2u);
  // Frequencies x segments.
  const arma::mat densities = DataSetMatrix(details, "/Algorithms/Spectrograms/Gait/densities");
  // Armadillo throws when matrices of different sizes are subtracted, so the sizes are asserted
  // before the difference is taken.
  ASSERT_EQ(arma::size(densities), arma::size(sum));
  // The tolerance scales with the largest density, since the absolute size of the densities
  // depends on the signal.
  EXPECT_LE(arma::abs(densities - sum).max(), 1e-12 * arma::abs(sum).max());
  ExpectNear(DataSetDoubles(details, "/Algorithms/Spectrograms/Gait/frequencies"),
             arma::conv_to<std::vector<double>>::from(frequencies), 0.0);
  // The segment times are seconds from the start of the recording, while the file stores epoch
  // days.
  const arma::vec expectedEpochDays = pair.set->GetInitialEpochDay() + times / kSecondsPerDay;
  ExpectNear(DataSetDoubles(details, "/Algorithms/Spectrograms/Gait/epochDays"),
             arma::conv_to<std::vector<double>>::from(expectedEpochDays), 1e-9);

  const double bin = frequencies[1] - frequencies[0];
  // Makes sure that the loop below checks a real number of segments and cannot pass on an empty
  // matrix.
  ASSERT_GT(densities.n_cols, 10u);
  for (arma::uword c = 0; c < densities.n_cols; ++c) {
    // The true frequency need not fall on a grid point, so the peak may lie up to one frequency
    // step away from 1 Hz. It must do so in each segment, not just on average.
    EXPECT_LE(std::abs(frequencies[densities.col(c).index_max()] - 1.0), bin) << "segment " << c;
  }
}

TEST(GaitWatchSpectrograms, ARecordingShorterThanFiveMinutesIsRefused) {
  // 38388 samples at 128 Hz span 299.9 s from the first to the last.
  GaitWatchPairRecording pair(true, 38388);
  GaitWatchFeet watch(*pair.set);
  const Message message =
      ThrownMessage([&] { watch.WriteGaitSpectrograms({monitors::LeftFoot}, "/Algorithms/Spectrograms/Gait"); });
  EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
  EXPECT_EQ(message.specificMessage,
            "In order to generate spectrograms of the gait activity the recording must have a duration of at least "
            "300.0 s. This recording only had a duration of 299.9 s.");
  pair.set->detailsFile->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File details = OpenForReading(pair.folder.File("details.h5"));
  // HDF5 cannot look up a nested path whose parent group is missing, so the parent is tested
  // first. Neither level has to exist, as long as the refused call left no spectrogram group
  // behind.
  EXPECT_FALSE(details.nameExists("/Algorithms") && details.nameExists("/Algorithms/Spectrograms"));
}

// Together with the test above this fixes the limit as inclusive: 300 s is enough, and 299.9 s is
// not.
TEST(GaitWatchSpectrograms, ARecordingOfExactlyFiveMinutesIsAccepted) {
  // 38401 samples span exactly 300 s.
  GaitWatchPairRecording pair(true, 38401, TurningGyroscope(38401, 1.0), TurningGyroscope(38401, 1.0));
  GaitWatchFeet watch(*pair.set);
  watch.WriteGaitSpectrograms({monitors::LeftFoot}, "/Algorithms/Spectrograms/Gait");
  pair.set->detailsFile->flush(H5F_SCOPE_GLOBAL);
  EXPECT_FALSE(DataSetDoubles(OpenForReading(pair.folder.File("details.h5")), "/Algorithms/Spectrograms/Gait/densities")
                   .empty());
}

}  // namespace
}  // namespace qumo::testing
