/*
 * Runs the foot and lumbar gait analyses on real recordings and turns their agreement with the
 * reference files into a list of named figures. The folder is sorted first, then each recording is
 * opened afresh for an analysis, and the results are matched to the reference by time. A figure
 * may carry a target, and the target counts as checked only on the development recordings.
 * Comparisons with nothing to compare give NaN, which the medians and means leave out and which
 * fails a target.
 */
#include "support/real_recording_figures.h"

#include <H5Cpp.h>
#include <sys/stat.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "foundation/logging.h"
#include "gait/gait_track.h"
#include "hdf/hdf_file.h"
#include "metrics/metric.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"
#include "support/real_data_folder.h"
#include "support/real_references.h"
#include "support/temp_directory.h"

namespace qumo::testing {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The recordings the checked targets were set on; on the other recordings
// the same targets are reported, not asserted.
const std::vector<std::string> kDevelopmentFootWalks = {"gaitmap_healthy_4x10m_128Hz.h5"};
const std::vector<std::string> kDevelopmentLumbarTrials = {"mobgap_HA-001_TimeMeasure1_Test5_Trial1_100Hz.h5",
                                                           "mobgap_HA-001_TimeMeasure1_Test11_Trial1_100Hz.h5"};

// The foot gait's stride series (one row per linked stride, one column per
// foot) of stride length and stride duration.
constexpr int kStrideLengthCode = 207;
constexpr int kStrideDurationCode = 210;

// Matches the bare file name exactly, so a renamed copy of a development recording is reported
// without being asserted.
bool IsDevelopmentRecording(const std::string& file) {
  for (const auto* recordings : {&kDevelopmentFootWalks, &kDevelopmentLumbarTrials}) {
    if (std::find(recordings->begin(), recordings->end(), file) != recordings->end()) return true;
  }
  return false;
}

// The returned reference points into the vector and is good only until the next figure is added,
// which may move the storage. Callers therefore set the target and any note on a figure before
// adding another.
RealFigure& AddFigure(std::vector<RealFigure>& figures, const RealRecording& recording, const std::string& name,
                      double value, const std::string& reference = "") {
  RealFigure figure;
  figure.recording = recording.file;
  figure.title = recording.title;
  figure.name = name;
  figure.value = value;
  figure.reference = reference;
  figures.push_back(figure);
  return figures.back();
}

// `checked`: asserted on the development recordings.
void Target(RealFigure& figure, RealFigure::Bound bound, double limit, bool checked) {
  figure.bound = bound;
  figure.limit = limit;
  // The limit is kept either way, so the report still shows whether it was met. On other
  // recordings only the assertion is dropped, and the reason is noted for the printed line.
  figure.checked = checked && IsDevelopmentRecording(figure.recording);
  if (checked && !figure.checked) figure.unchecked = "asserted on the development recordings only";
}

// A development recording that the folder does not give to be compared
// fails a checked target of its own: its other checked targets would
// otherwise pass unseen.
void AddMissingDevelopmentRecordings(std::vector<RealFigure>& figures, const RealDataFolder& folder,
                                     const std::vector<std::string>& development) {
  // Looks among the recordings that were paired with a reference. A file that is in the folder but
  // was skipped, for instance because its reference is absent, counts as missing here too.
  for (const std::string& file : development) {
    const bool compared = std::any_of(folder.recordings.begin(), folder.recordings.end(),
                                      [&](const RealRecording& recording) { return recording.file == file; });
    if (compared) continue;
    RealRecording missing;
    missing.file = file;
    missing.title = "development recording";
    RealFigure& figure = AddFigure(figures, missing, "compared with its reference", 0.0,
                                   "not in the folder with a reference file the figures compare");
    // The value 0 against a lower limit of 1 cannot be met, so the absence shows up as a failed
    // checked target.
    Target(figure, RealFigure::Bound::AtLeast, 1.0, true);
  }
}

// Median of the finite values; NaN without any.
double FiniteMedian(const std::vector<double>& values) {
  // Values that are NaN or infinite, such as the error of a bout without any estimate, are dropped
  // rather than spoiling the median. With an even number left, the two middle ones are averaged:
  // 2, 4 and NaN give 3.
  std::vector<double> finite;
  std::copy_if(values.begin(), values.end(), std::back_inserter(finite), [](double v) { return std::isfinite(v); });
  return finite.empty() ? kNaN : arma::median(arma::vec(finite));
}

double FiniteMean(const arma::vec& values) {
  // Seconds without a finite value do not count in the divisor either: 1.2, NaN and 1.4 average to
  // 1.3.
  const arma::vec finite = values.elem(arma::find_finite(values));
  return finite.is_empty() ? kNaN : arma::mean(finite);
}

std::string Formatted(double value, const char* format = "%.3g") {
  // snprintf cuts longer text to 63 characters, which is ample for the short number formats used
  // here.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A recording opened for one analysis, its output in a scratch folder.
struct OpenRecording {
  // Members are destroyed in reverse order, so the set goes before the folder that holds its
  // output file. Keep scratch declared first.
  TempDirectory scratch;
  std::unique_ptr<monitors::MonitorSet> set;

  explicit OpenRecording(const std::string& path) {
    // The recording itself is opened read-only; the analysis output goes to a new file in the
    // scratch folder.
    set = std::make_unique<monitors::MonitorSet>(hdf::H5OpenFile(path, H5F_ACC_RDONLY),
                                                 hdf::H5OpenFile(scratch.File("output.h5"), H5F_ACC_TRUNC), nullptr);
  }
};

// Returns nullptr when the series is absent, which callers must test. The pointer refers into the
// given vector and lasts no longer than it.
const Metric* MetricOf(const std::vector<Metric>& metrics, int code) {
  const auto found = std::find_if(metrics.begin(), metrics.end(),
                                  [code](const Metric& metric) { return static_cast<int>(metric.code) == code; });
  return found == metrics.end() ? nullptr : &*found;
}

// The row of a foot's stride series dated within a quarter second of the
// middle of a reference stride (rows are dated halfway between the
// stride's two contacts), or -1.
long RowOfStride(const Metric& series, int foot, const ReferenceStride& stride) {
  // A stride from 10.0 to 11.1 s has its middle at 10.55 s, so a row dated 10.60 s matches and one
  // dated 10.85 s does not.
  const double middle = (stride.start + stride.end) / 2.0;
  long best = -1;
  double nearest = 0.25;
  for (arma::uword r = 0; r < series.times.n_rows; ++r) {
    const double distance = std::abs(series.times(r, static_cast<arma::uword>(foot)) - middle);
    // The strict comparison keeps the earlier row on a tie and passes over rows whose time is NaN,
    // since NaN is not less than anything.
    if (distance < nearest) {
      nearest = distance;
      best = static_cast<long>(r);
    }
  }
  return best;
}

// The lumbar analyser on the given bouts: contacts, cadence and stride
// length as the pipeline computes them inside its own bouts.
void AnalyseLumbarBouts(LumbarPassive& lumbar, const std::vector<ReferenceBout>& bouts) {
  // One sequence is made per bout, in the same order, because the comparisons later pair
  // gaitSequences[b] with bouts[b]. Only the borders are handed over; the reference contacts stay
  // out of the analysis.
  std::vector<LumbarPassive::GaitSequence> sequences;
  for (const ReferenceBout& bout : bouts) {
    LumbarPassive::GaitSequence sequence;
    sequence.start = bout.start;
    sequence.end = bout.end;
    sequences.push_back(sequence);
  }
  lumbar.SetGaitSequences(sequences);
  lumbar.DetectInitialContacts();
  lumbar.EstimateCadence(LumbarPassive::HKLeeImproved);
  lumbar.EstimateStrideLength(LumbarPassive::KFactor4587);
  lumbar.ClassifyLR(LumbarPassive::GyroscopeX);
}

// The share of the time inside `theirs` that `ours` covers, on a 0.01 s grid.
double CoveredShare(const std::vector<std::pair<double, double>>& ours,
                    const std::vector<std::pair<double, double>>& theirs) {
  // Both ends of a span belong to it, and a grid point inside several overlapping spans counts
  // once.
  const auto inside = [](const std::vector<std::pair<double, double>>& spans, double t) {
    return std::any_of(spans.begin(), spans.end(), [t](const auto& s) { return s.first <= t && t <= s.second; });
  };
  double last = 0.0;
  for (const auto& span : theirs) last = std::max(last, span.second);
  // Time of ours outside theirs is not held against the share. With theirs 0-10 s and ours 5-20 s,
  // 501 of the 1001 grid points are covered, about 0.50.
  long total = 0, covered = 0;
  for (long k = 0; 0.01 * static_cast<double>(k) <= last; ++k) {
    const double t = 0.01 * static_cast<double>(k);
    if (!inside(theirs, t)) continue;
    ++total;
    if (inside(ours, t)) ++covered;
  }
  // Without published spans no grid point counts, and the share is NaN rather than a perfect or a
  // zero score.
  return total == 0 ? kNaN : static_cast<double>(covered) / static_cast<double>(total);
}

// Of the reference contacts with a side that have a detected contact within
// 0.2 s, the share whose label names that side (1 right, 0 left).
double SideAgreement(const LumbarPassive& lumbar, const std::vector<ReferenceBout>& bouts) {
  long matched = 0, agreeing = 0;
  for (std::size_t b = 0; b < bouts.size(); ++b) {
    const LumbarPassive::GaitSequence& sequence = lumbar.gaitSequences[b];
    // index_min needs at least one contact, and the label is read at the contact's index, so both
    // vectors must have the same length. A bout that fails this adds nothing to either count.
    if (sequence.initialContacts.is_empty() || sequence.leftRight.n_elem != sequence.initialContacts.n_elem) continue;
    for (const ReferenceContact& contact : bouts[b].contacts) {
      if (!contact.side.has_value()) continue;
      const arma::uword nearest = arma::index_min(arma::abs(sequence.initialContacts - contact.time));
      // A contact the detector missed is left out of the share altogether, so this measures
      // labelling and not detection. With 40 sided contacts, 30 matched and 27 of those agreeing,
      // the share is 0.9.
      if (std::abs(sequence.initialContacts(nearest) - contact.time) > 0.2) continue;
      ++matched;
      // A label other than 1 is taken as left.
      if ((sequence.leftRight(nearest) == 1) == (*contact.side == Side::Right)) ++agreeing;
    }
  }
  return matched == 0 ? kNaN : static_cast<double>(agreeing) / static_cast<double>(matched);
}

// How a detector's contacts meet the insoles' contacts: the share of
// insole contacts with a detected contact within 0.2 s, and the median
// absolute time from each of those to its nearest detected contact (ms).
std::pair<double, double> ContactAgreement(const std::vector<double>& found, const std::vector<ReferenceBout>& bouts) {
  // The total includes contacts without a side, as only times matter here. Each reference contact
  // looks for its own nearest detection, so one detection can serve two of them, and surplus
  // detections do not lower the share.
  long total = 0;
  std::vector<double> errors;
  for (const ReferenceBout& bout : bouts) {
    for (const ReferenceContact& contact : bout.contacts) {
      ++total;
      // Starting from infinity lets an empty list of detections fall out as unmatched: the share
      // is then 0 and the median error NaN.
      double nearest = std::numeric_limits<double>::infinity();
      for (const double t : found) nearest = std::min(nearest, std::abs(t - contact.time));
      // Matched distances are kept in milliseconds: a detection at 5.03 s for a contact at 5.00 s
      // adds 30. Misses enter the share only, so the median should be read together with it.
      if (nearest <= 0.2) errors.push_back(1000.0 * nearest);
    }
  }
  const double share = total == 0 ? kNaN : static_cast<double>(errors.size()) / static_cast<double>(total);
  return {share, FiniteMedian(errors)};
}

void AddContactFigures(std::vector<RealFigure>& figures, const RealRecording& trial, const std::string& which,
                       const std::vector<double>& found, const std::vector<ReferenceBout>& bouts,
                       std::size_t referenceContacts) {
  const auto [share, error] = ContactAgreement(found, bouts);
  AddFigure(figures, trial, "insole contacts with a contact within 0.2 s, " + which + " (share)", share,
            Formatted(static_cast<double>(referenceContacts), "%.0f") + " insole contacts, " +
                Formatted(static_cast<double>(found.size()), "%.0f") + " found");
  AddFigure(figures, trial, "time from those insole contacts to the nearest, " + which + ", median (ms)", error);
}

std::size_t ContactsOf(const std::vector<ReferenceBout>& bouts) {
  std::size_t contacts = 0;
  for (const ReferenceBout& bout : bouts) contacts += bout.contacts.size();
  return contacts;
}

// The lumbar analyser on the reference system's own bouts against that
// system's outcomes and contacts.
void AddReferenceBoutFigures(std::vector<RealFigure>& figures, const RealRecording& trial,
                             const LumbarTrialReference& reference) {
  const std::size_t referenceContacts = ContactsOf(reference.bouts);
  std::size_t contactsWithoutTime = 0;
  for (const ReferenceBout& bout : reference.bouts) contactsWithoutTime += bout.contactsWithoutTime;
  AddFigure(figures, trial, "reference contacts without a time, skipped", static_cast<double>(contactsWithoutTime),
            Formatted(static_cast<double>(referenceContacts), "%.0f") + " with a time in the reference bouts");

  // Outcomes on the reference bouts: per bout the mean of the per-second
  // values, as the daily outcomes aggregate them.
  std::vector<double> lengthErrors;
  std::vector<double> cadenceErrors;
  std::vector<double> speedErrors;
  double sides = kNaN;
  std::vector<double> contacts;
  {
    // The block ends the analyser, and then the recording it works on, once the results have been
    // copied into the variables above.
    OpenRecording recording(trial.path);
    LumbarPassive lumbar(*recording.set);
    lumbar.sensorHeight = reference.sensorHeight;
    AnalyseLumbarBouts(lumbar, reference.bouts);
    for (const LumbarPassive::GaitSequence& sequence : lumbar.gaitSequences) {
      // Contacts of the separate bouts are pooled, since the agreement with the insoles searches
      // by time alone.
      contacts.insert(contacts.end(), sequence.initialContacts.begin(), sequence.initialContacts.end());
    }
    for (std::size_t b = 0; b < reference.bouts.size(); ++b) {
      const ReferenceBout& truth = reference.bouts[b];
      const LumbarPassive::GaitSequence& bout = lumbar.gaitSequences[b];
      const double length = FiniteMean(bout.strideLengthPerSecond);
      const double cadence = FiniteMean(bout.cadencePerSecond);
      // The two per-second series may differ in length, so only the seconds that both have are
      // multiplied.
      const arma::uword pairs = std::min(bout.cadencePerSecond.n_elem, bout.strideLengthPerSecond.n_elem);
      // A stride is two steps and a minute 60 seconds, hence the 120: 110 steps per minute with
      // strides of 1.2 m give 1.1 m/s. The product is taken per second before averaging, which
      // differs from multiplying the two means when both vary.
      const double speed =
          pairs == 0 ? kNaN
                     : FiniteMean(bout.cadencePerSecond.head(pairs) % bout.strideLengthPerSecond.head(pairs) / 120.0);
      // Signed percentages, positive when the estimate is too large: 1.26 m against 1.20 m gives
      // +5. A bout without an estimate stays in the list as NaN, which keeps the index b aligned
      // with the reference bouts.
      lengthErrors.push_back(100.0 * (length / truth.strideLength - 1.0));
      cadenceErrors.push_back(100.0 * (cadence / truth.cadence - 1.0));
      speedErrors.push_back(100.0 * (speed / truth.walkingSpeed - 1.0));
    }
    sides = SideAgreement(lumbar, reference.bouts);
  }
  // Takes its argument by value, so the signed errors stay intact for the signed medians. The two
  // medians say different things: errors of -10 and +10 have a signed median of 0 and an absolute
  // one of 10.
  const auto absolute = [](std::vector<double> values) {
    for (double& v : values) v = std::abs(v);
    return values;
  };
  const bool dailyLife = trial.kind == RealRecording::Kind::DailyLifeCourse;
  const std::string bouts = Formatted(static_cast<double>(reference.bouts.size()), "%.0f") + " reference bouts";
  for (std::size_t b = 0; b < reference.bouts.size(); ++b) {
    const ReferenceBout& truth = reference.bouts[b];
    AddFigure(figures, trial,
              "stride length error, reference bout " + Formatted(truth.start, "%.1f") + "-" +
                  Formatted(truth.end, "%.1f") + " s (%)",
              lengthErrors[b],
              "insoles' mean stride " + Formatted(truth.strideLength, "%.3f") + " m, " +
                  Formatted(static_cast<double>(truth.turns.size()), "%.0f") + " turns");
  }
  AddFigure(figures, trial, "stride length error on reference bouts, median signed (%)", FiniteMedian(lengthErrors),
            bouts);
  RealFigure& length = AddFigure(figures, trial, "stride length error on reference bouts, median absolute (%)",
                                 FiniteMedian(absolute(lengthErrors)), bouts);
  // tests/realdata/lumbar_stride_length_breakdown.py re-computes these
  // lengths on the insoles' own contacts with alternatives for each stage,
  // and the K that would make each bout exact.
  Target(length, RealFigure::Bound::AtMost, dailyLife ? 10.0 : 5.0, false);
  // Target leaves the note empty when it is called with checked false, so the reason for not
  // asserting is filled in here.
  length.unchecked = dailyLife ? "the pendulum reads most short strides long, with or without turns"
                               : "one K (4.587) for every walker: the pendulum reads some walkers' straight strides "
                                 "short, others' long";
  RealFigure& cadence = AddFigure(figures, trial, "cadence error on reference bouts, median absolute (%)",
                                  FiniteMedian(absolute(cadenceErrors)), bouts);
  // On the daily-life course the cadence error is reported without a target.
  if (!dailyLife) Target(cadence, RealFigure::Bound::AtMost, 1.6, true);
  AddFigure(figures, trial, "walking speed error on reference bouts, median signed (%)", FiniteMedian(speedErrors),
            bouts);
  // The contacts on the insoles' bouts, and those the published contact
  // detectors found on the same bouts.
  AddContactFigures(figures, trial, "ours", contacts, reference.bouts, referenceContacts);
  for (const PublishedContacts& published : reference.publishedContacts) {
    AddContactFigures(figures, trial, "published " + published.algorithm, published.times, reference.bouts,
                      referenceContacts);
  }
  RealFigure& side = AddFigure(figures, trial, "left/right labels (yaw axis, 1 right) naming the insole side (share)",
                               sides, "reference contacts matched within 0.2 s");
  // Holds for both kinds of trial. When no contact could be matched the share is NaN and the
  // target fails.
  Target(side, RealFigure::Bound::AtLeast, 0.85, true);
}

// The whole pipeline with each bout detector: bouts, contacts, turns.
void AddDetectorFigures(std::vector<RealFigure>& figures, const RealRecording& trial,
                        const LumbarTrialReference& reference) {
  const std::size_t referenceContacts = ContactsOf(reference.bouts);
  std::size_t referenceTurns = 0;
  for (const ReferenceBout& bout : reference.bouts) {
    // The angle is signed, so its size is compared, and turns to either side count.
    referenceTurns += static_cast<std::size_t>(std::count_if(
        bout.turns.begin(), bout.turns.end(), [](const ReferenceTurn& turn) { return std::abs(turn.angle) >= 45.0; }));
  }
  // Each detector gets its own opened recording and analyser, so no result of the first run can
  // carry over into the second.
  for (const auto detector : {LumbarPassive::GSDA, LumbarPassive::GSDB}) {
    const std::string which = detector == LumbarPassive::GSDA ? "detector A" : "detector B";
    OpenRecording recording(trial.path);
    LumbarPassive lumbar(*recording.set);
    lumbar.sensorHeight = reference.sensorHeight;
    lumbar.Analyze(detector, LumbarPassive::HKLeeImproved, LumbarPassive::KFactor4587, LumbarPassive::MobiliseD,
                   LumbarPassive::GyroscopeZ);
    std::size_t contacts = 0;
    for (const LumbarPassive::GaitSequence& sequence : lumbar.gaitSequences)
      contacts += sequence.initialContacts.n_elem;
    // A turn counts once however many bouts it overlaps. Touching is not overlapping: with a bout
    // from 5.0 to 12.5 s, a turn from 12.0 to 13.5 s counts and one starting at 12.5 s does not.
    const auto insideBouts = std::count_if(lumbar.turns.begin(), lumbar.turns.end(), [&](const LumbarPassive::Turn& t) {
      return std::any_of(reference.bouts.begin(), reference.bouts.end(),
                         [&](const ReferenceBout& b) { return t.start < b.end && b.start < t.end; });
    });
    AddFigure(figures, trial, "walking bouts found, " + which, static_cast<double>(lumbar.gaitSequences.size()),
              Formatted(static_cast<double>(reference.bouts.size()), "%.0f") + " in the reference");
    // The published bouts are those of detector A, so only its run is compared with them.
    if (detector == LumbarPassive::GSDA) {
      std::vector<std::pair<double, double>> found;
      for (const LumbarPassive::GaitSequence& sequence : lumbar.gaitSequences)
        found.emplace_back(sequence.start, sequence.end);
      RealFigure& covered = AddFigure(
          figures, trial, "published detector A's bout time covered, detector A (share)",
          CoveredShare(found, reference.publishedDetectorABouts),
          Formatted(static_cast<double>(reference.publishedDetectorABouts.size()), "%.0f") + " published bouts");
      Target(covered, RealFigure::Bound::AtLeast, 0.8, true);
    }
    AddFigure(figures, trial, "initial contacts found, " + which, static_cast<double>(contacts),
              Formatted(static_cast<double>(referenceContacts), "%.0f") + " in the reference bouts");
    AddFigure(figures, trial, "turns found overlapping reference bouts, " + which, static_cast<double>(insideBouts),
              Formatted(static_cast<double>(referenceTurns), "%.0f") + " reference turns of 45 degrees or more");
  }
}

void AddLumbarTrialFigures(std::vector<RealFigure>& figures, const RealRecording& trial) {
  const LumbarTrialReference reference = ReadLumbarTrialReference(trial.reference, "INDIP");
  // The detector figures below are added in either case, since they count what the pipeline finds
  // without needing reference bouts.
  if (reference.bouts.empty()) {
    // Nothing to compare the bout outcomes, contacts and sides with: saying
    // so beats a row of targets failed on NaN.
    AddFigure(figures, trial, "reference bouts", 0.0, "no reference bouts: no outcomes, contacts or sides compared");
  } else {
    AddReferenceBoutFigures(figures, trial, reference);
  }
  AddDetectorFigures(figures, trial, reference);
}

void AddFootWalkFigures(std::vector<RealFigure>& figures, const RealRecording& walk) {
  const FootWalkReference reference = ReadFootWalkReference(walk.reference);
  OpenRecording recording(walk.path);
  gt::GaitTrack track(*recording.set);
  track.ProcessData();

  // Index 0 is the left foot and 1 the right, here as well as in the columns of the stride series
  // read below.
  for (const int foot : {0, 1}) {
    AddFigure(figures, walk, std::string("steps detected, ") + (foot == 0 ? "left" : "right") + " foot",
              static_cast<double>(track.feet[static_cast<std::size_t>(foot)].iSteps.size()));
  }
  // The flag is 0 for a valid stride, and both feet must have it.
  const auto valid = std::count_if(track.strides.begin(), track.strides.end(), [](const gt::Stride& stride) {
    return stride[0].valid == 0 && stride[1].valid == 0;
  });
  AddFigure(figures, walk, "stride candidates valid on both feet", static_cast<double>(valid),
            "of " + Formatted(static_cast<double>(track.strides.size()), "%.0f") + " candidates");

  // These point into track.metrics, so track has to outlive their use. Without a duration series
  // no stride can be linked and the count stays 0; without a length series only the lengths are
  // missing.
  const Metric* length = MetricOf(track.metrics, kStrideLengthCode);
  const Metric* duration = MetricOf(track.metrics, kStrideDurationCode);
  int linkedValid = 0;
  std::vector<double> durationErrors;
  std::vector<double> lengths;
  for (const ReferenceStride& stride : reference.strides) {
    const int foot = stride.side == Side::Left ? 0 : 1;
    // The row is found by the times of the duration series and then used for the length series as
    // well, which relies on both having the same rows.
    const long row = duration == nullptr ? -1 : RowOfStride(*duration, foot, stride);
    if (row < 0) continue;
    const arma::uword r = static_cast<arma::uword>(row);
    const arma::uword f = static_cast<arma::uword>(foot);
    // A nonzero flag marks the value as not valid; such a stride enters neither the count nor the
    // errors.
    if (duration->validityFlags(r, f) != 0) continue;
    ++linkedValid;
    // Absolute percentage of the reference duration: 1.05 s against 1.00 s gives 5.
    durationErrors.push_back(100.0 * std::abs(duration->values(r, f) / (stride.end - stride.start) - 1.0));
    if (length != nullptr) lengths.push_back(length->values(r, f));
  }
  const std::string mocap = Formatted(static_cast<double>(reference.strides.size()), "%.0f") + " mocap strides";
  RealFigure& linked =
      AddFigure(figures, walk, "mocap strides linked and valid", static_cast<double>(linkedValid), mocap);
  // Passed as unchecked, so the target is shown but not asserted even on the development walk.
  Target(linked, RealFigure::Bound::AtLeast, 13.0, false);
  AddFigure(figures, walk, "stride duration error on them, median absolute (%)", FiniteMedian(durationErrors),
            "mocap stride times");
  // The reference holds the mocap strides' borders only, not their lengths.
  AddFigure(figures, walk, "stride length on them, median (m)", FiniteMedian(lengths),
            "no mocap length in the reference file");
}

}  // namespace

// Comparisons with NaN are false, so a figure without a value misses either kind of bound. A
// figure without a bound passes whatever its value.
bool MeetsTarget(const RealFigure& figure) {
  switch (figure.bound) {
    case RealFigure::Bound::AtMost:
      return figure.value <= figure.limit;
    case RealFigure::Bound::AtLeast:
      return figure.value >= figure.limit;
    case RealFigure::Bound::None:
      break;
  }
  return true;
}

// An asserted cadence figure might read "cadence error on reference bouts, median absolute (%):
// 1.2 | 8 reference bouts | target <= 1.6 met (checked)". The reference and target parts are left
// out when the figure has none.
std::string FigureLine(const RealFigure& figure) {
  std::string line = figure.name + ": " + Formatted(figure.value, "%.4g");
  if (!figure.reference.empty()) line += " | " + figure.reference;
  if (figure.bound != RealFigure::Bound::None) {
    line += std::string(" | target ") + (figure.bound == RealFigure::Bound::AtMost ? "<= " : ">= ") +
            Formatted(figure.limit, "%.4g") + (MeetsTarget(figure) ? " met" : " NOT MET") +
            (figure.checked ? " (checked)" : "");
    if (!figure.checked && !figure.unchecked.empty()) line += " (not asserted: " + figure.unchecked + ")";
  }
  return line;
}

// The folder is fixed when the program is built, through the macro.
std::string RealDataDirectory() { return QUMO_REALDATA_DIR; }

// stat follows symbolic links, so a link to a folder counts as present; a missing path or a plain
// file gives false.
bool RealDataPresent(const std::string& directory) {
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<RealFigure> FootGaitFigures(const std::string& directory) {
  const RealDataFolder folder = SortRealDataFolder(directory);
  std::vector<RealFigure> figures;
  // Missing development recordings come first in the list, ahead of the figures measured on the
  // folder's recordings.
  AddMissingDevelopmentRecordings(figures, folder, kDevelopmentFootWalks);
  for (const RealRecording& recording : folder.recordings) {
    if (recording.kind == RealRecording::Kind::FootWalk) AddFootWalkFigures(figures, recording);
  }
  return figures;
}

std::vector<RealFigure> LumbarGaitFigures(const std::string& directory) {
  const RealDataFolder folder = SortRealDataFolder(directory);
  std::vector<RealFigure> figures;
  AddMissingDevelopmentRecordings(figures, folder, kDevelopmentLumbarTrials);
  for (const RealRecording& recording : folder.recordings) {
    // Both lower-back kinds, the straight walk and the daily-life course, take this path.
    if (recording.kind != RealRecording::Kind::FootWalk) AddLumbarTrialFigures(figures, recording);
  }
  return figures;
}

// Each half sorts the folder for itself, and an unreadable reference file of either kind therefore
// stops both with its exception.
std::vector<RealFigure> RealRecordingFigures(const std::string& directory) {
  std::vector<RealFigure> figures = FootGaitFigures(directory);
  const std::vector<RealFigure> lumbar = LumbarGaitFigures(directory);
  figures.insert(figures.end(), lumbar.begin(), lumbar.end());
  return figures;
}

}  // namespace qumo::testing
