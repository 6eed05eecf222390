// What the day benchmarks measure beside time: the signals an analysis read
// and the peak memory of the process over one stretch of work, with their
// common runs and counters.
#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "recording/monitor_set.h"
#include "support/day_recording.h"

namespace qumo::bench {

// MiB of the signals the recording model holds: after an analysis, those it
// read (the recording model keeps each signal it loaded until cleared).
inline double CachedSignalsMiB(const monitors::MonitorSet& set) {
  double bytes = 0.0;
  for (const auto& [location, monitor] : set.monitors) {
    for (const auto& [type, sensor] : monitor.sensors) {
      bytes += static_cast<double>(sensor.data.n_elem) * sizeof(double);
    }
  }
  return bytes / (1024.0 * 1024.0);
}

// The day benchmarks' runs: 1, 4 and 24 hours, one iteration each, in
// seconds, with the CPU time of the whole process.
inline void OverDayHours(benchmark::internal::Benchmark* runs) {
  runs->Arg(1)->Arg(4)->Arg(24)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
}

// The day benchmarks' common counters: the hours, the peak growth and the
// signals read, and their ratio.
inline void CountDay(benchmark::State& state, double hours, double peakMiB, double signalsMiB) {
  state.counters["hours"] = hours;
  state.counters["peak_MiB"] = peakMiB;
  state.counters["signals_MiB"] = signalsMiB;
  state.counters["peak_per_signals"] = signalsMiB > 0.0 ? peakMiB / signalsMiB : 0.0;
}

// Peak resident memory of the process, in MiB, since the last reset.
inline double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stod(line.substr(6)) / 1024.0;
    }
  }
  return 0.0;
}

// Starts a new peak: the kernel forgets the high-water mark of the process.
inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qumo::bench
