/*
 * Runs WriteMonitorTimeStatistics on small recordings and reads back the attributes it leaves in
 * the details file, along with what it logs. A recording is written and opened as a MonitorSet,
 * the statistics go under one prefix with a group for each unit, and the file is then opened again
 * for reading. Implausible timing is expected to clear the `valid` attribute and log a warning,
 * not to throw. Running out of memory has to leave the function as it is, and a set without a
 * details file gives only a log entry.
 */
#include "recording/time_statistics.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "recording/monitor_set.h"
#include "support/allocation_failure.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/thrown_message.h"

namespace qumo::time {
namespace {

using testing::Recording;
using testing::StillUnit;

const std::string kPrefix = "/Algorithms/Synchronization";

struct Written {
  H5::H5File file;
  std::string log;
};

// Builds the set from the recording and writes the statistics to a fresh details file.
Written WriteStatistics(const testing::TempDirectory& folder, const Recording& recording) {
  const auto details = testing::CreateFile(folder, "details.h5");
  testing::LogCapture log(4);
  {
    // The set ends with this scope, before the flush, so nothing it does on destruction can come
    // after the file is read.
    monitors::MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), nullptr, details);
    WriteMonitorTimeStatistics(set, kPrefix);
  }
  // The details file is still held open here, so its buffered contents are pushed out before it is
  // opened a second time.
  details->flush(H5F_SCOPE_GLOBAL);
  return {testing::OpenForReading(details->getFileName()), log.Text()};
}

// Memory exhaustion while a unit's time stamps are read (their array, of a
// size nothing else asks for, finds none), or anywhere else, leaves as
// std::bad_alloc: it is not the recording's fault (UNREADABLE_FILE).
TEST(WriteMonitorTimeStatisticsTest, MemoryExhaustionIsNotAnUnreadableFile) {
  testing::TempDirectory folder;
  // At 8 bytes a stamp the array takes 531 * 8 = 4248 bytes, and the allocation is found by that
  // size. A rounder count could match some other buffer.
  const std::size_t kSamples = 531;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", kSamples), StillUnit("SI-000002", "Sternum", kSamples)};
  monitors::MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), nullptr,
                           testing::CreateFile(folder, "details.h5"));
  // The set is built beforehand, so its own allocations are not among those made to fail. The
  // function is handed to several helpers and has to be repeatable on the same set.
  const std::function<void()> write = [&] { WriteMonitorTimeStatistics(set, kPrefix); };
  const std::uint64_t stamps = testing::FirstAllocationOfSize(write, kSamples * sizeof(double));
  ASSERT_GT(stamps, 0u) << "no time stamps are read";
  std::vector<std::uint64_t> failing = testing::AllocationsSpreadOver(write);
  // The allocations spread over the run are a selection that could miss the array of stamps, so
  // that one is added explicitly.
  failing.push_back(stamps);
  EXPECT_EQ(testing::FailuresNotLetThrough(write, failing), std::vector<std::uint64_t>{});
}

TEST(WriteMonitorTimeStatisticsTest, WellTimedRecordingIsValid) {
  testing::TempDirectory folder;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 512), StillUnit("SI-000002", "Sternum", 512)};
  recording.units[1].startTime += 1000;  // 1 ms later
  const Written written = WriteStatistics(folder, recording);
  EXPECT_EQ(testing::AttributeDouble(written.file, kPrefix, "valid"), 1.0);
  EXPECT_EQ(testing::AttributeDouble(written.file, kPrefix, "timingErrorThreshold"), 0.01);
  EXPECT_EQ(testing::AttributeString(written.file, kPrefix + "/SI-000002", "label"), "Sternum");
  // The unit that starts last defines the start.
  EXPECT_EQ(testing::AttributeDouble(written.file, kPrefix + "/SI-000002", "timingErrorBeginning"), 0.0);
  // The start is the sternum's first stamp. The nearest lumbar sample is its first, 1 ms earlier,
  // as the next one comes 6.8 ms after the start.
  EXPECT_NEAR(testing::AttributeDouble(written.file, kPrefix + "/SI-000001", "timingErrorBeginning"), 0.001, 1e-9);
  for (const char* unit : {"/SI-000001", "/SI-000002"}) {
    // In whole microseconds the 7812.5 us period appears as steps of 7812 and 7813, and the
    // tolerance covers both around the rounded 0.0078 and 0.0079.
    EXPECT_NEAR(testing::AttributeDouble(written.file, kPrefix + unit, "samplingIntervalMin"), 0.0078, 1e-4);
    EXPECT_NEAR(testing::AttributeDouble(written.file, kPrefix + unit, "samplingIntervalMax"), 0.0079, 1e-4);
    EXPECT_LT(testing::AttributeDouble(written.file, kPrefix + unit, "durationError"), 1e-5);
    EXPECT_LT(testing::AttributeDouble(written.file, kPrefix + unit, "timingErrorMedian"), 0.001);
    // Both units hold 512 samples, so the 1 ms between their starts is also there at the end and
    // stays below this limit.
    EXPECT_LT(testing::AttributeDouble(written.file, kPrefix + unit, "timingErrorEnd"), 0.002);
  }
}

TEST(WriteMonitorTimeStatisticsTest, ImplausibleTimingClearsTheFlag) {
  struct Case {
    const char* name;
    void (*adjust)(Recording&);
    const char* warning;
  };
  const Case cases[] = {
      {"before 2007-11-19",
       [](Recording& r) {
         for (auto& unit : r.units) unit.startTime = 1000000000000000ULL;  // 2001
       },
       "Smallest time stamp is earlier than the date on which QUMO was incorporated. Declaring the recording "
       "invalid."},
      {"repeated stamp in a second-generation unit is only reported",
       [](Recording& r) { r.units[0].repeatedStamps = {100}; }, "differenceMin negative."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDirectory folder;
    Recording recording;
    recording.units = {StillUnit("SI-000001", "Lumbar", 512), StillUnit("SI-000002", "Sternum", 512)};
    c.adjust(recording);
    // The case decides the route: a recording with a repeated stamp cannot go through
    // WriteStatistics, which builds its set directly from the recording.
    if (recording.units[0].repeatedStamps.empty()) {
      const Written written = WriteStatistics(folder, recording);
      EXPECT_EQ(testing::AttributeDouble(written.file, kPrefix, "valid"), 0.0);
      EXPECT_NE(written.log.find(c.warning), std::string::npos) << written.log;
      // Clearing the flag does not cut the output short: both units still get their group.
      EXPECT_EQ(testing::GroupMembers(written.file, kPrefix).size(), 2u);
    } else {
      // The recording model refuses such a unit, so the statistics are run on
      // the set of the good recording with the bad unit's stamps swapped in.
      Recording good = recording;
      good.units[0].repeatedStamps.clear();
      const auto details = testing::CreateFile(folder, "details.h5");
      monitors::MonitorSet set(testing::WriteAndOpen(folder, "good.h5", good), nullptr, details);
      const auto bad = testing::WriteAndOpen(folder, "bad.h5", recording);
      // The data set is replaced after the set has been built, so the checks made on construction
      // saw only the good stamps. Both files use the same serial number, so the path names the
      // lumbar unit in each.
      set.monitors.at(monitors::LumbarSpine).timeDataSet = bad->openDataSet("/Sensors/SI-000001/Time");
      testing::LogCapture log(4);
      WriteMonitorTimeStatistics(set, kPrefix);
      details->flush(H5F_SCOPE_GLOBAL);
      const auto read = testing::OpenForReading(details->getFileName());
      EXPECT_EQ(testing::AttributeDouble(read, kPrefix, "valid"), 0.0);
      // The repeated stamp equals the one before it, so the smallest interval is exactly 0, which
      // is enough to clear the flag.
      EXPECT_EQ(testing::AttributeDouble(read, kPrefix + "/SI-000001", "samplingIntervalMin"), 0.0);
      EXPECT_TRUE(log.Contains(c.warning));
    }
  }
}

TEST(WriteMonitorTimeStatisticsTest, WithoutDetailsFileNothingIsWritten) {
  testing::TempDirectory folder;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256)};
  monitors::MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), nullptr, nullptr);
  testing::LogCapture log(2);
  WriteMonitorTimeStatistics(set, kPrefix);
  // The call has to return normally, with the log entry as its only trace, so callers need not
  // check for a details file first.
  EXPECT_TRUE(log.Contains("Called with no details file"));
}

}  // namespace
}  // namespace qumo::time
