// A folder of real recordings sorted for the real-recording figures: every
// recording that a reference file beside it names, with what the reference
// compares and who did what in it, and every other file of the folder with
// the reason it is left out, so that nothing in the folder goes unmentioned.
#pragma once

#include <string>
#include <vector>

namespace qumo::testing {

// A recording with the reference file it is compared with.
struct RealRecording {
  // In the order the figures give them.
  enum class Kind { FootWalk, StraightWalk, DailyLifeCourse };
  Kind kind = Kind::FootWalk;
  std::string file;       // the recording's file name
  std::string path;       // the recording's path
  std::string reference;  // the reference file's path
  std::string title;      // who did what: person, test and trial
};

// A file of the folder that no figure reads.
struct SkippedFile {
  std::string file;  // file name
  std::string reason;
};

struct RealDataFolder {
  std::vector<RealRecording> recordings;  // by kind, then by file name
  std::vector<SkippedFile> skipped;       // by file name
};

// Reads the heading of every reference file (`*.reference.json`) of the
// folder. A reference is left out when it compares nothing the figures
// know, when its lower-back trial is of a test the figures set no targets
// for, or when its recording is not in the folder; a recording (`*.h5`) when
// no compared reference names it; any other file always. A reference file
// that cannot be read throws std::runtime_error naming it.
RealDataFolder SortRealDataFolder(const std::string& directory);

}  // namespace qumo::testing
