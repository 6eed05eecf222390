#include "hdf/hdf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/new_file.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_descriptor_driver.h"
#include "hdf/hdf_file_driver.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_library_calls.h"
#include "hdf/hdf_write_failures.h"

namespace qumo::hdf {

namespace {

// The components after the leading slash, empty ones included.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type begin = (!path.empty() && path[0] == '/') ? 1 : 0;
  while (true) {
    const auto slash = path.find('/', begin);
    if (slash == std::string::npos) {
      parts.push_back(path.substr(begin));
      return parts;
    }
    parts.push_back(path.substr(begin, slash - begin));
    begin = slash + 1;
  }
}

}  // namespace

namespace internal {

std::uint64_t MachineMemoryBytes() {
  struct sysinfo machine {};
  if (sysinfo(&machine) != 0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return (std::uint64_t{machine.totalram} + machine.totalswap) * machine.mem_unit;
}

bool IsOpen(const std::shared_ptr<H5::H5File>& file) { return file && H5::IdComponent::isValid(file->getId()); }

void SplitPath(const std::string& path, std::string& parent, std::string& leaf) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    parent.clear();
    leaf = path;
    return;
  }
  parent = path.substr(0, slash + 1);
  leaf = path.substr(slash + 1);
}

std::string TrimTrailingSlash(const std::string& objectPath) {
  std::string trimmed = objectPath;
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  return trimmed;
}

std::shared_ptr<H5::H5Object> OpenObject(H5::H5File& file, const std::string& objectPath) {
  const std::string path = TrimTrailingSlash(objectPath);
  if (path == "/") {
    return std::make_shared<H5::Group>(file.openGroup("/"));
  }
  if (file.childObjType(path) == H5O_TYPE_DATASET) {
    return std::make_shared<H5::DataSet>(file.openDataSet(path, Defaults<H5::DSetAccPropList>()));
  }
  // Groups, and anything else, which then fails in the library as a group.
  return std::make_shared<H5::Group>(file.openGroup(path));
}

std::shared_ptr<H5::H5Object> OpenExisting(H5::H5File& file, const std::string& objectPath) {
  if (objectPath.empty() || objectPath[0] != '/') {
    return nullptr;
  }
  // The library's C call answers a missing path with a negative identifier,
  // not an exception; the wrappers take a reference of their own.
  const hid_t id = H5Oopen(file.getId(), objectPath.c_str(), H5P_DEFAULT);
  if (id < 0) {
    return nullptr;
  }
  std::shared_ptr<H5::H5Object> object;
  switch (H5Iget_type(id)) {
    case H5I_GROUP:
      object = std::make_shared<H5::Group>(id);
      break;
    case H5I_DATASET:
      object = std::make_shared<H5::DataSet>(id);
      break;
    default:
      break;
  }
  H5Oclose(id);
  return object;
}

bool HasMember(const H5::Group& group, const std::string& name) {
  if (name.empty() || name == "." || name.find('/') != std::string::npos) {
    return false;
  }
  return group.nameExists(name, Defaults<H5::LinkAccPropList>());
}

std::string SplitRelative(const std::string& name, std::string& leaf) {
  std::string below;
  SplitPath(name, below, leaf);
  while (!below.empty() && below.back() == '/') {
    below.pop_back();
  }
  return below;
}

H5::Group GroupAt(H5::H5File& file, const std::string& groupPath, const std::string& functionName) {
  if (groupPath.empty() || groupPath[0] != '/') {
    Raise(functionName, INVALID_ARGUMENT, "Location must begin with a slash (absolute path)");
  }
  const std::string path = TrimTrailingSlash(groupPath);
  if (path == "/") {
    return file.openGroup("/");
  }
  // Most groups asked for exist, and most missing ones are leaves below an
  // existing group: each is opened by its path in one call of the library,
  // and only what is left goes through a walk from the root. A data set on
  // the way is not a group: the walk fails on it in the library.
  if (const auto existing = OpenExisting(file, path)) {
    if (const auto* group = dynamic_cast<const H5::Group*>(existing.get())) {
      return *group;
    }
  }
  std::string parentPath, name;
  SplitPath(path, parentPath, name);
  parentPath = TrimTrailingSlash(parentPath);
  if (const auto parent = OpenExisting(file, parentPath)) {
    if (const auto* group = dynamic_cast<const H5::Group*>(parent.get())) {
      return HasMember(*group, name) ? group->openGroup(name) : group->createGroup(name);
    }
  }
  const std::vector<std::string> parts = Components(path);
  auto group = std::make_unique<H5::Group>(file.openGroup("/"));
  for (const std::string& part : parts) {
    group = std::make_unique<H5::Group>(HasMember(*group, part) ? group->openGroup(part) : group->createGroup(part));
  }
  return *group;
}

H5::Group CreateParentGroups(H5::H5File& file, const std::string& location) {
  static const std::string kFunctionName =
      "qumo::hdf::H5CreatePath(const std::shared_ptr<H5::H5File> h5File, const std::string &location)";
  if (location.empty() || location[0] != '/') {
    Raise(kFunctionName, INVALID_ARGUMENT, "Location must begin with a slash (absolute path)");
  }
  std::string parentPath, name;
  SplitPath(location, parentPath, name);
  return GroupAt(file, parentPath, kFunctionName);
}

std::shared_ptr<H5::H5Object> CreateObject(H5::H5File& file, const std::string& objectPath) {
  const std::string path = TrimTrailingSlash(objectPath);
  if (auto existing = OpenExisting(file, path)) {
    return existing;
  }
  const H5::Group parent = CreateParentGroups(file, path);
  std::string parentPath, name;
  SplitPath(path, parentPath, name);
  return MemberObject(parent, name);
}

std::shared_ptr<H5::H5Object> MemberObject(const H5::Group& parent, const std::string& name) {
  if (!HasMember(parent, name)) {
    return std::make_shared<H5::Group>(parent.createGroup(name));
  }
  if (parent.childObjType(name) == H5O_TYPE_DATASET) {
    return std::make_shared<H5::DataSet>(parent.openDataSet(name, Defaults<H5::DSetAccPropList>()));
  }
  return std::make_shared<H5::Group>(parent.openGroup(name));
}

}  // namespace internal

namespace {

// File access for writing: metadata is allocated in large blocks, so that
// the many small groups, headers and attributes of a details file lie
// together and reach the disk in few, long writes. The metadata cache starts
// at 256 KiB instead of the library's 2 MiB and keeps the library's rules for
// growing with a poor hit rate: a file written once holds in a large cache
// only headers that must be written anyway, and the details run of a
// 10-minute walk was 6 % faster with it, at 7 MiB less memory. A larger cache
// made that run slower (at the library's largest bound, 128 MiB, half as slow
// again at twice the memory). Read-only access keeps the library's defaults.
constexpr std::size_t kWriteCacheInitialBytes = 256u * 1024u;

H5::FileAccPropList Access(unsigned int accessFlags) {
  H5::FileAccPropList access;
  if (accessFlags == H5F_ACC_RDONLY) {
    return access;
  }
  hsize_t metadataBlockBytes = 64u * 1024u;
  access.setMetaBlockSize(metadataBlockBytes);
  H5AC_cache_config_t cache;
  cache.version = H5AC__CURR_CACHE_CONFIG_VERSION;
  if (H5Pget_mdc_config(access.getId(), &cache) >= 0) {
    cache.set_initial_size = true;
    cache.initial_size = kWriteCacheInitialBytes;
    cache.min_size = std::min(cache.min_size, cache.initial_size);
    if (H5Pset_mdc_config(access.getId(), &cache) < 0) {
      QUMO_LOG_WARNING << "The metadata cache setting was refused; the library's default applies.";
    }
  }
  return access;
}

// The first link below `group` (named `path`) that leads out of the file: an
// external link, or a link of a user-defined class, which the library could
// resolve to another file. Hard links are followed into the groups they lead
// to, each group once; soft links stay inside the file and are not followed.
// A group or link the library cannot read is passed over: the loader meets
// and refuses it if the run ever needs it. Empty when there is none.
std::string LinkOutOfFile(hid_t group, const std::string& path, std::set<haddr_t>& visited) {
  H5G_info_t info;
  if (H5Gget_info(group, &info) < 0) {
    return {};
  }
  for (hsize_t i = 0; i < info.nlinks; ++i) {
    const ssize_t length = H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
    if (length < 0) {
      continue;
    }
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    if (H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size(), H5P_DEFAULT) < 0) {
      continue;
    }
    name.resize(static_cast<std::size_t>(length));
    const std::string child = (path == "/" ? "/" : path + "/") + name;
    H5L_info_t link;
    if (H5Lget_info(group, name.c_str(), &link, H5P_DEFAULT) < 0) {
      continue;
    }
    if (link.type != H5L_TYPE_HARD && link.type != H5L_TYPE_SOFT) {
      return child;
    }
    if (link.type != H5L_TYPE_HARD || !visited.insert(link.u.address).second) {
      continue;
    }
    // Opened as a group, which only asks whether the header holds a group's
    // messages: the header of a data set is not decoded, so a damaged data
    // set the run never reads does not fail it here.
    const hid_t member = H5Gopen2(group, name.c_str(), H5P_DEFAULT);
    if (member < 0) {
      continue;
    }
    std::string found = LinkOutOfFile(member, child, visited);
    H5Gclose(member);
    if (!found.empty()) {
      return found;
    }
  }
  return {};
}

// A recording is one file: an input whose links lead to other files is
// refused before anything follows them, so that no run copies the contents
// of another file into its own outputs.
void RefuseLinksOutOfFile(const H5::H5File& file, const std::string& filePath, const std::string& functionName) {
  const hid_t root = H5Gopen2(file.getId(), "/", H5P_DEFAULT);
  if (root < 0) {
    return;
  }
  std::set<haddr_t> visited;
  const std::string link = LinkOutOfFile(root, "/", visited);
  H5Gclose(root);
  if (!link.empty()) {
    Raise(functionName, INVALID_FILE,
          "The file (" + filePath + ") links " + link + " to another file; a recording must hold all its data itself.");
  }
}

}  // namespace

namespace {

// The file the HDF5 library holds open for `file` (its file driver's
// descriptor); a zero identity when the driver gives none.
FileIdentity IdentityOfOpenFile(const H5::H5File& file) {
  void* handle = nullptr;
  if (H5Fget_vfd_handle(file.getId(), H5P_DEFAULT, &handle) < 0 || handle == nullptr) {
    return {};
  }
  return IdentityOf(*static_cast<int*>(handle));
}

// A missing file created new (never through an existing entry or a link)
// and opened read-write.
std::shared_ptr<H5::H5File> CreateNewHdfFile(const std::string& filePath, const std::string& functionName) {
  const int descriptor = CreateNewFile(filePath);
  if (descriptor < 0) {
    Raise(functionName, INVALID_FILE, "The file (" + filePath + ") can not be created: " + std::strerror(errno));
  }
  try {
    std::shared_ptr<H5::H5File> file = H5OpenFileIn(filePath, descriptor);
    close(descriptor);
    return file;
  } catch (...) {
    close(descriptor);
    throw;
  }
}

// H5OpenFileIn, and with `givenUpOnRefusal` through the file driver of
// hdf_file_driver.h.
std::shared_ptr<H5::H5File> OpenFileIn(const std::string& filePath, int descriptor, bool givenUpOnRefusal) {
  static const std::string kFunctionName = "qumo::hdf::H5OpenFileIn(const std::string &filePath, int descriptor)";
  const LibraryCall call;
  H5::FileAccPropList access = Access(H5F_ACC_RDWR);
  if (givenUpOnRefusal) {
    UseFileDriver(access.getId());
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") can not be read: " + std::strerror(errno));
  }
  // The system's reason, when the HDF5 library's failure came from one.
  const auto because = [](int error) { return error != 0 ? std::string(": ") + std::strerror(error) : ""; };
  if (status.st_size == 0) {
    // By the library's C calls: a close that fails (a full disk) leaves the
    // file released but still known to the library, and the C++ wrapper's
    // destructor would close it again, which crashes.
    errno = 0;
    const hid_t created = H5Fcreate(filePath.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.getId());
    if (created < 0 || H5Fclose(created) < 0) {
      Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") can not be created" + because(errno));
    }
  }
  std::shared_ptr<H5::H5File> file;
  errno = 0;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    file = std::make_shared<H5::H5File>(filePath, H5F_ACC_RDWR, internal::Defaults<H5::FileCreatPropList>(), access);
    if (givenUpOnRefusal) {
      NoteFileOpened(file->getId());
    }
  } catch (const H5::Exception&) {
    const int error = errno;
    ThrowIfExhaustedSince(exhaustionBefore);
    Raise(kFunctionName, INVALID_FILE,
          "The file (" + filePath + ") can not be opened as an HDF5 file" + because(error));
  }
  if (IdentityOfOpenFile(*file) != IdentityOf(descriptor)) {
    CloseFile(file);
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") was replaced by another one while it was opened");
  }
  return file;
}

}  // namespace

std::shared_ptr<H5::H5File> H5OpenFileIn(const std::string& filePath, int descriptor) {
  return OpenFileIn(filePath, descriptor, false);
}

std::shared_ptr<H5::H5File> H5OpenRunFile(const std::string& filePath, int descriptor) {
  return OpenFileIn(filePath, descriptor, true);
}

std::shared_ptr<H5::H5File> H5OpenWrittenFile(const std::string& filePath) {
  static const std::string kFunctionName = "qumo::hdf::H5OpenWrittenFile(const std::string &filePath)";
  if (filePath.empty()) {
    Raise(kFunctionName, INVALID_FILE, "Called with empty filename.");
  }
  // An existing file as it is (a named pipe or a device opens without
  // waiting, to be refused below), a missing one made new: only a file the
  // library makes is told to a watcher of new files (foundation/new_file.h).
  int descriptor = open(filePath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0 && errno == ENOENT) {
    descriptor = CreateNewFile(filePath);
  }
  if (descriptor < 0 && errno != EISDIR) {
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") can not be opened: " + std::strerror(errno));
  }
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (descriptor >= 0) {
      close(descriptor);
    }
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") is not a regular file");
  }
  try {
    std::shared_ptr<H5::H5File> file = H5OpenRunFile(filePath, descriptor);
    close(descriptor);
    return file;
  } catch (...) {
    close(descriptor);
    throw;
  }
}

void CloseFile(std::shared_ptr<H5::H5File>& file) {
  const LibraryCall call;
  if (file && H5::IdComponent::isValid(file->getId())) {
    // A refused write then fails the flush, which leaves the file as it was
    // (and given up, hdf_file_driver.h), rather than the close.
    try {
      file->flush(H5F_SCOPE_LOCAL);
    } catch (const H5::Exception&) {
    }
    try {
      file->close();
    } catch (const H5::Exception&) {
      KeepFileWhoseCloseFailed(file);
    }
  }
  file.reset();
}

std::shared_ptr<H5::H5File> H5OpenFile(const std::string& filePath, unsigned int accessFlags) {
  static const std::string kFunctionName = "qumo::hdf::H5OpenFile(const std::string &filePath)";
  const LibraryCall call;
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (filePath.empty()) {
    Raise(kFunctionName, INVALID_FILE, "Called with empty filename.");
  }

  // Something that is not a regular file (a folder, a named pipe, a device)
  // is refused before it is opened: opening a pipe blocks until a writer
  // comes, and a device may never end.
  struct stat status {};
  if (stat(filePath.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") is not a regular file");
  }
  // Opened as a descriptor, which takes no memory of the process: a stream's
  // buffer that cannot be had would make a readable file look unreadable.
  const int probe = open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0 && errno == ENOMEM) {
    throw std::bad_alloc();
  }
  const bool readable = probe >= 0;
  if (readable) {
    close(probe);
  }
  if (!readable && (accessFlags == H5F_ACC_RDWR || accessFlags == H5F_ACC_TRUNC)) {
    return CreateNewHdfFile(filePath, kFunctionName);
  }
  // A folder, or a new file in a folder that does not exist, makes the HDF5
  // library throw its own exceptions: report them as an invalid file too.
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    if (!readable) {
      if (accessFlags == H5F_ACC_RDONLY) {
        Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") is not a valid HDF5 file");
      } else {
        Raise(kFunctionName, INVALID_ARGUMENT, "H5OpenFile called with unexpected file access mode");
      }
    }

    if (!H5::H5File::isHdf5(filePath)) {
      Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") can not be opened");
    }
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") can not be opened");
  }

  std::shared_ptr<H5::H5File> file;
  try {
    file = std::make_shared<H5::H5File>(filePath, accessFlags, internal::Defaults<H5::FileCreatPropList>(),
                                         Access(accessFlags));
    if (!H5::IdComponent::isValid(file->getId())) {
      Raise(kFunctionName, INVALID_FILE, "Unable to open file (" + filePath + ")");
    }
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    Raise(kFunctionName, INVALID_FILE, "Failed to make shared ptr (make_shared<H5:H5File>): " + filePath);
  } catch (const Message&) {
    Raise(kFunctionName, INVALID_FILE, "Failed to make shared ptr (make_shared<H5:H5File>): " + filePath);
  }
  if (accessFlags == H5F_ACC_RDONLY) {
    RefuseLinksOutOfFile(*file, filePath, kFunctionName);
  }
  return file;
}

namespace {

// Whether the HDF5 signature is where the library looks for it: at the start
// of the file or after a user block (512 bytes, then each power of two)
// within its first `size` bytes. Read through `descriptor`, as the library's
// own test of a name does.
bool HasHdf5Signature(int descriptor, off_t size) {
  static constexpr char kSignature[] = "\x89HDF\r\n\x1a\n";
  constexpr std::size_t kLength = sizeof kSignature - 1;
  for (off_t offset = 0; offset < size; offset = offset == 0 ? 512 : 2 * offset) {
    // As the library's drivers read: a read the system cuts short or a
    // signal interrupts goes on.
    char found[kLength];
    std::size_t got = 0;
    while (got < kLength) {
      const ssize_t read = pread(descriptor, found + got, kLength - got, offset + static_cast<off_t>(got));
      if (read <= 0 && !(read < 0 && errno == EINTR)) {
        break;
      }
      got += read > 0 ? static_cast<std::size_t>(read) : 0;
    }
    if (got == kLength && std::memcmp(found, kSignature, kLength) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<H5::H5File> H5OpenHeldFile(const std::string& filePath, int descriptor) {
  static const std::string kFunctionName = "qumo::hdf::H5OpenHeldFile(const std::string &filePath, int descriptor)";
  const LibraryCall call;
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") is not a regular file");
  }
  if (!HasHdf5Signature(descriptor, status.st_size)) {
    Raise(kFunctionName, INVALID_FILE, "The file (" + filePath + ") can not be opened");
  }
  std::shared_ptr<H5::H5File> file;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    file = std::make_shared<H5::H5File>(filePath, H5F_ACC_RDONLY, internal::Defaults<H5::FileCreatPropList>(),
                                        internal::DescriptorAccess(descriptor));
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    Raise(kFunctionName, INVALID_FILE, "Failed to make shared ptr (make_shared<H5:H5File>): " + filePath);
  }
  RefuseLinksOutOfFile(*file, filePath, kFunctionName);
  return file;
}

void H5CreatePath(std::shared_ptr<H5::H5File> h5File, const std::string& location) {
  const LibraryCall call;
  if (!internal::IsOpen(h5File)) {
    return;
  }
  internal::CreateParentGroups(*h5File, location);
}

void H5RemoveLink(std::shared_ptr<H5::H5File> h5File, const std::string& location) {
  static const std::string kFunctionName =
      "qumo::hdf::H5RemoveLink(std::shared_ptr<H5::H5File> h5File, const std::string &location)";
  const LibraryCall call;
  if (!internal::IsOpen(h5File)) {
    return;
  }
  const std::string path = internal::TrimTrailingSlash(location);
  if (path.empty() || path[0] != '/' || path == "/") {
    Raise(kFunctionName, INVALID_ARGUMENT, "Only an absolute path below the root can be removed: '" + location + "'");
  }
  internal::Guarded(kFunctionName, path, [&] {
    if (H5LinkExists(h5File, path)) {
      std::string parentPath, name;
      internal::SplitPath(path, parentPath, name);
      h5File->openGroup(parentPath).unlink(name, internal::Defaults<H5::LinkAccPropList>());
    }
  });
}

bool H5LinkExists(std::shared_ptr<H5::H5File> h5File, const std::string& location) {
  const LibraryCall call;
  if (!internal::IsOpen(h5File)) {
    return false;
  }
  if (location == "/") {
    return true;
  }
  H5::Group root = h5File->openGroup("/");
  if (location.find('/') == std::string::npos) {
    return false;
  }
  std::string prefix = "/";
  for (const std::string& component : Components(location)) {
    // A component that exists but is not a group fails to open here; that
    // exception is the caller's.
    H5::Group holder = prefix == "/" ? root : h5File->openGroup(prefix);
    if (!internal::HasMember(holder, component)) {
      return false;
    }
    prefix += component + "/";
  }
  return true;
}

bool H5LinkExists(std::shared_ptr<H5::H5File> h5File, const std::string& parent, const std::string& name) {
  const LibraryCall call;
  if (!internal::IsOpen(h5File)) {
    return false;
  }
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    H5::Group root = h5File->openGroup("/");
    H5::Group group = h5File->openGroup(parent);
    return internal::HasMember(group, name);
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    return false;
  }
}

bool H5AttributeExists(std::shared_ptr<H5::H5File> h5File, const std::string& objectPath,
                       const std::string& attributeName) {
  const LibraryCall call;
  if (!internal::IsOpen(h5File)) {
    return false;
  }
  std::shared_ptr<H5::H5Object> object;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    H5::Group root = h5File->openGroup("/");
    if (objectPath == "/") {
      object = std::make_shared<H5::Group>(root);
    } else {
      // A quick negative answer, without a log line, when no member of the
      // root group can be the start of the object path.
      const std::string relative = objectPath.empty() ? std::string() : objectPath.substr(1);
      bool candidate = false;
      const hsize_t members = root.getNumObjs();
      for (hsize_t i = 0; i < members && !candidate; ++i) {
        candidate = relative.find(root.getObjnameByIdx(i)) != std::string::npos;
      }
      if (!candidate) {
        return false;
      }
      const std::string path = internal::TrimTrailingSlash(objectPath);
      if (!H5LinkExists(h5File, path)) {
        QUMO_LOG_INFO << "Location " << relative << " does not exist, much less the attribute at that location";
        return false;
      }
      switch (root.childObjType(path)) {
        case H5O_TYPE_GROUP:
          object = std::make_shared<H5::Group>(h5File->openGroup(path));
          break;
        case H5O_TYPE_DATASET:
          object = std::make_shared<H5::DataSet>(h5File->openDataSet(path, internal::Defaults<H5::DSetAccPropList>()));
          break;
        default:
          QUMO_LOG_WARNING << "Invalid HDF attribute path " << objectPath << " for attribute " << attributeName;
          return false;
      }
    }
    // Asked by name: opening the attributes one by one to compare their names
    // would decode every attribute message of the header, and damaged ones
    // bring the HDF5 library down.
    return object->attrExists(attributeName);
  } catch (const H5::GroupIException&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    QUMO_LOG_INFO << "The group location " << objectPath << " does not exist, much less the attribute " << attributeName
                  << " at that location";
    return false;
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    QUMO_LOG_WARNING << "Caught some other H5 exception";
    QUMO_LOG_WARNING << "Invalid location in HDF file " << objectPath << " for attribute " << attributeName;
    return false;
  }
}

}  // namespace qumo::hdf
