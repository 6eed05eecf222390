// The inverse maps of the definition table: lookups, the round trip of every
// identifier the table gives, and how the maps are built once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "metric_keys.h"
#include "metrics/metric.h"
#include "support/thrown_message.h"
#include "text_table.h"

namespace qumo {
namespace {

using Locations = std::vector<Metric::Location>;

// Empties the process-wide maps around a test that builds them itself, so
// later tests find them built from scratch again.
class FreshMaps : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    Metric::identifierToCode.clear();
    Metric::identifierToLocations.clear();
  }
};

TEST(IdentifierMaps, CodeOfAnIdentifier) {
  Metric scratch(testing::C(0), testing::L(0));
  EXPECT_EQ(scratch.GetCodeFromIdentifier("D"), testing::C(1));
  EXPECT_EQ(scratch.GetCodeFromIdentifier("RTFAMP"), testing::C(2));
  EXPECT_EQ(scratch.GetCodeFromIdentifier("LPMWDASHR"), testing::C(403));
  // Identifiers of their own at some locations beside one for all the others.
  EXPECT_EQ(scratch.GetCodeFromIdentifier("ACGCTXA"), testing::C(278));
  EXPECT_EQ(scratch.GetCodeFromIdentifier("ACGCTXAL"), testing::C(278));
  for (const char* unknown : {"", "NOSUCHID", "d", "TBIGSLT"}) {
    EXPECT_EQ(scratch.GetCodeFromIdentifier(unknown), testing::C(0)) << unknown;
  }
}

TEST(IdentifierMaps, LocationsOfAnIdentifier) {
  Metric scratch(testing::C(0), testing::L(0));
  EXPECT_EQ(*scratch.GetLocationsFromIdentifier("RTFAMP"), (Locations{testing::L(6), testing::L(7)}));
  EXPECT_EQ(*scratch.GetLocationsFromIdentifier("RTWAMP"), (Locations{testing::L(20), testing::L(21)}));
  EXPECT_EQ(*scratch.GetLocationsFromIdentifier("D"), (Locations{testing::L(0)}));
  EXPECT_EQ(*scratch.GetLocationsFromIdentifier("ACGCTXA"), (Locations{testing::L(0)}));
  EXPECT_EQ(*scratch.GetLocationsFromIdentifier("ACGCTXAL"), (Locations{testing::L(24)}));
}

TEST(IdentifierMaps, UnknownIdentifierGetsLocationZeroKeptForLaterCalls) {
  Metric scratch(testing::C(0), testing::L(0));
  const std::string unknown = "NOT IN THE TABLE";
  const std::vector<Metric::Location>* first = scratch.GetLocationsFromIdentifier(unknown);
  EXPECT_EQ(*first, (Locations{testing::L(0)}));
  EXPECT_EQ(scratch.GetLocationsFromIdentifier(unknown), first);
  EXPECT_EQ(Metric::identifierToCode.count(unknown), 0u);
  EXPECT_EQ(scratch.GetCodeFromIdentifier(unknown), testing::C(0));
}

// Every identifier the definition table gives at some code and location maps
// back to that code, and to that location unless it is location-independent.
TEST(IdentifierMaps, EveryIdentifierOfTheTableRoundTrips) {
  Metric scratch(testing::C(0), testing::L(0));
  scratch.BuildMaps();
  Metric probe(testing::C(0), testing::L(0));
  std::set<std::string> produced;
  for (int code = 1; code <= Metric::kLastCode; ++code) {
    probe.code = testing::C(code);
    probe.location = testing::L(0);
    probe.Configure();
    const std::string independent = probe.identifier;
    for (int location = 0; location <= Metric::kLastLocation; ++location) {
      probe.location = testing::L(location);
      probe.Configure();
      if (probe.identifier.empty()) {
        continue;
      }
      produced.insert(probe.identifier);
      EXPECT_EQ(scratch.GetCodeFromIdentifier(probe.identifier), testing::C(code)) << probe.identifier;
      const Locations& locations = *scratch.GetLocationsFromIdentifier(probe.identifier);
      if (probe.identifier == independent) {
        EXPECT_EQ(locations, (Locations{testing::L(0)})) << probe.identifier;
      } else {
        EXPECT_NE(std::find(locations.begin(), locations.end(), testing::L(location)), locations.end())
            << probe.identifier << " at " << location;
      }
    }
  }
  // The maps hold exactly the identifiers the table gives for the scratch
  // metric's cohort and aggregation period.
  std::set<std::string> mapped;
  for (const auto& [identifier, code] : Metric::identifierToCode) {
    mapped.insert(identifier);
  }
  EXPECT_EQ(mapped, produced);
  // 563 identifiers that hold for every cohort and period, and one variant of
  // each of the 26 daily-life lumbar codes.
  EXPECT_EQ(mapped.size(), 589u);
  for (const auto& [identifier, locations] : Metric::identifierToLocations) {
    EXPECT_TRUE(std::is_sorted(locations.begin(), locations.end())) << identifier;
  }
}

TEST_F(FreshMaps, BuildingPrintsTheRepeatedKeysAndRestoresTheScratchMetric) {
  Metric scratch(testing::C(186), testing::L(1));
  const std::string name = scratch.name;
  const std::string identifier = scratch.identifier;
  const std::string path = scratch.path;

  ::testing::internal::CaptureStdout();
  scratch.BuildMaps();
  const std::vector<std::string> printed = testing::SplitLines(::testing::internal::GetCapturedStdout());

  ASSERT_EQ(printed.size(), 35u);
  EXPECT_EQ(printed.front(), "Duplicate metric key = Gait-Gait Speed");
  for (const std::string& line : printed) {
    EXPECT_EQ(line.rfind("Duplicate metric key = ", 0), 0u) << line;
  }
  EXPECT_EQ(scratch.code, testing::C(186));
  EXPECT_EQ(scratch.location, testing::L(1));
  EXPECT_EQ(scratch.name, name);
  EXPECT_EQ(scratch.identifier, identifier);
  // Only the definition step runs again, which leaves the path empty.
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(scratch.path.empty());
  EXPECT_EQ(Metric::identifierToCode.at("D"), testing::C(1));
}

TEST_F(FreshMaps, LaterCallsNeitherRebuildNorPrint) {
  Metric scratch(testing::C(0), testing::L(0));
  ::testing::internal::CaptureStdout();
  scratch.BuildMaps();
  ::testing::internal::GetCapturedStdout();
  const std::size_t built = Metric::identifierToCode.size();

  // A marker a rebuild would not keep beside the table's identifiers.
  Metric::identifierToCode["MARKER"] = testing::C(7);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(scratch.GetCodeFromIdentifier("MARKER"), testing::C(7));
  scratch.GetLocationsFromIdentifier("D");
  scratch.BuildMaps();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Metric::identifierToCode.size(), built + 1);
}

TEST_F(FreshMaps, LocationMapWithoutCodeMapIsRefused) {
  Metric::identifierToLocations["D"] = {testing::L(0)};
  Metric scratch(testing::C(0), testing::L(0));
  for (const auto& call :
       std::vector<std::function<void()>>{[&] { scratch.BuildMaps(); }, [&] { scratch.GetCodeFromIdentifier("D"); },
                                          [&] { scratch.GetLocationsFromIdentifier("D"); }}) {
    const Message message = testing::ThrownMessage(call);
    EXPECT_EQ(message.code, INVALID_OBJECT);
    EXPECT_EQ(message.origination, "void qumo::Metric::BuildMaps()");
    EXPECT_EQ(message.specificMessage, "Assertion check failed.");
  }
  EXPECT_TRUE(Metric::identifierToCode.empty());
}

}  // namespace
}  // namespace qumo
