// Writes a recording with the test writer and loads it through the library's
// loader, keeping the file open as long as the loaded units need it.
#pragma once

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "foundation/label_map.h"
#include "hdf/hdf_file.h"
#include "recording/recording_metadata.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::testing {

class RecordingLoadTest : public ::testing::Test {
 protected:
  using Monitors = std::map<monitors::Location, monitors::Monitor>;

  void SetUp() override { LabelMap::Reset(); }
  void TearDown() override { LabelMap::Reset(); }

  // A unit of `samples` samples at 128 Hz with every signal recorded.
  static RecordingUnit MakeUnit(const std::string& caseId, const std::string& label, const std::string& labelId = "",
                                std::size_t samples = 10) {
    RecordingUnit unit;
    unit.caseId = caseId;
    unit.label = label;
    unit.labelId = labelId;
    unit.samples = samples;
    return unit;
  }

  std::shared_ptr<H5::H5File> Open(const Recording& recording) {
    const std::string path = folder_.File("recording" + std::to_string(++files_) + ".h5");
    WriteRecording(path, recording);
    file_ = hdf::H5OpenFile(path, H5F_ACC_RDONLY);
    return file_;
  }

  Monitors Load(const Recording& recording) {
    Monitors monitors;
    hdf::ReadRecordingMetadata(Open(recording), monitors);
    return monitors;
  }

  // The message loading throws; `monitors` must come back unchanged.
  Message LoadFailure(const Recording& recording) {
    Monitors monitors;
    monitors[monitors::Back].caseId = "kept";
    const auto file = Open(recording);
    const Message thrown = ThrownMessage([&] { hdf::ReadRecordingMetadata(file, monitors); });
    EXPECT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors.begin()->second.caseId, "kept");
    return thrown;
  }

  static hsize_t Dimension(const H5::DataSet& dataSet, int which) {
    hsize_t dims[2] = {0, 0};
    H5::DataSpace space = dataSet.getSpace();
    if (space.getSimpleExtentNdims() > 2) {
      ADD_FAILURE() << "more than two dimensions";
      return 0;
    }
    space.getSimpleExtentDims(dims);
    return dims[which];
  }
  static hsize_t Rows(const H5::DataSet& dataSet) { return Dimension(dataSet, 0); }
  static hsize_t Columns(const H5::DataSet& dataSet) { return Dimension(dataSet, 1); }

  TempDirectory folder_;
  int files_ = 0;
  std::shared_ptr<H5::H5File> file_;
};

}  // namespace qumo::testing
