/*
 * Describes a still unit, writes recordings into a temporary folder and returns shared handles
 * from the library's own opener; WriteAndOpen writes first, so the read-only handle sees the whole
 * recording.
 */
#include "support/monitor_set_fixture.h"

#include <H5Cpp.h>

#include "hdf/hdf_file.h"

namespace qumo::testing {

RecordingUnit StillUnit(const std::string& caseId, const std::string& label, std::size_t samples, int rate) {
  RecordingUnit unit;
  unit.caseId = caseId;
  unit.label = label;
  unit.samples = samples;
  unit.sampleRate = rate;
  unit.hardwareId = 4096;  // second generation
  return unit;
}

std::shared_ptr<H5::H5File> WriteAndOpen(const TempDirectory& folder, const std::string& name,
                                         const Recording& recording) {
  const std::string path = folder.File(name);
  WriteRecording(path, recording);
  return hdf::H5OpenFile(path, H5F_ACC_RDONLY);
}

// H5F_ACC_TRUNC discards the contents of an existing file with that name.
std::shared_ptr<H5::H5File> CreateFile(const TempDirectory& folder, const std::string& name) {
  return hdf::H5OpenFile(folder.File(name), H5F_ACC_TRUNC);
}

}  // namespace qumo::testing
