// qumo::realtime::CircularBuffer: a fixed-capacity history that keeps the
// newest values. Appending to a full buffer drops the oldest value; appending
// to a buffer of capacity 0 does nothing. Position 0 is the oldest value held.
// The streaming analysers keep every history in one, so their memory does not
// grow with the length of a recording and nothing allocates per sample.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qumo::realtime {

// Raises INVALID_OBJECT for a read at `position` of a history holding `size`
// values (an index computed from the stream that left the history).
[[noreturn]] void RaiseHistoryPosition(long long position, std::size_t size);

template <typename T>
class CircularBuffer {
 public:
  CircularBuffer() = default;
  explicit CircularBuffer(std::size_t capacity) { SetCapacity(capacity); }

  // Empties the buffer and sets its capacity (allocated once, here).
  void SetCapacity(std::size_t capacity) {
    storage_.clear();
    storage_.shrink_to_fit();
    storage_.resize(capacity);
    head_ = 0;
    size_ = 0;
  }
  void PushBack(T value) {
    const std::size_t capacity = storage_.size();
    if (capacity == 0) {
      return;
    }
    std::size_t index = head_ + size_;
    if (index >= capacity) {
      index -= capacity;
    }
    storage_[index] = std::move(value);
    if (size_ < capacity) {
      ++size_;
    } else {
      head_ = head_ + 1 == capacity ? 0 : head_ + 1;
    }
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return storage_.size(); }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == storage_.size(); }

  // Checked read: a position outside 0 .. size() - 1 raises INVALID_OBJECT.
  const T& At(long long position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= size_) {
      RaiseHistoryPosition(position, size_);
    }
    return Slot(static_cast<std::size_t>(position));
  }
  T& At(long long position) {
    if (position < 0 || static_cast<std::size_t>(position) >= size_) {
      RaiseHistoryPosition(position, size_);
    }
    return Slot(static_cast<std::size_t>(position));
  }
  // The newest value; raises INVALID_OBJECT when empty.
  const T& Newest() const { return At(static_cast<long long>(size_) - 1); }
  T& Newest() { return At(static_cast<long long>(size_) - 1); }

 private:
  T& Slot(std::size_t position) {
    std::size_t index = head_ + position;
    return storage_[index >= storage_.size() ? index - storage_.size() : index];
  }
  const T& Slot(std::size_t position) const {
    std::size_t index = head_ + position;
    return storage_[index >= storage_.size() ? index - storage_.size() : index];
  }

  std::vector<T> storage_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace qumo::realtime
