// A run that is refused before its analysis changes no file: every file,
// link and folder of the scratch folder is the same before and after (content
// and modification time), and none is created. Covers the written files
// naming an input (also through links and ".."), naming each other or a
// folder, going into a missing folder or one that is a file, a missing or
// unreadable input, an input that is no recording, and refused file lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::ApplicationRunTest;
using testing::ReadWholeFile;

struct RefusalCase {
  std::string name;
  // A word "@name" stands for the scratch folder's path of that name.
  std::vector<std::string> words;
  MessageCode code;
  // A reason that the log (on the standard output) must show ("@name" as above).
  std::string reason;
};

const char kCollision[] = "The output, details and log files must differ from the input files and from each other.";

class ApplicationRefusal : public ApplicationRunTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  std::string Expand(const std::string& word) const {
    std::string expanded = word;
    for (auto at = expanded.find('@'); at != std::string::npos; at = expanded.find('@')) {
      auto end = expanded.find_first_of("' ", at);
      end = end == std::string::npos ? expanded.size() : end;
      expanded.replace(at, end - at, File(expanded.substr(at + 1, end - at - 1)));
    }
    return expanded;
  }
};

TEST_P(ApplicationRefusal, ChangesNoFile) {
  const RefusalCase& refusal = GetParam();
  WriteInput("in.h5");
  WriteInput("pose.h5");
  WriteOldResults("out.h5");
  WriteOldResults("details.h5");
  WriteText("run.log", "an old log line\n");
  WriteText("notes.txt", "not an HDF5 file\n");
  fs::create_directory(File("results"));
  WriteText("results/kept.txt", "kept\n");
  fs::create_symlink("in.h5", File("link_to_input.h5"));
  fs::create_hard_link(File("in.h5"), File("hard_link_to_input.h5"));
  const std::string folder = fs::path(File("in.h5")).parent_path().string();
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(folder);

  std::vector<std::string> words;
  for (const std::string& word : refusal.words) {
    words.push_back(Expand(word));
  }
  bool analyzed = false;
  const testing::RunResult result = Run([&](Application&) { analyzed = true; }, words);

  EXPECT_EQ(result.status, static_cast<int>(refusal.code));
  EXPECT_FALSE(analyzed);
  // The title, then the user text with the reason, and the recommended action.
  const Message expected(refusal.code);
  EXPECT_EQ(
      result.standardError.rfind("Caught QUMO Error: " + expected.developerMessage + "\n" + expected.message + " ", 0),
      0u)
      << result.standardError;
  EXPECT_NE(result.standardError.find("\nRecommended action: "), std::string::npos) << result.standardError;
  EXPECT_NE(result.standardOutput.find(Expand(refusal.reason)), std::string::npos)
      << "expected reason: " << Expand(refusal.reason) << "\nstandard output:\n"
      << result.standardOutput;

  const std::map<std::string, testing::EntryState> after = testing::Snapshot(folder);
  EXPECT_EQ(after.size(), before.size()) << "no file is created or deleted";
  for (const auto& [name, state] : before) {
    SCOPED_TRACE(name);
    const auto found = after.find(name);
    ASSERT_NE(found, after.end()) << "deleted";
    EXPECT_TRUE(found->second == state) << "changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ApplicationRefusal,
    ::testing::Values(
        RefusalCase{"InputAsOutput",
                    {"-i", "@in.h5", "-o", "@in.h5", "-d", "@details.h5", "-l", "@run.log"},
                    INVALID_ARGUMENT,
                    kCollision},
        RefusalCase{"InputAsDetails", {"-i", "@in.h5", "-o", "@out.h5", "-d", "@in.h5"}, INVALID_ARGUMENT, kCollision},
        RefusalCase{"InputAsLog", {"-i", "@in.h5", "-o", "@out.h5", "-l", "@in.h5"}, INVALID_ARGUMENT, kCollision},
        RefusalCase{"InputThroughSymbolicLink",
                    {"-i", "@in.h5", "-o", "@link_to_input.h5"},
                    INVALID_ARGUMENT,
                    "is a symbolic link to"},
        RefusalCase{
            "InputThroughHardLink", {"-i", "@in.h5", "-d", "@hard_link_to_input.h5"}, INVALID_ARGUMENT, kCollision},
        RefusalCase{
            "InputGivenThroughALink", {"-i", "@link_to_input.h5", "-l", "@in.h5"}, INVALID_ARGUMENT, kCollision},
        RefusalCase{
            "InputThroughParentFolder", {"-i", "@in.h5", "-o", "@results/../in.h5"}, INVALID_ARGUMENT, kCollision},
        RefusalCase{
            "OutputEqualsDetails", {"-i", "@in.h5", "-o", "@out.h5", "-d", "@out.h5"}, INVALID_ARGUMENT, kCollision},
        RefusalCase{"DetailsEqualsLog",
                    {"-i", "@in.h5", "-d", "@details.h5", "-l", "@results/../details.h5"},
                    INVALID_ARGUMENT,
                    kCollision},
        RefusalCase{"NewOutputEqualsNewDetails",
                    {"-i", "@in.h5", "-o", "@new.h5", "-d", "@new.h5"},
                    INVALID_ARGUMENT,
                    kCollision},
        RefusalCase{"FolderAsOutput",
                    {"-i", "@in.h5", "-o", "@results", "-d", "@details.h5"},
                    INVALID_ARGUMENT,
                    "'@results' is not a regular file."},
        RefusalCase{"CalibrationPoseAsOutput",
                    {"-i", "@in.h5", "-p", "@pose.h5", "-o", "@pose.h5"},
                    INVALID_ARGUMENT,
                    kCollision},
        RefusalCase{"SecondCalibrationPoseAsDetails",
                    {"-i", "@in.h5", "-q", "@pose.h5", "-d", "@pose.h5"},
                    INVALID_ARGUMENT,
                    kCollision},
        RefusalCase{
            "TemplateAsLog", {"-i", "@in.h5", "-t", "@notes.txt", "-l", "@notes.txt"}, INVALID_ARGUMENT, kCollision},
        RefusalCase{"ConfigurationAsOutput",
                    {"-i", "@in.h5", "-c", "@notes.txt", "-o", "@notes.txt"},
                    INVALID_ARGUMENT,
                    kCollision},
        RefusalCase{"MissingInput",
                    {"-i", "@missing.h5", "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"},
                    INVALID_FILE,
                    "Could not find the input file: '@missing.h5'"},
        RefusalCase{"InputNotHdf5",
                    {"-i", "@notes.txt", "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"},
                    INVALID_FILE,
                    "Message INVALID_FILE"},
        RefusalCase{"CalibrationPoseNotHdf5",
                    {"-i", "@in.h5", "-p", "@notes.txt", "-o", "@out.h5", "-d", "@details.h5"},
                    INVALID_FILE,
                    "Message INVALID_FILE"},
        RefusalCase{"TwoInputs",
                    {"-i", "@in.h5", "-i", "@pose.h5", "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"},
                    INVALID_ARGUMENT,
                    "Input files must be a single file for this application"},
        RefusalCase{"TwoDetailsFiles",
                    {"-i", "@in.h5", "-d", "@details.h5", "-d", "@second.h5", "-l", "@run.log"},
                    INVALID_ARGUMENT,
                    "-d was given 2 times: this program writes one such file. Give -d once."},
        RefusalCase{"OutputFolderMissing",
                    {"-i", "@in.h5", "-o", "@newdir/o.h5", "-d", "@details.h5", "-l", "@run.log"},
                    INVALID_ARGUMENT,
                    "The folder '@newdir' of -o '@newdir/o.h5' does not exist."},
        RefusalCase{"DetailsFolderIsAFile",
                    {"-i", "@in.h5", "-o", "@out.h5", "-d", "@notes.txt/details.h5", "-l", "@run.log"},
                    INVALID_ARGUMENT,
                    "'@notes.txt' in -d '@notes.txt/details.h5' is not a folder."},
        RefusalCase{"LogFolderMissing",
                    {"-i", "@in.h5", "-o", "@out.h5", "-d", "@details.h5", "-l", "@newdir/run.log"},
                    INVALID_ARGUMENT,
                    "The folder '@newdir' of -l '@newdir/run.log' does not exist."},
        RefusalCase{"InputNotARecording",
                    {"-i", "@out.h5", "-o", "@new.h5", "-d", "@details.h5", "-l", "@run.log"},
                    UNSUPPORTED_FILE_FORMAT,
                    "Message UNSUPPORTED_FILE_FORMAT"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
