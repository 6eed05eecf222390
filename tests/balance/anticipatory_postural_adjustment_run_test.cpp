// The postural-adjustment analyser on simulated walk starts, checked against
// the simulator's truth: the first steps, the adjustment and its metrics, the
// failures a caller meets, the files written, and the upside-down lumbar
// sensor.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "balance/anticipatory_postural_adjustment.h"
#include "foundation/message.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"
#include "recording/still_periods.h"
#include "support/build_variant.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/motion_simulator_walk_start.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using Apa = AnticipatoryPosturalAdjustment;
// In Hz. It turns the truth's seconds into the analyser's sample indices, so it must equal the
// rate the simulator uses by default. One sample lasts about 7.8 ms.
constexpr double kWalkStartRate = 128.0;

// The three parts must come from the same name and seed. The turns are read from the scenario's
// own truth, the first steps and the adjustment from `truth`; both give times in seconds.
struct WalkStart {
  testing::Scenario scenario;
  testing::SimulatedRecording recording;
  testing::WalkStartTruth truth;
};

// The seed goes into the scenario, the simulation and the settings the truth is computed from.
// With a different seed in one of them the truth could describe another walk than the recorded
// one.
WalkStart SimulateWalkStart(const std::string& name, std::uint64_t seed, bool noisy) {
  WalkStart walkStart;
  walkStart.scenario = testing::NamedWalkStartScenario(name, seed);
  testing::SimulationSettings settings;
  settings.seed = seed;
  if (noisy) {
    settings.errors = testing::WalkNoise();
  }
  walkStart.recording = testing::Simulate(walkStart.scenario, settings);
  walkStart.truth = testing::WalkStartTruthOf(walkStart.scenario, testing::NamedWalkStartSettings(name, seed));
  return walkStart;
}

// Rounds to the nearest sample: a turn at 5.003 s is 640.384 samples and gives 640. A scenario
// without a turn makes `at` throw instead of reading past the end.
int FirstTurnSample(const testing::GroundTruth& truth) {
  return static_cast<int>(std::lround(truth.turns.at(0).start * kWalkStartRate));
}

// Returns the first metric with the code. A missing one marks the test as failed but does not stop
// it; the blank metric is static so that the returned reference stays valid.
const Metric& ApaMetric(const Apa& apa, int code) {
  for (const Metric& metric : apa.apaMetrics) {
    if (static_cast<int>(metric.code) == code) {
      return metric;
    }
  }
  ADD_FAILURE() << "metric " << code << " not written";
  static const Metric none(Metric::Code(0), Metric::Location(0));
  return none;
}

// A walk start analysed with the first turn's start, with its files.
struct AnalysedWalkStart {
  // Declared before the analyser, so it is destroyed after it: the monitor set the analyser was
  // built on outlives the analyser.
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<Apa> apa;
};

// The turn has to be set before Analyze, which reads it. A Message thrown by the analysis is not
// caught here and fails the calling test.
AnalysedWalkStart AnalyseWalkStart(const WalkStart& walkStart, bool files = true) {
  AnalysedWalkStart analysed;
  analysed.run = testing::OpenSimulatedWalk(walkStart.recording, files);
  analysed.apa = std::make_unique<Apa>(*analysed.run->monitorSet);
  analysed.apa->SetFirstTurnStart(FirstTurnSample(walkStart.scenario.truth));
  analysed.apa->Analyze();
  return analysed;
}

bool WalkStartHasPath(const std::shared_ptr<H5::H5File>& file, const std::string& path) {
  return file->nameExists(path);
}

// The name selects the scenario and with it the leading foot; the noise flag also selects the
// tolerance for the adjustment's duration.
struct AccuracyCase {
  std::string name;
  std::uint64_t seed;
  bool noisy;
};

class AnticipatoryPosturalAdjustmentAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// Checks both feet's onsets first, then the leading foot's step metrics, then the adjustment. The
// first group does not need an adjustment, so its results are still reported when none was found.
TEST_P(AnticipatoryPosturalAdjustmentAccuracy, FirstStepsAndAdjustmentMatchTheTruth) {
  const AccuracyCase& c = GetParam();
  const WalkStart walkStart = SimulateWalkStart(c.name, c.seed, c.noisy);
  const testing::WalkStartTruth& truth = walkStart.truth;
  const AnalysedWalkStart analysed = AnalyseWalkStart(walkStart);
  const Apa& apa = *analysed.apa;

  // Only the "-left" scenario begins with the left foot. In the truth, index 0 is the left foot
  // and index 1 the right.
  const bool rightFirst = c.name != "walk-start-left";
  EXPECT_EQ(apa.leftFootLeads, !rightFirst);
  const testing::FirstStepTruth& step = truth.feet[rightFirst ? 1 : 0];
  const double fs = kWalkStartRate;
  // The onsets by the rule on the true rate after the same low-pass; the
  // low-pass brings them up to 0.08 s before the true rate's.
  for (const auto* segment : {&apa.leftFirstStep, &apa.rightFirstStep}) {
    // The loop runs over addresses of the analyser's own members, so comparing the pointer tells
    // which foot this is.
    const testing::FirstStepTruth& foot = truth.feet[segment == &apa.leftFirstStep ? 0 : 1];
    // The tolerance is in samples: 2 samples are about 16 ms.
    testing::ExpectNear(double(segment->start), foot.lowpassOnset * fs, 2.0);
    // Positive when the detected onset comes before the unfiltered truth. With an onset at 2.00 s
    // and a start at sample 250, which is 1.953 s, it is 0.047 s and lies within the limits.
    const double early = foot.onset - double(segment->start) / fs;
    EXPECT_GE(early, 0.0);
    EXPECT_LE(early, 0.08);
  }
  // The step's duration runs from the peak before the swing to the peak after it, both on the
  // low-passed rate. The tolerance is two samples, written in seconds.
  testing::ExpectNear(ApaMetric(apa, 266).values(0), step.lowpassPostSwingPeak - step.lowpassPreSwingPeak, 2.0 / fs);
  testing::ExpectNear(ApaMetric(apa, 267).values(0), step.pitchChange, 1.5);

  // Fatal, because the rest of the test reads the adjustment's metrics and dereferences the
  // optional.
  ASSERT_TRUE(apa.apa.has_value());
  // Noise moves the ends of the excursion, where the signal is close to the edge level, more than
  // it moves the peaks. Only this tolerance is therefore widened for noisy walks.
  testing::ExpectNear(ApaMetric(apa, 265).values(0), truth.apaEnd - truth.apaStart, c.noisy ? 0.15 : 0.1);
  // The two peaks are compared with a tolerance of a tenth of the truth, and their times to within
  // 0.05 s, about 6 samples.
  testing::ExpectNearRelative(ApaMetric(apa, 269).values(0), truth.peakML, 0.1);
  testing::ExpectNearRelative(ApaMetric(apa, 268).values(0), truth.peakAP, 0.1);
  testing::ExpectNear(ApaMetric(apa, 269).times(0), truth.peakMLTime, 0.05);
  testing::ExpectNear(ApaMetric(apa, 268).times(0), truth.peakAPTime, 0.05);
  // The duration and the step metrics carry the forward peak's time.
  for (const int code : {265, 266, 267}) {
    EXPECT_EQ(ApaMetric(apa, code).times(0), ApaMetric(apa, 268).times(0)) << code;
    EXPECT_EQ(ApaMetric(apa, code).epochDays(0), ApaMetric(apa, 268).epochDays(0)) << code;
  }
  // The toward-stance excursion has the sign the leading foot gives it.
  const double peak = apa.signals.accML(
      apa.apa->start + arma::index_max(arma::abs(apa.signals.accML.subvec(apa.apa->start, apa.apa->end))));
  // index_max counts from the start of the subvector, so the adjustment's start is added: with a
  // start of 100 and an offset of 20 the peak is sample 120. The magnitude finds the sample, but
  // the value read there keeps its sign, positive when the right foot leads and negative when the
  // left does.
  EXPECT_GT(rightFirst ? peak : -peak, 0.0);
}

// Crosses both leading feet with the seeds, each once clean and once noisy, so a failure in one
// combination shows up as its own test.
std::vector<AccuracyCase> AccuracyCases() {
  std::vector<AccuracyCase> cases;
  // The list holds character pointers; the loop variable turns each into a string.
  for (const std::string name : {"walk-start", "walk-start-left"}) {
    for (const std::uint64_t seed : testing::Seeds(3)) {
      for (const bool noisy : {false, true}) {
        cases.push_back({name, seed, noisy});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SeedsAndNoise, AnticipatoryPosturalAdjustmentAccuracy, ::testing::ValuesIn(AccuracyCases()),
                         [](const ::testing::TestParamInfo<AccuracyCase>& info) {
                           // The seed and the noise belong in the name because GoogleTest needs a
                           // distinct name for each instance of the suite.
                           std::string name = info.param.name + "_seed" + std::to_string(info.param.seed) +
                                              (info.param.noisy ? "_noisy" : "_clean");
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names: "walk-start-left" with seed 3 and noise becomes
                           // walk_start_left_seed3_noisy.
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// Where users are: a ten-minute walk after the start, foot sensors worn on
// the instep (pitched down and rolled), and a shorter first pass.
struct WalkStartVariant {
  std::string name;
  // A plain function pointer is enough, as the lambdas capture nothing.
  void (*change)(testing::WalkingSettings&);
};

// Each variant starts from the same named settings and seed, so it differs from the others only by
// its own change. The tolerances are those of the noisy accuracy cases.
TEST(AnticipatoryPosturalAdjustmentRun, LongWalksMountingsAndShortPassesKeepTheAdjustment) {
  std::vector<WalkStartVariant> variants{
      {"instep sensors",
       [](testing::WalkingSettings& w) {
         w.footSensorPitch = 20.0;
         w.footSensorRoll = 10.0;
       }},
      {"short passes, slow strides",
       [](testing::WalkingSettings& w) {
         w.passes = 4;
         w.stridesPerPass = 2;
         w.strideTime = 1.4;
         w.variability = 0.08;
       }},
  };
  if (!testing::SanitizedBuild()) {
    // The sanitizers would take minutes over the same code paths.
    variants.push_back({"ten minutes", [](testing::WalkingSettings& w) { w.stridesPerPass = 265; }});
  }
  for (const WalkStartVariant& v : variants) {
    SCOPED_TRACE(v.name);
    testing::WalkingSettings walking = testing::NamedWalkStartSettings("walk-start", 2);
    // Has to come before the scenario and the truth are built, since both are made from these
    // settings; a later change would leave the truth describing the unchanged walk.
    v.change(walking);
    const testing::Scenario scenario = testing::WalkingScenario(walking);
    testing::SimulationSettings settings;
    settings.seed = 2;
    settings.errors = testing::WalkNoise();
    const auto run = testing::OpenSimulatedWalk(testing::Simulate(scenario, settings));
    const testing::WalkStartTruth truth = testing::WalkStartTruthOf(scenario, walking);
    Apa apa(*run->monitorSet);
    apa.SetFirstTurnStart(FirstTurnSample(scenario.truth));
    apa.Analyze();
    EXPECT_FALSE(apa.leftFootLeads);
    // Fatal for the whole test: a variant without an adjustment also keeps the variants after it
    // from running.
    ASSERT_TRUE(apa.apa.has_value());
    testing::ExpectNear(double(apa.rightFirstStep.start), truth.feet[1].lowpassOnset * kWalkStartRate, 2.0);
    testing::ExpectNear(ApaMetric(apa, 265).values(0), truth.apaEnd - truth.apaStart, 0.15);
    testing::ExpectNearRelative(ApaMetric(apa, 269).values(0), truth.peakML, 0.1);
    testing::ExpectNearRelative(ApaMetric(apa, 268).values(0), truth.peakAP, 0.1);
  }
}

// Uses a clean walk that starts with the right foot, and compares what the files hold with what
// the analyser holds in memory.
TEST(AnticipatoryPosturalAdjustmentRun, WritesTheFiveMetricsAndItsSignals) {
  const AnalysedWalkStart analysed = AnalyseWalkStart(SimulateWalkStart("walk-start", 1, false));
  const auto& run = analysed.run;
  const Apa& apa = *analysed.apa;
  std::vector<int> codes;
  for (const Metric& metric : apa.apaMetrics) codes.push_back(static_cast<int>(metric.code));
  // The order counts in this comparison. The forward peak, 268, comes before 265, 266 and 267,
  // which carry its time.
  EXPECT_EQ(codes, (std::vector<int>{269, 268, 265, 266, 267}));
  // The results are found in apaMetrics only; the general list stays empty.
  EXPECT_TRUE(apa.metrics.empty());
  for (const std::string name : {"APA Duration", "First Step Duration", "First Step Range of Motion",
                                 "Maximum AP Acceleration", "Maximum ML Acceleration"}) {
    EXPECT_TRUE(WalkStartHasPath(run->output, "/Measures/Anticipatory Postural Adjustment/" + name)) << name;
  }
  for (const std::string name :
       {"stillPeriods", "accMLorig", "accAPorig", "accVorig", "accML", "accAP", "accV", "accML3Hz", "accAP3Hz",
        "accV3Hz", "gyroAPLeft", "gyroAPRight", "accMagLeft", "accMagRight", "firstStepSegment", "gyroAPLeftFirstStep",
        "gyroAPRightFirstStep", "apaCandidates", "apaSegment"}) {
    EXPECT_TRUE(WalkStartHasPath(run->details, "/Algorithms/APA/" + name)) << name;
  }
  // HDF5 may still hold written data in memory. The flush brings it to the disk before the same
  // file is opened a second time for reading.
  run->details->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File details = testing::OpenForReading(run->folder.File("details.h5"));
  EXPECT_EQ(testing::AttributeDouble(details, "/Algorithms/APA", "sampleRate"), kWalkStartRate);
  // The threshold depends on the recorded signal, so only its sign is checked.
  EXPECT_GT(testing::AttributeDouble(details, "/Algorithms/APA", "accMLThreshold"), 0.0);
  const std::vector<double> segment = testing::DataSetDoubles(details, "/Algorithms/APA/apaSegment");
  ASSERT_EQ(segment.size(), 2u);
  EXPECT_EQ(segment[0], double(apa.apa->start));
  EXPECT_EQ(segment[1], double(apa.apa->end));
  // The stored first step is that of the leading foot, here the right one, and runs from the onset
  // to the end of the swing, not to the step's own end.
  const Apa::StepSegment& leading = apa.rightFirstStep;
  EXPECT_EQ(testing::DataSetDoubles(details, "/Algorithms/APA/firstStepSegment"),
            (std::vector<double>{double(leading.start), double(leading.swingEnd)}));
  // Both ends of the segment belong to it, hence the 1: samples 10 to 20 are 11 values.
  EXPECT_EQ(testing::DataSetDoubles(details, "/Algorithms/APA/gyroAPLeftFirstStep").size(),
            apa.leftFirstStep.end - apa.leftFirstStep.start + 1);
  // Only the first still period is kept, of the standing before and after
  // the walk.
  std::vector<StillPeriod> found;
  // Detects the still periods again from the lumbar signals, with the default parameters and no
  // file to write to, to have the full list for comparison.
  DetectStillPeriods(run->monitorSet->GetSensorData(monitors::LumbarSpine, monitors::Accelerometer),
                     run->monitorSet->GetSensorData(monitors::LumbarSpine, monitors::Gyroscope), kWalkStartRate, found,
                     GetDefaultStillPeriodDetectionParameters(), nullptr, "");
  // With a single period in the recording, the one stored row would not show that the others were
  // left out.
  ASSERT_GT(found.size(), 1u);
  EXPECT_EQ(testing::DataSetDims(details, "/Algorithms/APA/stillPeriods"), (std::vector<hsize_t>{1, 2}));
  EXPECT_EQ(testing::DataSetDoubles(details, "/Algorithms/APA/stillPeriods"),
            (std::vector<double>{double(found[0].first), double(found[0].last)}));
}

// The -1 stands for a caller that never sets a turn; the other case passes the last sample. Both
// must end with the last sample as the turn's start.
TEST(AnticipatoryPosturalAdjustmentRun, WithoutATurnTheWholeRecordingIsSearched) {
  const WalkStart walkStart = SimulateWalkStart("walk-start", 2, false);
  const AnalysedWalkStart withTurn = AnalyseWalkStart(walkStart);
  const Apa& reference = *withTurn.apa;
  // The index of the last sample, one less than the number of samples.
  const int last = static_cast<int>(withTurn.run->monitorSet->GetNoSamples()) - 1;
  for (const int passed : {-1, last}) {
    SCOPED_TRACE(passed);
    const auto run = testing::OpenSimulatedWalk(walkStart.recording);
    Apa apa(*run->monitorSet);
    if (passed != -1) apa.SetFirstTurnStart(passed);
    apa.Analyze();
    EXPECT_EQ(apa.firstTurnStart, last);
    // The onset must be the same to the sample as with the turn known. The adjustment itself is
    // only required to exist, together with its five metrics.
    EXPECT_EQ(apa.rightFirstStep.start, reference.rightFirstStep.start);
    ASSERT_TRUE(apa.apa.has_value());
    ASSERT_EQ(apa.apaMetrics.size(), 5u);
  }
}

// Both analyses read the same noisy recording, so the files are the only difference between them,
// and the tolerance of 0 demands equal numbers.
TEST(AnticipatoryPosturalAdjustmentRun, WithoutADetailsFileTheResultsAreTheSame) {
  const WalkStart walkStart = SimulateWalkStart("walk-start", 3, true);
  const AnalysedWalkStart with = AnalyseWalkStart(walkStart);
  const AnalysedWalkStart without = AnalyseWalkStart(walkStart, false);
  const Apa& a = *with.apa;
  const Apa& b = *without.apa;
  // Fatal, because the loop indexes both lists with one counter.
  ASSERT_EQ(a.apaMetrics.size(), b.apaMetrics.size());
  for (std::size_t k = 0; k < a.apaMetrics.size(); ++k) {
    testing::ExpectNear(b.apaMetrics[k].values, a.apaMetrics[k].values, 0.0);
    testing::ExpectNear(b.apaMetrics[k].times, a.apaMetrics[k].times, 0.0);
  }
}

struct OutcomeCase {
  std::string name;
  MessageCode code;
  // Whether the failure is also stored as a message in the output and the details file, besides
  // being thrown to the caller.
  bool inFiles;
};

// Each scenario spoils the start in its own way and must give its own code. No metric may be left
// in memory or in the files; the turn at the start is the one failure that leaves no message in
// them.
TEST(AnticipatoryPosturalAdjustmentRun, FailuresAtTheRecordingStart) {
  const std::vector<OutcomeCase> cases{
      {"walk-start-turn", TURN_AT_RECORDING_START, false},
      {"walk-start-restless", NOT_STILL_AT_RECORDING_START, true},
      {"walk-start-plain", NO_APAS_DETECTED, true},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WalkStart walkStart = SimulateWalkStart(c.name, 1, true);
    const auto run = testing::OpenSimulatedWalk(walkStart.recording);
    Apa apa(*run->monitorSet);
    apa.SetFirstTurnStart(FirstTurnSample(walkStart.scenario.truth));
    const Message message = testing::ThrownMessage([&] { apa.Analyze(); });
    EXPECT_EQ(message.code, c.code);
    EXPECT_TRUE(apa.apaMetrics.empty());
    for (const auto& file : {run->output, run->details}) {
      // The group is looked up first, because HDF5 can only search for a name inside a group that
      // exists. The short circuit skips the second lookup when the group is absent.
      EXPECT_EQ(file->nameExists("/Messages") && file->nameExists("/Messages/" + message.name), c.inFiles);
      EXPECT_FALSE(file->nameExists("/Measures"));
    }
    // The candidates can still be read after the failure, which shows that the scan had finished
    // and that the recording was refused with more than four excursions found.
    if (c.code == NOT_STILL_AT_RECORDING_START) {
      EXPECT_GT(apa.candidates.size(), 4u);
    }
  }
}

// A walk start whose adjustment is changed by `change`, analysed with the
// first turn's start; the run and its files are kept for the checks.
std::unique_ptr<testing::GaitRun> RunChangedWalkStart(void (*change)(testing::WalkingSettings&),
                                                      std::unique_ptr<Apa>& apa, Message& failure,
                                                      const AnticipatoryPosturalAdjustmentSettings& settings = {}) {
  // The scenario and the turn handed to the analyser both come from the changed settings, and the
  // simulation gets no noise, so the outcome depends on the change alone.
  testing::WalkingSettings walking = testing::NamedWalkStartSettings("walk-start", 1);
  change(walking);
  const testing::Scenario scenario = testing::WalkingScenario(walking);
  auto run = testing::OpenSimulatedWalk(testing::Simulate(scenario, {}));
  // Stored through the caller's reference before the analysis starts, so that the caller can look
  // at partial results after a failure.
  apa = std::make_unique<Apa>(*run->monitorSet, settings);
  apa->SetFirstTurnStart(FirstTurnSample(scenario.truth));
  // The failure is copied out instead of ending the test. After a successful run the caller's
  // Message is untouched and still has its initial code; other exceptions pass through.
  try {
    apa->Analyze();
  } catch (const Message& message) {
    failure = message;
  }
  return run;
}

// The movement is a proper candidate, but too strong to be accepted. The refusal must come after
// the selection and before the metrics.
TEST(AnticipatoryPosturalAdjustmentRun, TooMuchLateralMovementFailsBeforeAnyMetric) {
  std::unique_ptr<Apa> apa;
  Message failure;
  // 0.06 m in 0.5 s: a lateral peak of about 1.4 m/s2.
  const auto run = RunChangedWalkStart([](testing::WalkingSettings& w) { w.apaShift = 0.06; }, apa, failure);
  EXPECT_EQ(failure.code, NOT_STILL_AT_RECORDING_START);
  // The restless start ends with the same code, so the text is needed to tell this refusal from
  // that one.
  EXPECT_NE(failure.specificMessage.find("too much medio-lateral movement"), std::string::npos);
  // The adjustment had already been selected when its peak was found too large, and it stays
  // readable.
  EXPECT_TRUE(apa->apa.has_value());
  EXPECT_TRUE(apa->apaMetrics.empty());
  // Unlike the restless start, this failure reaches the caller only: the files get neither a
  // message nor any result.
  for (const auto& file : {run->output, run->details}) {
    EXPECT_FALSE(file->nameExists("/Messages"));
    EXPECT_FALSE(file->nameExists("/Measures"));
    EXPECT_FALSE(file->nameExists("/Metrics"));
  }
}

TEST(AnticipatoryPosturalAdjustmentRun, AnExcursionJustBeforeTheOnsetIsNoAdjustment) {
  // With the default settings a candidate starting within the 0.1 s margin
  // before the onset lasts at most 0.1 s (it ends at the onset) and is
  // dropped; a wider margin lets a brief shift ending at the heel-off (its
  // excursion starts about 0.17 s before the onset) belong to the step.
  AnticipatoryPosturalAdjustmentSettings settings;
  // At 128 Hz this margin is 32 samples. The excursion starts about 22 samples before the onset
  // and so falls inside it; with the default margin of 0.1 s, about 13 samples, it would lie
  // outside.
  settings.onsetMargin = 0.25;
  std::unique_ptr<Apa> apa;
  Message failure;
  const auto run = RunChangedWalkStart(
      [](testing::WalkingSettings& w) {
        w.apaDuration = 0.1;
        w.apaShift = 0.0015;
        w.apaForward = 0.0;
      },
      apa, failure, settings);
  EXPECT_EQ(failure.code, NO_MESSAGE) << failure.name;
  // Shows that the scan did find the excursion, so the missing adjustment below is the work of the
  // selection.
  ASSERT_FALSE(apa->candidates.empty());
  EXPECT_FALSE(apa->apa.has_value());
  // Without an adjustment there are no peaks and no duration to report, but the first step's two
  // metrics are still given.
  ASSERT_EQ(apa->apaMetrics.size(), 2u);
  EXPECT_EQ(static_cast<int>(apa->apaMetrics[0].code), 266);
  EXPECT_EQ(static_cast<int>(apa->apaMetrics[1].code), 267);
  for (const Metric& metric : apa->apaMetrics) {
    // These times normally come from the forward peak. With no peak they are NaN, while the
    // values, taken from the foot alone, remain real numbers.
    EXPECT_TRUE(std::isnan(metric.epochDays(0)));
    EXPECT_TRUE(std::isnan(metric.times(0)));
    EXPECT_FALSE(std::isnan(metric.values(0)));
  }
  run->details->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File details = testing::OpenForReading(run->folder.File("details.h5"));
  const std::vector<double> segment = testing::DataSetDoubles(details, "/Algorithms/APA/apaSegment");
  // The data set keeps its two entries even without an adjustment. They are tested with isnan
  // because NaN does not compare equal to itself.
  ASSERT_EQ(segment.size(), 2u);
  EXPECT_TRUE(std::isnan(segment[0]) && std::isnan(segment[1]));
  EXPECT_TRUE(run->output->nameExists("/Measures/Anticipatory Postural Adjustment/First Step Duration"));
  EXPECT_FALSE(run->output->nameExists("/Measures/Anticipatory Postural Adjustment/APA Duration"));
}

// The onset and the peak before the swing are cut away, so the leading foot's rate has no
// beginning of the step to find.
TEST(AnticipatoryPosturalAdjustmentRun, ARecordingStartingInTheFirstSwingHasNoFirstStep) {
  WalkStart walkStart = SimulateWalkStart("walk-start", 1, false);
  // Cut the recording to start in the middle of the leading (right) foot's
  // first swing.
  const testing::FirstStepTruth& right = walkStart.truth.feet[1];
  // Halfway between the peaks on either side of the swing: with peaks at 2.0 s and 2.6 s the cut
  // is at 2.3 s, which is sample 294.
  const auto first =
      static_cast<arma::uword>(std::lround(0.5 * (right.preSwingPeak + right.postSwingPeak) * kWalkStartRate));
  // All sensors and all their signals lose the same samples, so that they stay aligned with each
  // other.
  for (testing::SimulatedSensor& sensor : walkStart.recording.sensors) {
    // Read before the cuts: the next line already shortens the accelerometer's matrix, and the
    // other signals still need the old last row.
    const arma::uword last = sensor.accelerometer.n_rows - 1;
    // rows() is a view into the matrix being assigned to; eval() makes a separate copy before the
    // old content is replaced.
    sensor.accelerometer = sensor.accelerometer.rows(first, last).eval();
    sensor.gyroscope = sensor.gyroscope.rows(first, last).eval();
    sensor.magnetometer = sensor.magnetometer.rows(first, last).eval();
    sensor.orientation = sensor.orientation.rows(first, last).eval();
    // Removes samples 0 to first - 1 and so leaves as many time stamps as rows.
    sensor.timeStamps.erase(sensor.timeStamps.begin(), sensor.timeStamps.begin() + first);
  }
  const auto run = testing::OpenSimulatedWalk(walkStart.recording);
  Apa apa(*run->monitorSet);
  testing::LogCapture log(1);
  // No turn is set, since the scenario's turn time counts from the uncut start. The recording is
  // searched to its end.
  const Message message = testing::ThrownMessage([&] { apa.Analyze(); });
  EXPECT_EQ(message.code, INSUFFICIENT_STEPS_DETECTED);
  EXPECT_TRUE(log.Contains("Could not catch the foot lift")) << log.Text();
  EXPECT_TRUE(log.Contains("Caught an qumo::Message while looking for the first step. Rethrowing."));
}

// The comparison of the onsets must have a fixed outcome for a tie. Running it from both scenarios
// shows that the result does not depend on which foot was simulated to lead.
TEST(AnticipatoryPosturalAdjustmentRun, EqualOnsetsMakeTheRightFootLead) {
  for (const std::string name : {"walk-start", "walk-start-left"}) {
    SCOPED_TRACE(name);
    WalkStart walkStart = SimulateWalkStart(name, 1, false);
    // Both feet carry the leading foot's signals.
    const bool rightFirst = name == "walk-start";
    const testing::SensorSite leader = rightFirst ? testing::SensorSite::RightFoot : testing::SensorSite::LeftFoot;
    const testing::SensorSite follower = rightFirst ? testing::SensorSite::LeftFoot : testing::SensorSite::RightFoot;
    // These point into the recording's own list of sensors. They stay valid because the list is
    // not resized afterwards.
    testing::SimulatedSensor* from = nullptr;
    testing::SimulatedSensor* to = nullptr;
    for (testing::SimulatedSensor& sensor : walkStart.recording.sensors) {
      if (sensor.site == leader) from = &sensor;
      if (sensor.site == follower) to = &sensor;
    }
    ASSERT_TRUE(from != nullptr && to != nullptr);
    // Only the acceleration and the rotation rate are copied, which is enough to give both feet
    // the same onset.
    to->accelerometer = from->accelerometer;
    to->gyroscope = from->gyroscope;
    const AnalysedWalkStart analysed = AnalyseWalkStart(walkStart);
    EXPECT_EQ(analysed.apa->leftFirstStep.start, analysed.apa->rightFirstStep.start);
    // In the "-left" scenario too, although the simulated walker began with the left foot.
    EXPECT_FALSE(analysed.apa->leftFootLeads);
  }
}

// The callers run their turn detection between construction and Analyze,
// and that detection declares the sensors it needs in place of these.
TEST(AnticipatoryPosturalAdjustmentRun, AnotherAnalysersRequirementsInBetweenDoNotStopIt) {
  const WalkStart walkStart = SimulateWalkStart("walk-start", 1, false);
  const auto run = testing::OpenSimulatedWalk(walkStart.recording);
  Apa apa(*run->monitorSet);
  // Asks for the lumbar sensor alone, without the feet, after the analyser was built and before it
  // runs. The analysis must still get at its foot signals.
  run->monitorSet->CheckRequirements({monitors::Requirement::At(monitors::LumbarSpine).Inertial()});
  apa.SetFirstTurnStart(FirstTurnSample(walkStart.scenario.truth));
  testing::LogCapture log(2);
  apa.Analyze();
  EXPECT_EQ(apa.apaMetrics.size(), 5u);
  // The closing log line shows that the analysis ran to its end.
  EXPECT_TRUE(log.Contains("Leaving  qumo::AnticipatoryPosturalAdjustment::Analyze()")) << log.Text();
}

TEST(AnticipatoryPosturalAdjustmentRun, AFirstTurnStartPastTheEndIsRefused) {
  const WalkStart walkStart = SimulateWalkStart("walk-start", 1, false);
  const auto run = testing::OpenSimulatedWalk(walkStart.recording);
  Apa apa(*run->monitorSet);
  // The number of samples is one past the last index and so the smallest value that is too large;
  // the last index itself is accepted by the test without a turn.
  apa.SetFirstTurnStart(static_cast<int>(run->monitorSet->GetNoSamples()));
  // The setter takes the value without complaint and Analyze refuses it, leaving the message in
  // both files.
  EXPECT_EQ(testing::ThrownMessage([&] { apa.Analyze(); }).code, INVALID_OBJECT);
  EXPECT_TRUE(run->output->nameExists("/Messages/INVALID_OBJECT"));
  EXPECT_TRUE(run->details->nameExists("/Messages/INVALID_OBJECT"));
}

// Everything but the rate is the ordinary walk start, and the refusal comes from the constructor,
// before any turn is set or analysis run.
TEST(AnticipatoryPosturalAdjustmentRun, AnotherSampleRateIsRefusedWhenBuilt) {
  testing::SimulationSettings settings;
  settings.sampling.sampleRate = 100.0;
  const auto run =
      testing::OpenSimulatedWalk(testing::Simulate(testing::NamedWalkStartScenario("walk-start", 1), settings));
  EXPECT_EQ(testing::ThrownMessage([&] { Apa apa(*run->monitorSet); }).code, INVALID_SAMPLE_RATE);
}

TEST(AnticipatoryPosturalAdjustmentRun, AnUpsideDownLumbarSensorGivesTheSameSignals) {
  const WalkStart walkStart = SimulateWalkStart("walk-start", 1, true);
  // A full copy, so that the original recording stays as it was for the comparison.
  testing::SimulatedRecording turned = walkStart.recording;
  for (testing::SimulatedSensor& sensor : turned.sensors) {
    if (sensor.site == testing::SensorSite::LumbarSpine) {
      // Half a turn about the sensor's z (AP) axis: x and y change sign.
      for (arma::mat* signal : {&sensor.accelerometer, &sensor.gyroscope, &sensor.magnetometer}) {
        // Columns 0, 1 and 2 are x, y and z. The turn leaves the z column unchanged.
        signal->col(0) *= -1.0;
        signal->col(1) *= -1.0;
      }
    }
  }
  const auto plainRun = testing::OpenSimulatedWalk(walkStart.recording);
  const auto turnedRun = testing::OpenSimulatedWalk(turned);
  Apa plain(*plainRun->monitorSet);
  Apa upsideDown(*turnedRun->monitorSet);
  // Runs before the log is captured, so the message looked for below can only come from the turned
  // sensor. Neither analyser is given a turn, so both search the whole recording.
  plain.Analyze();
  testing::LogCapture log(2);
  upsideDown.Analyze();
  EXPECT_TRUE(log.Contains("The lumbar sensor may have been worn upside down.")) << log.Text();
  // Pairs of pointers, so that the signals are compared in place and not copied into the list.
  for (const auto& [a, b] : {std::make_pair(&plain.signals.accML, &upsideDown.signals.accML),
                             std::make_pair(&plain.signals.accAP, &upsideDown.signals.accAP),
                             std::make_pair(&plain.signals.accV, &upsideDown.signals.accV),
                             std::make_pair(&plain.signals.accML3Hz, &upsideDown.signals.accML3Hz)}) {
    // Sign changes are exact in floating point, so almost no difference is allowed. The metrics
    // below are computed from these signals in further steps and get a wider margin.
    testing::ExpectNear(*b, *a, 1e-12);
  }
  ASSERT_EQ(upsideDown.apaMetrics.size(), plain.apaMetrics.size());
  for (std::size_t k = 0; k < plain.apaMetrics.size(); ++k) {
    testing::ExpectNear(upsideDown.apaMetrics[k].values, plain.apaMetrics[k].values, 1e-9);
  }
}

}  // namespace
}  // namespace qumo
