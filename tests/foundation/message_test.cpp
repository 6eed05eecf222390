/*
 * Checks how a message gets its texts from its code and how those texts behave afterwards under
 * reconfiguring, copying and throwing. A table pins the exact wording for some codes, while a
 * sweep over the integer values requires of every named code only that it has a unique name and
 * non-empty main texts. Codes outside the named range must fail with a Message of their own, and
 * AssertCondition is tested on top of that behaviour. It gets null file handles throughout, so
 * only the exception is observed.
 */
#include "foundation/message.h"

#include <gtest/gtest.h>

#include <set>

namespace qumo {
namespace {

// One row of expected texts. Rows are filled by position and five of the fields have the same
// type, so reordering the fields without reordering the rows still compiles but compares the wrong
// texts.
struct CodeTexts {
  MessageCode code;
  const char* name;
  const char* developerMessage;
  const char* genericMessage;
  const char* message;
  const char* recommendedAction;
};

// The escaped double quotes belong to the text itself: the expected action starts and ends with a
// quote character. Some other rows carry such quotes too, and removing them breaks the exact
// comparison.
const char* const kRedoOrSupport = "\"Redo the test. If the issue persists, contact technical support.\"";

// Rows whose texts are fixed by the product; every text must match exactly.
const CodeTexts kGivenCodes[] = {
    {ERRORS_IN_FILE, "ERRORS_IN_FILE", "Errors Detected in Recording",
     "Errors were detected for one of the sensors in the recording.", "Input file contained errors.", kRedoOrSupport},
    {UNKNOWN_ERROR, "UNKNOWN_ERROR", "Error Occurred of Unknown Cause",
     "An error occurred during the analysis of the recording. We could not determine the cause of the error.",
     "Unknown error.", kRedoOrSupport},
    {INVALID_SAMPLE_RATE, "INVALID_SAMPLE_RATE", "Incompatible Sample Rate",
     "The algorithm requires a specific sample rate, but the recording was made with a different sample rate.",
     "Incompatible sample rate detected.", "Reconfigure hardware and redo the test."},
    {NO_GYROSCOPE_BIAS_REMOVAL, "NO_GYROSCOPE_BIAS_REMOVAL", "No Gyroscope Bias Removal",
     "The gyroscope bias could not be estimated and removed, probably because the recording did not contain a "
     "brief period when the sensor was still. This may diminish accuracy of the algorithm output, but the "
     "algorithm will still produce an output normally without the bias removal.",
     "\"Gyroscope bias not removed, still period may not have been detected.\"", kRedoOrSupport},
    {INVALID_ARGUMENT, "INVALID_ARGUMENT", "Invalid Input Argument",
     "The input argument to a function or method was invalid.", "Input argument invalid.", kRedoOrSupport},
    {INVALID_TIMESTAMPS, "INVALID_TIMESTAMPS", "Invalid Time Stamps",
     "The time stamps in the file were invalid in some way.", "Time stamps invalid.",
     "\"Ensure computer is set to the correct date, time, and location, Reconfigure hardware and redo the "
     "test.\""},
    {INVALID_OBJECT, "INVALID_OBJECT", "Detected Object with Invalid Properties ",
     "One or more of the properties of the object were invalid.", "Object properties invalid.", kRedoOrSupport},
    {UNSYNCHRONIZED_SENSORS, "UNSYNCHRONIZED_SENSORS", "Unsynchronized Sensors",
     "The sensors were not as synchronized with sufficient accuracy for the algorithm.", "Sensors not synchronized.",
     "\"Reconfigure hardware, make sure all sensors and access point are flashing green. Redo test. If the "
     "issue persists, contact technical support.\""},
    {STD_RUNTIME_EXCEPTION_CAUGHT, "STD_RUNTIME_EXCEPTION_CAUGHT", "Caught a Standard Library Exception",
     "A runtime error from the C++ standard library was caught.", "Analysis error encountered.", kRedoOrSupport},
    {STD_EXCEPTION_CAUGHT, "STD_EXCEPTION_CAUGHT", "Caught a Standard Library Runtime Exception",
     "A generic exception from the C++ standard library was caught.", "Analysis error encountered.", kRedoOrSupport},
    {ALGORITHM_REQUESTED_UNREQUIRED_SENSOR, "ALGORITHM_REQUESTED_UNREQUIRED_SENSOR",
     "Algorithm Requested an Unrequired Sensor",
     "An algorithm tried to read data from a sensor that was not specified in the sensor requirements.",
     "An algorithm tried to read data from a sensor that was not specified in the sensor requirements.", ""},
};

TEST(MessageTest, GivenCodesCarryTheirExactTexts) {
  for (const auto& expected : kGivenCodes) {
    SCOPED_TRACE(expected.name);
    const Message message(expected.code);
    EXPECT_EQ(message.code, expected.code);
    EXPECT_EQ(message.name, expected.name);
    EXPECT_EQ(message.developerMessage, expected.developerMessage);
    EXPECT_EQ(message.genericMessage, expected.genericMessage);
    EXPECT_EQ(message.message, expected.message);
    // The exception text is the message field, not the developer or generic text. It is a C
    // string, so it is compared by content and not by pointer.
    EXPECT_STREQ(message.what(), expected.message);
    EXPECT_EQ(message.recommendedAction, expected.recommendedAction);
    // The reason and the origin describe a single occurrence, so construction from a code must
    // leave both empty for the caller to fill.
    EXPECT_TRUE(message.specificMessage.empty());
    EXPECT_TRUE(message.origination.empty());
  }
}

// Every code, enumerated as the code table writer does, names itself and has
// non-empty built-in and user texts; names are unique.
TEST(MessageTest, EveryNamedCodeConfigures) {
  std::set<std::string> names;
  // Starts at 1 because 0 is NO_MESSAGE, which has no texts, and stops before the end marker,
  // which is not a code itself. The recommended action is not required in the loop, since one code
  // in the table above has an empty one.
  for (int value = 1; value < GetMessageInteger(MESSAGE_CODE_END); ++value) {
    const Message message(static_cast<MessageCode>(value));
    SCOPED_TRACE(message.name);
    EXPECT_EQ(message.MessageInteger(), value);
    EXPECT_FALSE(message.name.empty());
    EXPECT_FALSE(message.developerMessage.empty());
    EXPECT_FALSE(message.genericMessage.empty());
    EXPECT_FALSE(message.message.empty());
    // insert reports false in second when the name is already in the set, so two codes sharing a
    // name fail at the later one.
    EXPECT_TRUE(names.insert(message.name).second);
  }
  // With 54 unique names from consecutive values starting at 1, the end marker is 55. Adding a
  // code changes this number and also makes 55 a valid code, which the test of unknown codes below
  // relies on being invalid.
  EXPECT_EQ(names.size(), 54u);
  EXPECT_EQ(Message(WRONG_SENSOR_LOCATION).name, "WRONG_SENSOR_LOCATION");
  EXPECT_EQ(Message(INCOMPLETE_TRANSITION).name, "INCOMPLETE_TRANSITION");
  // Pins one integer value, because a shift in the numbering would leave names unique and the
  // total unchanged, and so pass the loop.
  EXPECT_EQ(Message(KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW).MessageInteger(), 44);
}

// Without a code the exception text is an empty string and not a null pointer, so what() can be
// used on a default message.
TEST(MessageTest, DefaultMessageIsEmpty) {
  const Message message;
  EXPECT_EQ(message.code, NO_MESSAGE);
  EXPECT_STREQ(message.what(), "");
  EXPECT_EQ(message.MessageInteger(), 0);
}

TEST(MessageTest, ConfigureWithNoMessageClearsTextsButKeepsUserText) {
  Message message(INVALID_ARGUMENT);
  message.specificMessage = "reason";
  message.origination = "f";
  // Going back to no code does not equal a newly built default message. The reason and the origin
  // are cleared along with the code's other texts, but the message field keeps the wording of the
  // previous code, as the last check shows.
  message.Configure(NO_MESSAGE);
  EXPECT_EQ(message.code, NO_MESSAGE);
  EXPECT_TRUE(message.name.empty());
  EXPECT_TRUE(message.developerMessage.empty());
  EXPECT_TRUE(message.genericMessage.empty());
  EXPECT_TRUE(message.recommendedAction.empty());
  EXPECT_TRUE(message.specificMessage.empty());
  EXPECT_TRUE(message.origination.empty());
  EXPECT_EQ(message.message, "Input argument invalid.");
}

TEST(MessageTest, UnknownCodeThrowsInvalidObject) {
  // 55 is the first value after the named codes, 56 and 1000 lie further out, and -1 lies below
  // the range.
  for (int value : {55, 56, 1000, -1}) {
    SCOPED_TRACE(value);
    try {
      Message message(static_cast<MessageCode>(value));
      // Without this line a constructor that accepted the value would let the test pass. FAIL
      // records the failure and returns; it throws nothing that the handler below could catch.
      FAIL() << "no exception";
    } catch (const Message& failure) {
      // The failure is itself a Message, so INVALID_OBJECT must always be configurable; the code
      // that was asked for is not the one reported.
      EXPECT_EQ(failure.code, INVALID_OBJECT);
      EXPECT_EQ(failure.origination, "qumo::Message::ReadPropertiesFromRegistry()");
      // The parentheses are empty because a value outside the table has no name to print.
      EXPECT_EQ(failure.specificMessage,
                "This function was probably called with a message name () that is not in the message CSV file.");
    }
  }
}

TEST(MessageTest, CopiesAreIndependent) {
  Message original(LARGE_BIAS);
  original.specificMessage = "bias";
  original.origination = "here";
  Message copy(original);
  Message assigned;
  assigned = original;
  // Copy construction and copy assignment are separate paths, so both results are compared field
  // by field. A field added to the message needs a line here, or its loss in either path goes
  // unnoticed.
  for (Message* duplicate : {&copy, &assigned}) {
    EXPECT_EQ(duplicate->code, original.code);
    EXPECT_EQ(duplicate->name, original.name);
    EXPECT_EQ(duplicate->message, original.message);
    EXPECT_EQ(duplicate->developerMessage, original.developerMessage);
    EXPECT_EQ(duplicate->genericMessage, original.genericMessage);
    EXPECT_EQ(duplicate->recommendedAction, original.recommendedAction);
    EXPECT_EQ(duplicate->specificMessage, original.specificMessage);
    EXPECT_EQ(duplicate->origination, original.origination);
  }
  // Changes the copy both by direct assignment and by Configure, which replaces the code. Neither
  // change may reach the original or the other duplicate.
  copy.specificMessage = "changed";
  copy.Configure(INVALID_FILE);
  EXPECT_EQ(original.specificMessage, "bias");
  EXPECT_EQ(original.code, LARGE_BIAS);
  EXPECT_EQ(assigned.code, LARGE_BIAS);
}

TEST(AssertConditionTest, TrueConditionDoesNothing) {
  EXPECT_NO_THROW(AssertCondition(true, "f", nullptr, nullptr, INVALID_ARGUMENT, ""));
  // Not even the code is looked at while the condition holds.
  EXPECT_NO_THROW(AssertCondition(true, "f", nullptr, nullptr, static_cast<MessageCode>(99), ""));
}

TEST(AssertConditionTest, FalseConditionThrowsConfiguredMessage) {
  struct Case {
    const char* text;
    const char* expectedSpecific;
  };
  // An empty reason is replaced by the default text, while a non-empty one is passed on unchanged.
  for (const Case& c : {Case{"", "Assertion check failed."}, Case{"Too short.", "Too short."}}) {
    try {
      // Both file handles are null, and the exception must still be thrown: having nowhere to
      // write does not suppress the failure.
      AssertCondition(false, "void qumo::f()", nullptr, nullptr, INVALID_ARGUMENT, c.text);
      FAIL() << "no exception";
    } catch (const Message& thrown) {
      EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
      EXPECT_EQ(thrown.origination, "void qumo::f()");
      EXPECT_EQ(thrown.specificMessage, c.expectedSpecific);
      EXPECT_STREQ(thrown.what(), "Input argument invalid.");
    }
  }
}

TEST(AssertConditionTest, InvalidCodeThrowsInvalidObjectInstead) {
  try {
    // 60 lies beyond the last named code, so no message can be configured for it. The caller
    // receives the error about the code instead of the one it asked for, and its reason is lost.
    AssertCondition(false, "f", nullptr, nullptr, static_cast<MessageCode>(60), "reason");
    FAIL() << "no exception";
  } catch (const Message& thrown) {
    EXPECT_EQ(thrown.code, INVALID_OBJECT);
    EXPECT_NE(thrown.specificMessage, "reason");
  }
}

}  // namespace
}  // namespace qumo
