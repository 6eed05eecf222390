/*
 * Builds stance segments for hand-made tracks and reads message counts back from an HDF5 file,
 * taking a missing count attribute as zero.
 */
#include "gait/track_fixture.h"

#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"

namespace qumo::testing {

gt::Segment StanceSegment(int first, int last) { return {first, last, first, last}; }

int MessageCount(const std::shared_ptr<H5::H5File>& file, const std::string& name) {
  if (!hdf::H5AttributeExists(file, "/Messages/" + name, "count")) {
    return 0;
  }
  return static_cast<int>(hdf::ReadH5Attribute(file, "/Messages/" + name + "/count"));
}

}  // namespace qumo::testing
