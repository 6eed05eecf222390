/*
 * Writes each matrix of the input as a two-dimensional data set of doubles under the sensor group,
 * replacing the file at the path.
 */
#include "support/pose_tracker_input.h"

#include <H5Cpp.h>

#include <vector>

namespace qumo::testing {
namespace {

void WriteMatrix(H5::H5File& file, const std::string& path, const arma::mat& m) {
  const hsize_t dims[2] = {m.n_rows, m.n_cols};
  H5::DataSpace space(2, dims);
  H5::LinkCreatPropList links;
  // Without this, creating a data set fails while its parent groups, such as Calibrated, do not
  // exist yet.
  links.setCreateIntermediateGroup(true);
  H5::DataSet set = file.createDataSet(path, H5::PredType::NATIVE_DOUBLE, space, H5::DSetCreatPropList::DEFAULT,
                                       H5::DSetAccPropList::DEFAULT, links);
  // HDF5 stores rows one after the other.
  const arma::mat rowMajor = m.t();
  // The transpose's column-major memory holds m's rows in turn, matching dims, which keep m's own
  // shape.
  set.write(rowMajor.memptr(), H5::PredType::NATIVE_DOUBLE);
}

}  // namespace

void WritePoseTrackerInput(const std::string& path, const PoseTrackerInput& input) {
  H5::H5File file(path, H5F_ACC_TRUNC);
  WriteMatrix(file, input.group + "/Calibrated/Accelerometers", input.accelerometer);
  WriteMatrix(file, input.group + "/Calibrated/Gyroscopes", input.gyroscope);
  if (input.writeRanges) {
    WriteMatrix(file, input.group + "/Calibrated/Ranges", input.ranges);
  }
  WriteMatrix(file, input.group + "/AnchorLocations", input.anchors);
}

}  // namespace qumo::testing
