// Stride length: the pendulum model on a vertical sine of known excursion
// for each model and the limits, the rows and indices of a sequence,
// contacts outside it, sequences with one contact, shorter than a second or
// without samples, the model check, and a sensor mounted upside down.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/message.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

const std::string kStrideGroup = "/Algorithms/LumbarPassive/SL";
constexpr double kStrideSineRate = 128.0;          // Hz
constexpr double kStrideSineDuration = 120.0;      // s
constexpr double kStrideSineFrequency = 1.0;       // Hz, one contact per cycle
constexpr double kStrideSineFirstContact = 100.0;  // s, after the high-passes settled
// s the bounce goes on past the sequence: more than the 0.25 s the stage's
// resampling to 40 Hz reaches, so the sequence reads the exact sine.
constexpr double kStrideSineOverrun = 1.0;
constexpr double kStrideSineRest = 4.0;  // s at rest at the recording's end

// The gain of a transfer function at `hz` for 128 Hz samples.
double TransferGain(const LumbarPassive::TransferFunction& filter, double hz) {
  const std::complex<double> z = std::polar(1.0, -2.0 * arma::datum::pi * hz / kStrideSineRate);
  std::complex<double> b = 0.0, a = 0.0, power = 1.0;
  for (arma::uword i = 0; i < filter.b.n_elem; ++i, power *= z) {
    b += filter.b(i) * power;
    a += filter.a(i) * power;
  }
  return std::abs(b / a);
}

// A still sensor bouncing vertically by `excursion` m peak to peak as it
// reaches the double integration of the stage: the acceleration's amplitude
// divided by the gains of both high-passes, of the two running sums and of
// the stage's scale 9.8 / 9.81. The bounce is exact, as the closed form
// needs; the sensor then comes to rest with a worn sensor's noise, after the
// sequence's end, so that without a bounce the accelerometer is not one
// reading held throughout, as only a dead or stuck one gives. The gyroscope,
// which the stage does not read, has the noise throughout.
testing::LumbarDay VerticalSine(double excursion) {
  const double omega = 2.0 * arma::datum::pi * kStrideSineFrequency;
  const double sumGain = (1.0 / kStrideSineRate) / std::abs(1.0 - std::polar(1.0, -omega / kStrideSineRate));
  const double gain = TransferGain(LumbarPassive::StrideAccelerationHighpass(), kStrideSineFrequency) *
                      TransferGain(LumbarPassive::StrideVelocityHighpass(), kStrideSineFrequency) * sumGain * sumGain *
                      9.8 / 9.81;
  const double amplitude = excursion / 2.0 / gain;
  testing::LumbarDay day;
  day.sampleRate = kStrideSineRate;
  const arma::vec t =
      arma::regspace(0.0, kStrideSineRate * (kStrideSineDuration + kStrideSineOverrun) - 1.0) / kStrideSineRate;
  arma::mat bounce(t.n_elem, 3, arma::fill::zeros);
  bounce.col(0) = -9.81 + amplitude * arma::sin(omega * t);
  const auto restSamples = static_cast<arma::uword>(kStrideSineRate * kStrideSineRest);
  arma::mat rest(restSamples, 3, arma::fill::zeros);
  rest.col(0).fill(-9.81);
  day.accelerometer = arma::join_cols(bounce, testing::WithSensorNoise(rest, testing::kAccelerometerNoise, 1));
  day.gyroscope =
      testing::WithSensorNoise(arma::mat(day.accelerometer.n_rows, 3, arma::fill::zeros), testing::kGyroscopeNoise, 2);
  return day;
}

struct SineCase {
  double excursion;  // m
  LumbarPassive::StrideLengthModel model;
  double raw;     // m, K sqrt(|2 L h - h^2|) with L = 1.0347
  double stored;  // m, within the limits
};

class LumbarStrideLengthSine : public ::testing::TestWithParam<SineCase> {};

TEST_P(LumbarStrideLengthSine, TheExcursionGivesThePendulumLength) {
  const SineCase& c = GetParam();
  const auto run = testing::OpenLumbarRecording(
      testing::LumbarDayRecording(VerticalSine(c.excursion), testing::LumbarDaySettings{}));
  std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{0.0, kStrideSineDuration}});
  sequences[0].initialContacts = arma::regspace(kStrideSineFirstContact, kStrideSineDuration - 1.0);
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(sequences);
  lumbar.EstimateStrideLength(c.model);
  const LumbarPassive::GaitSequence result = lumbar.gaitSequences[0];
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // The sampled sine misses its extremes by at most half a sample.
  const double bound = 1e-3 * c.raw + 1e-3;
  testing::ExpectNear(arma::vec(testing::DataSetDoubles(details, kStrideGroup + "/GS001/strideLengths")),
                      arma::vec(sequences[0].initialContacts.n_elem, arma::fill::value(c.raw)), bound);
  testing::ExpectNear(result.strideLengths, arma::vec(sequences[0].initialContacts.n_elem, arma::fill::value(c.stored)),
                      bound);
  ASSERT_EQ(result.strideLengthPerSecond.n_elem, 120u);
  testing::ExpectNear(result.strideLengthPerSecond, arma::vec(120, arma::fill::value(c.stored)), bound);
}

INSTANTIATE_TEST_SUITE_P(
    Models, LumbarStrideLengthSine,
    ::testing::Values(SineCase{0.04, LumbarPassive::KFactor4587, 1.3069, 1.3069},
                      SineCase{0.04, LumbarPassive::KFactor4739, 1.3069 * 4.739 / 4.587, 1.3069 * 4.739 / 4.587},
                      SineCase{0.04, LumbarPassive::KFactor4990, 1.3069 * 4.99 / 4.587, 1.3069 * 4.99 / 4.587},
                      // Above the upper limit: 4.587 sqrt(2 1.0347 0.3 - 0.09).
                      SineCase{0.3, LumbarPassive::KFactor4587, 3.34197, 2.5},
                      // No excursion: length 0, raised to the lower limit.
                      SineCase{0.0, LumbarPassive::KFactor4587, 0.0, 0.1}));

TEST(LumbarPassiveStrideLength, SequencesTakeTheirRowsAndClipTheirContacts) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false));
  const arma::vec inside = {12.775, 13.3, 13.85, 14.4, 14.95, 15.5, 16.05, 16.6, 17.15, 17.7, 18.25, 18.8, 19.35};
  std::vector<LumbarPassive::GaitSequence> sequences =
      testing::Sequences({{30.0, 40.0}, {10.0, 20.0}, {10.0, 20.0}, {50.0, 50.8}, {1e6, 1e6 + 10.0}});
  // One contact: both vectors stay as they were.
  sequences[0].initialContacts = {31.0};
  sequences[0].strideLengths = {7.0};
  sequences[0].strideLengthPerSecond = {8.0};
  // A contact at the start and one 0.05 s past the end read the first and
  // the last row, as the contacts at 10 + 1/128 s and 20 + 1/128 s do.
  sequences[1].initialContacts = arma::join_cols(arma::join_cols(arma::vec{10.0}, inside), arma::vec{20.05});
  sequences[2].initialContacts =
      arma::join_cols(arma::join_cols(arma::vec{10.0 + 1.0 / 128.0}, inside), arma::vec{20.0 + 1.0 / 128.0});
  // Shorter than a second: lengths per contact, none per second.
  sequences[3].initialContacts = {50.1, 50.6};
  // No sample in the recording: left as it was, with a warning.
  sequences[4].initialContacts = {1e6 + 1.0, 1e6 + 1.5};
  sequences[4].strideLengths = {7.0};
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(sequences);
  lumbar.EstimateStrideLength(LumbarPassive::KFactor4587);
  EXPECT_TRUE(lumbar.strideLengthEstimated);
  const std::vector<LumbarPassive::GaitSequence> results = lumbar.gaitSequences;

  testing::ExpectNear(results[0].strideLengths, arma::vec{7.0}, 0.0);
  testing::ExpectNear(results[0].strideLengthPerSecond, arma::vec{8.0}, 0.0);
  ASSERT_EQ(results[1].strideLengths.n_elem, 15u);
  ASSERT_EQ(results[1].strideLengthPerSecond.n_elem, 10u);
  EXPECT_EQ(results[1].strideLengths.n_elem, results[2].strideLengths.n_elem);
  testing::ExpectNear(results[1].strideLengths, results[2].strideLengths, 0.0);
  testing::ExpectNear(results[1].strideLengthPerSecond, results[2].strideLengthPerSecond, 0.0);
  EXPECT_EQ(results[3].strideLengths.n_elem, 2u);
  EXPECT_TRUE(results[3].strideLengthPerSecond.is_empty());
  testing::ExpectNear(results[4].strideLengths, arma::vec{7.0}, 0.0);
  EXPECT_TRUE(results[4].strideLengthPerSecond.is_empty());

  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // Groups are numbered by position: the one-contact sequence writes only its
  // vertical acceleration, under its own number.
  EXPECT_EQ(testing::GroupMembers(details, kStrideGroup + "/GS001"), (std::vector<std::string>{"vAcc", "vAccHp"}));
  // Rows 1279 .. 2559 of the 128 Hz data; 12.775 s is row 354 of them.
  EXPECT_EQ(testing::DataSetDoubles(details, kStrideGroup + "/GS002/vAcc").size(), 1281u);
  const std::vector<unsigned long long> indices = testing::DataSetUInt64(details, kStrideGroup + "/GS002/iHS");
  ASSERT_EQ(indices.size(), 15u);
  EXPECT_EQ(indices.front(), 0u);
  EXPECT_EQ(indices[1], 354u);
  EXPECT_EQ(indices.back(), 1280u);
  const std::vector<double> raw = testing::DataSetDoubles(details, kStrideGroup + "/GS002/strideLengths");
  ASSERT_EQ(raw.size(), 15u);
  EXPECT_EQ(raw[13], raw[14]);
}

TEST(LumbarPassiveStrideLength, AnInvalidModelChangesNothing) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false), false);
  LumbarPassive lumbar(*run->set);
  const auto invalid = static_cast<LumbarPassive::StrideLengthModel>(3);
  EXPECT_EQ(testing::ThrownMessage([&] { lumbar.EstimateStrideLength(invalid); }).code, INVALID_ARGUMENT);
  EXPECT_FALSE(lumbar.strideLengthEstimated);
  std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{10.0, 20.0}});
  sequences[0].initialContacts = {11.0, 11.5, 12.0};
  lumbar.SetGaitSequences(sequences);
  EXPECT_EQ(testing::ThrownMessage([&] { lumbar.EstimateStrideLength(invalid); }).code, INVALID_ARGUMENT);
  EXPECT_TRUE(lumbar.gaitSequences[0].strideLengths.is_empty());
  EXPECT_FALSE(lumbar.strideLengthEstimated);
  // Without sequences the stage completes.
  lumbar.SetGaitSequences({});
  lumbar.EstimateStrideLength(LumbarPassive::KFactor4990);
  EXPECT_TRUE(lumbar.strideLengthEstimated);
}

TEST(LumbarPassiveStrideLength, ContactsPastTheLastSecondLeaveNoSecondUnknownAsANumber) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false), false);
  // Contacts only after the last whole second (S = 3): no second has a
  // contact or contacts around it.
  std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{10.0, 13.9}, {10.0, 15.0}});
  sequences[0].initialContacts = {13.6, 13.85};
  // Contacts only in the first half second: no second follows a contact.
  sequences[1].initialContacts = {10.1, 10.4};
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(sequences);
  lumbar.EstimateStrideLength(LumbarPassive::KFactor4587);
  for (const LumbarPassive::GaitSequence& sequence : lumbar.gaitSequences) {
    EXPECT_EQ(sequence.strideLengths.n_elem, 2u);
    EXPECT_TRUE(sequence.strideLengths.is_finite());
    EXPECT_EQ(sequence.strideLengthPerSecond.n_elem,
              static_cast<arma::uword>(std::floor(sequence.end - sequence.start)));
    EXPECT_TRUE(sequence.strideLengthPerSecond.has_nan());
  }
}

TEST(LumbarPassiveStrideLength, ASensorUpsideDownMeasuresTheSame) {
  std::vector<std::vector<LumbarPassive::GaitSequence>> results;
  for (const bool upsideDown : {false, true}) {
    testing::LumbarDaySettings settings = testing::ThreeBoutDay(2, false);
    settings.upsideDown = upsideDown;
    const auto run = testing::OpenLumbarDay(settings, false);
    std::vector<LumbarPassive::GaitSequence> sequences;
    for (const auto& bout : run->day.truth.bouts) {
      sequences.push_back(testing::Sequences({{bout.start - 0.5, bout.end + 1.0}}).front());
      sequences.back().initialContacts = arma::vec(bout.initialContacts);
    }
    LumbarPassive lumbar(*run->set);
    lumbar.SetGaitSequences(sequences);
    lumbar.EstimateStrideLength(LumbarPassive::KFactor4587);
    results.push_back(lumbar.gaitSequences);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t s = 0; s < results[0].size(); ++s) {
    testing::ExpectNear(results[1][s].strideLengths, results[0][s].strideLengths, 1e-9);
    testing::ExpectNear(results[1][s].strideLengthPerSecond, results[0][s].strideLengthPerSecond, 1e-9);
  }
}

}  // namespace
}  // namespace qumo
