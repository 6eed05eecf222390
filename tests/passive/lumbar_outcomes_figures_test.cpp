// The passive lumbar analyser's whole run on a simulated evening over local
// midnight (Berlin, 20:00 to 04:00, 40 bouts, 12 turns) against the
// generator's truth: the daily outcomes of both detectors per recording and
// per day, and every identifier path in the output file.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "metrics/metric_details_prefix.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_lumbar_evening.h"

namespace qumo {
namespace {

constexpr double kEveningWalkingTimePerBout = 2.0;  // s
constexpr double kEveningStepsPerBout = 3.0;
constexpr double kEveningCadenceShare = 0.03;
constexpr double kEveningSpeedShare = 0.08;
constexpr double kEveningStrideLengthShare = 0.06;

// The true bouts and turns as the analyser's records, one cadence and stride
// length per true stride in place of the per-second values, so that the
// spread of the true steps enters the percentiles.
void InjectTruth(LumbarPassive& truth, const testing::LumbarDayTruth& day) {
  std::vector<LumbarPassive::GaitSequence> bouts;
  for (const testing::LumbarBoutTruth& bout : day.bouts) {
    LumbarPassive::GaitSequence sequence;
    sequence.start = bout.start;
    sequence.end = bout.end;
    sequence.initialContacts = arma::vec(bout.initialContacts);
    sequence.strideLengthPerSecond = arma::vec(bout.strideLengths);
    sequence.cadencePerSecond.set_size(bout.strideLengths.size());
    for (std::size_t k = 0; k < bout.strideLengths.size(); ++k) {
      sequence.cadencePerSecond(k) = 2.0 * kSecondsPerMinute / (bout.initialContacts[k + 2] - bout.initialContacts[k]);
    }
    bouts.push_back(sequence);
  }
  std::vector<LumbarPassive::Turn> turns;
  for (const testing::LumbarTurnPhase& phase : day.turns) {
    LumbarPassive::Turn turn;
    turn.start = phase.centre - phase.duration / 2.0;
    turn.end = phase.centre + phase.duration / 2.0;
    turns.push_back(turn);
  }
  truth.SetGaitSequences(bouts);
  truth.SetTurns(turns);
  testing::SetOutcomeStageFlags(truth);
  truth.CalculateDMOs(Metric::AggregationPeriod(0));
  truth.CalculateDMOs(Metric::AggregationPeriod(1));
}

using EveningOutcomes = std::map<std::pair<int, int>, const Metric*>;  // (period, code)

EveningOutcomes ByPeriodAndCode(const std::vector<Metric>& metrics) {
  EveningOutcomes byKey;
  for (const Metric& metric : metrics) {
    byKey[{static_cast<int>(metric.aggregationPeriod), static_cast<int>(metric.code)}] = &metric;
  }
  return byKey;
}

// Prints every figure of a run beside the truth, one line per code and row.
void PrintEveningFigures(const std::string& title, const EveningOutcomes& found, const EveningOutcomes& truth) {
  std::cout << title << "\n";
  for (const auto& [key, metric] : found) {
    const Metric& expected = *truth.at(key);
    for (arma::uword r = 0; r < metric->values.n_rows; ++r) {
      const double v = metric->values(r, 0);
      const double t = expected.values(r, 0);
      std::cout << "  " << metric->identifier << " row " << r << ": " << v << " (truth " << t << ", "
                << 100.0 * (v / t - 1.0) << " %, flag " << metric->validityFlags(r, 0) << ")\n";
    }
  }
}

struct EveningRun {
  std::unique_ptr<testing::LumbarRun> run;
  std::vector<Metric> found;
  std::vector<Metric> truth;
};

void ExpectDailyRowsAddUp(const EveningOutcomes& found) {
  for (const int code : {403, 404, 405, 406, 416, 418, 419, 428}) {
    const Metric& daily = *found.at({1, code});
    ASSERT_EQ(daily.values.n_rows, 2u) << code;
    testing::ExpectNear(arma::accu(daily.values), found.at({0, code})->values(0, 0), 1e-12);
  }
}

// The run and the truth; every figure printed beside the truth, and the
// daily rows added up.
EveningRun AnalyzeEvening(const std::string& title, LumbarPassive::GaitSequenceAlgorithm gsd,
                          LumbarPassive::CadenceAlgorithm icd, LumbarPassive::StrideLengthModel sl,
                          LumbarPassive::TurnDetectionAlgorithm td, LumbarPassive::LRClassifierAxis ax) {
  EveningRun evening;
  evening.run = testing::OpenLumbarDay(testing::LumbarEvening(1, true));
  LumbarPassive lumbar(*evening.run->set);
  lumbar.Analyze(gsd, icd, sl, td, ax);
  evening.found = lumbar.metrics;
  LumbarPassive truth(*evening.run->set);
  InjectTruth(truth, evening.run->day.truth);
  if (td == LumbarPassive::NoTurnDetection) {
    // Without turn detection no turn is counted.
    for (Metric& metric : truth.metrics) {
      if (static_cast<int>(metric.code) == 405) metric.values.zeros();
    }
  }
  evening.truth = truth.metrics;
  const EveningOutcomes found = ByPeriodAndCode(evening.found);
  EXPECT_EQ(found.size(), 52u);
  if (found.size() == 52u) {
    PrintEveningFigures(title, found, ByPeriodAndCode(evening.truth));
    ExpectDailyRowsAddUp(found);
  }
  return evening;
}

// The 52 identifier paths of the cohort in the output file with their valid
// rows, and both periods apart in the details file.
void ExpectEveningFiles(EveningRun& evening) {
  const std::vector<Metric> metrics = evening.found;
  evening.run->Close();
  const H5::H5File output = testing::OpenForReading(evening.run->OutputPath());
  const H5::H5File details = testing::OpenForReading(evening.run->DetailsPath());
  std::map<std::string, int> identifiers;
  for (const Metric& metric : metrics) {
    SCOPED_TRACE(metric.identifier);
    ++identifiers[metric.identifier];
    const bool daily = static_cast<int>(metric.aggregationPeriod) == 1;
    EXPECT_EQ(metric.identifier.back(), daily ? 'D' : 'R');
    EXPECT_EQ(metric.identifier[metric.identifier.size() - 2], 'H');
    ASSERT_FALSE(metric.path.empty());
    ASSERT_TRUE(output.nameExists(metric.path));
    const arma::uword valid = arma::accu(metric.validityFlags == 0u);
    EXPECT_EQ(testing::AttributeDouble(output, metric.path, "nValidValues"), static_cast<double>(valid));
    EXPECT_LE(valid, daily ? 2u : 1u);
    if (valid > 0) {
      EXPECT_EQ(testing::DataSetDoubles(output, metric.path + "/values").size(), valid);
    }
    const std::string group = MetricDetailsPrefix(metric) + (daily ? "Daily/" : "Recording/") + metric.name;
    EXPECT_EQ(testing::DataSetDoubles(details, group + "/values").size(), metric.values.n_rows);
  }
  EXPECT_EQ(identifiers.size(), 52u);
  for (const auto& [identifier, count] : identifiers) EXPECT_EQ(count, 1) << identifier;
}

double RelativeError(const Metric& found, const Metric& truth, arma::uword row) {
  return found.values(row, 0) / truth.values(row, 0) - 1.0;
}

TEST(LumbarEveningAgainstTruth, DetectorAOutcomesMatchTheTruthPerRecordingAndDay) {
  EveningRun evening = AnalyzeEvening("Detector A, HKLee, K 4.587, turns, gyroscope z", LumbarPassive::GSDA,
                                      LumbarPassive::HKLeeImproved, LumbarPassive::KFactor4587,
                                      LumbarPassive::MobiliseD, LumbarPassive::GyroscopeZ);
  ASSERT_EQ(evening.found.size(), 52u);
  const EveningOutcomes found = ByPeriodAndCode(evening.found);
  const EveningOutcomes truth = ByPeriodAndCode(evening.truth);
  EXPECT_EQ(truth.at({0, 406})->values(0, 0), 40.0);
  EXPECT_EQ(truth.at({0, 405})->values(0, 0), 12.0);
  for (const int period : {0, 1}) {
    for (arma::uword r = 0; r < (period == 0 ? 1u : 2u); ++r) {
      SCOPED_TRACE("period " + std::to_string(period) + " row " + std::to_string(r));
      const auto value = [&](const EveningOutcomes& outcomes, int code) {
        return outcomes.at({period, code})->values(r, 0);
      };
      for (const int code : {405, 406, 416, 418, 419, 428}) {
        EXPECT_EQ(value(found, code), value(truth, code)) << code;
      }
      const double bouts = value(truth, 406);
      EXPECT_NEAR(value(found, 403) * kSecondsPerHour, value(truth, 403) * kSecondsPerHour,
                  kEveningWalkingTimePerBout * bouts);
      EXPECT_NEAR(value(found, 404), value(truth, 404), kEveningStepsPerBout * bouts);
      EXPECT_LE(std::abs(RelativeError(*found.at({period, 410}), *truth.at({period, 410}), r)), kEveningCadenceShare);
      for (const int code : {414, 417, 420}) {
        EXPECT_LE(std::abs(RelativeError(*found.at({period, code}), *truth.at({period, code}), r)), kEveningSpeedShare)
            << code;
      }
      for (const int code : {415, 421}) {
        EXPECT_LE(std::abs(RelativeError(*found.at({period, code}), *truth.at({period, code}), r)),
                  kEveningStrideLengthShare)
            << code;
      }
    }
  }
  ExpectEveningFiles(evening);
}

// Detector B with the crossing contacts and no turn detection: the files and
// the daily sums are checked; the figures are printed beside the truth.
TEST(LumbarEveningAgainstTruth, DetectorBWritesEveryOutcomeAndItsFigures) {
  EveningRun evening = AnalyzeEvening("Detector B, Shin, K 4.99, no turns, gyroscope x", LumbarPassive::GSDB,
                                      LumbarPassive::ShinImproved, LumbarPassive::KFactor4990,
                                      LumbarPassive::NoTurnDetection, LumbarPassive::GyroscopeX);
  ASSERT_EQ(evening.found.size(), 52u);
  EXPECT_EQ(ByPeriodAndCode(evening.found).at({0, 405})->values(0, 0), 0.0);
  ExpectEveningFiles(evening);
}

}  // namespace
}  // namespace qumo
