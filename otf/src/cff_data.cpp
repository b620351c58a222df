// Numbers, INDEXes, strings, DICTs, charset and FDSelect of the 'CFF '
// table.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kip/engine/generation/kit.h"
#include "kip/engine/postscript/cff_reader.h"
#include "kip/engine/postscript/cff_tables.h"
#include "kip/otf/cff_data.h"

namespace otf {

namespace {

// An empty vector counts as written without touching the stream; a short write is false.
bool Put(IOStream& stream, const std::vector<uint8_t>& bytes) {
  return bytes.empty() || stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) == int64_t(bytes.size());
}

// The stream's bytes from `at` up to limit: in place for a memory stream,
// else a copy of that span.  Null when they cannot be had.
const uint8_t* StreamSpan(IOStream& stream, int64_t at, int64_t& limit, std::vector<uint8_t>& scratch) {
  // The pointer leads straight into the memory block, so nothing is copied and the stream's
  // position stays where it was. limit is lowered to the stream's size for the caller, who takes
  // the span's length from it.
  if (auto* ram = dynamic_cast<IORamStream*>(&stream)) {
    limit = std::min(limit, ram->Size());
    return at >= 0 && at <= limit && ram->Data() != nullptr ? ram->Data() + at : nullptr;
  }
  // Other streams are left at the end of the span, so the caller has to seek before reading on.
  limit = std::min(limit, stream.Size());
  if (at < 0 || at > limit || !stream.Seek(at)) return nullptr;
  scratch.resize(static_cast<size_t>(limit - at));
  if (!scratch.empty() && stream.Read(scratch.data(), limit - at) != limit - at) return nullptr;
  return scratch.data();
}

// Reads of a structure that may not pass limit.
struct Bounded {
  IOStream& stream;
  int64_t limit;
  // Takes bytes from limit rather than adding them to the position, so a large count cannot
  // overflow the sum. A structure ending exactly at limit still fits.
  bool Fits(int64_t bytes) { return bytes >= 0 && stream.Tell() <= limit - bytes; }
  bool U8(uint8_t& v) { return Fits(1) && stream.ReadU8(v); }
  bool U16(uint16_t& v) { return Fits(2) && stream.ReadU16(v); }
};

}  // namespace

// ---------------------------------------------------------------------------
// DictOperand

double DictOperand::AsReal() const {
  if (kind_ == kReal) return real_;
  // A fixed value is held as 16.16 in the integer field: 98304 reads as 1.5.
  if (kind_ == kInteger) return isFixed_ != 0 ? integer_ / 65536.0 : double(integer_);
  return 0;
}

// An integer already held as 16.16 comes back raw even when wantFixed is false, so callers check
// IsFixed before treating the answer as a whole number. A real comes back as 16.16 whichever form
// is asked for.
int32_t DictOperand::AsInteger(bool wantFixed) const {
  if (kind_ == kInteger) {
    if (!wantFixed || isFixed_ != 0) return integer_;
    // Past the 16-bit range the product below would overflow: 32767 × 65536 = 2147418112 still
    // fits, 32768 × 65536 does not.
    if (integer_ > 32767) return std::numeric_limits<int32_t>::max();
    if (integer_ < -32768) return -std::numeric_limits<int32_t>::max();
    return integer_ * 65536;
  }
  if (kind_ == kReal) {
    // 16.16, rounded half away from zero, saturated.
    const double v = std::round(real_ * 65536.0);
    // The tests are negated so that NaN, which fails every ordered comparison, is caught here and
    // never reaches the cast, where it would be undefined.
    if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
  }
  return 0;
}

// Appends one charstring token: an operator, a 16.16 number behind the prefix 255, or a number in
// the engine's Type 2 form. An operand that is none of these is refused with nothing appended.
bool AppendCharstringToken(std::vector<uint8_t>& b, const DictOperand& operand) {
  if (operand.Encoding() == DictOperand::kOperatorCode) {
    const auto code = static_cast<uint32_t>(operand.AsInteger(false));
    // Two-byte operators carry the escape in their high byte: 0x0C23 goes out as 12, 35.
    if (code > 255) b.push_back(12);
    b.push_back(static_cast<uint8_t>(code & 0xFF));
    return true;
  }
  if (operand.Kind() == DictOperand::kInteger && operand.IsFixed()) {
    const auto u = static_cast<uint32_t>(operand.AsInteger(true));
    // 1.5 is 0x00018000 and goes out as 255, 0, 1, 128, 0.
    b.insert(b.end(), {255, uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
    return true;
  }
  if (operand.Kind() == DictOperand::kInteger || operand.Kind() == DictOperand::kReal)
    return eng::AppendType2Number(&b, operand.AsReal());
  return false;
}

// The token is built whole in memory first, so a refused operand leaves the stream untouched.
bool WriteCharstringToken(IOStream& stream, const DictOperand& operand) {
  std::vector<uint8_t> b;
  return AppendCharstringToken(b, operand) && Put(stream, b);
}

// ---------------------------------------------------------------------------
// IndexData

bool IndexData::Read(IOStream& stream) { return ReadBounded(stream, stream.Size()); }

// Clears the old state first, so a failed read leaves an INDEX without items. On success the
// stream stands just after the INDEX, ready for the structure that follows.
bool IndexData::ReadBounded(IOStream& stream, int64_t limit) {
  count_ = 0;
  offSize_ = 1;
  dataPosition_ = 0;
  // Marks the offsets as counted from 0, as the engine's reader gives them; BuildFromWriter clears
  // the mark because its offsets start at 1. Write relies on it to choose the base it adds.
  read_ = true;
  offsets_.clear();
  std::vector<uint8_t> scratch;
  const int64_t at = stream.Tell();
  const uint8_t* bytes = StreamSpan(stream, at, limit, scratch);
  // The engine's reader takes a 32-bit length, so a longer span is refused rather than cut by the
  // cast.
  if (bytes == nullptr || limit - at > int64_t{0xFFFFFFFF}) return false;
  // The engine's INDEX reader on the span from the INDEX to the limit.
  eng::CFF_INDEX index;
  if (eng::ReadCffIndex(bytes, static_cast<uint32_t>(limit - at), 0, &index) != 0) return false;
  count_ = index.count;
  // The offset size is the byte after the two-byte count. An empty INDEX is the count alone, so
  // that byte is not part of it.
  offSize_ = index.count != 0 ? bytes[2] : 1;
  offsets_ = std::move(index.offsets);
  dataPosition_ = at + (index.count != 0 ? int64_t{index.dataStart} : int64_t{index.end});
  // StreamSpan leaves the position at the start or at the end of the span depending on the stream,
  // so it is set here for both.
  return stream.Seek(at + index.end);
}

// Writes the count, the offset size and the offsets only; the item data has to follow from the
// caller, as in BuildFromWriter. An empty INDEX is just two zero bytes.
bool IndexData::Write(IOStream& stream) {
  if (count_ > kMaxCount) return false;
  if (!stream.WriteU16(static_cast<uint16_t>(count_))) return false;
  if (count_ == 0) return true;
  const uint32_t base = read_ ? 1 : 0;
  const uint32_t last = offsets_.size() > count_ ? offsets_[count_] + base : 1;
  // The last offset is the largest and decides the width for all. Offsets are written from 1, so
  // 254 bytes of data end at 255 and take one byte each, while 255 bytes end at 256 and take two.
  offSize_ = last > 0xFFFFFF ? 4 : last > 0xFFFF ? 3 : last > 0xFF ? 2 : 1;
  std::vector<uint8_t> b;
  b.reserve(1 + size_t{offSize_} * (count_ + 1));
  b.push_back(offSize_);
  // One offset more than there are items: the extra one marks the end of the last item.
  for (uint32_t i = 0; i <= count_; ++i) {
    const uint32_t o = (i < offsets_.size() ? offsets_[i] : 0) + base;
    for (int k = offSize_ - 1; k >= 0; --k) b.push_back(static_cast<uint8_t>(o >> (8 * k)));
  }
  return Put(stream, b);
}

// Only added offsets get the value 1; those already there keep theirs, which is why
// BuildFromWriter clears the list before calling this.
void IndexData::Reset(uint32_t n) {
  offsets_.resize(size_t{n} + 1, 1);
  count_ = n;
}

// Each end is computed from the item's own start, so lengths must be set in ascending order.
// Lengths 10 and 5 after a Reset give the offsets 1, 11, 16.
void IndexData::SetItemLength(uint32_t i, uint32_t length) {
  if (count_ < i + 1) count_ = i + 1;
  if (size_t{i} + 1 < offsets_.size()) offsets_[i + 1] = offsets_[i] + length;
}

int64_t IndexData::ItemPosition(uint32_t i) const {
  return i < offsets_.size() ? dataPosition_ + offsets_[i] : 0;
}

uint32_t IndexData::ItemLength(uint32_t i) const {
  if (size_t{i} + 1 >= offsets_.size()) return 0;
  return static_cast<uint32_t>(ItemPosition(i + 1) - ItemPosition(i));
}

// The header needs every length before the first data byte, so the items are collected in memory
// and copied out after it. Items the writer refuses take no slot: with n = 3 and item 1 refused,
// the INDEX has two items and the old item 2 becomes item 1.
bool IndexData::BuildFromWriter(IOStream& target, uint32_t n, IndexedWriter& writer) {
  IORamStream memory;
  read_ = false;
  dataPosition_ = 0;
  offsets_.clear();
  Reset(n);
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t before = memory.Tell();
    // A writer that answers false must have written nothing, since stray bytes would stay in
    // memory and shift the data of the items after it.
    if (writer.WriteItem(memory, i)) SetItemLength(k++, static_cast<uint32_t>(memory.Tell() - before));
  }
  // Drops the slots reserved for refused items, so that the last offset is the end of the data.
  offsets_.resize(size_t{k} + 1);
  count_ = k;
  if (!Write(target)) return false;
  return k == 0 || memory.Size() == 0 || memory.CopyTo(&target);
}

// ---------------------------------------------------------------------------
// Strings

bool Strings::GetString(uint32_t sid, std::string& text) const {
  if (sid < kStandardCount) {
    text = eng::cff::kStandardStrings[sid];
    return true;
  }
  // The subtraction cannot wrap, since smaller SIDs were answered above. Custom string i has the
  // SID kStandardCount + i.
  if (sid - kStandardCount < custom_.size()) {
    text = custom_[sid - kStandardCount];
    return true;
  }
  return false;
}

// True for a standard string and for one added by this call. A custom string found again gives
// false with its SID set; when the SIDs have run out the answer is false with SID 0.
bool Strings::GetOrAddSID(const std::string& name, uint32_t& sid) {
  // The look-up map is filled with the standard strings on first use.
  if (sids_.empty())
    for (uint32_t i = 0; i < kStandardCount; ++i) sids_.emplace(eng::cff::kStandardStrings[i], i);
  if (auto it = sids_.find(name); it != sids_.end()) {
    sid = it->second;
    return sid < kStandardCount;
  }
  // Custom strings read from a file count too, so a new string never takes
  // the SID of one of them.
  const uint32_t next = kStandardCount + CustomCount();
  if (next > kMaxSID) {
    sid = 0;
    return false;
  }
  sids_.emplace(name, next);
  custom_.push_back(name);
  sid = next;
  return true;
}

bool Strings::CustomString(uint32_t i, std::string& text) const {
  if (i >= custom_.size()) return false;
  text = custom_[i];
  return true;
}

// Appends in INDEX order, which is what ties a string's place to its SID. Strings read before a
// failure stay held.
bool Strings::ReadStrings(Strings& strings, IOStream& stream, const IndexData& index) {
  for (uint32_t i = 0; i < index.Count(); ++i) {
    std::string text;
    if (!ReadStringAt(stream, index.ItemPosition(i), index.ItemLength(i), text)) return false;
    strings.custom_.push_back(std::move(text));
  }
  return true;
}

bool Strings::ReadStringAt(IOStream& stream, int64_t position, uint32_t length, std::string& text) {
  text.assign(length, '\0');
  // A memory stream clamps a position past its end, so a Seek alone does not prove that the
  // position was reached; Tell does.
  if (!stream.Seek(position) || stream.Tell() != position) return false;
  return length == 0 || stream.Read(text.data(), length) == int64_t{length};
}

// ---------------------------------------------------------------------------
// Type1Dict

const DictOperand* Type1Dict::Get(uint32_t code) const {
  auto it = entries_.find(code);
  // The last operand stands for the operator. An operator held with no operands gives null, like a
  // missing one, whereas GetAll gives its empty list.
  return it == entries_.end() || it->second.empty() ? nullptr : &it->second.back();
}

const std::vector<DictOperand>* Type1Dict::GetAll(uint32_t code) const {
  auto it = entries_.find(code);
  return it == entries_.end() ? nullptr : &it->second;
}

void Type1Dict::Append(uint32_t code, const DictOperand& operand) { entries_[code].push_back(operand); }

void Type1Dict::SetAt(uint32_t code, const DictOperand& operand, uint32_t index) {
  std::vector<DictOperand>& list = entries_[code];
  // Places skipped over are filled with default operands; the list never shrinks here.
  if (list.size() < size_t{index} + 1) list.resize(size_t{index} + 1);
  list[index] = operand;
}

// Replaces the whole list, so an operator with several operands is built with Append or SetAt
// instead.
void Type1Dict::Set(uint32_t code, const DictOperand& operand) { entries_[code].assign(1, operand); }

bool Type1Dict::WriteOperand(IOStream& stream, const DictOperand& operand) {
  std::vector<uint8_t> b;
  if (operand.Encoding() == DictOperand::kFiveByte) {
    const auto u = static_cast<uint32_t>(operand.AsInteger(false));
    // This form takes five bytes whatever the value, so a changed value does not move the data
    // after it: 100000 is 29, 0, 1, 134, 160.
    b = {29, uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
  } else if (operand.Kind() == DictOperand::kInteger && !operand.IsFixed()) {
    // Plain integers only; a 16.16 integer goes out as a real below, because its raw value would
    // be 65536 times too large.
    eng::AppendCffInteger(&b, operand.AsInteger(false));
  } else if (operand.Kind() == DictOperand::kInteger || operand.Kind() == DictOperand::kReal) {
    // Six significant digits, '.' whatever the locale.
    eng::AppendCffReal(&b, operand.AsReal());
  }
  return Put(stream, b);
}

bool Type1Dict::WriteOperator(IOStream& stream, uint32_t code) {
  // 0x0C07 goes out as 12, 7.
  if (code > 255) return stream.WriteU8(12) && stream.WriteU8(static_cast<uint8_t>(code & 0xFF));
  return stream.WriteU8(static_cast<uint8_t>(code));
}

// Operands come before their operator, as DICT data requires. The defaults set by the TopDict and
// PrivateDict constructors are ordinary entries, so they are written too.
bool Type1Dict::Write(IOStream& stream) const {
  for (const auto& [code, list] : entries_) {
    for (const DictOperand& o : list)
      if (!WriteOperand(stream, o)) return false;
    if (!WriteOperator(stream, code)) return false;
  }
  return true;
}

// Reads one token and leaves the stream just after it. For an operator the code is put in operand
// and isOperator is set. byteCount also tells how far the decoder got when it fails.
bool Type1Dict::ReadToken(IOStream& stream, DictOperand& operand, uint32_t& byteCount, bool& isOperator) {
  // A token is at most 5 bytes, a real at most 32 bytes after its prefix.
  uint8_t b[40];
  const int64_t at = stream.Tell();
  const int64_t got = stream.Read(b, sizeof b);
  isOperator = false;
  byteCount = 0;
  if (got <= 0) return false;
  size_t pos = 0;
  eng::cff::DictToken token;
  const int r = eng::cff::ReadDictToken(b, static_cast<size_t>(got), &pos, &token);
  byteCount = static_cast<uint32_t>(pos);
  // The read above usually takes in bytes of later tokens, so the position goes back to the end of
  // this one.
  stream.Seek(at + static_cast<int64_t>(pos));
  if (r != 0) return false;
  switch (token.kind) {
    case eng::cff::DictToken::kInteger: operand.SetInteger(token.integer, false); return true;
    case eng::cff::DictToken::kReal: operand.SetReal(token.real); return true;
    case eng::cff::DictToken::kOperator:
      operand.SetInteger(token.code, false);
      isOperator = true;
      return true;
    // Refused here, though the stream has moved past the byte; ReadBytes skips such a byte and
    // goes on.
    case eng::cff::DictToken::kReserved: return false;
  }
  return false;
}

bool Type1Dict::Read(IOStream& stream) {
  std::vector<uint8_t> bytes(byteLength_);
  if (byteLength_ != 0 && stream.Read(bytes.data(), byteLength_) != int64_t{byteLength_}) return false;
  return ReadBytes(bytes.data(), byteLength_);
}

bool Type1Dict::ReadBytes(const uint8_t* bytes, uint32_t count) {
  // Collected apart from the held entries, so a damaged DICT leaves them unchanged.
  std::map<uint32_t, std::vector<DictOperand>> read;
  std::vector<DictOperand> pending;
  size_t pos = 0;
  while (pos < count) {
    eng::cff::DictToken token;
    if (eng::cff::ReadDictToken(bytes, count, &pos, &token) != 0) return false;
    switch (token.kind) {
      case eng::cff::DictToken::kInteger: pending.emplace_back(token.integer, false); break;
      case eng::cff::DictToken::kReal: pending.emplace_back(token.real); break;
      // The operands gathered so far belong to this operator, and a repeated operator replaces its
      // earlier list. Operands after the last operator are dropped. The clear puts the moved-from
      // vector into a known empty state.
      case eng::cff::DictToken::kOperator: read[static_cast<uint32_t>(token.code)] = std::move(pending); pending.clear(); break;
      case eng::cff::DictToken::kReserved: break;  // skipped: no operand, no operator
    }
  }
  // A list that was read replaces the default one whole, so the two never mix; operators the data
  // does not name keep their defaults.
  for (auto& [code, list] : read) entries_[code] = std::move(list);
  return true;
}

// Defaults are entered before any reading, so Get finds a value for these operators even when the
// font leaves them out.
TopDict::TopDict(uint32_t byteLength) : Type1Dict(byteLength) {
  for (uint32_t code : {0x0C01u, 0x0C02u, 0x0C05u, 0x0C08u, 15u, 16u, 0x0C1Fu, 0x0C20u, 0x0C21u})
    Set(code, DictOperand(0, false));
  Set(0x0C03, DictOperand(-100, false));
  Set(0x0C04, DictOperand(50, false));
  Set(0x0C06, DictOperand(2, false));
  Set(0x0C22, DictOperand(8720, false));
  // Append, since Set would leave only the last of the six values.
  for (double v : {0.001, 0.0, 0.0, 0.001, 0.0, 0.0}) Append(0x0C07, DictOperand(v));
  for (int i = 0; i < 4; ++i) Append(5, DictOperand(0, false));
}

PrivateDict::PrivateDict(uint32_t byteLength) : Type1Dict(byteLength) {
  Set(10, DictOperand(1000, false));
  Set(11, DictOperand(1000, false));
  Set(20, DictOperand(1000, false));
  Set(21, DictOperand(0, false));
  Set(0x0C09, DictOperand(0.039625));
  Set(0x0C0A, DictOperand(7, false));
  Set(0x0C0B, DictOperand(1, false));
  Set(0x0C0E, DictOperand(0, false));
  Set(0x0C11, DictOperand(0, false));
  Set(0x0C12, DictOperand(0.06));
  Set(0x0C13, DictOperand(0, false));
}

// ---------------------------------------------------------------------------
// Charset, Encoding, FDSelect

int32_t Charset::Write(IOStream& stream) const {
  // Format 0: the format byte, then two bytes for each SID. An empty charset is a valid answer of
  // 0, so failure is -1.
  std::vector<uint8_t> b;
  b.reserve(1 + 2 * sids_.size());
  b.push_back(0);
  for (uint16_t s : sids_) {
    b.push_back(static_cast<uint8_t>(s >> 8));
    b.push_back(static_cast<uint8_t>(s));
  }
  return Put(stream, b) ? static_cast<int32_t>(sids_.size()) : -1;
}

// v is either a predefined charset's ID (0 to 2), which needs no reading, or an offset from the
// stream's current position, so the caller must stand at the start of the table. A negative maxSID
// turns the SID check off. On failure no SIDs are held.
bool Charset::Read(IOStream& stream, uint32_t v, uint32_t glyphCount, int64_t limit, int64_t maxSID) {
  sids_.clear();
  format_ = 0;
  id_ = v;
  if (v <= 2) return true;
  id_ = 3;
  const int64_t start = stream.Tell();
  if (glyphCount == 0 || !stream.Seek(start + v) || stream.Tell() != start + v) return false;
  Bounded in{stream, limit};
  if (!in.U8(format_)) return false;
  if (format_ > 2) return false;
  std::vector<uint16_t> sids;
  sids.reserve(glyphCount);
  // Glyph 0 has no entry in the data; its SID is 0. Hence the glyphCount - 1 below.
  sids.push_back(0);
  auto check = [&](uint32_t sid) { return maxSID < 0 || int64_t{sid} <= maxSID; };
  if (format_ == 0) {
    if (!in.Fits(2 * (int64_t{glyphCount} - 1))) return false;
    for (uint32_t g = 1; g < glyphCount; ++g) {
      uint16_t sid = 0;
      if (!in.U16(sid) || !check(sid)) return false;
      sids.push_back(sid);
    }
  } else {
    while (sids.size() < glyphCount) {
      uint16_t first = 0, left = 0;
      uint8_t left8 = 0;
      if (!in.U16(first)) return false;
      if (format_ == 1 ? !in.U8(left8) : !in.U16(left)) return false;
      // The stored number leaves out the first glyph of the range: first 10 with 4 left covers
      // five glyphs, SIDs 10 to 14.
      const uint32_t n = (format_ == 1 ? uint32_t{left8} : uint32_t{left}) + 1;
      if (n > glyphCount - sids.size()) return false;  // a range past the glyph count
      // The last SID of the range is its largest, so checking it covers them all. The 0xFFFF bound
      // keeps the cast below from wrapping.
      if (!check(uint32_t{first} + n - 1) || uint32_t{first} + n - 1 > 0xFFFF) return false;
      for (uint32_t k = 0; k < n; ++k) sids.push_back(static_cast<uint16_t>(first + k));
    }
  }
  sids_ = std::move(sids);
  return true;
}

bool Encoding::Read(IOStream&, uint32_t) {
  id_ = 0;
  return true;
}

bool FDSelect::FDOfGlyph(uint32_t glyph, uint32_t& index) const {
  // index stays as it was when the glyph is out of range.
  if (glyph >= fds_.size()) return false;
  index = fds_[glyph];
  return true;
}

// The FD indexes are gathered in a local list and kept only when all of them are below fdCount, so
// a failed read holds none.
bool FDSelect::Read(IOStream& stream, uint32_t glyphCount, uint32_t fdCount, int64_t limit) {
  fds_.clear();
  Bounded in{stream, limit};
  uint8_t format = 0;
  if (!in.U8(format)) return false;
  // Starts at FD 0, which glyphs past the end of the last format 3 range keep.
  std::vector<uint8_t> fds(glyphCount, 0);
  if (format == 0) {
    if (!in.Fits(glyphCount) || (glyphCount != 0 && stream.Read(fds.data(), glyphCount) != int64_t{glyphCount}))
      return false;
    for (uint8_t fd : fds)
      if (fd >= fdCount) return false;
  } else if (format == 3) {
    uint16_t ranges = 0;
    // Each range is a two-byte first glyph and a one-byte FD, and a two-byte end follows the last:
    // three ranges need 3 × 3 + 2 = 11 bytes.
    if (!in.U16(ranges) || ranges == 0 || !in.Fits(3 * int64_t{ranges} + 2)) return false;
    uint16_t first = 0;
    // The first range has to start at glyph 0, so no glyph lies before the ranges.
    if (!in.U16(first) || first != 0) return false;
    for (uint32_t r = 0; r < ranges; ++r) {
      uint8_t fd = 0;
      uint16_t next = 0;
      // The first glyph of the next range is the end of this one. Starts 0 and 5 with FDs 0 and 1
      // and the end 8 give FD 0 to glyphs 0 to 4 and FD 1 to glyphs 5 to 7.
      if (!in.U8(fd) || !in.U16(next)) return false;
      // Ends must rise strictly and stay within the glyph count, which keeps the fill inside the
      // list.
      if (next <= first || fd >= fdCount || next > glyphCount) return false;
      std::fill(fds.begin() + first, fds.begin() + next, fd);
      first = next;
    }
  } else {
    return false;
  }
  fds_ = std::move(fds);
  return true;
}

}  // namespace otf
