// The scratch memory of the BLAS library, taken before a run depends on it.
//
// OpenBLAS takes one scratch buffer of 128 MiB the first time one of its
// routines needs work space, and keeps it for the life of the process. When
// the process may not map that much more (an address-space limit, as batch
// systems and shared machines set, or a system that refuses to overcommit),
// OpenBLAS before 0.3.30 (Debian 12 ships 0.3.21) retries for ever: the run
// would never end. So a program takes the buffer during its checks, before it
// replaces any file, and a process that cannot hold it is refused instead.
#pragma once

namespace qumo {

// Has the BLAS library take its scratch buffer now; once per process, a later
// call returns at once. Throws std::bad_alloc, after an error line in the
// log, when the process cannot map the buffer; a later call then tries again.
void ReserveBlasScratch();

}  // namespace qumo
