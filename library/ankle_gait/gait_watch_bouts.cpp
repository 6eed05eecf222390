/*
 * Runs the gait pipeline on each potential bout and gathers the results into one set of metrics, a
 * bout table and a bout event. For each bout the segment is narrowed, the pipeline runs under a
 * guard, and the segment is restored before the results are judged and merged. The feet merge
 * valid bouts only, whereas the ankles merge every bout. Bouts must be handled in time order,
 * because merging refuses epoch days that do not follow those already held. Both detectors end in
 * the same finishing step, which rebases the times before the statistics are made.
 */
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "ankle_gait/gait_watch.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// ReadExclusionPeriods spells the same path again as a group and a link name when it tests for
// existence, so the two must change together.
const char kExclusionPeriodsPath[] = "/Metadata/Exclusion Periods/epochDays";

// While one bout's pipeline runs: the recording's output file is held aside,
// so that the bout's own results do not reach it, and on leaving (also by an
// exception) the segment and the output file are restored as found.
class BoutScope {
 public:
  // Moving the pointer out leaves the set without an output file, while this object keeps the file
  // alive until the destructor hands it back.
  explicit BoutScope(monitors::MonitorSet& monitorSet)
      : monitorSet_(monitorSet),
        segmentStart_(monitorSet.segmentStart),
        segmentEnd_(monitorSet.segmentEnd),
        outputFile_(std::move(monitorSet.outputFile)) {
    monitorSet.outputFile.reset();
  }
  BoutScope(const BoutScope&) = delete;
  BoutScope& operator=(const BoutScope&) = delete;
  ~BoutScope() {
    monitorSet_.segmentStart = segmentStart_;
    monitorSet_.segmentEnd = segmentEnd_;
    monitorSet_.outputFile = std::move(outputFile_);
  }

 private:
  monitors::MonitorSet& monitorSet_;
  std::uint32_t segmentStart_;
  std::uint32_t segmentEnd_;
  std::shared_ptr<H5::H5File> outputFile_;
};

// Runs a bout's pipeline: a std::logic_error (a fault of the code, not of the
// data) is reported and thrown on, memory exhaustion (a failure of the whole
// run) thrown on; every other failure is left to the bout's judgement on what
// the pipeline reached.
template <typename Pipeline>
void RunGuarded(const std::string& caughtText, Pipeline&& pipeline) {
  // Handlers are tried from the top, so a Message ends here quietly, whatever it derives from. The
  // caller then sees only what the pipeline had stored before it failed.
  try {
    pipeline();
  } catch (const Message&) {
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR << caughtText;
    QUMO_LOG_ERROR << "Here is the reported error: " << error.what();
    std::printf("Caught a logic error: '%s' Best to investigate. \n", error.what());
    // A new plain std::logic_error is thrown, so callers get the text but not a derived type such
    // as std::out_of_range.
    throw std::logic_error(error.what());
  } catch (const std::bad_alloc&) {
    // Without this handler the catch-all below would swallow the memory failure and the run would
    // go on.
    throw;
  } catch (...) {
  }
}

// The exclusion periods of the details file, E x 2 start and end epoch days;
// empty without a details file or the data set.
arma::mat ReadExclusionPeriods(const std::shared_ptr<H5::H5File>& detailsFile) {
  static const std::string kReadExclusionPeriodsName = "qumo::GaitWatchFeet::DetectGait()";
  if (!detailsFile || !hdf::H5LinkExists(detailsFile, "/Metadata/Exclusion Periods", "epochDays")) {
    return arma::mat(0, 2);
  }
  const arma::mat periods = hdf::ReadH5Matrix(detailsFile, kExclusionPeriodsPath, -1, -1);
  // An empty data set counts as no periods, whatever its shape, so this comes before the check for
  // two columns.
  if (periods.is_empty()) {
    return arma::mat(0, 2);
  }
  // The loop runs only while `ordered` holds, so the second column is never read from a matrix of
  // another width. A period whose start equals its end is accepted.
  bool ordered = periods.n_cols == 2 && periods.is_finite();
  for (arma::uword l = 0; ordered && l < periods.n_rows; ++l) {
    ordered = periods(l, 0) <= periods(l, 1);
  }
  if (!ordered) {
    Raise(kReadExclusionPeriodsName, nullptr, detailsFile, INVALID_FILE,
          std::string("The data set ") + kExclusionPeriodsPath + " (" + std::to_string(periods.n_rows) + " x " +
              std::to_string(periods.n_cols) +
              ") must hold one row of finite start and end epoch days per period, the start not after the end.");
  }
  return periods;
}

bool IsExcluded(const arma::mat& periods, double start, double end) {
  for (arma::uword l = 0; l < periods.n_rows; ++l) {
    if (periods(l, 1) >= start && end > periods(l, 0)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// `countFill` is what a bout shows when the caller never fills in its counts and duration.
// Validity starts at 0, so a bout is not valid until a caller marks it.
GaitWatch::BoutTable::BoutTable(arma::uword n, double countFill)
    : validity(n, arma::fill::zeros),
      epochDays(n, 2, arma::fill::zeros),
      strideCounts(n, arma::fill::value(countFill)),
      strideValidCounts(n, arma::fill::value(countFill)),
      durations(n, arma::fill::value(countFill)) {}

void GaitWatchFeet::ProcessBout(gt::GaitTrack& track) { track.ProcessData(); }

void GaitWatchAnkles::AnalyzeBout(AnkleTrack& track) { track.Analyze(); }

void GaitWatchFeet::DetectGait() {
  static const std::string kFeetDetectGaitName = "qumo::GaitWatchFeet::DetectGait()";
  const ScopedLog scopedLog(kFeetDetectGaitName);
  FindPotentialBouts();
  const arma::uword n = potentialBouts.size();
  // Read before the loop, so that a malformed data set stops the run before any pipeline has
  // started.
  const arma::mat exclusionPeriods = ReadExclusionPeriods(detailsFileHandle);

  // Rows of excluded or rejected bouts keep NaN, which the summaries leave out because they add up
  // finite values only.
  BoutTable table(n, arma::datum::nan);
  BoutEpochDays(table);
  // Cleared so that the joins below start from nothing. The column counts are set even without
  // rows, to match the matrices appended later.
  allStepsEpochDays.set_size(0);
  validLinkedStepEpochDays.set_size(0, 2);
  validStridePairEpochDays.set_size(0, 4);
  double totalStrides = 0.0;
  double totalFootTurns = 0.0;
  for (arma::uword k = 0; k < n; ++k) {
    const double start = table.epochDays(k, 0);
    const double end = table.epochDays(k, 1);
    // Declared outside the inner block because the results are read after the scope has restored
    // the segment and the output file.
    std::unique_ptr<gt::GaitTrack> track;
    {
      const BoutScope scope(monitorSet);
      monitorSet.SetSegmentEpochDayStart(start);
      monitorSet.SetSegmentEpochDayEnd(end);
      // Construction lies outside the guard, so an exception here ends the whole run, though the
      // scope still restores the segment.
      track = std::make_unique<gt::GaitTrack>(monitorSet);
      RunGuarded("ProcessGaitData - GaitTrack::ProcessData Caught a std::logic_error. Probably thrown by Armadillo.",
                 [&] { ProcessBout(*track); });
    }
    // Tested before the stride count, so an excluded bout is marked 2 however few strides it has.
    // Nothing of it is merged.
    if (IsExcluded(exclusionPeriods, start, end)) {
      table.validity[k] = 2;
      QUMO_LOG_DEBUG << "Excluded bout " << (k + 1) << " because it met the exclusion criteria";
      continue;
    }
    // Three valid linked strides are the least that pass. A bout whose pipeline failed early is
    // judged by the same count.
    if (track->GetNoValidLinkedStrides() <= 2) {
      continue;
    }
    QUMO_LOG_DEBUG << "Found a valid bout: " << (k + 1) << " of " << n;
    table.validity[k] = 1;
    totalStrides += track->strides.size();
    totalFootTurns += track->footTurns.size();
    const arma::mat stridePairs = track->GetValidStridePairEpochDays();
    allStepsEpochDays = arma::join_cols(allStepsEpochDays, track->GetAllStepsEpochDays());
    validLinkedStepEpochDays = arma::join_cols(validLinkedStepEpochDays, track->GetValidLinkedStepEpochDays());
    validStridePairEpochDays = arma::join_cols(validStridePairEpochDays, stridePairs);
    MergeBoutMetrics(track->GetMetrics(), k, true);
    const arma::mat steps = track->GetStepEpochDays();
    table.strideCounts[k] = steps.n_rows;
    table.strideValidCounts[k] = stridePairs.n_rows;
    // Walking time runs from the first row's first step to the last row's second, so the margin
    // around the bout is not counted.
    table.durations[k] = (steps(steps.n_rows - 1, 1) - steps(0, 0)) * kSecondsPerDay;
  }
  FinishDetection(table, totalStrides, totalFootTurns);
}

void GaitWatchAnkles::DetectGait() {
  static const std::string kAnklesDetectGaitName = "qumo::GaitWatchAnkles::DetectGait()";
  const ScopedLog scopedLog(kAnklesDetectGaitName);
  FindPotentialBouts();
  const arma::uword n = potentialBouts.size();
  QUMO_LOG_DEBUG << "Number of Potential Bouts = " << n;

  const DetailsGroup boutDetection(detailsFileHandle, detailsPath + "/PotentialBoutDetection");
  arma::uvec iStarts(n);
  arma::uvec nSamples(n);
  BoutTable table(n, 0.0);
  BoutEpochDays(table);
  for (arma::uword k = 0; k < n; ++k) {
    iStarts[k] = potentialBouts[k].iStart;
    nSamples[k] = potentialBouts[k].nSamples;
  }
  // Written before any pipeline runs, so the potential bouts are on record even if a later bout
  // ends the run.
  boutDetection.Write("iStarts", iStarts);
  boutDetection.Write("nSamples", nSamples);
  boutDetection.Write("boutEpochDays", table.epochDays);

  double totalStrides = 0.0;
  for (arma::uword k = 0; k < n; ++k) {
    const double start = table.epochDays(k, 0);
    const double end = table.epochDays(k, 1);
    std::unique_ptr<AnkleTrack> track;
    {
      const BoutScope scope(monitorSet);
      monitorSet.SetSegmentEpochDayStart(start);
      monitorSet.SetSegmentEpochDayEnd(end);
      track = std::make_unique<AnkleTrack>(monitorSet);
      // Must come before the analysis, so that the single bout writes no details of its own.
      track->detailsFile.reset();
      RunGuarded("Caught a std::logic_error. Probably thrown by Armadillo.", [&] { AnalyzeBout(*track); });
    }
    const double p = track->stridePairs.size();
    if (p > 0) {
      table.validity[k] = 1;
    }
    totalStrides += p;
    // Metrics are merged even for a bout without stride pairs. Passing false leaves the times of a
    // code seen for the first time unchecked.
    MergeBoutMetrics(track->GetMetrics(), k, false);
    table.strideCounts[k] = p;
    table.strideValidCounts[k] = p;
    // Unlike for the feet, this spans the whole bout with its margin, from first to last sample:
    // 1281 evenly spaced samples at 128 Hz make 10 s.
    table.durations[k] = (end - start) * kSecondsPerDay;
    QUMO_LOG_DEBUG << "Bout " << k << " of " << n;
    QUMO_LOG_DEBUG << "AnkleTrack No. Stride Pairs = " << p;
    QUMO_LOG_DEBUG << "epochDaySegmentStart        = " << start;
    QUMO_LOG_DEBUG << "epochDaySegmentEnd          = " << end;
    QUMO_LOG_DEBUG << "Duration                    = " << table.durations[k] << " seconds";
    if (!metrics.empty()) {
      QUMO_LOG_DEBUG << "Bout " << k << " of " << n << " has " << metrics.front().values.n_elem << " "
                     << metrics.front().name << " values";
    }
  }
  FinishDetection(table, totalStrides, 0.0);
}

void GaitWatch::BoutEpochDays(BoutTable& table) const {
  // Read in place: the time base is as long as the recording.
  const arma::subview_col<double> e = monitorSet.ViewEpochDays();
  for (std::size_t k = 0; k < potentialBouts.size(); ++k) {
    table.epochDays(k, 0) = e[potentialBouts[k].iStart];
    // The last sample is inclusive: a start of 100 with 50 samples ends at 149. A bout therefore
    // needs at least one sample.
    table.epochDays(k, 1) = e[potentialBouts[k].iStart + potentialBouts[k].nSamples - 1];
  }
}

void GaitWatch::MergeBoutMetrics(std::vector<Metric> boutMetrics, arma::uword bout, bool checkNew) {
  static const std::string kMergeBoutMetricsName = "qumo::GaitWatch::MergeBoutMetrics()";
  const auto checkTimes = [&](const Metric& metric) {
    AssertCondition(arma::all(arma::vectorise(metric.times) > 0.0), kMergeBoutMetricsName, monitorSet.outputFile,
                    detailsFileHandle, INVALID_OBJECT, "Metric times must be positive");
    // A single row has no differences, and taking the minimum of an empty vector would throw.
    if (metric.times.n_rows != 1) {
      AssertCondition(arma::diff(metric.times).min() > 0.0, kMergeBoutMetricsName, monitorSet.outputFile,
                      detailsFileHandle, INVALID_OBJECT, "Metric times must be increasing");
    }
  };
  for (Metric& metric : boutMetrics) {
    const arma::uword r = metric.values.n_rows;
    // Skipping empty metrics also keeps the minimum and maximum below from being taken over
    // nothing.
    if (r == 0) {
      continue;
    }
    // Bout indices count from 0 and follow the potential bouts, so they can have gaps where a bout
    // was not merged.
    metric.boutIndices = arma::uvec(r, arma::fill::value(bout));
    Metric* existing = nullptr;
    // Metrics are matched by code alone. The search is repeated for each metric because adding to
    // the vector may move its elements and leave an older pointer dangling.
    for (Metric& candidate : metrics) {
      if (candidate.code == metric.code) {
        existing = &candidate;
        break;
      }
    }
    if (existing != nullptr) {
      // The earliest new epoch day must lie strictly after the latest one held. This is also what
      // stops a second run on the same detector, whose metrics are still filled.
      AssertCondition(existing->epochDays.max() < metric.epochDays.min(), kMergeBoutMetricsName, monitorSet.outputFile,
                      detailsFileHandle, INVALID_OBJECT, "Metric epoch days are not in order");
      checkTimes(metric);
      existing->Append(metric);
    } else {
      if (checkNew) {
        checkTimes(metric);
      }
      metrics.push_back(metric);
    }
  }
}

void GaitWatch::FinishDetection(const BoutTable& table, double totalStrides, double totalFootTurns) {
  // Only 1 selects a bout, so excluded ones, marked 2, are left out along with the rejected.
  const arma::uvec valid = arma::find(table.validity == 1.0);
  validBoutEpochDays = table.epochDays.rows(valid);
  const double ed0 = monitorSet.GetInitialEpochDay();
  // Times are recomputed from the epoch days to count from one common start: a value a quarter of
  // a day after it gets 21600 s. This precedes the statistics, so the summaries they append are
  // not touched.
  for (Metric& metric : metrics) {
    metric.times = (metric.epochDays - ed0) * kSecondsPerDay;
  }
  CalculateStatistics(table.strideValidCounts, table.durations);
  // Needs validBoutEpochDays, which was filled above. Metrics and event are complete before the
  // details file is looked at, so they do not depend on one being open.
  CalculateBoutMetrics();

  const DetailsGroup bouts(detailsFileHandle, detailsPath + "/Bouts");
  if (!bouts.IsOpen()) {
    return;
  }
  bouts.Attribute("nStrides", totalStrides);
  bouts.Attribute("nTurnsFeet", totalFootTurns);
  bouts.Attribute("nBoutsPotential", double(table.validity.n_elem));
  bouts.Attribute("nBoutsValid", double(valid.n_elem));
  bouts.Write("epochDays", table.epochDays);
  bouts.Write("validity", table.validity);
  bouts.Write("durations", table.durations);
  bouts.Write("strideCounts", table.strideCounts);
  bouts.Write("strideValidCounts", table.strideValidCounts);
  WriteMetricsToDetails("", false);
}

// The first location tells the pairs apart. Days become seconds: a bout starting at epoch day 1
// and lasting 0.001 day gets a start of 86400 s and a duration of 86.4 s. Calling it again
// overwrites both vectors.
void GaitWatch::CalculateBoutMetrics() {
  const std::string identifier = locations[0] == monitors::LeftFoot ? "PBOUTF_T" : "PBOUTA_T";
  EventsAndIntervals& event = events[identifier];
  event.startTimes = validBoutEpochDays.col(0) * kSecondsPerDay;
  event.durations = (validBoutEpochDays.col(1) - validBoutEpochDays.col(0)) * kSecondsPerDay;
}

}  // namespace qumo
