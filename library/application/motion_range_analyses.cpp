/*
 * Both entry points ignore their arguments and go straight to Raise, each passing its own
 * qualified name as the origin of the message.
 */
#include "application/motion_range_analyses.h"

#include "foundation/message.h"

namespace qumo {

namespace PlanarROM {

// All five parameters are strings, so arguments in the wrong order still compile; a caller has to
// match the header's order.
void CalculatePlanarAngles(const std::string& /*inputPath*/, const std::string& /*outputPath*/,
                           const std::string& /*joint*/, const std::string& /*detailsPath*/,
                           const std::string& /*configPath*/) {
  Raise("qumo::PlanarROM::CalculatePlanarAngles()", UNDEVELOPED_FUNCTIONALITY,
        "The planar range-of-motion analysis is not part of this library.");
}

}  // namespace PlanarROM

namespace rom {

void MotionRangeReportFile2(double /*value*/, const std::string& /*inputPath*/, const std::string& /*outputPath*/) {
  Raise("qumo::rom::MotionRangeReportFile2()", UNDEVELOPED_FUNCTIONALITY,
        "The range-of-motion analysis is not part of this library.");
}

}  // namespace rom

}  // namespace qumo
