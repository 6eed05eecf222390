/*
 * Lays out evenly spaced strides with known event samples, stores their gait events through the
 * track and compares the resulting times with ones computed from the same sample formulas. The
 * fixture links the strides; single tests then break a link, flag a step or shift an event before
 * the store runs, to see which gait cycles are kept or refused. Events must be stored before the
 * output writer is called, as it writes what the track holds. The last tests write a hand-made
 * metric to a scratch file and read it back, or pass no file and look at the log.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "metrics/metric.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/scratch_file.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// Of these six, only GLLGCD_T carries durations; the others hold start times alone.
const std::vector<std::string> kGaitEvents = {"GLLACC_T", "GLLGCD_T", "GLLIC_T", "GLLICN_T", "GLLCM_T", "GLLTTN_T"};

// Stride j's step of foot f leaves the ground at 980 + 768 j + 384 f, is in
// mid-swing 150 samples later and lands 300 samples after toe-off; so the
// first left initial contact is at sample 1280, 2.0 s. All valid, all linked
// but the last.
int ToeOffSample(int j, int f) { return 980 + 768 * j + 384 * f; }
int Midswing(int j, int f) { return ToeOffSample(j, f) + 150; }
int ContactSample(int j, int f) { return ToeOffSample(j, f) + 300; }

// `run` is declared before `track` so that the track, built on the run's monitor set, is destroyed
// first.
struct GaitEventsFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  explicit GaitEventsFixture(int S) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = testing::kUpsampledRate;
    for (int j = 0; j < S; ++j) {
      Stride stride(2);
      for (int f = 0; f < 2; ++f) {
        stride[f].iToeOff = ToeOffSample(j, f);
        stride[f].iMidswing = Midswing(j, f);
        stride[f].iInitialContact = ContactSample(j, f);
        // The last stride has no successor, and a link on it would make the store refuse the whole
        // track. With S = 1 the only stride is unlinked.
        stride[f].nextStepPartOfBout = j + 1 < S;
      }
      track->strides.push_back(stride);
    }
  }

  // Returns a reference so that a case can change a step in place before the store runs.
  Step& At(int stride, int foot) { return track->strides[stride][foot]; }
  const Algorithm::EventsAndIntervals& Event(const std::string& identifier) const {
    return track->events.at(identifier);
  }
};

// The events of the gait cycles that begin in the strides `rows`.
arma::mat Cycles(const std::vector<int>& rows, const std::function<int(int, int)>& sample, int strideOffset) {
  // An empty `rows` still gives a matrix of 0 x 2, in line with the two columns expected of events
  // without any cycle.
  arma::mat m(rows.size(), 2);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Column 0 is left, column 1 right. An offset of 1 reads the stride that ends the cycle: rows
    // {0, 2} then take their samples from strides 1 and 3.
    for (int f = 0; f < 2; ++f) m(k, f) = sample(rows[k] + strideOffset, f) / testing::kUpsampledRate;
  }
  return m;
}

// A cycle needs its own stride and the next one valid, and a link between them. One flagged step
// drops the row for both feet: with stride 2 invalid, cycle 1 loses its end and cycle 2 its start,
// which leaves only cycle 0. TURN excludes a stride here like any other bit.
TEST(StoreEventsAndIntervals, OneRowPerValidLinkedStrideFollowedByAValidStride) {
  struct Case {
    const char* name;
    int strides;
    std::function<void(GaitEventsFixture&)> change;
    std::vector<int> rows;  // strides whose gait cycles are stored
  };
  const std::vector<Case> cases = {
      {"all valid", 4, [](GaitEventsFixture&) {}, {0, 1, 2}},
      {"a stride followed by an invalid stride",
       4,
       [](GaitEventsFixture& x) { x.At(2, 1).valid = HEIGHT_CHANGE; },
       {0}},
      {"an unlinked stride",
       4,
       [](GaitEventsFixture& x) { x.At(1, 0).nextStepPartOfBout = x.At(1, 1).nextStepPartOfBout = false; },
       {0, 2}},
      {"a stride in a lumbar turn", 4, [](GaitEventsFixture& x) { x.At(0, 0).valid = TURN; }, {1, 2}},
      {"one stride", 1, [](GaitEventsFixture&) {}, {}},
      {"no strides", 0, [](GaitEventsFixture&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GaitEventsFixture x(c.strides);
    c.change(x);
    // Having no stride, or only one, is no error; the cycle events just end up without rows.
    ASSERT_NO_THROW(x.track->StoreEventsAndIntervals());
    std::vector<int> all;
    for (int j = 0; j < c.strides; ++j) all.push_back(j);
    // Every stride's contacts, valid or not.
    testing::ExpectNear(x.Event("GLLACC_T").startTimes, Cycles(all, ContactSample, 0), 0.0);
    EXPECT_TRUE(x.Event("GLLACC_T").durations.is_empty());
    const arma::mat IC = Cycles(c.rows, ContactSample, 0);
    const arma::mat ICN = Cycles(c.rows, ContactSample, 1);
    testing::ExpectNear(x.Event("GLLGCD_T").startTimes, IC, 0.0);
    // The strides are 768 samples apart, so each stored duration is 768 / 640 = 1.2 s.
    testing::ExpectNear(x.Event("GLLGCD_T").durations, arma::mat(ICN - IC), 0.0);
    testing::ExpectNear(x.Event("GLLIC_T").startTimes, IC, 0.0);
    testing::ExpectNear(x.Event("GLLICN_T").startTimes, ICN, 0.0);
    // Mid-swing and toe-off come from the next stride, because the swing that closes a cycle
    // belongs to that stride's step. The left cycle from contact 1280 to contact 2048 contains
    // toe-off 1748 and mid-swing 1898, both of stride 1.
    testing::ExpectNear(x.Event("GLLCM_T").startTimes, Cycles(c.rows, Midswing, 1), 0.0);
    testing::ExpectNear(x.Event("GLLTTN_T").startTimes, Cycles(c.rows, ToeOffSample, 1), 0.0);
    for (const std::string& identifier : kGaitEvents) {
      EXPECT_EQ(x.Event(identifier).startTimes.n_cols, 2u) << identifier;
      if (identifier != "GLLGCD_T") {
        EXPECT_TRUE(x.Event(identifier).durations.is_empty()) << identifier;
      }
    }
  }
}

// Uses literal figures, independent of the helper that computes the other expectations: 980 + 300
// = 1280 samples, at 640 per second, is 2.0 s.
TEST(StoreEventsAndIntervals, TimesAreSamplesOverTheUpsampledRate) {
  GaitEventsFixture x(3);
  x.track->StoreEventsAndIntervals();
  EXPECT_EQ(x.At(0, 0).iInitialContact, 1280);
  EXPECT_EQ(x.Event("GLLIC_T").startTimes(0, 0), 2.0);
  EXPECT_EQ(x.Event("GLLACC_T").startTimes(0, 0), 2.0);
}

TEST(StoreEventsAndIntervals, TheOutputWriterPutsThemAtTheirCataloguePaths) {
  GaitEventsFixture x(4);
  x.track->StoreEventsAndIntervals();
  x.track->WriteHaldenOutput();
  const H5::H5File& output = *x.run->output;
  const std::string L = "/Events/Gait/Lower Limb/";
  const std::vector<int> rows = {0, 1, 2};
  const arma::mat IC = Cycles(rows, ContactSample, 0);
  const arma::mat ICN = Cycles(rows, ContactSample, 1);
  // Armadillo keeps matrices column by column while the data set is read row by row. Transposing
  // first gives left and right of cycle 0, then of cycle 1, and so on.
  const auto rowMajor = [](const arma::mat& m) {
    return arma::conv_to<std::vector<double>>::from(arma::vectorise(m.t()));
  };
  const std::vector<std::pair<std::string, arma::mat>> written = {
      {"All Cycles Initial Contact/startTimes", Cycles({0, 1, 2, 3}, ContactSample, 0)},
      // Two events share this path; the gait-cycle durations come with it.
      {"Initial Contact/startTimes", IC},
      {"Initial Contact/durations", ICN - IC},
      {"Initial Contact Next/startTimes", ICN},
      {"Midswing/startTimes", Cycles(rows, Midswing, 1)},
      {"Toe Off/startTimes", Cycles(rows, ToeOffSample, 1)},
  };
  for (const auto& [path, expected] : written) {
    SCOPED_TRACE(path);
    // The shape is checked apart from the values, since the flat list would look the same for a 2
    // x 3 and a 3 x 2 data set.
    EXPECT_EQ(testing::DataSetDims(output, L + path), (std::vector<hsize_t>{expected.n_rows, 2}));
    EXPECT_EQ(testing::DataSetDoubles(output, L + path), rowMajor(expected));
  }
  // Events whose durations are empty must leave no data set behind, not one of zero length.
  for (const char* absent : {"All Cycles Initial Contact/durations", "Midswing/durations", "Toe Off/durations",
                             "Initial Contact Next/durations"}) {
    EXPECT_FALSE(hdf::H5LinkExists(x.run->output, L + absent)) << absent;
  }
}

TEST(StoreEventsAndIntervals, RefusesGaitCyclesOutOfOrder) {
  struct Case {
    const char* name;
    std::function<void(GaitEventsFixture&)> change;
  };
  // The order has to be strict, so most cases make two events coincide: the left toe-off of stride
  // 1 moved to 1280 equals the contact that opens its cycle. The right contact case goes one
  // sample too early, to 1279. In the last case the link points past the end of the strides.
  const std::vector<Case> cases = {
      {"next initial contact at mid-swing", [](GaitEventsFixture& x) { x.At(2, 0).iInitialContact = Midswing(2, 0); }},
      {"mid-swing at toe-off", [](GaitEventsFixture& x) { x.At(1, 1).iMidswing = ToeOffSample(1, 1); }},
      {"toe-off at the initial contact", [](GaitEventsFixture& x) { x.At(1, 0).iToeOff = ContactSample(0, 0); }},
      {"right initial contact before the left",
       [](GaitEventsFixture& x) { x.At(0, 1).iInitialContact = ContactSample(0, 0) - 1; }},
      {"right toe-off at the left one", [](GaitEventsFixture& x) { x.At(2, 1).iToeOff = ToeOffSample(2, 0); }},
      {"the last stride linked", [](GaitEventsFixture& x) { x.At(3, 0).nextStepPartOfBout = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GaitEventsFixture x(4);
    c.change(x);
    const Message message = testing::ThrownMessage([&] { x.track->StoreEventsAndIntervals(); });
    EXPECT_EQ(message.code, INVALID_OBJECT);
    EXPECT_EQ(message.origination, "qumo::gt::GaitTrack::StoreEventsAndIntervals()");
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
    EXPECT_EQ(hdf::ReadH5Attribute(x.run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
    // All contacts are stored before the gait cycles are checked.
    EXPECT_EQ(x.Event("GLLACC_T").startTimes.n_rows, 4u);
    // A single bad cycle keeps the good ones out as well. In the first case the fault lies in
    // stride 2, which cycle 0 does not touch, yet cycle 0 is not stored either.
    for (const char* identifier : {"GLLGCD_T", "GLLIC_T", "GLLICN_T", "GLLCM_T", "GLLTTN_T"}) {
      EXPECT_TRUE(x.Event(identifier).startTimes.is_empty()) << identifier;
    }
  }
}

TEST(StoreEventsAndIntervals, WithoutOutputFileStoresNothing) {
  GaitEventsFixture x(3);
  // Drops only the track's own pointer. Without it even the contacts in GLLACC_T stay empty, and
  // the call returns without throwing.
  x.track->outputFile.reset();
  x.track->StoreEventsAndIntervals();
  for (const std::string& identifier : kGaitEvents) {
    EXPECT_TRUE(x.Event(identifier).startTimes.is_empty()) << identifier;
  }
}

TEST(StoreEventsAndIntervals, LeavesOtherEventsAlone) {
  GaitEventsFixture x(3);
  // A marker value in an event that this stage does not own; it must come through the store
  // unchanged.
  x.track->events.at("PBOUTF_T").startTimes = arma::mat(1, 1, arma::fill::ones);
  x.track->StoreEventsAndIntervals();
  testing::ExpectNear(x.Event("PBOUTF_T").startTimes, arma::mat(1, 1, arma::fill::ones), 0.0);
}

// A metric of two rows, the second flagged invalid.
Metric TurnAngle() {
  // Values, flags, days and times are parallel columns, so each needs the same number of rows.
  // This code and location lead to the path "Feet/Foot Turn Angle" read back below.
  Metric metric{Metric::Code(236), Metric::Location(1)};
  metric.values = arma::vec{90.0, 180.0};
  metric.validityFlags = arma::uvec{0, 1};
  metric.epochDays = arma::vec{18000.1, 18000.2};
  metric.times = arma::vec{10.0, 20.0};
  return metric;
}

TEST(WriteMetrics, WritesEveryRowUnderThePrefixAndTheLocation) {
  // The expectation is the same for both settings: the row flagged 1 is written along with its
  // flag, whatever `validOnly` says.
  for (const bool validOnly : {false, true}) {
    SCOPED_TRACE(validOnly);
    testing::ScratchFile file;
    WriteMetrics(file.handle(), {TurnAngle()}, "/Metrics/Gait", validOnly);
    const H5::H5File details = file.Reopen();
    const std::string G = "/Metrics/Gait/Feet/Foot Turn Angle/";
    EXPECT_EQ(testing::DataSetDoubles(details, G + "values"), (std::vector<double>{90.0, 180.0}));
    EXPECT_EQ(testing::DataSetDoubles(details, G + "epochDays"), (std::vector<double>{18000.1, 18000.2}));
    // The metric's `times` are stored under the name "seconds".
    EXPECT_EQ(testing::DataSetDoubles(details, G + "seconds"), (std::vector<double>{10.0, 20.0}));
    EXPECT_EQ(testing::DataSetUInt64(details, G + "validity"), (std::vector<unsigned long long>{0, 1}));
  }
}

TEST(WriteMetrics, WithoutDetailsFileOnlyWarns) {
  testing::LogCapture log(4);
  // A null file is accepted: the call returns normally and logs its warning exactly once, together
  // with the full signature of the function.
  WriteMetrics(nullptr, {TurnAngle()}, "/Metrics/Gait", false);
  EXPECT_EQ(log.Count(" called with no details file. Returning without writing anything."), 1) << log.Text();
  EXPECT_TRUE(
      log.Contains("qumo::gt::WriteMetrics(const std::shared_ptr<H5::H5File> detailsFile,const "
                   "qumo::gt::Metrics &metrics,const std::string &pathPrefix,bool validOnly)"));
}

}  // namespace
}  // namespace qumo::gt
