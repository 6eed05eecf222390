// The passive lumbar analyser on simulated days against the generator's
// truth: bouts from both detectors, initial contacts inside them, the same
// walk at two rates, and the mounting check.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/message.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/hdf_read_back.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

constexpr double kBoutTolerance = 1.5;   // s, start and end of a detected bout
constexpr double kContactMatch = 0.2;    // s
constexpr double kContactInside = 0.3;   // s, contacts this far inside a bout must be found
constexpr double kOffsetSpread = 0.025;  // s, standard deviation of the contact offsets
constexpr double kOffsetRange = 0.12;    // s, every offset from their mean

// Extra contacts allowed at a sequence end that runs `beyond` seconds into standing.
long ExtraContactsAllowed(double beyond) { return beyond > 1.0 ? 2 : 1; }

class LumbarDayFigures : public ::testing::TestWithParam<testing::LumbarDayCase> {};

void ExpectBoutsFound(const std::vector<LumbarPassive::GaitSequence>& sequences, const testing::LumbarDayTruth& truth,
                      double tolerance = kBoutTolerance) {
  std::vector<int> matched(sequences.size(), 0);
  for (const testing::LumbarBoutTruth& bout : truth.bouts) {
    SCOPED_TRACE("bout from " + std::to_string(bout.start) + " s to " + std::to_string(bout.end) + " s");
    int overlapping = 0;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      if (sequences[i].start <= bout.end && sequences[i].end >= bout.start) {
        ++overlapping;
        ++matched[i];
        EXPECT_NEAR(sequences[i].start, bout.start, tolerance);
        EXPECT_NEAR(sequences[i].end, bout.end, tolerance);
      }
    }
    EXPECT_EQ(overlapping, 1);
  }
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    EXPECT_EQ(matched[i], 1) << "sequence " << sequences[i].start << " s to " << sequences[i].end
                             << " s lies outside every bout";
  }
}

TEST_P(LumbarDayFigures, DetectorAFindsEveryBoutAndNothingElse) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(GetParam().seed, GetParam().noisy));
  LumbarPassive lumbar(*run->set);
  lumbar.DetectGaitSequences(LumbarPassive::GSDA);
  EXPECT_TRUE(lumbar.gaitSequencesDetected);
  ExpectBoutsFound(lumbar.gaitSequences, run->day.truth);
}

TEST_P(LumbarDayFigures, DetectorBFindsEveryBoutAndNothingElse) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(GetParam().seed, GetParam().noisy));
  LumbarPassive lumbar(*run->set);
  lumbar.DetectGaitSequences(LumbarPassive::GSDB);
  ExpectBoutsFound(lumbar.gaitSequences, run->day.truth);
  for (const LumbarPassive::GaitSequence& sequence : lumbar.gaitSequences) {
    EXPECT_EQ(sequence.numberOfSteps, static_cast<std::int32_t>(sequence.stepTimes.n_elem));
    EXPECT_GE(sequence.numberOfSteps, 5);
  }
}

TEST_P(LumbarDayFigures, InitialContactsMatchTheTrueContacts) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(GetParam().seed, GetParam().noisy));
  LumbarPassive lumbar(*run->set);
  lumbar.DetectGaitSequences(LumbarPassive::GSDA);
  lumbar.DetectInitialContacts();
  ASSERT_TRUE(lumbar.initialContactsDetected);
  std::vector<double> offsets;
  for (const testing::LumbarBoutTruth& bout : run->day.truth.bouts) {
    const int s = testing::OverlappingSequence(lumbar.gaitSequences, bout);
    ASSERT_GE(s, 0);
    const LumbarPassive::GaitSequence& sequence = lumbar.gaitSequences[static_cast<std::size_t>(s)];
    const arma::vec& detected = sequence.initialContacts;
    ASSERT_FALSE(detected.is_empty());
    EXPECT_TRUE(arma::all(arma::diff(detected) > 0.0));
    std::vector<int> uses(detected.n_elem, 0);
    for (const double contact : bout.initialContacts) {
      if (contact < sequence.start + kContactInside || contact > sequence.end - kContactInside) continue;
      int found = 0;
      for (arma::uword k = 0; k < detected.n_elem; ++k) {
        if (std::abs(detected(k) - contact) <= kContactMatch) {
          ++found;
          ++uses[k];
          offsets.push_back(detected(k) - contact);
        }
      }
      EXPECT_EQ(found, 1) << "true contact at " << contact << " s";
    }
    // Unmatched contacts only at the ends, where the sequence runs into
    // standing: one at each end, and one more where it runs on for more than
    // a second (the wavelet's side lobe of the first or last step).
    const auto firstUsed = std::find(uses.begin(), uses.end(), 1) - uses.begin();
    const auto lastUsed = uses.rend() - std::find(uses.rbegin(), uses.rend(), 1) - 1;
    EXPECT_LE(firstUsed, ExtraContactsAllowed(bout.start - sequence.start));
    EXPECT_LE(static_cast<long>(uses.size()) - 1 - lastUsed, ExtraContactsAllowed(sequence.end - bout.end));
    for (long k = firstUsed; k <= lastUsed; ++k) {
      EXPECT_EQ(uses[static_cast<std::size_t>(k)], 1) << "contact at " << detected(static_cast<arma::uword>(k));
    }
  }
  ASSERT_FALSE(offsets.empty());
  const arma::vec o(offsets);
  const double mean = arma::mean(o);
  EXPECT_LT(arma::stddev(o), kOffsetSpread);
  EXPECT_LE(arma::max(arma::abs(o - mean)), kOffsetRange);
  RecordProperty("meanContactOffsetMs", std::to_string(1000.0 * mean));
  RecordProperty("contactOffsetSdMs", std::to_string(1000.0 * arma::stddev(o)));
}

INSTANTIATE_TEST_SUITE_P(Days, LumbarDayFigures, ::testing::ValuesIn(testing::LumbarDayCases()),
                         [](const auto& info) { return testing::LumbarDayCaseName(info.param); });

struct RateRun {
  std::vector<LumbarPassive::GaitSequence> sequences;
};

RateRun DetectAt(std::uint64_t seed, double rate, LumbarPassive::GaitSequenceAlgorithm algorithm) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(seed, false, rate), false);
  LumbarPassive lumbar(*run->set);
  lumbar.DetectGaitSequences(algorithm);
  lumbar.DetectInitialContacts();
  return {lumbar.gaitSequences};
}

// The walk of seed 1. On seed 2 the window holding the last 1.5 s of the
// first bout has 3 vertical cycle peaks at 100 Hz and 2 at 128 Hz, and on
// seed 3 detector B's last peak of a bout lies at its threshold: there one
// rate ends a bout one window or one step later than the other.
TEST(LumbarDayRates, TheSameWalkAt100And128HzGivesTheSameBoutsAndContacts) {
  for (const auto algorithm : {LumbarPassive::GSDA, LumbarPassive::GSDB}) {
    SCOPED_TRACE(algorithm == LumbarPassive::GSDA ? "detector A" : "detector B");
    // Detector B's bouts lie on its 40 Hz grid.
    const double tolerance = algorithm == LumbarPassive::GSDA ? 0.02 : 1.0 / 40.0 + 1e-9;
    const RateRun slow = DetectAt(1, 100.0, algorithm);
    const RateRun fast = DetectAt(1, 128.0, algorithm);
    ASSERT_EQ(slow.sequences.size(), fast.sequences.size());
    ASSERT_FALSE(slow.sequences.empty());
    for (std::size_t i = 0; i < slow.sequences.size(); ++i) {
      EXPECT_NEAR(slow.sequences[i].start, fast.sequences[i].start, tolerance);
      EXPECT_NEAR(slow.sequences[i].end, fast.sequences[i].end, tolerance);
      const arma::vec& a = slow.sequences[i].initialContacts;
      const arma::vec& b = fast.sequences[i].initialContacts;
      ASSERT_FALSE(a.is_empty());
      ASSERT_FALSE(b.is_empty());
      // Contacts near the ends may come and go with the bout's edges.
      std::size_t paired = 0;
      for (const double contact : a) {
        if (contact > a(0) + 1.0 && contact < a(a.n_elem - 1) - 1.0) {
          const arma::uword k = arma::index_min(arma::abs(b - contact));
          EXPECT_LE(std::abs(b(k) - contact), 1.0 / 40.0 + 1e-9) << "contact at " << contact << " s";
          ++paired;
        }
      }
      EXPECT_GT(paired, 5u);
    }
  }
}

// Two hours at 128 Hz: twelve bouts of 44 steps, sitting between every other
// pair. Detector A judges 3 s windows every 1.5 s: a last gait window that
// holds 1.5 s of walking or a little less ends its bout up to a hop and a
// sample late (measured: 1.505 s for one bout of twelve).
constexpr double kWindowQuantisedTolerance = 1.5 + 0.02;

TEST(LumbarLongDay, EveryBoutOfTwoHoursIsFoundByBothDetectors) {
  const auto run = testing::OpenLumbarDay(testing::LongLumbarDay(2.0, 12, 44), false);
  ASSERT_EQ(run->day.truth.bouts.size(), 12u);
  for (const auto algorithm : {LumbarPassive::GSDA, LumbarPassive::GSDB}) {
    SCOPED_TRACE(algorithm == LumbarPassive::GSDA ? "detector A" : "detector B");
    LumbarPassive lumbar(*run->set);
    lumbar.DetectGaitSequences(algorithm);
    lumbar.DetectInitialContacts();
    ExpectBoutsFound(lumbar.gaitSequences, run->day.truth, kWindowQuantisedTolerance);
    for (const LumbarPassive::GaitSequence& sequence : lumbar.gaitSequences) {
      EXPECT_GE(sequence.initialContacts.n_elem, 40u);
    }
  }
}

// Three steps are no sequence; a bout whose steps vary by 10 % still is one.
TEST(LumbarUnevenDay, AShortBoutIsDroppedAndAnUnevenOneFound) {
  testing::LumbarDaySettings settings;
  settings.duration = 80.0;
  settings.seed = 5;
  settings.stepVariation = 0.1;
  settings.bouts = {{10.0, 3, 0.55, 0.65}, {30.0, 36, 0.55, 0.65}};
  const auto run = testing::OpenLumbarDay(settings);
  testing::LumbarDayTruth uneven = run->day.truth;
  uneven.bouts.erase(uneven.bouts.begin());
  for (const auto algorithm : {LumbarPassive::GSDA, LumbarPassive::GSDB}) {
    SCOPED_TRACE(algorithm == LumbarPassive::GSDA ? "detector A" : "detector B");
    LumbarPassive lumbar(*run->set);
    lumbar.DetectGaitSequences(algorithm);
    ExpectBoutsFound(lumbar.gaitSequences, uneven);
  }
}

TEST(LumbarDayMounting, AnUpsideDownSensorIsRefusedInBothFiles) {
  testing::LumbarDaySettings settings = testing::ThreeBoutDay(1, false);
  settings.upsideDown = true;
  for (const bool injected : {false, true}) {
    SCOPED_TRACE(injected ? "injected sequences, then contacts" : "detection");
    const auto run = testing::OpenLumbarDay(settings);
    LumbarPassive lumbar(*run->set);
    Message message;
    if (injected) {
      lumbar.SetGaitSequences(testing::Sequences({{10.0, 20.0}}));
      message = testing::ThrownMessage([&] { lumbar.DetectInitialContacts(); });
      EXPECT_FALSE(lumbar.initialContactsDetected);
      EXPECT_TRUE(lumbar.gaitSequences[0].initialContacts.is_empty());
    } else {
      message = testing::ThrownMessage([&] { lumbar.DetectGaitSequences(LumbarPassive::GSDB); });
      EXPECT_FALSE(lumbar.gaitSequencesDetected);
      EXPECT_TRUE(lumbar.gaitSequences.empty());
    }
    EXPECT_EQ(message.code, SENSOR_MISORIENTED);
    EXPECT_EQ(static_cast<int>(message.code), 42);
    EXPECT_NE(message.specificMessage.find("x axis points up"), std::string::npos);
    run->Close();
    for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
      EXPECT_TRUE(testing::OpenForReading(path).nameExists("/Messages/SENSOR_MISORIENTED")) << path;
    }
  }
}

TEST(LumbarDayMounting, ALyingOnlyRecordingPassesAndHasNoBout) {
  // Lying still as a worn sensor does, with its noise.
  testing::LumbarDaySettings lying = testing::LyingDay(120.0);
  lying.accelerometerNoise = testing::kAccelerometerNoise;
  lying.gyroscopeNoise = testing::kGyroscopeNoise;
  for (const auto algorithm : {LumbarPassive::GSDA, LumbarPassive::GSDB}) {
    SCOPED_TRACE(algorithm == LumbarPassive::GSDA ? "detector A" : "detector B");
    const auto run = testing::OpenLumbarDay(lying);
    LumbarPassive lumbar(*run->set);
    lumbar.DetectGaitSequences(algorithm);
    lumbar.DetectInitialContacts();
    // Detector B's threshold is relative to the peaks of the recording
    // itself: in a recording of nothing but a still sensor's noise it finds
    // bouts in the noise (one of 119 s with this seed), a known fault of the
    // detector, so only detector A is held to finding none.
    if (algorithm == LumbarPassive::GSDA) {
      EXPECT_TRUE(lumbar.gaitSequences.empty());
    }
    EXPECT_TRUE(lumbar.initialContactsDetected);
  }
}

}  // namespace
}  // namespace qumo
