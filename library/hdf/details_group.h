// qumo::DetailsGroup: one group of the details file, such as an analyser's
// stage "/Algorithms/AnkleTrack/07 Step Trajectories" or a side below it. Its
// writers do nothing when the run has no details file, so a stage writes its
// intermediate results without guarding every call; work done only to be
// written (a conversion, a copy) is guarded with IsOpen().
//
// The group is created with its first write, not before, and then kept open:
// later writes find their data set or attribute by name in it instead of
// looking the whole path up again, and a child of an open group is opened
// from it. Copies made after the first write share the open group. A group
// is not for use by two threads at once.
#pragma once

#include <armadillo>
#include <memory>
#include <string>
#include <utility>

#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_group.h"

namespace H5 {
class H5File;
}

namespace qumo {

class DetailsGroup {
 public:
  // `path` is absolute, without a trailing "/" ("" is the root). An empty
  // `file` makes every writer a no-op.
  DetailsGroup(std::shared_ptr<H5::H5File> file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  bool IsOpen() const { return static_cast<bool>(file_); }
  const std::string& Path() const { return path_; }

  // The group `name` below this one ("a/b" names a group two levels down).
  DetailsGroup Child(const std::string& name) const {
    DetailsGroup child(file_, path_ + "/" + name);
    child.parent_ = group_;
    child.nameInParent_ = name;
    return child;
  }

  // Opens the group now (creating it when missing), so that the children made
  // from it afterwards are opened in it instead of by their whole path: for a
  // loop that writes below many children. Nothing without a file; call it only
  // where something is written below, since it creates the group.
  void Open() const {
    if (file_) {
      Group();
    }
  }

  // A data set `name` below this group; any type the hdf data-set writers take.
  template <typename Data>
  void Write(const std::string& name, const Data& data) const {
    if (file_) {
      hdf::WriteH5DataSet(Group(), name, data);
    }
  }

  // An attribute `name` of this group.
  void Attribute(const std::string& name, double value) const {
    if (file_) {
      hdf::WriteH5Attribute(Group(), name, value);
    }
  }
  // A string attribute; an existing one is rewritten only with `overwrite`.
  void Attribute(const std::string& name, const std::string& value, bool overwrite) const {
    if (file_) {
      hdf::WriteH5Attribute(Group(), name, value, overwrite);
    }
  }

 private:
  // The open group, opened (and created) on first use.
  const hdf::H5GroupHandle& Group() const {
    if (!group_.Get()) {
      group_ = parent_.Get() ? hdf::H5OpenGroup(parent_, nameInParent_)
                             : hdf::H5OpenGroup(file_, path_.empty() ? std::string("/") : path_);
    }
    return group_;
  }

  std::shared_ptr<H5::H5File> file_;
  std::string path_;
  // The parent's open group and this group's name in it, when this group was
  // made by Child() of an open group.
  hdf::H5GroupHandle parent_;
  std::string nameInParent_;
  mutable hdf::H5GroupHandle group_;
};

}  // namespace qumo
