// Step and stride times for other analysers: epoch days at the steps' iStep,
// in stride order. Nothing here changes the analyser.
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"

namespace qumo::gt {

namespace {

// A step's valid field is zero when the step is good, so reading it as a boolean would invert the
// test. Both feet must pass.
bool StrideIsValid(const Stride& stride) { return stride.at(0).valid == 0 && stride.at(1).valid == 0; }

}  // namespace

// Returns ascending positions in strides, not sample indices. They stop matching once strides is
// filtered or reordered, so fetch them afresh after such a change.
arma::uvec GaitTrack::GetLinkedStrides() const {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GetLinkedStrides()";
  std::vector<arma::uword> linked;
  for (std::size_t i = 0; i < strides.size(); ++i) {
    const Stride& stride = strides[i];
    // Both feet must carry the same flag, which is why the test below can read the left foot's
    // alone.
    AssertCondition(stride.at(0).nextStepPartOfBout == stride.at(1).nextStepPartOfBout, kFunctionName, outputFile,
                    detailsFile, INVALID_OBJECT);
    if (stride.at(0).nextStepPartOfBout) {
      linked.push_back(i);
    }
  }
  return arma::uvec(linked);
}

// Counts linked strides whose own two steps are valid; the stride that follows is not examined.
std::uint32_t GaitTrack::GetNoValidLinkedStrides() const {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GetNoValidLinkedStrides()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  std::uint32_t count = 0;
  for (const arma::uword i : GetLinkedStrides()) {
    AssertCondition(nFeet == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    if (StrideIsValid(strides[i])) {
      ++count;
    }
  }
  return count;
}

// One row per stride and one column per foot, with invalid and unlinked strides included, so row i
// matches strides[i].
arma::mat GaitTrack::GetStepEpochDays() const {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GetStepEpochDays()";
  arma::mat days(strides.size(), nFeet);
  for (std::size_t i = 0; i < strides.size(); ++i) {
    for (std::uint32_t j = 0; j < nFeet; ++j) {
      days(i, j) = epochDays(static_cast<arma::uword>(strides[i].at(j).iStep));
    }
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
  return days;
}

arma::mat GaitTrack::GetValidLinkedStepEpochDays() const {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GetValidLinkedStepEpochDays()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const arma::uvec linked = GetLinkedStrides();
  // Sized for the case where every linked stride is valid; filled tracks the rows really written.
  arma::mat days(linked.n_elem, nFeet);
  arma::uword filled = 0;
  for (const arma::uword i : linked) {
    AssertCondition(nFeet == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    if (StrideIsValid(strides[i])) {
      days(filled, 0) = epochDays(static_cast<arma::uword>(strides[i][0].iStep));
      days(filled, 1) = epochDays(static_cast<arma::uword>(strides[i][1].iStep));
      ++filled;
    }
  }
  // Cuts the unwritten tail and keeps the leading rows: five linked strides with three valid give
  // a 3 by 2 result, and none valid gives zero rows.
  days.resize(filled, nFeet);
  return days;
}

// Each row holds left and right of stride i, then left and right of stride i + 1. With strides 4
// and 5 linked and 4 to 6 valid, stride 5 appears in two rows.
arma::mat GaitTrack::GetValidStridePairEpochDays() const {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GetValidStridePairEpochDays()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const arma::uvec linked = GetLinkedStrides();
  AssertCondition(nFeet == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  arma::mat days(linked.n_elem, 4);
  arma::uword filled = 0;
  for (const arma::uword i : linked) {
    // The last stride is never linked, so stride i + 1 exists; at() says so
    // loudly should that ever fail.
    const Stride& next = strides.at(i + 1);
    // The next stride must be valid but need not be linked itself, so the last stride of a bout
    // can still close a pair.
    if (StrideIsValid(strides[i]) && StrideIsValid(next)) {
      days(filled, 0) = epochDays(static_cast<arma::uword>(strides[i][0].iStep));
      days(filled, 1) = epochDays(static_cast<arma::uword>(strides[i][1].iStep));
      days(filled, 2) = epochDays(static_cast<arma::uword>(next[0].iStep));
      days(filled, 3) = epochDays(static_cast<arma::uword>(next[1].iStep));
      ++filled;
    }
  }
  days.resize(filled, 4);
  return days;
}

// Reads the feet's own iSteps instead of strides, so stride validity and links play no part. The
// result does not tell which foot a time came from.
arma::vec GaitTrack::GetAllStepsEpochDays() const {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GetAllStepsEpochDays()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  AssertCondition(feet.size() == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  arma::vec days(feet[0].iSteps.size() + feet[1].iSteps.size());
  arma::uword k = 0;
  for (const Foot& foot : feet) {
    for (const int iStep : foot.iSteps) {
      days(k++) = epochDays(static_cast<arma::uword>(iStep));
    }
  }
  // The loop appends all left times before the right ones, so 1, 3 and 2, 4 arrive as 1, 3, 2, 4
  // and need sorting.
  days = arma::sort(days);
  return days;
}

}  // namespace qumo::gt
