// DYNARRAY<T>: the engine's general growable list.
//
// A non-virtual array of entries of `width` elements each (width 1 for plain
// lists, the master count for per-master lists); every count, index and
// capacity is in entries.  Elements are raw bytes: storage comes from the
// engine heap (memory.h), entries move with block copies, new entries are
// zero-filled copies of the array's default element, and stored entries are
// never constructed or destroyed.  Objects reached through stored pointers
// belong to the array's owner.  An address into the array is valid only until
// its next growth, compaction, assignment or RemoveAll.
//
// Growth is batched: the capacity moves in multiples of `step` entries, where
// step is 64 / entry bytes for entries of up to 64 bytes and 4 above (1 when
// the array is made unbatched), so a 4-byte list grows 0 -> 16 -> 32.  Growth
// by adding (Append, Insert, At) is also geometric: at least half the
// capacity again, so n single appends cost O(n) copying; GrowBy and Reserve
// grow by exactly what they are asked.
//
// Contract on bad arguments (values may come from files):
//   - a growth whose size overflows, or that the heap refuses, throws
//     kErrNoMemory (-1) and leaves the array exactly as it was;
//   - Insert, Delete, Write, FillDefault, SetCount and DeleteItem outside the
//     array throw kErrRange (-2) and change nothing;
//   - At with a negative index answers the default element (as designed);
//     the const At answers the default element for any index outside.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {

template <typename T>
class DYNARRAY {
  static_assert(!std::is_polymorphic_v<T>, "entries are raw bytes; a virtual table cannot live there");
  static_assert(std::is_default_constructible_v<T>, "the default element is built by T's constructor");
  static_assert(!std::is_array_v<T>, "use a record type");

 public:
  using value_type = T;

  DYNARRAY() : DYNARRAY(1, true) {}
  DYNARRAY(int width, bool batched) {
    if (width < 1 || static_cast<int64_t>(width) * static_cast<int64_t>(sizeof(T)) > 0x7FFFFFFF) {
      Throw(kErrRange);
    }
    width_ = width;
    Init(batched);
  }
  // A copy with the same width, step and default element.
  DYNARRAY(const DYNARRAY& other)
      : width_(other.width_), step_(other.step_), default_(other.default_), entryBytes_(other.entryBytes_) {
    Assign(&other);
  }
  DYNARRAY(DYNARRAY&& other) noexcept(std::is_nothrow_copy_constructible_v<T>)
      : count_(other.count_),
        capacity_(other.capacity_),
        width_(other.width_),
        step_(other.step_),
        default_(other.default_),
        data_(other.data_),
        entryBytes_(other.entryBytes_) {
    other.count_ = other.capacity_ = 0;
    other.data_ = nullptr;
  }
  DYNARRAY& operator=(const DYNARRAY& other) {
    Assign(&other);
    return *this;
  }
  DYNARRAY& operator=(DYNARRAY&& other) noexcept(std::is_nothrow_copy_assignable_v<T>) {
    if (this != &other) {
      MemFree(data_);
      count_ = other.count_;
      capacity_ = other.capacity_;
      width_ = other.width_;
      step_ = other.step_;
      default_ = other.default_;
      entryBytes_ = other.entryBytes_;
      data_ = other.data_;
      other.count_ = other.capacity_ = 0;
      other.data_ = nullptr;
    }
    return *this;
  }
  ~DYNARRAY() { MemFree(data_); }

  // --- fields -------------------------------------------------------------
  int Count() const { return count_; }
  // Owners empty an array for refilling with SetCount(0), keeping storage.
  void SetCount(int n) {
    if (n < 0 || n > capacity_) Throw(kErrRange);
    count_ = n;
  }
  int Capacity() const { return capacity_; }
  int Width() const { return width_; }
  int Step() const { return step_; }
  // Owners raise the step before a long fill; a step below 1 is taken as 1.
  void SetStep(int step) { step_ = step < 1 ? 1 : step; }
  int EntryBytes() const { return entryBytes_; }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  // The count × width elements in use.
  std::span<T> Elements() { return {data_, static_cast<size_t>(count_) * width_}; }
  std::span<const T> Elements() const { return {data_, static_cast<size_t>(count_) * width_}; }
  // The element handed out for negative indices and copied into new entries.
  T& Default() { return default_; }

  // --- access -------------------------------------------------------------
  // Entry `index`.  A negative index answers the default element itself;
  // an index at or beyond the count grows the array and sets the count to
  // index + 1 (fresh entries equal the default element).
  T* At(int index) {
    if (index < 0) return &default_;
    if (index >= count_) {
      GrowForAdding(static_cast<int64_t>(index) - count_ + 1);
      count_ = index + 1;
    }
    return Entry(index);
  }
  T* Item(int index) { return At(index); }
  // Entry `index` without growth: the default element for any index outside.
  const T* At(int index) const { return index >= 0 && index < count_ ? Entry(index) : &default_; }
  const T* Item(int index) const { return At(index); }
  // The last entry (the default element for an empty array).
  T* Last() { return count_ > 0 ? Entry(count_ - 1) : &default_; }

  // --- adding and removing ------------------------------------------------
  // Appends n entries copied from src (which may point into this array);
  // answers the first of them, or null when nothing was appended to an
  // array without storage.
  T* Append(const T* src, int n = 1) {
    if (n < 0 || (n > 0 && src == nullptr)) Throw(kErrRange);
    if (n == 0) return data_ ? Entry(count_) : nullptr;
    if (Aliases(src)) return AppendCopy(src, n);
    GrowForAdding(n);
    std::memcpy(static_cast<void*>(Entry(count_)), static_cast<const void*>(src),
                static_cast<size_t>(n) * entryBytes_);
    count_ += n;
    return Entry(count_ - n);
  }

  // Inserts n entries copied from src at index; at or beyond the count they
  // are appended (landing at the count).  Answers the first inserted entry.
  T* Insert(const T* src, int index, int n = 1) {
    if (index < 0 || n < 0 || (n > 0 && src == nullptr)) Throw(kErrRange);
    if (index >= count_) return Append(src, n);
    if (n == 0) return Entry(index);
    if (Aliases(src)) {
      Scratch copy(src, n, entryBytes_);
      return Insert(copy.entries(), index, n);
    }
    GrowForAdding(n);
    std::memmove(static_cast<void*>(Entry(index + n)), static_cast<const void*>(Entry(index)),
                 static_cast<size_t>(count_ - index) * entryBytes_);
    std::memcpy(static_cast<void*>(Entry(index)), static_cast<const void*>(src),
                static_cast<size_t>(n) * entryBytes_);
    count_ += n;
    return Entry(index);
  }

  // Removes n entries at index, moving the rest down; a run that reaches the
  // end truncates the array at index.  Vacated entries keep their bytes.
  // With `compact`, then Compact(true).
  void Delete(int index, int n = 1, bool compact = false) {
    if (index < 0 || n < 0 || index > count_) Throw(kErrRange);
    const int64_t end = static_cast<int64_t>(index) + n;
    if (end < count_) {
      std::memmove(static_cast<void*>(Entry(index)), static_cast<const void*>(Entry(static_cast<int>(end))),
                   static_cast<size_t>(count_ - end) * entryBytes_);
    }
    count_ = end < count_ ? count_ - n : index;
    if (compact) Compact(true);
  }

  // Copies n entries over index .. index + n - 1 with no growth and no change
  // of the count; the caller made room (index + n within the capacity).
  void Write(const T* src, int index, int n) {
    if (index < 0 || n < 0 || static_cast<int64_t>(index) + n > capacity_ || (n > 0 && src == nullptr)) {
      Throw(kErrRange);
    }
    if (n > 0) {
      std::memmove(static_cast<void*>(Entry(index)), static_cast<const void*>(src),
                   static_cast<size_t>(n) * entryBytes_);
    }
  }

  // Count 0 and storage released.
  void RemoveAll() {
    count_ = 0;
    Compact(false);
  }
  void Destroy() { RemoveAll(); }

  // Arrays of owned object pointers: deletes the object of entry `index`
  // (through its virtual destructor) and clears the entry.
  template <typename P = T>
    requires(std::is_pointer_v<P> && !std::is_void_v<std::remove_pointer_t<P>>)
  void DeleteItem(int index) {
    if (index < 0 || index >= count_) Throw(kErrRange);
    T* slot = Entry(index);
    delete *slot;
    *slot = nullptr;
  }

  // Adds `value` to the first element of every entry first .. last
  // (shifts a list of offsets).
  template <typename V = T>
    requires(std::is_integral_v<V> && !std::is_same_v<V, bool>)
  void AddToFirst(int first, int last, T value) {
    using U = std::make_unsigned_t<V>;
    if (last < first) return;
    if (first < 0 || last >= count_) Throw(kErrRange);
    for (int i = first; i <= last; ++i) {
      T* e = Entry(i);
      *e = static_cast<T>(static_cast<U>(static_cast<U>(*e) + static_cast<U>(value)));  // wraps
    }
  }

  // --- storage ------------------------------------------------------------
  // Room for n entries beyond the count.  The new capacity is capacity + n
  // rounded up to a multiple of the step (rounding from the capacity, not
  // the count); new entries are filled with the default element.
  void GrowBy(int n) {
    if (n < 0) Throw(kErrRange);
    GrowBy64(n);
  }
  // Capacity for n entries in all; the count is unchanged.
  void Reserve(int n) {
    if (n > count_) GrowBy64(static_cast<int64_t>(n) - count_);
  }
  // Releases surplus storage.  Count 0 frees it.  Batched: nothing while the
  // slack is at most one step, else the capacity becomes the count rounded
  // up to the step.  Unbatched: capacity = count.  A refused shrink keeps the
  // larger block.
  void Compact(bool batched) {
    if (count_ == 0) {
      MemFree(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    int64_t target;
    if (batched) {
      if (capacity_ - count_ <= step_) return;
      target = (static_cast<int64_t>(count_) + step_ - 1) / step_ * step_;
    } else {
      if (capacity_ <= count_) return;
      target = count_;
    }
    void* block = MemRealloc(data_, static_cast<size_t>(target) * entryBytes_);
    if (block == nullptr) return;
    data_ = static_cast<T*>(block);
    capacity_ = static_cast<int>(target);
  }
  // Entries first .. last (within the capacity) zeroed and every element set
  // to the default element, or to `value`.
  void FillDefault(int first, int last) { FillDefault(first, last, default_); }
  void FillDefault(int first, int last, const T& value) {
    if (last < first) return;
    if (first < 0 || last >= capacity_) Throw(kErrRange);
    std::memset(static_cast<void*>(Entry(first)), 0, static_cast<size_t>(last - first + 1) * entryBytes_);
    if (IsZeroBytes(value)) return;
    T* e = Entry(first);
    T* const stop = Entry(last) + width_;
    for (; e != stop; ++e) {
      if constexpr (std::is_trivially_copy_assignable_v<T>) {
        std::memcpy(static_cast<void*>(e), static_cast<const void*>(&value), sizeof(T));
      } else {
        *e = value;
      }
    }
  }

  // --- copying ------------------------------------------------------------
  // Makes this array a copy of `other`: its count and entries byte for byte
  // (pointers inside entries are shared, not duplicated).  An array of a
  // different width adopts that width but keeps its own step.  Null and
  // self-assignment do nothing; a failed growth leaves this array unchanged.
  void Assign(const DYNARRAY* other) {
    if (other == nullptr || other == this) return;
    if (other->entryBytes_ == entryBytes_) {
      if (count_ < other->count_) {
        GrowBy64(other->count_ - count_);
        count_ = other->count_;
      } else {
        count_ = other->count_;
        Compact(true);
      }
      if (data_ == nullptr) return;
    } else {
      // Allocate first, so that a refusal leaves this array as it was.
      T* block = nullptr;
      int64_t capacity = 0;
      if (other->count_ > 0) {
        capacity = (static_cast<int64_t>(other->count_) + step_ - 1) / step_ * step_;
        if (capacity > 0x7FFFFFFF) Throw(kErrNoMemory);
        block = static_cast<T*>(MemCalloc(static_cast<size_t>(capacity), other->entryBytes_));
        if (block == nullptr) Throw(kErrNoMemory);
      }
      MemFree(data_);
      data_ = block;
      width_ = other->width_;
      entryBytes_ = other->entryBytes_;
      capacity_ = static_cast<int>(capacity);
      count_ = 0;
      FillDefault(0, capacity_ - 1);
      count_ = other->count_;
    }
    if (count_ > 0) {
      std::memcpy(static_cast<void*>(data_), static_cast<const void*>(other->data_),
                  static_cast<size_t>(count_) * entryBytes_);
    }
  }

 private:
  // A temporary copy of entries that lie inside this array's own storage.
  class Scratch {
   public:
    Scratch(const T* src, int n, int entryBytes) {
      block_ = MemAlloc(static_cast<size_t>(n) * entryBytes);
      if (block_ == nullptr) Throw(kErrNoMemory);
      std::memcpy(block_, static_cast<const void*>(src), static_cast<size_t>(n) * entryBytes);
    }
    ~Scratch() { MemFree(block_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const T* entries() const { return static_cast<const T*>(block_); }

   private:
    void* block_;
  };

  void Init(bool batched) {
    entryBytes_ = width_ * static_cast<int>(sizeof(T));
    std::memset(static_cast<void*>(&default_), 0, sizeof(T));
    if (!batched) {
      step_ = 1;
    } else {
      step_ = entryBytes_ <= 64 ? 64 / entryBytes_ : 4;
    }
    count_ = capacity_ = 0;
    data_ = nullptr;
  }

  T* Entry(int index) const { return data_ + static_cast<size_t>(index) * width_; }

  bool Aliases(const T* p) const {
    if (data_ == nullptr || p == nullptr) return false;
    std::less_equal<const T*> le;
    std::less<const T*> lt;
    return le(data_, p) && lt(p, data_ + static_cast<size_t>(capacity_) * width_);
  }

  T* AppendCopy(const T* src, int n) {
    Scratch copy(src, n, entryBytes_);
    return Append(copy.entries(), n);
  }

  static bool IsZeroBytes(const T& value) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  }

  // The growth of Append, Insert and At: by at least half the capacity, so
  // that a long run of single additions copies each entry a bounded number
  // of times (a fixed step alone makes the run quadratic).
  void GrowForAdding(int64_t n) {
    if (static_cast<int64_t>(count_) + n <= capacity_) return;
    const int64_t half = std::min<int64_t>(capacity_ / 2, 0x7FFFFFFF - static_cast<int64_t>(capacity_) - step_);
    GrowBy64(std::max(n, half));
  }

  void GrowBy64(int64_t n) {
    if (static_cast<int64_t>(count_) + n <= capacity_) return;
    const int64_t capacity = (static_cast<int64_t>(capacity_) + n + step_ - 1) / step_ * step_;
    size_t bytes = 0;
    if (capacity > 0x7FFFFFFF || !BlockBytes(capacity, entryBytes_, &bytes)) Throw(kErrNoMemory);
    void* block = data_ == nullptr ? MemCalloc(static_cast<size_t>(capacity), entryBytes_)
                                   : MemRealloc(data_, bytes);
    if (block == nullptr) Throw(kErrNoMemory);
    data_ = static_cast<T*>(block);
    const int old = capacity_;
    capacity_ = static_cast<int>(capacity);
    FillDefault(old, capacity_ - 1);
  }

  int count_ = 0;
  int capacity_ = 0;
  int width_ = 1;
  int step_ = 1;
  T default_{};
  T* data_ = nullptr;
  int entryBytes_ = 0;
};

}  // namespace eng
