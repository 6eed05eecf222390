/*
 * Checks how a MonitorSet is built from a recording file and how it answers queries afterwards.
 * The tests describe units in memory, write them to an HDF5 file in a temporary folder and
 * construct the set from the opened file, optionally with an output and a details file whose
 * contents are then read back. The segment tests start from such a set but overwrite its public
 * time base and sample bounds, so that index searches, delays and empty data can be checked with a
 * handful of values. Failures are checked through the code, and sometimes the text or origin, of
 * the thrown Message.
 */
#include "recording/monitor_set.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hdf/hdf_attributes.h"
#include "recording/epoch_days.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"
#include "support/thrown_message.h"

namespace qumo::monitors {
namespace {

using testing::Recording;
using testing::StillUnit;
using testing::TempDirectory;

class MonitorSetTest : public ::testing::Test {
 protected:
  // The counter is raised before use, so the first file is input-1.h5 and a test that calls this
  // twice gets two separate files. Without it the second recording would be written under the name
  // of a file that may still be open.
  std::shared_ptr<H5::H5File> Input(const Recording& recording) {
    return testing::WriteAndOpen(folder_, "input-" + std::to_string(++files_) + ".h5", recording);
  }
  std::shared_ptr<H5::H5File> NewFile(const std::string& name) { return testing::CreateFile(folder_, name); }

  TempDirectory folder_;
  int files_ = 0;
};

TEST_F(MonitorSetTest, OneUnitDefinesTheTimeBase) {
  Recording recording;
  // 1280 samples at 128 Hz make 1279 intervals, so the duration expected below is 1279 / 128 =
  // 9.992 s rather than 10 s.
  recording.units = {StillUnit("SI-000001", "Lumbar", 1280)};
  recording.condition = "eyes closed";
  MonitorSet set(Input(recording), nullptr, nullptr);
  EXPECT_EQ(set.sampleRate, 128.0);
  // Measured from epoch days, whose resolution is a fraction of a microsecond.
  EXPECT_NEAR(set.effectiveSampleRate, 128.0, 1e-4);
  EXPECT_EQ(set.timeZone, "America/Los_Angeles");
  EXPECT_EQ(set.condition, "eyes closed");
  EXPECT_TRUE(set.formatV5);
  ASSERT_EQ(set.epochDays.n_elem, 1280u);
  // Stamps are in microseconds and 8.64e10 is the number of microseconds in a day (86400 * 1e6),
  // so the quotient is the start in days.
  EXPECT_DOUBLE_EQ(set.epochDays(0), static_cast<double>(testing::kWriterStartTime) / 8.64e10);
  EXPECT_EQ(set.segmentStart, 0u);
  // The segment end is the index of the last sample itself, which is why the sample count is end -
  // start + 1.
  EXPECT_EQ(set.segmentEnd, 1279u);
  EXPECT_EQ(set.GetNoSamples(), 1280u);
  EXPECT_NEAR(set.GetDuration(), 1279.0 / 128.0, 1e-4);
  EXPECT_EQ(set.GetLocations(), (std::set<Location>{LumbarSpine}));
  // Construction alone puts no location among the valid ones, although the unit was loaded.
  EXPECT_TRUE(set.GetValidLocations().empty());
  EXPECT_EQ(set.detailsPrefix, "/Monitors");
}

TEST_F(MonitorSetTest, QueriesOnLocationsAndSensors) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256), StillUnit("SI-000002", "Sternum", 256)};
  // Switching off one sensor on the second unit only shows that the answers are kept per location:
  // three kinematic sensors for the lumbar unit, two for the sternum.
  recording.units[1].magnetometerEnabled = false;
  MonitorSet set(Input(recording), nullptr, nullptr);
  EXPECT_TRUE(set.IncludesMonitorLocation(Sternum));
  EXPECT_FALSE(set.IncludesMonitorLocation(LeftFoot));
  EXPECT_TRUE(set.IncludesSensor(LumbarSpine, Magnetometer));
  EXPECT_FALSE(set.IncludesSensor(Sternum, Magnetometer));
  EXPECT_FALSE(set.IncludesSensor(LumbarSpine, Orientation));
  // A location without a monitor is answered with false or zero, not with an exception.
  EXPECT_FALSE(set.IncludesSensor(LeftFoot, Accelerometer));
  EXPECT_EQ(set.GetNoKinematicSensorsAtLocation(LumbarSpine), 3u);
  EXPECT_EQ(set.GetNoKinematicSensorsAtLocation(Sternum), 2u);
  EXPECT_EQ(set.GetNoKinematicSensorsAtLocation(LeftFoot), 0u);
  EXPECT_EQ(set.monitors.size(), 2u);
  EXPECT_TRUE(set.RadioIsOn(LumbarSpine));
  EXPECT_FALSE(set.RadioIsOn(LeftFoot));
}

TEST_F(MonitorSetTest, DifferingTimeZonesAreAWarningInTheFiles) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256), StillUnit("SI-000002", "Sternum", 256)};
  recording.units[1].timeZone = "Europe/London";
  {
    testing::LogCapture log(4);
    MonitorSet set(Input(recording), nullptr, nullptr);
    // The first unit's zone becomes that of the set; the differing second one only causes the
    // warning.
    EXPECT_EQ(set.timeZone, "America/Los_Angeles");
    EXPECT_TRUE(log.Contains("Not all monitors had the same time zone."));
  }
  const auto output = NewFile("output.h5");
  const auto details = NewFile("details.h5");
  // The set is built again, now with both files, because the first one had nowhere to store the
  // message. The count of 1 in each file shows that one construction records the warning once.
  MonitorSet set(Input(recording), output, details);
  for (const auto& file : {output, details}) {
    // The files are still open for writing here, so their buffers must reach the disk before a
    // second handle reads them by name.
    file->flush(H5F_SCOPE_GLOBAL);
    const auto read = testing::OpenForReading(file->getFileName());
    EXPECT_EQ(testing::AttributeDouble(read, "/Messages/INCONSISTENT_TIMEZONES", "count"), 1.0);
  }
}

TEST_F(MonitorSetTest, MonitorsRecordInTheDetailsFile) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256), StillUnit("SI-000002", "Sternum", 256)};
  recording.units[1].gyroscopeEnabled = false;
  // The handle is kept in a variable because its file name is compared with the stored attribute
  // further down.
  const auto input = Input(recording);
  const auto details = NewFile("details.h5");
  // A string already present stays; doubles and the data set are replaced.
  hdf::WriteH5Attribute(details, "/Monitors/timeZone", std::string("kept"), false);
  // A deliberately wrong rate: reading 128 later proves that the value was overwritten and not
  // merely left in place.
  hdf::WriteH5Attribute(details, "/Monitors/sampleRate", 1.0);
  { MonitorSet set(input, nullptr, details); }
  details->flush(H5F_SCOPE_GLOBAL);
  const auto read = testing::OpenForReading(details->getFileName());

  EXPECT_EQ(testing::DataSetDims(read, "/Monitors/epochDays"), (std::vector<hsize_t>{256}));
  EXPECT_DOUBLE_EQ(testing::DataSetDoubles(read, "/Monitors/epochDays")[0],
                   static_cast<double>(testing::kWriterStartTime) / 8.64e10);
  EXPECT_EQ(testing::AttributeDouble(read, "/Monitors", "nSamples"), 256.0);
  EXPECT_EQ(testing::AttributeDouble(read, "/Monitors", "sampleRate"), 128.0);
  EXPECT_EQ(testing::AttributeString(read, "/Monitors", "timeZone"), "kept");
  EXPECT_EQ(testing::AttributeString(read, "/Monitors", "filename"), input->getFileName());
  EXPECT_EQ(testing::AttributeString(read, "/Monitors", "subjectCode"), "");
  EXPECT_EQ(testing::AttributeString(read, "/Monitors", "condition"), "");
  EXPECT_EQ(testing::AttributeString(read, "/Monitors", "locationCodes"), "");
  EXPECT_DOUBLE_EQ(testing::AttributeDouble(read, "/Monitors", "epochDayStart"),
                   static_cast<double>(testing::kWriterStartTime) / 8.64e10);
  EXPECT_GT(testing::AttributeDouble(read, "/Monitors", "epochDayEnd"),
            testing::AttributeDouble(read, "/Monitors", "epochDayStart"));

  // The group name comes from the same function that the stored location attribute is compared
  // with, so the test does not depend on the spelling of the location.
  const std::string sternum = "/Monitors/Locations/" + GetLocationString(Sternum);
  EXPECT_EQ(testing::AttributeString(read, sternum, "label"), "Sternum");
  EXPECT_EQ(testing::AttributeString(read, sternum, "caseId"), "SI-000002");
  EXPECT_EQ(testing::AttributeString(read, sternum, "location"), GetLocationString(Sternum));
  EXPECT_EQ(testing::AttributeString(read, sternum, "bodySide"), GetLocationSideString(Midline));
  EXPECT_EQ(testing::AttributeDouble(read, sternum, "accelerometersEnabled"), 1.0);
  // Flags are read back as numbers, 1 for enabled and 0 for disabled. The gyroscope was switched
  // off for this unit only.
  EXPECT_EQ(testing::AttributeDouble(read, sternum, "gyroscopesEnabled"), 0.0);
  EXPECT_EQ(testing::AttributeDouble(read, sternum, "magnetometersEnabled"), 1.0);
  EXPECT_EQ(testing::GroupMembers(read, "/Monitors/Locations").size(), 2u);
}

TEST_F(MonitorSetTest, UnsynchronizedUnitsAreRefused) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256), StillUnit("SI-000002", "Sternum", 256)};
  // 60000000 us is 60 s, while 256 samples at 128 Hz last about 2 s, so the second unit starts
  // long after the first has ended.
  recording.units[1].startTime = testing::kWriterStartTime + 60000000ULL;  // no overlap
  const Message thrown = testing::ThrownMessage([&] { MonitorSet set(Input(recording), nullptr, nullptr); });
  EXPECT_EQ(thrown.code, INVALID_OBJECT);
}

// The units' median offset is taken over their whole common span, read in
// blocks: a 15 ms shift of the sternum's stamps refuses the set when it covers
// most of the span, wherever the block edges fall, and not when it covers less
// than half. Half of it is the offset from the two units' mean stamps, which
// the time alignment accepts.
TEST_F(MonitorSetTest, MedianOffsetCoversEveryBlockOfTheSpan) {
  // The span is one block plus 70000 samples, so reading it takes more than one block. The cases
  // depend on the block size: the shift from the second block on covers 69999 samples, which is
  // more than half of the span only while a block has fewer than 69998, and the last case crosses
  // the edge only if a block has more than 30000. Check them again if the constant changes.
  const std::size_t n = time::kStampBlockSamples + 70000;
  struct ShiftCase {
    const char* name;
    std::size_t from;
    std::size_t to;
    MessageCode expected;
  };
  // The shifted range includes from and excludes to. All cases leave the first and the last stamp
  // alone, so both units keep the same start and end, and only the stamps between them can reveal
  // the shift.
  const ShiftCase cases[] = {
      {"no shift", 0, 0, NO_MESSAGE},
      {"first block shifted, less than half", 1, time::kStampBlockSamples, NO_MESSAGE},
      {"from the second block on, more than half", time::kStampBlockSamples, n - 1, UNSYNCHRONIZED_SENSORS},
      {"across the block edge, more than half", 30000, 100000, UNSYNCHRONIZED_SENSORS},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording;
    recording.units = {StillUnit("SI-000001", "Lumbar", n), StillUnit("SI-000002", "Sternum", n)};
    testing::RecordingUnit& sternum = recording.units[1];
    sternum.hardwareId = 1000;  // first generation: stamps may step back
    // The regular stamps are filled in explicitly so that single ones can be changed before the
    // file is written.
    sternum.timeStamps = testing::UnitTimeStamps(sternum);
    for (std::size_t k = c.from; k < c.to; ++k) {
      // 15000 us is nearly two sample intervals of 7812.5 us. The last shifted stamp therefore
      // lies about 7187.5 us after the unshifted one that follows it, which is the step back the
      // hardware id has to permit.
      sternum.timeStamps[k] += 15000;
    }
    const auto input = Input(recording);
    // An accepted case has no message to compare: an exception from the constructor would fail the
    // test by itself.
    if (c.expected == NO_MESSAGE) {
      const MonitorSet set(input, nullptr, nullptr);
      EXPECT_EQ(set.epochDays.n_elem, n);
      continue;
    }
    const Message thrown = testing::ThrownMessage([&] { MonitorSet set(input, nullptr, nullptr); });
    EXPECT_EQ(thrown.code, c.expected);
    EXPECT_EQ(thrown.origination, "qumo::monitors::MonitorSet::LoadMetaData()");
  }
}

// A set whose time base is replaced by the given epoch days, for the segment rules.
class SegmentTest : public MonitorSetTest {
 protected:
  // The constructor needs a real recording, so a small valid one is loaded first; its 256 samples
  // no longer matter once UseTimeBase has replaced them.
  void SetUp() override {
    Recording recording;
    recording.units = {StillUnit("SI-000001", "Lumbar", 256)};
    set_ = std::make_unique<MonitorSet>(Input(recording), nullptr, nullptr);
  }
  // Replaces the time base together with the sample bounds of the monitors and the segment. They
  // have to change as one, since GetNoSamples throws when a monitor's span disagrees with the time
  // base.
  void UseTimeBase(const arma::vec& days) {
    set_->epochDays = days;
    for (auto& entry : set_->monitors) {
      entry.second.firstSample = 0;
      // The cast to a signed type comes before the subtraction, so an empty time base gives -1, a
      // span of 0 to -1 that holds no samples.
      entry.second.lastSample = static_cast<std::int32_t>(days.n_elem) - 1;
    }
    set_->segmentStart = 0;
    // The element count is unsigned and 0 - 1 would wrap to a huge index, hence the separate
    // branch for an empty vector.
    set_->segmentEnd = days.is_empty() ? 0 : static_cast<std::uint32_t>(days.n_elem - 1);
  }
  std::unique_ptr<MonitorSet> set_;
};

TEST_F(SegmentTest, SettersFindSamplesOnTheWholeTimeBase) {
  struct Case {
    double start, end;
    std::uint32_t expectedStart, expectedEnd;
  };
  // The start goes to the last sample at or before the given day and the end to the first at or
  // after it, so 1.5 .. 1.5 gives indices 1 and 2. Days beyond the last sample stop at index 3. In
  // the last two cases the end lies before the start: 0.25 finds index 1, where the start already
  // is, while 0.05 finds index 0 and pulls the start down with it.
  const Case cases[] = {
      {1.5, 1.5, 1, 2}, {2.0, 2.0, 2, 2}, {0.5, 9.0, 0, 3}, {9.0, 9.0, 3, 3}, {1.5, 0.25, 1, 1}, {1.5, 0.05, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.end));
    // Reset for each case, because the setters change the segment and the bounds left by one case
    // would affect the next.
    UseTimeBase({0.1, 1.0, 2.0, 3.0});
    set_->SetSegmentEpochDayStart(c.start);
    set_->SetSegmentEpochDayEnd(c.end);
    EXPECT_EQ(set_->segmentStart, c.expectedStart);
    EXPECT_EQ(set_->segmentEnd, c.expectedEnd);
    // Seconds count from the start of the segment, not of the recording, so the first value is
    // zero wherever the segment begins.
    EXPECT_EQ(set_->GetSecondsFromStart()(0), 0.0);
    EXPECT_EQ(set_->GetNoSamples(), c.expectedEnd - c.expectedStart + 1);
    // The view is copied into a vector for the comparison; with a tolerance of zero both accessors
    // must return identical values.
    testing::ExpectNear(arma::vec(set_->ViewEpochDays()), set_->GetEpochDays(), 0.0);
  }
}

TEST_F(SegmentTest, StartAfterTheLastSampleRaisesTheEnd) {
  UseTimeBase({0.1, 1.0, 2.0, 3.0});
  set_->SetSegmentEpochDayEnd(1.0);
  // The end stands at index 1 when the start is moved to index 3, so the end has to follow to keep
  // the segment from being reversed.
  set_->SetSegmentEpochDayStart(5.0);
  EXPECT_EQ(set_->segmentStart, 3u);
  EXPECT_EQ(set_->segmentEnd, 3u);
  EXPECT_EQ(set_->GetDuration(), 0.0);
  set_->ResetSegment();
  EXPECT_EQ(set_->segmentStart, 0u);
  EXPECT_EQ(set_->segmentEnd, 3u);
  // The full span is 2.9 days, or 250560 s.
  EXPECT_DOUBLE_EQ(set_->GetDuration(), (3.0 - 0.1) * 24.0 * 3600.0);
  EXPECT_EQ(set_->GetEpochDays().n_elem, 4u);
}

TEST_F(SegmentTest, InvalidEpochDaysLeaveTheSegmentAlone) {
  UseTimeBase({0.1, 1.0, 2.0, 3.0});
  // Moving the start to index 1 first makes an untouched segment, 1 to 3, distinguishable from one
  // that was reset to 0 to 3.
  set_->SetSegmentEpochDayStart(1.0);
  // NaN is listed because every ordering comparison with it is false, so a plain test for values
  // at or below zero would let it through.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(testing::ThrownMessage([&] { set_->SetSegmentEpochDayStart(bad); }).code, INVALID_ARGUMENT);
    EXPECT_EQ(testing::ThrownMessage([&] { set_->SetSegmentEpochDayEnd(bad); }).code, INVALID_ARGUMENT);
    EXPECT_EQ(set_->segmentStart, 1u);
    EXPECT_EQ(set_->segmentEnd, 3u);
  }
}

TEST_F(SegmentTest, DelaysMustFitTheSegment) {
  UseTimeBase({1.0, 1.0 + 5.0 / 86400.0, 1.0 + 10.0 / 86400.0});  // 10 s
  // The duration is taken from the set instead of being written as 10, since days converted back
  // to seconds carry rounding errors and the limit below is tested exactly.
  const double duration = set_->GetDuration();
  set_->SetStartDelay(2.0);
  set_->SetEndDelay(duration - 2.0);  // exactly the rest is accepted
  // nextafter gives the next larger double, the smallest possible excess over the remaining time.
  EXPECT_EQ(testing::ThrownMessage([&] { set_->SetEndDelay(std::nextafter(duration - 2.0, 100.0)); }).code,
            INVALID_ARGUMENT);
  EXPECT_EQ(testing::ThrownMessage([&] { set_->SetStartDelay(-0.5); }).code, INVALID_ARGUMENT);
  EXPECT_EQ(testing::ThrownMessage([&] { set_->SetStartDelay(std::nan("")); }).code, INVALID_ARGUMENT);
  // The refused values left the accepted delay in place, and resetting the segment does not clear
  // it either.
  EXPECT_EQ(set_->startDelay, 2.0);
  set_->ResetSegment();
  EXPECT_EQ(set_->startDelay, 2.0);

  // The end delay has to go first: 6 s at the start and the 8 s set above would exceed the 10 s
  // recording.
  set_->SetEndDelay(0.0);
  set_->SetStartDelay(6.0);  // fits the whole recording ...
  // Narrowing the segment does not check the delay already set; the 6 s are only refused when they
  // are passed to the setter again.
  set_->SetSegmentEpochDayStart(1.0 + 5.0 / 86400.0);
  // ... but not the narrowed segment of 5 s.
  EXPECT_EQ(testing::ThrownMessage([&] { set_->SetStartDelay(6.0); }).code, INVALID_ARGUMENT);
}

TEST_F(SegmentTest, EpochDaysOfASegmentOutsideTheTimeBaseAreRefused) {
  // One end past the last index, 3, and one start behind its end. The fields are written directly
  // because the segment setters clamp and reorder their results.
  const std::pair<std::uint32_t, std::uint32_t> bounds[] = {{0, 4}, {3, 2}};
  for (const auto& [start, end] : bounds) {
    SCOPED_TRACE(std::to_string(start) + " .. " + std::to_string(end));
    UseTimeBase({0.1, 1.0, 2.0, 3.0});
    set_->segmentStart = start;
    set_->segmentEnd = end;
    EXPECT_EQ(testing::ThrownMessage([&] { set_->GetEpochDays(); }).code, INVALID_OBJECT);
    EXPECT_EQ(testing::ThrownMessage([&] { set_->ViewEpochDays(); }).code, INVALID_OBJECT);
  }
}

// An empty time base is a legal state, unlike a segment outside a filled one: lengths are zero,
// vectors are empty and the first and last day are NaN because there is no sample to take them
// from.
TEST_F(SegmentTest, EmptyTimeBase) {
  UseTimeBase(arma::vec());
  EXPECT_EQ(set_->GetDuration(), 0.0);
  EXPECT_EQ(set_->GetNoSamples(), 0u);
  EXPECT_TRUE(std::isnan(set_->GetInitialEpochDay()));
  EXPECT_TRUE(std::isnan(set_->GetLastEpochDay()));
  EXPECT_TRUE(set_->GetEpochDays().is_empty());
  EXPECT_TRUE(set_->ViewEpochDays().is_empty());
  EXPECT_TRUE(set_->GetSecondsFromStart().is_empty());
  // A delay of zero still fits into a duration of zero.
  EXPECT_NO_THROW(set_->SetStartDelay(0.0));
}

TEST_F(SegmentTest, InconsistentMonitorSpanIsAnInvalidObject) {
  UseTimeBase({0.1, 1.0, 2.0, 3.0});
  // Samples 0 to 7 would be eight, but the time base has four. With a single monitor loaded, the
  // disagreement is with the time base and not between monitors.
  set_->monitors.begin()->second.lastSample = 7;
  const Message thrown = testing::ThrownMessage([&] { set_->GetNoSamples(); });
  EXPECT_EQ(thrown.code, INVALID_OBJECT);
  EXPECT_EQ(thrown.specificMessage,
            "Something is wrong with the MonitorSet. Detected an inconsistent number of samples in the monitors.");
}

// The accepted case has three intervals of 7812 us and three of 7813 us, whose mean of 7812.5 us
// is 128 Hz. Its 15625 us interval is twice that and must stay out of the mean.
TEST_F(SegmentTest, EffectiveSampleRate) {
  const auto days = [](const std::vector<double>& microseconds) {
    arma::vec result(microseconds.size());
    // 1.6e15 us is about 18518.5 days, where neighbouring doubles are roughly 0.3 us apart, so the
    // intervals are rounded as those of real stamps would be.
    double t = 1.6e15;
    for (std::size_t i = 0; i < microseconds.size(); ++i) {
      t += microseconds[i];
      result(i) = t / 8.64e10;
    }
    return result;
  };
  // Alternating 7812 and 7813 us: both count, and a lost sample (doubled interval) does not.
  EXPECT_NEAR(set_->DetermineEffectiveSampleRate(days({0, 7812, 7813, 7812, 7813, 15625, 7812, 7813}), 128.0), 128.0,
              1e-3);
  // Each interval is 3 us longer than the nominal 7812.5 us, which leaves none close enough to be
  // counted.
  EXPECT_EQ(testing::ThrownMessage([&] {
              set_->DetermineEffectiveSampleRate(days({0, 7815.5, 7815.5, 7815.5}), 128.0);
            }).code,
            INVALID_TIMESTAMPS);
  // A single stamp has no interval at all.
  EXPECT_EQ(testing::ThrownMessage([&] { set_->DetermineEffectiveSampleRate(days({0}), 128.0); }).code,
            INVALID_TIMESTAMPS);
}

TEST_F(MonitorSetTest, LocationSelection) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256), StillUnit("SI-000002", "Sternum", 256)};
  MonitorSet set(Input(recording), nullptr, nullptr);
  // An empty selection means every location in the set, and repeated codes collapse into one.
  EXPECT_EQ(set.ParseLocations({}), (std::set<Location>{LumbarSpine, Sternum}));
  EXPECT_EQ(set.ParseLocations({"LUMBAR", "LUMBAR", "STERNUM"}), (std::set<Location>{LumbarSpine, Sternum}));
  // A valid code is accepted here even though no unit is worn at that location; only an unknown
  // code throws.
  EXPECT_EQ(set.ParseLocations({"LEFT_FOOT"}), (std::set<Location>{LeftFoot}));
  const Message invalid = testing::ThrownMessage([&] { set.ParseLocations({"WAIST"}); });
  EXPECT_EQ(invalid.code, INVALID_LOCATION_CODE);
  EXPECT_EQ(invalid.specificMessage, "The application was called with an invalid location code: 'WAIST'.");

  EXPECT_EQ(set.GetMonitorLocationFromLocationCode("STERNUM"), Sternum);
  // This lookup does need a monitor, so a valid code without one and an unknown code fail with
  // different message codes.
  EXPECT_EQ(testing::ThrownMessage([&] { set.GetMonitorLocationFromLocationCode("LEFT_FOOT"); }).code,
            NEEDED_SENSOR_MISSING);
  EXPECT_EQ(testing::ThrownMessage([&] { set.GetMonitorLocationFromLocationCode("WAIST"); }).code, INVALID_ARGUMENT);
  EXPECT_EQ(set.GetLocationCodeFromMonitorLocation(LumbarSpine), "LUMBAR");
  EXPECT_EQ(testing::ThrownMessage([&] { set.GetLocationCodeFromMonitorLocation(LeftFoot); }).code,
            INVALID_LOCATION_ARGUMENT);
}

TEST_F(MonitorSetTest, TwoUnitsWithOneCodeAreTelledApartByLabel) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256), StillUnit("SI-000002", "Sternum", 256)};
  MonitorSet set(Input(recording), nullptr, nullptr);
  // A map filled other than by the loaders, which refuse two units at one location.
  set.monitors.at(Sternum).locationCode = "LUMBAR";
  testing::LogCapture log(4);
  // Both units now carry the code LUMBAR. The one labelled Lumbar is chosen, and the ambiguity is
  // logged with the number of matches.
  EXPECT_EQ(set.GetMonitorLocationFromLocationCode("LUMBAR"), LumbarSpine);
  EXPECT_TRUE(
      log.Contains("Found more than one (2) monitor in the recording file with the same sensor location LUMBAR"));
}

}  // namespace
}  // namespace qumo::monitors
