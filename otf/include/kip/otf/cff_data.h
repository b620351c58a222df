// The building blocks of the 'CFF ' table: numbers (`DictOperand`), the
// INDEX (`IndexData`), the string list (`Strings`), the DICTs
// (`Type1Dict`, `TopDict`, `PrivateDict`) and the glyph-indexed
// structures (`Charset`, `Encoding`, `FDSelect`).
//
// Reading goes through engine/postscript's bounded primitives (INDEX,
// DICT tokens, reals without the locale); numbers are written through
// engine/generation's CFF writers.  Every reader takes hostile bytes:
// offsets and counts are checked against the bytes there are, and a
// failed read answers false.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kip/otf/streams.h"

namespace otf {

// A CFF DICT or charstring number, or (encoding 2) a charstring operator.
class DictOperand {
 public:
  enum Kind : int32_t { kInteger = 1, kReal = 2 };
  // How the writer encodes it.
  enum Form : int32_t { kShortest = 0, kFiveByte = 1, kOperatorCode = 2 };

  DictOperand() = default;
  DictOperand(int32_t value, bool isFixed) { SetInteger(value, isFixed); }
  explicit DictOperand(double real) { SetReal(real); }
  static DictOperand Integer(int32_t value, int32_t encoding = kShortest) {
    DictOperand o(value, false);
    o.encoding_ = encoding;
    return o;
  }

  void SetInteger(int32_t value, bool isFixed) {
    kind_ = kInteger;
    integer_ = value;
    isFixed_ = isFixed ? 1 : 0;
  }
  void SetReal(double x) {
    kind_ = kReal;
    real_ = x;
    isFixed_ = 0;
  }
  void SetEncoding(int32_t encoding) { encoding_ = encoding; }
  int32_t Encoding() const { return encoding_; }
  int32_t Kind() const { return kind_; }
  bool IsFixed() const { return isFixed_ != 0; }

  // A real's value; an integer's (divided by 65536 when fixed).
  double AsReal() const;
  // An integer's stored value (with wantFixed a plain integer becomes
  // 16.16, saturated); a real's 16.16 value.
  int32_t AsInteger(bool wantFixed) const;

 private:
  double real_ = 0;
  int32_t integer_ = 0;
  uint8_t isFixed_ = 0;
  int32_t kind_ = kInteger;
  int32_t encoding_ = kShortest;
};

// A charstring token: an operator (code, 0x0C00 + b1 for escaped ones) or
// an operand (code 0).
struct CharstringToken {
  uint32_t code = 0;
  DictOperand operand;

  static CharstringToken Op(uint32_t code) {
    CharstringToken t;
    t.code = code;
    t.operand.SetEncoding(DictOperand::kOperatorCode);
    t.operand.SetInteger(static_cast<int32_t>(code), false);
    return t;
  }
  static CharstringToken Number(int32_t value) {
    CharstringToken t;
    t.operand.SetInteger(value, false);
    return t;
  }
  static CharstringToken Fixed(int32_t value16_16) {
    CharstringToken t;
    t.operand.SetInteger(value16_16, true);
    return t;
  }
  bool IsOperator() const { return code != 0; }
};

// One Type 2 charstring token: an operator for encoding 2, a 16.16 operand
// in the 255 form, integers in the shortest charstring form.  An integer
// outside -32,768 .. 32,767 has no charstring integer form: it goes out as
// 16.16 when that holds it, else the token is refused (false, nothing
// written).  Reals go out as 16.16 (or an integer when whole).
bool WriteCharstringToken(IOStream& stream, const DictOperand& operand);
// The same appended to bytes (false: nothing appended).
bool AppendCharstringToken(std::vector<uint8_t>& bytes, const DictOperand& operand);

// An operator code and its operand stack (kept for readers that want a
// DICT entry as one object).
class Operator {
 public:
  explicit Operator(uint32_t code = 0) : code_(code) {}
  void Push(const DictOperand& operand) { operands_.push_back(operand); }
  void Clear() { operands_.clear(); }
  uint32_t Code() const { return code_; }
  const std::vector<DictOperand>& Operands() const { return operands_; }

 private:
  uint32_t code_;
  std::vector<DictOperand> operands_;
};

// Writes item i of an INDEX being built; answers whether it wrote one (and
// writes nothing when it answers false).
class IndexedWriter {
 public:
  virtual ~IndexedWriter() = default;
  virtual bool WriteItem(IOStream& stream, uint32_t index) = 0;
};

// A CFF INDEX: count, offset size and count + 1 offsets.  A built index
// holds the file's offsets (the first 1); a read one holds them minus 1,
// from the data position (the stream position of the first data byte).
class IndexData {
 public:
  static constexpr uint32_t kMaxCount = 65535;

  IndexData() = default;
  virtual ~IndexData() = default;

  // Reads the INDEX at the stream position, bounded by the stream's end;
  // the position ends after its data.  False (the index emptied, the
  // position undefined) for an offset size of 0 or above 4, offsets that
  // do not start at 1, decrease or pass the end.
  virtual bool Read(IOStream& stream);
  // The same, with limit as the end of the bytes the INDEX may use (the
  // end of its table).
  bool ReadBounded(IOStream& stream, int64_t limit);
  // Writes the count, offset size (the least that holds the last offset)
  // and offsets, not the data.  False for more than 65,535 items or a
  // stream that did not take every byte.
  virtual bool Write(IOStream& stream);

  // n + 1 offsets (new ones 1, the others kept) and count n.
  void Reset(uint32_t n);
  // Count grows to i + 1 when smaller; offsets[i + 1] = offsets[i] + length.
  void SetItemLength(uint32_t i, uint32_t length);
  // Data position + offsets[i]; 0 for i past the offsets.
  int64_t ItemPosition(uint32_t i) const;
  // ItemPosition(i + 1) - ItemPosition(i); 0 past the items.
  uint32_t ItemLength(uint32_t i) const;
  // Builds the items through the writer into memory, dropping the ones it
  // declines, and writes the INDEX with its data to target.
  bool BuildFromWriter(IOStream& target, uint32_t n, IndexedWriter& writer);

  uint32_t Count() const { return count_; }
  uint8_t OffSize() const { return offSize_; }
  int64_t DataPosition() const { return dataPosition_; }
  const std::vector<uint32_t>& Offsets() const { return offsets_; }

 private:
  uint32_t count_ = 0;
  uint8_t offSize_ = 1;
  int64_t dataPosition_ = 0;
  bool read_ = false;  // offsets are 0-based from the data position
  std::vector<uint32_t> offsets_;
};

// The string list: the 391 standard strings (SIDs 0 .. 390), then the
// font's own strings from SID 391.
class Strings {
 public:
  static constexpr uint32_t kStandardCount = 391;
  // The largest SID a name-keyed font may hold.
  static constexpr uint32_t kMaxSID = 64999;

  bool GetString(uint32_t sid, std::string& text) const;
  // The SID of the text, added as a custom string when new: true for a new
  // or standard string, false for a custom string already there.  A text
  // that would need a SID past kMaxSID is not added: false and SID 0.
  bool GetOrAddSID(const std::string& name, uint32_t& sid);
  uint32_t CustomCount() const { return static_cast<uint32_t>(custom_.size()); }
  bool CustomString(uint32_t i, std::string& text) const;
  // Appends every item of a read INDEX as a custom string (they do not
  // enter the look-up of GetOrAddSID).
  static bool ReadStrings(Strings& strings, IOStream& stream, const IndexData& index);
  static bool ReadStringAt(IOStream& stream, int64_t position, uint32_t length, std::string& text);

 private:
  std::vector<std::string> custom_;
  std::map<std::string, uint32_t> sids_;
};

// A DICT: operator code to operand list, in ascending code order.
class Type1Dict {
 public:
  explicit Type1Dict(uint32_t byteLength = 0) : byteLength_(byteLength) {}
  virtual ~Type1Dict() = default;

  // The last operand of the code's list; null when the code has no entry
  // or an empty one (an operator read without operands).
  const DictOperand* Get(uint32_t code) const;
  // The code's operand list, or null.
  const std::vector<DictOperand>* GetAll(uint32_t code) const;
  bool Has(uint32_t code) const { return entries_.count(code) != 0; }
  void Append(uint32_t code, const DictOperand& operand);
  void SetAt(uint32_t code, const DictOperand& operand, uint32_t index);
  void Set(uint32_t code, const DictOperand& operand);
  void Remove(uint32_t code) { entries_.erase(code); }
  const std::map<uint32_t, std::vector<DictOperand>>& Entries() const { return entries_; }
  uint32_t ByteLength() const { return byteLength_; }

  // Every entry in code order: its operands, then its operator.  False
  // when the stream did not take every byte.
  bool Write(IOStream& stream) const;
  // ByteLength bytes from the stream position.  Read values replace the
  // defaults of their operators; operands left at the end are dropped;
  // reserved bytes are skipped.  False (nothing kept of the read) for a
  // short stream, a token cut by the end, or a real without its end nibble
  // or out of range.
  bool Read(IOStream& stream);
  bool ReadBytes(const uint8_t* bytes, uint32_t count);

  // One DICT token: a number into operand (isOperator false), an operator
  // code into operand's integer (isOperator true), or a reserved byte
  // (neither: operand untouched, isOperator false, false returned with
  // byteCount 1).  False also for a short stream.
  static bool ReadToken(IOStream& stream, DictOperand& operand, uint32_t& byteCount, bool& isOperator);
  static bool WriteOperand(IOStream& stream, const DictOperand& operand);
  static bool WriteOperator(IOStream& stream, uint32_t code);

 private:
  uint32_t byteLength_;
  std::map<uint32_t, std::vector<DictOperand>> entries_;
};

// The Top DICT: built for writing it starts empty, read it starts with the
// format's defaults.
class TopDict : public Type1Dict {
 public:
  TopDict() = default;
  explicit TopDict(uint32_t byteLength);

  void SetCharsetOffset(int32_t offset) { Set(15, DictOperand::Integer(offset, DictOperand::kFiveByte)); }
  void SetEncodingOffset(int32_t offset) { Set(16, DictOperand::Integer(offset, DictOperand::kFiveByte)); }
  void SetCharStringsOffset(int32_t offset) { Set(17, DictOperand::Integer(offset, DictOperand::kFiveByte)); }
  void SetPrivateOffset(int32_t offset) { SetAt(18, DictOperand::Integer(offset, DictOperand::kFiveByte), 1); }
  void SetFDSelectOffset(int32_t offset) { Set(0x0C25, DictOperand::Integer(offset, DictOperand::kFiveByte)); }
};

// A Private DICT, always with its defaults (StdHW, StdVW, defaultWidthX
// 1000; nominalWidthX 0; BlueScale 0.039625 ...).
class PrivateDict : public Type1Dict {
 public:
  explicit PrivateDict(uint32_t byteLength = 0);
};

// Glyph to SID (to CID in a CID-keyed font).
class Charset {
 public:
  virtual ~Charset() = default;
  uint32_t Id() const { return id_; }
  uint8_t Format() const { return format_; }
  uint16_t SIDAt(uint32_t glyph) const { return glyph < sids_.size() ? sids_[glyph] : 0; }
  void AppendSID(uint16_t sid) { sids_.push_back(sid); }
  const std::vector<uint16_t>& SIDs() const { return sids_; }
  // Format 0: the format byte, then every entry; answers the entry count
  // (-1 when the stream did not take every byte).
  int32_t Write(IOStream& stream) const;
  // With the stream at the table's start: v 0, 1 or 2 names a predefined
  // charset (no entries); else the charset at table start + v, formats 0,
  // 1 and 2, one entry per glyph (entry 0 for .notdef).  False for no
  // glyphs, a charset passing limit, a format above 2, a range passing the
  // glyph count, or (maxSID not negative) a SID above maxSID.
  bool Read(IOStream& stream, uint32_t v, uint32_t glyphCount, int64_t limit, int64_t maxSID);

 private:
  uint32_t id_ = 0;
  uint8_t format_ = 0;
  std::vector<uint16_t> sids_;
};

// The font's Encoding: only the fact that it is the standard one is kept.
class Encoding {
 public:
  virtual ~Encoding() = default;
  int32_t Id() const { return id_; }
  bool Read(IOStream& stream, uint32_t value);

 private:
  int32_t id_ = -1;
};

// Glyph to Font DICT index.
class FDSelect {
 public:
  virtual ~FDSelect() = default;
  bool FDOfGlyph(uint32_t glyph, uint32_t& index) const;
  // With the stream at the FDSelect: formats 0 and 3.  False for a
  // structure passing limit, another format, ranges that do not start at
  // glyph 0 or do not increase, a sentinel past the glyph count, or an
  // index not below fdCount.
  bool Read(IOStream& stream, uint32_t glyphCount, uint32_t fdCount, int64_t limit);
  const std::vector<uint8_t>& Indexes() const { return fds_; }

 private:
  std::vector<uint8_t> fds_;
};

}  // namespace otf
