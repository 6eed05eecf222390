/*
 * Checks the companion's name against the run's other files, then its type, and deletes it last,
 * so a refusal leaves the file in place.
 */
#include "realtime/companion_details.h"

#include <filesystem>
#include <system_error>

#include "foundation/file_utilities.h"
#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo::realtime {

void PrepareCompanionDetails(const std::string& companion, const std::vector<std::string>& otherFiles,
                             const std::string& functionName) {
  for (const std::string& other : otherFiles) {
    // The empty test comes first, so SameFile is not called for an empty name.
    AssertCondition(
        other.empty() || !SameFile(companion, other), functionName, INVALID_ARGUMENT,
        "The real-time details file '" + companion + "' is the file '" + other + "', which the run reads or writes.");
  }
  std::error_code error;
  // Symbolic links are followed: a link to a regular file passes, a directory is refused, and a
  // missing file passes with nothing to delete.
  const std::filesystem::file_status status = std::filesystem::status(companion, error);
  AssertCondition(!std::filesystem::exists(status) || std::filesystem::is_regular_file(status), functionName,
                  INVALID_ARGUMENT, "The real-time details file '" + companion + "' is not a regular file.");
  if (std::filesystem::exists(status)) {
    QUMO_LOG_INFO << "Replacing the real-time details file " << companion;
    DeleteExistingFile(companion, functionName);
  }
}

}  // namespace qumo::realtime
