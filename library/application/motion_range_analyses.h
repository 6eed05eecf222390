// The range-of-motion analyses that the planar and range-of-motion programs
// call with file names. What they compute, what they write and what their
// joint names, configuration files and numeric argument mean are not part of
// this library: each raises UNDEVELOPED_FUNCTIONALITY, logged and thrown
// without touching a file, so that a program calling it ends with that code
// instead of reporting success without results.
#pragma once

#include <string>

namespace qumo {

namespace PlanarROM {

// The event paths of the planar analysis's timing in the output file.
inline constexpr char TIMING_PATH_1[] = "/Events/Range of Motion/1";
inline constexpr char TIMING_PATH_2[] = "/Events/Range of Motion/2";

// The planar range-of-motion analysis of `joint` on the recording at
// `inputPath`, writing to the files at `outputPath` and `detailsPath` with
// the settings of `configPath`. Not part of this library: always raises.
void CalculatePlanarAngles(const std::string& inputPath, const std::string& outputPath, const std::string& joint,
                           const std::string& detailsPath, const std::string& configPath);

}  // namespace PlanarROM

namespace rom {

// The range-of-motion analysis of the recording at `inputPath`, writing to
// the file at `outputPath`. Not part of this library: always raises.
void MotionRangeReportFile2(double value, const std::string& inputPath, const std::string& outputPath);

}  // namespace rom

}  // namespace qumo
