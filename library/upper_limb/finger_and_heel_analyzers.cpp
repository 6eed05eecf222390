/*
 * Each override passes only its first code to the shared report, which numbers six features upward
 * from there: 51 gives 51 to 56.
 */
#include "upper_limb/finger_and_heel_analyzers.h"

#include "foundation/scoped_log.h"

namespace qumo {

void FingerTap::CalculateMetrics() {
  const ScopedLog log("qumo::FingerTap::CalculateMetrics()");
  ReportSixFeatures(51);
}

void FingerToNose::CalculateMetrics() {
  const ScopedLog log("qumo::FingerToNose::CalculateMetrics()");
  ReportSixFeatures(57);
}

void HeelShin::CalculateMetrics() {
  const ScopedLog log("qumo::HeelShin::CalculateMetrics()");
  ReportSixFeatures(63);
}

}  // namespace qumo
