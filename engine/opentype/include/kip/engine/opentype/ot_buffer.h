// The bounds-checked big-endian cursor of the layout code, and the base
// objects of the layout model.
//
// OT_BUFFER reads a table that was loaded whole into memory.  Its contract:
//   - every read and seek is checked before it happens: a read of n bytes
//     needs n <= Size() - Position() (never position + n, which can wrap);
//   - an overrun throws OT_EXCEPTION(kErrBufferOverrun, -100) and leaves the
//     position where it was; nothing is read;
//   - a position of NO_SEEK means "at the current position";
//   - the cursor does not own its block.
// OT_EXCEPTION is the engine's one exception type, `eng::Error`; the layout
// codes are in errors.h (-2 to -9, -100, -101, -200).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kip/engine/errors.h"
#include "kip/engine/ot_tag.h"

namespace eng {

using OT_EXCEPTION = Error;

inline constexpr uint32_t NO_SEEK = 0x0FFFFFFFu;

class OT_BUFFER {
 public:
  // Bit 0 of flags: the font's chained-context backtracks are taken in the
  // other order (set by the importer for certain fonts).
  static constexpr uint32_t kReverseBacktrack = 1;

  OT_BUFFER() = default;
  OT_BUFFER(const uint8_t* data, uint32_t size) { Attach(data, size); }

  // Points the cursor at a block (not owned); position 0.
  void Attach(const uint8_t* data, uint32_t size) {
    data_ = data;
    size_ = data != nullptr ? size : 0;
    position_ = 0;
  }
  // pos may equal the size; beyond it throws -100.
  void Seek(uint32_t pos);
  void ReadBytes(void* dst, uint32_t n);
  uint32_t ReadU32(uint32_t pos = NO_SEEK);
  uint32_t ReadU16(uint32_t pos = NO_SEEK);
  uint32_t ReadU8(uint32_t pos = NO_SEEK);
  // The low 16 bits of ReadU16, as signed.
  int16_t ReadS16(uint32_t pos = NO_SEEK) { return static_cast<int16_t>(ReadU16(pos)); }
  // count values; the whole run is checked before anything is stored.
  void ReadU16Array(uint16_t* dst, uint32_t count, uint32_t pos = NO_SEEK);
  // Seeks to *pos, copies 4 raw bytes (no swap; tags) and sets *pos to the
  // position after them.
  void ReadRawU32At(void* dst, uint32_t* pos);
  OT_TAG ReadTag(uint32_t pos = NO_SEEK);

  // Throws -100 unless n bytes are left at the position.
  void Need(uint64_t n) const {
    if (n > static_cast<uint64_t>(size_ - position_)) Throw(kErrBufferOverrun);
  }
  uint32_t Position() const { return position_; }
  uint32_t Size() const { return size_; }
  uint32_t Remaining() const { return size_ - position_; }
  const uint8_t* Data() const { return data_; }

  uint32_t flags = 0;

  // The work a read may do in all, in references made (glyph references of
  // coverages and class definitions, feature-lookup pairs, language-system
  // entries), so that a small table whose parts share one large part many
  // times cannot make the read run on.  The layout reader sets it from the
  // table's size; negative is no bound.  Spending past it throws kErrRange
  // (and every later spending throws too).
  void SetWorkBudget(int64_t references) { budget_ = references; }
  int64_t WorkBudget() const { return budget_; }
  void Spend(uint64_t references) {
    if (budget_ < 0) return;
    if (references > static_cast<uint64_t>(budget_)) {
      budget_ = 0;
      Throw(kErrRange);
    }
    budget_ -= static_cast<int64_t>(references);
  }

 private:
  // The n bytes at pos (NO_SEEK: the position), after checking them; the
  // position moves past them only when they are all there.
  const uint8_t* Take(uint32_t pos, uint64_t n);

  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  int64_t budget_ = -1;
};

// Base of every layout object: an optional owned name.
class OT_OBJECT {
 public:
  OT_OBJECT() = default;
  explicit OT_OBJECT(const char* name) { SetName(name); }
  OT_OBJECT(const OT_OBJECT& other) { SetName(other.Name()); }
  OT_OBJECT& operator=(const OT_OBJECT& other) {
    if (this != &other) SetName(other.Name());
    return *this;
  }
  virtual ~OT_OBJECT();

  // Frees the name, then keeps a copy of text (null: no name).
  void SetName(const char* text);
  const char* Name() const { return name_.get(); }

 private:
  std::unique_ptr<char[]> name_;
};

// A layout object with a tag and an optional owned note (where a feature
// came from, for example).
class OT_TAGOBJECT : public OT_OBJECT {
 public:
  OT_TAGOBJECT() = default;
  explicit OT_TAGOBJECT(OT_TAG t) : tag(t) {}
  OT_TAGOBJECT(OT_TAG t, const char* name) : OT_OBJECT(name), tag(t) {}
  OT_TAGOBJECT(const OT_TAGOBJECT& other) : OT_OBJECT(other), tag(other.tag) { SetNote(other.Note()); }
  OT_TAGOBJECT& operator=(const OT_TAGOBJECT& other) {
    if (this != &other) {
      OT_OBJECT::operator=(other);
      tag = other.tag;
      SetNote(other.Note());
    }
    return *this;
  }

  void SetNote(const char* text);
  const char* Note() const { return note_.get(); }

  OT_TAG tag;

 private:
  std::unique_ptr<char[]> note_;
};

// A heap copy of text with its zero, or null for null.
std::unique_ptr<char[]> CopyText(const char* text);

}  // namespace eng
