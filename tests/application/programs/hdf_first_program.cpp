// A program built as the seven are (their end when memory runs out inside
// the HDF5 library linked in), but with the HDF5 library named before this
// library on its link line, so that the dynamic loader finds the HDF5
// library's symbols first. Its run makes its output file in <folder>; then
// every block of memory is taken and the HDF5 file <own> created. The first
// allocation the HDF5 library cannot make must end the run at once, before
// the library goes on with the null: status 48, the report of memory
// exhaustion, and nothing of the run left in the folder.
//
//   hdf_first_program <folder> <own>
//
// Any other end says what happened instead: 2 the HDF5 library created the
// file, 3 it refused the call, 4 no limit could be set, 5 the run could not
// make its file.
#include <H5Epublic.h>
#include <H5Fpublic.h>
#include <H5Ppublic.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "application/program_process.h"
#include "application/run/run_files.h"
#include "support/address_space_limit.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 1;
  }
  const std::string folder = argv[1];
  const std::string own = argv[2];
  qumo::StartProgram();
  qumo::RunFiles run("hdf_first_program");
  try {
    run.Create({{"-o", folder + "/out.h5"}}, {}, false);
  } catch (...) {
    _exit(5);
  }
  // Without the HDF5 library's error handling, which would see the failed
  // call only once the library has gone on: only the allocators can end it.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  if (!qumo::testing::LeaveOnlyMemory(0)) {
    _exit(4);
  }
  // Kept where the compiler cannot drop them.
  void* volatile taken = nullptr;
  for (std::size_t bytes = std::size_t{1} << 20; bytes >= 16; bytes /= 2) {
    while ((taken = std::malloc(bytes)) != nullptr) {
    }
  }
  const hid_t created = H5Fcreate(own.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  _exit(created < 0 ? 3 : 2);
}
