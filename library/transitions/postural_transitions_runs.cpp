// The five-times sit-to-stand run and its pairing of rises and descents.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "metrics/analysis_stages.h"
#include "metrics/details_group.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace {

constexpr std::size_t kRepetitions = 5;

using Segment = PosturalTransitionsAnalyzer::Segment;

// Both lists in start order; on equal starts the rise comes first.
std::vector<Segment> Merged(const std::vector<Segment>& rises, const std::vector<Segment>& descents) {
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

}  // namespace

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
  if (standToSit.size() < sitToStand.size()) {
    sitToStand.pop_back();
  }
  while (sitToStand.size() > kRepetitions) {
    std::size_t smallest = 0;
    for (std::size_t i = 1; i < sitToStand.size(); ++i) {
      if (sitToStand[i].displacement - standToSit[i].displacement <
          sitToStand[smallest].displacement - standToSit[smallest].displacement) {
        smallest = i;
      }
    }
    sitToStand.erase(sitToStand.begin() + static_cast<std::ptrdiff_t>(smallest));
    standToSit.erase(standToSit.begin() + static_cast<std::ptrdiff_t>(smallest));
  }
}

void PosturalTransitionsAnalyzer::Analyze5xSitStand() {
  AnalysisStages stages(*this, "qumo::PosturalTransitionsAnalyzer::Analyze5xSitStand()", "sitToStand",
                        StageFailures::MessagesOnly);
  Message deferred;
  stages.Run([&] {
    testType = 0;
    metrics.clear();
    stages.Stage("Detection", [&] { FindTransitions(); });
    stages.Stage("Pairing", [&] { PairTransitions(Merged(sitToStand, standToSit)); });
    stages.Stage("False Starts", [&] { DetectFalseStarts(); });
    stages.Stage("Conversion", [&] {
      if (detailsFile) {
        arma::vec displacements;
        for (const Segment& t : Merged(sitToStand, standToSit)) {
          displacements.resize(displacements.n_elem + 1);
          displacements(displacements.n_elem - 1) = t.displacement;
        }
        stages.Root().Write("SegmentDisplacement", displacements);
      }
      ConvertSegments();
      SetTransitionEvents();
    });
    // Missing or unexpected transitions still deliver what was measured: the
    // message is held back until the metrics are written.
    stages.Stage("Measures", [&] {
      for (void (PosturalTransitionsAnalyzer::*step)() :
           {&PosturalTransitionsAnalyzer::CalculateDuration, &PosturalTransitionsAnalyzer::CalculateMetrics,
            &PosturalTransitionsAnalyzer::Validate5xSitStand}) {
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
  });
  if (deferred.code != NO_MESSAGE) {
    throw deferred;
  }
}

void PosturalTransitionsAnalyzer::SetTransitionEvents() {
  const auto set = [&](const std::string& identifier, const arma::vec& starts, const arma::vec& durations) {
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
