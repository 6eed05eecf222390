// Every program's first step, before any library of the process initialises
// itself: those initialisers allocate (the HDF5 C++ interface makes its
// constants, the HDF5 library sets itself up), and memory that runs out there
// must end the program as it does anywhere before its run
// (application/program_process.h), not by a signal. The pre-initialisation
// functions of an executable run before the initialisers of its libraries.
#include "application/program_process.h"

namespace {

void GuardTheStart(int, char**, char**) { qumo::GuardProgramStart(); }

}  // namespace

__attribute__((section(".preinit_array"), used)) void (*guardTheStart)(int, char**, char**) = GuardTheStart;
