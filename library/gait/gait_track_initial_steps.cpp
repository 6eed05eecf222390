// Stage 3: first step candidates from the alternation of the feet. A foot is
// stepping where it rotates fast while the other foot stands still; the
// samples that show this are reduced to one per step, and two steps of one
// foot both stay only when the other foot moved between them.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/extract_valid.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "gait/smoothed_magnitude.h"
#include "hdf/details_group.h"

namespace qumo::gt {

namespace {

struct FootMagnitudes {
  arma::vec A;  // accelerometer, 4 Hz
  arma::vec G;  // gyroscope, 4 Hz
  arma::vec S;  // gyroscope, 2 Hz
};

// The candidates of one attempt, merged until every two neighbours are at
// least the step gap apart and the other foot moved between them.
std::vector<int> FindSteps(const FootMagnitudes& own, const FootMagnitudes& other, const InitialStepThresholds& t,
                           const GaitTrackSettings& settings, double fs) {
  std::vector<int> c;
  const arma::uword N = own.G.n_elem;
  for (arma::uword n = 0; n < N; ++n) {
    if (settings.initialStillAccelerationMin < other.A(n) && other.A(n) < t.stillAccelerationMax &&
        other.G(n) < t.stillRotationRateMax && own.G(n) > t.transitionRotationRateMin) {
      c.push_back(static_cast<int>(n));
    }
  }
  while (c.size() >= 2) {
    std::vector<bool> keep(c.size(), true);
    bool conflict = false;
    for (std::size_t j = 0; j + 1 < c.size(); ++j) {
      const arma::uword a = static_cast<arma::uword>(c[j]);
      const arma::uword b = static_cast<arma::uword>(c[j + 1]);
      const bool tooClose = (c[j + 1] - c[j]) / fs < settings.initialStepGapMin;
      if (tooClose || other.A.subvec(a, b).max() < t.transitionAccelerationMin ||
          other.G.subvec(a, b).max() < t.transitionRotationRateMin) {
        conflict = true;
        // The candidate with the smaller smoothed rotation rate goes; a tie
        // removes the earlier one.
        keep[own.S(a) > own.S(b) ? j + 1 : j] = false;
      }
    }
    if (!conflict) {
      break;
    }

    c = ExtractValid(c, keep);
  }
  return c;
}

}  // namespace

void GaitTrack::DetectInitialSteps() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::DetectInitialSteps()";
  const ScopedLog log(kFunctionName);
  AssertCondition(nFeet == 2 && feet.size() == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const double fs = sampleRate;
  const double N = static_cast<double>(epochDays.n_elem);
  const std::size_t minSteps = std::max<std::size_t>(
      settings.stepsPerFootMin, static_cast<std::size_t>(std::ceil(N / fs / settings.secondsPerExpectedStep)));

  std::vector<FootMagnitudes> magnitudes(feet.size());
  for (std::size_t i = 0; i < feet.size(); ++i) {
    magnitudes[i].A = SmoothedMagnitude(feet[i].accelerometers, fs, 4.0);
    magnitudes[i].G = SmoothedMagnitude(feet[i].gyroscopes, fs, 4.0);
    magnitudes[i].S = SmoothedMagnitude(feet[i].gyroscopes, fs, 2.0);
  }

  for (std::size_t i = 0; i < feet.size(); ++i) {
    const std::size_t o = i == 0 ? 1 : 0;
    // The first attempt that finds the steps the recording's length leads one
    // to expect; when none does, the one that found the most (the earlier on
    // a tie). Long standing makes the expectation too high for any attempt,
    // and the last attempt, made for feet that are never quite still, may
    // then find none at all on a walk the first one finds whole.
    const InitialStepThresholds* used = nullptr;
    for (const InitialStepThresholds& attempt : settings.initialStepAttempts) {
      std::vector<int> found = FindSteps(magnitudes[i], magnitudes[o], attempt, settings, fs);
      if (used == nullptr || found.size() > feet[i].iSteps.size()) {
        used = &attempt;
        feet[i].iSteps = std::move(found);
      }
      if (feet[i].iSteps.size() >= minSteps) {
        break;
      }
    }
    const DetailsGroup details(
        detailsFile, detailsPrefix + "/Step Detection Initial/" + monitors::GetLocationString(feet[i].location));
    details.Attribute("stillAccelerationMin", settings.initialStillAccelerationMin);
    details.Attribute("stillAccelerationMax", used->stillAccelerationMax);
    details.Attribute("stillRotationRateMax", used->stillRotationRateMax);
    details.Attribute("transitionAccelerationMin", used->transitionAccelerationMin);
    details.Attribute("transitionRotationRateMin", used->transitionRotationRateMin);
    details.Write("iSteps", feet[i].iSteps);
    details.Write("secondaryGyroscopeMagnitudes", magnitudes[o].G);
    details.Write("secondaryAccelerometerMagnitudes", magnitudes[o].A);
    details.Write("primaryGyroscopeMagnitudes", magnitudes[i].G);
    details.Write("primaryGyroscopeMagnitudesSmoothed", magnitudes[i].S);
  }

  for (std::size_t i = 0; i < feet.size(); ++i) {
    if (feet[i].iSteps.size() < static_cast<std::size_t>(settings.stepsPerFootMin)) {
      Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED,
            "The algorithm did not detect enough (" + NumberToString("%d", settings.stepsPerFootMin) +
                ") steps on the " + (i == 0 ? "left" : "right") + " foot.");
    }
  }
}

}  // namespace qumo::gt
