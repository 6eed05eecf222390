#include "support/motion_simulator_activity.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "support/motion_simulator.h"
#include "support/seed_mix.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

namespace {

constexpr double kStepPulsePeriod = 0.5;     // s between pulses
constexpr double kStepPulseDuration = 0.25;  // s, one half-sine
constexpr double kStepPulseHeight = 0.5;     // g
constexpr double kStepPulseAlternation = 0.1;

// A standard normal value that depends only on `seed` and `index`, so that any
// piece of a recording gets the values of the whole (Box-Muller).
double CountedNormal(std::uint64_t seed, std::uint64_t index) {
  const std::uint64_t a = MixedSeed(seed, 2 * index);
  const std::uint64_t b = MixedSeed(seed, 2 * index + 1);
  const double u1 = (static_cast<double>(a >> 11) + 1.0) / 9007199254740993.0;  // (0, 1]
  const double u2 = static_cast<double>(b >> 11) / 9007199254740992.0;          // [0, 1)
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * arma::datum::pi * u2);
}

}  // namespace

arma::mat SimulateActivityRows(const ActivityUnitSchedule& unit, double duration, double sampleRate, arma::uword first,
                               arma::uword count) {
  const auto n = static_cast<arma::uword>(std::llround(duration * sampleRate));
  first = std::min(first, n);
  const arma::uword last = std::min(n, first + count);
  arma::mat g(last - first, 3);
  for (arma::uword axis = 0; axis < 3; ++axis) g.col(axis).fill(unit.gravity(axis));
  const auto sampleAt = [&](double seconds) {
    return static_cast<arma::uword>(std::max(0.0, std::ceil(seconds * sampleRate - 1e-9)));
  };
  for (const ActivityBlock& block : unit.blocks) {
    const arma::uword from = std::max(first, sampleAt(block.start));
    const arma::uword end = std::min(last, sampleAt(block.start + block.duration));
    for (arma::uword k = from; k < end; ++k) {
      const double t = static_cast<double>(k) / sampleRate - block.start;
      g(k - first, static_cast<arma::uword>(block.axis)) +=
          block.amplitude * std::sin(2.0 * arma::datum::pi * block.frequency * t);
    }
  }
  const double gravityNorm = arma::norm(unit.gravity);
  const arma::rowvec direction =
      gravityNorm > 0.0 ? arma::rowvec((unit.gravity / gravityNorm).t()) : arma::rowvec(3, arma::fill::zeros);
  for (const StepTrain& train : unit.steps) {
    for (int pulse = 0; pulse < train.pulses; ++pulse) {
      const double height =
          kStepPulseHeight * (1.0 + (pulse % 2 == 0 ? kStepPulseAlternation : -kStepPulseAlternation));
      const double pulseStart = train.start + kStepPulsePeriod * pulse;
      const arma::uword from = std::max(first, sampleAt(pulseStart));
      const arma::uword end = std::min(last, sampleAt(pulseStart + kStepPulseDuration));
      for (arma::uword k = from; k < end; ++k) {
        const double t = static_cast<double>(k) / sampleRate - pulseStart;
        g.row(k - first) += height * std::sin(arma::datum::pi * t / kStepPulseDuration) * direction;
      }
    }
  }
  // The simulator's gravity (as the reference scripts assume), named in full:
  // a bare name meant the library's or the simulator's depending on which
  // sources were compiled before it.
  g *= kRecordingGravity;
  if (unit.noise > 0.0) {
    for (arma::uword k = first; k < last; ++k) {
      for (arma::uword axis = 0; axis < 3; ++axis) {
        g(k - first, axis) += unit.noise * CountedNormal(unit.noiseSeed, 3 * k + axis);
      }
    }
  }
  return g;
}

arma::mat SimulateActivity(const ActivityUnitSchedule& unit, double duration, double sampleRate) {
  return SimulateActivityRows(unit, duration, sampleRate, 0, static_cast<arma::uword>(-1));
}

namespace {

// The settings' units without their signals.
Recording ActivityUnits(const ActivitySettings& settings) {
  Recording recording;
  std::int32_t hardwareId = 2001;
  for (const ActivityUnitSchedule& schedule : settings.units) {
    RecordingUnit unit;
    unit.caseId = "SI-1" + std::to_string(hardwareId);
    unit.label = schedule.label;
    unit.hardwareId = hardwareId++;
    unit.sampleRate = settings.sampleRate;
    unit.timeZone = settings.timeZone;
    unit.timeZoneOffsetMinutes = settings.timeZoneOffsetMinutes;
    unit.startTime = settings.startTime;
    recording.units.push_back(std::move(unit));
  }
  return recording;
}

}  // namespace

Recording ActivityRecording(const ActivitySettings& settings) {
  Recording recording = ActivityUnits(settings);
  for (std::size_t u = 0; u < settings.units.size(); ++u) {
    recording.units[u].accelerometer = SimulateActivity(settings.units[u], settings.duration, settings.sampleRate);
  }
  return recording;
}

void WriteActivityRecording(const std::string& path, const ActivitySettings& settings, double pieceSeconds) {
  Recording recording = ActivityUnits(settings);
  const auto samples = static_cast<std::size_t>(std::llround(settings.duration * settings.sampleRate));
  for (RecordingUnit& unit : recording.units) unit.samples = samples;
  const auto pieceSamples = static_cast<arma::uword>(std::max(1.0, std::ceil(pieceSeconds * settings.sampleRate)));
  const auto rate = static_cast<std::uint64_t>(settings.sampleRate);
  std::vector<arma::uword> next(settings.units.size(), 0);
  WriteRecordingByPieces(path, recording, [&](std::size_t u) {
    UnitRows rows;
    rows.accelerometer =
        SimulateActivityRows(settings.units[u], settings.duration, settings.sampleRate, next[u], pieceSamples);
    const arma::uword m = rows.accelerometer.n_rows;
    // The still unit's other signals and the stamps, as the whole
    // recording's writer fills them in.
    rows.gyroscope.zeros(m, 3);
    rows.magnetometer = arma::repmat(arma::rowvec{20.0, 0.0, -40.0}, m, 1);
    rows.orientation = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, m, 1);
    rows.timeStamps.resize(m);
    for (std::uint64_t& stamp : rows.timeStamps) stamp = settings.startTime + next[u]++ * 1000000ULL / rate;
    return rows;
  });
}

ActivitySettings WristAndLumbarWeek(double hours, int sampleRate) {
  const ActivitySettings day = ActivityDaySettings(sampleRate);
  ActivitySettings week = day;
  week.duration = hours * 3600.0;
  const ActivityUnitSchedule& wristDay = day.units.front();
  ActivityUnitSchedule wrist = wristDay;
  wrist.blocks.clear();
  wrist.steps.clear();
  for (double offset = 0.0; offset < week.duration; offset += day.duration) {
    for (ActivityBlock block : wristDay.blocks) {
      block.start += offset;
      wrist.blocks.push_back(block);
    }
    for (StepTrain train : wristDay.steps) {
      train.start += offset;
      wrist.steps.push_back(train);
    }
  }
  ActivityUnitSchedule lumbar = wrist;
  lumbar.label = "Lumbar";
  lumbar.gravity = {-1.0, 0.0, 0.0};
  for (ActivityBlock& block : lumbar.blocks) block.amplitude *= 0.5;
  wrist.noise = kAccelerometerNoise;
  wrist.noiseSeed = 1;
  lumbar.noise = kAccelerometerNoise;
  lumbar.noiseSeed = 2;
  week.units = {wrist, lumbar};
  return week;
}

namespace {

constexpr double kActivityDayMinute = 60.0;
constexpr double kActivityDayHour = 3600.0;
// 2020-03-28 20:30 UTC, 21:30 in Berlin (UTC+1 until 2020-03-29 01:00 UTC).
constexpr std::uint64_t kActivityDayStart = 1585427400000000ULL;
// To 2020-03-30 05:15 UTC, 07:15 in Berlin (UTC+2).
constexpr double kActivityDayDuration = 32.0 * kActivityDayHour + 45.0 * kActivityDayMinute;

// Short movements in the night, every `every` seconds over [start, end):
// `minutes` minutes of a 1 Hz swing on y and, with `xMinutes` above 0, that
// many minutes on x (an awakening too short to end a sleep period).
void AddNightBursts(ActivityUnitSchedule& unit, double start, double end, double every, double minutes,
                    double xMinutes) {
  for (double t = start + every; t + minutes * kActivityDayMinute < end; t += every) {
    unit.blocks.push_back({t, minutes * kActivityDayMinute, 1, 0.2, 1.0});
    if (xMinutes > 0.0) unit.blocks.push_back({t, xMinutes * kActivityDayMinute, 0, 0.2, 1.0});
  }
}

ActivityUnitSchedule LeftWristDay() {
  ActivityUnitSchedule unit;
  unit.label = "Left Wrist";
  unit.gravity = {0.0, 0.0, 1.0};
  const double h = kActivityDayHour;
  const double m = kActivityDayMinute;
  // Evening, from 21:30: blocks near the Freedson adult cut points on x
  // (0.1 g at 1 Hz is about 1200 counts a minute, 0.15 g about 1950, 0.5 g
  // about 10 000) and on y and z, and two step trains.
  unit.blocks.push_back({5 * m, 10 * m, 0, 0.1, 1.0});
  unit.blocks.push_back({16 * m, 10 * m, 0, 0.15, 1.0});
  unit.blocks.push_back({27 * m, 5 * m, 0, 0.5, 1.0});
  unit.blocks.push_back({33 * m, 5 * m, 1, 0.3, 1.5});
  unit.blocks.push_back({39 * m, 5 * m, 2, 1.0, 0.5});
  unit.steps.push_back({45 * m, 120});
  unit.steps.push_back({50 * m, 40});
  // Night, 22:30 to 07:00 local (8.5 h in UTC): zero counts, a burst of
  // three minutes on y (two on x) every 80 minutes and single minutes on y
  // between them.
  const double nightStart = 1 * h;
  const double nightEnd = 8.5 * h;
  AddNightBursts(unit, nightStart, nightEnd, 80 * m, 3.0, 2.0);
  AddNightBursts(unit, nightStart + 40 * m, nightEnd - 40 * m, 80 * m, 1.0, 0.0);
  // Day, Sunday 07:00 to 22:30 local: walking, blocks around the cut points,
  // and the still block of 100 minutes at 12:00.
  const double day = nightEnd;
  unit.steps.push_back({day + 10 * m, 600});
  unit.blocks.push_back({day + 30 * m, 20 * m, 0, 0.2, 1.0});
  unit.blocks.push_back({day + 60 * m, 30 * m, 0, 0.3, 1.5});
  unit.blocks.push_back({day + 2 * h, 20 * m, 1, 0.5, 2.0});
  unit.blocks.push_back({day + 3 * h, 60 * m, 0, 0.05, 1.0});
  unit.blocks.push_back({day + 4 * h, 10 * m, 0, 0.8, 1.0});
  unit.blocks.push_back({day + 6 * h + 40 * m, 15 * m, 0, 0.25, 0.5});
  unit.steps.push_back({day + 7 * h, 2400});
  unit.blocks.push_back({day + 8 * h, 40 * m, 2, 0.4, 2.5});
  unit.blocks.push_back({day + 10 * h, 30 * m, 0, 0.12, 1.0});
  unit.steps.push_back({day + 11 * h, 300});
  unit.blocks.push_back({day + 12 * h, 45 * m, 1, 0.2, 1.5});
  unit.blocks.push_back({day + 14 * h, 30 * m, 0, 0.35, 2.0});
  // Between them, light movement every quarter of an hour keeps the day
  // worn but for the still block (5 h to 6 h 40 after 07:00).
  for (double t = day + 15 * m; t < day + 15.5 * h; t += 15 * m) {
    if (t < day + 5 * h - 5 * m || t > day + 6 * h + 40 * m) {
      unit.blocks.push_back({t, 2 * m, 2, 0.1, 1.0});
    }
  }
  // Second night, 22:30 to 07:00 local, then the morning.
  const double secondNight = day + 15.5 * h;
  const double morning = secondNight + 8.5 * h;
  AddNightBursts(unit, secondNight, morning, 80 * m, 3.0, 2.0);
  unit.blocks.push_back({morning + 2 * m, 5 * m, 0, 0.3, 1.0});
  unit.steps.push_back({morning + 8 * m, 200});
  return unit;
}

}  // namespace

ActivitySettings ActivityDaySettings(int sampleRate) {
  ActivitySettings settings;
  settings.duration = kActivityDayDuration;
  settings.sampleRate = sampleRate;
  settings.timeZone = "Europe/Berlin";
  settings.timeZoneOffsetMinutes = 60;
  settings.startTime = kActivityDayStart;
  const ActivityUnitSchedule left = LeftWristDay();
  ActivityUnitSchedule right = left;
  right.label = "Right Wrist";
  for (ActivityBlock& block : right.blocks) block.amplitude *= 0.9;
  settings.units = {left, right};
  return settings;
}

void WriteActivityTruth(const std::string& truthPath, const ActivitySettings& settings) {
  // A train of m pulses loses 7 of them to the detector's tests: one to the
  // periodicity, two to the similarity and four to the continuity.
  constexpr int kPulsesNotCounted = 7;
  std::vector<arma::rowvec> blocks;
  std::vector<arma::rowvec> trains;
  for (std::size_t u = 0; u < settings.units.size(); ++u) {
    const auto unit = static_cast<double>(u);
    for (const ActivityBlock& b : settings.units[u].blocks) {
      blocks.push_back({unit, b.start, b.duration, static_cast<double>(b.axis), b.amplitude, b.frequency});
    }
    for (const StepTrain& t : settings.units[u].steps) {
      trains.push_back({unit, t.start, static_cast<double>(t.pulses),
                        static_cast<double>(std::max(0, t.pulses - kPulsesNotCounted))});
    }
  }
  const auto rows = [](const std::vector<arma::rowvec>& list, arma::uword columns) {
    arma::mat m(list.size(), columns);
    for (arma::uword r = 0; r < m.n_rows; ++r) m.row(r) = list[r];
    return m;
  };
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_TRUNC);
  hdf::WriteH5DataSet(file, "/Activity/Blocks", rows(blocks, 6));
  hdf::WriteH5DataSet(file, "/Activity/StepTrains", rows(trains, 4));
}

}  // namespace qumo::testing
