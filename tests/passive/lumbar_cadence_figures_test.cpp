// Cadence on simulated days against the generator's truth: each bout's
// median against its mean step time and the step count, for both contact
// algorithms, seeds 1 to 3, noise-free and noisy, at 128 and 100 Hz.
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

using CadenceCase = std::tuple<testing::LumbarDayCase, double, LumbarPassive::CadenceAlgorithm>;

class LumbarCadenceFigures : public ::testing::TestWithParam<CadenceCase> {};

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

TEST_P(LumbarCadenceFigures, BoutMedianAndStepCountFollowTheTruth) {
  const auto& [dayCase, rate, algorithm] = GetParam();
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
      steady.push_back(sequence.cadencePerSecond(k));
    }
    ASSERT_FALSE(steady.empty());
    const double meanStep = (bout.end - bout.start) / static_cast<double>(bout.steps.size());
    EXPECT_NEAR(MedianOf(steady), 60.0 / meanStep, kCadenceMedian * 60.0 / meanStep);
    // True steps inside the sequence: every contact in it but the first.
    long contacts = 0;
    for (const double c : bout.initialContacts) contacts += (c >= sequence.start && c <= sequence.end) ? 1 : 0;
    EXPECT_NEAR(sequence.numberOfSteps, contacts - 1, kCadenceStepSlack);
  }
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

}  // namespace
}  // namespace qumo
