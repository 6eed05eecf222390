// An open group of a file, for the many small writes below one group (the
// intermediate results of an analysis stage in the details file): the group is
// found, or created with the groups above it, once, and every data set or
// attribute written through the handle is then looked up by its name in that
// group instead of by its whole path from the root.
//
// The writers that take a handle (WriteH5DataSet in hdf_datasets.h,
// WriteH5Attribute in hdf_attributes.h) store exactly what the path-based
// writers store at the group's path + "/" + name: the same shapes, types,
// layouts and attribute rules, an existing member of the name replaced. A name
// may hold slashes ("a/b"): the groups on the way are opened or created below
// the handle's group.
//
// A default handle, or one whose file has been closed, stands for "no file":
// the writers write nothing and H5OpenGroup gives a default handle. A group
// removed from the file after it was opened is found again by its path (and
// created again) on the next write, as a path-based write would. A handle keeps
// its file object alive, and an open group keeps the file itself open until
// the last copy of the handle is gone. Handles are not for concurrent use.
#pragma once

#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo::hdf {

class H5GroupHandle {
 public:
  // What the handle holds; defined by the layer's sources.
  struct Held;

  // No group: the writers write nothing.
  H5GroupHandle() = default;
  explicit H5GroupHandle(std::shared_ptr<Held> held);

  // True while the handle holds a group of a file that is still open.
  bool IsOpen() const;
  // The group's absolute path ("/" for the root); empty for a default handle.
  const std::string& Path() const;

  // For the layer's sources: the held group, or null.
  Held* Get() const { return held_.get(); }

 private:
  std::shared_ptr<Held> held_;
};

// The group at the absolute path `path` ("/" is the root; a trailing slash is
// allowed), opened, or created with every missing group above it. A default
// handle for an empty or closed file. Throws INVALID_ARGUMENT for a path that
// does not begin with "/"; a component that is a data set fails with the
// HDF5 library's exception, as in H5CreatePath.
H5GroupHandle H5OpenGroup(std::shared_ptr<H5::H5File> h5File, const std::string& path);

// The group `name` below `group` ("a/b" two levels down), opened or created
// with the groups on the way. A default handle when `group` is not open. An
// empty name, a name starting with "/" or a component that is a data set fails
// with the HDF5 library's exception.
H5GroupHandle H5OpenGroup(const H5GroupHandle& group, const std::string& name);

}  // namespace qumo::hdf
