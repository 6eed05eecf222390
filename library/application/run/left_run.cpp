/*
 * Reads back from the disk what a stopped run left and works out what it had decided.
 * OpenLeftFolder vets a folder by name, owner and mode before it looks at the contents, then fills
 * in the marks, names and listed paths. OpenListedFolders does the same for the paths one folder
 * lists, and DecisionOf weighs the marks. FolderListText and ReadFolderList share one format (a
 * decimal count, a newline, then entries each ended by a zero byte) and must change together.
 * Refusals come back as text; a folder that is not there is a success with `gone` set.
 */
#include "application/run/left_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "application/run/folder_entries.h"

namespace qumo {
namespace {

constexpr char kRunMark[] = ".partial-";
constexpr std::size_t kRandomLength = 12;
// More than any run's list: one that is longer is not a run's.
constexpr std::size_t kLongestList = 1 << 20;

// The list of the run folder open as `folder`, as written by
// FolderListText; empty when it has none, or one no run wrote (a list cut
// short by a power loss is one of a run that had not decided yet).
std::vector<std::string> ReadFolderList(int folder) {
  // A symbolic link at the name fails to open, and a named pipe does not hold the opening up.
  const int list = openat(folder, kFolderList, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (list < 0) {
    return {};
  }
  std::string text;
  char buffer[4096];
  for (ssize_t got; text.size() <= kLongestList && (got = read(list, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      // With no newline left in the text, the check below reports no list, so half a list is not
      // used.
      text.clear();
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(list);
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string::npos || lineEnd == 0 || text.size() > kLongestList) {
    return {};
  }
  char* end = nullptr;
  const unsigned long count = std::strtoul(text.c_str(), &end, 10);
  // The number must end right at the newline: "2x" stops at the x and is refused.
  if (end != text.c_str() + lineEnd || count == 0) {
    return {};
  }
  std::vector<std::string> entries;
  for (std::size_t at = lineEnd + 1; at < text.size();) {
    const std::size_t entryEnd = text.find('\0', at);
    if (entryEnd == std::string::npos || entryEnd == at) {
      return {};
    }
    entries.push_back(text.substr(at, entryEnd - at));
    at = entryEnd + 1;
  }
  // The count catches a cut just after a zero byte: "2", a newline and one whole entry parse well
  // but give 1, not 2.
  return entries.size() == count ? entries : std::vector<std::string>{};
}

RunDecision MarkOf(const LeftFolder& folder) {
  return folder.hasUndo ? RunDecision::kGoBack : folder.hasReady ? RunDecision::kKeep : RunDecision::kUndecided;
}

}  // namespace

std::string RandomPartOf(const std::string& folderName) {
  const std::size_t at = folderName.rfind(kRunMark);
  // For "out.h5.partial-" and 12 characters, `at` is 6 and the size must be 6 + 9 + 12 = 27. An
  // `at` of 0 would leave no file name before the mark.
  if (at == std::string::npos || at == 0 || folderName.size() != at + std::strlen(kRunMark) + kRandomLength) {
    return "";
  }
  const std::string random = folderName.substr(at + std::strlen(kRunMark));
  const bool letters = std::all_of(random.begin(), random.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  return letters ? random : "";
}

std::string FolderListText(const std::vector<std::string>& realFolders, const std::string& realDestination) {
  std::string text = std::to_string(realFolders.size()) + "\n";
  for (const std::string& folder : realFolders) {
    // Worked out on the text alone: from /data/a, the folder /data/b/y becomes "../b/y".
    text += std::filesystem::path(folder).lexically_relative(realDestination).string();
    text += '\0';
  }
  return text;
}

LeftFolder::~LeftFolder() { CloseParts(parts); }

// The binary search needs `names` sorted, as OpenLeftFolder leaves it.
bool LeftFolder::Holds(const std::string& name) const { return std::binary_search(names.begin(), names.end(), name); }

bool LeftFolder::HoldsInFiles(const std::string& name) const {
  struct stat status {};
  return LookAt(parts.files, name.c_str(), status) == 0;
}

std::string OpenLeftFolder(const std::string& path, LeftFolder& folder) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  const std::size_t slash = trimmed.rfind('/');
  // "x" gives ".", "/x" gives "/" and "/a/x" gives "/a".
  const std::string destination = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
  folder.path = trimmed;
  folder.name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (RandomPartOf(folder.name).empty()) {
    return "'" + path + "' is not a run's folder (<file name>.partial-<12 letters and digits>)";
  }
  RunFolderParts& parts = folder.parts;
  parts.destination = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parts.destination < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    folder.gone = true;
    return "";
  }
  if (parts.destination < 0) {
    return "'" + destination + "': " + std::strerror(errno);
  }
  if (const std::string real = RealPathOf(parts.destination, destination); !real.empty()) {
    folder.realPath = PathIn(real, folder.name);
  }
  parts.folder = OpenFolderIn(parts.destination, folder.name.c_str());
  if (parts.folder < 0 && errno == ENOENT) {
    folder.gone = true;
    return "";
  }
  if (parts.folder < 0) {
    return "'" + path + "': " + std::strerror(errno);
  }
  struct stat status {};
  // Asks the open descriptor, not the name, so the folder judged is the one read below. Any group
  // or other bit refuses: 0750 & 077 is 050.
  if (fstat(parts.folder, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    return "'" + path + "' is not a folder of a run of this user (mode 0700, owned by this user)";
  }
  folder.identity = {status.st_dev, status.st_ino};
  struct stat part {};
  folder.hasNew = LookAt(parts.folder, kNewFiles, part) == 0;
  folder.hasReady = LookAt(parts.folder, kReadyFiles, part) == 0;
  folder.hasUndo = LookAt(parts.folder, kUndoFiles, part) == 0;
  // The same precedence as in MarkOf; the two must agree, or the files looked at would not be
  // those of the decision.
  parts.filesName = folder.hasUndo ? kUndoFiles : folder.hasReady ? kReadyFiles : kNewFiles;
  parts.files = OpenFolderIn(parts.folder, parts.filesName);
  parts.earlier = OpenFolderIn(parts.folder, kEarlierFiles);
  parts.placed = OpenFolderIn(parts.folder, kPlacedMarks);
  // The set sorts the names and keeps one found in several parts once.
  std::set<std::string> names;
  for (const int inPart : {parts.files, parts.earlier, parts.placed}) {
    VisitNames(inPart, [&names](const char* name) { names.insert(name); });
  }
  folder.names.assign(names.begin(), names.end());
  if (!folder.realPath.empty()) {
    const std::filesystem::path realDestination = std::filesystem::path(folder.realPath).parent_path();
    for (const std::string& entry : ReadFolderList(parts.folder)) {
      // With realPath /data/a/x, the entry "../b/y" becomes /data/b/y.
      folder.listed.push_back((realDestination / entry).lexically_normal().string());
    }
  }
  return "";
}

std::vector<std::unique_ptr<LeftFolder>> OpenListedFolders(const LeftFolder& folder, std::string& refusal) {
  std::vector<std::unique_ptr<LeftFolder>> listed;
  for (const std::string& path : folder.listed) {
    listed.push_back(std::make_unique<LeftFolder>());
    if (std::string why = OpenLeftFolder(path, *listed.back()); !why.empty()) {
      refusal = why;
      // Dropping the vector closes the folders opened so far; the caller gets all of them or none.
      return {};
    }
  }
  return listed;
}

RunDecision DecisionOf(const LeftFolder* home, const std::vector<const LeftFolder*>& folders) {
  // A home that is there decides alone, even when it is undecided and another folder has ready/.
  if (home != nullptr && !home->gone) {
    return MarkOf(*home);
  }
  RunDecision decision = RunDecision::kUndecided;
  for (const LeftFolder* folder : folders) {
    if (MarkOf(*folder) == RunDecision::kGoBack) {
      return RunDecision::kGoBack;
    }
    // Relies on the enum's order, where kKeep is above kUndecided.
    decision = std::max(decision, MarkOf(*folder));
  }
  return decision;
}

std::string RecoveryCommand(const std::vector<std::string>& folders) {
  std::string command = "qumo-recover-run";
  for (const std::string& folder : folders) {
    command += " '";
    for (const char c : folder) {
      // Inside single quotes a shell takes all but the quote literally, so a quote closes the
      // string, adds an escaped one and reopens it: a'b becomes 'a'\''b'.
      command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    command += "'";
  }
  return command;
}

}  // namespace qumo
