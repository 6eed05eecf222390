/*
 * Checks what becomes of an exception thrown by a stage when the stages run under the foot gait
 * driver's name and failure policy. RunAsGaitDriver sends one function through AnalysisStages as a
 * single stage, and the tests compare the message that comes out with the log and with the entries
 * in the details and output files. Foreign exceptions are converted and recorded once per file; a
 * Message thrown by the stage itself passes through unchanged and unrecorded.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/message.h"
#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "metrics/analysis_stages.h"
#include "support/gait_recording.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

const std::string kDriver = "qumo::gt::GaitTrack::ProcessData()";

struct ConversionCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* name;
  std::function<void()> work;
  MessageCode code;
  std::string specificMessage;
};

class ProcessDataConverter : public ::testing::TestWithParam<ConversionCase> {};

// Runs `work` as the foot gait driver runs its stages: on the stage driver
// with the driver's name and failure policy, for an analyser of `run`.
void RunAsGaitDriver(const std::function<void()>& work, testing::GaitRun& run) {
  // Built before Run starts, so a refusal by the constructor would leave as thrown and not as a
  // converted stage failure.
  GaitTrack track(*run.monitorSet);
  AnalysisStages stages(track, kDriver, "", StageFailures::EveryFailureAsMessage);
  stages.Run([&] { stages.Stage("Work", work); });
}

TEST_P(ProcessDataConverter, TurnsTheExceptionIntoARecordedMessageFromTheDriver) {
  const ConversionCase& c = GetParam();
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  const testing::LogCapture log(8);
  const Message message = testing::ThrownMessage([&] { RunAsGaitDriver(c.work, *run); });
  EXPECT_EQ(message.code, c.code);
  EXPECT_EQ(message.specificMessage, c.specificMessage);
  EXPECT_EQ(message.origination, kDriver);
  // Exactly one entry per file: the failure passes through both Stage and Run, but must not be
  // recorded twice.
  EXPECT_EQ(testing::MessageCount(run->details, message.name), 1);
  EXPECT_EQ(testing::MessageCount(run->output, message.name), 1);
  EXPECT_TRUE(log.Contains(c.specificMessage));
}

// H5::Exception does not derive from std::exception, so the HDF5 cases need handling of their own;
// their text joins function and detail with " : ". The thrown 42 carries no text at all, hence the
// fixed sentence that names the driver.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessDataConverter,
    ::testing::Values(
        ConversionCase{"RuntimeError", [] { throw std::runtime_error("the stage ran out of road"); },
                       STD_EXCEPTION_CAUGHT, "the stage ran out of road"},
        ConversionCase{"MatrixLibraryBoundsError",
                       [] {
                         // Index 5 lies outside three elements. Armadillo throws here only while
                         // its bounds checks are compiled in; the text says Mat because its
                         // vectors derive from Mat.
                         const arma::vec v(3, arma::fill::zeros);
                         [[maybe_unused]] const double outside = v(5);
                       },
                       STD_EXCEPTION_CAUGHT, "Mat::operator(): index out of bounds"},
        ConversionCase{"MatrixLibrarySizeError",
                       [] {
                         const arma::mat a(2, 3, arma::fill::ones);
                         const arma::mat b(2, 3, arma::fill::ones);
                         // The inner sizes 3 and 2 differ. Storing the product in a matrix forces
                         // its evaluation, which a bare a * b would put off.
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
        ConversionCase{
            "SomethingElse", [] { throw 42; }, UNKNOWN_EXCEPTION_CAUGHT,
            "qumo::gt::GaitTrack::ProcessData() caught an unexpected exception that was not part of the standard "
            "library."}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(ProcessDataConverter, LogsTheHdfFunctionAndDetailSeparately) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  const testing::LogCapture log(8);
  testing::ThrownMessage(
      [&] { RunAsGaitDriver([] { throw H5::GroupIException("Group::openGroup", "no such group"); }, *run); });
  // This line joins the parts with ": " and the message text with " : ", so the table's log check
  // does not cover it.
  EXPECT_TRUE(log.Contains(kDriver + " caught an HDF5 library exception in Group::openGroup: no such group"));
}

TEST(ProcessDataConverter, PassesAMessageThroughUnchangedAndWritesNothing) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  const testing::LogCapture log(8);
  const Message message = testing::ThrownMessage([&] {
    RunAsGaitDriver(
        [] {
          Message stageFailure(INSUFFICIENT_RECORDING_DURATION);
          stageFailure.origination = "ValidateData(const std::string &filename)";
          stageFailure.specificMessage = "too short";
          throw stageFailure;
        },
        *run);
  });
  EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
  EXPECT_EQ(message.origination, "ValidateData(const std::string &filename)");
  EXPECT_EQ(message.specificMessage, "too short");
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
  EXPECT_FALSE(hdf::H5LinkExists(run->output, "/Messages"));
  // The files stay untouched, but the log still notes once which message ended the run.
  EXPECT_EQ(log.Count(kDriver + " ended with message INSUFFICIENT_RECORDING_DURATION."), 1);
}

TEST(ProcessDataConverter, WorkThatReturnsNormallyThrowsAndWritesNothing) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640));
  // Shows that the work was really called; a skipped stage would not throw either.
  bool ran = false;
  EXPECT_NO_THROW(RunAsGaitDriver([&] { ran = true; }, *run));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
}

TEST(ProcessDataConverter, WithoutFilesTheMessageIsStillThrown) {
  // The second argument leaves out both files, so there is nowhere to record the message;
  // conversion must not depend on them.
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(640), false);
  const Message message = testing::ThrownMessage([&] { RunAsGaitDriver([] { throw std::logic_error("bad"); }, *run); });
  EXPECT_EQ(message.code, STD_EXCEPTION_CAUGHT);
  EXPECT_EQ(message.specificMessage, "bad");
}

}  // namespace
}  // namespace qumo::gt
