// What a metric costs: the one-time parse of the built-in catalogue against
// the construction and reconfiguration of a metric once it is parsed, which
// should cost a table lookup and a scan, not a parse.
#include <benchmark/benchmark.h>

#include "foundation/logging.h"
#include "metrics/metric.h"

namespace {

// Trace lines would dominate the timings; only errors are logged.
[[maybe_unused]] const bool kQuietLog = (qumo::Logging::InitError(), true);

void BM_ParseCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    qumo::Metric::ParseJSON();
  }
}
BENCHMARK(BM_ParseCatalogue)->Unit(benchmark::kMillisecond);

// A metric whose identifier sits near the end of the catalogue, and one near
// the start, so the scan's range shows.
void BM_ConstructMetric(benchmark::State& state) {
  const auto code = qumo::Metric::Code(static_cast<std::int32_t>(state.range(0)));
  const auto location = qumo::Metric::Location(static_cast<std::int32_t>(state.range(1)));
  qumo::Metric warmUp(code, location);
  for (auto _ : state) {
    qumo::Metric metric(code, location);
    benchmark::DoNotOptimize(metric.path);
  }
}
BENCHMARK(BM_ConstructMetric)->Args({1, 0})->Args({275, 25})->Args({2, 0})->Unit(benchmark::kMicrosecond);

void BM_SetCode(benchmark::State& state) {
  qumo::Metric metric(qumo::Metric::Code(0), qumo::Metric::Location(24));
  int code = 278;
  for (auto _ : state) {
    metric.SetCode(qumo::Metric::Code(code));
    code = code == 402 ? 278 : code + 1;
    benchmark::DoNotOptimize(metric.path);
  }
}
BENCHMARK(BM_SetCode)->Unit(benchmark::kMicrosecond);

}  // namespace
