// read-input-structure: the process in which the library reads an input
// recording's HDF5 structure before a run reads the file itself
// (application/run/input_structure_check.h, which starts it, and
// application/run/input_structure_helper.h, how it is called). Whatever the
// HDF5 library does on a damaged file (crash, loop) happens here, where the
// run that started this process sees it and refuses the file.
#include <H5Cpp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "application/run/input_structure_helper.h"
#include "exhaustion_ending/helper_exhaustion_ending.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_memory_exhaustion.h"
#include "recording/monitor.h"
#include "recording/recording_metadata.h"

namespace {

// The HDF5 reads of the recording model's metadata load, on the file the
// caller holds open (never one found by a name): the properties the model
// reads, and every group, data set and attribute of the units through the
// loader of the file's version. No sensor data are read. A refusal is found
// again, and reported, by the run itself.
void ReadStructure() {
  try {
    const std::shared_ptr<H5::H5File> file =
        qumo::hdf::H5OpenHeldFile("the input at descriptor 3", qumo::kInputStructureDescriptor);
    for (const char* property : {"condition", "locationCodes"}) {
      if (qumo::hdf::H5AttributeExists(file, "/Properties", property)) {
        qumo::hdf::ReadH5AttributeString(file, std::string("/Properties/") + property);
      }
    }
    std::map<qumo::monitors::Location, qumo::monitors::Monitor> units;
    qumo::hdf::ReadRecordingMetadata(file, units);
  } catch (...) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    _exit(qumo::kInputStructureNotRead);
  }
  // Ends with the caller: a caller that a signal ends while this reads (or
  // that ended before this line) leaves no reader behind. The caller's own
  // bound covers every other case.
  const pid_t caller = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != caller ||
      fcntl(qumo::kInputStructureDescriptor, F_GETFD) < 0) {
    _exit(qumo::kInputStructureNotRead);
  }
  qumo::EndReadingOnExhaustion();
  ReadStructure();
  // A call that failed for a size no sound file declares: the file is
  // damaged, whatever the run that reads it later would make of it.
  if (qumo::hdf::TakeCallFailedForTheFile()) {
    _exit(qumo::kInputStructureDamaged);
  }
  // Without exit handlers: the HDF5 library's clean-up may fail again on the
  // damaged file this process was started to survive.
  _exit(qumo::kInputStructureRead);
}
