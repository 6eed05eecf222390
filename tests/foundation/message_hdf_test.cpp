/*
 * Writes messages into newly created HDF5 files and reads the result back as group names and
 * attributes. The layout being held fixed is one group per message code under /Messages, carrying
 * the code's texts and a count, with one numbered child group per occurrence that holds the reason
 * and the origin. Messages arrive there through WriteToHDF or through AssertCondition, and
 * refusals are caught as Message exceptions and compared by code, origin and text. The tests share
 * no file, so a count starts from nothing unless the test itself plants one.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/scratch_file.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using qumo::testing::AttributeDouble;
using qumo::testing::AttributeString;
using qumo::testing::GroupMembers;
using qumo::testing::ScratchFile;
using qumo::testing::TempDirectory;
using qumo::testing::ThrownMessage;

// Fills the two texts that the constructor leaves empty, so that each occurrence carries its own
// reason and origin and can be told apart when read back. The remaining texts follow from the code
// alone.
Message Raised(MessageCode code, const std::string& why, const std::string& where) {
  Message message(code);
  message.specificMessage = why;
  message.origination = where;
  return message;
}

TEST(MessageWriteToHDF, RepeatedOccurrencesAreCountedAndKeptApart) {
  ScratchFile scratch;
  auto file = scratch.handle();
  for (int i = 1; i <= 3; ++i) {
    Raised(INVALID_ARGUMENT, "reason " + std::to_string(i), "f" + std::to_string(i)).WriteToHDF(file);
  }
  const std::string group = "/Messages/INVALID_ARGUMENT";
  EXPECT_EQ(GroupMembers(*file, "/Messages"), std::vector<std::string>{"INVALID_ARGUMENT"});
  // The counter is read back as a double although it counts whole occurrences; three writes give
  // 3.0.
  EXPECT_EQ(AttributeDouble(*file, group, "count"), 3.0);
  EXPECT_EQ(GroupMembers(*file, group),
            (std::vector<std::string>{"Occurrence00001", "Occurrence00002", "Occurrence00003"}));
  for (int i = 1; i <= 3; ++i) {
    // The fixed four zeros plus one digit make the five-digit number, so this way of building the
    // name holds only for i below 10.
    const std::string occurrence = group + "/Occurrence0000" + std::to_string(i);
    EXPECT_EQ(AttributeString(*file, occurrence, "specificMessage"), "reason " + std::to_string(i));
    EXPECT_EQ(AttributeString(*file, occurrence, "origination"), "f" + std::to_string(i));
  }
  // The texts that depend only on the code sit once on the code's group, not on each occurrence. A
  // freshly built message of the same code supplies the expected values.
  const Message reference(INVALID_ARGUMENT);
  EXPECT_EQ(AttributeString(*file, group, "messageCode"), "INVALID_ARGUMENT");
  EXPECT_EQ(AttributeString(*file, group, "message"), reference.message);
  EXPECT_EQ(AttributeString(*file, group, "developerMessage"), "Invalid Input Argument");
  EXPECT_EQ(AttributeString(*file, group, "genericMessage"), reference.genericMessage);
  EXPECT_EQ(AttributeString(*file, group, "recommendedAction"), reference.recommendedAction);
}

TEST(MessageWriteToHDF, CodesAndFilesCountSeparately) {
  TempDirectory dir;
  auto details = hdf::H5OpenFile(dir.File("details.h5"), H5F_ACC_TRUNC);
  auto output = hdf::H5OpenFile(dir.File("output.h5"), H5F_ACC_TRUNC);
  // LARGE_BIAS is written between two INVALID_ARGUMENT messages, so a counter shared by the codes
  // would give 3 for the last one instead of 2. The fourth message goes to the other file, where
  // the same code must start again at 1 and not continue at 3.
  Raised(INVALID_ARGUMENT, "a", "f").WriteToHDF(details);
  Raised(LARGE_BIAS, "b", "g").WriteToHDF(details);
  Raised(INVALID_ARGUMENT, "c", "h").WriteToHDF(details);
  Raised(INVALID_ARGUMENT, "d", "k").WriteToHDF(output);
  EXPECT_EQ(GroupMembers(*details, "/Messages"), (std::vector<std::string>{"INVALID_ARGUMENT", "LARGE_BIAS"}));
  EXPECT_EQ(AttributeDouble(*details, "/Messages/INVALID_ARGUMENT", "count"), 2.0);
  EXPECT_EQ(AttributeDouble(*details, "/Messages/LARGE_BIAS", "count"), 1.0);
  EXPECT_EQ(AttributeDouble(*output, "/Messages/INVALID_ARGUMENT", "count"), 1.0);
  EXPECT_EQ(AttributeString(*output, "/Messages/INVALID_ARGUMENT/Occurrence00001", "specificMessage"), "d");
}

TEST(MessageWriteToHDF, WideOccurrenceNumbersGrowTheName) {
  ScratchFile scratch;
  auto file = scratch.handle();
  // Plants the counter without any occurrence groups, so the next number can come only from the
  // attribute: 99999 is read, becomes 100000 and is used in the name. Five digits are therefore a
  // minimum width, and a sixth digit is neither cut off nor refused.
  hdf::WriteH5Attribute(file, "/Messages/LARGE_BIAS/count", 99999.0);
  Raised(LARGE_BIAS, "late", "f").WriteToHDF(file);
  EXPECT_EQ(AttributeDouble(*file, "/Messages/LARGE_BIAS", "count"), 100000.0);
  EXPECT_EQ(AttributeString(*file, "/Messages/LARGE_BIAS/Occurrence100000", "specificMessage"), "late");
}

TEST(MessageWriteToHDF, UnreadableCounterIsAnErrorNotARestart) {
  ScratchFile scratch;
  auto file = scratch.handle();
  Raised(LARGE_BIAS, "first", "f").WriteToHDF(file);
  // Replace the counter by one the integer read cannot convert.
  H5::Group group = file->openGroup("/Messages/LARGE_BIAS");
  // An HDF5 attribute keeps the type it was created with, so the numeric counter is removed before
  // a string takes over its name.
  group.removeAttr("count");
  hdf::WriteH5Attribute(file, "/Messages/LARGE_BIAS/count", std::string("broken"), false);

  // Treating the unreadable counter as zero would number this message 1 again and collide with the
  // occurrence already stored. The checks below therefore also confirm that the first occurrence
  // keeps its text and that no second one appeared.
  const Message thrown = ThrownMessage([&] { Raised(LARGE_BIAS, "second", "g").WriteToHDF(file); });
  EXPECT_EQ(thrown.code, INVALID_FILE);
  EXPECT_EQ(thrown.origination, "qumo::Message::WriteToHDF(std::shared_ptr<H5::H5File> h5file)");
  EXPECT_EQ(thrown.specificMessage, "The occurrence count /Messages/LARGE_BIAS/count exists but could not be read");
  EXPECT_EQ(AttributeString(*file, "/Messages/LARGE_BIAS/Occurrence00001", "specificMessage"), "first");
  EXPECT_EQ(GroupMembers(*file, "/Messages/LARGE_BIAS"), std::vector<std::string>{"Occurrence00001"});
}

TEST(MessageWriteToHDF, IncompleteMessagesAreRefusedBeforeWriting) {
  ScratchFile scratch;
  auto file = scratch.handle();
  // Three ways of being incomplete: no code at all, and a valid code with either its developer
  // text or its generic text emptied after construction. Each must be refused on its own.
  Message noCode;
  Message noTitle(LARGE_BIAS);
  noTitle.developerMessage.clear();
  Message noGeneric(LARGE_BIAS);
  noGeneric.genericMessage.clear();
  for (Message* message : {&noCode, &noTitle, &noGeneric}) {
    const Message thrown = ThrownMessage([&] { message->WriteToHDF(file); });
    EXPECT_EQ(thrown.code, INVALID_OBJECT);
    EXPECT_EQ(thrown.specificMessage, "Assertion check failed.");
    EXPECT_EQ(thrown.origination, "qumo::Message::WriteToHDF(std::shared_ptr<H5::H5File> h5file)");
  }
  // The refusal has to come before the first group is created, so even the parent group is missing
  // after three attempts.
  EXPECT_FALSE(hdf::H5LinkExists(file, "/Messages"));
}

TEST(MessageWriteToHDF, EmptyHandleWritesNothingEvenForCodeZero) {
  qumo::testing::LogCapture log(2);
  // The same default message is refused with INVALID_OBJECT when the file is real. Returning
  // quietly here shows that the handle is tested before the message is checked, and that the
  // leaving line is still logged on this early return.
  Message empty;
  EXPECT_NO_THROW(empty.WriteToHDF(nullptr));
  EXPECT_TRUE(log.Contains("h5file was invalid. Doing nothing and returning."));
  EXPECT_TRUE(log.Contains("Leaving  qumo::Message::WriteToHDF(std::shared_ptr<H5::H5File> h5file)"));
}

TEST(AssertConditionInFiles, WritesDetailsThenOutputAndThrows) {
  TempDirectory dir;
  auto details = hdf::H5OpenFile(dir.File("details.h5"), H5F_ACC_TRUNC);
  auto output = hdf::H5OpenFile(dir.File("output.h5"), H5F_ACC_TRUNC);
  qumo::testing::LogCapture log(8);
  // The output file comes before the details file in the argument list. The empty reason is
  // replaced by the default text, which must then show up in the log line and in the occurrence
  // stored in each file.
  const Message thrown = ThrownMessage([&] { AssertCondition(false, "f", output, details, INVALID_ARGUMENT, ""); });
  EXPECT_STREQ(thrown.what(), Message(INVALID_ARGUMENT).message.c_str());
  EXPECT_TRUE(log.Contains("Message INVALID_ARGUMENT from f because Assertion check failed."));
  for (const auto& file : {details, output}) {
    EXPECT_EQ(AttributeDouble(*file, "/Messages/INVALID_ARGUMENT", "count"), 1.0);
    EXPECT_EQ(AttributeString(*file, "/Messages/INVALID_ARGUMENT/Occurrence00001", "specificMessage"),
              "Assertion check failed.");
    EXPECT_EQ(AttributeString(*file, "/Messages/INVALID_ARGUMENT/Occurrence00001", "origination"), "f");
  }
  // Runs after the failing call on purpose: the count is already 1, so a write made while the
  // condition holds would raise it to 2.
  EXPECT_NO_THROW(AssertCondition(true, "f", output, details, INVALID_ARGUMENT, ""));
  EXPECT_EQ(AttributeDouble(*details, "/Messages/INVALID_ARGUMENT", "count"), 1.0);
}

}  // namespace
}  // namespace qumo
