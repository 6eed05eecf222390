/*
 * Returns the status normally or exits at once, flushing the streams first because _Exit runs no
 * exit handlers.
 */
#include "application/program_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "hdf/hdf_write_failures.h"

namespace qumo {

int EndProgram(int status) {
  if (!hdf::CleanUpAtExitIsUnsafe()) {
    return status;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace qumo
