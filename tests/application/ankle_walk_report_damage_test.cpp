// Damaged recordings through the AnkleWalkReport program, run as a child
// process: byte-damaged object headers, which can crash the HDF5 library
// while it decodes them, end the run with a coded message before any file is
// replaced; where the library crashes (as it does under the sanitizers), the
// run reads the input's structure in a child process first and ends with
// INVALID_FILE, naming the file as damaged. An undamaged recording gives the
// same files with and without that check.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application/ankle_walk_report.h"
#include "application_run_fixture.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/recording_header_damage.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::Contains;
using testing::ReadWholeFile;
using testing::RunResult;

// Every group, data set and attribute of a file with its content as text:
// numbers of floating-point data sets and attributes, texts of text
// attributes, the shape of other data sets.
void Describe(const H5::Group& group, const std::string& path, std::map<std::string, std::string>& contents) {
  const auto attributes = [&](const H5::H5Object& object, const std::string& objectPath) {
    for (int a = 0; a < object.getNumAttrs(); ++a) {
      const H5::Attribute attribute = object.openAttribute(static_cast<unsigned>(a));
      std::string text;
      if (attribute.getTypeClass() == H5T_STRING) {
        attribute.read(attribute.getStrType(), text);
      } else if (attribute.getTypeClass() == H5T_FLOAT && attribute.getSpace().getSimpleExtentNpoints() == 1) {
        double value = 0.0;
        attribute.read(H5::PredType::NATIVE_DOUBLE, &value);
        text = std::to_string(value);
      } else {
        text = "class " + std::to_string(attribute.getTypeClass());
      }
      contents[objectPath + "@" + attribute.getName()] = text;
    }
  };
  attributes(group, path);
  for (hsize_t m = 0; m < group.getNumObjs(); ++m) {
    const std::string name = group.getObjnameByIdx(m);
    const std::string member = path + "/" + name;
    if (group.getObjTypeByIdx(m) == H5G_GROUP) {
      Describe(group.openGroup(name), member, contents);
      continue;
    }
    const H5::DataSet dataSet = group.openDataSet(name);
    attributes(dataSet, member);
    std::string text;
    if (dataSet.getTypeClass() == H5T_FLOAT) {
      std::vector<double> values(static_cast<std::size_t>(dataSet.getSpace().getSimpleExtentNpoints()));
      dataSet.read(values.data(), H5::PredType::NATIVE_DOUBLE);
      for (const double v : values) {
        text += std::to_string(v) + " ";
      }
    } else {
      text = "class " + std::to_string(dataSet.getTypeClass()) + ", " +
             std::to_string(dataSet.getSpace().getSimpleExtentNpoints()) + " elements";
    }
    contents[member] = text;
  }
}

std::map<std::string, std::string> Contents(const std::string& path) {
  std::map<std::string, std::string> contents;
  const H5::H5File file = testing::OpenForReading(path);
  Describe(file.openGroup("/"), "", contents);
  return contents;
}

class AnkleWalkDamage : public testing::ApplicationRunTest {
 protected:
  void SetUp() override {
    fs::copy_file(testing::AnkleWalkInput(), File("walk.h5"));
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
  }
};

TEST_F(AnkleWalkDamage, DamagedHeadersEndTheRunBeforeAnyFileIsReplaced) {
  const std::string oldOutput = ReadWholeFile(File("out.h5"));
  const std::string oldDetails = ReadWholeFile(File("det.h5"));
  const std::vector<testing::HeaderDamage> damages = testing::ListHeaderDamages(File("walk.h5"));
  ASSERT_EQ(damages.size(), 4u);
  for (const testing::HeaderDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    testing::WriteDamagedCopy(File("walk.h5"), damage, File("damaged.h5"));
    const RunResult result = testing::ApplicationRunTest::RunProgram(
        testing::AnkleWalkReportProgram(), {"-i", "@damaged.h5", "-o", "@out.h5", "-d", "@det.h5"});
    if (testing::SanitizedBuild() && damage.name == "root group header") {
      // Here the HDF5 library's own faults are reports that end the process;
      // of these damages, the root group's is one (measured with this HDF5
      // release), the others HDF5 reports itself.
      EXPECT_EQ(result.status, INVALID_FILE) << result.standardError;
      EXPECT_TRUE(Contains(result.standardError, "The input file '" + File("damaged.h5") + "' is damaged"))
          << result.standardError;
    }
    // Without sanitizers the library may read past its buffers unnoticed and
    // report the damage itself: the loader's coded message then ends the run.
    EXPECT_GE(result.status, 2) << result.standardError;
    EXPECT_LE(result.status, 64) << result.standardError;
    EXPECT_EQ(result.standardError.rfind("Caught QUMO Error: ", 0), 0u) << result.standardError;
    EXPECT_EQ(ReadWholeFile(File("out.h5")), oldOutput);
    EXPECT_EQ(ReadWholeFile(File("det.h5")), oldDetails);
  }
}

TEST_F(AnkleWalkDamage, AnUndamagedRecordingGivesTheSameFilesWithAndWithoutTheCheck) {
  std::map<std::string, std::string> output[2];
  std::map<std::string, std::string> details[2];
  for (const bool check : {false, true}) {
    const std::string suffix = check ? "_checked.h5" : "_unchecked.h5";
    auto test = std::make_unique<AnkleWalkReport>();
    test->checkInputInChild = check;
    const RunResult result = Run(std::unique_ptr<Application>(std::move(test)),
                                 {"-i", File("walk.h5"), "-o", File("out" + suffix), "-d", File("det" + suffix)});
    ASSERT_EQ(result.status, 0) << result.standardError;
    output[check] = Contents(File("out" + suffix));
    details[check] = Contents(File("det" + suffix));
  }
  EXPECT_GT(output[0].size(), 20u);
  EXPECT_EQ(output[0], output[1]);
  EXPECT_EQ(details[0], details[1]);
}

}  // namespace
}  // namespace qumo
