#include "foundation/helper_programs.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace qumo {
namespace {

// An address inside the library: a function of its own, never one that the
// dynamic loader may resolve to a copy or stub in the executable.
void InsideTheLibrary() {}

// Where the loader found the library's file: its name as the loader has it
// (kept by the loader while the library is loaded), and the working folder
// of that moment, against which a relative name holds. The loader may have
// found the file by a relative path (a relative LD_LIBRARY_PATH, RUNPATH or
// dlopen path): a process that later moves to another folder must not find,
// and start, whatever is at that path there.
struct LoadedFrom {
  const char* name = nullptr;
  char workingFolder[PATH_MAX] = {};
};

// Taken while the library loads, where nothing may throw (an exception there
// would end the host's process): it takes no memory. The folder of helpers
// is made from it when first asked for.
LoadedFrom WhereTheLibraryWasLoadedFrom() noexcept {
  LoadedFrom loaded;
  Dl_info library{};
  if (dladdr(reinterpret_cast<const void*>(&InsideTheLibrary), &library) == 0 || library.dli_fname == nullptr) {
    return loaded;
  }
  loaded.name = library.dli_fname;
  if (loaded.name[0] != '/' && getcwd(loaded.workingFolder, sizeof loaded.workingFolder) == nullptr) {
    loaded.name = nullptr;
  }
  return loaded;
}

const LoadedFrom kLoadedFrom = WhereTheLibraryWasLoadedFrom();

// The folder of helper programs beside the library's file (links resolved),
// or "" when that file is not known.
std::string HelperFolderOfTheLibrary() {
  if (kLoadedFrom.name == nullptr) {
    return "";
  }
  std::error_code failure;
  const std::filesystem::path file =
      std::filesystem::canonical(std::filesystem::path(kLoadedFrom.workingFolder) / kLoadedFrom.name, failure);
  if (failure) {
    return "";
  }
  std::string folder = file.filename().string();
  if (folder.rfind("lib", 0) == 0) {
    folder.erase(0, 3);
  }
  folder = folder.substr(0, folder.find(".so"));
  return (file.parent_path() / folder).string();
}

}  // namespace

std::string HelperProgramPath(const std::string& name) {
  static const std::string helperFolder = HelperFolderOfTheLibrary();
  return helperFolder.empty() ? "" : helperFolder + "/" + name;
}

}  // namespace qumo
