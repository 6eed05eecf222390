// Shared measurements of the sensor units' clocks, used both by the alignment
// that must succeed before a recording loads and by the timing statistics
// that only report.
#pragma once

#include <armadillo>
#include <cstdint>
#include <vector>

namespace qumo::time {

// The time stamps (microseconds) of one unit and its hardware generation.
struct UnitStamps {
  arma::vec t;
  int generation = 0;
};

// A unit's hardware generation: its hardware id shifted right by 10 bits.
int HardwareGeneration(std::int32_t hardwareId);

// The latest first stamp and the earliest last stamp of the units; `counts`
// gives the number of stamps of each unit.
struct SpanBounds {
  double latestStart;
  double earliestEnd;
};
SpanBounds FindSpanBounds(const std::vector<UnitStamps>& units, const std::vector<arma::uword>& counts);

// The mean over units of t(start + k), k = 0 .. n - 1.
arma::vec MeanStamps(const std::vector<UnitStamps>& units, const std::vector<arma::uword>& starts, arma::uword n);

}  // namespace qumo::time
