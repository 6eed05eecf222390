// How the foot gait pipeline lets a failure out: only as a qumo::Message, so
// that its callers (the test classes, the gait bout detector) handle one kind
// of failure and every failure is recorded in the run's files.
#pragma once

#include <functional>
#include <memory>

namespace H5 {
class H5File;
}

namespace qumo::gt {

// Runs `work` on behalf of the pipeline driver. A qumo::Message that leaves it
// is logged and rethrown unchanged (its raiser has already recorded it). Any
// other exception becomes a message from the driver: an exception of the HDF5
// library H5_EXCEPTION_CAUGHT with the HDF5 function name and detail text, a
// standard exception (the matrix library's included) STD_EXCEPTION_CAUGHT
// with its text, anything else UNKNOWN_EXCEPTION_CAUGHT; it is written to the
// details file and then the output file (an empty handle writes nothing),
// logged and thrown.
void RunLettingOnlyMessagesOut(const std::function<void()>& work, std::shared_ptr<H5::H5File> outputFile,
                               std::shared_ptr<H5::H5File> detailsFile);

}  // namespace qumo::gt
