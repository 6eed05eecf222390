// What reading an input's structure in a helper process first costs the
// AnkleWalkReport program: the check alone, with the helper's own processor
// time per check (user and system time of the finished helpers, counter
// helper_cpu_ms; the benchmark's real time is the check's wall time), and
// whole runs of the program's run sequence with and without it, on simulated
// ankle walks of 3 minutes, 10 minutes and 2 hours (the argument, in
// seconds).
#include "application/run/input_structure_check.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "application/ankle_walk_report.h"
#include "foundation/logging.h"
#include "walk_recording.h"

namespace {

// One recording per length for the whole process.
const std::string& AnkleWalk(double seconds) {
  static const qumo::testing::TempDirectory folder;
  static std::map<double, std::string> paths;
  auto found = paths.find(seconds);
  if (found == paths.end()) {
    qumo::testing::TempDirectory own;
    qumo::testing::WalkingSettings walking;
    walking.stridesPerPass = 12;
    walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
    const std::string written = qumo::bench::WriteWalk(own, walking, qumo::testing::AnkleWalkingScenario, seconds);
    const std::string kept = folder.File("walk_" + std::to_string(static_cast<int>(seconds)) + ".h5");
    std::rename(written.c_str(), kept.c_str());
    found = paths.emplace(seconds, kept).first;
  }
  return found->second;
}

// User and system time of the process's finished children, in seconds.
double ChildrenProcessorSeconds() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + 1e-6 * time.tv_usec; };
  return seconds(children.ru_utime) + seconds(children.ru_stime);
}

void StructureCheckAlone(benchmark::State& state) {
  const std::string& input = AnkleWalk(static_cast<double>(state.range(0)));
  const int held = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const double before = ChildrenProcessorSeconds();
  for (auto _ : state) {
    qumo::CheckInputStructureInChild(input, held, "bench");
  }
  state.counters["helper_cpu_ms"] =
      1e3 * (ChildrenProcessorSeconds() - before) / static_cast<double>(state.iterations());
  close(held);
}
BENCHMARK(StructureCheckAlone)->Arg(180)->Arg(600)->Arg(7200)->Unit(benchmark::kMillisecond);

// Argument 1: seconds of walking; argument 2: 1 with the check, 0 without.
void WholeRun(benchmark::State& state) {
  const std::string& input = AnkleWalk(static_cast<double>(state.range(0)));
  const qumo::testing::TempDirectory folder;
  const std::vector<std::string> words{"AnkleWalkReport", "-i", input, "-o", folder.File("output.h5")};
  int status = -1;
  for (auto _ : state) {
    qumo::AnkleWalkReport test;
    test.SetInputArguments(words);
    test.checkInputInChild = state.range(1) != 0;
    status = test.RunApplication();
  }
  qumo::Logging::InitError();
  state.counters["status"] = status;
}
BENCHMARK(WholeRun)->Args({180, 0})->Args({180, 1})->Args({600, 0})->Args({600, 1})->Args({7200, 0})->Args({7200, 1})->Unit(benchmark::kSecond);

}  // namespace
