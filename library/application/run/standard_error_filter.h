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
// - What is held is written out however the run ends: at the report, when
//   the filter ends (an exception that leaves the run), and when a signal or
//   a crash ends the process (stop_signals.h). It goes to descriptor 2, and
//   waits for a reader with every signal free to act: once a stop signal has
//   come, no longer than a bound (held_standard_error.h).
// - What is held has a bound (held_standard_error.h), so that a run that
//   prints without end does not fill the memory: a line that would pass it
//   writes out what is held, then itself, and nothing is held for the rest of
//   the run (the report then comes after what the run printed, as printed).
// Lines are judged whole; a part line waits for its end, the report or the
// filter's end (a line longer than the bound goes out as it comes). One
// filter at a time in a process: the run's.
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

  // From now on, lines are held (unless the bound has been passed).
  void Hold();
  // Writes `report` (none when empty) to the standard error, then what is
  // held until now; nothing is held from then on.
  void ReportFirst(const std::string& report);

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

// For a child forked while a run lasted (its fork handler): std::cerr writes
// to its own buffer again, not into the parent's held text.
void ForgetStandardErrorFilterInForkedChild();

}  // namespace qumo
