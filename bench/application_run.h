// One timed run of a test class's run sequence (RunApplication) with the
// given command-line words, per benchmark iteration: the run's status and the
// growth of the peak resident memory over the runs as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "day_measures.h"
#include "foundation/logging.h"

namespace qumo::bench {

template <typename TestClass>
void RunTest(benchmark::State& state, const std::vector<std::string>& words) {
  ResetPeakResident();
  const double baseline = PeakResidentMiB();
  int status = -1;
  for (auto _ : state) {
    TestClass test;
    test.SetInputArguments(words);
    status = test.RunApplication();
  }
  Logging::InitError();
  state.counters["status"] = status;
  state.counters["peak_MiB"] = PeakResidentMiB() - baseline;
}

}  // namespace qumo::bench
