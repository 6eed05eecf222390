/*
 * Rounds a scaled count, trims a step list at both ends and shrinks a segment towards its smallest
 * sample. The trimming stands alone, while the narrowing takes the middle of its segment from the
 * rounded product.
 */
#include "gait/sample_ranges.h"

#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"

int Multiply(int count, double factor) { return static_cast<int>(std::lround(static_cast<double>(count) * factor)); }

std::vector<int> ExtractWithinValidRange(const std::vector<int>& iStepsIn, int iOffsetMin, int iOffsetMax,
                                         int nSamples) {
  static const std::string kFunctionName =
      "ExtractWithinValidRange(const std::vector<int> & iStepsIn,int iOffsetMin,int iOffsetMax,int nSamples)";
  const std::size_t n = iStepsIn.size();
  std::size_t begin = 0;
  // Widened to long long so that offset plus step cannot overflow int.
  while (begin < n && static_cast<long long>(iOffsetMin) + iStepsIn[begin] < 0) {
    ++begin;
  }
  std::size_t end = n;  // one past the last kept entry
  if (n >= 2) {
    // Steps 5, 50, 98 with offsets -10 and 10 in 100 samples leave just 50: -10 + 5 is below 0,
    // and 10 + 98 reaches 100.
    for (std::size_t j = n - 1; j >= 1 && static_cast<long long>(iOffsetMax) + iStepsIn[j] >= nSamples; --j) {
      end = j;
    }
  }
  std::vector<int> kept;
  // When the front loop has dropped everything, begin is not below end and the result is empty.
  for (std::size_t i = begin; i < end; ++i) {
    kept.push_back(iStepsIn[i]);
  }
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
  return kept;
}

qumo::gt::Segment NarrowSegment(qumo::gt::Segment s, const arma::vec& eg, const int nSamplesSegmentMin) {
  static const std::string kFunctionName =
      "qumo::gt::Segment NarrowSegment(qumo::gt::Segment s, const arma::vec &eg,const int nSamplesSegmentMin)";
  // Checked element access: a segment reaching outside the signal is a
  // bounds error, including negative indices, which become huge unsigned ones.
  const auto at = [&eg](int i) { return eg(static_cast<arma::uword>(static_cast<long long>(i))); };
  const int mid = Multiply(s.first + s.last, 0.5);
  int index = mid;
  for (int j = s.first; j <= s.last; ++j) {
    // With the strict comparison the middle wins a tie for the minimum; otherwise the earliest of
    // equal samples does.
    if (at(j) < at(index)) {
      index = j;
    }
  }
  const int up = static_cast<int>(std::ceil(nSamplesSegmentMin / 2.0));
  const int down = static_cast<int>(std::floor(nSamplesSegmentMin / 2.0));
  int f = s.first;
  // With the minimum at 20 and nSamplesSegmentMin 7, up is 4 and down 3, so f moves no further
  // than 16 and l no further than 23.
  while (f < index - up && at(f + 1) < at(f)) {
    ++f;
  }
  int l = s.last;
  while (index + down < l && at(l - 1) < at(l)) {
    --l;
  }
  qumo::AssertCondition(f <= l, kFunctionName, qumo::INVALID_OBJECT);
  return qumo::gt::Segment{f, l, s.first, s.last};
}
