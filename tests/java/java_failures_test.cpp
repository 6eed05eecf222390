// Every failure a native can meet becomes one entry of the exception table.
#include "java/java_failures.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/message.h"

namespace qumo::java {
namespace {

// One row of the table: raise must throw, code and message are what DescribeFailure has to give
// back for it, and what only labels the row in a failing trace.
struct FailureCase {
  std::string what;
  std::function<void()> raise;
  int code;
  std::string message;
};

TEST(JavaFailures, EachKindMapsToItsJavaException) {
  // The standard exceptions here all derive from std::exception, so a mapping that tried the base
  // class before bad_alloc, out_of_range or invalid_argument would fail those rows.
  const FailureCase cases[] = {
      {"allocation", [] { throw std::bad_alloc(); }, kJavaOutOfMemoryError, "std::bad_alloc"},
      {"own check",
       [] {
         // A JavaFailure already carries its code and text, and both must come through unchanged.
         throw JavaFailure{kJavaNullPointerException, "null string"};
       },
       kJavaNullPointerException, "null string"},
      {"index", [] { throw std::out_of_range("vector index out of range"); }, kJavaIndexOutOfBoundsException,
       "vector index out of range"},
      {"length", [] { throw std::length_error("vector::reserve"); }, kJavaIndexOutOfBoundsException, "vector::reserve"},
      {"argument", [] { throw std::invalid_argument("negative sensor identifier"); }, kJavaIllegalArgumentException,
       "negative sensor identifier"},
      {"library message", [] { Raise("Test()", UNDEVELOPED_FUNCTIONALITY, "log level verbose"); },
       kJavaRuntimeException,
       "UNDEVELOPED_FUNCTIONALITY (" + std::to_string(int(UNDEVELOPED_FUNCTIONALITY)) + "): log level verbose"},
      {"HDF5", [] { throw H5::FileIException("H5File::H5File", "unable to open file"); }, kJavaRuntimeException,
       "unable to open file"},
      {"other standard", [] { throw std::runtime_error("disk full"); }, kJavaRuntimeException, "disk full"},
      {"anything else", [] { throw 42; }, kJavaUnknownError, "unknown native error"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::exception_ptr failure;
    try {
      c.raise();
    } catch (...) {
      // The catch-all is needed because one row throws a plain int. The pointer keeps the
      // exception alive after the handler ends, so it can be described outside it.
      failure = std::current_exception();
    }
    const JavaFailure described = DescribeFailure(failure);
    EXPECT_EQ(described.code, c.code);
    EXPECT_EQ(described.message, c.message);
  }
}

// Code 0 is the answer that asks for no new exception, since one is already pending on the Java
// side.
TEST(JavaFailures, APendingJavaExceptionRaisesNothingMore) {
  EXPECT_EQ(DescribeFailure(std::make_exception_ptr(JavaExceptionPending{})).code, 0);
}

}  // namespace
}  // namespace qumo::java
