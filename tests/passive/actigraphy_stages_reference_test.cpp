// The stages after the counts against their numpy re-implementation
// (reference/make_actigraphy_stages.py), fed with the library's own counts of
// the left wrist of the "activity-day" schedule at 30 Hz: wear and sleep
// flags, sleep periods, steps, day and hour rows and every metric value must
// agree exactly. (The script also recomputes the first hour's 1-second
// counts from the raw signal and refuses more than 0.1 % of seconds apart.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "passive/actigraphy.h"
#include "passive/lumbar_runs.h"
#include "support/motion_simulator_activity.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

const char* const kStageInputsPath = "passive/reference/actigraphy_stage_inputs.txt";
const char* const kStageResultsPath = "passive/reference/actigraphy_stages.txt";
// The 1-second counts the script recomputes from the raw signal: the first
// hour, the evening's blocks and step trains.
constexpr arma::uword kCountsCompared = 3600;

testing::ActivitySettings LeftWristOfTheActivityDay() {
  testing::ActivitySettings settings = testing::ActivityDaySettings(30);
  settings.units.resize(1);
  return settings;
}

// The reference format, one matrix per line at full precision.
void WriteStageInput(std::FILE* file, const std::string& name, const arma::mat& m) {
  std::fprintf(file, "%s %llu %llu", name.c_str(), static_cast<unsigned long long>(m.n_rows),
               static_cast<unsigned long long>(m.n_cols));
  for (arma::uword r = 0; r < m.n_rows; ++r) {
    for (arma::uword c = 0; c < m.n_cols; ++c) std::fprintf(file, " %.17g", m(r, c));
  }
  std::fprintf(file, "\n");
}

// A regular series as first value, step and length.
arma::vec RegularSeries(const arma::vec& series, double step) {
  return {series.is_empty() ? 0.0 : series(0), step, static_cast<double>(series.n_elem)};
}

void WriteStageInputs(const std::string& path, const Actigraphy& actigraphy, const testing::ActivitySettings& day) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  const testing::ActivityUnitSchedule& unit = day.units.front();
  arma::mat blocks(unit.blocks.size(), 5);
  for (arma::uword k = 0; k < blocks.n_rows; ++k) {
    const testing::ActivityBlock& b = unit.blocks[k];
    blocks.row(k) = arma::rowvec{b.start, b.duration, static_cast<double>(b.axis), b.amplitude, b.frequency};
  }
  arma::mat steps(unit.steps.size(), 2);
  for (arma::uword k = 0; k < steps.n_rows; ++k) {
    steps.row(k) = arma::rowvec{unit.steps[k].start, static_cast<double>(unit.steps[k].pulses)};
  }
  WriteStageInput(file, "sampleRate", arma::mat{static_cast<double>(day.sampleRate)});
  WriteStageInput(file, "duration", arma::mat{day.duration});
  WriteStageInput(file, "gravity", arma::vec(unit.gravity));
  WriteStageInput(file, "blocks", blocks);
  WriteStageInput(file, "steps", steps);
  WriteStageInput(file, "countsFirstHour", actigraphy.counts.rows(0, kCountsCompared - 1));
  WriteStageInput(file, "countsPerMinute", actigraphy.countsPerMinute);
  WriteStageInput(file, "countsPer5s", actigraphy.countsPer5s);
  WriteStageInput(file, "epochDaysCountsPerMinute", actigraphy.epochDaysCountsPerMinute);
  WriteStageInput(file, "secondsCountsPerMinute", actigraphy.secondsCountsPerMinute);
  WriteStageInput(file, "epochDays5s", RegularSeries(actigraphy.epochDaysCountsPer5s, 5.0 / kSecondsPerDay));
  WriteStageInput(file, "epochDays1s", RegularSeries(actigraphy.epochDays, 1.0 / kSecondsPerDay));
  std::fclose(file);
}

// `actual` equals `expected` element for element.
void ExpectSame(const arma::mat& actual, const arma::mat& expected, const std::string& what) {
  ASSERT_EQ(actual.n_rows, expected.n_rows) << what;
  ASSERT_EQ(actual.n_cols, expected.n_cols) << what;
  EXPECT_EQ(arma::accu(actual != expected), 0u) << what;
}

void ExpectSameRows(const arma::umat& actual, const arma::mat& expected, const std::string& what) {
  ExpectSame(arma::conv_to<arma::mat>::from(actual), expected, what);
}

TEST(ActigraphyStagesReference, EveryStageAfterTheCountsAgreesWithTheNumpyReimplementation) {
  const testing::ActivitySettings day = LeftWristOfTheActivityDay();
  const auto run = testing::OpenLumbarRecording(testing::ActivityRecording(day), false);
  Actigraphy actigraphy(*run->set);
  actigraphy.SetLocation(monitors::LeftWrist);
  actigraphy.Analyze();
  if (const char* inputs = std::getenv("QUMO_WRITE_ACTIGRAPHY_STAGE_INPUTS")) {
    WriteStageInputs(inputs, actigraphy, day);
    GTEST_SKIP() << "wrote " << inputs << "; run make_actigraphy_stages.py next";
  }

  // The reference was made from exactly these counts and time bases.
  const testing::ReferenceMatrices inputs(kStageInputsPath);
  ExpectSame(actigraphy.counts.rows(0, kCountsCompared - 1), inputs["countsFirstHour"], "countsFirstHour");
  ExpectSame(actigraphy.countsPerMinute, inputs["countsPerMinute"], "countsPerMinute");
  ExpectSame(actigraphy.countsPer5s, inputs["countsPer5s"], "countsPer5s");
  ExpectSame(actigraphy.epochDaysCountsPerMinute, inputs["epochDaysCountsPerMinute"], "epochDaysCountsPerMinute");
  ExpectSame(actigraphy.secondsCountsPerMinute, inputs["secondsCountsPerMinute"], "secondsCountsPerMinute");
  // The regular series the script rebuilds lie within 10 microseconds of the
  // library's, and no epoch within that of a local second's boundary (each
  // lies 0.48 s into its second), so days and hours cannot differ by them.
  for (const auto& [name, series] : std::map<std::string, const arma::vec*>{
           {"epochDays5s", &actigraphy.epochDaysCountsPer5s}, {"epochDays1s", &actigraphy.epochDays}}) {
    const arma::vec regular = inputs[name];
    ASSERT_EQ(series->n_elem, static_cast<arma::uword>(regular(2))) << name;
    const arma::vec rebuilt = regular(0) + arma::regspace<arma::vec>(0.0, regular(2) - 1.0) * regular(1);
    EXPECT_LT(arma::abs(*series - rebuilt).max() * kSecondsPerDay, 1e-5) << name;
  }

  const testing::ReferenceMatrices expected(kStageResultsPath);
  ExpectSame(actigraphy.weartime, expected["weartime"], "weartime");
  ExpectSameRows(actigraphy.sleepDetected, expected["sleepDetected"], "sleepDetected");
  ExpectSameRows(actigraphy.sleepIntervals, expected["sleepIntervals"], "sleepIntervals");
  ExpectSameRows(arma::umat(actigraphy.iSteps), expected["iSteps"], "iSteps");
  ExpectSameRows(actigraphy.iDayIntervals, expected["iDayIntervals"], "iDayIntervals");
  ExpectSameRows(actigraphy.iDayIntervalsMinute, expected["iDayIntervalsMinute"], "iDayIntervalsMinute");
  ExpectSameRows(actigraphy.iDayIntervals5s, expected["iDayIntervals5s"], "iDayIntervals5s");
  ExpectSameRows(actigraphy.iHourIntervals, expected["iHourIntervals"], "iHourIntervals");
  ExpectSameRows(actigraphy.iHourIntervalsMinute, expected["iHourIntervalsMinute"], "iHourIntervalsMinute");
  ExpectSameRows(actigraphy.iHourIntervals5s, expected["iHourIntervals5s"], "iHourIntervals5s");

  // The schedule reaches what it is made for: three local days, 23 hours on
  // the day of the change, a night's sleep period, steps and a still block.
  EXPECT_EQ(actigraphy.iDayIntervals.n_rows, 3u);
  EXPECT_GE(actigraphy.sleepIntervals.n_rows, 1u);
  EXPECT_FALSE(actigraphy.iSteps.is_empty());
  EXPECT_GT(arma::accu(actigraphy.weartime.col(1) == 0.0), 90u);
  // A train of m pulses alone gives m - 7 steps. The tests run over every
  // peak of the recording, so peaks of other movement can pass the first
  // three pulses of a train through the continuity test and the last two
  // through the similarity test: at most m - 2.
  const arma::vec stepSamples = arma::conv_to<arma::vec>::from(actigraphy.iSteps);
  for (const testing::StepTrain& train : day.units.front().steps) {
    SCOPED_TRACE(train.start);
    const arma::uvec within =
        arma::find(stepSamples >= train.start * 30.0 && stepSamples < (train.start + 0.5 * train.pulses) * 30.0);
    EXPECT_GE(within.n_elem, static_cast<arma::uword>(train.pulses - 7));
    EXPECT_LE(within.n_elem, static_cast<arma::uword>(train.pulses - 2));
  }

  // Every metric: 92 daily and hourly ones, then the seven sleep metrics.
  ASSERT_EQ(actigraphy.metrics.size(), 99u);
  for (const Metric& metric : actigraphy.metrics) {
    const int code = GetMetricCodeInteger(metric.code);
    SCOPED_TRACE(code);
    const std::string name = "metric" + std::to_string(code);
    ASSERT_TRUE(expected.Contains(name));
    ExpectSame(arma::vectorise(metric.values), expected[name], name);
    const bool sleep = code >= 282 && code <= 288;
    const bool hourly = code >= 357;
    const std::string kind = sleep ? "sleep" : hourly ? "hour" : "day";
    ExpectSame(arma::vectorise(metric.epochDays), expected[kind + "EpochDays"], name + " epoch days");
    ExpectSame(arma::vectorise(metric.times), expected[kind + "Seconds"], name + " seconds");
  }
  const auto onset = actigraphy.events.find("ACSLSO_T");
  ASSERT_NE(onset, actigraphy.events.end());
  ExpectSame(arma::vectorise(onset->second.startTimes), expected["onsetStarts"], "onset starts");
  ExpectSame(arma::vectorise(onset->second.durations), expected["onsetDurations"], "onset durations");
}

}  // namespace
}  // namespace qumo
