// Helpers shared by the sources of the qumo::hdf layer only (it pulls in the
// HDF5 C++ headers); not for use outside library/hdf/hdf_*.cpp.
#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/message_code.h"
#include "hdf/hdf_group.h"
#include "hdf/hdf_library_calls.h"
#include "hdf/hdf_restartable.h"

namespace qumo::hdf {
class DataTypeInfo;

struct H5GroupHandle::Held {
  std::shared_ptr<H5::H5File> file;
  // Absolute, without a trailing slash ("/" for the root).
  std::string path;
  // Always set; optional only so that a group found again can replace it.
  std::optional<H5::Group> group;
};
}  // namespace qumo::hdf

namespace qumo::hdf::internal {

// True when the handle holds a file whose identifier is still valid.
bool IsOpen(const std::shared_ptr<H5::H5File>& file);
// True when the handle holds a group of a file that is still open.
inline bool IsOpen(const H5GroupHandle& group) { return group.IsOpen(); }

// Splits at the last slash: "/A/B/x" gives "/A/B/" and "x", "/x" gives "/" and
// "x". A path without a slash is all leaf.
void SplitPath(const std::string& path, std::string& parent, std::string& leaf);

// Splits a name relative to a group at its last slash: "a/b/x" gives "a/b"
// (returned) and `leaf` "x"; a plain name gives "" and the name. Slashes
// before the leaf are dropped, so "/x" gives "" too.
std::string SplitRelative(const std::string& name, std::string& leaf);

// The object path in the form HDF5 opens: without a trailing slash, "/" kept.
std::string TrimTrailingSlash(const std::string& objectPath);

// Opens the root group, a group or a data set at `objectPath`.
std::shared_ptr<H5::H5Object> OpenObject(H5::H5File& file, const std::string& objectPath);

// The group or data set at the absolute path `objectPath`, opened in one
// call; empty when there is none (or it is of another kind).
std::shared_ptr<H5::H5Object> OpenExisting(H5::H5File& file, const std::string& objectPath);

// Whether `group` has a member called exactly `name`. A name that HDF5 would
// read as a path (empty, ".", or holding a slash) is never a member's name.
bool HasMember(const H5::Group& group, const std::string& name);

// The group holding the last component of the absolute path `location` (the
// data set or attribute name): opened by its path in one call when it exists,
// otherwise created with every missing group above it in one walk down from
// the root, each group opened once. Throws INVALID_ARGUMENT, as H5CreatePath,
// for a path that does not begin with "/"; a component that is a data set
// fails in the library.
H5::Group CreateParentGroups(H5::H5File& file, const std::string& location);

// The group at the absolute path `groupPath` (a trailing slash allowed):
// opened when it exists, otherwise created with every missing group above it.
// Throws INVALID_ARGUMENT from `functionName` for a path that does not begin
// with "/"; a component that is a data set fails in the library.
H5::Group GroupAt(H5::H5File& file, const std::string& groupPath, const std::string& functionName);

// The group `relativePath` ("a" or "a/b") below `base`, each component opened
// or created in turn; an empty component fails in the library.
H5::Group GroupBelow(const H5::Group& base, const std::string& relativePath);

// The group or data set `relativePath` below `base` (`base` itself for ""):
// opened when it exists, otherwise created as a group with the groups above it.
std::shared_ptr<H5::H5Object> ObjectBelow(const H5::Group& base, const std::string& relativePath);

// The member `name` of `parent`, opened as a group or data set, or created as
// a group when there is none.
std::shared_ptr<H5::H5Object> MemberObject(const H5::Group& parent, const std::string& name);

// The handle's group, found again by its path (and created again) when it has
// been unlinked from the file since it was opened.
H5::Group& LiveGroup(H5GroupHandle::Held& held);

// The group or data set at `objectPath` (a trailing slash allowed): opened
// when it exists, otherwise created as a group with the groups above it.
std::shared_ptr<H5::H5Object> CreateObject(H5::H5File& file, const std::string& objectPath);

// The memory of the machine, physical and swap together: more than this no
// process here can hold, whatever else runs, so that only a damaged file
// declares a size beyond it.
std::uint64_t MachineMemoryBytes();

// The compound type of one record of `info`'s layout.
H5::CompType RecordType(const DataTypeInfo& info);


// Runs `access` on the file; a failure of the HDF5 library (a damaged or
// unexpected item) becomes H5_EXCEPTION_CAUGHT from `functionName`, naming
// `item`, so that no library exception leaves the layer. A size the matrix
// library refuses (std::logic_error for Armadillo's size limits and
// std::length_error) can only come from a size the file declared: it becomes
// INVALID_FILE naming `item`. Memory exhaustion leaves as std::bad_alloc: the
// readers refuse a declared size beyond the machine's memory before anything
// is allocated for it, so an allocation that fails all the same is the run's
// exhaustion, as is an HDF5 failure after which the calling thread noted one
// (the library's own allocation failed).
template <typename Access>
auto Guarded(const std::string& functionName, const std::string& item, Access access) -> decltype(access()) {
  const LibraryCall call;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    return access();
  } catch (const H5::Exception& error) {
    ThrowIfExhaustedSince(exhaustionBefore);
    Raise(functionName, H5_EXCEPTION_CAUGHT,
          "Reading " + item + " failed: " + error.getFuncName() + ": " + error.getDetailMsg());
  } catch (const std::logic_error& error) {
    Raise(functionName, INVALID_FILE, "Reading " + item + " failed: its stored size was refused: " + error.what());
  }
}

}  // namespace qumo::hdf::internal
