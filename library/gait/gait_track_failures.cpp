/*
 * Runs a piece of work and turns whatever exception leaves it into one kind of message, choosing
 * the code and text by the exception's type.
 */
#include "gait/gait_track_failures.h"

#include <H5Cpp.h>

#include <exception>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo::gt {

void RunLettingOnlyMessagesOut(const std::function<void()>& work, std::shared_ptr<H5::H5File> outputFile,
                               std::shared_ptr<H5::H5File> detailsFile) {
  // Names the pipeline driver, not this function, so converted failures are reported as the
  // driver's.
  static const std::string kFunctionName = "qumo::gt::GaitTrack::ProcessData()";
  try {
    work();
  } catch (const Message&) {
    QUMO_LOG_ERROR << "GaitTrack::ProcessData() Caught an qumo::Message. Rethrowing.";
    // The handlers are tried in order, so this one must stay ahead of the catch-all, which would
    // otherwise wrap the message again.
    throw;
  } catch (const H5::Exception& error) {
    // Every HDF5 failure, not only the file interface's: all of them carry
    // the library's function name and detail text.
    QUMO_LOG_ERROR << "GaitTrack::ProcessData() Caught an H5 file exception error. Probably something to do with "
                      "the HDF libraries.";
    QUMO_LOG_ERROR << "Function name:    " << error.getFuncName();
    QUMO_LOG_ERROR << "Detailed message: " << error.getDetailMsg();
    // What is raised inside a handler is not caught by the handlers below it, so the new message
    // goes straight to the caller.
    Raise(kFunctionName, outputFile, detailsFile, H5_EXCEPTION_CAUGHT,
          error.getFuncName() + " : " + error.getDetailMsg());
  } catch (const std::exception& error) {
    Raise(kFunctionName, outputFile, detailsFile, STD_EXCEPTION_CAUGHT, error.what());
  } catch (...) {
    Raise(kFunctionName, outputFile, detailsFile, UNKNOWN_EXCEPTION_CAUGHT,
          "GaitTrack caught an unexpected exception that was not part of the standard library.");
  }
}

}  // namespace qumo::gt
