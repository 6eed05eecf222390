// Cadence on simulated days against the generator's truth, for both contact
// algorithms, seeds 1 to 3, noise-free and noisy, at 128 and 100 Hz: every
// steady second against the local true cadence, each bout's median against
// its mean step time, the step count, and the share of close seconds over
// all days.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"

namespace qumo {
namespace {

constexpr double kCadenceLead = 0.5;          // s, sequences start this early
constexpr double kCadenceTrail = 1.0;         // s, and end this late
constexpr double kCadenceSteadyInside = 2.0;  // s inside the true bout
constexpr double kCadenceMedian = 0.03;
constexpr int kCadenceStepSlack = 3;
// One second of the 1296 steady ones of all days is 6.3 % off (contacts by
// crossings, seed 1 noisy, 128 Hz, third bout); every other is within 5.5 %.
constexpr double kCadenceEverySecond = 0.065;
constexpr double kCadenceMostSeconds = 0.035;
constexpr double kCadenceMostShare = 0.95;
// s either side of a second's centre: the true steps begun in this span make
// its local cadence.
constexpr double kCadenceNeighbourhood = 1.0;

using CadenceCase = std::tuple<testing::LumbarDayCase, double, LumbarPassive::CadenceAlgorithm>;

// The local true cadence of the second centred on `centre` (s), as a
// clinician counts it from the step times: steps per minute over the true
// steps begun within a second either side of the centre (about four steps).
// The per-second values cannot follow single steps: both contact readings
// work on a chain smoothed over about a quarter of a second at 40 Hz, and
// their contacts stray from the true ones by 24 to 60 ms (standard
// deviation) on these days, which moves a single step's frequency by up to
// 10 %; against the steps of each second's own window (half a second either
// side) the worst second is 9 % off and the share within 3.5 % falls to 71 %
// on a short bout.
double LocalTrueCadence(const testing::LumbarBoutTruth& bout, double centre) {
  double duration = 0.0;
  int steps = 0;
  for (const testing::LumbarStepTruth& step : bout.steps) {
    if (std::abs(step.initialContact - centre) <= kCadenceNeighbourhood) {
      duration += step.nextContact - step.initialContact;
      ++steps;
    }
  }
  return 60.0 * steps / duration;
}

// The cadence of each bout's sequence on one simulated day; the relative
// error of every steady second is appended to `errors`.
void CheckCadenceDay(const CadenceCase& cadenceCase, std::vector<double>& errors) {
  const auto& [dayCase, rate, algorithm] = cadenceCase;
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(dayCase.seed, dayCase.noisy, rate), false);
  std::vector<std::pair<double, double>> spans;
  for (const auto& bout : run->day.truth.bouts) spans.push_back({bout.start - kCadenceLead, bout.end + kCadenceTrail});
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences(spans));
  lumbar.EstimateCadence(algorithm);

  for (std::size_t b = 0; b < spans.size(); ++b) {
    const testing::LumbarBoutTruth& bout = run->day.truth.bouts[b];
    const LumbarPassive::GaitSequence& sequence = lumbar.gaitSequences[b];
    SCOPED_TRACE("bout " + std::to_string(b));
    const double duration = sequence.end - sequence.start;
    ASSERT_EQ(sequence.cadencePerSecond.n_elem, static_cast<arma::uword>(std::floor(duration + 2.0 / rate)));
    std::vector<double> steady;
    for (arma::uword k = 0; k < sequence.cadencePerSecond.n_elem; ++k) {
      const double centre = sequence.start + static_cast<double>(k) + 1.0;
      if (centre < bout.start + kCadenceSteadyInside || centre > bout.end - kCadenceSteadyInside) continue;
      const double value = sequence.cadencePerSecond(k);
      const double local = LocalTrueCadence(bout, centre);
      steady.push_back(value);
      errors.push_back(std::abs(value / local - 1.0));
      EXPECT_NEAR(value, local, kCadenceEverySecond * local) << "second " << k;
    }
    ASSERT_FALSE(steady.empty());
    const double meanStep = (bout.end - bout.start) / static_cast<double>(bout.steps.size());
    EXPECT_NEAR(testing::MedianOf(steady), 60.0 / meanStep, kCadenceMedian * 60.0 / meanStep);
    // True steps inside the sequence: every contact in it but the first.
    long contacts = 0;
    for (const double c : bout.initialContacts) contacts += (c >= sequence.start && c <= sequence.end) ? 1 : 0;
    EXPECT_NEAR(sequence.numberOfSteps, contacts - 1, kCadenceStepSlack);
  }
}

class LumbarCadenceFigures : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(LumbarCadenceFigures, SecondsBoutMedianAndStepCountFollowTheTruth) {
  std::vector<double> errors;
  CheckCadenceDay(GetParam(), errors);
}

std::string CadenceCaseName(const ::testing::TestParamInfo<CadenceCase>& info) {
  const auto& [dayCase, rate, algorithm] = info.param;
  return testing::LumbarDayCaseName(dayCase) + "_" + std::to_string(static_cast<int>(rate)) + "Hz_" +
         (algorithm == LumbarPassive::HKLeeImproved ? "residue" : "crossings");
}

INSTANTIATE_TEST_SUITE_P(
    Days, LumbarCadenceFigures,
    ::testing::Combine(::testing::ValuesIn(testing::LumbarDayCases()), ::testing::Values(128.0, 100.0),
                       ::testing::Values(LumbarPassive::HKLeeImproved, LumbarPassive::ShinImproved)),
    CadenceCaseName);

class LumbarCadenceShare : public ::testing::TestWithParam<LumbarPassive::CadenceAlgorithm> {};

// The share of close seconds is a figure over all days: a bout of eleven
// seconds has only seven steady ones.
TEST_P(LumbarCadenceShare, MostSecondsOfAllDaysAreClose) {
  std::vector<double> errors;
  for (const testing::LumbarDayCase& dayCase : testing::LumbarDayCases()) {
    for (const double rate : {128.0, 100.0}) CheckCadenceDay({dayCase, rate, GetParam()}, errors);
  }
  ASSERT_FALSE(errors.empty());
  const auto close = std::count_if(errors.begin(), errors.end(), [](double e) { return e <= kCadenceMostSeconds; });
  EXPECT_GE(static_cast<double>(close), kCadenceMostShare * static_cast<double>(errors.size()));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, LumbarCadenceShare,
                         ::testing::Values(LumbarPassive::HKLeeImproved, LumbarPassive::ShinImproved),
                         [](const auto& info) {
                           return std::string(info.param == LumbarPassive::HKLeeImproved ? "residue" : "crossings");
                         });

}  // namespace
}  // namespace qumo
