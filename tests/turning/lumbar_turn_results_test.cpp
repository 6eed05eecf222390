// The legacy turn results: steps counted in turns, and metrics 27 to 31 with
// the event "TPS_T" written for hand-built turns on a still recording and
// for turns found on a segment that starts after the recording.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"
#include "turning/lumbar_turns.h"
#include "turning/turning_runs.h"

namespace qumo {
namespace {

// The hand-built turns take their durations from this nominal rate, while the expected times in
// seconds divide by the monitor set's effectiveSampleRate, so the two must not be swapped in the
// expectations.
constexpr double kResultsRate = 128.0;

// A turn over samples s..e of a recording with these epoch days.
LumbarTurn HandTurn(const arma::vec& epochDays, std::int32_t s, std::int32_t e, double angle, double peakRate) {
  // The step count is left at its default, and WritesLegacyMetricsAtMiddleSamplesAndTheTurnEvent
  // relies on that default being 0. Both samples must be valid indices into epochDays.
  LumbarTurn turn;
  turn.angle = angle;
  // The duration counts intervals, not samples: 100..227 gives 127 / 128 s, although it spans 128
  // samples.
  turn.duration = (e - s) / kResultsRate;
  turn.startSample = s;
  turn.endSample = e;
  turn.peakRate = peakRate;
  turn.sampleRate = kResultsRate;
  turn.startEpochDay = epochDays(static_cast<arma::uword>(s));
  turn.endEpochDay = epochDays(static_cast<arma::uword>(e));
  return turn;
}

std::vector<double> Read(const std::shared_ptr<H5::H5File>& file, const std::string& path) {
  return testing::DataSetDoubles(*file, path);
}

TEST(LumbarTurnSteps, CountsStepsOnTheBoundariesAndAddsToTheCounts) {
  std::vector<LumbarTurn> turns(2);
  turns[0].startEpochDay = 10.0;
  turns[0].endEpochDay = 11.0;
  turns[1].startEpochDay = 11.0;
  turns[1].endEpochDay = 12.0;
  // Entries are counted one by one, not by row: the first row gives turn 1 its 10.0 but not its
  // 9.5. The values are exact in binary, so the comparisons on the boundaries do not hang on
  // rounding.
  const arma::mat steps{{9.5, 10.0}, {10.5, 11.0}, {12.0, 12.5}};
  FindStepsInTurns(turns, steps);
  EXPECT_EQ(turns[0].stepCount, 3);  // 10.0, 10.5, 11.0
  EXPECT_EQ(turns[1].stepCount, 2);  // 11.0 in both turns, 12.0
  // A second call doubles the counts, because the function adds to stepCount without resetting it.
  // A caller who wants a fresh count must zero it first.
  FindStepsInTurns(turns, steps);
  EXPECT_EQ(turns[0].stepCount, 6);
  EXPECT_EQ(turns[1].stepCount, 4);
}

TEST(LumbarTurnResults, WritesLegacyMetricsAtMiddleSamplesAndTheTurnEvent) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(2560, 128, true));
  const arma::vec epochDays = run->monitorSet->GetEpochDays();
  // The first turn has a negative angle and peak rate, and the values expected below are positive:
  // the results hold magnitudes, so the direction of a turn cannot be read from them.
  std::vector<LumbarTurn> turns = {HandTurn(epochDays, 100, 227, -1.2, -2.0),
                                   HandTurn(epochDays, 1000, 1400, 3.0, 1.5)};
  // Just the second turn gets steps, so the expected pair {0, 4} also covers a turn whose count
  // was never set.
  turns[1].stepCount = 4;
  WriteTurnResults(turns, run->monitorSet->inputFile, run->output);
  WriteTurnResults(turns, run->monitorSet->inputFile, run->details);
  const double rate = run->monitorSet->effectiveSampleRate;
  for (const auto& file : {run->output, run->details}) {
    // (100 + 227) / 2 = 163 and (1000 + 1400) / 2 = 1200.
    testing::ExpectNear(Read(file, "/Measures/Turns/Duration/values"),
                        std::vector<double>{127.0 / 128.0, 400.0 / 128.0}, 1e-12);
    // The sum 327 is odd and its half is rounded down to 163. The zero tolerance demands the epoch
    // day of that very sample, not a value interpolated at 163.5.
    testing::ExpectNear(Read(file, "/Measures/Turns/Duration/epochDays"),
                        std::vector<double>{epochDays(163), epochDays(1200)}, 0.0);
    testing::ExpectNear(Read(file, "/Measures/Turns/Duration/seconds"),
                        std::vector<double>{163.0 / rate, 1200.0 / rate}, 1e-12);
    // Turns carry radians per second and the file holds degrees per second: 2.0 rad/s is written
    // as about 114.6.
    testing::ExpectNear(Read(file, "/Measures/Turns/Peak Velocity/values"),
                        std::vector<double>{2.0 * kDegreesPerRadian, 1.5 * kDegreesPerRadian}, 1e-9);
    testing::ExpectNear(Read(file, "/Measures/Turns/Angle/values"),
                        std::vector<double>{1.2 * kDegreesPerRadian, 3.0 * kDegreesPerRadian}, 1e-9);
    testing::ExpectNear(Read(file, "/Measures/Turns/Steps/values"), std::vector<double>{0.0, 4.0}, 0.0);
    testing::ExpectNear(Read(file, "/Measures/Turns/N/values"), std::vector<double>{2.0}, 0.0);
    // N is a single value for the whole recording, placed midway between the first and last
    // sample's epoch days.
    testing::ExpectNear(Read(file, "/Measures/Turns/N/epochDays"),
                        std::vector<double>{(epochDays(0) + epochDays(2559)) * 0.5}, 0.0);
    // The seconds use half the sample count, 1280 / rate, whereas the epoch day above lies at
    // sample 1279.5. The two differ by half a sample, so one cannot be derived exactly from the
    // other.
    testing::ExpectNear(Read(file, "/Measures/Turns/N/seconds"), std::vector<double>{2560.0 / (2.0 * rate)}, 1e-12);
    // From epoch days: their resolution is about a microsecond.
    testing::ExpectNear(Read(file, "/Events/Turns/Start/startTimes"), std::vector<double>{100.0 / rate, 1000.0 / rate},
                        1e-6);
    // Durations are compared far more tightly than the start times because they match the turn's
    // own duration field, not a difference of epoch days.
    testing::ExpectNear(Read(file, "/Events/Turns/Start/durations"), std::vector<double>{127.0 / 128.0, 400.0 / 128.0},
                        1e-12);
  }
}

TEST(LumbarTurnResults, WritesNothingWithoutTurnsOrTarget) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280, 128, true));
  WriteTurnResults({}, run->monitorSet->inputFile, run->output);
  const arma::vec epochDays = run->monitorSet->GetEpochDays();
  // A valid turn with a null file must return quietly. The checks below then show that neither
  // call created even an empty group in the output.
  WriteTurnResults({HandTurn(epochDays, 10, 200, 1.0, 1.0)}, run->monitorSet->inputFile, nullptr);
  EXPECT_FALSE(run->output->nameExists("/Measures"));
  EXPECT_FALSE(run->output->nameExists("/Events"));
}

struct UnplacedTurnCase {
  std::string name;
  double startEpochDayShift;  // s added to the start epoch day
  // The recordings below have 1280 samples, so 1279 is the last valid index and 1280 is the
  // smallest one that must be refused.
  std::int32_t endSample;
};

TEST(LumbarTurnResults, RefusesATurnOutsideTheRecordingBeforeWritingAnything) {
  const std::vector<UnplacedTurnCase> cases = {
      {"start after the recording", 20.0, 300},
      {"start before the recording", -2.0, 300},
      {"end past the recording", 0.0, 1280},
  };
  for (const UnplacedTurnCase& c : cases) {
    // A new run for each case keeps the checks for missing groups independent of the cases before
    // it.
    const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280, 128, true));
    const arma::vec epochDays = run->monitorSet->GetEpochDays();
    // The first turn is valid and the second is spoilt. A writer that checked turns while writing
    // them would leave the first one's results behind, which the checks on the groups would catch.
    std::vector<LumbarTurn> turns = {HandTurn(epochDays, 10, 100, 1.0, 1.0), HandTurn(epochDays, 200, 300, 1.0, 1.0)};
    // Sample 200 lies at about 1.56 s, so a shift of -2 s puts the start before the recording, and
    // +20 s puts it beyond the 10 s recorded.
    turns[1].startEpochDay += c.startEpochDayShift / kSecondsPerDay;
    turns[1].endSample = c.endSample;
    const Message message =
        testing::ThrownMessage([&] { WriteTurnResults(turns, run->monitorSet->inputFile, run->output); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT) << c.name;
    // The message numbers turns from one, so index 1 appears as "Turn 2".
    EXPECT_NE(message.specificMessage.find("Turn 2"), std::string::npos) << c.name;
    EXPECT_FALSE(run->output->nameExists("/Measures")) << c.name;
    EXPECT_FALSE(run->output->nameExists("/Events")) << c.name;
  }
}

TEST(LumbarTurnResults, TurnsOfALaterSegmentCarryTheTimesOfTheWholeRecording) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turns", 1, false});
  const auto whole = testing::OpenSimulatedWalk(recording);
  const std::vector<LumbarTurn> all = DetectTurns(*whole->monitorSet);
  // The same recording is opened a second time because DetectTurns writes into the run's files,
  // and the two sets of results are compared below.
  const auto later = testing::OpenSimulatedWalk(recording);
  later->monitorSet->SetSegmentEpochDayStart(later->monitorSet->GetInitialEpochDay() + 10.0 / kSecondsPerDay);
  const std::vector<LumbarTurn> segment = DetectTurns(*later->monitorSet);
  // The first turn (5 to 7 s) lies before the segment.
  ASSERT_GE(all.size(), 2u);
  ASSERT_EQ(segment.size(), all.size() - 1);
  for (std::size_t k = 0; k < segment.size(); ++k) {
    EXPECT_NEAR(segment[k].startEpochDay, all[k + 1].startEpochDay, 1e-12) << k;
    EXPECT_NEAR(segment[k].endEpochDay, all[k + 1].endEpochDay, 1e-12) << k;
    // Sample indices count from the segment's start, while epoch days are absolute: 10 s at 128 Hz
    // is the offset of 1280.
    EXPECT_EQ(segment[k].startSample + 1280, all[k + 1].startSample) << k;
  }
  // The seconds must count from the start of the whole recording. Dividing a segment's sample
  // index by the rate would give times 10 s too small.
  for (const std::string path : {"/Measures/Turns/Duration/epochDays", "/Measures/Turns/Duration/seconds",
                                 "/Events/Turns/Start/startTimes", "/Events/Turns/Start/durations"}) {
    const std::vector<double> fromWhole = Read(whole->output, path);
    const std::vector<double> fromSegment = Read(later->output, path);
    // This must stop the test on failure: it also ensures that fromWhole is not empty before
    // begin() + 1 is taken.
    ASSERT_EQ(fromSegment.size() + 1, fromWhole.size()) << path;
    testing::ExpectNear(fromSegment, std::vector<double>(fromWhole.begin() + 1, fromWhole.end()), 1e-9);
  }
}

TEST(LumbarTurnResults, DetectorWritesItsSignalsAndResults) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turn-360", 1, false});
  const auto run = testing::OpenSimulatedWalk(recording);
  const std::vector<LumbarTurn> turns = DetectTurns(*run->monitorSet);
  ASSERT_EQ(turns.size(), 1u);
  const std::size_t n = run->monitorSet->GetNoSamples();
  for (const std::string name : {"epochDays", "yawUnwrapped", "headingRotationRate", "headingRotationRateSmoothed"}) {
    EXPECT_EQ(testing::DataSetDims(*run->details, "/Algorithms/Turns-Lumbar/" + name).front(), n) << name;
  }
  // The threshold is stored in radians per second, about 0.262 for 15 degrees per second.
  EXPECT_EQ(testing::AttributeDouble(*run->details, "/Algorithms/Turns-Lumbar", "velocityThreshold"),
            15.0 * kRadiansPerDegree);
  EXPECT_EQ(testing::AttributeDouble(*run->details, "/Algorithms/Turns-Lumbar", "sampleRate"), 128.0);
  // Start and end of the turn are stored as neighbouring values, with no rounding against the
  // returned turn.
  testing::ExpectNear(Read(run->details, "/Algorithms/Turns-Lumbar/epochDaysTurns"),
                      std::vector<double>{turns[0].startEpochDay, turns[0].endEpochDay}, 0.0);
  testing::ExpectNear(Read(run->output, "/Measures/Turns/N/values"), std::vector<double>{1.0}, 0.0);
  // The turn's group holds the band-passed accelerations over the turn and
  // the measures the turn carries.
  const std::string group = "/Algorithms/Turns-Lumbar/Turns/Turn001";
  const std::vector<double> filtered = Read(run->details, "/Algorithms/Turns-Lumbar/accelerometersFiltered");
  const std::vector<double> ml = Read(run->details, group + "/mlAcceleration");
  // Both the start and the end sample belong to the turn, hence the + 1.
  ASSERT_EQ(ml.size(), static_cast<std::size_t>(turns[0].endSample - turns[0].startSample + 1));
  for (std::size_t k = 0; k < ml.size(); ++k) {
    // Row-major N x 3: column 1 is the mediolateral axis.
    EXPECT_EQ(ml[k], filtered[(static_cast<std::size_t>(turns[0].startSample) + k) * 3 + 1]) << k;
  }
  // Exact comparison also rules out NaN in these measures, since NaN never equals itself.
  EXPECT_EQ(testing::AttributeDouble(*run->details, group, "mlTurnRange"), turns[0].mlTurnRange);
  EXPECT_EQ(testing::AttributeDouble(*run->details, group, "turnJerk"), turns[0].turnJerk);
  EXPECT_EQ(testing::AttributeDouble(*run->details, group, "mlTurnJerk"), turns[0].mlTurnJerk);
  EXPECT_GT(turns[0].mlTurnRange, 0.0);
  testing::ExpectNear(Read(run->output, "/Events/Turns/Start/startTimes"),
                      std::vector<double>{turns[0].startSample / run->monitorSet->effectiveSampleRate}, 1e-6);
}

}  // namespace
}  // namespace qumo
