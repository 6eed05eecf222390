// The faults: the signals raised by the instruction or the call that failed
// (SEGV, BUS, FPE, ILL) and those the failing thread raises at once (ABRT,
// TRAP, SYS). The thread cannot go on past one, so nothing that makes
// signals wait may hold a fault back: it would run on into the failure again
// or hang.
#pragma once

namespace qumo {

bool IsFaultSignal(int signal);

}  // namespace qumo
