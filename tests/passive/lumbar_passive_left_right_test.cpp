// Left and right steps: the samples and indices of a sequence, contacts
// outside it, sequences too short to label, the axis check, and the labels
// on simulated days against the alternating stance foot.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/message.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Checks the labelling of steps as left or right from the smoothed angular velocity at each
// contact. The first tests set sequences and contacts by hand to pin down indexing, clipping and
// refusals, and one evaluates the filter's gain directly. The parameterised test then takes true
// bouts and true contacts from simulated days, so errors of the contact detector cannot blur the
// result. In each case the sequences, with their contacts, must be set before the classifier is
// called.
const std::string kLeftRightGroup = "/Algorithms/LumbarPassive/ClassifyLR";
constexpr double kLeftRightSteadyInside = 2.0;  // s inside the true bout
// A share below 1 leaves room for single wrong labels: of 20 contacts, 18 must fit.
constexpr double kLeftRightShare = 0.9;

TEST(LumbarPassiveLeftRight, ASequenceTakesItsSamplesAndClipsItsContacts) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false));
  LumbarPassive lumbar(*run->set);
  std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{10.0, 20.0}});
  // 20.0 s is the last sample (2560 - 1280); 20.05 s lies past it.
  sequences[0].initialContacts = {12.775, 9.0, 2560.0 / 128.0, 20.05};
  lumbar.SetGaitSequences(sequences);
  lumbar.ClassifyLR(LumbarPassive::GyroscopeZ);
  EXPECT_TRUE(lumbar.leftRightClassified);
  // Kept as a copy, since the labels are compared below with the signal read back from the closed
  // file.
  const arma::uvec labels = lumbar.gaitSequences[0].leftRight;
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::vector<double> smoothed = testing::DataSetDoubles(details, kLeftRightGroup + "/gyroSmoothed001");
  // This length makes 1280 the last valid index, which the lookups in the loop below rely on.
  ASSERT_EQ(smoothed.size(), 1281u);
  const std::vector<double> indices = testing::DataSetDoubles(details, kLeftRightGroup + "/iIC001");
  // Indices count from the start of the sequence: (12.775 - 10) * 128 = 355.2 becomes 355. The
  // contact at 9.0 s precedes the sequence and is moved to 0, and 20.05 s is moved back to 1280.
  // No contact is dropped, so labels and contacts stay paired by position.
  EXPECT_EQ(indices, (std::vector<double>{355.0, 0.0, 1280.0, 1280.0}));
  ASSERT_EQ(labels.n_elem, 4u);
  for (arma::uword k = 0; k < 4; ++k) {
    const double value = smoothed[static_cast<std::size_t>(indices[k])];
    // Only a value strictly above zero gives label 1; zero itself falls to label 0.
    EXPECT_EQ(labels(k), value > 0.0 ? 1u : 0u) << k;
  }
}

TEST(LumbarPassiveLeftRight, ShortSequencesGetNoLabelAndAnInvalidAxisChangesNothing) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false), false);
  LumbarPassive lumbar(*run->set);
  // An invalid axis is refused even without sequences.
  const Message refused =
      testing::ThrownMessage([&] { lumbar.ClassifyLR(static_cast<LumbarPassive::LRClassifierAxis>(3)); });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  // The refusal comes before any work, so the stage is not marked as done.
  EXPECT_FALSE(lumbar.leftRightClassified);
  // The first sequence has only about 26 samples at 128 Hz, and the second lies far beyond the
  // recording. Both are given a contact inside their span, so that empty labels show the sequence
  // was passed over and not that there was nothing to label.
  std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{30.0, 30.2}, {1e6, 1e6 + 10.0}});
  sequences[0].initialContacts = {30.1};
  sequences[1].initialContacts = {1e6 + 1.0};
  lumbar.SetGaitSequences(sequences);
  lumbar.ClassifyLR(LumbarPassive::GyroscopeX);
  EXPECT_TRUE(lumbar.leftRightClassified);
  EXPECT_TRUE(lumbar.gaitSequences[0].leftRight.is_empty());
  EXPECT_TRUE(lumbar.gaitSequences[1].leftRight.is_empty());
}

TEST(LumbarPassiveLeftRight, SectionsPassHalfToTwoHertz) {
  // The gain of the cascade at 128 Hz: -3 dB at 0.5 and 2.0 Hz, about 1 at 1 Hz.
  const arma::mat& sos = LumbarPassive::LeftRightSections();
  // Evaluates the cascade on the unit circle. Each row is one second-order section with the
  // numerator in columns 0 to 2 and the denominator in 3 to 5; dividing by z stands for a delay of
  // one sample. The sections run one after another, so their responses multiply.
  auto gain = [&sos](double hz) {
    const std::complex<double> z = std::polar(1.0, 2.0 * arma::datum::pi * hz / 128.0);
    std::complex<double> h = 1.0;
    for (arma::uword r = 0; r < sos.n_rows; ++r) {
      h *= (sos(r, 0) + sos(r, 1) / z + sos(r, 2) / (z * z)) / (sos(r, 3) + sos(r, 4) / z + sos(r, 5) / (z * z));
    }
    return 20.0 * std::log10(std::abs(h));
  };
  EXPECT_NEAR(gain(0.5), -3.0, 0.1);
  EXPECT_NEAR(gain(2.0), -3.0, 0.1);
  EXPECT_NEAR(gain(1.0), 0.0, 0.3);
}

using LeftRightCase = std::tuple<testing::LumbarDayCase, double>;
// Carries no state of its own; it only pairs a simulated day with a sample rate for the
// parameterised test.
class LumbarLeftRightFigures : public ::testing::TestWithParam<LeftRightCase> {};

TEST_P(LumbarLeftRightFigures, LabelsAlternateWithTheStanceFoot) {
  const auto& [dayCase, rate] = GetParam();
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(dayCase.seed, dayCase.noisy, rate), false);
  std::vector<LumbarPassive::GaitSequence> sequences;
  for (const auto& bout : run->day.truth.bouts) {
    LumbarPassive::GaitSequence s;
    // The sequence is wider than the true bout, 0.5 s before and 1 s after, as a detected sequence
    // need not fit the walk exactly.
    s.start = bout.start - 0.5;
    s.end = bout.end + 1.0;
    s.initialContacts = arma::vec(bout.initialContacts);
    sequences.push_back(s);
  }
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(sequences);
  lumbar.ClassifyLR(LumbarPassive::GyroscopeZ);
  for (std::size_t b = 0; b < sequences.size(); ++b) {
    SCOPED_TRACE("bout " + std::to_string(b));
    const testing::LumbarBoutTruth& bout = run->day.truth.bouts[b];
    const arma::uvec& labels = lumbar.gaitSequences[b].leftRight;
    ASSERT_EQ(labels.n_elem, bout.initialContacts.size());
    int pairs = 0, alternating = 0, steady = 0, evenFoot = 0;
    for (arma::uword k = 0; k < labels.n_elem; ++k) {
      const double t = bout.initialContacts[k];
      // Contacts near the start and end of the bout are skipped, because the walk is not yet or no
      // longer steady there.
      if (t < bout.start + kLeftRightSteadyInside || t > bout.end - kLeftRightSteadyInside) continue;
      ++steady;
      // Counts agreement with one of the two possible patterns, in which contacts with an even
      // index carry label 1.
      evenFoot += labels(k) == (k % 2 == 0 ? 1u : 0u) ? 1 : 0;
      // A pair counts only if its second contact is also in the steady part; the first has passed
      // that test already.
      if (k + 1 < labels.n_elem && bout.initialContacts[k + 1] <= bout.end - kLeftRightSteadyInside) {
        ++pairs;
        alternating += labels(k) != labels(k + 1) ? 1 : 0;
      }
    }
    EXPECT_GE(alternating, kLeftRightShare * pairs);
    // Either foot may come first, so the better of the two patterns is taken. This catches what
    // the pair count misses: one repeated label halfway through 20 contacts still leaves 18 of 19
    // pairs alternating, but only 10 contacts then fit either pattern.
    EXPECT_GE(std::max(evenFoot, steady - evenFoot), kLeftRightShare * steady);
  }
}

// Each simulated day is run at both 128 Hz and 100 Hz, so the labels are also checked at a rate
// other than the default of the day.
INSTANTIATE_TEST_SUITE_P(Days, LumbarLeftRightFigures,
                         ::testing::Combine(::testing::ValuesIn(testing::LumbarDayCases()),
                                            ::testing::Values(128.0, 100.0)),
                         [](const auto& info) {
                           // The rate is cut to an integer because test names may hold only
                           // letters, digits and underscores, and the text of a double would bring
                           // in a decimal point.
                           return testing::LumbarDayCaseName(std::get<0>(info.param)) + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
                         });

}  // namespace
}  // namespace qumo
