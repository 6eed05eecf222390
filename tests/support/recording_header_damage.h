// Damaged object headers of a valid recording, one per way a byte-damaged
// header was seen to break the HDF5 library itself while it decodes the
// header (out-of-bounds reads and wild pointers while it looks an attribute up
// by name, huge allocations for a damaged chunk, an allocation of no size for
// a chunk of no length): flipped bytes in an attribute message of a unit's
// configuration group, in the root group's header and in a data set's
// header, and the length of the root group's continuation zeroed. Each is a
// list of the recording mutator's byte damages, done one after the other.
#pragma once

#include <string>
#include <vector>

#include "support/recording_mutator.h"

namespace qumo::testing {

struct HeaderDamage {
  std::string name;
  std::vector<Damage> damages;
};

// The four header damages of the format 5 recording at `cleanPath`, whose
// first unit (in the order of "/Sensors") is the one damaged. The positions
// are found from the file's own headers, so the same file always gives the
// same damages.
std::vector<HeaderDamage> ListHeaderDamages(const std::string& cleanPath);

// Writes a copy of the file at `cleanPath` with every damage of `damage` done
// to `damagedPath`.
void WriteDamagedCopy(const std::string& cleanPath, const HeaderDamage& damage, const std::string& damagedPath);

}  // namespace qumo::testing
