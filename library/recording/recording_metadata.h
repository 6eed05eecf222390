// Recognising the format version of an input recording and loading its sensor
// units with the loader of that version.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recording/location.h"
#include "recording/monitor.h"
#include "recording/recording_format_v3v4.h"
#include "recording/recording_format_v5.h"

namespace H5 {
class H5File;
}

namespace qumo::hdf {

// The stored version number minus one.
enum hdfFileFormatVersion : std::int32_t { V1 = 0, V2, V3, V4, V5 };

// The version from the root attribute "FileFormatVersion" (1 to 5), or from
// "File_Format_Version" (only 1 is known) when the first is missing or not an
// integer. Throws UNDEVELOPED_FUNCTIONALITY for a version outside 1 to 5 and
// UNSUPPORTED_FILE_FORMAT when neither attribute gives a known version.
hdfFileFormatVersion ReadFileFormatVersion(std::shared_ptr<H5::H5File> h5file);

// Fills `monitors` with the located units of the recording, through the
// loader of its version.
void ReadRecordingMetadata(std::shared_ptr<H5::H5File> h5File,
                           std::map<monitors::Location, monitors::Monitor>& monitors);

// The "Label 0" of every inertial unit of a format 5 recording, in the order
// of its "/Sensors" group, also of units whose label names no location (the
// loader leaves those out). Empty for other versions and for a recording
// whose labels cannot be read: it only helps to explain a missing sensor.
std::vector<std::string> ReadSensorLabels(std::shared_ptr<H5::H5File> h5File);

// The first two versions cannot be loaded: both always throw INVALID_FILE.
[[noreturn]] void loadFileV1(std::shared_ptr<H5::H5File> h5File,
                             std::map<monitors::Location, monitors::Monitor>& monitors);
[[noreturn]] void loadFileV2(std::shared_ptr<H5::H5File> h5File,
                             std::map<monitors::Location, monitors::Monitor>& monitors);

}  // namespace qumo::hdf
