// Recordings for MonitorSet tests: a still unit at a given location, written
// with the test recording writer and opened as the library opens inputs.
#pragma once

#include <memory>
#include <string>

#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace H5 {
class H5File;
}

namespace qumo::testing {

// A still second-generation unit with that label, `samples` long at `rate` Hz.
RecordingUnit StillUnit(const std::string& caseId, const std::string& label, std::size_t samples,
                        int rate = kWriterSampleRate);

// Writes the recording into the folder and opens it read-only.
std::shared_ptr<H5::H5File> WriteAndOpen(const TempDirectory& folder, const std::string& name,
                                         const Recording& recording);

// A new, empty HDF5 file in the folder, open for writing.
std::shared_ptr<H5::H5File> CreateFile(const TempDirectory& folder, const std::string& name);

}  // namespace qumo::testing
