// Memory that runs out inside the HDF5 library. Its failure paths lose
// blocks, free some twice, write into blocks they freed and leave half-made
// state, so that what it does next may crash, write damage into a file or
// end the process from inside the library: once an allocation has failed
// inside it, the HDF5 library of the process is not trusted any more. Such a
// failure shows in the error stack of a failed call of this library's own
// (hdf_library_calls.h); in the programs, the HDF5 library's allocators are
// watched themselves (apps/exhaustion_ending/), before it sees the null.
//
// A request that no sound file makes is no exhaustion: nothing at all (a
// size a damaged header declares as 0, which the library answers with a
// null) or more than the machine holds (only a damaged file declares such a
// size). The call that fails for it fails for the file.
#pragma once

#include <cstddef>
#include <string>

namespace qumo::hdf {

// Notes an allocation that failed inside the HDF5 library: memory exhaustion
// after which the process cannot go on (NoteUnrecoverableMemoryExhaustion,
// foundation/memory_exhaustion.h), and from now on the HDF5 library of this
// process is not trusted.
void NoteHdfAllocationFailure() noexcept;

// Whether no allocation has failed inside the HDF5 library of this process.
bool HdfLibraryTrusted() noexcept;

// Refuses work that would use the HDF5 library of this process after it lost
// an allocation (a run; a real-time engine's details file) with
// STD_EXCEPTION_CAUGHT from `functionName`, saying so and what to do.
void RefuseIfHdfLibraryUntrusted(const std::string& functionName);

// The answers of the HDF5 library's allocators judged, for the watch of
// those allocators: a null for a request no sound file makes is noted for
// the call that fails for it, any other null is NoteHdfAllocationFailure.
// Each returns the answer it was given. An allocation of `size` bytes (its
// malloc and calloc); a reallocation to `size` bytes (0 frees the block and
// answers null); a copy of `text` (its strdup and xstrdup: null for no text).
void* JudgeHdfAllocation(void* memory, std::size_t size) noexcept;
void* JudgeHdfReallocation(void* memory, std::size_t size) noexcept;
char* JudgeHdfCopy(char* copy, const char* text) noexcept;

// Whether the calling thread had a request no sound file makes answered with
// a null since this was last asked: the error handling of the call that
// fails for it asks.
bool TakeRequestNoSoundFileMakes() noexcept;

// Whether a call of this library's failed in the calling thread for a request
// no sound file makes since this was last asked: the file it read declares
// what no sound file does.
bool TakeCallFailedForTheFile() noexcept;
void NoteCallFailedForTheFile() noexcept;

}  // namespace qumo::hdf
