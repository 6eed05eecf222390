// A test program built the way a program that runs a test class is built
// (as the README shows): default construction, the whole command line to
// SetInputArguments, and RunApplication's result as the exit status, between
// StartProgram and EndProgram. Its own test class only builds
// the recording model; a first word "--test-class=NAME" (TUG, LumbarPassive,
// Walk or Tremor) runs that library test class instead, so that the tests
// can watch how a run of it ends as a process, and "--test-class=Leaking"
// its own test class after losing a block of memory, which the sanitized
// build must report. A first word "--working-folder=FOLDER" (before either)
// moves the process to FOLDER before the run, as a host that changes its
// working folder after loading the library does.
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "application/analyze_lumbar_passive.h"
#include "application/analyze_tremor.h"
#include "application/analyze_tug.h"
#include "application/analyze_walk.h"
#include "application/application.h"
#include "application/program_process.h"
#include "application/test_frame.h"

namespace {

class TrivialTest : public qumo::Application {
 public:
  void Analyze() override {
    qumo::TestFrame frame(*this, "qumo::TrivialTest::Analyze()");
    frame.Finish();
  }
};

// The size of the block LeakingTest loses, odd enough to name it in a report.
constexpr std::size_t kLostBytes = 4099;

class LeakingTest : public TrivialTest {
 public:
  void Analyze() override {
    // Through a volatile pointer, so that the allocation is not left out.
    char* volatile lost = new char[kLostBytes];
    lost[0] = 1;
    lost = nullptr;
    TrivialTest::Analyze();
  }
};

std::unique_ptr<qumo::Application> MakeTest(const std::string& name) {
  if (name == "Leaking") return std::make_unique<LeakingTest>();
  if (name == "TUG") return std::make_unique<qumo::AnalyzeTUG>();
  if (name == "LumbarPassive") return std::make_unique<qumo::AnalyzeLumbarPassive>();
  if (name == "Walk") return std::make_unique<qumo::AnalyzeWalk>();
  if (name == "Tremor") return std::make_unique<qumo::AnalyzeTremor>();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  qumo::StartProgram();
  static const char kChoice[] = "--test-class=";
  static const char kFolder[] = "--working-folder=";
  std::vector<char*> words(argv, argv + argc);
  if (words.size() > 1 && std::strncmp(words[1], kFolder, sizeof kFolder - 1) == 0) {
    if (chdir(words[1] + sizeof kFolder - 1) != 0) return 2;
    words.erase(words.begin() + 1);
  }
  std::unique_ptr<qumo::Application> test = std::make_unique<TrivialTest>();
  if (words.size() > 1 && std::strncmp(words[1], kChoice, sizeof kChoice - 1) == 0) {
    test = MakeTest(words[1] + sizeof kChoice - 1);
    if (!test) return 2;
    words.erase(words.begin() + 1);
  }
  test->SetInputArguments(static_cast<int>(words.size()), words.data());
  return qumo::EndProgram(test->RunApplication());
}
