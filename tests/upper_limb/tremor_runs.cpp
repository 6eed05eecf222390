#include "upper_limb/tremor_runs.h"

#include <cmath>
#include <cstdio>

namespace qumo::testing {

std::string TremorCaseName(const TremorCase& c) {
  char name[96];
  std::snprintf(name, sizeof name, "f%.1f_a%.0fmm_seed%d_%s", c.frequency, c.action * 1000.0, static_cast<int>(c.seed),
                c.noisy ? "noisy" : "clean");
  std::string text(name);
  for (char& ch : text) {
    if (ch == '.') ch = '_';
  }
  return text;
}

std::vector<TremorCase> TremorCases() {
  struct Tremor {
    double frequency, displacement, rotation;
  };
  // Larger tremors at lower frequencies, as rest tremor is. A 0.5 mm tremor at
  // 4.5 Hz (0.4 m/s2) in 0.05 m/s2 noise would vary by 4 % from one window to
  // the next, beyond the 3 % the amplitudes are held to.
  const Tremor tremors[] = {{4.5, 3e-3, 0.05}, {5.0, 1e-3, 0.03}, {6.3, 2e-3, 0.02}, {8.0, 0.5e-3, 0.01}};
  const double actions[] = {0.004, 0.006, 0.020};
  std::vector<TremorCase> cases;
  std::uint64_t seed = 1;
  for (const Tremor& t : tremors) {
    for (const double action : actions) {
      for (const bool noisy : {false, true}) {
        cases.push_back({t.frequency, t.displacement, t.rotation, action, seed, noisy});
      }
      seed = seed % 3 + 1;
    }
  }
  return cases;
}

TremorSettings TremorCaseSettings(const TremorCase& c, TremorSettings base) {
  base.frequency = c.frequency;
  base.displacement = c.displacement;
  base.rotation = c.rotation;
  base.action = c.action;
  return base;
}

SimulatedRecording SimulateTremorCase(const TremorCase& c, TremorSettings base, double sampleRate) {
  SimulationSettings settings;
  settings.seed = c.seed;
  settings.sampling.sampleRate = sampleRate;
  if (c.noisy) {
    settings.errors.accelerometerNoise = 0.05;
    settings.errors.gyroscopeNoise = 0.01;
  }
  return Simulate(TremorScenario(TremorCaseSettings(c, base)), settings);
}

}  // namespace qumo::testing

namespace qumo::testing {

SimulatedRecording SimulateTwoWrists(const TremorCase& left, const TremorCase& right) {
  SimulatedRecording both = SimulateTremorCase(left);
  TremorSettings rightSite;
  rightSite.site = SensorSite::RightWrist;
  both.sensors.push_back(SimulateTremorCase(right, rightSite).sensors.front());
  return both;
}

}  // namespace qumo::testing
