/*
 * Writes recordings of up to two units with chosen time stamps and checks the start index and
 * common length that FindMonitorTimeStarts gives, or the Message it throws. Each recording is
 * written to a temporary file and its metadata read into a map of monitors by location, which is
 * what the function works on. One table of cases serves two tests: the first checks the expected
 * code, the second checks that the block size used for reading changes nothing. A case added to
 * the table therefore runs in both.
 */
#include "recording/time_alignment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recording/monitor.h"
#include "recording/recording_metadata.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"
#include "support/thrown_message.h"

namespace qumo::time {
namespace {

using monitors::LumbarSpine;
using monitors::Sternum;
using testing::Recording;
using testing::RecordingUnit;
using testing::StillUnit;

constexpr std::size_t kAlignmentSamples = 640;  // 5 s at 128 Hz

// Shifts the stamps from `from` up to but not including `to` and leaves the others alone, so a
// unit can be displaced in its middle while its first and last stamps still agree with the other
// unit.
std::vector<std::uint64_t> ShiftedInside(const RecordingUnit& unit, std::int64_t shift, std::size_t from,
                                         std::size_t to) {
  std::vector<std::uint64_t> stamps = testing::UnitTimeStamps(unit);
  // The second bound matters when the unit is shorter than the range: in the block size test the
  // sternum may hold 540 samples while `to` is 639.
  for (std::size_t k = from; k < to && k < stamps.size(); ++k) {
    stamps[k] = static_cast<std::uint64_t>(static_cast<std::int64_t>(stamps[k]) + shift);
  }
  return stamps;
}

// The monitors must stay readable after the caller's handle is gone: some tests pass the opened
// file as a temporary and read the stamps only afterwards.
std::map<monitors::Location, monitors::Monitor> Load(std::shared_ptr<H5::H5File> input) {
  std::map<monitors::Location, monitors::Monitor> monitors;
  hdf::ReadRecordingMetadata(input, monitors);
  return monitors;
}

// A jump of the stamps common to every unit: logged, not refused.
constexpr const char* kCommonJump = "100 ms jump in both units";

// The adjustment runs on units that are already filled in, so it replaces whatever start time,
// stamps or hardware ID the test has set before.
struct AlignmentCase {
  const char* name;
  // Changes the second unit (sternum) of a lumbar + sternum recording.
  void (*adjust)(RecordingUnit& lumbar, RecordingUnit& sternum);
  MessageCode expectedCode;  // NO_MESSAGE: aligned
};

// Stamps on the 128 Hz grid with samples 1 to 4 missing: the first two stamps
// are 39 ms apart, so a start between them is far from any sample.
std::vector<std::uint64_t> GridWithEarlyGap(std::uint64_t offset) {
  std::vector<std::uint64_t> stamps{testing::kWriterStartTime + offset};
  // The loop adds indices 5 to 643, that is 639 stamps, which with the first one makes the 640 of
  // a full unit.
  for (std::size_t k = 5; k < kAlignmentSamples + 4; ++k) {
    // Each stamp is computed from its index, so the fractional period does not add up to a drift.
    // Index 5 gives 39062.5, cut to 39062 us.
    stamps.push_back(testing::kWriterStartTime + offset + static_cast<std::uint64_t>(k * 1e6 / 128));
  }
  return stamps;
}

const AlignmentCase kCases[] = {
    {"identical clocks", [](RecordingUnit&, RecordingUnit&) {}, NO_MESSAGE},
    {"nearest start sample 5 ms away",
     [](RecordingUnit& l, RecordingUnit& s) {
       // The later start, at 5 ms, lies between the lumbar stamps at 0 and 39 ms, so the nearest
       // is 5 ms away. On an unbroken 128 Hz grid no instant is more than 3.9 ms from a sample,
       // which is why the gap is needed to test this limit.
       l.timeStamps = GridWithEarlyGap(0);
       s.timeStamps = GridWithEarlyGap(5000);
     },
     NO_MESSAGE},
    {"nearest start sample 15 ms away",
     [](RecordingUnit& l, RecordingUnit& s) {
       l.timeStamps = GridWithEarlyGap(0);
       // The nearest lumbar stamps are now 15 ms before and 24 ms after the start, and 15 ms is
       // already too far.
       s.startTime = testing::kWriterStartTime + 15000;
     },
     INVALID_FILE},
    {"no overlap", [](RecordingUnit&, RecordingUnit& s) { s.startTime = testing::kWriterStartTime + 60000000ULL; },
     INVALID_OBJECT},
    {"more than 30 days of stamps",
     [](RecordingUnit&, RecordingUnit& s) {
       // Only the last stamp moves, by 31 days, so the length of the recording is all that is
       // wrong with it.
       s.gaps = {{kAlignmentSamples - 1, 31ULL * 86400000000ULL}};
     },
     INVALID_TIMESTAMPS},
    {"repeated stamp in a second-generation unit", [](RecordingUnit&, RecordingUnit& s) { s.repeatedStamps = {100}; },
     INVALID_TIMESTAMPS},
    {"repeated stamp in a first-generation unit",
     [](RecordingUnit&, RecordingUnit& s) {
       s.repeatedStamps = {100};
       s.hardwareId = 2047;
     },
     NO_MESSAGE},
    {"end misaligned after a 20 ms gap",
     [](RecordingUnit&, RecordingUnit& s) {
       // Samples from 300 on are 20 ms late in one unit only: the starts agree and the ends do
       // not.
       s.gaps = {{300, 20000}};
     },
     UNSYNCHRONIZED_SENSORS},
    {kCommonJump,
     [](RecordingUnit& l, RecordingUnit& s) {
       l.gaps = {{300, 100000}};
       s.gaps = {{300, 100000}};
     },
     NO_MESSAGE},
    {"median offset of 25 ms with aligned ends",
     [](RecordingUnit&, RecordingUnit& s) {
       // Sample 638 moves to 4984375 + 25000 = 5009375 us, past the final stamp at 4992187, so the
       // stamps step back once at the end. With the hardware ID set below, the case is expected to
       // fail on the offset between the units and not as INVALID_TIMESTAMPS.
       s.timeStamps = ShiftedInside(s, 25000, 1, kAlignmentSamples - 1);
       s.hardwareId = 1000;
     },
     UNSYNCHRONIZED_SENSORS},
};

TEST(FindMonitorTimeStartsTest, AlignmentScenarios) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDirectory folder;
    Recording recording;
    recording.units = {StillUnit("SI-000001", "Lumbar", kAlignmentSamples),
                       StillUnit("SI-000002", "Sternum", kAlignmentSamples)};
    c.adjust(recording.units[0], recording.units[1]);
    const auto input = testing::WriteAndOpen(folder, "in.h5", recording);
    std::map<monitors::Location, monitors::Monitor> monitors;
    hdf::ReadRecordingMetadata(input, monitors);
    // With a unit missing, the remaining one would align with itself and the aligned cases would
    // pass without testing anything.
    ASSERT_EQ(monitors.size(), 2u);
    if (c.expectedCode == NO_MESSAGE) {
      EXPECT_NO_THROW(FindMonitorTimeStarts(monitors, nullptr));
    } else {
      const Message thrown = testing::ThrownMessage([&] { FindMonitorTimeStarts(monitors, nullptr); });
      EXPECT_EQ(thrown.code, c.expectedCode) << thrown.specificMessage;
      // The origination is compared as a whole, so this text has to change together with the one
      // the function puts in its messages.
      EXPECT_EQ(thrown.origination,
                "qumo::time::FindMonitorTimeStarts(const std::string &filename, const std::vector<std::string> "
                "locationCodes, const std::string &filenameDetails)");
    }
  }
}

// The stamps are read in blocks: every block size, down to one stamp and
// with block edges inside the common span, must give the answer of one block
// holding each unit whole, or the same refusal with the same text, and log the
// same jump.
TEST(FindMonitorTimeStartsTest, AnyBlockSizeGivesTheSameAnswer) {
  // One stamp makes every sample a block edge, 7 puts edges inside the span, and 639 and 641 lie
  // on either side of the 640 stamps of a full unit.
  const arma::uword kBlocks[] = {1, 7, 639, 641};
  const auto jumpLine = [](const std::string& log) {
    const std::size_t at = log.find("jump in the time stamps at index");
    // The text is cut from the marker to the end of its line, so whatever the log puts before the
    // marker does not enter the comparison.
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  // The sternum starting with the lumbar unit, or 100 samples (0.78125 s)
  // later, so that the units' common spans start at different rows.
  for (const std::size_t later : {0, 100}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (later > 0 ? ", sternum later" : ""));
      testing::TempDirectory folder;
      Recording recording;
      recording.units = {StillUnit("SI-000001", "Lumbar", kAlignmentSamples),
                         StillUnit("SI-000002", "Sternum", kAlignmentSamples - later)};
      // 100 samples are 781250 us, and the sternum is 100 samples shorter, so both units still end
      // together. This has to precede the adjustment, since some cases set their own start time.
      recording.units[1].startTime = testing::kWriterStartTime + later * 1000000 / 128;
      c.adjust(recording.units[0], recording.units[1]);
      const auto monitors = Load(testing::WriteAndOpen(folder, "in.h5", recording));
      // The log is read where a jump is expected (one-stamp blocks log every
      // read, so capturing it everywhere only costs time).
      const bool jumps = std::string(c.name) == kCommonJump;
      // Returns the refusal as a value beside the result, so that both can be compared. After a
      // refusal the starts keep their default values.
      const auto answer = [&](arma::uword block, std::string& jump) {
        std::optional<testing::LogCapture> log;
        if (jumps) log.emplace(2);
        Message thrown(NO_MESSAGE);
        MonitorTimeStarts starts;
        try {
          starts = FindMonitorTimeStarts(monitors, nullptr, block);
        } catch (const Message& message) {
          thrown = message;
        }
        jump = log ? jumpLine(log->Text()) : std::string();
        return std::make_pair(starts, thrown);
      };
      std::string wholeJump;
      const auto [whole, wholeThrown] = answer(kAlignmentSamples, wholeJump);
      // Makes sure that the common jump is really logged, since two empty texts would compare
      // equal below. For the other cases nothing is captured and the text is empty anyway.
      EXPECT_EQ(wholeJump.empty(), !jumps);
      for (const arma::uword block : kBlocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        std::string jump;
        const auto [starts, thrown] = answer(block, jump);
        // The reference is the answer of the whole block, not the code in the table: with the
        // shorter sternum a case can end differently, as when its gap at sample 639 lies beyond
        // the 540 samples.
        EXPECT_EQ(thrown.code, wholeThrown.code);
        EXPECT_EQ(thrown.specificMessage, wholeThrown.specificMessage);
        EXPECT_EQ(starts.startIndices, whole.startIndices);
        EXPECT_EQ(starts.nCommonSamples, whole.nCommonSamples);
        EXPECT_EQ(jump, wholeJump);
      }
    }
  }
}

TEST(FindMonitorTimeStartsTest, LaterStartSetsTheCommonSpan) {
  testing::TempDirectory folder;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", kAlignmentSamples),
                     StillUnit("SI-000002", "Sternum", kAlignmentSamples - 256)};
  // The sternum starts 2 s (256 samples) later and both stop together.
  recording.units[1].startTime = testing::kWriterStartTime + 2000000;
  const auto input = testing::WriteAndOpen(folder, "in.h5", recording);
  const MonitorTimeStarts starts = FindMonitorTimeStarts(Load(input), nullptr);
  // The common span starts at the later start, 2 s into the lumbar unit: 2 * 128 = 256. The 384
  // samples from there on are common to both.
  EXPECT_EQ(starts.startIndices.at(LumbarSpine), 256);
  EXPECT_EQ(starts.startIndices.at(Sternum), 0);
  EXPECT_EQ(starts.nCommonSamples, static_cast<std::int32_t>(kAlignmentSamples - 256));
}

TEST(FindMonitorTimeStartsTest, SingleUnitAlignsWithItself) {
  testing::TempDirectory folder;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 300)};
  const auto input = testing::WriteAndOpen(folder, "in.h5", recording);
  const MonitorTimeStarts starts = FindMonitorTimeStarts(Load(input), nullptr);
  EXPECT_EQ(starts.startIndices.at(LumbarSpine), 0);
  EXPECT_EQ(starts.nCommonSamples, 300);
  // No monitors at all is accepted and gives an empty result instead of a refusal.
  EXPECT_TRUE(FindMonitorTimeStarts({}, nullptr).startIndices.empty());
}

}  // namespace
}  // namespace qumo::time
