// Stage 24 and the metric writer: the strides turned into the lower-limb gait
// events of the event catalogue (per gait cycle of each foot the initial
// contact, the following toe-off, mid-swing and initial contact, and the
// cycle's duration), and the analyser's metrics written to the details file.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"

namespace qumo::gt {

// Works in two passes: first the contacts of every stride, then the gait cycles of each foot,
// packed into matrices whose row k pairs the left and right foot of one stride. Event times are
// sample indices divided by the sample rate, so in seconds.
void GaitTrack::StoreEventsAndIntervals() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::StoreEventsAndIntervals()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (!outputFile) {
    return;
  }
  const std::size_t n = strides.size();
  // An identifier that `events` does not hold is skipped silently. A null `durations` leaves the
  // entry's durations as they were.
  const auto store = [&](const std::string& identifier, const arma::mat& startTimes, const arma::mat* durations) {
    const auto entry = events.find(identifier);
    if (entry == events.end()) {
      return;
    }
    entry->second.startTimes = startTimes;
    if (durations != nullptr) {
      entry->second.durations = *durations;
    }
  };

  // Takes every stride, valid or not, linked or not, and is stored before the checks below can
  // fail.
  arma::mat allContacts(n, 2);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t f = 0; f < 2; ++f) {
      allContacts(j, f) = strides[j].at(f).iInitialContact / sampleRate;
    }
  }
  store("GLLACC_T", allContacts, nullptr);

  // Sized for the largest possible count. A cell not yet filled stays NaN, and every comparison
  // with NaN is false.
  arma::mat IC(n, 2, arma::fill::value(arma::datum::nan));
  arma::mat TO(n, 2, arma::fill::value(arma::datum::nan));
  arma::mat MS(n, 2, arma::fill::value(arma::datum::nan));
  arma::mat ICN(n, 2, arma::fill::value(arma::datum::nan));
  const auto bothValid = [](const Stride& stride) { return stride.at(0).valid == 0 && stride.at(1).valid == 0; };
  arma::uword k = 0;
  for (arma::uword f = 0; f < 2; ++f) {
    // Restarts for each foot, so that the right foot fills the rows the left foot has just filled.
    k = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (!strides[j].at(f).nextStepPartOfBout) {
        continue;
      }
      // Linking never marks the last stride.
      AssertCondition(j + 1 < n, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      // All four steps are tested whichever foot is being handled, so validity drops a stride for
      // both feet alike.
      if (!bothValid(strides[j]) || !bothValid(strides[j + 1])) {
        continue;
      }
      const Step& step = strides[j].at(f);
      const Step& next = strides[j + 1].at(f);
      // A step's own toe-off precedes its contact, so the cycle's later events come from the next
      // step. At 100 Hz, a contact at sample 100 followed by toe-off 180, mid-swing 200 and
      // contact 228 gives 1.00, 1.80, 2.00 and 2.28 s.
      IC(k, f) = step.iInitialContact / sampleRate;
      TO(k, f) = next.iToeOff / sampleRate;
      MS(k, f) = next.iMidswing / sampleRate;
      ICN(k, f) = next.iInitialContact / sampleRate;
      AssertCondition(ICN(k, f) > MS(k, f), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      AssertCondition(MS(k, f) > TO(k, f), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      AssertCondition(TO(k, f) > IC(k, f), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      if (f == 1) {
        // Row k of both feet belongs to the same stride: the right foot's
        // events follow the left foot's.
        for (const arma::mat* matrix : {&IC, &TO, &MS, &ICN}) {
          // Also fails when the left foot has no row k, its cell still being NaN.
          AssertCondition((*matrix)(k, 1) > (*matrix)(k, 0), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
        }
      }
      ++k;
    }
  }
  // Cuts the unused rows; `k` is now the right foot's count.
  IC.resize(k, 2);
  TO.resize(k, 2);
  MS.resize(k, 2);
  ICN.resize(k, 2);

  // With the times above, 2.28 - 1.00 gives a cycle of 1.28 s.
  const arma::mat cycleDurations = ICN - IC;
  store("GLLGCD_T", IC, &cycleDurations);
  store("GLLIC_T", IC, nullptr);
  store("GLLICN_T", ICN, nullptr);
  store("GLLCM_T", MS, nullptr);
  store("GLLTTN_T", TO, nullptr);
}

void WriteMetrics(std::shared_ptr<H5::H5File> detailsFile, const std::vector<Metric>& metrics, std::string pathPrefix,
                  [[maybe_unused]] bool validOnly) {
  static const std::string kFunctionName =
      "qumo::gt::WriteMetrics(const std::shared_ptr<H5::H5File> detailsFile,const qumo::gt::Metrics &metrics,const "
      "std::string &pathPrefix,bool validOnly)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!detailsFile) {
    QUMO_LOG_WARNING << kFunctionName << " called with no details file. Returning without writing anything.";
    return;
  }
  for (const Metric& metric : metrics) {
    // Metrics of one location share a group path: prefix "/P" and location "X" give "/P/X/".
    metric.WriteValues(detailsFile, pathPrefix + "/" + metric.GetLocationString() + "/");
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

}  // namespace qumo::gt
