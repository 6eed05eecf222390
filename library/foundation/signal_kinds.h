// What each signal does to a process, for those that must treat signals by
// kind (a run's stop, the sections that make signals wait, the reading of
// a damaged file in a process of its own):
// - the faults: the signals raised by the instruction or the call that
//   failed (SEGV, BUS, FPE, ILL) and those the failing thread raises at once
//   (ABRT, TRAP, SYS). The thread cannot go on past one, so nothing that
//   makes signals wait may hold a fault back: it would run on into the
//   failure again or hang;
// - the requests to stop: TERM (kill), INT (Ctrl-C) and HUP (a closed
//   terminal);
// - the stop signals: the requests and every other signal that ends a
//   process by default but the faults (QUIT, USR1, USR2, ALRM, VTALRM,
//   PROF, IO, PWR, XCPU, XFSZ, PIPE, STKFLT, the real-time signals). A
//   process that ended by one was stopped; one that ended by a fault
//   crashed.
#pragma once

namespace qumo {

bool IsFaultSignal(int signal);
bool IsStopRequest(int signal);
bool IsStopSignal(int signal);

}  // namespace qumo
