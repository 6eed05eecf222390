// The whole foot gait pipeline (ProcessData, 25 stages) on the simulated
// 10-minute walk, without and with a details file: processor seconds, peak
// memory growth during the run, the details file's size, and the driver's
// own stage table (the one it logs) printed after the run.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "day_measures.h"
#include "foundation/logging.h"
#include "gait/gait_track.h"
#include "support/gait_recording.h"
#include "ten_minute_walk.h"

namespace {

// The last stage table in the log: its lines carry no log header, from the
// first stage's line to the "Total" line.
std::string LastStageTable(const std::string& logPath) {
  std::ifstream lines(logPath);
  std::string table;
  std::string current;
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ValidateData", 0) == 0) {
      inTable = true;
      current.clear();
    }
    if (inTable) {
      current += line + "\n";
      if (line.rfind("Total", 0) == 0) {
        inTable = false;
        table = current;
      }
    }
  }
  return table;
}

void Run(benchmark::State& state, bool details) {
  qumo::Logging::InitError();
  auto run = qumo::testing::OpenSimulatedWalk(qumo::bench::TenMinuteWalk(), true);
  const std::string log = run->folder.File("gait.log");
  qumo::Logging::InitInfo(log);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  double processorSeconds = 0.0;
  std::uint32_t linked = 0;
  for (auto _ : state) {
    qumo::gt::GaitTrack track(*run->monitorSet);
    if (!details) track.detailsFile = nullptr;
    const std::clock_t begin = std::clock();
    track.ProcessData();
    processorSeconds += static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    linked = track.GetNoValidLinkedStrides();
  }
  qumo::Logging::InitError();
  state.counters["processor_s"] = processorSeconds / static_cast<double>(state.iterations());
  state.counters["peak_growth_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
  state.counters["valid_linked_strides"] = linked;
  if (details) {
    run->details->flush(H5F_SCOPE_GLOBAL);
    state.counters["details_MiB"] =
        static_cast<double>(std::filesystem::file_size(run->folder.File("details.h5"))) / (1024.0 * 1024.0);
  }
  std::cout << "Stage table of the last run (processor seconds, share):\n" << LastStageTable(log);
}

void ProcessDataWithoutDetails(benchmark::State& state) { Run(state, false); }
void ProcessDataWithDetails(benchmark::State& state) { Run(state, true); }

BENCHMARK(ProcessDataWithoutDetails)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ProcessDataWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
