// Linked into each of the seven programs: from its start, the program ends
// its run at once when memory runs out where the process cannot go on
// (application/run/exhaustion_ending.h), inside the HDF5 library among them
// (hdf_allocation_watch.cpp).
#include "application/run/exhaustion_ending.h"

namespace {

[[maybe_unused]] const bool endsRunsOnExhaustion = (qumo::EndRunsOnExhaustion(), true);

}  // namespace
