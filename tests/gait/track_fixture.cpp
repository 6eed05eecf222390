#include "gait/track_fixture.h"

#include <vector>

#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"

namespace qumo::testing {

gt::Segment StanceSegment(int first, int last) { return {first, last, first, last}; }

arma::mat ReadRows(const H5::H5File& file, const std::string& path, arma::uword columns) {
  const std::vector<double> values = DataSetDoubles(file, path);
  return arma::mat(values.data(), columns, values.size() / columns).t();
}

int MessageCount(const std::shared_ptr<H5::H5File>& file, const std::string& name) {
  if (!hdf::H5AttributeExists(file, "/Messages/" + name, "count")) {
    return 0;
  }
  return static_cast<int>(hdf::ReadH5Attribute(file, "/Messages/" + name + "/count"));
}

}  // namespace qumo::testing
