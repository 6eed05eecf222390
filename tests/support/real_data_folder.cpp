/*
 * Sorts a folder in two passes over its file names. The first reads each reference file's heading
 * and either pairs it with the recording it names or notes why not. The second gives a reason for
 * whatever the first did not use, so it needs the complete set of compared recordings. Both result
 * lists are sorted at the end.
 */
#include "support/real_data_folder.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <tuple>

#include "support/real_references.h"

namespace qumo::testing {

namespace {

const std::string kRecordingExtension = ".h5";
const std::string kReferenceExtension = ".reference.json";

// The lower-back tests whose figures have targets.
struct LumbarTest {
  const char* test;
  RealRecording::Kind kind;
  const char* name;
};
constexpr LumbarTest kLumbarTests[] = {
    {"Test5", RealRecording::Kind::StraightWalk, "straight walk"},
    {"Test11", RealRecording::Kind::DailyLifeCourse, "daily-life course"},
};

// The size test comes first because the subtraction would wrap around for a name shorter than the
// ending.
bool NameEndsWith(const std::string& name, const std::string& ending) {
  return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The recording a reference compares, or the reason it compares none.
struct ReadReference {
  // Counts only while skipReason is empty; a skipped reference may leave the kind and title at
  // their defaults.
  RealRecording recording;
  std::string skipReason;
};

ReadReference RecordingOfReference(const std::filesystem::path& path) {
  const ReferenceHeading heading = ReadReferenceHeading(path.string());
  ReadReference read;
  read.recording.file = heading.recording;
  // The recording is looked for beside its reference file, whatever the working directory.
  read.recording.path = (path.parent_path() / heading.recording).string();
  read.recording.reference = path.string();
  switch (heading.kind) {
    case ReferenceKind::FootWalk:
      read.recording.kind = RealRecording::Kind::FootWalk;
      read.recording.title = heading.description;
      return read;
    case ReferenceKind::LumbarTrial: {
      const auto* known = std::find_if(std::begin(kLumbarTests), std::end(kLumbarTests),
                                       [&](const LumbarTest& t) { return heading.test == t.test; });
      if (known == std::end(kLumbarTests)) {
        read.skipReason = "a lower-back trial of " + heading.test +
                          ", neither the straight walk (Test5) nor the daily-life course (Test11) the figures have "
                          "targets for";
        return read;
      }
      read.recording.kind = known->kind;
      read.recording.title = heading.participant + ", " + known->name + ", " + heading.test + " " + heading.trial;
      return read;
    }
    case ReferenceKind::Other:
      break;
  }
  read.skipReason = "neither motion-capture stride borders nor instrumented-insole (INDIP) walking bouts";
  return read;
}

}  // namespace

RealDataFolder SortRealDataFolder(const std::string& directory) {
  // The directory iterator gives no fixed order; the set makes the passes repeatable. Subfolders
  // are listed too and end up among the skipped.
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    files.insert(entry.path().filename().string());
  }
  RealDataFolder folder;
  std::set<std::string> compared;
  for (const std::string& file : files) {
    if (!NameEndsWith(file, kReferenceExtension)) continue;
    ReadReference read = RecordingOfReference(std::filesystem::path(directory) / file);
    // A reason already found is kept, so a missing recording is reported only for a reference that
    // would otherwise be compared.
    if (read.skipReason.empty() && files.count(read.recording.file) == 0) {
      read.skipReason = "its recording " + read.recording.file + " is not in the folder";
    }
    if (!read.skipReason.empty()) {
      folder.skipped.push_back({file, read.skipReason});
      continue;
    }
    compared.insert(read.recording.file);
    folder.recordings.push_back(read.recording);
  }
  for (const std::string& file : files) {
    // A recording sorts before its reference ("a.h5" before "a.reference.json"), so one single
    // pass would call it unnamed.
    if (NameEndsWith(file, kReferenceExtension) || compared.count(file) != 0) continue;
    folder.skipped.push_back({file, NameEndsWith(file, kRecordingExtension)
                                        ? "a recording that no compared reference file names"
                                        : "neither a recording (.h5) nor a reference file (.reference.json)"});
  }
  // Kinds compare in the order the enum declares them, which puts foot walks first.
  const auto byKindAndName = [](const RealRecording& a, const RealRecording& b) {
    return std::tie(a.kind, a.file) < std::tie(b.kind, b.file);
  };
  std::sort(folder.recordings.begin(), folder.recordings.end(), byKindAndName);
  std::sort(folder.skipped.begin(), folder.skipped.end(),
            [](const SkippedFile& a, const SkippedFile& b) { return a.file < b.file; });
  return folder;
}

}  // namespace qumo::testing
