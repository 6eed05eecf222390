// Runs one task on several threads that start together, for tests of the
// process-wide tables built on first use: every thread's result must be the
// same whichever thread happened to build them.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace qumo::testing {

// The result of each thread, in thread order. An exception thrown by a task
// is thrown again here once every thread has ended.
template <typename Result>
std::vector<Result> RunConcurrently(int threadCount, const std::function<Result()>& task) {
  std::promise<void> start;
  const std::shared_future<void> started = start.get_future().share();
  std::vector<Result> results(static_cast<std::size_t>(threadCount));
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threadCount));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      started.wait();
      try {
        results[i] = task();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  }
  start.set_value();
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  return results;
}

}  // namespace qumo::testing
