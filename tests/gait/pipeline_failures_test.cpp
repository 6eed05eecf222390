#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/message.h"
#include "gait/gait_track_failures.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/gait_recording.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

const std::string kDriver = "qumo::gt::GaitTrack::ProcessData()";

struct ConversionCase {
  const char* name;
  std::function<void()> work;
  MessageCode code;
  std::string specificMessage;
};

class ProcessDataConverter : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ProcessDataConverter, TurnsTheExceptionIntoARecordedMessageFromTheDriver) {
  const ConversionCase& c = GetParam();
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  const testing::LogCapture log(8);
  const Message message = testing::ThrownMessage([&] { RunLettingOnlyMessagesOut(c.work, run->output, run->details); });
  EXPECT_EQ(message.code, c.code);
  EXPECT_EQ(message.specificMessage, c.specificMessage);
  EXPECT_EQ(message.origination, kDriver);
  EXPECT_EQ(testing::MessageCount(run->details, message.name), 1);
  EXPECT_EQ(testing::MessageCount(run->output, message.name), 1);
  EXPECT_TRUE(log.Contains(c.specificMessage));
  EXPECT_FALSE(log.Contains("Rethrowing."));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessDataConverter,
    ::testing::Values(
        ConversionCase{"RuntimeError", [] { throw std::runtime_error("the stage ran out of road"); },
                       STD_EXCEPTION_CAUGHT, "the stage ran out of road"},
        ConversionCase{"MatrixLibraryBoundsError",
                       [] {
                         const arma::vec v(3, arma::fill::zeros);
                         [[maybe_unused]] const double outside = v(5);
                       },
                       STD_EXCEPTION_CAUGHT, "Mat::operator(): index out of bounds"},
        ConversionCase{"MatrixLibrarySizeError",
                       [] {
                         const arma::mat a(2, 3, arma::fill::ones);
                         const arma::mat b(2, 3, arma::fill::ones);
                         const arma::mat c = a * b;
                       },
                       STD_EXCEPTION_CAUGHT, "matrix multiplication: incompatible matrix dimensions: 2x3 and 2x3"},
        ConversionCase{"HdfFileException", [] { throw H5::FileIException("H5File::openFile", "unable to open file"); },
                       H5_EXCEPTION_CAUGHT, "H5File::openFile : unable to open file"},
        ConversionCase{"HdfDataSetException", [] { throw H5::DataSetIException("DataSet::read", "read failed"); },
                       H5_EXCEPTION_CAUGHT, "DataSet::read : read failed"},
        ConversionCase{"HdfAttributeException",
                       [] { throw H5::AttributeIException("Attribute::write", "write failed"); }, H5_EXCEPTION_CAUGHT,
                       "Attribute::write : write failed"},
        ConversionCase{"SomethingElse", [] { throw 42; }, UNKNOWN_EXCEPTION_CAUGHT,
                       "GaitTrack caught an unexpected exception that was not part of the standard library."}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(ProcessDataConverter, LogsTheHdfFunctionAndDetailSeparately) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  const testing::LogCapture log(8);
  testing::ThrownMessage([&] {
    RunLettingOnlyMessagesOut([] { throw H5::GroupIException("Group::openGroup", "no such group"); }, run->output,
                              run->details);
  });
  EXPECT_TRUE(
      log.Contains("GaitTrack::ProcessData() Caught an H5 file exception error. Probably something to do "
                   "with the HDF libraries."));
  EXPECT_TRUE(log.Contains("Function name:    Group::openGroup"));
  EXPECT_TRUE(log.Contains("Detailed message: no such group"));
}

TEST(ProcessDataConverter, PassesAMessageThroughUnchangedAndWritesNothing) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  const testing::LogCapture log(8);
  const Message message = testing::ThrownMessage([&] {
    RunLettingOnlyMessagesOut(
        [] {
          Message stageFailure(INSUFFICIENT_RECORDING_DURATION);
          stageFailure.origination = "ValidateData(const std::string &filename)";
          stageFailure.specificMessage = "too short";
          throw stageFailure;
        },
        run->output, run->details);
  });
  EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
  EXPECT_EQ(message.origination, "ValidateData(const std::string &filename)");
  EXPECT_EQ(message.specificMessage, "too short");
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
  EXPECT_FALSE(hdf::H5LinkExists(run->output, "/Messages"));
  EXPECT_EQ(log.Count("GaitTrack::ProcessData() Caught an qumo::Message. Rethrowing."), 1);
}

TEST(ProcessDataConverter, WorkThatReturnsNormallyThrowsAndWritesNothing) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  bool ran = false;
  EXPECT_NO_THROW(RunLettingOnlyMessagesOut([&] { ran = true; }, run->output, run->details));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
}

TEST(ProcessDataConverter, WithoutFilesTheMessageIsStillThrown) {
  const Message message = testing::ThrownMessage(
      [] { RunLettingOnlyMessagesOut([] { throw std::logic_error("bad"); }, nullptr, nullptr); });
  EXPECT_EQ(message.code, STD_EXCEPTION_CAUGHT);
  EXPECT_EQ(message.specificMessage, "bad");
}

}  // namespace
}  // namespace qumo::gt
