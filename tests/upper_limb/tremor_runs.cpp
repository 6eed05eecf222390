#include "upper_limb/tremor_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/seeds.h"
#include "support/sensor_noise.h"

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
  const std::vector<std::uint64_t> seeds = Seeds(3);
  std::vector<TremorCase> cases;
  for (std::size_t f = 0; f < 4; ++f) {
    for (std::size_t a = 0; a < 3; ++a) {
      // Seeds 1 to 3 in turn, so that the cases of each seed hold every
      // voluntary amplitude (where only the first seed runs, its cases).
      const std::uint64_t seed = (f + a) % 3 + 1;
      if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end()) {
        continue;
      }
      for (const bool noisy : {false, true}) {
        cases.push_back({tremors[f].frequency, tremors[f].displacement, tremors[f].rotation, actions[a], seed, noisy});
      }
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
    settings.errors = WalkNoise();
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
