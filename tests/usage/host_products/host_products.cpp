// A host that uses the library (a real-time gait engine) and multiplies
// 80 x 80 matrices with Armadillo on eight threads of its own, 3,000
// products each, every one compared with the same product computed before
// the threads started. Prints "wrong N of M" and then "mapped <file>" for each BLAS and
// LAPACK file the process maps; exits 0 when no product was wrong.
#include <algorithm>
#include <armadillo>
#include <atomic>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "realtime/gait_engine.h"

int main() {
  qumo::realtime::gait::GaitTrack engine;
  if (engine.InitializeState(128.0, 0, 1, -1, -1, -1) != 0) {
    std::cerr << "the gait engine refused its set-up\n";
    return 2;
  }
  constexpr int kThreads = 8;
  constexpr int kProducts = 3000;
  std::vector<arma::mat> left, right, expected;
  for (int t = 0; t < kThreads; ++t) {
    left.emplace_back(80, 80, arma::fill::randu);
    right.emplace_back(80, 80, arma::fill::randu);
    expected.push_back(left.back() * right.back());
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kProducts; ++i) {
        const arma::mat product = left[t] * right[t];
        if (!std::equal(product.begin(), product.end(), expected[t].begin())) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::cout << "wrong " << wrong << " of " << kThreads * kProducts << "\n";
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> mapped;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t start = line.find('/');
    if (start == std::string::npos) {
      continue;
    }
    const std::string file = line.substr(start);
    const std::string name = file.substr(file.rfind('/') + 1);
    for (const char* prefix : {"libblas.", "liblapack.", "libopenblas", "libblis"}) {
      if (name.rfind(prefix, 0) == 0 && std::find(mapped.begin(), mapped.end(), file) == mapped.end()) {
        mapped.push_back(file);
      }
    }
  }
  for (const std::string& file : mapped) {
    std::cout << "mapped " << file << "\n";
  }
  return wrong == 0 ? 0 : 1;
}
