#include "hdf/hdf_descriptor_driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "hdf/hdf_driver_support.h"
#include "hdf/hdf_kept_identifier.h"

namespace qumo::hdf::internal {
namespace {

// One open file: the part every driver shares first, as the library expects.
struct DescriptorFile {
  H5FD_t shared;
  int descriptor;
  char* name;  // as the opening named the file, for the error stack's entries
  haddr_t end;   // the end of the address space the library has allocated
  haddr_t size;  // the file's size when it was opened
  dev_t device;
  ino_t inode;
  // A file system without locks is read without one (the library's
  // HDF5_USE_FILE_LOCKING=BEST_EFFORT and its default).
  bool lockMayBeMissing;
};

// The largest address a signed file offset reaches.
constexpr haddr_t kLargestHeldAddress = (haddr_t{1} << (8 * sizeof(off_t) - 1)) - 1;
// The most one pread is asked for: a larger request can be cut short anyway.
constexpr std::size_t kLargestHeldRead = std::size_t{1} << 30;

DescriptorFile* HeldOf(H5FD_t* file) { return reinterpret_cast<DescriptorFile*>(file); }
const DescriptorFile* HeldOf(const H5FD_t* file) { return reinterpret_cast<const DescriptorFile*>(file); }

// The name only names the file: the descriptor says which file it is.
H5FD_t* HeldOpen(const char* name, unsigned flags, hid_t access, haddr_t /*maxAddress*/) {
  const auto* held = static_cast<const int*>(H5Pget_driver_info(access));
  if (held == nullptr || (flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT | H5F_ACC_EXCL)) != 0) {
    H5Epush2(H5E_DEFAULT, __FILE__, "HeldOpen", __LINE__, H5E_ERR_CLS, H5E_ARGS, H5E_BADVALUE,
             "no descriptor given, or the file is not opened for reading only");
    return nullptr;
  }
  hbool_t useLocks = true;
  hbool_t ignoreMissingLocks = true;
  if (H5Pget_file_locking(access, &useLocks, &ignoreMissingLocks) < 0) {
    return nullptr;
  }
  const int copy = fcntl(*held, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    PushSystemError("HeldOpen", H5E_FILE, H5E_CANTOPENFILE, "unable to open file", name, *held, errno);
    return nullptr;
  }
  struct stat status {};
  if (fstat(copy, &status) != 0) {
    const int error = errno;
    close(copy);
    PushSystemError("HeldOpen", H5E_FILE, H5E_BADFILE, "unable to fstat file", name, *held, error);
    return nullptr;
  }
  auto* file = static_cast<DescriptorFile*>(std::calloc(1, sizeof(DescriptorFile)));
  char* copiedName = strdup(name);
  if (file == nullptr || copiedName == nullptr) {
    std::free(file);
    std::free(copiedName);
    close(copy);
    PushAllocationFailure("HeldOpen");
    return nullptr;
  }
  file->descriptor = copy;
  file->name = copiedName;
  file->size = static_cast<haddr_t>(status.st_size);
  file->device = status.st_dev;
  file->inode = status.st_ino;
  file->lockMayBeMissing = ignoreMissingLocks;
  return &file->shared;
}

herr_t HeldClose(H5FD_t* shared) {
  DescriptorFile* file = HeldOf(shared);
  // A descriptor is released even when close reports an error; it is never
  // closed twice.
  const bool closed = close(file->descriptor) == 0 || errno == EINTR;
  if (!closed) {
    PushSystemError("HeldClose", H5E_IO, H5E_CANTCLOSEFILE, "unable to close file", file->name, file->descriptor,
                    errno);
  }
  std::free(file->name);
  std::free(file);
  return closed ? 0 : -1;
}

// Orders files by device and inode, so that the library finds a file it
// already has open however it was reached.
int HeldCompare(const H5FD_t* first, const H5FD_t* second) {
  const DescriptorFile* a = HeldOf(first);
  const DescriptorFile* b = HeldOf(second);
  if (a->device != b->device) {
    return a->device < b->device ? -1 : 1;
  }
  if (a->inode != b->inode) {
    return a->inode < b->inode ? -1 : 1;
  }
  return 0;
}

// What the library may do with such a file: the ways of gathering small
// reads that its POSIX driver allows. Not a "POSIX-compatible handle": with
// one, the library looks the name up again (lstat, and realpath of a link)
// and refuses the file when the name has gone or leads elsewhere by now.
herr_t HeldQuery(const H5FD_t* /*file*/, unsigned long* features) {
  *features = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
              H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
  return 0;
}

haddr_t HeldGetEnd(const H5FD_t* file, H5FD_mem_t /*type*/) { return HeldOf(file)->end; }

herr_t HeldSetEnd(H5FD_t* file, H5FD_mem_t /*type*/, haddr_t address) {
  HeldOf(file)->end = address;
  return 0;
}

haddr_t HeldGetSize(const H5FD_t* file, H5FD_mem_t /*type*/) { return HeldOf(file)->size; }

herr_t HeldGetHandle(H5FD_t* file, hid_t /*access*/, void** handle) {
  *handle = &HeldOf(file)->descriptor;
  return 0;
}

// Reads `size` bytes at `address`; bytes beyond the file's end read as
// zeros, as the library's own drivers give them.
herr_t HeldRead(H5FD_t* file, H5FD_mem_t /*type*/, hid_t /*transfer*/, haddr_t address, size_t size, void* buffer) {
  if (address == HADDR_UNDEF || address > kLargestHeldAddress || size > kLargestHeldAddress - address) {
    H5Epush2(H5E_DEFAULT, __FILE__, "HeldRead", __LINE__, H5E_ERR_CLS, H5E_ARGS, H5E_OVERFLOW,
             "addr overflow, addr = %llu", static_cast<unsigned long long>(address));
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  auto offset = static_cast<off_t>(address);
  while (size > 0) {
    const ssize_t read = pread(HeldOf(file)->descriptor, bytes, std::min(size, kLargestHeldRead), offset);
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read < 0) {
      PushSystemError("HeldRead", H5E_IO, H5E_READERROR, "file read failed", HeldOf(file)->name,
                      HeldOf(file)->descriptor, errno);
      return -1;
    }
    if (read == 0) {
      std::memset(bytes, 0, size);
      break;
    }
    bytes += read;
    size -= static_cast<size_t>(read);
    offset += read;
  }
  return 0;
}

herr_t HeldRefuseWrite(H5FD_t* /*file*/, H5FD_mem_t /*type*/, hid_t /*transfer*/, haddr_t /*address*/, size_t /*size*/,
                   const void* /*buffer*/) {
  H5Epush2(H5E_DEFAULT, __FILE__, "HeldRefuseWrite", __LINE__, H5E_ERR_CLS, H5E_VFL, H5E_UNSUPPORTED,
           "an input is read only");
  return -1;
}

// Nothing was written, so there is nothing to flush or cut.
herr_t HeldNothingToDo(H5FD_t* /*file*/, hid_t /*transfer*/, hbool_t /*closing*/) { return 0; }

// The locks the library's POSIX driver takes: another program that writes
// the file holds its own exclusive lock, and the file is then refused.
herr_t HeldTakeLock(H5FD_t* shared, int lock) {
  const DescriptorFile* file = HeldOf(shared);
  if (flock(file->descriptor, lock | LOCK_NB) == 0 || (file->lockMayBeMissing && errno == ENOSYS)) {
    return 0;
  }
  PushSystemError("HeldTakeLock", H5E_VFL, lock == LOCK_UN ? H5E_CANTUNLOCKFILE : H5E_CANTLOCKFILE,
                  lock == LOCK_UN ? "unable to unlock file" : "unable to lock file", file->name, file->descriptor,
                  errno);
  return -1;
}

herr_t HeldLock(H5FD_t* file, hbool_t readWrite) { return HeldTakeLock(file, readWrite ? LOCK_EX : LOCK_SH); }

herr_t HeldUnlock(H5FD_t* file) { return HeldTakeLock(file, LOCK_UN); }

H5FD_class_t HeldDriverClass() {
  H5FD_class_t driver{};
  driver.name = "qumo-descriptor";
  driver.maxaddr = kLargestHeldAddress;
  driver.fc_degree = H5F_CLOSE_WEAK;
  driver.fapl_size = sizeof(int);
  driver.open = HeldOpen;
  driver.close = HeldClose;
  driver.cmp = HeldCompare;
  driver.query = HeldQuery;
  driver.get_eoa = HeldGetEnd;
  driver.set_eoa = HeldSetEnd;
  driver.get_eof = HeldGetSize;
  driver.get_handle = HeldGetHandle;
  driver.read = HeldRead;
  driver.write = HeldRefuseWrite;
  driver.flush = HeldNothingToDo;
  driver.truncate = HeldNothingToDo;
  driver.lock = HeldLock;
  driver.unlock = HeldUnlock;
  const H5FD_mem_t map[] = H5FD_FLMAP_DICHOTOMY;
  std::copy(std::begin(map), std::end(map), std::begin(driver.fl_map));
  return driver;
}

// The HDF5 library keeps its own copy of the class.
hid_t RegisterHeldDriver() {
  static const H5FD_class_t driver = HeldDriverClass();
  return H5FDregister(&driver);
}

// The driver's identifier in the HDF5 library's current run.
hid_t HeldDriverIdentifier() {
  static KeptIdentifier driver(RegisterHeldDriver);
  return driver.Get();
}

}  // namespace

H5::FileAccPropList DescriptorAccess(int descriptor) {
  H5::FileAccPropList access;
  access.setDriver(HeldDriverIdentifier(), &descriptor);
  return access;
}

}  // namespace qumo::hdf::internal
