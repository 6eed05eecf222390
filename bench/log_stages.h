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
// last marker only ends the stage before it. Each marker is sought after the
// one before it, so one marker may begin two stages; from a marker that is
// not found on, no stage gets a counter.
inline void CountStageSeconds(benchmark::State& state, const std::string& log,
                              const std::vector<std::pair<std::string, std::string>>& stageStarts) {
  std::vector<double> starts(stageStarts.size(), -1.0);
  std::size_t next = 0;
  std::ifstream lines(log);
  for (std::string line; next < stageStarts.size() && std::getline(lines, line);) {
    if (line.find(stageStarts[next].second) != std::string::npos) {
      starts[next] = LogLineSeconds(line);
      ++next;
    }
  }
  for (std::size_t stage = 0; stage + 1 < stageStarts.size(); ++stage) {
    if (starts[stage] >= 0.0 && starts[stage + 1] >= 0.0) {
      state.counters[stageStarts[stage].first] = starts[stage + 1] - starts[stage];
    }
  }
}

}  // namespace qumo::bench
