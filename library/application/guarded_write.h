// One write of a failure's traces into the output or details file (a
// message, a note, the error status): one that fails, on a full disk say,
// must neither keep the others from being made nor replace the status being
// reported, so it is only logged. What could not be written keeps the run's
// files out in the end (run_file_keeping.h).
#pragma once

#include <functional>

namespace qumo {

void WriteGuarded(const std::function<void()>& write);

}  // namespace qumo
