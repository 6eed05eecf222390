// Writes the orientation tracker's estimate over a day-long lumbar recording
// at 128 Hz (the recording of the day benchmarks: still, with a constant
// gyroscope offset and a two-minute swing every hour) into one HDF5 file, so
// that two builds' estimates can be compared sample by sample
// (tools/compare_hdf5_files.py) over far more samples than the simulated
// walks hold.
//
//   fingerprint_orientation_day --output before.h5
//   (change, rebuild)
//   fingerprint_orientation_day --output after.h5
//   python3 tools/compare_hdf5_files.py before.h5 after.h5
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <exception>
#include <iostream>
#include <string>

#include "foundation/logging.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"
#include "support/day_recording.h"

int main(int argc, char** argv) {
  H5::Exception::dontPrint();
  try {
    TCLAP::CmdLine cmd("The orientation tracker over a simulated day, for comparing two builds", ' ', "1.0");
    TCLAP::ValueArg<std::string> output("o", "output", "HDF5 file to write", true, "", "file", cmd);
    cmd.parse(argc, argv);
    qumo::Logging::InitError();
    qumo::testing::TempDirectory folder;
    const std::string path = qumo::bench::WriteDayRecording(folder, 1);
    qumo::monitors::MonitorSet set(qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr);
    qumo::OrientationTrack tracker(set);
    tracker.location = qumo::monitors::LumbarSpine;
    tracker.Estimate();
    qumo::hdf::WriteH5DataSet(qumo::hdf::H5OpenFile(output.getValue(), H5F_ACC_TRUNC), "/orientation",
                              tracker.orientation);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
