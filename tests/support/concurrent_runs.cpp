/*
 * Measures whether a job's numbers change when other threads compute beside it. Each job first
 * runs alone for its reference; every round then holds one thread per job at a gate, opens it,
 * joins them all and compares bits. HostProducts supplies matrix products as such a job.
 */
#include "support/concurrent_runs.h"

#include <armadillo>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace qumo::testing {
namespace {

// Bytes rather than ==: identical NaNs match, and 0.0 differs from -0.0. Sizes are compared first
// so that memcmp stays within both.
bool SameBits(const RunNumbers& a, const RunNumbers& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

int ConcurrentRunsThatDiffer(int jobs, int rounds, const std::function<RunNumbers(int)>& job) {
  std::vector<RunNumbers> alone;
  for (int j = 0; j < jobs; ++j) {
    alone.push_back(job(j));
  }
  int differing = 0;
  for (int round = 0; round < rounds; ++round) {
    // Sized before the threads start, so each writes its own element without a lock.
    std::vector<RunNumbers> together(static_cast<std::size_t>(jobs));
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) {
      threads.emplace_back([&, j] {
        {
          std::unique_lock<std::mutex> lock(mutex);
          // The predicate also lets through a thread that arrives after notify_all. The lock ends
          // before the job starts, so the jobs can overlap.
          released.wait(lock, [&] { return go; });
        }
        // A run that throws gives no numbers, which differ from any run's.
        try {
          together[static_cast<std::size_t>(j)] = job(j);
        } catch (...) {
        }
      });
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      go = true;
    }
    released.notify_all();
    for (std::thread& thread : threads) {
      thread.join();
    }
    for (int j = 0; j < jobs; ++j) {
      differing += SameBits(together[static_cast<std::size_t>(j)], alone[static_cast<std::size_t>(j)]) ? 0 : 1;
    }
  }
  return differing;
}

RunNumbers HostProducts(int seed, int count) {
  std::mt19937_64 generator(static_cast<std::uint64_t>(seed));
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  arma::mat a(80, 80);
  arma::mat b(80, 80);
  a.imbue([&] { return uniform(generator); });
  b.imbue([&] { return uniform(generator); });
  arma::mat sum(80, 80, arma::fill::zeros);
  for (int i = 0; i < count; ++i) {
    sum += a * b;
  }
  return RunNumbers(sum.begin(), sum.end());
}

}  // namespace qumo::testing
