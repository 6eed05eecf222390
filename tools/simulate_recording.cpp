// Writes an example input recording of a named simulated scenario, with its
// ground truth beside it. The same scenario and seed always give the same
// files.
//
//   simulate_recording --scenario walking --seed 7 --output walk.h5
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/motion_simulator_activity.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"

namespace {

// The folder a file is to be written in; the working folder for a bare name.
bool FolderExists(const std::string& file) {
  // A bare name such as "walk.h5" has an empty parent path, while "out/walk.h5" gives "out". The
  // empty path must pass here, because is_directory is false for it.
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  return folder.empty() || std::filesystem::is_directory(folder);
}

}  // namespace

// Works in three stages: the options are parsed, every combination of them is checked, and only
// then does one branch of a single if-chain write the files. The checks come first so that a
// refused combination leaves no file behind and costs no simulation time. Returns 0 after writing
// and 1 for a refused combination or a caught exception.
int main(int argc, char** argv) {
  // Failures are reported below, once, not as the library's error stack.
  H5::Exception::dontPrint();
  try {
    TCLAP::CmdLine cmd("Simulated recordings of known motion", ' ', "1.0");
    // The list has to be complete before allowedNames is built from it, since the constraint keeps
    // its own copy. A scenario added later must get its name in here, or the parser refuses it
    // before any branch below is reached.
    std::vector<std::string> names = qumo::testing::ScenarioNames();
    for (const std::string& day : qumo::testing::DayScenarioNames()) names.push_back(day);
    // Days of wrist activity from the activity generator, not the simulator;
    // the lower-back day from the light lumbar generator.
    const std::string activityDay = "activity-day";
    const std::string week = "wrist-lumbar-week";
    const std::string lowerBackDay = "lower-back-day";
    for (const std::string& name : {activityDay, week, lowerBackDay}) names.push_back(name);
    TCLAP::ValuesConstraint<std::string> allowedNames(names);
    TCLAP::ValueArg<std::string> scenario("s", "scenario", "Scenario to simulate", true, "", &allowedNames, cmd);
    TCLAP::ValueArg<std::uint64_t> seed("", "seed", "Seed of the step variability and the signal errors", false, 1,
                                        "integer", cmd);
    TCLAP::ValueArg<std::string> output("o", "output", "Recording file to write", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> truth("t", "truth", "Ground-truth file (default: <output>_truth.h5)", false, "",
                                       "file", cmd);
    TCLAP::ValueArg<double> rate("r", "sample-rate", "Sample rate in Hz", false, 128.0, "Hz", cmd);
    std::vector<int> formats{3, 4, 5};
    TCLAP::ValuesConstraint<int> allowedFormats(formats);
    TCLAP::ValueArg<int> format("f", "format", "Recording format version", false, 5, &allowedFormats, cmd);
    // A working sensor's noise unless told otherwise: a noise-free sensor at
    // rest repeats one reading, which the analyses refuse as a dead sensor's.
    TCLAP::ValueArg<double> accNoise("", "accelerometer-noise", "Accelerometer noise, m/s2 (standard deviation)", false,
                                     qumo::testing::kAccelerometerNoise, "m/s2", cmd);
    TCLAP::ValueArg<double> gyroNoise("", "gyroscope-noise", "Gyroscope noise, rad/s (standard deviation)", false,
                                      qumo::testing::kGyroscopeNoise, "rad/s", cmd);
    TCLAP::ValueArg<double> magNoise("", "magnetometer-noise", "Magnetometer noise (standard deviation)", false, 0.0,
                                     "field units", cmd);
    TCLAP::ValueArg<double> jitter("", "jitter", "Time-stamp jitter, microseconds", false, 0.0, "us", cmd);
    // The default 0 is not a length: isSet() tells whether the option was given, and each scenario
    // then falls back on its own length. The same holds for --minutes.
    TCLAP::ValueArg<double> hours("", "hours",
                                  "Length of daily-life-day, lower-back-day (24 h) or wrist-lumbar-week (168 h)", false,
                                  0.0, "hours", cmd);
    TCLAP::ValueArg<double> minutes("", "minutes",
                                    "Length of ankle-walk: passes of 12 strides with turns, as many as fill it", false,
                                    0.0, "minutes", cmd);
    cmd.parse(argc, argv);

    qumo::testing::SimulationSettings settings;
    settings.sampling.sampleRate = rate.getValue();
    // The noise and jitter values pass through in the units of their options. The seed is not set
    // here, because each branch below hands it on in its own way.
    settings.errors.accelerometerNoise = accNoise.getValue();
    settings.errors.gyroscopeNoise = gyroNoise.getValue();
    settings.errors.magnetometerNoise = magNoise.getValue();
    settings.errors.timeStampJitter = jitter.getValue();
    const std::string truthPath =
        truth.getValue().empty() ? qumo::testing::TruthPathFor(output.getValue()) : truth.getValue();
    // The truth file may be sent to another folder than the recording, so both are checked before
    // a long simulation starts.
    for (const std::string& file : {output.getValue(), truthPath}) {
      if (!FolderExists(file)) {
        std::cerr << "error: the folder of " << file << " does not exist\n";
        return 1;
      }
    }
    const bool hoursGiven = hours.isSet();
    // The upper bound is 24 * 366 = 8784 hours. Only a given value is tested, as the default 0
    // would fail.
    if (hoursGiven && !(hours.getValue() > 0.0 && hours.getValue() <= 24.0 * 366.0)) {
      std::cerr << "error: --hours must be above 0 and at most a year\n";
      return 1;
    }
    const bool daily = scenario.getValue() == "daily-life-day";
    if (hoursGiven && !daily && scenario.getValue() != week && scenario.getValue() != lowerBackDay) {
      std::cerr << "error: --hours is for daily-life-day, lower-back-day and wrist-lumbar-week\n";
      return 1;
    }
    const bool minutesGiven = minutes.isSet();
    // One condition covers both the scenario and the range, up to 24 * 60 = 1440 minutes. As
    // --hours is refused for ankle-walk and --minutes for all else, the two never reach the
    // branches together.
    if (minutesGiven &&
        (scenario.getValue() != "ankle-walk" || !(minutes.getValue() > 0.0 && minutes.getValue() <= 24.0 * 60.0))) {
      std::cerr << "error: --minutes is for ankle-walk, above 0 and at most a day\n";
      return 1;
    }
    // Written hour by hour, which only format 5 allows.
    const bool piecesOnly = (daily && hoursGiven) || scenario.getValue() == week || scenario.getValue() == lowerBackDay;
    // daily-life-day without --hours is not held to this: it goes to the last branch, which passes
    // the chosen format on.
    if (piecesOnly && format.getValue() != 5) {
      std::cerr << "error: " << scenario.getValue() << " is written in format 5 only\n";
      return 1;
    }
    if (scenario.getValue() == week) {
      // This settings hides the simulation settings of the same name. Of the options, the length
      // and the rate, rounded to whole Hz, are what shape the week.
      const qumo::testing::ActivitySettings settings = qumo::testing::WristAndLumbarWeek(
          hoursGiven ? hours.getValue() : 168.0, static_cast<int>(std::lround(rate.getValue())));
      qumo::testing::WriteActivityRecording(output.getValue(), settings);
      qumo::testing::WriteActivityTruth(truthPath, settings);
    } else if (scenario.getValue() == lowerBackDay) {
      qumo::testing::LumbarDaySettings day =
          qumo::testing::LowerBackDay(hoursGiven ? hours.getValue() : 24.0, seed.getValue(), rate.getValue());
      qumo::testing::WriteLumbarDay(output.getValue(), day);
      // The light generator's truth has no file format.
      std::cout << "Wrote " << output.getValue() << "\n";
      // Leaves early because the shared message at the end also names a truth file, and this
      // branch writes none.
      return 0;
    } else if (daily && hoursGiven) {
      // The one seed is used twice, here for the daily life's motion and below in settings for the
      // simulation.
      const qumo::testing::DailyLifeSettings day =
          qumo::testing::DailyLifeDaySettings(seed.getValue(), hours.getValue());
      qumo::testing::Scenario named = qumo::testing::DailyLifeScenario(day);
      // The name stands in both the scenario and its truth, and the two are kept equal to the name
      // asked for.
      named.name = scenario.getValue();
      named.truth.scenario = named.name;
      settings.seed = seed.getValue();
      qumo::testing::SimulateAndWrite(named, settings, output.getValue(), truthPath);
      // Goes to the same truth path as the call before it, so the order of the two matters.
      qumo::testing::WriteDailyLifeTruth(truthPath, day);
    } else if (minutesGiven) {
      // The example's walk, as many passes as fill the minutes.
      qumo::testing::WalkingSettings walking;
      walking.seed = seed.getValue();
      // The strides per pass stay fixed and the duration sets the rest. It is passed in seconds,
      // so --minutes 10 becomes 600.
      walking.stridesPerPass = 12;
      walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
      qumo::testing::Scenario named = qumo::testing::AnkleWalkingScenario(
          qumo::testing::WalkingSettingsForDuration(walking, 60.0 * minutes.getValue()));
      named.name = scenario.getValue();
      named.truth.scenario = named.name;
      settings.seed = seed.getValue();
      qumo::testing::SimulateAndWrite(named, settings, output.getValue(), truthPath, format.getValue());
    } else if (scenario.getValue() == activityDay) {
      qumo::testing::ActivitySettings day =
          qumo::testing::ActivityDaySettings(static_cast<int>(std::lround(rate.getValue())));
      // The whole day is held in memory, so that noise can be added to each unit before anything
      // is written.
      qumo::testing::Recording recording = qumo::testing::ActivityRecording(day);
      for (std::size_t u = 0; u < recording.units.size(); ++u) {
        // Each unit gets a seed of its own, so that units do not repeat one another's noise: with
        // --seed 7 the first three use 7, 9 and 11.
        qumo::testing::AddSensorNoise(recording.units[u], seed.getValue() + 2 * u, settings.errors);
      }
      recording.format = format.getValue();
      qumo::testing::WriteRecording(output.getValue(), recording);
      // Takes the day's settings, not the recording, so the added noise does not reach the truth.
      qumo::testing::WriteActivityTruth(truthPath, day);
    } else {
      // Takes every remaining scenario, including daily-life-day without --hours and ankle-walk
      // without --minutes.
      qumo::testing::GenerateRecording(scenario.getValue(), seed.getValue(), settings, output.getValue(), truthPath,
                                       format.getValue());
    }
    std::cout << "Wrote " << output.getValue() << " and " << truthPath << "\n";
    return 0;
  } catch (const TCLAP::ArgException& e) {
    // This handler must stay ahead of the std::exception one, which would also match and lose the
    // argument's name.
    std::cerr << "error: " << e.error() << " for " << e.argId() << "\n";
    return 1;
  } catch (const H5::Exception& e) {
    // H5::Exception does not derive from std::exception, so without this handler it would end the
    // program uncaught. Files already begun are left in place.
    std::cerr << "error: writing failed: " << e.getFuncName() << ": " << e.getDetailMsg() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
