// ROWTABLE<T>: a growable table of rows of `columns` cells, stored row after
// row in one heap block.  The font-signing code keeps the stack of ASN.1
// elements it is inside in one (one 16-byte cell per row).
//
// Unlike DYNARRAY it counts in rows, has no default element, never
// zero-fills, and constructs and destroys its cells in place (cells are moved
// with block copies, so T must be trivially copyable).
//
// Flags: kGrowOnAccess lets Cell beyond the last row grow the table;
// kThrowOnRange makes an access or removal out of range throw kErrRange (-2)
// (otherwise Cell answers null and a removal does nothing); kShrinkOnRemove
// gives storage back after the row count falls.  The default 0xDF sets the
// last two and four bits no operation tests.
//
// Growth beyond what the heap gives, or whose size overflows, throws
// kErrNoMemory (-1) and keeps the old block and rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {

template <typename T>
class ROWTABLE {
  static_assert(std::is_trivially_copyable_v<T>, "rows move with block copies");

 public:
  static constexpr uint32_t kGrowOnAccess = 0x20;
  static constexpr uint32_t kThrowOnRange = 0x40;
  static constexpr uint32_t kShrinkOnRemove = 0x80;
  static constexpr uint32_t kDefaultFlags = 0xDF;

  explicit ROWTABLE(int columns = 1) {
    if (columns < 1) Throw(kErrRange);
    columns_ = columns;
  }
  ~ROWTABLE() {
    DestroyRows(0, rows_);
    MemFree(data_);
    data_ = nullptr;
    rows_ = capacity_ = 0;
  }
  ROWTABLE(const ROWTABLE&) = delete;
  ROWTABLE& operator=(const ROWTABLE&) = delete;

  int Rows() const { return rows_; }
  int Capacity() const { return capacity_; }
  int Columns() const { return columns_; }
  int Step() const { return step_; }
  // Extra rows allocated beyond a request and the slack kept by shrinking;
  // at least 1, so that growth always covers the requested row.
  void SetStep(int step) { step_ = step < 1 ? 1 : step; }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }

  // Makes the table n rows long (n < 0 is taken as 0).
  void SetRows(int n) {
    if (n < 0) n = 0;
    if (n > capacity_) Grow64(static_cast<int64_t>(n) - capacity_ + step_ - 1);
    if (n > rows_) {
      ConstructRows(rows_, n);
    } else if (n < rows_) {
      DestroyRows(n, rows_);
    }
    rows_ = n;
    if (static_cast<int64_t>(rows_) < static_cast<int64_t>(capacity_) - step_ && (flags_ & kShrinkOnRemove)) {
      Shrink();
    }
  }

  // n more rows; answers the first cell of the first new row (null for n 0).
  T* AppendRows(int n) {
    if (n < 0) return OutOfRange();
    if (n == 0) return nullptr;
    if (static_cast<int64_t>(rows_) + n > 0x7FFFFFFF) Throw(kErrNoMemory);
    const int first = rows_;
    SetRows(rows_ + n);
    return CellAt(first, 0);
  }

  // Removes rows first .. first + n - 1 (clipped to the end), closing the gap.
  void RemoveRows(int first, int n) {
    if (first < 0 || first >= rows_ || n <= 0) {
      OutOfRange();
      return;
    }
    const int end = static_cast<int64_t>(first) + n < rows_ ? first + n : rows_;
    DestroyRows(first, end);
    if (end < rows_) {
      std::memmove(static_cast<void*>(CellAt(first, 0)), static_cast<const void*>(CellAt(end, 0)),
                   static_cast<size_t>(rows_ - end) * columns_ * sizeof(T));
    }
    rows_ -= end - first;
    if (flags_ & kShrinkOnRemove) Shrink();
  }
  void RemoveLast() { RemoveRows(rows_ - 1, 1); }

  // The address of cell (row, column); beyond the last row the table grows
  // when kGrowOnAccess is set.  Out of range: kErrRange or null.
  T* Cell(int row, int column) {
    if (row >= 0 && column >= 0 && column < columns_ && (row < rows_ || (flags_ & kGrowOnAccess))) {
      if (row >= rows_) {
        if (row == 0x7FFFFFFF) Throw(kErrNoMemory);
        SetRows(row + 1);
      }
      return CellAt(row, column);
    }
    return OutOfRange();
  }
  // Cell (last row, 0); an empty table is out of range.
  T* Last() { return Cell(rows_ - 1, 0); }

  // Adds k rows of capacity; the new rows are not initialised.
  void Grow(int k) {
    if (k > 0) Grow64(k);
  }
  // Gives back capacity beyond rows + step; a table emptied to 0 rows keeps
  // its block.
  void Shrink() {
    if (rows_ <= 0) {
      rows_ = 0;
      return;
    }
    const int64_t keep = static_cast<int64_t>(rows_) + step_;
    if (capacity_ <= keep) return;
    void* block = MemRealloc(data_, static_cast<size_t>(keep) * columns_ * sizeof(T));
    if (block == nullptr) return;
    data_ = static_cast<T*>(block);
    capacity_ = static_cast<int>(keep);
  }

 private:
  T* OutOfRange() {
    if (flags_ & kThrowOnRange) Throw(kErrRange);
    return nullptr;
  }

  T* CellAt(int row, int column) const {
    return data_ + (static_cast<size_t>(row) * columns_ + column);
  }

  void Grow64(int64_t k) {
    const int64_t capacity = static_cast<int64_t>(capacity_) + k;
    size_t bytes = 0;
    if (capacity > 0x7FFFFFFF || !BlockBytes(capacity, static_cast<int64_t>(columns_) * sizeof(T), &bytes)) {
      Throw(kErrNoMemory);
    }
    void* block = data_ == nullptr ? MemAlloc(bytes) : MemRealloc(data_, bytes);
    if (block == nullptr) Throw(kErrNoMemory);
    if (data_ == nullptr) rows_ = 0;
    data_ = static_cast<T*>(block);
    capacity_ = static_cast<int>(capacity);
  }

  void ConstructRows(int first, int end) {
    for (T* c = CellAt(first, 0); c != CellAt(end, 0); ++c) new (static_cast<void*>(c)) T();
  }
  void DestroyRows(int first, int end) {
    if (data_ == nullptr) return;
    for (T* c = CellAt(first, 0); c != CellAt(end, 0); ++c) c->~T();
  }

  T* data_ = nullptr;
  int rows_ = 0;
  int capacity_ = 0;
  int columns_ = 1;
  int step_ = 16;
  uint32_t flags_ = kDefaultFlags;
};

}  // namespace eng
