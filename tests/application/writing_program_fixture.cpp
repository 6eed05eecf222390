/*
 * Turns a row of the program table into a command line, a child process and the file names to
 * expect from it. Words and WrittenNames read the same row and must agree: a word in `more` that
 * starts with "@" is a file of the run, others are passed on as they are. The "@" stays in the
 * words until the program is run, when it stands for the scratch folder.
 */
#include "writing_program_fixture.h"

#include <filesystem>

#include "ankle_walk_input.h"
#include "support/build_variant.h"

namespace qumo::testing {

namespace fs = std::filesystem;

// GoogleTest finds this overload by argument type and names the program in its output instead of
// dumping the struct's bytes.
void PrintTo(const WritingProgram& program, std::ostream* out) { *out << program.name; }

const std::vector<WritingProgram>& WritingPrograms() {
  // Values follow the order of the struct's fields. PassiveDayReport, for example, writes its
  // results through -z, while its -o path is only checked.
  static const std::vector<WritingProgram> programs = {
      {"AnkleWalkReport", "-o", {}, false, true, INVALID_ARGUMENT, 0, {}},
      {"SiteCheck", "-o", {"-c", "@codes.tsv", "-m", "@metrics.tsv"}, true, false, INVALID_ARGUMENT, 0, {}},
      {"PlanarMotionReport", "-o", {"-j", "knee"}, true, false, INVALID_ARGUMENT, UNDEVELOPED_FUNCTIONALITY, {}},
      {"MotionRangeReport", "-o", {}, true, false, INVALID_ARGUMENT, UNDEVELOPED_FUNCTIONALITY, {}},
      {"JointAngleReport", "-o", {}, true, false, INVALID_ARGUMENT, 0, {}},
      {"PassiveDayReport", "-z", {}, false, false, INVALID_ARGUMENT, 0, {"-o"}},
      {"ContinuousDayReport", "-o", {}, false, false, kContinuousRefusal, 0, {}},
  };
  return programs;
}

std::vector<std::string> WritingProgramTest::Words(const std::string& folder, const std::string& log) const {
  // For the folder "runs" this is "@runs/", which makes "@runs/out.h5" and turns "@codes.tsv" into
  // "@runs/codes.tsv"; the input stays "@in.h5" in the scratch folder.
  const std::string at = "@" + (folder.empty() ? "" : folder + "/");
  std::vector<std::string> words = {"-i", "@in.h5", GetParam().resultsOption, at + "out.h5", "-d", at + "det.h5",
                                    "-L", "debug"};
  if (!log.empty()) {
    words.push_back("-l");
    // rfind from position 0 can match only the first character, so it tests for a leading "@". A
    // log without one is passed unchanged.
    words.push_back(log.rfind('@', 0) == 0 ? at + log.substr(1) : log);
  }
  for (const std::string& word : GetParam().more) {
    words.push_back(word.rfind('@', 0) == 0 ? at + word.substr(1) : word);
  }
  return words;
}

std::vector<std::string> WritingProgramTest::WrittenNames(bool withLog) const {
  std::vector<std::string> names = {"out.h5", "det.h5"};
  if (withLog) {
    // The name of the default log in Words; another log name given there is not reflected here.
    names.push_back("run.log");
  }
  for (const std::string& word : GetParam().more) {
    if (word.rfind('@', 0) == 0) {
      names.push_back(word.substr(1));
    }
  }
  return names;
}

void WritingProgramTest::WriteProgramInput() const {
  if (GetParam().ankleWalk) {
    // copy_file without options throws when in.h5 already exists, so this can be called once per
    // scratch folder.
    fs::copy_file(AnkleWalkInput(), File("in.h5"));
  } else {
    WriteInput("in.h5");
  }
}

RunResult WritingProgramTest::RunIt(const std::vector<std::string>& words, const ChildConditions& conditions) const {
  return RunProgramInChild(ProgramPath(GetParam().name), words, conditions);
}

std::map<std::string, std::string> WritingProgramTest::WriteEarlierFiles(const std::string& folder,
                                                                         const std::string& log) const {
  const RunResult first = RunIt(Words(folder, log));
  // EXPECT, since ASSERT cannot be used in a function that returns a value. The expected status
  // need not be 0: some programs keep their files and end with a code.
  EXPECT_EQ(first.status, GetParam().kept) << first.standardError;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(File(folder))) {
    files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
  }
  EXPECT_TRUE(files.count("out.h5") == 1 && files.count("det.h5") == 1) << first.standardError;
  return files;
}

std::vector<std::string> WritingProgramTest::LeftOverFiles(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(File(folder))) {
    const std::string name = entry.path().filename().string();
    if (Contains(name, ".partial-") || Contains(name, ".earlier-")) {
      names.push_back(name);
    }
  }
  return names;
}

// Takes the map by value, so the caller's snapshot stays whole; erasing an absent log changes
// nothing.
std::map<std::string, EntryState> WritingProgramTest::WithoutAppendedLog(
    std::map<std::string, EntryState> entries) const {
  if (GetParam().appendsLog) {
    entries.erase("run.log");
  }
  return entries;
}

}  // namespace qumo::testing
