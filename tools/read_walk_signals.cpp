// Reads every unit's time stamps, accelerometer, gyroscope and stored
// orientation of a recording (format 5) through the library's readers, as the
// recording model loads them, and prints how many bytes that was. Timed as a
// fresh process, it is the floor a walk analysis of the same recording is
// measured against.
//
//   /usr/bin/time -v read_walk_signals -i walk.h5
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <cstddef>
#include <exception>
#include <iostream>
#include <string>

#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"

int main(int argc, char** argv) {
  H5::Exception::dontPrint();
  try {
    TCLAP::CmdLine cmd("Reads a recording's inertial signals once", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to read (format 5)", true, "", "file", cmd);
    cmd.parse(argc, argv);
    qumo::Logging::InitError();

    const std::shared_ptr<H5::H5File> file = qumo::hdf::H5OpenFile(input.getValue(), H5F_ACC_RDONLY);
    const H5::Group sensors = file->openGroup("/Sensors");
    std::size_t bytes = 0;
    double checksum = 0.0;
    for (hsize_t u = 0; u < sensors.getNumObjs(); ++u) {
      const std::string unit = sensors.getObjnameByIdx(u);
      const arma::vec time = qumo::hdf::ReadH5Vector(file, "/Sensors/" + unit + "/Time", -1, -1);
      bytes += time.n_elem * sizeof(double);
      checksum += time.n_elem > 0 ? time(0) : 0.0;
      for (const std::string& signal : {"/Sensors/" + unit + "/Accelerometer", "/Sensors/" + unit + "/Gyroscope",
                                        "/Processed/" + unit + "/Orientation"}) {
        const arma::mat data = qumo::hdf::ReadH5Matrix(file, signal, -1, -1);
        bytes += data.n_elem * sizeof(double);
        // Used, so that no read can be left out.
        checksum += data.n_elem > 0 ? data(data.n_elem - 1) : 0.0;
      }
    }
    std::cout << "Read " << bytes << " bytes of signals (" << sensors.getNumObjs() << " units; check " << checksum
              << ")\n";
    return 0;
  } catch (const TCLAP::ArgException& e) {
    std::cerr << "error: " << e.error() << " for " << e.argId() << "\n";
  } catch (const H5::Exception& e) {
    std::cerr << "error: " << e.getFuncName() << ": " << e.getDetailMsg() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
  }
  return 1;
}
