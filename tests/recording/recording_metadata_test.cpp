/*
 * Checks how the format version is read from a recording's root attributes and how the file then
 * reaches the loader for that version. Small recordings are written with various version
 * attributes and passed either to ReadFileFormatVersion alone or to ReadRecordingMetadata, which
 * reads the version and loads the units. "FileFormatVersion" is consulted first, and
 * "File_Format_Version" only when the first is missing or not a number. A separate test lets
 * allocations fail during a format 3 load and expects the failure to come out unchanged.
 */
#include "recording/recording_metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "recording_loading_fixture.h"
#include "support/allocation_failure.h"
#include "support/log_capture.h"

namespace qumo::testing {
namespace {

// Compared in full with the origin of the message, so it has to follow any change to that
// function's signature.
const std::string kVersionReader = "qumo::hdf::ReadFileFormatVersion(std::shared_ptr<H5::H5File> h5file)";
// The reason given when neither version attribute holds a number; it names both.
const std::string kNoVersion =
    "Unable to determine file format version: the root attribute \"FileFormatVersion\" of / (in older files "
    "\"File_Format_Version\") is missing or not a number.";

class FormatVersionTest : public RecordingLoadTest {
 protected:
  // The same unit serves formats 3, 4 and 5, so the tests differ only in the version.
  static Recording OneUnit(int format) {
    Recording recording;
    recording.format = format;
    recording.units = {MakeUnit("SI-000301", "Lumbar", "LUMBAR")};
    return recording;
  }
};

TEST_F(FormatVersionTest, EachKnownVersionLoadsWithItsLoader) {
  const std::pair<int, hdf::hdfFileFormatVersion> versions[] = {{3, hdf::V3}, {4, hdf::V4}, {5, hdf::V5}};
  for (const auto& [format, version] : versions) {
    // The checks are shared by three rounds of the loop; this adds the format to a failure's
    // report.
    SCOPED_TRACE(format);
    const Recording recording = OneUnit(format);
    // Open writes a new numbered file on each call, so this check and the load below work on
    // separate files with the same content.
    EXPECT_EQ(hdf::ReadFileFormatVersion(Open(recording)), version);
    // Created anew in each round and after the version check, so an entry logged for an earlier
    // format cannot satisfy the search below.
    LogCapture log(2);
    const Monitors monitors = Load(recording);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors.at(monitors::LumbarSpine).caseId, "SI-000301");
    // Shows which loader ran, as the unit alone would look the same from each. For format 3 the
    // text searched for is "loadFileV3(std::shared_ptr".
    EXPECT_TRUE(log.Contains(format == 5 ? "Entering void qumo::hdf::loadFileV5"
                                         : "loadFileV" + std::to_string(format) + "(std::shared_ptr"));
  }
}

// Memory exhaustion is a failure of the whole run, never the recording's:
// wherever an allocation of the loading fails, it leaves as std::bad_alloc,
// neither as a coded message (format 3 codes every other failure) nor as a
// unit passed over when the units are placed by location, last.
TEST_F(FormatVersionTest, MemoryExhaustionWhileLoadingIsNotTheRecordingsFault) {
  Recording recording = OneUnit(3);
  // With a second unit, passing over one would still leave a map that looks loaded, which is the
  // silent loss this test is after.
  recording.units.push_back(MakeUnit("SI-000302", "Sternum", "STERNUM"));
  // Opened outside the function under test, so that writing and opening the file are not among the
  // allocations made to fail.
  const auto file = Open(recording);
  const std::function<void()> load = [&] {
    Monitors monitors;
    hdf::ReadRecordingMetadata(file, monitors);
  };
  std::vector<std::uint64_t> failing = AllocationsSpreadOver(load);
  const std::uint64_t made = AllocationsOf(load);
  // Placing the units comes last, so the final quarter is tried without gaps on top of the spread.
  // With 10 allocations this adds 7, 8, 9 and 10, as 3 * 10 / 4 rounds down to 7.
  for (std::uint64_t nth = 3 * made / 4; nth <= made; ++nth) {
    failing.push_back(nth);
  }
  // The HDF5 library's C++ layer is not safe against an allocation failing
  // inside it: it loses the block it holds and can leave the library's own
  // state damaged (a later test of this process then read freed memory inside
  // the library). The failures are tried in a child process, which ends
  // without the leak check.
  EXPECT_EXIT(
      {
        const std::vector<std::uint64_t> notLetThrough = FailuresNotLetThrough(load, failing);
        for (std::uint64_t nth : notLetThrough) {
          // The child's error output appears in the report when its exit code is not the expected
          // one, so these numbers tell which allocations to look at.
          std::fprintf(stderr, "allocation %llu: not let through\n", static_cast<unsigned long long>(nth));
        }
        std::_Exit(notLetThrough.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// One set of root attributes and the refusal it leads to. The reason and the origination are
// compared in full.
struct VersionCase {
  std::string name;
  bool omitVersion;  // no "FileFormatVersion"
  std::map<std::string, AttributeValue> attributes;
  MessageCode code;
  std::string reason;
  std::string origination;
};

class VersionFailureTest : public FormatVersionTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionFailureTest, IsRefused) {
  const VersionCase& c = GetParam();
  // Format 5 would load as it stands, so the refusal can only come from the changed version
  // attributes.
  Recording recording = OneUnit(5);
  if (c.omitVersion) {
    recording.omit = {"/FileFormatVersion"};
  }
  recording.attributes = c.attributes;
  const Message thrown = LoadFailure(recording);
  EXPECT_EQ(thrown.code, c.code);
  EXPECT_EQ(thrown.specificMessage, c.reason);
  EXPECT_EQ(thrown.origination, c.origination);
}

// In "FileFormatVersion", 1 and 2 reach loaders that refuse them, while 0, 6 and negative numbers
// are refused by the version reader. A sign must not be dropped: -3 is not format 3, and the
// lowest integer has no positive counterpart to turn into. In the old attribute 1 is accepted as a
// version, but 2 is not. The text "5" is not converted; it counts as no number, so the old
// attribute is consulted, and without that one the reason names both.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionFailureTest,
    ::testing::Values(VersionCase{"Zero",
                                  false,
                                  {{"/FileFormatVersion", AttributeValue::Int32(0)}},
                                  UNDEVELOPED_FUNCTIONALITY,
                                  "Attempted to read a file format that is not yet implemented or supported.",
                                  kVersionReader},
                      // The fallback is not consulted for a readable but unknown version.
                      VersionCase{"Six",
                                  false,
                                  {{"/FileFormatVersion", AttributeValue::Int32(6)},
                                   {"/File_Format_Version", AttributeValue::Int32(1)}},
                                  UNDEVELOPED_FUNCTIONALITY,
                                  "Attempted to read a file format that is not yet implemented or supported.",
                                  kVersionReader},
                      VersionCase{"Negative",
                                  false,
                                  {{"/FileFormatVersion", AttributeValue::Int32(-3)}},
                                  UNDEVELOPED_FUNCTIONALITY,
                                  "Attempted to read a file format that is not yet implemented or supported.",
                                  kVersionReader},
                      VersionCase{
                          "LowestInt",
                          false,
                          {{"/FileFormatVersion", AttributeValue::Int32(std::numeric_limits<std::int32_t>::min())}},
                          UNDEVELOPED_FUNCTIONALITY,
                          "Attempted to read a file format that is not yet implemented or supported.",
                          kVersionReader},
                      VersionCase{"One",
                                  false,
                                  {{"/FileFormatVersion", AttributeValue::Int32(1)}},
                                  INVALID_FILE,
                                  "The V1 HDF file format is not yet implemented.",
                                  "qumo::hdf::loadFileV1()"},
                      VersionCase{"Two",
                                  false,
                                  {{"/FileFormatVersion", AttributeValue::Int32(2)}},
                                  INVALID_FILE,
                                  "The V2 HDF file format is not yet implemented.",
                                  "qumo::hdf::loadFileV2(...)"},
                      VersionCase{"OnlyOldAttributeOne",
                                  true,
                                  {{"/File_Format_Version", AttributeValue::Int32(1)}},
                                  INVALID_FILE,
                                  "The V1 HDF file format is not yet implemented.",
                                  "qumo::hdf::loadFileV1()"},
                      VersionCase{"OldAttributeTwo",
                                  true,
                                  {{"/File_Format_Version", AttributeValue::Int32(2)}},
                                  UNSUPPORTED_FILE_FORMAT,
                                  "Unable to determine file format.",
                                  kVersionReader},
                      VersionCase{"TextVersionFallsBack",
                                  false,
                                  {{"/FileFormatVersion", AttributeValue::Text("5")},
                                   {"/File_Format_Version", AttributeValue::Int32(1)}},
                                  INVALID_FILE,
                                  "The V1 HDF file format is not yet implemented.",
                                  "qumo::hdf::loadFileV1()"},
                      VersionCase{"TextVersionAlone",
                                  false,
                                  {{"/FileFormatVersion", AttributeValue::Text("5")}},
                                  UNSUPPORTED_FILE_FORMAT,
                                  kNoVersion,
                                  kVersionReader},
                      VersionCase{"NoVersionAtAll", true, {}, UNSUPPORTED_FILE_FORMAT, kNoVersion, kVersionReader}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(FormatVersionTest, VersionStoredAsAnotherNumberTypeIsRead) {
  Recording recording = OneUnit(4);
  // Any stored number type will do as long as it is a number: 4.0 gives V4, whereas the text "5"
  // in the table above is not accepted.
  recording.attributes = {{"/FileFormatVersion", AttributeValue::Double(4.0)}};
  EXPECT_EQ(hdf::ReadFileFormatVersion(Open(recording)), hdf::V4);
}

TEST_F(FormatVersionTest, MissingVersionsLogTheHdfFailure) {
  Recording recording = OneUnit(5);
  recording.omit = {"/FileFormatVersion"};
  // Opened before the capture starts, so the entries found come from reading the version.
  const auto file = Open(recording);
  LogCapture log(8);
  // The message itself is covered by the table; it is caught here only so that the log can be
  // examined.
  ThrownMessage([&] { hdf::ReadFileFormatVersion(file); });
  EXPECT_TRUE(log.Contains("HDF Function Name: "));
  EXPECT_TRUE(log.Contains("HDF Detailed     : "));
}

TEST_F(FormatVersionTest, EmptyHandleIsRefused) {
  const Message version = ThrownMessage([] { hdf::ReadFileFormatVersion(nullptr); });
  EXPECT_EQ(version.code, INVALID_ARGUMENT);
  EXPECT_EQ(version.specificMessage, "Assertion check failed.");
  Monitors monitors;
  // The same code as from the version reader, whereas loadFileV5 called directly with an empty
  // handle reports INVALID_FILE.
  EXPECT_EQ(ThrownMessage([&] { hdf::ReadRecordingMetadata(nullptr, monitors); }).code, INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qumo::testing
