/*
 * Checks what GaitTrack::WriteStrides stores by filling strides by hand and reading the details
 * file back path by path. OutputFixture opens a run, builds a track on it, installs the list from
 * AllCriteria and fills the strides with DistinctStep; a test then sets flags or links, calls
 * WriteStrides and reads through run->details. Because the step numbers encode stride, foot and
 * field, a value written under the wrong name or foot shows up as a mismatch. The edge cases are
 * failed criteria, an empty criteria list, no strides and no details file.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"

namespace qumo::gt {
namespace {

const std::string kLeft = "/Algorithms/Gait/Strides/Feet/Left Foot";
const std::string kRight = "/Algorithms/Gait/Strides/Feet/Right Foot";

// The criteria of a full run in their order: stride finding (bits 5 to 19),
// stride validation, gait-cycle intervals; described by their bit.
std::vector<ValidityCriterion> AllCriteria() {
  // The order matters more than the flags, since the Invalidity attributes are numbered by
  // position in this list. The loop gives 14 entries, so bit 1 becomes entry 15, bit 4 entry 20
  // and bit 24 entry 21.
  std::vector<ValidityCriterion> criteria;
  std::vector<int> bits;
  for (int bit = 5; bit <= 19; ++bit) {
    if (bit != 13) bits.push_back(bit);
  }
  for (const int bit : {1, 22, 23, 2, 3, 4, 24, 25, 26, 27, 28, 29}) bits.push_back(bit);
  // Each criterion owns a single bit and carries that bit's number as its description, so the text
  // read back from the file tells which flag was matched.
  for (const int bit : bits) criteria.push_back({"bit " + std::to_string(bit), static_cast<ValidityFlag>(1u << bit)});
  return criteria;
}

// A step whose every field differs from every other field of every step:
// integers from 1000 s + 100 f + field number, arrays of n = 3 + s + f rows.
Step DistinctStep(int s, int f) {
  // For s = 1 and f = 1 the base is 1100 and n is 5, so iStep is 1101, iTransitionEnd is 1111 and
  // toeOutAngleStart is 1100.01. Row counts differ between the two feet and between consecutive
  // strides, which also exposes an array taken from a neighbouring step.
  const int base = 1000 * s + 100 * f;
  Step step;
  step.iStep = base + 1;
  step.iToeOff = base + 2;
  step.iMidswing = base + 3;
  step.iInitialContact = base + 4;
  step.iPitchMax = base + 5;
  step.iFootOff = base + 6;
  step.iFootStrike = base + 7;
  step.iAccelerationBegin = base + 8;
  step.iAccelerationEnd = base + 9;
  step.iTransitionStart = base + 10;
  step.iTransitionEnd = base + 11;
  step.iNextStepDetected = base + 12;
  const arma::uword n = 3 + s + f;
  const double b = base;
  step.epochDays = 18000.0 + b + arma::regspace(0.0, n - 1.0);
  // Armadillo's reshape fills column by column, so with base 1100 and n = 5 the first row is
  // 1100.1, 1105.1, 1110.1. A matrix stored in the wrong element order therefore cannot pass for
  // the right one.
  step.position = b + 0.1 + arma::reshape(arma::regspace(0.0, 3.0 * n - 1.0), n, 3);
  step.velocity = b + 0.2 + arma::reshape(arma::regspace(0.0, 3.0 * n - 1.0), n, 3);
  step.acceleration = b + 0.3 + arma::reshape(arma::regspace(0.0, 3.0 * n - 1.0), n, 3);
  step.heightForward = b + 0.4 + arma::regspace(0.0, n - 1.0);
  step.heightBackward = b + 0.5 + arma::regspace(0.0, n - 1.0);
  step.pitch = b + 0.6 + arma::regspace(0.0, n - 1.0);
  step.heading = b + 0.7 + arma::regspace(0.0, n - 1.0);
  step.toeOutAngleStart = b + 0.01;
  step.toeOutAngleEnd = b + 0.02;
  step.pitchToeOff = b + 0.03;
  step.pitchMidswing = b + 0.04;
  step.pitchInitialContact = b + 0.05;
  step.pitchMax = b + 0.06;
  step.footOffCorrection = b + 0.07;
  step.footStrikeCorrection = b + 0.08;
  step.heightForwardError = b + 0.09;
  step.heightBackwardError = b + 0.11;
  return step;
}

// Members are destroyed in reverse order, so the track goes before the run whose monitorSet it was
// built from. Keep run declared first.
struct OutputFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  explicit OutputFixture(int S) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->validityCriteria = AllCriteria();
    for (int s = 0; s < S; ++s) {
      // Index 0 in a stride is the left foot and index 1 the right. Steps start with the flags and
      // links of a default Step; the tests set the ones they need.
      track->strides.push_back({DistinctStep(s, 0), DistinctStep(s, 1)});
    }
  }

  Step& At(int stride, int foot) { return track->strides[stride][foot]; }
};

// HDF5 converts numbers while reading, so correct values alone would not prove how they are
// stored. This compares the data type of the data set itself with little-endian 64-bit integers.
bool StoredAsInt64(const H5::H5File& file, const std::string& path) {
  return file.openDataSet(path).getDataType() == H5::PredType::STD_I64LE;
}

// Returns the complete list of names, so a comparison with it catches surplus attributes as well
// as absent ones.
std::vector<std::string> AttributeNames(const H5::H5File& file, const std::string& path) {
  const H5::Group group = file.openGroup(path);
  std::vector<std::string> names;
  for (int i = 0; i < group.getNumAttrs(); ++i)
    names.push_back(group.openAttribute(static_cast<unsigned>(i)).getName());
  return names;
}

// Group members come in name order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The matrix as the file stores it: row after row.
std::vector<double> RowMajorValues(const arma::mat& m) {
  // Armadillo keeps matrices column by column; transposing before flattening yields the rows one
  // after another. The matrix {{1, 2}, {3, 4}} becomes 1, 2, 3, 4 instead of 1, 3, 2, 4.
  return arma::conv_to<std::vector<double>>::from(arma::vectorise(m.t()));
}

TEST(WriteStrides, WritesEveryFieldOfEveryStepPathByPath) {
  OutputFixture x(3);
  // Both steps of a stride get the same link, and the third stride keeps none, as the last stride
  // of a walk has no successor. The turn and the failed criterion sit on different feet and
  // strides, so swapping feet in the lists would be noticed.
  x.At(0, 0).nextStepPartOfBout = x.At(0, 1).nextStepPartOfBout = true;
  x.At(1, 0).nextStepPartOfBout = x.At(1, 1).nextStepPartOfBout = true;
  x.At(1, 1).gaitTurn = true;
  x.At(2, 0).valid = HEIGHT_CHANGE;
  x.track->WriteStrides();
  const H5::H5File& details = *x.run->details;

  // Per-foot lists, one value per stride.
  for (const auto& [P, f] : {std::pair{kLeft, 0}, std::pair{kRight, 1}}) {
    SCOPED_TRACE(P);
    const long long b = 100 * f;
    // The expected numbers follow from DistinctStep: base 1000 per stride, 100 for the right foot,
    // plus the field number. Two names differ from their fields: iStarts holds iTransitionStart
    // (field 10) and iEnds holds iTransitionEnd (field 11). For the right foot iEnds is 111, 1111,
    // 2111.
    const std::vector<std::pair<std::string, std::vector<long long>>> lists = {
        {"iSteps", {b + 1, 1000 + b + 1, 2000 + b + 1}},
        {"iToeOffs", {b + 2, 1000 + b + 2, 2000 + b + 2}},
        {"iInitialContacts", {b + 4, 1000 + b + 4, 2000 + b + 4}},
        {"iStarts", {b + 10, 1000 + b + 10, 2000 + b + 10}},
        {"iFootStrikes", {b + 7, 1000 + b + 7, 2000 + b + 7}},
        {"iFootOffs", {b + 6, 1000 + b + 6, 2000 + b + 6}},
        {"iEnds", {b + 11, 1000 + b + 11, 2000 + b + 11}},
        {"gaitTurns", {0, f == 1 ? 1 : 0, 0}},
        {"valids", {0, 0, f == 0 ? static_cast<long long>(HEIGHT_CHANGE) : 0}},
    };
    std::vector<std::string> names;
    for (const auto& [name, values] : lists) {
      SCOPED_TRACE(name);
      names.push_back(name);
      EXPECT_EQ(testing::DataSetDims(details, P + "/" + name), std::vector<hsize_t>{3});
      EXPECT_EQ(testing::DataSetInt64(details, P + "/" + name), values);
      EXPECT_TRUE(StoredAsInt64(details, P + "/" + name));
    }
    // The stride groups share the foot's group with the lists, so they belong in the expected
    // members. Comparing the full set makes the test fail on an extra member too.
    for (const char* group : {"Stride0001", "Stride0002", "Stride0003"}) names.push_back(group);
    EXPECT_EQ(Sorted(testing::GroupMembers(details, P)), Sorted(names));
  }

  // The right step of stride 2, field by field.
  const Step& step = x.At(1, 1);
  // Group numbers start at 1 while the vector starts at 0, so Stride0002 is strides[1], with base
  // 1100 and arrays of five rows.
  const std::string G = kRight + "/Stride0002";
  const std::vector<std::pair<std::string, double>> attributes = {
      {"iStep", 1101},
      {"iToeOff", 1102},
      {"iInitialContact", 1104},
      {"iMidswing", 1103},
      {"iFootStrike", 1107},
      {"iFootOff", 1106},
      {"iTransitionStart", 1110},
      {"iTransitionEnd", 1111},
      {"toeOutAngleStart", 1100.01},
      {"toeOutAngleEnd", 1100.02},
      {"pitchToeOff", 1100.03},
      {"pitchInitialContact", 1100.05},
      {"footOffCorrection", 1100.07},
      {"footStrikeCorrection", 1100.08},
      {"heightForwardError", 1100.09},
      {"heightBackwardError", 1100.11},
      {"iAccelerationBegin", 1108},
      {"iAccelerationEnd", 1109},
      {"iNextStepDetected", 1112},
      {"nextStepPartOfBout", 1.0},
      {"valid", 0.0},
  };
  // Integers, flags and angles are all read back as doubles and compared exactly, without a
  // tolerance.
  for (const auto& [name, value] : attributes) {
    EXPECT_EQ(testing::AttributeDouble(details, G, name), value) << name;
  }
  const std::vector<std::pair<std::string, arma::mat>> dataSets = {
      {"epochDays", step.epochDays},
      {"position", step.position},
      {"heightForward", step.heightForward},
      {"heightBackward", step.heightBackward},
      {"velocity", step.velocity},
      {"acceleration", step.acceleration},
      {"pitch", step.pitch},
      {"heading", step.heading},
  };
  for (const auto& [name, value] : dataSets) {
    SCOPED_TRACE(name);
    // A single-column array is expected as a one-dimensional data set, anything wider as rows by
    // columns. In this step pitch has dimensions {5} and position {5, 3}.
    const std::vector<hsize_t> dims =
        value.n_cols == 1 ? std::vector<hsize_t>{value.n_rows} : std::vector<hsize_t>{value.n_rows, value.n_cols};
    EXPECT_EQ(testing::DataSetDims(details, G + "/" + name), dims);
    EXPECT_EQ(testing::DataSetDoubles(details, G + "/" + name), RowMajorValues(value));
  }
  EXPECT_FALSE(hdf::H5LinkExists(x.run->details, G + "/Invalidity"));

  // The last stride is not linked; a left step failing a criterion lists it.
  EXPECT_EQ(testing::AttributeDouble(details, kLeft + "/Stride0003", "nextStepPartOfBout"), 0.0);
  EXPECT_EQ(testing::AttributeDouble(details, kLeft + "/Stride0003", "valid"), HEIGHT_CHANGE);
  EXPECT_EQ(testing::AttributeString(details, kLeft + "/Stride0003/Invalidity", "Criteria15"), "bit 1");
  // Nothing goes to the output file.
  EXPECT_FALSE(hdf::H5LinkExists(x.run->output, "/Algorithms"));
}

TEST(WriteStrides, ListsTheCriteriaAStepFailedByTheirPositionInTheWholeList) {
  struct Case {
    const char* name;
    std::uint32_t valid;
    std::vector<std::pair<std::string, std::string>> criteria;  // attribute, description
  };
  const std::vector<Case> cases = {
      {"valid", 0, {}},
      {"toe-off to mid-swing short and height change",
       TOE_OFF_TO_MIDSWING_SHORT | HEIGHT_CHANGE,
       {{"Criteria15", "bit 1"}, {"Criteria21", "bit 24"}}},
      // The lumbar turn has no criterion.
      {"turn only", TURN, {}},
      {"turn and heading change", TURN | HEADING_CHANGE, {{"Criteria20", "bit 4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own run, so an Invalidity group written for an earlier case cannot be
    // found by a later one.
    OutputFixture x(1);
    x.At(0, 0).valid = c.valid;
    x.track->WriteStrides();
    const H5::H5File& details = *x.run->details;
    const std::string G = kLeft + "/Stride0001";
    EXPECT_EQ(testing::AttributeDouble(details, G, "valid"), static_cast<double>(c.valid));
    if (c.criteria.empty()) {
      EXPECT_FALSE(hdf::H5LinkExists(x.run->details, G + "/Invalidity"));
      continue;
    }
    std::vector<std::string> names;
    for (const auto& [attribute, description] : c.criteria) {
      EXPECT_EQ(testing::AttributeString(details, G + "/Invalidity", attribute), description);
      names.push_back(attribute);
    }
    EXPECT_EQ(AttributeNames(details, G + "/Invalidity"), names);
  }
}

TEST(WriteStrides, AStepWithoutCriteriaListsNoInvalidity) {
  OutputFixture x(1);
  // With the list emptied there is nothing to describe the flag with: the step still stores its
  // flag word, but no Invalidity group is made.
  x.track->validityCriteria.clear();
  x.At(0, 1).valid = HEIGHT_CHANGE;
  x.track->WriteStrides();
  EXPECT_EQ(testing::AttributeDouble(*x.run->details, kRight + "/Stride0001", "valid"), HEIGHT_CHANGE);
  EXPECT_FALSE(hdf::H5LinkExists(x.run->details, kRight + "/Stride0001/Invalidity"));
}

TEST(WriteStrides, WithoutStridesWritesEmptyListsAndNoGroups) {
  OutputFixture x(0);
  // A reader can rely on the nine lists being present for both feet even when no stride was found;
  // they then have length zero, and no Stride groups stand beside them.
  x.track->WriteStrides();
  for (const std::string& P : {kLeft, kRight}) {
    SCOPED_TRACE(P);
    const std::vector<std::string> names = {"iSteps",    "iToeOffs", "iInitialContacts", "iStarts", "iFootStrikes",
                                            "iFootOffs", "iEnds",    "gaitTurns",        "valids"};
    EXPECT_EQ(Sorted(testing::GroupMembers(*x.run->details, P)), Sorted(names));
    for (const std::string& name : names) {
      EXPECT_EQ(testing::DataSetDims(*x.run->details, P + "/" + name), std::vector<hsize_t>{0}) << name;
    }
  }
}

TEST(WriteStrides, WithoutDetailsFileWritesNothing) {
  OutputFixture x(2);
  // This drops the track's own pointer to the file. The run keeps its pointer, which is why the
  // details file can still be inspected after the call.
  x.track->detailsFile.reset();
  x.track->WriteStrides();
  EXPECT_FALSE(hdf::H5LinkExists(x.run->details, "/Algorithms"));
  EXPECT_FALSE(hdf::H5LinkExists(x.run->output, "/Algorithms"));
}

}  // namespace
}  // namespace qumo::gt
