// The handles that stand for library objects on the Java side. A handle is a
// registry number, never reused, so a deleted or stale handle can never name
// a later object. The registry holds the objects handed to Java as owned by
// shared ownership, and the views handed out into them (a list element, a
// record field, an array's pointer), each under the handle it came from. A
// view dies with its owner and whenever the list it points into changes its
// size or capacity. A call that found an object holds a share of it, so an
// object deleted on another thread meanwhile dies when that call returns.
// Every operation is O(log n) under one mutex.
//
// Each owned object also has a guard, shared by every view into it: a call
// that reads or changes a list, record or array holds the guards of the
// objects it touches (ExclusiveUse), so that threads that misuse one object
// at once are serialised instead of corrupting the heap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace qumo::java {

// The class of an object behind a handle; the name gives the messages.
enum class Kind : int {
  IntVector,
  DoubleVector,
  SampleVector,
  MetricVector,
  DoubleVectorVector,
  UserInfoVector,
  Sample,
  Metric,
  UserInfo,
  Feedback,
  GaitTrack,
  MTBI,
  UIntArray,
  IntArray,
  UCharArray,
  CharArray,
  UInt64Array,
  DoubleArray,
  UIntPointer,
  IntPointer,
  UCharPointer,
  UInt64Pointer,
  DoublePointer,
};
const char* KindName(Kind kind);

// An object found by its handle. `object` stays valid while `keep` lives.
// `length` is the element count of an array or pointer (0 otherwise).
// `guard` is the guard of the owned object it is, or lies in; `keep` keeps
// it too.
struct Found {
  void* object = nullptr;
  Kind kind = Kind::IntVector;
  std::size_t length = 0;
  std::int64_t handle = 0;
  std::shared_ptr<void> keep;
  std::mutex* guard = nullptr;
  bool view = false;
};

class HandleRegistry {
 public:
  // The process-wide registry of the binding.
  static HandleRegistry& Instance();

  // Registers an object handed to Java as owned; `address` is what the
  // handle stands for (the object itself, or an array's first element).
  std::int64_t Own(Kind kind, std::shared_ptr<void> object, void* address, std::size_t length = 0);
  template <typename T>
  std::int64_t Own(Kind kind, std::shared_ptr<T> object) {
    T* address = object.get();
    return Own(kind, std::shared_ptr<void>(std::move(object)), address);
  }

  // The view of `address` (inside the object of handle `parent`) as `kind`:
  // the same handle for the same view while it lives. Throws JavaFailure
  // (invalid handle) when the parent is gone.
  std::int64_t View(Kind kind, void* address, std::int64_t parent, std::size_t length = 0);

  // The object of `handle` when its class is one of `kinds`. Throws
  // JavaFailure: NullPointerException for handle 0 (`nullMessage`, or
  // "<Class> handle is null"), IllegalArgumentException "invalid <Class>
  // handle" for an unknown, deleted, stale or other-class handle; <Class>
  // is the first of `kinds`.
  Found Find(std::int64_t handle, std::initializer_list<Kind> kinds, const char* nullMessage = nullptr) const;

  // Ends the Java side's ownership (a delete method): nothing for handle 0;
  // throws JavaFailure "invalid <Class> handle", freeing nothing, for a view
  // or an unknown handle. The object dies when the last call using it ends,
  // outside the registry's lock.
  void Release(std::int64_t handle, Kind kind);

  // The object at `address` of class `kind` changed its size or capacity:
  // every view derived from any handle of it dies.
  void Changed(const void* address, Kind kind);

  // Throws JavaFailure "invalid <Class> handle" when the view `found` has
  // died since it was found (an owned object cannot move).
  void Confirm(const Found& found) const;

  // Handles registered (owned and views), for tests of growth.
  std::size_t Count() const;

 private:
  // An owned object with its guard, in one allocation.
  struct Guarded {
    std::mutex guard;
    std::shared_ptr<void> object;
  };
  struct Entry {
    Kind kind;
    void* address;
    std::size_t length;
    std::shared_ptr<void> keep;  // the Guarded of the owned object
    std::mutex* guard;
    std::int64_t parent;  // 0 for an owned object
    std::vector<std::int64_t> children;
  };
  using Key = std::tuple<const void*, int, std::int64_t>;  // address, kind, parent

  void EraseDescendants(Entry& entry);
  void EraseSubtree(std::int64_t handle);

  mutable std::mutex mutex_;
  std::int64_t next_ = 1;
  std::map<std::int64_t, Entry> entries_;
  std::map<Key, std::int64_t> byAddress_;
};

// Holds, for one call, the guards of the objects it touches: each guard once,
// in one order whatever the order of the arguments, so that two calls never
// wait for each other in a circle. Then every view is confirmed: a view that
// another thread's change killed between its look-up and the lock is refused
// ("invalid <Class> handle"). The objects' look-ups (Find) come first: the
// registry's own mutex is never taken while waiting for a guard. A null
// entry stands for an argument that is no object.
// At most three objects (no call touches more); nothing is allocated.
class ExclusiveUse {
 public:
  ExclusiveUse(const HandleRegistry& registry, std::initializer_list<const Found*> objects);
  ~ExclusiveUse();
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;

 private:
  void Unlock() noexcept;

  std::array<std::mutex*, 3> held_{};
  std::size_t count_ = 0;
};

}  // namespace qumo::java
