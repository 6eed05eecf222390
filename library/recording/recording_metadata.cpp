/*
 * Finds out which format a recording has and hands it to the loader of that format.
 * ReadRecordingMetadata does both steps; ReadFileFormatVersion tries the current attribute name
 * first and the older one only if that read fails. ReadSensorLabels goes its own way through the
 * unit groups and turns HDF5 failures and coded messages into an empty list, where the other
 * functions throw.
 */
#include "recording/recording_metadata.h"

#include <H5Cpp.h>

#include <string>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "recording/recording_reading.h"

namespace qumo::hdf {

hdfFileFormatVersion ReadFileFormatVersion(std::shared_ptr<H5::H5File> h5file) {
  static const std::string kFunctionName = "qumo::hdf::ReadFileFormatVersion(std::shared_ptr<H5::H5File> h5file)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  AssertCondition(h5file != nullptr, kFunctionName, INVALID_ARGUMENT);
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  // The lambda lets the group be const and set in one step, while a failure to open it still
  // leaves as a coded message.
  const H5::Group root = [&] {
    try {
      return h5file->openGroup("/");
    } catch (const H5::Exception& error) {
      ThrowIfExhaustedSince(exhaustionBefore);
      Raise(kFunctionName, H5_EXCEPTION_CAUGHT, "Reading the root group failed: " + reading::Describe(error));
    }
  }();

  // Kept apart from the number, because a stored 0 must be refused as unsupported and not be taken
  // for a missing attribute.
  bool found = false;
  std::int32_t version = 0;
  try {
    version = reading::ReadInt32(root, "FileFormatVersion");
    found = true;
  } catch (const H5::Exception&) {
    // Without this check, running out of memory would pass for a missing attribute and send the
    // search on to the older name.
    ThrowIfExhaustedSince(exhaustionBefore);
    // Older recordings carry the version under another name.
  }
  if (found) {
    // Subtracted as unsigned: the lowest int minus one would overflow.
    if (static_cast<std::uint32_t>(version) - 1u > 4u) {
      Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
            "Attempted to read a file format that is not yet implemented or supported.");
    }
    QUMO_LOG_INFO << "Exiting " << kFunctionName;
    // The enumerators start at 0, so a stored 5 becomes V5, which is 4.
    return static_cast<hdfFileFormatVersion>(version - 1);
  }

  std::int32_t oldVersion = 0;
  try {
    oldVersion = reading::ReadInt32(root, "File_Format_Version");
  } catch (const H5::Exception& error) {
    ThrowIfExhaustedSince(exhaustionBefore);
    QUMO_LOG_ERROR << "HDF Function Name: " << error.getFuncName();
    QUMO_LOG_ERROR << "HDF Detailed     : " << error.getDetailMsg();
    Raise(kFunctionName, UNSUPPORTED_FILE_FORMAT,
          "Unable to determine file format version: the root attribute \"FileFormatVersion\" of / (in older "
          "files \"File_Format_Version\") is missing or not a number.");
  }
  if (oldVersion != 1) {
    Raise(kFunctionName, UNSUPPORTED_FILE_FORMAT, "Unable to determine file format.");
  }
  QUMO_LOG_INFO << "Exiting " << kFunctionName;
  return V1;
}

void ReadRecordingMetadata(std::shared_ptr<H5::H5File> h5File,
                           std::map<monitors::Location, monitors::Monitor>& monitors) {
  static const std::string kFunctionName =
      "qumo::hdf::ReadRecordingMetadata (std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, "
      "monitors::Monitor> &monitors)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  AssertCondition(h5File != nullptr, kFunctionName, INVALID_ARGUMENT);
  // The loaders of V1 and V2 are declared noreturn and throw, so those two cases need no break and
  // cannot run on into the next. A version without a case would load nothing and raise no error,
  // so a new enumerator needs its own case here.
  switch (ReadFileFormatVersion(h5File)) {
    case V1:
      loadFileV1(h5File, monitors);
    case V2:
      loadFileV2(h5File, monitors);
    case V3:
      loadFileV3(h5File, monitors);
      break;
    case V4:
      loadFileV4(h5File, monitors);
      break;
    case V5:
      loadFileV5(h5File, monitors);
      break;
  }
  QUMO_LOG_INFO << "Exiting " << kFunctionName;
}

void loadFileV1(std::shared_ptr<H5::H5File> /*h5File*/, std::map<monitors::Location, monitors::Monitor>& /*monitors*/) {
  static const std::string kFunctionName = "qumo::hdf::loadFileV1()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  Raise(kFunctionName, INVALID_FILE, "The V1 HDF file format is not yet implemented.");
}

void loadFileV2(std::shared_ptr<H5::H5File> /*h5File*/, std::map<monitors::Location, monitors::Monitor>& /*monitors*/) {
  static const std::string kFunctionName = "qumo::hdf::loadFileV2(...)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  Raise(kFunctionName, INVALID_FILE, "The V2 HDF file format is not yet implemented.");
}

std::vector<std::string> ReadSensorLabels(std::shared_ptr<H5::H5File> h5File) {
  std::vector<std::string> labels;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    // Throws a Message for an unknown version or a null file, which the last handler turns into an
    // empty list.
    if (ReadFileFormatVersion(h5File) != V5) {
      return labels;
    }
    const H5::Group sensors = reading::OpenGroup(h5File->openGroup("/"), "Sensors");
    for (hsize_t k = 0; k < sensors.getNumObjs(); ++k) {
      const std::string name = sensors.getObjnameByIdx(k);
      if (sensors.childObjType(name) != H5O_TYPE_GROUP) {
        continue;
      }
      const H5::Group unit = reading::OpenGroup(sensors, name);
      // Must select the same units as the format 5 loader, or the labels would not match what it
      // considered.
      if (reading::ReadText(unit, "Sensor Type").rfind("IMU", 0) == 0) {
        labels.push_back(reading::ReadText(reading::OpenGroup(unit, "Configuration"), "Label 0"));
      }
    }
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    // Labels gathered before the failure are dropped, so the caller gets the full list or none.
    labels.clear();
  } catch (const Message&) {
    labels.clear();
  }
  return labels;
}

}  // namespace qumo::hdf
