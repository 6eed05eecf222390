// Failures at the Java boundary. No C++ exception may unwind through a native
// method's frame, so every native catches everything and turns it into one
// Java exception: DescribeFailure gives the code of the exception table and
// the message for the exception in flight.
#pragma once

#include <exception>
#include <string>

namespace qumo::java {

// The codes of the exception table (each names a Java exception class).
enum JavaExceptionCode : int {
  kJavaOutOfMemoryError = 1,
  kJavaIOException = 2,
  kJavaRuntimeException = 3,
  kJavaIndexOutOfBoundsException = 4,
  kJavaArithmeticException = 5,
  kJavaIllegalArgumentException = 6,
  kJavaNullPointerException = 7,
  kJavaDirectorPureVirtual = 8,
  kJavaUnknownError = 9,
  kJavaIllegalStateException = 10,
};

// A failure the binding detects itself (a null or invalid handle, an index
// out of range), carrying the code of its Java exception.
struct JavaFailure {
  int code;
  std::string message;
};

// A Java exception is already pending (raised by the virtual machine during a
// call into it): the native returns at once and raises nothing more.
struct JavaExceptionPending {};

// What to raise for `failure`: code and message. A JavaExceptionPending
// gives code 0 (raise nothing). Library messages give "NAME (number): "
// followed by their specific text.
JavaFailure DescribeFailure(std::exception_ptr failure);

}  // namespace qumo::java
