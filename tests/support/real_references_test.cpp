// The readers of the real recordings' reference files: one time base
// (seconds since the first sample) from both conventions, sides, missing
// values, and refusals of files that lack what they must hold.
#include "support/real_references.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/real_recording_figures.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

// Puts the text in one fixed file of the folder, so a second call overwrites the first text and a
// caller must read the file before writing the next. The unnamed stream is destroyed at the end of
// its statement, which flushes and closes the file before the path is handed back.
std::string Written(const TempDirectory& folder, const std::string& text) {
  const std::string path = folder.File("reference.json");
  std::ofstream(path) << text;
  return path;
}

// The text with the first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // When `from` does not occur, find answers npos and replace throws std::out_of_range, so a case
  // whose pattern no longer matches the fixture stops the test instead of trying unchanged text.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Two strides of the left foot, one of the right, times as "*_s".
const char* const kFootWalk = R"({
  "description": "healthy subject, 4 x 10 m",
  "recording": {"file": "walk.h5", "sample_rate_hz": 128},
  "reference": {"stride_borders_mocap_ic": {
    "left": [{"start_s": 6.796875, "end_s": 7.9296875}, {"start_s": 7.9296875, "end_s": 9.04296875}],
    "right": [{"start_s": 7.392578125, "end_s": 8.49609375}],
    "gsd_id": {"left": [1, 2], "right": [1]}}}})";

// The times are fractions a double holds exactly, such as 7.392578125 = 3785 / 512, and at 128 Hz
// that one lies at 946.25 samples. A reader that shifted the times by a sample or rounded them to
// the sample grid would therefore be noticed.
TEST(RealReferences, FootStridesKeepTheirSecondsAndSides) {
  const TempDirectory folder;
  const FootWalkReference reference = ReadFootWalkReference(Written(folder, kFootWalk));
  EXPECT_EQ(reference.recording, "walk.h5");
  EXPECT_EQ(reference.sampleRate, 128.0);
  ASSERT_EQ(reference.strides.size(), 3u);
  EXPECT_EQ(reference.strides[0].side, Side::Left);
  // Walk numbers come from the "gsd_id" lists that run parallel to the strides of each foot: the
  // second left stride takes the second entry of [1, 2].
  EXPECT_EQ(reference.strides[1].walk, 2);
  EXPECT_EQ(reference.strides[2].side, Side::Right);
  EXPECT_DOUBLE_EQ(reference.strides[2].start, 7.392578125);
  EXPECT_DOUBLE_EQ(reference.strides[2].end, 8.49609375);
}

// One bout at 100 Hz: MATLAB time t is t - 0.01 s after the first sample.
const char* const kLumbarTrial = R"({
  "recording": {"file": "trial \"NaN\".h5", "sample_rate_hz": 100},
  "source": {"cohort": "MS", "participant": "001", "test_key": ["TimeMeasure1", "Test11", "Trial2"]},
  "participant": {"sensor_height_m": 0.964},
  "reference_systems": {"INDIP": {"fs_hz": 100.0, "walking_bouts": [{
    "start_s": 6.33, "end_s": 9.88, "avg_stride_length_m": 1.12, "cadence_spm": 104.0,
    "walking_speed_mps": 0.97,
    "initial_contacts_s": [6.33, 7.1, 7.64], "initial_contacts_lr": ["left", "right", null],
    "stride_length_m": [1.08, NaN],
    "turns": [{"start_s": 45.13, "end_s": 45.64, "angle_deg": -55.5}]}]}},
  "original_algorithm_results": {"gsd_iluz": {"sequences": [{"start_s": 5.99, "end_s": 13.49}]},
    "icd_ionescu": {"sequences": [{"start_s": 6.33, "end_s": 9.88, "initial_contacts_s": [7.005, null, 7.63]}]}}})";

TEST(RealReferences, LumbarBoutsTurnMatlabTimesIntoSecondsSinceTheFirstSample) {
  const TempDirectory folder;
  const LumbarTrialReference reference = ReadLumbarTrialReference(Written(folder, kLumbarTrial));
  // Bare NaN is not JSON, yet the fixture has it as a stride length. The file name holds the same
  // three letters between escaped quotes, so a reader that treats NaN specially has to follow the
  // escapes to know that it is still inside a string.
  EXPECT_EQ(reference.recording, "trial \"NaN\".h5");  // a string keeps its NaN
  EXPECT_DOUBLE_EQ(reference.sensorHeight, 0.964);
  ASSERT_EQ(reference.bouts.size(), 1u);
  const ReferenceBout& bout = reference.bouts[0];
  // The shift is 1 / 100 s: 6.33 becomes 6.32 and 9.88 becomes 9.87. The subtraction rounds, hence
  // a tolerance instead of equality.
  EXPECT_NEAR(bout.start, 6.32, 1e-12);
  EXPECT_NEAR(bout.end, 9.87, 1e-12);
  ASSERT_EQ(bout.contacts.size(), 3u);
  EXPECT_NEAR(bout.contacts[1].time, 7.09, 1e-12);
  EXPECT_EQ(bout.contacts[0].side, Side::Left);
  EXPECT_EQ(bout.contacts[1].side, Side::Right);
  // A null side keeps its contact and leaves the side empty; it takes a missing time to drop a
  // contact.
  EXPECT_FALSE(bout.contacts[2].side.has_value());
  // NaN, which the reference files write for a missing number, reads as one.
  ASSERT_EQ(bout.strideLengths.size(), 2u);
  EXPECT_TRUE(std::isnan(bout.strideLengths[1]));
  EXPECT_DOUBLE_EQ(bout.cadence, 104.0);
  EXPECT_DOUBLE_EQ(bout.walkingSpeed, 0.97);
  ASSERT_EQ(bout.turns.size(), 1u);
  EXPECT_NEAR(bout.turns[0].start, 45.12, 1e-12);
  EXPECT_DOUBLE_EQ(bout.turns[0].angle, -55.5);
  ASSERT_EQ(reference.publishedDetectorABouts.size(), 1u);
  EXPECT_NEAR(reference.publishedDetectorABouts[0].first, 5.98, 1e-12);
  EXPECT_NEAR(reference.publishedDetectorABouts[0].second, 13.48, 1e-12);
  ASSERT_EQ(reference.publishedContacts.size(), 1u);
  EXPECT_EQ(reference.publishedContacts[0].algorithm, "icd_ionescu");
  // The list [7.005, null, 7.63] yields two times, so index 1 is 7.63 - 0.01 = 7.62.
  ASSERT_EQ(reference.publishedContacts[0].times.size(), 2u);
  EXPECT_NEAR(reference.publishedContacts[0].times[1], 7.62, 1e-12);
}

// Public reference exports hold contacts with no time (null, or NaN) in some
// trials: they are left out with their sides and counted.
TEST(RealReferences, ContactsWithoutATimeAreSkippedAndCounted) {
  const TempDirectory folder;
  std::string trial = kLumbarTrial;
  const std::string contacts =
      R"("initial_contacts_s": [6.33, 7.1, 7.64], "initial_contacts_lr": ["left", "right", null])";
  // Puts a contact without a time second and another fourth, each with a side of its own, so that
  // times and sides must be dropped in pairs.
  trial.replace(trial.find(contacts), contacts.size(),
                R"("initial_contacts_s": [6.33, null, 7.1, NaN, 7.64],)"
                R"( "initial_contacts_lr": ["left", "right", "right", "left", null])");
  const LumbarTrialReference reference = ReadLumbarTrialReference(Written(folder, trial));
  ASSERT_EQ(reference.bouts.size(), 1u);
  const ReferenceBout& bout = reference.bouts[0];
  EXPECT_EQ(bout.contactsWithoutTime, 2u);
  ASSERT_EQ(bout.contacts.size(), 3u);
  EXPECT_NEAR(bout.contacts[0].time, 6.32, 1e-12);
  EXPECT_NEAR(bout.contacts[1].time, 7.09, 1e-12);
  EXPECT_NEAR(bout.contacts[2].time, 7.63, 1e-12);
  EXPECT_EQ(bout.contacts[0].side, Side::Left);
  EXPECT_EQ(bout.contacts[1].side, Side::Right);
  // Tells dropping pairs from dropping times alone: the sides left, right, right, left, null would
  // then give the third contact "right" instead of none.
  EXPECT_FALSE(bout.contacts[2].side.has_value());
}

TEST(RealReferences, FilesWithoutWhatTheyMustHoldAreRefused) {
  const TempDirectory folder;
  enum Reader { Foot, Lumbar, Heading };
  struct Case {
    const char* what;
    std::string text;
    Reader reader;
  };
  const std::string trial = kLumbarTrial;
  // Apart from the first two, each case is a valid text with one thing changed, so a refusal can
  // be put down to that change. The stride case, for example, ends at 6.0 s but starts at 6.796875
  // s, and the walk number case has one number for two left strides.
  const Case cases[] = {
      {"not JSON", "{\"recording\": ", Foot},
      {"no mocap strides", R"({"recording": {"file": "w.h5", "sample_rate_hz": 128}, "reference": {}})", Foot},
      {"a stride ending before it starts", Replaced(kFootWalk, "\"end_s\": 7.9296875", "\"end_s\": 6.0"), Foot},
      {"walk numbers missing a stride", Replaced(kFootWalk, "[1, 2]", "[1]"), Foot},
      {"an unknown side", Replaced(trial, "\"right\", null", "\"middle\", null"), Lumbar},
      {"sides missing a contact", Replaced(trial, ", null]", "]"), Lumbar},
      {"a contact time given as text", Replaced(trial, "7.1,", "\"7.1\","), Lumbar},
      {"a cadence given as text", Replaced(trial, "104.0", "\"104\""), Lumbar},
      {"no sensor height", Replaced(trial, "\"sensor_height_m\": 0.964", "\"height\": 1"), Lumbar},
      {"no published detector bouts", Replaced(trial, "\"gsd_iluz\"", "\"gsd\""), Lumbar},
      {"a published contact time given as text", Replaced(trial, "7.005", "\"7.005\""), Lumbar},
      {"a foot walk without its description", Replaced(kFootWalk, "\"description\"", "\"about\""), Heading},
      {"a trial without its source", Replaced(trial, "\"source\"", "\"origin\""), Heading},
      {"a test key without the trial", Replaced(trial, ", \"Trial2\"]", "]"), Heading},
      {"a recording named by a number", Replaced(trial, "\"trial \\\"NaN\\\".h5\"", "7"), Heading},
  };
  for (const Case& c : cases) {
    // Each text replaces the one before it in the same file, so it is read within its own turn of
    // the loop.
    const std::string path = Written(folder, c.text);
    switch (c.reader) {
      case Foot:
        EXPECT_THROW(ReadFootWalkReference(path), std::runtime_error) << c.what;
        break;
      case Lumbar:
        EXPECT_THROW(ReadLumbarTrialReference(path), std::runtime_error) << c.what;
        break;
      case Heading:
        EXPECT_THROW(ReadReferenceHeading(path), std::runtime_error) << c.what;
        break;
    }
  }
  // The fixture is valid but holds "INDIP" alone; asking for a system that the file does not have
  // is refused like a missing key.
  EXPECT_THROW(ReadLumbarTrialReference(Written(folder, kLumbarTrial), "Stereophoto"), std::runtime_error);
  EXPECT_THROW(ReadFootWalkReference(folder.File("absent.json")), std::runtime_error);
}

// The kind of a reference file and whom it names, read before its reader is
// chosen (a kind known by its keys must name its recording and its walker:
// its refusals stand with the readers' above).
TEST(RealReferences, HeadingsTellTheKindTheRecordingAndWhoDidWhat) {
  const TempDirectory folder;
  struct Case {
    const char* what;
    std::string text;
    ReferenceKind kind;
    const char* recording;
    const char* who;  // description, or participant test trial
  };
  // The last two texts are no errors: a file without the keys of a known kind, or one that is not
  // even an object, reads as Other. Its recording stays empty even where the file names one, as
  // the trial with the renamed system does.
  const Case cases[] = {
      {"foot walk", kFootWalk, ReferenceKind::FootWalk, "walk.h5", "healthy subject, 4 x 10 m"},
      {"lumbar trial", kLumbarTrial, ReferenceKind::LumbarTrial, "trial \"NaN\".h5", "MS-001 Test11 Trial2"},
      {"stereophotogrammetry alone", Replaced(kLumbarTrial, "\"INDIP\"", "\"Stereophoto\""), ReferenceKind::Other, "",
       ""},
      {"not an object", "[1, 2]", ReferenceKind::Other, "", ""},
  };
  for (const Case& c : cases) {
    const ReferenceHeading heading = ReadReferenceHeading(Written(folder, c.text));
    EXPECT_EQ(heading.kind, c.kind) << c.what;
    EXPECT_EQ(heading.recording, c.recording) << c.what;
    // Folds the fields that belong to the kind into one text to compare. A trial gives "MS-001
    // Test11 Trial2": cohort and number joined by a hyphen, then the second and third entries of
    // "test_key".
    const std::string who = heading.kind == ReferenceKind::FootWalk
                                ? heading.description
                                : (heading.kind == ReferenceKind::LumbarTrial
                                       ? heading.participant + " " + heading.test + " " + heading.trial
                                       : "");
    EXPECT_EQ(who, c.who) << c.what;
  }
}

// The real reference files as the issue counts them: 14 mocap strides of
// the instep walk; 6 insole bouts with 63 contacts on the daily-life trial.
TEST(RealReferences, TheRealReferenceFilesHoldTheirStridesAndBouts) {
  const std::string folder = RealDataDirectory();
  // The skip returns from the test, so nothing below runs without the real recordings.
  if (!RealDataPresent(folder)) GTEST_SKIP() << "no " << folder;
  const FootWalkReference walk = ReadFootWalkReference(folder + "/gaitmap_healthy_4x10m_128Hz.reference.json");
  EXPECT_EQ(walk.strides.size(), 14u);
  const LumbarTrialReference trial =
      ReadLumbarTrialReference(folder + "/mobgap_HA-001_TimeMeasure1_Test11_Trial1_100Hz.reference.json");
  // An assertion that ends the test, because the first bout is indexed below.
  ASSERT_EQ(trial.bouts.size(), 6u);
  std::size_t contacts = 0;
  // Counts contacts that have a time; those without one are in contactsWithoutTime and not in this
  // sum.
  for (const ReferenceBout& bout : trial.bouts) contacts += bout.contacts.size();
  EXPECT_EQ(contacts, 63u);
  // The tolerance is far below the 0.01 s by which the two time conventions differ at 100 Hz, so a
  // start left unshifted would fail.
  EXPECT_NEAR(trial.bouts[0].start, 6.32, 1e-9);
}

TEST(RealFigures, TargetsAreMetOnTheirSideOfTheLimitAndNeverByNaN) {
  RealFigure figure;
  figure.bound = RealFigure::Bound::AtMost;
  figure.limit = 3.0;
  // Equality meets the target: a value of exactly 3.0 is within "at most 3.0".
  figure.value = 3.0;
  EXPECT_TRUE(MeetsTarget(figure));
  figure.value = 3.1;
  EXPECT_FALSE(MeetsTarget(figure));
  // The value is still 3.1, which missed the upper limit and meets the same number as a lower one.
  figure.bound = RealFigure::Bound::AtLeast;
  EXPECT_TRUE(MeetsTarget(figure));
  // Comparisons with NaN are false, so a test written as "not below the limit" would let it
  // through; a figure that could not be computed must count as missed.
  figure.value = std::nan("");
  EXPECT_FALSE(MeetsTarget(figure));
}

}  // namespace
}  // namespace qumo::testing
