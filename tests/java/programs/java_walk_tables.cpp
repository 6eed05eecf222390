// Writes the walks that the Java binding's test streams through JNI, and what
// the C++ engines make of them. For a simulated two-pass walk (feet, wrists,
// sternum) and a simulated nodding trial it writes, into the folder given:
//   <name>_samples.txt   one line per ProcessSample call: for every sensor its
//                        identifier and 13 doubles (17 significant digits,
//                        so they read back exactly);
//   <name>_reference.txt every feedback entry per metric, the warnings, the
//                        errors and the final status, the engine polled
//                        after every sample, with the time the stream took.
// For the walk also gait_template_reference.txt: a second engine that loaded
// the first one's step template, streamed the same walk.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "foundation/logging.h"
#include "realtime/gait_engine.h"
#include "realtime/mtbi.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"
#include "support/sensor_noise.h"

namespace {

using qumo::realtime::Feedback;
using qumo::realtime::Metric;
using qumo::realtime::UserInfo;
using qumo::testing::RealtimeCalls;

void WriteSamples(const RealtimeCalls& calls, const std::string& path) {
  std::ofstream out(path);
  out << std::setprecision(17);
  out << "calls " << calls.size() << " sensors " << calls.front().size() << "\n";
  for (const auto& call : calls) {
    const char* separator = "";
    for (const qumo::realtime::Sample& sample : call) {
      out << separator << sample.monitorId;
      separator = " ";
      for (int channel = 0; channel < qumo::realtime::kSampleChannels; ++channel) {
        out << " " << qumo::realtime::SampleChannel(sample, channel);
      }
    }
    out << "\n";
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Every poll's entries appended per metric, warnings and errors in order.
struct Collected {
  std::map<int, std::vector<std::vector<double>>> entries;  // id -> (time, value, validity)
  std::vector<UserInfo> warnings, errors;
  UserInfo status;
  int refusals = 0;  // calls that returned 1

  void Add(const Feedback& feedback) {
    for (const Metric& metric : feedback.Metrics) {
      auto& rows = entries[metric.id];
      for (std::size_t i = 0; i < metric.values.size(); ++i) {
        rows.push_back({metric.times[i], metric.values[i], double(metric.validityFlag[i])});
      }
    }
    warnings.insert(warnings.end(), feedback.Warnings.begin(), feedback.Warnings.end());
    errors.insert(errors.end(), feedback.Errors.begin(), feedback.Errors.end());
    status = feedback.Status;
  }

  void Write(const std::string& path, double seconds) const {
    std::ofstream out(path);
    out << std::setprecision(17);
    out << "seconds\t" << seconds << "\n";
    out << "refusals\t" << refusals << "\n";
    out << "status\t" << status.name << "\t" << status.description << "\n";
    for (const UserInfo& warning : warnings) out << "warning\t" << warning.name << "\t" << warning.description << "\n";
    for (const UserInfo& error : errors) out << "error\t" << error.name << "\t" << error.description << "\n";
    for (const auto& [id, rows] : entries) {
      out << "metric\t" << id << "\t" << rows.size() << "\n";
      for (const auto& row : rows) out << row[0] << " " << row[1] << " " << row[2] << "\n";
    }
    if (!out) throw std::runtime_error("cannot write " + path);
  }
};

// Streams the calls through an engine, polling after every sample; returns
// the seconds the stream took.
template <typename Engine, typename Process>
double Stream(Engine& engine, const RealtimeCalls& calls, Collected& collected, Process process) {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& call : calls) {
    collected.refusals += process(engine, call) != 0 ? 1 : 0;
    collected.Add(engine.GetFeedback());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int GaitProcess(qumo::realtime::gait::GaitTrack& engine, const std::vector<qumo::realtime::Sample>& call) {
  return engine.ProcessSample(call);
}
int MtbiProcess(qumo::realtime::mtbi::MTBI& engine, const std::vector<qumo::realtime::Sample>& call) {
  engine.ProcessSample(call);
  return 0;
}

void WriteGaitWalk(const std::string& folder) {
  using namespace qumo::testing;
  WalkingSettings walking;
  walking.passes = 2;
  walking.stridesPerPass = 15;
  walking.seed = 1;
  walking.wrists = true;
  walking.sternum = true;
  walking.armSwing = 20.0;
  walking.armSwingOutOfPlane = 0.0;
  SimulationSettings simulation;
  simulation.seed = 1;
  simulation.errors = EngineNoise();
  const RealtimeCalls calls = RealtimeSamples(Simulate(WalkingScenario(walking), simulation),
                                              {SensorSite::LeftFoot, SensorSite::RightFoot, SensorSite::LeftWrist,
                                               SensorSite::RightWrist, SensorSite::Sternum});
  WriteSamples(calls, folder + "/gait_walk_samples.txt");

  qumo::realtime::gait::GaitTrack learning;
  if (learning.InitializeState(128, 0, 1, 2, 3, 4) != 0) throw std::runtime_error("InitializeState refused");
  Collected learned;
  const double seconds = Stream(learning, calls, learned, GaitProcess);
  learned.Write(folder + "/gait_walk_reference.txt", seconds);

  const std::string templateFile = folder + "/gait_walk_template.h5";
  std::remove(templateFile.c_str());
  if (learning.SaveStepTemplate(templateFile) != 0) throw std::runtime_error("SaveStepTemplate failed");
  qumo::realtime::gait::GaitTrack loaded;
  if (loaded.InitializeState(128, 0, 1, 2, 3, 4) != 0 || loaded.LoadStepTemplate(templateFile) != 0) {
    throw std::runtime_error("LoadStepTemplate failed");
  }
  Collected withTemplate;
  const double templateSeconds = Stream(loaded, calls, withTemplate, GaitProcess);
  withTemplate.Write(folder + "/gait_template_reference.txt", templateSeconds);
  std::cout << "gait walk: " << calls.size() << " calls, " << seconds << " s through the C++ engine\n";
}

void WriteMtbiNodding(const std::string& folder) {
  using namespace qumo::testing;
  SimulationSettings simulation;
  simulation.seed = 1;
  simulation.errors = EngineNoise();
  const RealtimeCalls calls = RealtimeSamples(Simulate(HeadMovementScenario(NamedHeadMotion("nod")), simulation),
                                              {SensorSite::Forehead, SensorSite::Sternum, SensorSite::LumbarSpine});
  WriteSamples(calls, folder + "/mtbi_nod_samples.txt");
  qumo::realtime::mtbi::MTBI engine;
  engine.InitializeState(128, 0, 1, 2, false, false, 60.0);
  Collected collected;
  const double seconds = Stream(engine, calls, collected, MtbiProcess);
  collected.Write(folder + "/mtbi_nod_reference.txt", seconds);
  std::cout << "head nodding: " << calls.size() << " calls, " << seconds << " s through the C++ engine\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: java_walk_tables <output folder>\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    // As the Java test logs: errors only, to a file.
    qumo::InitializeLogging(std::string(argv[1]) + "/walk_tables.log", "error");
    WriteGaitWalk(argv[1]);
    WriteMtbiNodding(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "java_walk_tables: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
