// Step linking of the ankle gait analyser: every step points to the other
// leg's step that follows it, and the left steps that begin four linked,
// problem-free steps (left, right, left, right) form the stride pairs.
#include "ankle_gait/ankle_track.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"

namespace qumo {

namespace {

// Links each step of `own` to the first step of `other` at or after it,
// unless `own`'s next step comes first. One cursor that never moves back.
void LinkSteps(std::vector<AnkleTrack::Step>& own, const std::vector<AnkleTrack::Step>& other) {
  for (AnkleTrack::Step& step : own) {
    step.iNextStep = -1;
  }
  std::size_t c = 0;
  for (std::size_t k = 0; k < own.size(); ++k) {
    while (c < other.size() && other[c].iStep < own[k].iStep) {
      ++c;
    }
    if (c == other.size()) {
      break;
    }
    if (k + 1 == own.size() || other[c].iStep <= own[k + 1].iStep) {
      own[k].iNextStep = static_cast<int>(c);
    }
  }
}

}  // namespace

void AnkleTrack::FindNextSteps(int /*stage*/) {
  static const std::string kFunctionName = "qumo::AnkleTrack::FindNextSteps()";
  LinkSteps(steps[Left], steps[Right]);
  LinkSteps(steps[Right], steps[Left]);
}

void AnkleTrack::FindStridePairs(int stage) {
  static const std::string kFunctionName = "qumo::AnkleTrack::FindStridePairs()";
  stridePairs.clear();
  const std::vector<Step>& left = steps[Left];
  const std::vector<Step>& right = steps[Right];
  // The next step of `from` in `to`, or -1; a link outside `to` is refused.
  const auto next = [&](const std::vector<Step>& from, int index, const std::vector<Step>& to) {
    const int link = from[static_cast<std::size_t>(index)].iNextStep;
    AssertCondition(link >= -1 && link < static_cast<int>(to.size()), kFunctionName, outputFile, detailsFile,
                    INVALID_OBJECT);
    return link;
  };
  struct Chain {
    int g, h, l, m;
  };
  std::vector<Chain> chains;
  for (int g = 0; g < static_cast<int>(left.size()); ++g) {
    const int h = next(left, g, right);
    if (h == -1) continue;
    const int l = next(right, h, left);
    if (l == -1) continue;
    const int m = next(left, l, right);
    if (m == -1) continue;
    if (left[g].problems.empty() && right[h].problems.empty() && left[l].problems.empty() &&
        right[m].problems.empty()) {
      stridePairs.push_back(g);
      chains.push_back({g, h, l, m});
    }
  }
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const DetailsGroup group = StageGroup(stage, "Stride Pairs").Child(NumberToString<int>("StridePair%05d", int(i)));
    group.Attribute("iStepFirstLeft", double(chains[i].g));
    group.Attribute("iStepFirstRight", double(chains[i].h));
    group.Attribute("iStepSecondLeft", double(chains[i].l));
    group.Attribute("iStepSecondRight", double(chains[i].m));
  }
}

}  // namespace qumo
