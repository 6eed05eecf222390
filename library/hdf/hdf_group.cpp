#include "hdf/hdf_group.h"

#include <utility>

#include "hdf/hdf_internal.h"
#include "hdf/hdf_library_calls.h"

namespace qumo::hdf {

namespace {

const std::string& OpenGroupName() {
  static const std::string kOpenGroupName =
      "qumo::hdf::H5OpenGroup(std::shared_ptr<H5::H5File> h5File, const std::string &path)";
  return kOpenGroupName;
}

// "/" + name below the root, path + "/" + name below any other group.
std::string MemberPath(const std::string& groupPath, const std::string& name) {
  return groupPath == "/" ? "/" + name : groupPath + "/" + name;
}

}  // namespace

H5GroupHandle::H5GroupHandle(std::shared_ptr<Held> held) : held_(std::move(held)) {}

bool H5GroupHandle::IsOpen() const { return held_ && internal::IsOpen(held_->file); }

const std::string& H5GroupHandle::Path() const {
  static const std::string kNoGroupPath;
  return held_ ? held_->path : kNoGroupPath;
}

namespace internal {

H5::Group& LiveGroup(H5GroupHandle::Held& held) {
  // A group unlinked from the file, or below a group that was, stays open
  // through its identifier but can no longer be reached: what is written to
  // it would be lost. The library then no longer knows a path for it.
  if (H5Iget_name(held.group->getId(), nullptr, 0) <= 0) {
    held.group.emplace(GroupAt(*held.file, held.path, OpenGroupName()));
  }
  return *held.group;
}

H5::Group GroupBelow(const H5::Group& base, const std::string& relativePath) {
  auto group = std::make_unique<H5::Group>(base);
  std::string::size_type begin = 0;
  while (true) {
    const auto slash = relativePath.find('/', begin);
    const std::string component =
        relativePath.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
    // An empty or "." component is never a member: creating it fails in the
    // library, as it does on the path-based road.
    group = std::make_unique<H5::Group>(HasMember(*group, component) ? group->openGroup(component)
                                                                     : group->createGroup(component));
    if (slash == std::string::npos) {
      return *group;
    }
    begin = slash + 1;
  }
}

std::shared_ptr<H5::H5Object> ObjectBelow(const H5::Group& base, const std::string& relativePath) {
  if (relativePath.empty()) {
    return std::make_shared<H5::Group>(base);
  }
  std::string name;
  const std::string below = SplitRelative(relativePath, name);
  return MemberObject(below.empty() ? base : GroupBelow(base, below), name);
}

}  // namespace internal

H5GroupHandle H5OpenGroup(std::shared_ptr<H5::H5File> h5File, const std::string& path) {
  const LibraryCall call;
  if (!internal::IsOpen(h5File)) {
    return H5GroupHandle();
  }
  const std::string trimmed = internal::TrimTrailingSlash(path);
  H5::Group group = internal::GroupAt(*h5File, path, OpenGroupName());
  return H5GroupHandle(std::make_shared<H5GroupHandle::Held>(H5GroupHandle::Held{h5File, trimmed, group}));
}

H5GroupHandle H5OpenGroup(const H5GroupHandle& group, const std::string& name) {
  const LibraryCall call;
  if (!group.IsOpen()) {
    return H5GroupHandle();
  }
  H5GroupHandle::Held& parent = *group.Get();
  H5::Group child = internal::GroupBelow(internal::LiveGroup(parent), name);
  return H5GroupHandle(
      std::make_shared<H5GroupHandle::Held>(H5GroupHandle::Held{parent.file, MemberPath(parent.path, name), child}));
}

}  // namespace qumo::hdf
