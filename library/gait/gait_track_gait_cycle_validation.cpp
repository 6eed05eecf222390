// Stage 19: every stride's share of one gait cycle spent from toe-off to
// mid-swing, from mid-swing to initial contact and from initial contact to
// the next toe-off; a share outside its range marks the step invalid.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "gait/validation_statistics.h"
#include "hdf/details_group.h"
#include "metrics/range_check.h"

namespace qumo::gt {

namespace {

std::string Description(const std::string& prefix, double fraction) {
  return prefix + NumberToString("%4.1f", 100.0 * fraction) + "\\%";
}

// Bits for one share: too short below `minimum`, too long above `maximum`.
// A share of NaN comes from an interval of 0 in a gait cycle of 0, which is
// no interval at all, so it is too short.
std::uint32_t Judge(double fraction, double minimum, double maximum, ValidityFlag shortFlag, ValidityFlag longFlag) {
  const RangeCheck range = CheckRange(fraction, minimum, maximum);
  std::uint32_t bits = 0;
  if (range.below || std::isnan(fraction)) {
    bits |= shortFlag;
  }
  if (range.above) {
    bits |= longFlag;
  }
  return bits;
}

}  // namespace

void GaitTrack::ValidateGaitCycleIntervals() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::ValidateGaitCycleIntervals()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  validityCriteria.push_back(
      {Description("Toeoff to midswing was $<$ ", settings.swingPartMin), TOE_OFF_TO_MIDSWING_SHORT});
  validityCriteria.push_back(
      {Description("Toeoff to midswing was $>$ ", settings.swingPartMax), TOE_OFF_TO_MIDSWING_LONG});
  validityCriteria.push_back(
      {Description("Midswing to initial contact was $<$ ", settings.swingPartMin), MIDSWING_TO_CONTACT_SHORT});
  validityCriteria.push_back(
      {Description("Midswing to initial contact was $>$ ", settings.swingPartMax), MIDSWING_TO_CONTACT_LONG});
  validityCriteria.push_back(
      {Description("Initial contact to toe off was $<$ ", settings.stanceMin), CONTACT_TO_TOE_OFF_SHORT});
  validityCriteria.push_back(
      {Description("Initial contact to toe off was $>$ ", settings.stanceMax), CONTACT_TO_TOE_OFF_LONG});

  const std::size_t S = strides.size();
  std::vector<std::uint32_t> leftBits(S);
  std::vector<std::uint32_t> rightBits(S);
  for (std::size_t k = 0; k < S; ++k) {
    leftBits[k] = strides[k].at(0).valid;
    rightBits[k] = strides[k].at(1).valid;
  }
  const auto toeOffToMidswing = [this](double a) {
    return Judge(a, settings.swingPartMin, settings.swingPartMax, TOE_OFF_TO_MIDSWING_SHORT, TOE_OFF_TO_MIDSWING_LONG);
  };
  const auto midswingToContact = [this](double b) {
    return Judge(b, settings.swingPartMin, settings.swingPartMax, MIDSWING_TO_CONTACT_SHORT, MIDSWING_TO_CONTACT_LONG);
  };
  const auto contactToToeOff = [this](double c) {
    return Judge(c, settings.stanceMin, settings.stanceMax, CONTACT_TO_TOE_OFF_SHORT, CONTACT_TO_TOE_OFF_LONG);
  };
  for (std::size_t k = 0; k < S; ++k) {
    const Step& L = strides[k].at(0);
    const Step& R = strides[k].at(1);
    // One gait cycle from a single stride: both swings and twice the double
    // support from the left contact to the right toe-off.
    const double G = static_cast<double>((R.iInitialContact - L.iToeOff) + (R.iToeOff - L.iInitialContact));
    const auto share = [G](int from, int to) { return static_cast<double>(to - from) / G; };
    leftBits[k] |= toeOffToMidswing(share(L.iToeOff, L.iMidswing)) |
                   midswingToContact(share(L.iMidswing, L.iInitialContact)) |
                   contactToToeOff(share(L.iInitialContact, R.iToeOff));
    rightBits[k] |=
        toeOffToMidswing(share(R.iToeOff, R.iMidswing)) | midswingToContact(share(R.iMidswing, R.iInitialContact));
    if (L.nextStepPartOfBout) {
      AssertCondition(k + 1 < S, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      rightBits[k] |= contactToToeOff(share(R.iInitialContact, strides[k + 1].at(0).iToeOff));
    }
  }
  for (std::size_t k = 0; k < S; ++k) {
    strides[k].at(0).valid = leftBits[k];
    strides[k].at(1).valid = rightBits[k];
  }
  WriteValidationStatistics(DetailsGroup(detailsFile, detailsPrefix + "/Strides/Validations/Validation3"),
                            validityCriteria, leftBits, rightBits);
}

}  // namespace qumo::gt
