// qumo::DetailsGroup: one group of the details file, such as an analyser's
// stage "/Algorithms/AnkleTrack/07 Step Trajectories" or a side below it. Its
// writers do nothing when the run has no details file, so a stage writes its
// intermediate results without guarding every call; work done only to be
// written (a conversion, a copy) is guarded with IsOpen().
#pragma once

#include <armadillo>
#include <memory>
#include <string>
#include <utility>

#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"

namespace H5 {
class H5File;
}

namespace qumo {

class DetailsGroup {
 public:
  // `path` is absolute, without a trailing "/". An empty `file` makes every
  // writer a no-op.
  DetailsGroup(std::shared_ptr<H5::H5File> file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  bool IsOpen() const { return static_cast<bool>(file_); }
  const std::string& Path() const { return path_; }

  // The group `name` below this one ("a/b" names a group two levels down).
  DetailsGroup Child(const std::string& name) const { return DetailsGroup(file_, path_ + "/" + name); }

  // A data set `name` below this group; any type the hdf data-set writers take.
  template <typename Data>
  void Write(const std::string& name, const Data& data) const {
    if (file_) {
      hdf::WriteH5DataSet(file_, path_ + "/" + name, data);
    }
  }

  // An attribute `name` of this group.
  void Attribute(const std::string& name, double value) const {
    if (file_) {
      hdf::WriteH5Attribute(file_, path_ + "/" + name, value);
    }
  }
  // A string attribute; an existing one is rewritten only with `overwrite`.
  void Attribute(const std::string& name, const std::string& value, bool overwrite) const {
    if (file_) {
      hdf::WriteH5Attribute(file_, path_ + "/" + name, value, overwrite);
    }
  }

 private:
  std::shared_ptr<H5::H5File> file_;
  std::string path_;
};

}  // namespace qumo
