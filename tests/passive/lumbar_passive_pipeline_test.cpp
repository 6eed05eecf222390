// The passive lumbar analyser's whole run on a short simulated day: every
// stage, both outcome periods in the output and details files, a second run,
// and the refusals that leave no metric behind.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "metrics/metric_details_prefix.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Runs the analyser's full chain through Analyze on simulated walking days and checks the flags,
// sequences and metrics in memory, then what reached the output and details files. This helper
// fixes one set of algorithms, so that the first run and the repeated run share the same
// configuration. The files are read only after the recording is closed. The other tests pass their
// own algorithms to reach the path without turn detection and the refusals.
void AnalyzeWithDetectorA(LumbarPassive& lumbar) {
  lumbar.Analyze(LumbarPassive::GSDA, LumbarPassive::HKLeeImproved, LumbarPassive::KFactor4587,
                 LumbarPassive::MobiliseD, LumbarPassive::GyroscopeZ);
}

TEST(LumbarPassivePipeline, OneCallGivesEveryOutcomeOfBothPeriodsInBothFiles) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false));
  LumbarPassive lumbar(*run->set);
  // Four sequences, while the day has three bouts, so a leftover or an appended result would show
  // in the count below.
  lumbar.SetGaitSequences(testing::Sequences({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}, {7.0, 8.0}}));
  AnalyzeWithDetectorA(lumbar);
  for (const bool flag : {lumbar.gaitSequencesDetected, lumbar.initialContactsDetected, lumbar.turnsDetected,
                          lumbar.cadenceEstimated, lumbar.strideLengthEstimated, lumbar.leftRightClassified}) {
    EXPECT_TRUE(flag);
  }
  // The injected sequences are gone: the three walking bouts are found.
  EXPECT_EQ(lumbar.gaitSequences.size(), 3u);
  // 26 outcomes for each of the two periods.
  ASSERT_EQ(lumbar.metrics.size(), 52u);
  std::map<std::string, int> identifiers;
  for (const Metric& metric : lumbar.metrics) ++identifiers[metric.identifier];
  // Every metric needs an identifier of its own, across both periods, so that none can be taken
  // for another.
  EXPECT_EQ(identifiers.size(), 52u);
  const std::vector<Metric> metrics = lumbar.metrics;
  std::map<int, double> bouts;
  for (const Metric& metric : metrics) {
    if (static_cast<int>(metric.code) == 406) bouts[static_cast<int>(metric.aggregationPeriod)] = metric.values(0, 0);
  }
  // All three bouts fall on the first local day, so its row equals the value of the recording.
  EXPECT_EQ(bouts[0], 3.0);
  EXPECT_EQ(bouts[1], 3.0);

  run->Close();
  const H5::H5File output = testing::OpenForReading(run->OutputPath());
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  for (const Metric& metric : metrics) {
    SCOPED_TRACE(metric.identifier);
    ASSERT_TRUE(output.nameExists(metric.path));
    // A flag of 0 marks a valid row, so the attribute must equal the number of zero flags.
    const auto valid = static_cast<double>(arma::accu(metric.validityFlags == 0u));
    EXPECT_EQ(testing::AttributeDouble(output, metric.path, "nValidValues"), valid);
    const bool daily = static_cast<int>(metric.aggregationPeriod) == 1;
    const std::string group = MetricDetailsPrefix(metric) + (daily ? "Daily/" : "Recording/") + metric.name;
    // rfind with position 0 can match only at the start of the string, which makes this a prefix
    // test.
    EXPECT_EQ(
        group.rfind(
            daily ? "/Metrics/LumbarPassive/Lumbar Spine/Daily/" : "/Metrics/LumbarPassive/Lumbar Spine/Recording/", 0),
        0u);
    // Tolerance 0: the details file must hold the values exactly as they were in memory.
    testing::ExpectNear(arma::vec(testing::DataSetDoubles(details, group + "/values")), arma::vec(metric.values), 0.0);
  }
}

// CalculateDMOs appends, so a second run has to drop the metrics of the first. Otherwise 104 would
// be held instead of 52.
TEST(LumbarPassivePipeline, ASecondRunGivesEachMetricOnceAndTheSameValues) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(2, true));
  LumbarPassive lumbar(*run->set);
  AnalyzeWithDetectorA(lumbar);
  const std::vector<Metric> first = lumbar.metrics;
  AnalyzeWithDetectorA(lumbar);
  ASSERT_EQ(lumbar.metrics.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(lumbar.metrics[i].identifier, first[i].identifier);
    testing::ExpectNear(lumbar.metrics[i].values, first[i].values, 0.0);
  }
}

TEST(LumbarPassivePipeline, WithoutTurnDetectionNoTurnIsCounted) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false), false);
  LumbarPassive lumbar(*run->set);
  // Four injected turns, so a count of 0 below proves that the run discards them.
  lumbar.SetTurns(std::vector<LumbarPassive::Turn>(4));
  lumbar.Analyze(LumbarPassive::GSDB, LumbarPassive::ShinImproved, LumbarPassive::KFactor4990,
                 LumbarPassive::NoTurnDetection, LumbarPassive::GyroscopeX);
  // Choosing no detection still completes the stage. Were the flag left off, 405 would be missing
  // from both periods and only 50 metrics would remain. As it is, 405 is a valid 0 and not an
  // unknown value.
  EXPECT_TRUE(lumbar.turnsDetected);
  EXPECT_TRUE(lumbar.turns.empty());
  ASSERT_EQ(lumbar.metrics.size(), 52u);
  for (const Metric& metric : lumbar.metrics) {
    if (static_cast<int>(metric.code) == 405) {
      EXPECT_EQ(metric.values(0, 0), 0.0);
      EXPECT_EQ(metric.validityFlags(0, 0), 0u);
    }
  }
}

struct PipelineRefusal {
  std::string name;
  bool upsideDown;
  LumbarPassive::GaitSequenceAlgorithm detector;
  MessageCode code;
  // The literal value of the code, kept apart from the enumerator so that renumbering the message
  // codes fails the test.
  int number;
};

// One refusal comes from an argument and one from the recorded data. Both must leave the analyser
// without sequences or metrics.
TEST(LumbarPassivePipeline, ARefusedRunWritesNoMetric) {
  const std::vector<PipelineRefusal> refusals = {
      {"unknown detector", false, static_cast<LumbarPassive::GaitSequenceAlgorithm>(2), INVALID_ARGUMENT, 35},
      {"sensor upside down", true, LumbarPassive::GSDA, SENSOR_MISORIENTED, 42},
  };
  for (const PipelineRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    testing::LumbarDaySettings settings = testing::ThreeBoutDay(1, false);
    settings.upsideDown = refusal.upsideDown;
    const auto run = testing::OpenLumbarDay(settings);
    LumbarPassive lumbar(*run->set);
    // An injected sequence that must be gone after the refusal, so old input cannot pass for a
    // result of the failed run.
    lumbar.SetGaitSequences(testing::Sequences({{10.0, 20.0}}));
    const Message message = testing::ThrownMessage([&] {
      lumbar.Analyze(refusal.detector, LumbarPassive::HKLeeImproved, LumbarPassive::KFactor4587,
                     LumbarPassive::MobiliseD, LumbarPassive::GyroscopeZ);
    });
    EXPECT_EQ(message.code, refusal.code);
    EXPECT_EQ(static_cast<int>(message.code), refusal.number);
    EXPECT_FALSE(lumbar.gaitSequencesDetected);
    EXPECT_TRUE(lumbar.gaitSequences.empty());
    EXPECT_TRUE(lumbar.metrics.empty());
    run->Close();
    for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
      const H5::H5File file = testing::OpenForReading(path);
      // The refusal is recorded in both files under the name of the message, while no metric or
      // measure group is created.
      EXPECT_TRUE(file.nameExists("/Messages/" + message.name)) << path;
      EXPECT_FALSE(file.nameExists("/Metrics")) << path;
      EXPECT_FALSE(file.nameExists("/Measures")) << path;
    }
  }
}

}  // namespace
}  // namespace qumo
