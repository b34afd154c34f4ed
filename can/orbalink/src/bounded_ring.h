// A first-in first-out ring of at most `limit` elements whose storage grows
// by doubling as far as the ring has ever been filled and is then kept: a
// queue that is filled and emptied all day allocates nothing once it has
// seen its busiest moment, and memory is only spent on what was needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace orbalink {

template <class T>
class BoundedRing {
 public:
  // `first` elements of storage at the first push (at least 1).
  explicit BoundedRing(std::size_t limit, std::size_t first = 64)
      : limit_(limit), first_(std::max<std::size_t>(1, std::min(first, limit))) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == limit_; }
  // Elements the storage holds without growing.
  std::size_t storage() const { return capacity_; }

  // Oldest first: 0 is the front.
  T& operator[](std::size_t i) { return slots_[Wrap(head_ + i)]; }
  const T& operator[](std::size_t i) const { return slots_[Wrap(head_ + i)]; }
  T& front() { return slots_[head_]; }

  // Not when full.
  void push_back(T value) {
    if (count_ == capacity_) {
      Grow();
    }
    slots_[Wrap(head_ + count_)] = std::move(value);
    ++count_;
  }
  // Not when empty.
  void pop_front() {
    head_ = Wrap(head_ + 1);
    --count_;
  }
  void clear() {
    head_ = 0;
    count_ = 0;
  }

 private:
  std::size_t Wrap(std::size_t at) const { return at >= capacity_ ? at - capacity_ : at; }

  void Grow() {
    const std::size_t capacity = capacity_ == 0 ? first_ : std::min(capacity_ * 2, limit_);
    auto slots = std::make_unique<T[]>(capacity);
    for (std::size_t i = 0; i < count_; ++i) {
      slots[i] = std::move((*this)[i]);
    }
    slots_ = std::move(slots);
    capacity_ = capacity;
    head_ = 0;
  }

  const std::size_t limit_;
  const std::size_t first_;
  std::unique_ptr<T[]> slots_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;   // index of the oldest element
  std::size_t count_ = 0;
};

}  // namespace orbalink
