#include "hdf/hdf_file_driver.h"

#include <H5Epublic.h>
#include <H5FDpublic.h>
#include <H5Fpublic.h>
#include <H5Ppublic.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "hdf/hdf_driver_support.h"
#include "hdf/hdf_kept_identifier.h"

namespace qumo::hdf {
namespace {

// The largest address an off_t holds.
constexpr haddr_t kLargestAddress = (haddr_t{1} << (8 * sizeof(off_t) - 1)) - 1;
// The most one read or write call moves (Linux moves no more at once).
constexpr std::size_t kLargestTransfer = 0x7ffff000;

struct DriverFile {
  H5FD_t pub;  // first: the HDF5 library knows the file by this part
  int descriptor;
  haddr_t eoa;  // the end of the space the library has allocated
  haddr_t eof;  // the file's size as this driver has made it
  dev_t device;
  ino_t inode;
  char* name;
  std::atomic<bool> givenUp;
};
static_assert(std::is_standard_layout_v<DriverFile>, "the library's H5FD_t starts the file's record");

DriverFile* Of(H5FD_t* file) { return reinterpret_cast<DriverFile*>(file); }
const DriverFile* Of(const H5FD_t* file) { return reinterpret_cast<const DriverFile*>(file); }

// Every file of this driver that NoteFileOpened noted, by identifier, until
// the driver closes it. Never destroyed: the HDF5 library closes the files
// still open when the process ends after the destructors of statics made
// since it started have run, and each close takes its file out of here.
struct OpenedFiles {
  std::mutex lock;
  std::map<hid_t, DriverFile*> files;
};
OpenedFiles& Opened() {
  static auto* opened = new OpenedFiles;
  return *opened;
}

H5FD_t* OpenDriverFile(const char* name, unsigned flags, hid_t /*access*/, haddr_t largest) {
  if (name == nullptr || *name == '\0' || largest == 0 || largest == HADDR_UNDEF || (largest & ~kLargestAddress) != 0) {
    H5Epush2(H5E_DEFAULT, __FILE__, "OpenDriverFile", __LINE__, H5E_ERR_CLS, H5E_ARGS, H5E_BADVALUE,
             "invalid file name or address space");
    return nullptr;
  }
  int openFlags = (flags & H5F_ACC_RDWR) != 0 ? O_RDWR : O_RDONLY;
  openFlags |= (flags & H5F_ACC_TRUNC) != 0 ? O_TRUNC : 0;
  openFlags |= (flags & H5F_ACC_CREAT) != 0 ? O_CREAT : 0;
  openFlags |= (flags & H5F_ACC_EXCL) != 0 ? O_EXCL : 0;
  const int descriptor = open(name, openFlags | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    PushSystemError("OpenDriverFile", H5E_FILE, H5E_CANTOPENFILE, "unable to open file", name, descriptor, errno);
    return nullptr;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    PushSystemError("OpenDriverFile", H5E_FILE, H5E_BADFILE, "unable to fstat file", name, descriptor, error);
    return nullptr;
  }
  // Called from the HDF5 library's C code, which no exception may cross: a
  // record that cannot be had is the library's own failure to allocate,
  // which the write-failure handler notes as memory exhaustion.
  auto* file = new (std::nothrow) DriverFile{};
  char* copiedName = strdup(name);
  if (file == nullptr || copiedName == nullptr) {
    delete file;
    free(copiedName);
    close(descriptor);
    PushAllocationFailure("OpenDriverFile");
    return nullptr;
  }
  file->descriptor = descriptor;
  file->eof = static_cast<haddr_t>(status.st_size);
  file->device = status.st_dev;
  file->inode = status.st_ino;
  file->name = copiedName;
  return &file->pub;
}

herr_t CloseDriverFile(H5FD_t* closed) {
  DriverFile* file = Of(closed);
  {
    OpenedFiles& opened = Opened();
    const std::lock_guard<std::mutex> held(opened.lock);
    for (auto entry = opened.files.begin(); entry != opened.files.end();) {
      entry = entry->second == file ? opened.files.erase(entry) : std::next(entry);
    }
  }
  const bool closeFailed = close(file->descriptor) != 0;
  const int error = errno;
  // A close that fails has released the descriptor all the same; one of a
  // file given up fails nothing, its content being lost anyway.
  const bool failed = closeFailed && !file->givenUp.load();
  if (failed) {
    PushSystemError("CloseDriverFile", H5E_IO, H5E_CANTCLOSEFILE, "unable to close file", file->name,
                    file->descriptor, error);
  }
  free(file->name);
  delete file;
  return failed ? -1 : 0;
}

int CompareDriverFiles(const H5FD_t* first, const H5FD_t* second) {
  const DriverFile* a = Of(first);
  const DriverFile* b = Of(second);
  if (a->device != b->device) {
    return a->device < b->device ? -1 : 1;
  }
  return a->inode < b->inode ? -1 : a->inode > b->inode ? 1 : 0;
}

herr_t QueryDriver(const H5FD_t* /*file*/, unsigned long* features) {
  if (features != nullptr) {
    *features = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
                H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_POSIX_COMPAT_HANDLE | H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
  }
  return 0;
}

haddr_t AllocatedEnd(const H5FD_t* file, H5FD_mem_t /*type*/) { return Of(file)->eoa; }

herr_t SetAllocatedEnd(H5FD_t* file, H5FD_mem_t /*type*/, haddr_t end) {
  Of(file)->eoa = end;
  return 0;
}

haddr_t FileEnd(const H5FD_t* file, H5FD_mem_t /*type*/) { return Of(file)->eof; }

herr_t DriverHandle(H5FD_t* file, hid_t /*access*/, void** handle) {
  *handle = &Of(file)->descriptor;
  return 0;
}

bool OutsideFile(haddr_t address, std::size_t size) {
  return address == HADDR_UNDEF || (address & ~kLargestAddress) != 0 || (size & ~kLargestAddress) != 0 ||
         address + size > kLargestAddress;
}

herr_t ReadDriverFile(H5FD_t* read, H5FD_mem_t /*type*/, hid_t /*transfer*/, haddr_t address, std::size_t size,
                      void* buffer) {
  DriverFile* file = Of(read);
  if (OutsideFile(address, size)) {
    H5Epush2(H5E_DEFAULT, __FILE__, "ReadDriverFile", __LINE__, H5E_ERR_CLS, H5E_ARGS, H5E_OVERFLOW,
             "addr overflow, addr = %llu", static_cast<unsigned long long>(address));
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(file->descriptor, bytes, std::min(size, kLargestTransfer), static_cast<off_t>(address));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      PushSystemError("ReadDriverFile", H5E_IO, H5E_READERROR, "file read failed", file->name, file->descriptor,
                      errno);
      return -1;
    }
    if (got == 0) {
      // Beyond the end of the file: zeros, as the library expects.
      std::memset(bytes, 0, size);
      break;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
    address += static_cast<haddr_t>(got);
  }
  return 0;
}

herr_t WriteDriverFile(H5FD_t* written, H5FD_mem_t /*type*/, hid_t /*transfer*/, haddr_t address, std::size_t size,
                       const void* buffer) {
  DriverFile* file = Of(written);
  if (file->givenUp.load()) {
    return 0;
  }
  if (OutsideFile(address, size)) {
    H5Epush2(H5E_DEFAULT, __FILE__, "WriteDriverFile", __LINE__, H5E_ERR_CLS, H5E_ARGS, H5E_OVERFLOW,
             "addr overflow, addr = %llu", static_cast<unsigned long long>(address));
    return -1;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = pwrite(file->descriptor, bytes + done, std::min(size - done, kLargestTransfer),
                               static_cast<off_t>(address + done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      file->givenUp.store(true);
      PushSystemError("WriteDriverFile", H5E_IO, H5E_WRITEERROR, "file write failed", file->name, file->descriptor,
                      put < 0 ? errno : ENOSPC);
      return -1;
    }
    done += static_cast<std::size_t>(put);
  }
  file->eof = std::max(file->eof, address + size);
  return 0;
}

herr_t TruncateDriverFile(H5FD_t* truncated, hid_t /*transfer*/, hbool_t /*closing*/) {
  DriverFile* file = Of(truncated);
  if (file->eoa == file->eof || file->givenUp.load()) {
    return 0;
  }
  if (ftruncate(file->descriptor, static_cast<off_t>(file->eoa)) != 0) {
    file->givenUp.store(true);
    PushSystemError("TruncateDriverFile", H5E_IO, H5E_SEEKERROR, "unable to extend file properly", file->name,
                    file->descriptor, errno);
    return -1;
  }
  file->eof = file->eoa;
  return 0;
}

herr_t LockDriverFile(H5FD_t* locked, hbool_t forWriting) {
  DriverFile* file = Of(locked);
  if (flock(file->descriptor, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno != ENOSYS) {
    PushSystemError("LockDriverFile", H5E_VFL, H5E_CANTLOCKFILE, "unable to lock file", file->name, file->descriptor,
                    errno);
    return -1;
  }
  return 0;
}

herr_t UnlockDriverFile(H5FD_t* unlocked) {
  DriverFile* file = Of(unlocked);
  if (flock(file->descriptor, LOCK_UN) != 0 && errno != ENOSYS) {
    PushSystemError("UnlockDriverFile", H5E_VFL, H5E_CANTUNLOCKFILE, "unable to unlock file", file->name,
                    file->descriptor, errno);
    return -1;
  }
  return 0;
}

const H5FD_class_t kDriverClass = {
    "qumo-posix",
    kLargestAddress,
    H5F_CLOSE_WEAK,
    nullptr,  // terminate
    nullptr,  // sb_size
    nullptr,  // sb_encode
    nullptr,  // sb_decode
    0,        // fapl_size
    nullptr,  // fapl_get
    nullptr,  // fapl_copy
    nullptr,  // fapl_free
    0,        // dxpl_size
    nullptr,  // dxpl_copy
    nullptr,  // dxpl_free
    OpenDriverFile,
    CloseDriverFile,
    CompareDriverFiles,
    QueryDriver,
    nullptr,  // get_type_map
    nullptr,  // alloc
    nullptr,  // free
    AllocatedEnd,
    SetAllocatedEnd,
    FileEnd,
    DriverHandle,
    ReadDriverFile,
    WriteDriverFile,
    nullptr,  // flush: nothing is buffered here
    TruncateDriverFile,
    LockDriverFile,
    UnlockDriverFile,
    H5FD_FLMAP_DICHOTOMY,
};

hid_t RegisterDriver() { return H5FDregister(&kDriverClass); }

// The driver's identifier in the HDF5 library's current run.
hid_t DriverId() {
  static internal::KeptIdentifier driver(RegisterDriver);
  return driver.Get();
}

}  // namespace

void UseFileDriver(hid_t access) { H5Pset_driver(access, DriverId(), nullptr); }

void NoteFileOpened(hid_t file) {
  const hid_t access = H5Fget_access_plist(file);
  if (access < 0) {
    return;
  }
  const bool ours = H5Pget_driver(access) == DriverId();
  H5Pclose(access);
  void* handle = nullptr;
  if (!ours || H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || handle == nullptr) {
    return;
  }
  auto* record = reinterpret_cast<DriverFile*>(static_cast<char*>(handle) - offsetof(DriverFile, descriptor));
  OpenedFiles& opened = Opened();
  const std::lock_guard<std::mutex> held(opened.lock);
  opened.files[file] = record;
}

bool GiveUpFile(hid_t file) {
  OpenedFiles& opened = Opened();
  const std::lock_guard<std::mutex> held(opened.lock);
  const auto found = opened.files.find(file);
  if (found == opened.files.end()) {
    return false;
  }
  DriverFile* record = found->second;
  record->givenUp.store(true);
  if (ftruncate(record->descriptor, 0) == 0) {
    record->eof = 0;
  }
  return true;
}

}  // namespace qumo::hdf
