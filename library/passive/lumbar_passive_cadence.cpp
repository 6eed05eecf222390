// Cadence of every gait sequence: the contacts found again inside the
// sequence's own rows, one step frequency per second, clamped and summed.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "numeric/statistics.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Lower clamp for the per-second cadence in EstimateCadence. NaN is not raised to it.
constexpr double kCadenceFloor = 30.0;     // steps/min
constexpr double kCadenceCeiling = 200.0;  // steps/min
// Neighbours taken on each side in both outlier passes of Cad2Sec, first over the step frequencies
// and then over the per-second values.
constexpr int kCadenceHampelHalfWindow = 2;

// Where a one-second window lies relative to the contacts. Only Regular windows get a value of
// their own; the others borrow from the first or last Regular one.
enum class CadenceWindow { Regular, BeforeFirstContact, AfterLastContact };

}  // namespace

// Turns contact times in seconds, which must ascend, into steps per second for each whole second.
// Fewer than two contacts give NaN without an exception, but two or more entries with fewer than
// two finite ones throw.
arma::vec LumbarPassive::Cad2Sec(arma::vec initialContacts, double duration) {
  arma::vec result{arma::datum::nan};
  if (initialContacts.n_elem >= 2) {
    const arma::vec c = RemoveNan(initialContacts);
    const arma::uword m = c.n_elem;
    if (m < 2) throw std::runtime_error("Cadence needs two finite initial contacts.");
    arma::vec f(m);
    // f(j) belongs to the step from c(j) to c(j + 1): contacts at 0.4 s and 0.9 s give 1 / 0.5 = 2
    // steps per second. NaN is removed beforehand because one would spoil both differences it
    // enters.
    f.head(m - 1) = 1.0 / arma::diff(c);
    f.head(m - 1) = Hampel(arma::vec(f.head(m - 1)), kCadenceHampelHalfWindow);
    // The last contact takes the frequency of the step before it.
    f(m - 1) = f(m - 2);

    const long windows = static_cast<long>(std::floor(duration));
    if (windows < 1) throw std::runtime_error("Cadence needs a sequence of at least one second.");
    result.zeros(static_cast<arma::uword>(windows));
    std::vector<CadenceWindow> marks(result.n_elem, CadenceWindow::Regular);
    for (arma::uword k = 0; k < result.n_elem; ++k) {
      // Each window is centred on second k + 1 and includes both ends, so a contact at exactly 1.5
      // s counts in window 0 (0.5 to 1.5 s) and in window 1.
      const double low = static_cast<double>(k) + 0.5;
      const double high = static_cast<double>(k) + 1.5;
      if (c(0) > high) {
        marks[k] = CadenceWindow::BeforeFirstContact;
      } else if (low > c(m - 1)) {
        marks[k] = CadenceWindow::AfterLastContact;
      } else {
        const arma::uvec inside = arma::find(c >= low && c <= high);
        if (!inside.is_empty()) {
          // Because the contacts ascend, the indices found are consecutive and the slice from
          // front to back holds no contact outside the window.
          result(k) = Mean(arma::vec(f.subvec(inside.front(), inside.back())));
        } else {
          // No contact in the window: the contacts on either side exist.
          const arma::uword p = arma::find(c <= low).eval().back();
          const arma::uword q = arma::find(c >= high).eval().front();
          // With neighbouring contacts at 1.4 s and 2.6 s, window 1 (1.5 to 2.5 s) is empty and
          // takes the average of the frequencies held at those two contacts.
          result(k) = (f(p) + f(q)) * 0.5;
        }
      }
    }
    const auto firstRegular = std::find(marks.begin(), marks.end(), CadenceWindow::Regular);
    if (firstRegular == marks.end()) {
      throw std::runtime_error("Cadence needs a second between the first and the last initial contact.");
    }
    const auto lastRegular = std::find(marks.rbegin(), marks.rend(), CadenceWindow::Regular);
    const double firstValue = result(static_cast<arma::uword>(firstRegular - marks.begin()));
    // Converts the reverse iterator to a forward index: with six marks and the last Regular at
    // index 3, rend - lastRegular is 4, less one is 3.
    const double lastValue = result(static_cast<arma::uword>(marks.rend() - lastRegular - 1));
    for (arma::uword k = 0; k < result.n_elem; ++k) {
      if (marks[k] == CadenceWindow::BeforeFirstContact) result(k) = firstValue;
      if (marks[k] == CadenceWindow::AfterLastContact) result(k) = lastValue;
    }
    // Runs after the ends are filled, so the borrowed values take part as neighbours.
    result = Hampel(result, kCadenceHampelHalfWindow);
  }

  const double length = static_cast<double>(result.n_elem);
  // For the whole seconds EstimateCadence passes, this is reached only with fewer than two
  // contacts: the single NaN is repeated until a 5 s sequence has five.
  if (duration > length) {
    const double last = result(result.n_elem - 1);
    const arma::uword wanted = static_cast<arma::uword>(std::floor(duration));
    const arma::uword held = result.n_elem;
    result.resize(wanted);
    result.subvec(held, wanted - 1).fill(last);
  } else if (duration < length) {
    // Only the initial one-element NaN can exceed the duration. For 0.4 s, floor(-0.6) + 1 is 0
    // and the result becomes empty.
    const double kept = std::floor(duration - 1.0) + 1.0;
    result.resize(kept > 0.0 ? static_cast<arma::uword>(kept) : 0);
  }
  return result;
}

void LumbarPassive::EstimateCadence(CadenceAlgorithm algo) {
  const std::string origin = "void qumo::LumbarPassive::EstimateCadence(CadenceAlgorithm algo)";
  ScopedLog log(origin);
  const std::size_t n = gaitSequences.size();
  QUMO_LOG_DEBUG << "BN.size() = " << n;
  arma::vec firstRows(n, arma::fill::zeros);
  arma::vec lastRows(n, arma::fill::zeros);
  arma::vec steps(n);
  steps.fill(arma::datum::nan);

  CheckSensorPolarity();
  const arma::subview<double> acceleration = LumbarAcceleration();
  const long samples = static_cast<long>(acceleration.n_rows);
  const double fs = monitorSet.sampleRate;
  const DetailsGroup stage(detailsFile, detailsPrefix + "/Cadence");

  for (std::size_t i = 0; i < n; ++i) {
    GaitSequence& sequence = gaitSequences[i];
    const DetailsGroup group = stage.Child(string_format("GS%03d", static_cast<int>(i + 1)));
    // Boundaries become zero-based rows: at 100 Hz, 2 s to 10 s gives rows 199 to 999, both
    // included. Clamping keeps them inside the recording.
    const long first = std::max(static_cast<long>(std::floor(fs * sequence.start)) - 1, 0L);
    const long last = std::min(static_cast<long>(std::floor(fs * sequence.end)) - 1, samples - 1);
    firstRows(i) = static_cast<double>(first);
    lastRows(i) = static_cast<double>(last);
    try {
      QUMO_LOG_DEBUG << "gaitSequences i = " << i << ": (" << firstRows(i) << ", " << lastRows(i) << ")";
      // Must precede the unsigned casts below, since last can be -1 for a sequence ending near
      // zero.
      if (last < first) throw std::runtime_error("The gait sequence has no sample in the recording.");
      const arma::mat segment = acceleration.rows(static_cast<arma::uword>(first), static_cast<arma::uword>(last));
      // The two extra samples keep a slightly short sequence from losing a second: 7.985 s at 100
      // Hz becomes 8.005 and counts as 8.
      const int duration = static_cast<int>(std::floor((sequence.end - sequence.start) + 2.0 / fs));
      if (duration < 1) throw std::runtime_error("The gait sequence is shorter than one second.");
      arma::vec contacts;
      if (algo == HKLeeImproved) {
        contacts = HKLeeAlgoImproved(segment, group.Path());
        group.Write("IC", contacts);
      } else if (algo == ShinImproved) {
        contacts = ShinAlgoImproved(segment, group.Path());
      } else {
        Raise(origin, UNDEVELOPED_FUNCTIONALITY, "Cadence Algorithm does not match one of the implemented options");
      }
      // Halving here and multiplying by 120 below amounts to steps per second times 60: 1.8
      // becomes 0.9 and then 108 steps/min.
      const arma::vec frequency = Cad2Sec(contacts, duration) / 2.0;
      const arma::uword d = static_cast<arma::uword>(duration);
      if (frequency.n_elem < d) throw std::runtime_error("Fewer cadence values than seconds.");
      arma::vec cadence = frequency.head(d) * 120.0;
      for (double& value : cadence) {
        // NaN fails both comparisons and passes through unclamped.
        if (value < kCadenceFloor) value = kCadenceFloor;
        if (value > kCadenceCeiling) value = kCadenceCeiling;
      }
      group.Write("cadSec", cadence);
      const arma::vec finite = RemoveNan(cadence);
      sequence.cadencePerSecond = cadence;
      sequence.meanCadence = Mean(cadence);
      sequence.cadenceStandardDeviation = StandardDeviation(cadence);
      // Each value is a rate held for one second, so the sum over 60 is a step count: ten seconds
      // at 108 give 1080 / 60 = 18. If every value is NaN, the count is 0.
      sequence.numberOfSteps = static_cast<std::int32_t>(std::round(arma::accu(finite) / 60.0));
      steps(i) = sequence.numberOfSteps;
    } catch (const std::bad_alloc&) {
      // Running out of memory is not a property of one sequence, so it ends the whole stage and
      // cadenceEstimated is not set here.
      throw;
    } catch (...) {
      QUMO_LOG_DEBUG << "Error on Analysis of walking sequence " << i << " in Cadence";
      sequence.cadencePerSecond = arma::vec{arma::datum::nan};
      sequence.meanCadence = arma::datum::nan;
      sequence.cadenceStandardDeviation = arma::datum::nan;
      // Marks a failed sequence, as distinct from a count of 0. The loop then goes on with the
      // next sequence.
      sequence.numberOfSteps = std::numeric_limits<std::int32_t>::min();
      continue;
    }
    // The full arrays go into every successful sequence's group, so entries for later sequences
    // still hold their initial zeros, or NaN for steps.
    group.Write("startvec", firstRows);
    group.Write("Start", arma::vec(firstRows / fs));
    group.Write("stopvec", lastRows);
    group.Write("steps", steps);
  }
  // Set even when individual sequences failed; their NaN values tell them apart.
  cadenceEstimated = true;
}

}  // namespace qumo
