// Initial contact detection on given sequences: which samples a sequence
// takes, the lengths and names of what it writes, the time of each contact,
// and the sequences it cannot serve.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"

namespace qumo {
namespace {

// Runs initial contact detection on hand-set gait sequences over a simulated 100 Hz day and checks
// how seconds become samples. Each test sets its sequences, or none, runs the stage, and then
// inspects the contacts in memory, the log or the details file after closing the run. Group names
// carry the one-based position of a sequence, while gaitSequences is indexed from zero. Sequences
// that cannot be served stay in the list with empty contacts, and the stage still counts as done.
const std::string kContactsGroup = "/Algorithms/LumbarPassive/ICDA";

arma::vec ReadColumn(const H5::H5File& file, const std::string& path) {
  return arma::vec(testing::DataSetDoubles(file, path));
}

// A noise-free day at 100 Hz, so that a time in seconds times 100 gives the sample number directly
// and the expected lengths can be worked out by hand.
std::unique_ptr<testing::LumbarRun> WalkAt100Hz() {
  return testing::OpenLumbarDay(testing::ThreeBoutDay(1, false, 100.0));
}

TEST(LumbarPassiveContacts, NoSequenceWritesNothingAndMarksTheStage) {
  const auto run = WalkAt100Hz();
  LumbarPassive lumbar(*run->set);
  lumbar.DetectInitialContacts();
  EXPECT_TRUE(lumbar.initialContactsDetected);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  EXPECT_FALSE(details.nameExists("/Algorithms") && details.nameExists("/Algorithms/LumbarPassive") &&
               details.nameExists(kContactsGroup));
}

TEST(LumbarPassiveContacts, ASequenceTakesItsSamplesAndWritesItsSignals) {
  const auto run = WalkAt100Hz();
  // The reference for the stored segment is rebuilt from the raw data: the first accelerometer
  // column with its sign reversed, divided by the rounded gravity constant. Using another gravity
  // value would exceed the 1e-12 tolerance below.
  const arma::vec vertical = -run->day.accelerometer.col(0) / kRoundedGravity;
  LumbarPassive lumbar(*run->set);
  const double start = run->day.truth.bouts[1].start;
  lumbar.SetGaitSequences(testing::Sequences({{10.0, 20.0}, {start, start + 12.5}}));
  lumbar.DetectInitialContacts();
  // Copied before the run is closed, so the comparison with the file uses the results as the stage
  // left them.
  const std::vector<LumbarPassive::GaitSequence> sequences = lumbar.gaitSequences;
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // 10.0 s to 20.0 s at 100 Hz: samples 999 to 1999.
  const arma::vec segment = ReadColumn(details, kContactsGroup + "/GS001/accSeg");
  ASSERT_EQ(segment.n_elem, 1001u);
  testing::ExpectNear(segment, arma::vec(vertical.subvec(999, 1999)), 1e-12);
  // 1001 samples at 100 Hz are 401 at 40 Hz; the signals hold one more.
  for (const std::string name : {"accVfiltRmzp", "accVLPInt", "accVLPIntCwt"}) {
    EXPECT_EQ(ReadColumn(details, kContactsGroup + "/GS001/" + name).n_elem, 402u) << name;
  }
  const arma::vec velocity = ReadColumn(details, kContactsGroup + "/GS001/accVLPInt");
  // The integration starts from zero, so the first velocity sample is exactly 0.
  EXPECT_EQ(velocity(0), 0.0);
  const arma::vec coefficients = ReadColumn(details, kContactsGroup + "/GS001/accVLPIntCwt");
  // The mean is removed from the coefficients; a constant offset would shift where they cross
  // zero.
  EXPECT_NEAR(arma::mean(coefficients), 0.0, 1e-12);
  for (std::size_t p = 0; p < sequences.size(); ++p) {
    const LumbarPassive::GaitSequence& sequence = sequences[p];
    const arma::vec& contacts = sequence.initialContacts;
    SCOPED_TRACE("sequence " + std::to_string(p + 1));
    // Stops the test here if there are too few contacts, since the first and last are indexed
    // below and an empty vector would make those accesses invalid.
    ASSERT_GT(contacts.n_elem, 3u);
    testing::ExpectNear(
        ReadColumn(details, kContactsGroup + string_format("/GS%03d", static_cast<int>(p + 1)) + "/tInitialContacts"),
        contacts, 0.0);
    // Strictly increasing times also rule out duplicate contacts.
    EXPECT_TRUE(arma::all(arma::diff(contacts) > 0.0));
    // The first contact can come no sooner than two samples at 40 Hz, 0.05 s, after the start, and
    // the last may lie up to two such samples past the end. The 1e-12 only absorbs rounding.
    EXPECT_GE(contacts(0), sequence.start + 0.05 - 1e-12);
    EXPECT_LE(contacts(contacts.n_elem - 1), sequence.end + 2.0 / 40.0 + 1e-12);
    // Each contact lies on the 40 Hz grid from the sequence's start.
    const arma::vec grid = (contacts - sequence.start) * 40.0;
    testing::ExpectNear(grid, arma::round(grid), 1e-9);
  }
}

TEST(LumbarPassiveContacts, SequencesAreClippedToTheRecordingAndNumberedByPosition) {
  const auto run = WalkAt100Hz();
  const arma::uword samples = run->day.accelerometer.n_rows;
  const double duration = static_cast<double>(samples) / 100.0;
  LumbarPassive lumbar(*run->set);
  testing::LogCapture log(4);
  // The first sequence starts at the very beginning, the second lies wholly after the recording,
  // and the third starts 8 s before the end and runs 22 s too far if not clipped... it reaches 30
  // s past the data.
  lumbar.SetGaitSequences(
      testing::Sequences({{0.0, 12.0}, {duration + 5.0, duration + 10.0}, {duration - 8.0, duration + 30.0}}));
  lumbar.DetectInitialContacts();
  EXPECT_TRUE(lumbar.initialContactsDetected);
  EXPECT_TRUE(lumbar.gaitSequences[1].initialContacts.is_empty());
  EXPECT_TRUE(log.Contains("has no sample in the recording"));
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // A start at 0 s takes sample 0 on; an end past the data the last sample.
  EXPECT_EQ(ReadColumn(details, kContactsGroup + "/GS001/accSeg").n_elem, 1199u + 1u);
  // The skipped sequence gets no group, and its number is not passed on: the third sequence is
  // still GS003.
  EXPECT_FALSE(details.nameExists(kContactsGroup + "/GS002"));
  // The start index is the rounded sample number minus one, and the clipped end is the last
  // sample. For a 60 s recording that would be index 5199 of 6000 samples, leaving 801.
  EXPECT_EQ(ReadColumn(details, kContactsGroup + "/GS003/accSeg").n_elem,
            samples - static_cast<arma::uword>(std::lround(100.0 * (duration - 8.0)) - 1));
}

TEST(LumbarPassiveContacts, ASequenceTooShortForThreeExtremaGetsNone) {
  const auto run = WalkAt100Hz();
  LumbarPassive lumbar(*run->set);
  testing::LogCapture log(4);
  // At 100 Hz, 30.0 s to 30.01 s covers just two samples, too few for three extrema. A normal
  // sequence follows so that the stage has to carry on after the short one.
  lumbar.SetGaitSequences(testing::Sequences({{30.0, 30.01}, {30.0, 40.0}}));
  lumbar.DetectInitialContacts();
  EXPECT_TRUE(lumbar.initialContactsDetected);
  EXPECT_TRUE(lumbar.gaitSequences[0].initialContacts.is_empty());
  EXPECT_TRUE(log.Contains("too short for initial contacts"));
}

}  // namespace
}  // namespace qumo
