// An HDF5 identifier that this layer makes once and keeps for later calls
// (a file driver's registration, a property list), safe from several
// threads. The HDF5 library numbers its objects anew once it has been shut
// down (H5close, which a host may call between runs) and started again: a
// number kept from before then names nothing, or whatever was made since
// under that number, such as the host's own driver, list or type. A kept
// identifier therefore serves only the run of the HDF5 library in which it
// was made; in a later one it is made again, and the old number is
// forgotten, never closed, since it is not this layer's any more.
#pragma once

#include <H5Ipublic.h>

#include <cstdint>
#include <mutex>

namespace qumo::hdf::internal {

class KeptIdentifier {
 public:
  // `make` makes the identifier, or returns a negative one when it cannot.
  explicit KeptIdentifier(hid_t (*make)()) : make_(make) {}
  KeptIdentifier(const KeptIdentifier&) = delete;
  KeptIdentifier& operator=(const KeptIdentifier&) = delete;

  // The identifier, made now when none was made in the HDF5 library's
  // current run; negative when making it failed (it is tried again next
  // time).
  hid_t Get();

 private:
  hid_t (*make_)();
  std::mutex lock_;
  hid_t identifier_ = H5I_INVALID_HID;
  std::uint64_t libraryRun_ = 0;
};

}  // namespace qumo::hdf::internal
