// Stage times of a run from its info-level log: each stage begins at the
// first line holding its marker and lasts until the next stage begins.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qumo::bench {

// Seconds of the day of a log line ("YYYY-MM-DD hh:mm:ss,mmm ..."), or -1.
inline double LogLineSeconds(const std::string& line) {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int milliseconds = 0;
  if (std::sscanf(line.c_str(), "%*d-%*d-%*d %d:%d:%d,%d", &hours, &minutes, &seconds, &milliseconds) != 4) {
    return -1.0;
  }
  return hours * 3600.0 + minutes * 60.0 + seconds + milliseconds / 1000.0;
}

// Counter name and log marker of each stage, in the order they run; the
// last marker only ends the stage before it. Markers are sought in turn, so
// one may stand for two stages; a stage whose marker is not found is passed
// over, and a stage without its successor's marker gets no counter.
inline void CountStageSeconds(benchmark::State& state, const std::string& log,
                              const std::vector<std::pair<std::string, std::string>>& stageStarts) {
  std::vector<double> starts(stageStarts.size(), -1.0);
  std::size_t next = 0;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line) && next < stageStarts.size();) {
    for (std::size_t stage = next; stage < stageStarts.size(); ++stage) {
      if (line.find(stageStarts[stage].second) != std::string::npos) {
        starts[stage] = LogLineSeconds(line);
        next = stage + 1;
        break;
      }
    }
  }
  for (std::size_t stage = 0; stage + 1 < stageStarts.size(); ++stage) {
    if (starts[stage] >= 0.0 && starts[stage + 1] >= 0.0) {
      state.counters[stageStarts[stage].first] = starts[stage + 1] - starts[stage];
    }
  }
}

}  // namespace qumo::bench
