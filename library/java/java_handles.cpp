/*
 * Keeps two maps under one mutex: entries_ leads from a handle to its object, and byAddress_ leads
 * from address, kind and parent back to the handle. Own adds a root, View hangs a child below an
 * existing entry, and Release and Changed cut subtrees off again, so the two maps must be edited
 * together. A native call first uses Find, which gives it a share of the object, and then builds
 * an ExclusiveUse, which locks the guards and confirms that the views found are still registered.
 */
#include "java/java_handles.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "java/java_failures.h"

namespace qumo::java {

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::IntVector:
      return "IntVector";
    case Kind::DoubleVector:
      return "DoubleVector";
    case Kind::SampleVector:
      return "SampleVector";
    case Kind::MetricVector:
      return "MetricVector";
    case Kind::DoubleVectorVector:
      return "DoubleVectorVector";
    case Kind::UserInfoVector:
      return "UserInfoVector";
    case Kind::Sample:
      return "Sample";
    case Kind::Metric:
      return "Metric";
    case Kind::UserInfo:
      return "UserInfo";
    case Kind::Feedback:
      return "Feedback";
    case Kind::GaitTrack:
      return "GaitTrack";
    case Kind::MTBI:
      return "MTBI";
    case Kind::UIntArray:
      return "UIntArray";
    case Kind::IntArray:
      return "IntArray";
    case Kind::UCharArray:
      return "UCharArray";
    case Kind::CharArray:
      return "CharArray";
    case Kind::UInt64Array:
      return "UInt64Array";
    case Kind::DoubleArray:
      return "DoubleArray";
    case Kind::UIntPointer:
      return "UIntPointer";
    case Kind::IntPointer:
      return "IntPointer";
    case Kind::UCharPointer:
      return "UCharPointer";
    case Kind::UInt64Pointer:
      return "UInt64Pointer";
    case Kind::DoublePointer:
      return "DoublePointer";
  }
  // Reached by a value outside the enumerators, for instance one cast from an integer.
  return "object";
}

HandleRegistry& HandleRegistry::Instance() {
  // Never destroyed: a virtual machine thread may still call a native while
  // the process exits and runs the destructors of statics.
  static HandleRegistry* const registry = new HandleRegistry();
  return *registry;
}

std::int64_t HandleRegistry::Own(Kind kind, std::shared_ptr<void> object, void* address, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counting starts at 1, which leaves 0 free to mean both the null handle and "no parent".
  const std::int64_t handle = next_++;
  auto guarded = std::make_shared<Guarded>();
  guarded->object = std::move(object);
  // Taken before `guarded` is moved into the entry, because the move leaves the local pointer
  // empty. The mutex itself stays where it is on the heap.
  std::mutex* guard = &guarded->guard;
  entries_.emplace(handle, Entry{kind, address, length, std::move(guarded), guard, 0, {}});
  byAddress_.emplace(Key{address, static_cast<int>(kind), 0}, handle);
  return handle;
}

std::int64_t HandleRegistry::View(Kind kind, void* address, std::int64_t parent, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto owner = entries_.find(parent);
  if (owner == entries_.end()) {
    throw JavaFailure{kJavaIllegalArgumentException, std::string("invalid ") + KindName(kind) + " handle"};
  }
  // The parent is part of the key, so one element reached through two parents gets two handles,
  // and each dies with its own parent.
  const Key key{address, static_cast<int>(kind), parent};
  const auto known = byAddress_.find(key);
  if (known != byAddress_.end()) {
    return known->second;
  }
  const std::int64_t handle = next_++;
  // The view takes over its parent's share and guard, so a view of a view still leads to the guard
  // of the owned object at the root. Inserting into a std::map leaves `owner` valid for the next
  // line.
  entries_.emplace(handle, Entry{kind, address, length, owner->second.keep, owner->second.guard, parent, {}});
  owner->second.children.push_back(handle);
  byAddress_.emplace(key, handle);
  return handle;
}

Found HandleRegistry::Find(std::int64_t handle, std::initializer_list<Kind> kinds, const char* nullMessage) const {
  // `kinds` must not be empty: its first element is read here even when the handle turns out to be
  // good.
  const Kind named = *kinds.begin();
  if (handle == 0) {
    throw JavaFailure{kJavaNullPointerException,
                      nullMessage ? std::string(nullMessage) : std::string(KindName(named)) + " handle is null"};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(handle);
  if (found == entries_.end() || std::find(kinds.begin(), kinds.end(), found->second.kind) == kinds.end()) {
    throw JavaFailure{kJavaIllegalArgumentException, std::string("invalid ") + KindName(named) + " handle"};
  }
  const Entry& entry = found->second;
  // The share is copied while the mutex is held, so a Release on another thread cannot destroy the
  // object between the look-up and its use.
  return Found{entry.address, entry.kind, entry.length, handle, entry.keep, entry.guard, entry.parent != 0};
}

void HandleRegistry::Confirm(const Found& found) const {
  // An owned object needs no second look: the share in `found` keeps it alive at the same address
  // even after its handle is released.
  if (!found.view) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Handles are never reused, so finding the number again proves that it is still the same view.
  if (entries_.count(found.handle) == 0) {
    throw JavaFailure{kJavaIllegalArgumentException, std::string("invalid ") + KindName(found.kind) + " handle"};
  }
}

void HandleRegistry::Release(std::int64_t handle, Kind kind) {
  if (handle == 0) {
    return;
  }
  std::shared_ptr<void> object;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(handle);
    if (found == entries_.end() || found->second.kind != kind || found->second.parent != 0) {
      throw JavaFailure{kJavaIllegalArgumentException, std::string("invalid ") + KindName(kind) + " handle"};
    }
    // Moved out so that one share outlives the locked block. Erasing the views below drops their
    // shares, and without this one the object's destructor could run under the mutex.
    object = std::move(found->second.keep);
    EraseDescendants(found->second);
    byAddress_.erase(Key{found->second.address, static_cast<int>(kind), 0});
    entries_.erase(found);
  }
  // A destructor may write files: it runs outside the lock (or later, when
  // another thread's call on it ends).
  object.reset();
}

void HandleRegistry::Changed(const void* address, Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keys sort by address, then kind, then parent. All handles of this object, the owned one with
  // parent 0 and any views of it, therefore form one unbroken run between the two bounds.
  const auto first = byAddress_.lower_bound(Key{address, static_cast<int>(kind), 0});
  const auto last =
      byAddress_.upper_bound(Key{address, static_cast<int>(kind), std::numeric_limits<std::int64_t>::max()});
  // The handles are taken before any view dies: a view's key can be the one
  // `last` points at (its address right above the object's), and erasing it
  // would leave the walk without an end.
  std::vector<std::int64_t> handles;
  for (auto it = first; it != last; ++it) {
    handles.push_back(it->second);
  }
  for (const std::int64_t handle : handles) {
    // Looked up again because an earlier pass may have erased this handle as a descendant of
    // another. The handle itself survives the change; what hangs below it dies.
    const auto entry = entries_.find(handle);
    if (entry != entries_.end()) {
      EraseDescendants(entry->second);
    }
  }
}

std::size_t HandleRegistry::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void HandleRegistry::EraseDescendants(Entry& entry) {
  std::vector<std::int64_t> children;
  // The list is emptied before the walk, so an entry that lives on after Changed keeps no numbers
  // of dead views.
  children.swap(entry.children);
  for (const std::int64_t child : children) {
    EraseSubtree(child);
  }
}

void HandleRegistry::EraseSubtree(std::int64_t handle) {
  const auto found = entries_.find(handle);
  if (found == entries_.end()) {
    return;
  }
  // Children go first, while this entry is still there to list them. Erasing other nodes of a
  // std::map does not disturb `found`.
  EraseDescendants(found->second);
  byAddress_.erase(Key{found->second.address, static_cast<int>(found->second.kind), found->second.parent});
  entries_.erase(found);
}

ExclusiveUse::ExclusiveUse(const HandleRegistry& registry, std::initializer_list<const Found*> objects) {
  std::array<std::mutex*, 3> guards{};
  std::size_t count = 0;
  for (const Found* found : objects) {
    if (found != nullptr && found->guard != nullptr) {
      // Entries are counted before duplicates are dropped, so four objects sharing one guard are
      // refused too. No lock is held yet at this point.
      if (count == guards.size()) {
        throw std::logic_error("ExclusiveUse holds at most three objects");
      }
      guards[count++] = found->guard;
    }
  }
  // In address order, each once.
  for (std::size_t i = 1; i < count; ++i) {
    // A small insertion sort. std::less orders pointers to unrelated objects consistently, which
    // the built-in < does not promise.
    for (std::size_t j = i; j > 0 && std::less<std::mutex*>()(guards[j], guards[j - 1]); --j) {
      std::swap(guards[j], guards[j - 1]);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Equal guards are neighbours after the sort, so comparing with the last one held is enough. A
    // list and its element share guard A; with another object's guard B the sorted A, A, B locks A
    // and B and leaves count_ at 2. Locking A twice on one thread would be undefined.
    if (count_ == 0 || held_[count_ - 1] != guards[i]) {
      guards[i]->lock();
      held_[count_++] = guards[i];
    }
  }
  try {
    for (const Found* found : objects) {
      if (found != nullptr) {
        registry.Confirm(*found);
      }
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the guards must be
    // let go here.
    Unlock();
    throw;
  }
}

ExclusiveUse::~ExclusiveUse() { Unlock(); }

void ExclusiveUse::Unlock() noexcept {
  while (count_ > 0) {
    // Unlocks in reverse order and counts down to 0, so a further call finds nothing to do.
    held_[--count_]->unlock();
  }
}

}  // namespace qumo::java
