/*
 * Sorts the null answers of the HDF5 library's allocators into two outcomes. Real exhaustion
 * lowers one atomic flag for the whole process, which nothing here raises again, so later work can
 * be refused. A request no sound file makes sets only a flag of the calling thread, which the Take
 * functions read and clear in one step.
 */
#include "hdf/hdf_memory_exhaustion.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_internal.h"

namespace qumo::hdf {
namespace {

std::atomic<bool> trusted{true};

thread_local bool requestNoSoundFileMakes = false;
thread_local bool callFailedForTheFile = false;

}  // namespace

void NoteHdfAllocationFailure() noexcept {
  trusted.store(false);
  NoteUnrecoverableMemoryExhaustion();
}

bool HdfLibraryTrusted() noexcept { return trusted.load(); }

void RefuseIfHdfLibraryUntrusted(const std::string& functionName) {
  AssertCondition(HdfLibraryTrusted(), functionName, STD_EXCEPTION_CAUGHT,
                  "The HDF5 library of this process cannot be trusted since an earlier run ran out of memory inside "
                  "it: this process writes no more HDF5 files. Nothing was replaced. Run it again in a new process "
                  "(start the program again), with more memory.");
}

void* JudgeHdfAllocation(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) {
    // The bound is strict: a failed request for exactly the machine's memory still counts as
    // exhaustion.
    if (size == 0 || size > internal::MachineMemoryBytes()) {
      requestNoSoundFileMakes = true;
    } else {
      NoteHdfAllocationFailure();
    }
  }
  return memory;
}

void* JudgeHdfReallocation(void* memory, std::size_t size) noexcept {
  // A null is the normal answer to size 0 here, so it must not reach JudgeHdfAllocation, which
  // would set the thread's flag for it.
  return size == 0 ? memory : JudgeHdfAllocation(memory, size);
}

char* JudgeHdfCopy(char* copy, const char* text) noexcept {
  // The size includes the terminator, so "abc" is judged as 4 bytes and even an empty text as 1,
  // never as a request for nothing.
  return text == nullptr ? copy : static_cast<char*>(JudgeHdfAllocation(copy, std::strlen(text) + 1));
}

bool TakeRequestNoSoundFileMakes() noexcept { return std::exchange(requestNoSoundFileMakes, false); }

void NoteCallFailedForTheFile() noexcept { callFailedForTheFile = true; }

bool TakeCallFailedForTheFile() noexcept { return std::exchange(callFailedForTheFile, false); }

}  // namespace qumo::hdf
