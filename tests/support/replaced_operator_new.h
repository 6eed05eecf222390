// Every form of operator new and operator delete, replaced for an allocator
// of a test's own. Included by exactly one source file of a program or a
// preloaded library (the operators are defined here, not declared), which
// defines:
//
//   void* qumo::testing::TakeBlockForNew(std::size_t bytes, std::size_t alignment) noexcept;
//
// which returns a block taken from the C library's allocators (malloc, or
// posix_memalign for an alignment above the default) or nullptr for one
// that found no memory. A null answer is met as the C++ library's operator
// new meets it: the new-handler, then std::bad_alloc; every block is given
// back with free() (the sanitizers' operator delete would call a block from
// malloc a mismatch).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace qumo::testing {

void* TakeBlockForNew(std::size_t bytes, std::size_t alignment) noexcept;

namespace replaced_new {

inline void* NewBlock(std::size_t bytes, std::size_t alignment) {
  if (bytes == 0) {
    bytes = 1;
  }
  while (true) {
    if (void* memory = TakeBlockForNew(bytes, alignment); memory != nullptr) {
      return memory;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

inline void* NewBlockOrNull(std::size_t bytes, std::size_t alignment) noexcept {
  try {
    return NewBlock(bytes, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

constexpr std::size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace replaced_new
}  // namespace qumo::testing

void* operator new(std::size_t bytes) {
  return qumo::testing::replaced_new::NewBlock(bytes, qumo::testing::replaced_new::kDefault);
}
void* operator new[](std::size_t bytes) {
  return qumo::testing::replaced_new::NewBlock(bytes, qumo::testing::replaced_new::kDefault);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return qumo::testing::replaced_new::NewBlockOrNull(bytes, qumo::testing::replaced_new::kDefault);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return qumo::testing::replaced_new::NewBlockOrNull(bytes, qumo::testing::replaced_new::kDefault);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return qumo::testing::replaced_new::NewBlock(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return qumo::testing::replaced_new::NewBlock(bytes, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return qumo::testing::replaced_new::NewBlockOrNull(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return qumo::testing::replaced_new::NewBlockOrNull(bytes, static_cast<std::size_t>(alignment));
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
