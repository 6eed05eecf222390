#include "hdf/hdf_kept_identifier.h"

#include <H5Ppublic.h>
#include <H5public.h>

#include <cstring>

namespace qumo::hdf::internal {
namespace {

// The name of a property list class made only to mark one run of the HDF5
// library: the number it got names that class as long as the run lasts,
// and nothing else with this name after the library's restart.
constexpr char kMarkerName[] = "qumo-algorithms: the HDF5 library's run";

bool IsMarker(hid_t candidate) {
  if (candidate < 0 || H5Iget_type(candidate) != H5I_GENPROP_CLS) {
    return false;
  }
  char* name = H5Pget_class_name(candidate);
  const bool marker = name != nullptr && std::strcmp(name, kMarkerName) == 0;
  H5free_memory(name);
  return marker;
}

// A count of the HDF5 library's runs that this layer has seen: it changes
// when the library was shut down and started again since it was last asked.
std::uint64_t LibraryRun() {
  static std::mutex lock;
  static hid_t marker = H5I_INVALID_HID;
  static std::uint64_t run = 0;
  const std::lock_guard<std::mutex> held(lock);
  if (!IsMarker(marker)) {
    marker = H5Pcreate_class(H5P_ROOT, kMarkerName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ++run;
  }
  return run;
}

}  // namespace

hid_t KeptIdentifier::Get() {
  const std::uint64_t run = LibraryRun();
  const std::lock_guard<std::mutex> held(lock_);
  if (identifier_ < 0 || libraryRun_ != run) {
    identifier_ = make_();
    libraryRun_ = run;
  }
  return identifier_;
}

}  // namespace qumo::hdf::internal
