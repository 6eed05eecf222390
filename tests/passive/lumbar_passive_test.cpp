// The passive lumbar analyser's frame: construction and the sensor it needs,
// local days, injected records, the dispatcher and the stride-length factor.
#include "passive/lumbar_passive.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "passive/lumbar_runs.h"
#include "support/allocation_failure.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// A lumbar recording of `seconds` at `rate` from `start` (microseconds, UTC),
// standing still with a worn sensor's noise: without it the sensor would
// repeat one reading, as only a dead or stuck one does.
testing::Recording StillLumbar(double seconds, int rate, const std::string& label = "Lumbar",
                               const std::string& zone = "Europe/London",
                               std::uint64_t start = testing::kWriterStartTime) {
  testing::LumbarDaySettings settings;
  settings.duration = seconds;
  settings.sampleRate = rate;
  settings.accelerometerNoise = testing::kAccelerometerNoise;
  settings.gyroscopeNoise = testing::kGyroscopeNoise;
  settings.timeZone = zone;
  settings.startTime = start;
  // The same settings go to the simulator and to the recording built from its signals, so rate,
  // start time and time zone agree between the samples and their description.
  testing::Recording recording = testing::LumbarDayRecording(testing::SimulateLumbarDay(settings), settings);
  // The label is replaced only after the recording is built, so a test can present the same lumbar
  // signals under another sensor position, as the missing-sensor case does with "Sternum".
  recording.units[0].label = label;
  return recording;
}

TEST(LumbarPassiveConstruction, StartsEmptyWithItsDefaults) {
  const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, 128));
  const LumbarPassive lumbar(*run->set);
  EXPECT_EQ(lumbar.detailsPrefix, "/Algorithms/LumbarPassive");
  EXPECT_TRUE(lumbar.gaitSequences.empty());
  EXPECT_TRUE(lumbar.turns.empty());
  EXPECT_EQ(lumbar.sensorHeight, 1.0347);
  for (const bool flag : {lumbar.gaitSequencesDetected, lumbar.initialContactsDetected, lumbar.turnsDetected,
                          lumbar.cadenceEstimated, lumbar.strideLengthEstimated, lumbar.leftRightClassified}) {
    EXPECT_FALSE(flag);
  }
  // Enumerations are compared through their integer value, so the default must be the enumerator
  // numbered 0; reordering either enumeration would change what this checks.
  EXPECT_EQ(static_cast<int>(lumbar.cohort), 0);
  EXPECT_EQ(static_cast<int>(lumbar.algorithmVersion), 0);
}

// Accepts both ends of the rate range and refuses one rate on either side of it. Rates between 100
// and 128 Hz are not tried.
TEST(LumbarPassiveConstruction, NeedsALumbarSensorAt100To128Hz) {
  for (const int rate : {100, 128}) {
    const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, rate));
    EXPECT_NO_THROW(LumbarPassive lumbar(*run->set)) << rate << " Hz";
  }
  for (const int rate : {64, 200}) {
    const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, rate));
    EXPECT_EQ(testing::ThrownMessage([&] { LumbarPassive lumbar(*run->set); }).code, INVALID_SAMPLE_RATE)
        << rate << " Hz";
  }
  // The rate is one accepted above, so the label alone accounts for this refusal, which carries
  // its own code rather than the sample rate's.
  const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, 128, "Sternum"));
  EXPECT_EQ(testing::ThrownMessage([&] { LumbarPassive lumbar(*run->set); }).code, NEEDED_SENSOR_MISSING);
}

TEST(LumbarPassiveConstruction, RefusesSettingsOutOfRangeByName) {
  const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, 128));
  LumbarPassiveSettings settings;
  // The other settings keep their defaults, so the name found in the message must come from this
  // value.
  settings.uprightMean = 1.5;
  const Message message = testing::ThrownMessage([&] { LumbarPassive lumbar(*run->set, settings); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_NE(message.specificMessage.find("uprightMean"), std::string::npos);
}

struct DayCase {
  std::string zone;
  double utcOffsetHours;  // in January
};

TEST(LumbarPassiveDays, ARecordingOverLocalMidnightHasTwoDays) {
  // 23:59:30 to 00:00:30 local time, 100 Hz: 3000 samples before midnight.
  const std::vector<DayCase> cases = {{"Europe/London", 0.0}, {"America/Los_Angeles", -8.0}, {"Asia/Tokyo", 9.0}};
  for (const DayCase& c : cases) {
    SCOPED_TRACE(c.zone);
    // Days since 1970-01-01: 50 years of 365 days plus 12 leap days make 18262. The time of day
    // adds 86370 / 86400 of a day.
    const double localStart = 18262.0 + (23.0 * 3600.0 + 59.0 * 60.0 + 30.0) / kSecondsPerDay;  // 2020-01-01
    // Local time less the offset gives UTC: Tokyo's recording starts at 14:59:30 UTC on 1 January,
    // Los Angeles's at 07:59:30 UTC on 2 January. Only a split by the recording's own zone puts
    // midnight 30 s into all three.
    const double utcStart = localStart - c.utcOffsetHours / 24.0;
    // Rounding to whole seconds comes before the scaling to microseconds. It removes the error of
    // the fractional day, which could otherwise move midnight by a sample.
    const auto start = static_cast<std::uint64_t>(std::llround(utcStart * kSecondsPerDay)) * 1000000ULL;
    const auto run = testing::OpenLumbarRecording(StillLumbar(60.0, 100, "Lumbar", c.zone, start));
    const LumbarPassive lumbar(*run->set);
    ASSERT_EQ(lumbar.dayIntervals.n_rows, 2u);
    EXPECT_EQ(lumbar.dayIntervals(0, 0), 0u);
    // Rows hold the first and last sample, both included: 30 s at 100 Hz are samples 0 to 2999,
    // and the next day starts at 3000 without gap or overlap.
    EXPECT_EQ(lumbar.dayIntervals(0, 1), 2999u);
    EXPECT_EQ(lumbar.dayIntervals(1, 0), 3000u);
    EXPECT_EQ(lumbar.dayIntervals(1, 1), 5999u);
  }
}

TEST(LumbarPassiveDays, ARecordingInsideOneDayHasOneRow) {
  const auto run = testing::OpenLumbarRecording(StillLumbar(30.0, 128));
  LumbarPassive lumbar(*run->set);
  ASSERT_EQ(lumbar.dayIntervals.n_rows, 1u);
  EXPECT_EQ(lumbar.dayIntervals(0, 0), 0u);
  EXPECT_EQ(lumbar.dayIntervals(0, 1), 30u * 128u - 1u);
  // The constructor has already filled the intervals. Clearing them shows that the explicit call
  // finds the row again by itself.
  lumbar.dayIntervals.reset();
  lumbar.FindDayIntervals();
  EXPECT_EQ(lumbar.dayIntervals.n_rows, 1u);
}

TEST(LumbarPassiveInjection, SequencesAndTurnsAreCopiedAndLeaveTheFlags) {
  const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, 128));
  LumbarPassive lumbar(*run->set);
  std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{1.0, 6.0}, {7.0, 9.5}});
  sequences[0].initialContacts = {1.5, 2.0};
  sequences[1].valid = false;
  lumbar.SetGaitSequences(sequences);
  // Changing the caller's list after the call must not reach the analyser, whose stored contact
  // stays at 1.5.
  sequences[0].initialContacts(0) = 99.0;
  ASSERT_EQ(lumbar.gaitSequences.size(), 2u);
  EXPECT_EQ(lumbar.gaitSequences[0].initialContacts(0), 1.5);
  EXPECT_FALSE(lumbar.gaitSequences[1].valid);

  // A longer list goes in first, so the count of two afterwards shows that SetTurns replaces the
  // earlier turns and neither appends to them nor leaves a tail.
  std::vector<LumbarPassive::Turn> five(5);
  lumbar.SetTurns(five);
  std::vector<LumbarPassive::Turn> two(2);
  two[0].angle = 90.0;
  two[0].angularVelocity = {0.5, 1.0};
  two[1].angle = -45.0;
  lumbar.SetTurns(two);
  two[0].angularVelocity(0) = 7.0;
  ASSERT_EQ(lumbar.turns.size(), 2u);
  EXPECT_EQ(lumbar.turns[0].angle, 90.0);
  EXPECT_EQ(lumbar.turns[0].angularVelocity(0), 0.5);
  EXPECT_EQ(lumbar.turns[1].angle, -45.0);
  // The flags record that a detection stage has run, not that records are present, so injection
  // leaves them false.
  EXPECT_FALSE(lumbar.gaitSequencesDetected);
  EXPECT_FALSE(lumbar.turnsDetected);
}

TEST(LumbarPassiveDispatch, AnUnknownDetectorIsRefusedInBothFiles) {
  const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, 128));
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences({{1.0, 6.0}}));
  const Message message =
      testing::ThrownMessage([&] { lumbar.DetectGaitSequences(static_cast<LumbarPassive::GaitSequenceAlgorithm>(2)); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  // The whole signature is compared, so renaming the method, its parameter or its enumeration
  // means changing this text too.
  EXPECT_EQ(message.origination,
            "qumo::LumbarPassive::DetectGaitSequences(qumo::LumbarPassive::GaitSequenceAlgorithm algo)");
  // A refused call changes nothing: the flag stays false and the injected sequence is still there.
  EXPECT_FALSE(lumbar.gaitSequencesDetected);
  EXPECT_EQ(lumbar.gaitSequences.size(), 1u);
  // The run is closed before its two files are opened for reading.
  run->Close();
  for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
    EXPECT_TRUE(testing::OpenForReading(path).nameExists("/Messages/INVALID_ARGUMENT")) << path;
  }
}

TEST(LumbarPassiveDispatch, ARecordingShorterThanABoutHasNone) {
  for (const auto algorithm : {LumbarPassive::GSDA, LumbarPassive::GSDB}) {
    const auto run = testing::OpenLumbarRecording(StillLumbar(4.0, 128));
    LumbarPassive lumbar(*run->set);
    lumbar.DetectGaitSequences(algorithm);
    EXPECT_TRUE(lumbar.gaitSequences.empty());
    // Finding nothing still counts as a completed detection, so the flag is set beside an empty
    // list.
    EXPECT_TRUE(lumbar.gaitSequencesDetected);
  }
}

TEST(LumbarPassiveDispatch, DetectorBFallsBackToAFixedThresholdWithoutActivity) {
  // The fallback depends on the noise: detector B's threshold is relative to
  // the recording's own peaks, and with other seeds a still sensor's noise
  // gives it active stretches and bouts (60 s standing, seeds 2 to 4: one or
  // two bouts each).
  const auto run = testing::OpenLumbarRecording(StillLumbar(60.0, 128));
  LumbarPassive lumbar(*run->set);
  // The capture has to exist before the detector runs, or the message about the threshold would be
  // missed.
  testing::LogCapture log(4);
  lumbar.DetectGaitSequences(LumbarPassive::GSDB);
  EXPECT_TRUE(lumbar.gaitSequences.empty());
  EXPECT_TRUE(log.Contains("takes the fixed threshold 0.15"));
  run->Close();
  EXPECT_EQ(testing::AttributeDouble(testing::OpenForReading(run->DetailsPath()), "/Algorithms/LumbarPassive/GSDB",
                                     "threshold"),
            0.15);
}

// Memory exhaustion is a failure of the whole run, never of one sequence or
// stage: a failed allocation leaves each stage as std::bad_alloc, neither as
// a sequence's failure values, nor as a coded message, nor as the fallback
// threshold. An acceleration that alternates about zero gives the stride
// lengths a segment without a mean direction (1026 samples), whose axis then
// comes from a decomposition.
TEST(LumbarPassiveMemoryExhaustion, NoSequenceOrStageKeepsItToItself) {
  const auto walking = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false), false);
  const testing::LumbarBoutTruth& bout = walking->day.truth.bouts[0];
  testing::Recording alternating;
  alternating.units = {testing::StillUnit("SI-000001", "Lumbar", 12 * 128)};
  arma::mat& acceleration = alternating.units[0].accelerometer;
  // set_size leaves the elements uninitialised; the loop below writes each row. The 1536 samples
  // are 12 s at 128 Hz, which covers the sequence used later.
  acceleration.set_size(alternating.units[0].samples, 3);
  for (arma::uword i = 0; i < acceleration.n_rows; ++i) {
    // Neighbouring rows cancel, so an even number of them sums to exactly zero on each axis, while
    // an odd number would leave a mean direction.
    acceleration.row(i).fill(i % 2 == 0 ? 0.5 : -0.5);
  }
  const auto still = testing::OpenLumbarRecording(alternating, false);
  // Detector B's threshold comes from the envelope of its 40 Hz chain, whose
  // transform works in one complex buffer of the next power of two.
  const double chainSamples = static_cast<double>(walking->day.accelerometer.n_rows) * 40.0 / 128.0;
  // One complex element is two doubles, and the length is rounded up to a power of two: 1000 chain
  // samples would give 2^10 = 1024 elements, or 16384 bytes with 8-byte doubles.
  const std::size_t envelopeBytes =
      2 * sizeof(double) * (std::size_t{1} << static_cast<int>(std::ceil(std::log2(chainSamples))));
  // Each case refers to a monitor set it does not own, so the opened recordings above must outlive
  // the table.
  struct StageCase {
    const char* name;
    monitors::MonitorSet& set;
    std::function<void(LumbarPassive&)> stage;
    bool everyAllocation;
    std::size_t guardedBytes;  // the size of a block only the guarded part asks for; 0: none
  };
  const StageCase stages[] = {
      {"cadence, every sequence", *walking->set,
       [&](LumbarPassive& lumbar) {
         // The second sequence lies 2 s inside the first at both ends, so a failure can fall in
         // either one's estimate.
         lumbar.SetGaitSequences(testing::Sequences({{bout.start, bout.end}, {bout.start + 2.0, bout.end - 2.0}}));
         lumbar.EstimateCadence(LumbarPassive::HKLeeImproved);
       },
       false, 0},
      {"detector B, its threshold", *walking->set, [](LumbarPassive& lumbar) { lumbar.DetectGaitSequencesGSDB(); },
       false, envelopeBytes},
      {"stride length, the principal direction", *still->set,
       [](LumbarPassive& lumbar) {
         // Eight seconds at 128 Hz are 1024 samples, and the extra 1/128 s lengthens the span by
         // one more; the resulting count must stay even for the alternating signal to cancel.
         std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{1.0, 9.0 + 1.0 / 128.0}});
         sequences[0].initialContacts = {2.0, 3.0, 4.0, 5.0};
         lumbar.SetGaitSequences(sequences);
         lumbar.EstimateStrideLength(LumbarPassive::KFactor4587);
       },
       true, 0},
  };
  for (const StageCase& c : stages) {
    SCOPED_TRACE(c.name);
    // Each repetition builds a new analyser, so nothing a failed attempt left in one carries over,
    // and the constructor's allocations are among those made to fail.
    const std::function<void()> run = [&] {
      LumbarPassive lumbar(c.set);
      c.stage(lumbar);
    };
    std::vector<std::uint64_t> failing =
        c.everyAllocation ? testing::EveryAllocationOf(run) : testing::AllocationsSpreadOver(run);
    // A spread selection can miss the one block that matters, so that block is looked up by its
    // size and added to the list.
    if (c.guardedBytes > 0) {
      const std::uint64_t guarded = testing::FirstAllocationOfSize(run, c.guardedBytes);
      // Zero means no allocation of that size was seen. Stopping here keeps a change of buffer
      // size from silently dropping the guarded part from the test.
      ASSERT_GT(guarded, 0u) << "the guarded part asks for no block of " << c.guardedBytes << " bytes";
      failing.push_back(guarded);
    }
    // Comparing with an empty list, rather than testing for emptiness, prints the numbers of the
    // offending allocations on failure.
    EXPECT_EQ(testing::FailuresNotLetThrough(run, failing), std::vector<std::uint64_t>{});
  }
}

TEST(LumbarPassiveStrideLength, FactorsByModelAndARefusalInBothFiles) {
  const auto run = testing::OpenLumbarRecording(StillLumbar(10.0, 128));
  LumbarPassive lumbar(*run->set);
  // The factors are compared exactly, since they are returned as constants and not computed from
  // the recording.
  EXPECT_EQ(lumbar.GetStrideLengthK(LumbarPassive::KFactor4587), 4.587);
  EXPECT_EQ(lumbar.GetStrideLengthK(LumbarPassive::KFactor4739), 4.739);
  EXPECT_EQ(lumbar.GetStrideLengthK(LumbarPassive::KFactor4990), 4.99);
  const Message message =
      testing::ThrownMessage([&] { lumbar.GetStrideLengthK(static_cast<LumbarPassive::StrideLengthModel>(3)); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  // This text begins with the return type, unlike the one expected from DetectGaitSequences, and
  // is also compared whole.
  EXPECT_EQ(message.origination,
            "double qumo::LumbarPassive::GetStrideLengthK(qumo::LumbarPassive::StrideLengthModel m)");
  run->Close();
  for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
    EXPECT_TRUE(testing::OpenForReading(path).nameExists("/Messages/INVALID_ARGUMENT")) << path;
  }
}

}  // namespace
}  // namespace qumo
