// The standard error of a run carries what the person running it can act
// on, in the order that explains it:
// - The HDF5 C++ interface reports a failed close from its destructors
//   ("DataSet::~DataSet - H5Dclose failed"), which after a refused write
//   only repeats what the run reports itself; such lines go to the log.
// - A run whose files cannot be kept ends with the report of the files it
//   could not write (status 48), whose cause may show only when the files are
//   written out at the end. So from the creation of the run's files on, what
//   the run prints is held until they are kept (then it is written out as it
//   came) or not (then it follows the report).
// Lines are judged whole; a part line waits for its end or for the filter's.
#pragma once

#include <memory>
#include <string>

namespace qumo {

class StandardErrorFilter {
 public:
  // Puts the filter in front of std::cerr's buffer.
  StandardErrorFilter();
  // Puts std::cerr's own buffer back, writing out what is held.
  ~StandardErrorFilter();
  StandardErrorFilter(const StandardErrorFilter&) = delete;
  StandardErrorFilter& operator=(const StandardErrorFilter&) = delete;

  // From now on, lines are held.
  void Hold();
  // Writes `report` (none when empty) to the standard error, then the lines
  // held until now; nothing is held from then on.
  void ReportFirst(const std::string& report);

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace qumo
