#include "application/run_files.h"

#include <filesystem>
#include <system_error>

#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

// The path with its existing part resolved; a path that cannot be resolved
// (for example an unreadable folder on the way) is compared as written,
// made absolute.
fs::path Resolved(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) {
    resolved = fs::absolute(path, error).lexically_normal();
  }
  return resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (Resolved(a) == Resolved(b)) {
    return true;
  }
  std::error_code error;
  return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error);
}

}  // namespace

void CheckWrittenPaths(const std::vector<std::string>& written, const std::vector<std::string>& read,
                       const std::string& functionName) {
  static const std::string kCollision =
      "The output, details and log files must differ from the input files and from each other.";
  for (std::size_t w = 0; w < written.size(); ++w) {
    if (written[w].empty()) {
      continue;
    }
    for (const std::string& other : read) {
      AssertCondition(other.empty() || !SameFile(written[w], other), functionName, INVALID_ARGUMENT, kCollision);
    }
    for (std::size_t later = w + 1; later < written.size(); ++later) {
      AssertCondition(written[later].empty() || !SameFile(written[w], written[later]), functionName, INVALID_ARGUMENT,
                      kCollision);
    }
  }
  for (const std::string& path : written) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    AssertCondition(path.empty() || !fs::exists(status) || fs::is_regular_file(status), functionName, INVALID_ARGUMENT,
                    "'" + path + "' is not a regular file.");
  }
}

void DeleteExistingFile(const std::string& path, const std::string& functionName) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) {
    return;
  }
  if (!fs::remove(path, error) || error) {
    QUMO_LOG_ERROR << "Could not delete the file " << path;
    Raise(functionName, STD_EXCEPTION_CAUGHT, "Could not delete the file '" + path + "'");
  }
}

}  // namespace qumo
