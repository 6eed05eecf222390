// The five-times sit-to-stand and timed-up-and-go runs, and the pairing of
// rises and descents of the first.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

// Runs the two tests from detection to output, on the shared lists sitToStand and standToSit.
// Detection fills both lists, then each test narrows them its own way: the five-times test pairs
// rises with the descents that follow, the timed-up-and-go test keeps one rise and one descent on
// either side of the turn. The false start search comes after this, so only kept transitions limit
// how far back it looks. MeasureAndWrite then converts, measures and writes, and hands back a
// message that is thrown only after the stages have finished.
constexpr std::size_t kRepetitions = 5;

using Segment = PosturalTransitionsAnalyzer::Segment;

// Both lists in start order; on equal starts the rise comes first.
std::vector<Segment> Merged(const std::vector<Segment>& rises, const std::vector<Segment>& descents) {
  // An ordinary merge step, so each input must already be in start order. The test for exhausted
  // rises stands before the comparison because rises[i] could not be read otherwise.
  std::vector<Segment> merged;
  merged.reserve(rises.size() + descents.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < rises.size() || j < descents.size()) {
    if (j < descents.size() && (i == rises.size() || descents[j].start < rises[i].start)) {
      merged.push_back(descents[j++]);
    } else {
      merged.push_back(rises[i++]);
    }
  }
  return merged;
}

// Keeps only the largest rise (`rising`) or the deepest descent of `list`,
// the first of equal extremes.
void KeepExtreme(std::vector<Segment>& list, bool rising) {
  if (list.size() <= 1) {
    return;
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < list.size(); ++i) {
    // Descents have negative displacements, so the deepest is the smallest number: of -0.30 and
    // -0.42 the second is kept.
    if (rising ? list[i].displacement > list[best].displacement : list[i].displacement < list[best].displacement) {
      best = i;
    }
  }
  list[0] = list[best];
  list.resize(1);
}

}  // namespace

// Moves index to the largest transition of the next run in the wanted direction, or to the list's
// size if there is none. Entries of the other direction are skipped first, then the run is scanned
// until its sign ends. From index 0, displacements 0.3, 0.5, 0.4, -0.45 give index 1 for a rise; a
// descent searched from there skips 0.5 and 0.4 and gives 3.
void PosturalTransitionsAnalyzer::GetNextTransition(const std::vector<Segment>& transitions, unsigned int& index,
                                                    bool positive) {
  const auto n = static_cast<unsigned int>(transitions.size());
  const double sign = positive ? 1.0 : -1.0;
  if (index >= n) {
    index = n;
    return;
  }
  while (sign * transitions[index].displacement < 0.0) {
    if (++index >= n) {
      index = n;
      return;
    }
  }
  for (unsigned int j = index + 1; j < n && sign * transitions[j].displacement > 0.0; ++j) {
    if (sign * transitions[j].displacement > sign * transitions[index].displacement) {
      index = j;
    }
  }
}

void PosturalTransitionsAnalyzer::PairTransitions(const std::vector<Segment>& merged) {
  ScopedLog log("qumo::PosturalTransitionsAnalyzer::PairTransitions()");
  // The members are cleared before the list is read, so merged must be a separate copy, as Merged
  // returns.
  sitToStand.clear();
  standToSit.clear();
  const auto n = static_cast<unsigned int>(merged.size());
  unsigned int k = 0;
  while (k < n) {
    GetNextTransition(merged, k, true);
    if (k < n) {
      sitToStand.push_back(merged[k]);
    }
    GetNextTransition(merged, k, false);
    if (k < n) {
      standToSit.push_back(merged[k]);
      // The next rise is searched after this descent, so that an entry of
      // displacement 0, which opens runs both ways, is not taken again.
      ++k;
    }
  }
  // A descent is stored only after a rise, so the lists differ by one at most, when the last rise
  // has no descent. Removing it makes equal indexes a pair, which the loop below relies on.
  if (standToSit.size() < sitToStand.size()) {
    sitToStand.pop_back();
  }
  while (sitToStand.size() > kRepetitions) {
    std::size_t smallest = 0;
    for (std::size_t i = 1; i < sitToStand.size(); ++i) {
      // Subtracting the negative descent adds both heights: 0.40 and -0.38 make 0.78. The pair
      // with the smallest sum goes, on a tie the earlier one, until five are left; fewer than five
      // stay as they are.
      if (sitToStand[i].displacement - standToSit[i].displacement <
          sitToStand[smallest].displacement - standToSit[smallest].displacement) {
        smallest = i;
      }
    }
    // Both erasures use the same index, or the later rises would be matched with the wrong
    // descents.
    sitToStand.erase(sitToStand.begin() + static_cast<std::ptrdiff_t>(smallest));
    standToSit.erase(standToSit.begin() + static_cast<std::ptrdiff_t>(smallest));
  }
}

void PosturalTransitionsAnalyzer::Analyze5xSitStand() {
  AnalysisStages stages(*this, "qumo::PosturalTransitionsAnalyzer::Analyze5xSitStand()", "sitToStand",
                        StageFailures::MessagesOnly);
  Message deferred;
  stages.Run(PosturalTransitionsSettings::Read(configFilePath), [&] {
    testType = 0;
    // CalculateMetrics appends, so results of an earlier run would otherwise be kept and written
    // again.
    metrics.clear();
    stages.Stage("Detection", [&] { FindTransitions(); });
    stages.Stage("Pairing", [&] { PairTransitions(Merged(sitToStand, standToSit)); });
    stages.Stage("False Starts", [&] { DetectFalseStarts(); });
    if (detailsFile) {
      arma::vec displacements;
      for (const Segment& t : Merged(sitToStand, standToSit)) {
        // resize keeps the values already stored, so the vector grows by one displacement at a
        // time.
        displacements.resize(displacements.n_elem + 1);
        displacements(displacements.n_elem - 1) = t.displacement;
      }
      stages.Root().Write("SegmentDisplacement", displacements);
    }
    deferred = MeasureAndWrite(stages, &PosturalTransitionsAnalyzer::Validate5xSitStand);
  });
  // Thrown outside Run, when the stages are over and the metrics have been written.
  if (deferred.code != NO_MESSAGE) {
    throw deferred;
  }
}

void PosturalTransitionsAnalyzer::AnalyzeTUG(arma::mat turnEpochDays) {
  AnalysisStages stages(*this, "qumo::PosturalTransitionsAnalyzer::AnalyzeTUG()", "sitToStand",
                        StageFailures::MessagesOnly);
  Message deferred;
  stages.Run(PosturalTransitionsSettings::Read(configFilePath), [&] {
    testType = 1;
    metrics.clear();
    stages.Stage("Detection", [&] { FindTransitions(); });
    stages.Stage("Split By Turn", [&] {
      if (turnEpochDays.n_rows > 0) {
        // Days become seconds from the start of the recording, the unit of t.start / fs: a turn
        // 0.0001 days in lies at 8.64 s.
        const double turnStart = (turnEpochDays(0, 0) - monitorSet.GetInitialEpochDay()) * kSecondsPerDay;
        const double fs = monitorSet.effectiveSampleRate;
        // A comparison with NaN keeps the transition on both sides.
        const auto atOrAfterTurn = [&](const Segment& t) { return t.start / fs >= turnStart; };
        const auto beforeTurn = [&](const Segment& t) { return t.start / fs < turnStart; };
        // Relies on start order: everything from the first rise at or after the turn is cut, and
        // below every descent ahead of the first one not before it.
        sitToStand.erase(std::find_if(sitToStand.begin(), sitToStand.end(), atOrAfterTurn), sitToStand.end());
        standToSit.erase(standToSit.begin(), std::find_if_not(standToSit.begin(), standToSit.end(), beforeTurn));
        KeepExtreme(sitToStand, true);
        KeepExtreme(standToSit, false);
      } else {
        // Without a turn the first rise and the last descent are taken, whatever their size.
        if (sitToStand.size() > 1) sitToStand.resize(1);
        if (standToSit.size() > 1) standToSit.erase(standToSit.begin(), standToSit.end() - 1);
      }
    });
    stages.Stage("False Starts", [&] { DetectFalseStarts(); });
    deferred = MeasureAndWrite(stages, &PosturalTransitionsAnalyzer::ValidateTUG);
  });
  if (deferred.code != NO_MESSAGE) {
    throw deferred;
  }
}

Message PosturalTransitionsAnalyzer::MeasureAndWrite(AnalysisStages& stages,
                                                     void (PosturalTransitionsAnalyzer::*validate)()) {
  Message deferred;
  stages.Stage("Conversion", [&] {
    ConvertSegments();
    SetTransitionEvents();
  });
  // Missing or unexpected transitions still deliver what was measured: the
  // message is held back until the metrics are written.
  stages.Stage("Measures", [&] {
    // Each step has its own try, so metrics are still calculated when the duration fails. If
    // several steps throw, the last message replaces the earlier ones; exceptions of other types
    // are not caught here.
    for (void (PosturalTransitionsAnalyzer::*step)() :
         {&PosturalTransitionsAnalyzer::CalculateDuration, &PosturalTransitionsAnalyzer::CalculateMetrics, validate}) {
      try {
        (this->*step)();
      } catch (const Message& message) {
        deferred = message;
      }
    }
  });
  stages.Stage("Output", [&] {
    WriteMetricsToDetails("", false);
    WriteHaldenOutput();
  });
  return deferred;
}

void PosturalTransitionsAnalyzer::SetTransitionEvents() {
  const auto set = [&](const std::string& identifier, const arma::vec& starts, const arma::vec& durations) {
    // Only events already present are updated; a missing identifier is passed over and not
    // created.
    const auto found = events.find(identifier);
    if (found != events.end()) {
      found->second.startTimes = starts;
      found->second.durations = durations;
    }
  };
  set("SSTS_T", sitToStandStartTimes, sitToStandDurations);
  set("STSS_T", standToSitStartTimes, standToSitDurations);
}

}  // namespace qumo
