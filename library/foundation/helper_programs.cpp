#include "foundation/helper_programs.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace qumo {
namespace {

// An address inside the library: a function of its own, never one that the
// dynamic loader may resolve to a copy or stub in the executable.
void InsideTheLibrary() {}

// The folder of helper programs beside the library's file, or "" when that
// file is not known. The loader may have found the file by a relative path
// (a relative LD_LIBRARY_PATH, RUNPATH or dlopen path), which holds only
// against the working folder of that moment: a process that later moves to
// another folder must not find, and start, whatever is at that path there.
std::string HelperFolderOfTheLibrary() {
  Dl_info library{};
  if (dladdr(reinterpret_cast<const void*>(&InsideTheLibrary), &library) == 0 || library.dli_fname == nullptr) {
    return "";
  }
  std::error_code failure;
  const std::filesystem::path file = std::filesystem::canonical(library.dli_fname, failure);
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

// Resolved while the library is being loaded, in the working folder the
// loader found it from.
const std::string kHelperFolder = HelperFolderOfTheLibrary();

}  // namespace

std::string HelperProgramPath(const std::string& name) {
  return kHelperFolder.empty() ? "" : kHelperFolder + "/" + name;
}

}  // namespace qumo
