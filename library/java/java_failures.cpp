/*
 * Rethrows a captured exception and picks the code and text of the Java exception to raise, by
 * trying handlers from the specific to the general. The pointer must hold an exception, since
 * rethrowing a null one is undefined.
 */
#include "java/java_failures.h"

#include <H5Cpp.h>

#include <new>
#include <stdexcept>

#include "foundation/message.h"

namespace qumo::java {

JavaFailure DescribeFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const JavaFailure& own) {
    return own;
  } catch (const JavaExceptionPending&) {
    return {0, ""};
  } catch (const std::bad_alloc& e) {
    // This type and the three standard ones below derive from std::exception, so their handlers
    // must stay above the general one or they would all become kJavaRuntimeException.
    return {kJavaOutOfMemoryError, e.what()};
  } catch (const std::out_of_range& e) {
    return {kJavaIndexOutOfBoundsException, e.what()};
  } catch (const std::length_error& e) {
    return {kJavaIndexOutOfBoundsException, e.what()};
  } catch (const std::invalid_argument& e) {
    return {kJavaIllegalArgumentException, e.what()};
  } catch (const Message& message) {
    return {kJavaRuntimeException,
            message.name + " (" + std::to_string(message.MessageInteger()) + "): " + message.specificMessage};
  } catch (const H5::Exception& e) {
    return {kJavaRuntimeException, e.getDetailMsg()};
  } catch (const std::exception& e) {
    return {kJavaRuntimeException, e.what()};
  } catch (...) {
    return {kJavaUnknownError, "unknown native error"};
  }
}

}  // namespace qumo::java
