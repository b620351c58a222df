// ARRAY<T> and SORTEDARRAY<T>: the engine's second array family.
//
// ARRAY<T> is a small class with a virtual destructor, used where a list is
// an object in its own right or a base class.  It holds count, capacity and
// a growth step fixed at construction; elements are plain bytes (scalars,
// pointers, plain records, or byte arrays such as unsigned char[256]) moved
// with block copies and never constructed or destroyed.  The array owns its
// storage and nothing that its elements point to.
//
// Growth: SetCapacity(n) reallocates to the larger of n and capacity + step
// (growth by at least a step, a larger request met exactly).  A growth that
// overflows or that the heap refuses throws kErrNoMemory (-1) and keeps the
// old storage.  Newly allocated elements read as zero bytes.
//
// Indices: ItemPtr, InsertAt and RemoveAt throw kErrRange (-2) for an index
// outside the array instead of touching memory outside the block.
//
// SORTEDARRAY<T> keeps its elements ordered by the virtual Compare, which
// derived classes override (the base compares everything equal).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {

template <typename T>
class ARRAY {
 public:
  ARRAY(int initialCapacity, int step) : step_(step < 0 ? 0 : step) { SetCapacity(initialCapacity); }
  virtual ~ARRAY() {
    MemFree(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
  }
  ARRAY(const ARRAY&) = delete;
  ARRAY& operator=(const ARRAY&) = delete;

  int GetCount() const { return count_; }
  int GetCapacity() const { return capacity_; }
  int GetStep() const { return step_; }
  // Sets the count within the capacity (0 empties the array, keeping storage).
  void SetCount(int n) {
    if (n < 0 || n > capacity_) Throw(kErrRange);
    count_ = n;
  }

  // Room for n elements in all.
  void SetCapacity(int n) {
    if (capacity_ >= n) return;
    int64_t capacity = static_cast<int64_t>(capacity_) + step_;
    if (capacity < n) capacity = n;
    size_t bytes = 0;
    if (capacity > 0x7FFFFFFF || !BlockBytes(capacity, sizeof(T), &bytes)) Throw(kErrNoMemory);
    void* block = data_ == nullptr ? MemAlloc(bytes) : MemRealloc(data_, bytes);
    if (block == nullptr) Throw(kErrNoMemory);
    data_ = static_cast<T*>(block);
    std::memset(static_cast<void*>(data_ + capacity_), 0,
                static_cast<size_t>(capacity - capacity_) * sizeof(T));
    capacity_ = static_cast<int>(capacity);
  }

  // One more element, a copy of *item when item is not null; with a null
  // item the caller fills the new element through ItemPtr.
  void Add(const T* item) {
    if (count_ == 0x7FFFFFFF) Throw(kErrNoMemory);
    if (item != nullptr && Aliases(item)) {
      T copy;
      std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(item), sizeof(T));
      Add(&copy);
      return;
    }
    SetCapacity(count_ + 1);
    if (item != nullptr) {
      std::memcpy(static_cast<void*>(data_ + count_), static_cast<const void*>(item), sizeof(T));
    }
    ++count_;
  }

  // Inserts n elements at index (0 .. count), copied from items when given;
  // n = 0 does nothing.
  void InsertAt(int index, int n, const T* items) {
    if (n == 0) return;
    if (n < 0 || index < 0 || index > count_) Throw(kErrRange);
    if (static_cast<int64_t>(count_) + n > 0x7FFFFFFF) Throw(kErrNoMemory);
    if (items != nullptr && Aliases(items)) {
      // Copy first: growth and the move below would shift the source.
      size_t bytes = static_cast<size_t>(n) * sizeof(T);
      void* copy = MemAlloc(bytes);
      if (copy == nullptr) Throw(kErrNoMemory);
      std::memcpy(copy, static_cast<const void*>(items), bytes);
      try {
        InsertAt(index, n, static_cast<const T*>(copy));
      } catch (...) {
        MemFree(copy);
        throw;
      }
      MemFree(copy);
      return;
    }
    SetCapacity(count_ + n);
    std::memmove(static_cast<void*>(data_ + index + n), static_cast<const void*>(data_ + index),
                 static_cast<size_t>(count_ - index) * sizeof(T));
    if (items != nullptr) {
      std::memcpy(static_cast<void*>(data_ + index), static_cast<const void*>(items),
                  static_cast<size_t>(n) * sizeof(T));
    }
    count_ += n;
  }

  // Removes n elements at index (clipped to the end), moving the tail down.
  void RemoveAt(int index, int n) {
    if (n == 0) return;
    if (n < 0 || index < 0 || index > count_) Throw(kErrRange);
    if (n > count_ - index) n = count_ - index;
    std::memmove(static_cast<void*>(data_ + index), static_cast<const void*>(data_ + index + n),
                 static_cast<size_t>(count_ - index - n) * sizeof(T));
    count_ -= n;
  }

  // The address of element i (0 .. count - 1).
  T* ItemPtr(int i) {
    if (i < 0 || i >= count_) Throw(kErrRange);
    return data_ + i;
  }
  const T* ItemPtr(int i) const {
    if (i < 0 || i >= count_) Throw(kErrRange);
    return data_ + i;
  }

 protected:
  bool Aliases(const T* p) const {
    if (data_ == nullptr) return false;
    return std::less_equal<const T*>()(data_, p) && std::less<const T*>()(p, data_ + capacity_);
  }

 private:
  int count_ = 0;
  int capacity_ = 0;
  int step_ = 0;
  T* data_ = nullptr;
};

template <typename T>
class SORTEDARRAY : public ARRAY<T> {
 public:
  SORTEDARRAY() : ARRAY<T>(0, 10) {}

  // Sorted insertion.  An element equal to one already present goes where
  // the search met its equals; duplicates are kept.
  virtual void Add(const T* key) {
    if (this->GetCount() == 0) {
      ARRAY<T>::Add(key);
      return;
    }
    if (key == nullptr) Throw(kErrRange);
    if (this->Aliases(key)) {
      T copy;
      std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(key), sizeof(T));
      Add(&copy);
      return;
    }
    int pos = 0;
    Search(key, 0, this->GetCount() - 1, &pos);
    this->InsertAt(pos, 1, key);
  }

  // Negative when key sorts before element, 0 when equal, positive after.
  virtual int Compare(const T* key, const T* element) const {
    (void)key;
    (void)element;
    return 0;
  }

  // Binary search over lo .. hi (clipped to the array): 1 with *pos at an
  // element equal to key, or 0 with *pos where key would be inserted.
  int Search(const T* key, int lo, int hi, int* pos) const {
    if (lo < 0) lo = 0;
    if (hi > this->GetCount() - 1) hi = this->GetCount() - 1;
    if (lo > hi) {
      *pos = lo > this->GetCount() ? this->GetCount() : lo;
      return 0;
    }
    for (;;) {
      const int mid = lo + (hi - lo) / 2;
      const int c = Compare(key, this->ItemPtr(mid));
      if (c == 0) {
        *pos = mid;
        return 1;
      }
      if ((c < 0 && lo == mid) || (c > 0 && hi == mid)) {
        *pos = c > 0 ? mid + 1 : mid;
        return 0;
      }
      if (c > 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
  }
};

}  // namespace eng
