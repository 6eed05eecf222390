// Runs a program, or each test class on a trial of its own, on damaged copies
// of a recording that the recording mutator makes, and tallies how each run
// ended: a run passes when it ends with 0 or a message code (2 to 64), never
// by a signal, a time-out or an uncoded status (82 to 85 and the rest). Not
// part of the tests: a few thousand runs take many minutes; it belongs with
// the benchmarks.
//
//   fuzz_recordings --input build/examples/ankle_walk.h5 --program build/apps/AnkleWalkReport
//                   --folder /tmp/fuzz [--limit 500] [--timeout 120] [--jobs 3] [-- extra words...]
//   fuzz_recordings --classes --folder /tmp/fuzz [--limit 250] [--jobs 3]
//
// The program is run as `program -i <damaged> -o <out> -d <details> extra...`
// with its console output discarded. With --classes, each of the twelve test
// classes below gets a simulated trial of its test (with sensor noise) in the
// folder and --limit damages of it (spread over the mutator's list); each run
// is this tool started again as `fuzz_recordings --run-class NAME -i ...`,
// which runs the class as its program would. Every run that did not end coded
// is listed with its class and damage.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tclap/CmdLine.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/analyze_360_turn.h"
#include "application/analyze_5x_sit_to_stand.h"
#include "application/analyze_actigraphy.h"
#include "application/analyze_lumbar_passive.h"
#include "application/analyze_mtbi.h"
#include "application/analyze_rotation.h"
#include "application/analyze_saw.h"
#include "application/analyze_sway.h"
#include "application/analyze_tremor.h"
#include "application/analyze_tug.h"
#include "application/analyze_walk.h"
#include "application/ankle_walk_report.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sway_and_walk.h"
#include "support/motion_simulator_tremor.h"
#include "support/recording_mutator.h"
#include "support/sensor_noise.h"

extern char** environ;

namespace {

// The test classes and the simulated trial of each one's test: a named
// scenario, or the trial the class's own test builds where no named scenario
// is one the class analyses to the end.
struct TestClass {
  const char* name;
  const char* trial;
  std::function<std::unique_ptr<qumo::Application>()> make;
  std::function<qumo::testing::Scenario()> scenario;  // empty: the named scenario `trial`
};

// A rested wrist with a tremor between, long enough for a minute of activity
// counts (the named tremor trial lasts 50 s).
qumo::testing::Scenario LongTremorTrial() {
  qumo::testing::TremorSettings tremor = qumo::testing::NamedTremorSettings();
  tremor.restAfter = 45.0;
  return qumo::testing::TremorScenario(tremor);
}

const std::vector<TestClass>& TestClasses() {
  static const std::vector<TestClass> classes = {
      {"AnalyzeWalk", "walking", [] { return std::make_unique<qumo::AnalyzeWalk>(); }, {}},
      {"AnkleWalkReport", "ankle-walk", [] { return std::make_unique<qumo::AnkleWalkReport>(); }, {}},
      {"AnalyzeSway", "sway", [] { return std::make_unique<qumo::AnalyzeSway>(); }, {}},
      {"AnalyzeTUG", "timed-up-and-go", [] { return std::make_unique<qumo::AnalyzeTUG>(); }, {}},
      {"Analyze5xSitToStand", "sit-to-stand", [] { return std::make_unique<qumo::Analyze5xSitToStand>(); }, {}},
      {"Analyze360Turn", "turn-360", [] { return std::make_unique<qumo::Analyze360Turn>(); }, {}},
      {"AnalyzeRotation", "rotation-test", [] { return std::make_unique<qumo::AnalyzeRotation>(); }, {}},
      {"AnalyzeTremor", "tremor", [] { return std::make_unique<qumo::AnalyzeTremor>(); }, {}},
      {"AnalyzeMTBI", "head-movement", [] { return std::make_unique<qumo::AnalyzeMTBI>(); }, {}},
      // Standing still before walking off, as the test asks.
      {"AnalyzeSAW", "sway-and-walk", [] { return std::make_unique<qumo::AnalyzeSAW>(); },
       [] { return qumo::testing::SwayAndWalkScenario(1); }},
      // The daily-life analyses on short trials of their sensors (a simulated
      // day is a quarter of a gigabyte, too large to copy thousands of times):
      // three minutes of a lumbar sensor's daily life, a wrist's tremor trial.
      {"AnalyzeLumbarPassive", "daily-life-short", [] { return std::make_unique<qumo::AnalyzeLumbarPassive>(); }, {}},
      {"AnalyzeActigraphy", "long-tremor", [] { return std::make_unique<qumo::AnalyzeActigraphy>(); }, LongTremorTrial},
  };
  return classes;
}

// The run of one test class, as its program's main does it.
int RunClass(const std::string& name, int argc, char** argv) {
  for (const TestClass& testClass : TestClasses()) {
    if (name == testClass.name) {
      const std::unique_ptr<qumo::Application> test = testClass.make();
      test->SetInputArguments(argc, argv);
      return test->RunApplication();
    }
  }
  std::cerr << "no test class " << name << "\n";
  return 1;
}

struct Outcome {
  bool coded = false;
  std::string how;  // "status N", "signal N" or "time-out"
};

Outcome Ending(int status) {
  if (WIFSIGNALED(status)) {
    return {false, "signal " + std::to_string(WTERMSIG(status))};
  }
  const int code = WEXITSTATUS(status);
  return {code == 0 || (code >= 2 && code <= 64), "status " + std::to_string(code)};
}

pid_t Start(const std::vector<std::string>& words) {
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

// One damaged run: its class (or program), its damage and its own files.
struct Job {
  std::string subject;
  qumo::testing::Damage damage;
  std::string clean;
  std::vector<std::string> command;  // before "-i damaged -o out -d details"
};

struct Tally {
  std::map<std::string, std::map<std::string, int>> endings;  // subject -> ending -> runs
  std::vector<std::string> uncoded;
};

// Runs the jobs, at most `slots` at a time, each slot in a folder of its own.
void RunAll(const std::deque<Job>& jobs, const std::filesystem::path& scratch, int slots, int timeoutSeconds,
            const std::vector<std::string>& extra, Tally& tally) {
  struct Running {
    pid_t child = -1;
    const Job* job = nullptr;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Running> running(static_cast<std::size_t>(slots));
  std::size_t next = 0;
  std::size_t done = 0;
  const auto finish = [&](Running& slot, const Outcome& outcome) {
    ++tally.endings[slot.job->subject][outcome.how];
    if (!outcome.coded) {
      tally.uncoded.push_back(slot.job->subject + ", " + outcome.how + ": " + slot.job->damage.Describe());
    }
    slot.child = -1;
    if (++done % 100 == 0) {
      std::cerr << done << " of " << jobs.size() << " runs\n";
    }
  };
  while (done < jobs.size()) {
    for (std::size_t s = 0; s < running.size(); ++s) {
      Running& slot = running[s];
      if (slot.child > 0) {
        int status = 0;
        if (waitpid(slot.child, &status, WNOHANG) == slot.child) {
          finish(slot, Ending(status));
        } else if (std::chrono::steady_clock::now() > slot.deadline) {
          kill(slot.child, SIGKILL);
          waitpid(slot.child, &status, 0);
          finish(slot, {false, "time-out"});
        }
      }
      if (slot.child <= 0 && next < jobs.size()) {
        const Job& job = jobs[next++];
        const std::filesystem::path folder = scratch / ("slot" + std::to_string(s));
        std::filesystem::create_directories(folder);
        const std::string damaged = (folder / "damaged.h5").string();
        std::filesystem::remove(damaged);
        qumo::testing::WriteDamagedCopy(job.clean, job.damage, damaged);
        std::vector<std::string> words = job.command;
        for (const std::string& word : std::vector<std::string>{"-i", damaged, "-o", (folder / "out.h5").string(), "-d",
                                                                (folder / "details.h5").string()}) {
          words.push_back(word);
        }
        words.insert(words.end(), extra.begin(), extra.end());
        slot.job = &job;
        slot.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        slot.child = Start(words);
        if (slot.child < 0) {
          finish(slot, {false, "not started"});
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// `limit` damages spread evenly over the list (all when 0 or more than there are).
std::vector<qumo::testing::Damage> Spread(std::vector<qumo::testing::Damage> damages, int limit) {
  if (limit <= 0 || static_cast<std::size_t>(limit) >= damages.size()) {
    return damages;
  }
  std::vector<qumo::testing::Damage> spread;
  const double step = static_cast<double>(damages.size()) / limit;
  for (int k = 0; k < limit; ++k) {
    spread.push_back(damages[static_cast<std::size_t>(k * step)]);
  }
  return spread;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--run-class") {
    // The class's own name stands as its program name.
    return RunClass(argv[2], argc - 2, argv + 2);
  }
  TCLAP::CmdLine command("Runs a program or the test classes on damaged recordings and tallies the endings.", ' ', "1");
  TCLAP::ValueArg<std::string> input("i", "input", "The clean recording (with --program)", false, "", "file", command);
  TCLAP::ValueArg<std::string> program("p", "program", "The program to run", false, "", "file", command);
  TCLAP::SwitchArg classes("C", "classes", "Run the twelve test classes, each on a simulated trial of its own",
                           command);
  TCLAP::ValueArg<std::string> folder("f", "folder", "An existing scratch folder", true, "", "folder", command);
  TCLAP::ValueArg<int> limit("n", "limit",
                             "At most this many damages (per class with --classes), spread over the list (0: all)",
                             false, 0, "count", command);
  TCLAP::ValueArg<int> timeout("t", "timeout", "Seconds after which a run is killed", false, 120, "seconds", command);
  TCLAP::ValueArg<int> jobs("j", "jobs", "Runs at the same time", false, 1, "count", command);
  TCLAP::UnlabeledMultiArg<std::string> extra("extra", "Further words for each run", false, "words", command);
  command.parse(argc, argv);
  const bool programRuns = program.isSet() && input.isSet();
  const bool anyProgramWord = program.isSet() || input.isSet();
  if (classes.getValue() ? anyProgramWord : !programRuns) {
    std::cerr << "Give either --classes or both --program and --input.\n";
    return 2;
  }

  const std::filesystem::path scratch(folder.getValue());
  std::deque<Job> queue;
  if (classes.getValue()) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::map<std::string, std::string> trials;  // trial -> clean recording
    for (const TestClass& testClass : TestClasses()) {
      std::string& clean = trials[testClass.trial];
      if (clean.empty()) {
        clean = (scratch / (std::string(testClass.trial) + ".h5")).string();
        const std::string truth = (scratch / (std::string(testClass.trial) + "_truth.h5")).string();
        qumo::testing::SimulationSettings settings;
        settings.errors = qumo::testing::WalkNoise();
        if (testClass.scenario) {
          settings.seed = 1;
          qumo::testing::SimulateAndWrite(testClass.scenario(), settings, clean, truth);
        } else {
          qumo::testing::GenerateRecording(testClass.trial, 1, settings, clean, truth);
        }
      }
      for (const qumo::testing::Damage& damage : Spread(qumo::testing::ListDamages(clean), limit.getValue())) {
        queue.push_back({testClass.name, damage, clean, {self, "--run-class", testClass.name}});
      }
    }
  } else {
    for (const qumo::testing::Damage& damage : Spread(qumo::testing::ListDamages(input.getValue()), limit.getValue())) {
      queue.push_back({program.getValue(), damage, input.getValue(), {program.getValue()}});
    }
  }

  Tally tally;
  const auto started = std::chrono::steady_clock::now();
  RunAll(queue, scratch, std::max(1, jobs.getValue()), timeout.getValue(), extra.getValue(), tally);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::cout << queue.size() << " damaged runs in " << seconds << " s\n";
  for (const auto& [subject, endings] : tally.endings) {
    int runs = 0;
    std::string line;
    for (const auto& [how, count] : endings) {
      runs += count;
      line += "  " + how + ": " + std::to_string(count);
    }
    std::cout << subject << " (" << runs << " runs):" << line << "\n";
  }
  std::cout << tally.uncoded.size() << " runs did not end with 0 or a message code\n";
  for (const std::string& line : tally.uncoded) {
    std::cout << "  " << line << "\n";
  }
  return tally.uncoded.empty() ? 0 : 1;
}
