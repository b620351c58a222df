// The CFF reader: the table loaded once, its INDEX and DICT structures, the
// Top DICT, the Font DICT array, the Private DICTs with their subroutines,
// FDSelect, the multiple-master operators, and the 'fvar' axes.
//
// Every structure is checked against the table before it is used: an
// INDEX whose offset size is not 1 .. 4, whose offsets do not start at 1,
// decrease or leave the table, a Private DICT or Subrs outside the table,
// FDSelect ranges that do not increase or pass the glyph count all give
// kCffBadTable.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "font_finish.h"
#include "cff_tables.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/numeric.h"
#include "kip/engine/postscript/cff_reader.h"

namespace eng {

namespace {

uint32_t Get16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }
// Reads n big-endian bytes, with n from 1 to 4; a fifth byte would push the first one out of the
// 32 bits.
uint32_t GetN(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Loads length bytes at offset of the file (a negative length: to its end),
// never more than the file holds or kMaxTable.
bool LoadTable(TTF_FILE* file, int64_t offset, int64_t length, std::vector<uint8_t>* out) {
  if (file == nullptr || offset < 0) return false;
  const int64_t size = file->Size();
  if (offset > size) return false;
  // Subtracting is possible because offset has been checked against size, and it avoids the
  // overflow that offset + length could have. The limit on the next line therefore applies to the
  // bytes really present, not to the length asked for.
  if (length < 0 || length > size - offset) length = size - offset;
  if (length > CFF_READER::kMaxTable) return false;
  out->resize(static_cast<size_t>(length));
  if (file->Seek(offset, kSeekSet) != offset) return false;
  return file->Read(out->data(), length) == length;
}

}  // namespace

CFF_READER::CFF_READER() { std::memset(stack_, 0, sizeof stack_); }

CFF_READER::~CFF_READER() = default;

// SIDs below 391 are the standard strings and the font's own follow, so SID 391 is stringList_[0].
// Null means that no such string exists, and callers must test for it. A pointer into stringList_
// holds only until that list is rebuilt.
const char* CFF_READER::StringForSid(int sid) const {
  if (sid < 0) return nullptr;
  if (sid < 391) return cff::kStandardStrings[sid];
  if (static_cast<size_t>(sid - 391) < stringList_.size()) return stringList_[static_cast<size_t>(sid - 391)].c_str();
  return nullptr;
}

// Without weights the masters share equally: four get 0.25 each, and one gets 1. The clamp keeps
// the divisor at least 1, and the slots past the master count are set to 0.
void CFF_READER::SetMasters(int masters, const double* weights) {
  masters_ = std::clamp(masters, 1, kMaxMasters);
  for (int m = 0; m < kMaxMasters; ++m) {
    weights_[m] = m < masters_ ? (weights != nullptr ? weights[m] : 1.0 / masters_) : 0.0;
  }
}

// Both tables grow together and stay the same size. A null argument leaves that table's values as
// they are, so PrivateDict passes two nulls just to make room for fd.
void CFF_READER::SetWidths(int fd, const double* defaultWidth, const double* nominalWidth) {
  if (fd < 0 || fd > 255) return;
  if (defaultWidth_.size() <= static_cast<size_t>(fd)) {
    defaultWidth_.resize(static_cast<size_t>(fd) + 1, std::array<double, kMaxMasters>{});
    nominalWidth_.resize(static_cast<size_t>(fd) + 1, std::array<double, kMaxMasters>{});
  }
  for (int m = 0; m < kMaxMasters; ++m) {
    if (defaultWidth != nullptr) defaultWidth_[fd][m] = defaultWidth[m];
    if (nominalWidth != nullptr) nominalWidth_[fd][m] = nominalWidth[m];
  }
}

// These subroutines are held in owned, not inside the table. offsets gets one entry more than
// there are subroutines, as in an INDEX, but the entries are all zero and do not locate anything.
void CFF_READER::SetLocalSubrs(int fd, std::vector<std::vector<uint8_t>> subrs) {
  if (fd < 0 || fd > 255) return;
  if (local_.size() <= static_cast<size_t>(fd)) local_.resize(static_cast<size_t>(fd) + 1);
  SubrSet& s = local_[fd];
  s.owned = std::move(subrs);
  s.offsets.assign(s.owned.size() + 1, 0);
  // The bias depends on the number of subroutines, so it has to be recomputed whenever the set is
  // replaced.
  s.bias = SubrBias(static_cast<uint32_t>(s.owned.size()));
}

void CFF_READER::SetGlobalSubrs(std::vector<std::vector<uint8_t>> subrs) {
  global_.owned = std::move(subrs);
  global_.offsets.assign(global_.owned.size() + 1, 0);
  global_.bias = SubrBias(static_cast<uint32_t>(global_.owned.size()));
}

// --- INDEX --------------------------------------------------------------------

int ReadCffIndex(const uint8_t* table, uint32_t tableLength, uint32_t at, CFF_INDEX* index) {
  // The index is cleared first, so a failed read does not leave an older result behind. What is
  // returned points into the table and copies no item data: the table must outlive the index.
  index->Clear();
  if (table == nullptr || at > tableLength || tableLength - at < 2) return kCffBadTable;
  const uint32_t count = Get16(table + at);
  // An empty INDEX is just its two count bytes, with no offset size after them. One zero offset is
  // still stored, so offsets keeps its length of count + 1.
  if (count == 0) {
    index->end = at + 2;
    index->offsets.assign(1, 0);
    return 0;
  }
  if (tableLength - at < 3) return kCffBadTable;
  const int offSize = table[at + 2];
  if (offSize < 1 || offSize > 4) return kCffBadTable;
  // The sum is formed in 64 bits so that it cannot wrap before it is compared with the table
  // length.
  const uint64_t arrayEnd = uint64_t{at} + 3 + uint64_t{count + 1} * static_cast<uint64_t>(offSize);
  if (arrayEnd > tableLength) return kCffBadTable;
  // This is the byte before the data, so that offset 1 lands on the first data byte. With at 4,
  // two items and one-byte offsets 1, 4, 6, arrayEnd is 10 and dataStart 9. The data begins at 10,
  // the stored offsets are 0, 3, 5, and end is 15.
  const uint32_t dataStart = static_cast<uint32_t>(arrayEnd) - 1;  // offsets count from 1
  index->offsets.resize(count + 1);
  const uint8_t* p = table + at + 3;
  uint32_t previous = 1;
  for (uint32_t i = 0; i <= count; ++i, p += offSize) {
    const uint32_t o = GetN(p, offSize);
    // Equal neighbours are allowed and mean an empty item; a decrease would make an item's length
    // negative.
    if (i == 0 ? o != 1 : o < previous) {
      index->Clear();
      return kCffBadTable;
    }
    if (uint64_t{dataStart} + o > tableLength) {
      index->Clear();
      return kCffBadTable;
    }
    previous = o;
    index->offsets[i] = o - 1;
  }
  index->count = count;
  index->dataStart = dataStart + 1;
  index->data = table + index->dataStart;
  // previous is now the last offset, which marks the end of the data. ReadTable relies on end to
  // find the INDEX that follows.
  index->end = dataStart + previous;
  return 0;
}

int CFF_READER::ReadIndex(uint32_t at, CFF_INDEX* index) { return ReadCffIndex(table_, tableLength_, at, index); }

// --- DICT operands -------------------------------------------------------------

void CFF_READER::PushNumber(double v, bool integral) {
  if (depth_ >= kMaxStack) return;  // DICT parsing drops a push onto a full stack
  Entry& e = stack_[depth_++];
  // A plain number is the same in every master, so code that reads per-master values needs no
  // special case for it.
  for (int m = 0; m < kMaxMasters; ++m) e.m[m] = v;
  e.value = v;
  // A real is clamped before the cast, because converting an out-of-range double to an integer is
  // undefined: 1e10 becomes 2147483647.
  e.scalar = integral ? static_cast<int32_t>(v) : static_cast<int32_t>(std::clamp(RoundHalfDown(v), -2147483648.0, 2147483647.0));
}

namespace cff {

// Turns the packed nibbles into text for a number parser. The bytes E1 3A 5F give "-13.5", the
// final F being the end mark. Text stops growing at 128 characters, which leaves room for the
// terminator. Input with no end mark in its first 64 nibbles is refused.
int ReadRealText(const uint8_t* data, size_t end, size_t* pos, char (&text)[136], int* length) {
  static constexpr const char* kNibble[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "E", "E-", "", "-", ""};
  *length = 0;
  text[0] = 0;
  for (int nibbles = 0; nibbles < 64;) {
    if (*pos >= end) return kCffBadReal;  // the data ends before the end nibble
    const uint8_t b = data[(*pos)++];
    for (int half = 0; half < 2; ++half, ++nibbles) {
      const int n = half == 0 ? b >> 4 : b & 15;
      if (n == 15) {
        text[*length] = 0;
        return 0;
      }
      for (const char* s = kNibble[n]; *s != 0 && *length < 128; ++s) text[(*length)++] = *s;
    }
  }
  return kCffBadReal;
}

int ReadReal(const uint8_t* data, size_t end, size_t* pos, double* value) {
  char text[136];
  int length = 0;
  const int r = ReadRealText(data, end, pos, text, &length);
  if (r < 0) return r;
  *value = 0;
  if (length == 0) return 0;
  double d = 0;
  // from_chars does not depend on the locale, so the decimal point is read the same way
  // everywhere.
  const auto parsed = std::from_chars(text, text + length, d);
  if (parsed.ec == std::errc::result_out_of_range || !std::isfinite(d)) return kCffBadReal;
  if (parsed.ec == std::errc()) *value = d;  // a text with no number in front reads as 0
  return 0;
}

// Reads one operand or operator and moves pos past it. end - *pos cannot wrap, since pos never
// passes end.
int ReadDictToken(const uint8_t* data, size_t end, size_t* pos, DictToken* token) {
  if (*pos >= end) return kCffEnd;
  const uint8_t b0 = data[(*pos)++];
  token->kind = DictToken::kInteger;
  if (b0 >= 32 && b0 <= 246) {
    // One byte covers -107 to 107; byte 139 is zero.
    token->integer = b0 - 139;
  } else if (b0 >= 247 && b0 <= 250) {
    if (*pos >= end) return kCffEnd;
    // The two-byte forms continue where the single byte stops: 247 0 is 108 and 250 255 is 3 * 256
    // + 255 + 108 = 1131. The next branch mirrors this for -108 to -1131.
    token->integer = (b0 - 247) * 256 + data[(*pos)++] + 108;
  } else if (b0 >= 251 && b0 <= 254) {
    if (*pos >= end) return kCffEnd;
    token->integer = -(b0 - 251) * 256 - data[(*pos)++] - 108;
  } else if (b0 == 28) {
    if (end - *pos < 2) return kCffEnd;
    // The cast through int16_t restores the sign: FF FE is -2, not 65534.
    token->integer = static_cast<int16_t>(Get16(data + *pos));
    *pos += 2;
  } else if (b0 == 29) {
    if (end - *pos < 4) return kCffEnd;
    token->integer = static_cast<int32_t>(GetN(data + *pos, 4));
    *pos += 4;
  } else if (b0 == 30) {
    token->kind = DictToken::kReal;
    return ReadReal(data, end, pos, &token->real);
  } else if (b0 == 12) {
    if (*pos >= end) return kCffEnd;
    token->kind = DictToken::kOperator;
    // The escape must be tested before the plain operators, because 12 also lies in the range 0 to
    // 21. The second byte is added to 0x0C00, which keeps the two sets of codes apart.
    token->code = 0x0C00 + data[(*pos)++];
  } else if (b0 <= 21) {
    token->kind = DictToken::kOperator;
    token->code = b0;
  } else {
    token->kind = DictToken::kReserved;
  }
  return 0;
}

}  // namespace cff

// Collects operands on stack_ until an operator arrives, then returns its number; escaped
// operators are offset by 1000, so 12 7 returns 1007. The operands stay on the stack until the
// next call, which clears it, so callers must use them first. kCffEnd is the ordinary end of a
// DICT, and operands left without an operator are then dropped.
int CFF_READER::ReadDictOperator(Cursor* c) {
  depth_ = 0;
  while (c->pos < c->end) {
    const uint8_t b0 = c->data[c->pos];
    if (b0 == 255) {
      // The legacy 16.16 prefix, read as a 32-bit integer.
      ++c->pos;
      if (c->end - c->pos < 4) return kCffEnd;
      PushNumber(static_cast<int32_t>(GetN(c->data + c->pos, 4)), true);
      c->pos += 4;
    } else if (b0 == 31) {
      // An embedded Type 2 program computes the next operator's operands.
      ++c->pos;
      depth_ = 0;
      stop_ = false;
      // The program runs with no current glyph, and whatever it leaves on the stack becomes the
      // operands. It works on a copy of the cursor, whose position is taken back so that parsing
      // resumes after the program. glyph_ is restored before the result is tested, so this also
      // happens on failure.
      GLYPH* saved = glyph_;
      glyph_ = nullptr;
      cur_ = *c;
      budget_ = kOperatorBudget;
      const int r = Interpret(0);
      glyph_ = saved;
      c->pos = cur_.pos;
      if (r < 0) return r;
    } else {
      cff::DictToken token;
      const int r = cff::ReadDictToken(c->data, c->end, &c->pos, &token);
      if (r < 0) return r;
      switch (token.kind) {
        case cff::DictToken::kInteger: PushNumber(token.integer, true); break;
        case cff::DictToken::kReal: {
          // The engine keeps DICT reals at single precision, rounded to 1e-7.
          const float f = static_cast<float>(token.real);
          // A value that fits a double can still be too large for a float, such as 1E39, and is
          // refused here. The rounding below turns 0.0004882813 into 0.0004883.
          if (!std::isfinite(f)) return kCffBadReal;
          PushNumber(RoundHalfDown(static_cast<double>(f) * 10000000.0) / 10000000.0, false);
          break;
        }
        case cff::DictToken::kOperator: return token.code >= 0x0C00 ? 1000 + (token.code - 0x0C00) : token.code;
        // A reserved byte is returned as if it were an operator. It matches no case in the
        // callers, so it is ignored together with its operands.
        case cff::DictToken::kReserved: return b0;
      }
    }
  }
  return kCffEnd;
}

// Demands exactly one operand: an extra one is an error too, unlike the top helper in TopDict,
// which takes the last operand and ignores any below it.
int CFF_READER::One(int32_t* out) {
  if (depth_ > 1) return kCffStackOverflow;
  if (depth_ < 1) return kCffStackUnderflow;
  *out = stack_[0].scalar;
  return 0;
}

int CFF_READER::OneReal(double* out) {
  if (depth_ > 1) return kCffStackOverflow;
  if (depth_ < 1) return kCffStackUnderflow;
  *out = stack_[0].value;
  return 0;
}

// --- Top DICT --------------------------------------------------------------------

int CFF_READER::TopDict(const uint8_t* p, uint32_t len) {
  // Strings are looked up while the operators are read, so the String INDEX must be loaded before
  // this runs. The offsets of other structures are only recorded here; ReadTable follows them
  // later.
  FONT& f = *font_;
  FONTINFO& info = f.info;
  Cursor c{p, 0, len};
  for (;;) {
    const int op = ReadDictOperator(&c);
    if (op == kCffEnd) return 0;
    if (op < 0) return op;
    // The helpers below report through r, which is tested once after the switch.
    int32_t v = 0;
    int r = 0;
    auto text = [&](char** field) {
      if ((r = One(&v)) != 0) return;
      const char* s = StringForSid(v);
      if (s == nullptr) {
        r = kCffBadTable;
        return;
      }
      AssignString(field, s);
    };
    auto top = [&]() -> const Entry* {
      if (depth_ < 1) {
        r = kCffStackUnderflow;
        return nullptr;
      }
      return &stack_[depth_ - 1];
    };
    switch (op) {
      case 0: text(&info.version); break;
      case 1: text(&info.notice); break;
      case 1000: text(&info.copyright); break;
      case 2: text(&info.fullName); break;
      case 3: text(&info.familyName); break;
      case 4: text(&info.weightName); break;
      case 1001: if (const Entry* e = top()) info.isFixedPitch = e->scalar; break;
      case 1002: if (const Entry* e = top()) info.italicAngle = e->value; break;
      case 1003: if (const Entry* e = top()) info.underlinePosition = static_cast<int16_t>(e->scalar); break;
      case 1004: if (const Entry* e = top()) info.underlineThickness = static_cast<int16_t>(e->scalar); break;
      case 13: if (const Entry* e = top()) info.uniqueId = e->scalar; break;
      case 14: {  // XUID: the first 20 values are kept
        const int n = std::min(depth_, 20);
        for (int i = 0; i < n; ++i) info.idValues[i] = stack_[i].scalar;
        // The number of idValues in use is kept in reservedVersion.
        info.reservedVersion = static_cast<int16_t>(n);
        break;
      }
      case 1007:  // FontMatrix
        if (depth_ != 6) {
          r = depth_ > 6 ? kCffStackOverflow : kCffStackUnderflow;
          break;
        }
        // The matrix goes to every master slot, not just the first masters_, because the master
        // count may still be 1 when this operator is read.
        for (int m = 0; m < kMaxMasters; ++m) {
          for (int i = 0; i < 6; ++i) f.masters.Get(m).fontMatrix[i] = stack_[i].value;
        }
        break;
      case 5:  // FontBBox
        if (depth_ != 4) {
          r = depth_ > 4 ? kCffStackOverflow : kCffStackUnderflow;
          break;
        }
        for (int m = 0; m < masters_; ++m) {
          // Each master takes its own blended value; an edge outside 16 bits is clamped, so 40000
          // becomes 32767.
          auto c16 = [&](int i) {
            return static_cast<int16_t>(std::clamp<double>(RoundHalfDown(stack_[i].m[m]), -32768, 32767));
          };
          f.masters.Get(m).bbox.Set(c16(0), c16(1), c16(2), c16(3));
        }
        break;
      case 15: if ((r = One(&v)) == 0) charsetOffset_ = v; break;
      case 16: if ((r = One(&v)) == 0) encodingOffset_ = v; break;
      case 17: if ((r = One(&v)) == 0) charStringsOffset_ = v; break;
      case 18:  // Private
        if (depth_ != 2) {
          r = depth_ > 2 ? kCffStackOverflow : kCffStackUnderflow;
          break;
        }
        // The operands are the size and then the offset. A font without a Font DICT array has this
        // one Private DICT, stored as entry 0; Fdarray replaces both lists.
        privateSize_.assign(1, static_cast<uint32_t>(stack_[0].scalar));
        privateOffset_.assign(1, static_cast<uint32_t>(stack_[1].scalar));
        if (stack_[0].scalar < 0 || stack_[1].scalar < 0) r = kCffBadTable;
        break;
      case 1021:  // PostScript: checked, not kept
        if ((r = One(&v)) == 0 && StringForSid(v) == nullptr) r = kCffBadTable;
        break;
      case 1024: r = MultipleMaster(); break;
      case 1026: r = BlendAxisTypes(); break;
      // From here on the charset values are CIDs: ReadGlyphs names glyphs from them and
      // ReadEncoding does nothing.
      case 1030: cidKeyed_ = true; break;
      case 1036: if ((r = One(&v)) == 0) fdArrayOffset_ = v; break;
      case 1037: if ((r = One(&v)) == 0) fdSelectOffset_ = v; break;
      default: break;
    }
    if (r != 0) return r;
  }
}

int CFF_READER::MultipleMaster() {
  if (depth_ < 5) return kCffBadMultipleMaster;
  const int masters = stack_[0].scalar;
  // Besides the coordinates there are four operands: the master count in front and three at the
  // end. Six operands therefore mean two axes.
  const int axes = depth_ - 4;
  if (masters < 1 || masters > kMaxMasters || axes > MMDESIGN::kMaxAxes) return kCffBadMultipleMaster;
  MMDESIGN& design = *font_->design;
  // The axes must be in the design already, from 'fvar' or from operator 1026 earlier in the DICT;
  // this operator does not create them.
  if (design.AxisCount() != axes) return kCffAxisMismatch;
  double positions[kMaxMasters][4] = {};
  for (int m = 0; m < masters; ++m) {
    // The masters sit at the corners of the design space, one bit of the index per axis: with two
    // axes, master 2 is at (0, 1) and master 3 at (1, 1).
    for (int a = 0; a < axes; ++a) positions[m][a] = (m >> a) & 1;
  }
  if (!design.SetMasters(masters, positions)) return kCffBadMultipleMaster;
  for (int a = 0; a < axes; ++a) {
    // An axis without a usable map gets 0 to 1000 onto 0 to 1. This has to be in place before the
    // coordinates are turned into weights.
    if (design.mapCount[a] < 2) {
      const DESIGNPOINT map[2] = {{0, 0}, {1000, 1}};
      design.SetDesignMap(a, map, 2);
    }
  }
  double coordinates[4] = {};
  for (int a = 0; a < axes; ++a) coordinates[a] = stack_[1 + a].value;
  font_->info.blend = BLENDVECTOR(masters);
  design.DesignToWeights(coordinates, &font_->info.blend);
  font_->defaultBlend = font_->info.blend;
  // Raising masters_ affects what is read later: the bounding box and the Private DICT values are
  // stored for this many masters.
  SetMasters(masters, font_->info.blend.weightsX);
  return 0;
}

int CFF_READER::BlendAxisTypes() {
  if (depth_ > MMDESIGN::kMaxAxes) return kCffBadTable;
  MMDESIGN& design = *font_->design;
  for (int i = 0; i < depth_; ++i) {
    const char* name = StringForSid(stack_[i].scalar);
    if (name == nullptr) return kCffBadTable;
    // An axis that exists is renamed; the entry just past the last one adds an axis. The name
    // buffers are zeroed and filled to one byte short of their size, so a long name is cut but
    // still terminated.
    if (i < design.axisCount && design.axes[i]) {
      MMAXIS& axis = *design.axes[i];
      std::memset(axis.name, 0, sizeof axis.name);
      std::strncpy(axis.name, name, sizeof axis.name - 1);
      std::memset(axis.shortName, 0, sizeof axis.shortName);
      std::strncpy(axis.shortName, name, sizeof axis.shortName - 1);
      SetAxisTagFromName(axis.tag, axis.name);
    } else if (i == design.axisCount) {
      design.axes[i] = std::make_unique<MMAXIS>(name);
      design.axisCount = i + 1;
    } else {
      return kCffBadTable;
    }
  }
  return 0;
}

// --- Font DICTs, Private DICTs, FDSelect ---------------------------------------

int CFF_READER::Fdarray() {
  CFF_INDEX fds;
  if (fdArrayOffset_ < 0 || fdArrayOffset_ > tableLength_) return kCffBadTable;
  int r = ReadIndex(static_cast<uint32_t>(fdArrayOffset_), &fds);
  if (r != 0) return r;
  // FDSelect stores the Font DICT number in one byte, so more than 256 could not be addressed.
  if (fds.count > 256) return kCffBadTable;
  // A Font DICT without a Private operator keeps size 0, which PrivateDict takes as having none.
  privateSize_.assign(fds.count, 0);
  privateOffset_.assign(fds.count, 0);
  fdCount_ = static_cast<int>(fds.count);
  for (uint32_t i = 0; i < fds.count; ++i) {
    Cursor c{fds.Item(static_cast<int>(i)), 0, fds.Length(static_cast<int>(i))};
    for (;;) {
      const int op = ReadDictOperator(&c);
      if (op < 0) break;  // the end, or damage: this Font DICT ends
      if (op != 18) continue;
      if (depth_ != 2) return depth_ > 2 ? kCffStackOverflow : kCffStackUnderflow;
      if (stack_[0].scalar < 0 || stack_[1].scalar < 0) return kCffBadTable;
      privateSize_[i] = static_cast<uint32_t>(stack_[0].scalar);
      privateOffset_[i] = static_cast<uint32_t>(stack_[1].scalar);
    }
  }
  return 0;
}

// Widths and subroutines are kept per fd, but the hinting values go into the font's single set of
// masters. With several Font DICTs the zone and snap lists add up, while for single values such as
// StdHW the last one read stays.
int CFF_READER::PrivateDict(int fd) {
  FONT& f = *font_;
  FONTINFO& info = f.info;
  const uint32_t size = privateSize_[fd];
  const uint32_t offset = privateOffset_[fd];
  if (size == 0) return 0;  // no Private DICT of its own
  if (offset > tableLength_ || size > tableLength_ - offset) return kCffBadTable;
  // Makes the rows for fd before the operators below index them.
  if (defaultWidth_.size() <= static_cast<size_t>(fd)) SetWidths(fd, nullptr, nullptr);
  if (local_.size() <= static_cast<size_t>(fd)) local_.resize(static_cast<size_t>(fd) + 1);
  int64_t subrs = -1;
  Cursor c{table_ + offset, 0, size};
  for (;;) {
    const int op = ReadDictOperator(&c);
    if (op == kCffEnd) break;
    if (op < 0) return op;
    int r = 0;
    auto delta = [&](int32_t* count, int capacity, int32_t* (*list)(MASTERINFO&)) {
      // Operands are differences: -15 15 500 20 is stored as -15, 0, 500, 520. Each master keeps
      // its own running sum. Writing starts at the present count, so values from an earlier
      // Private DICT are kept, and what exceeds the capacity is dropped. The count is shared, so
      // it changes only after the last master.
      for (int m = 0; m < masters_; ++m) {
        double value = 0;
        int n = *count;
        for (int i = 0; i < depth_ && n < capacity; ++i, ++n) {
          value += stack_[i].m[m];
          list(f.masters.Get(m))[n] = static_cast<int32_t>(std::clamp<double>(RoundHalfDown(value), -2147483647.0, 2147483647.0));
        }
      }
      *count = std::min(*count + depth_, capacity);
    };
    auto perMaster = [&](auto assign) {
      if (depth_ > 1) r = kCffStackOverflow;
      else if (depth_ < 1) r = kCffStackUnderflow;
      else
        for (int m = 0; m < masters_; ++m) assign(f.masters.Get(m), stack_[0].m[m]);
    };
    auto toInt = [](double v) { return static_cast<int32_t>(std::clamp<double>(RoundHalfDown(v), -2147483647.0, 2147483647.0)); };
    switch (op) {
      case 6: delta(&info.blueValueCount, 14, [](MASTERINFO& m) { return m.blueValues; }); break;
      case 7: delta(&info.otherBlueCount, 10, [](MASTERINFO& m) { return m.otherBlues; }); break;
      case 8: delta(&info.familyBlueCount, 14, [](MASTERINFO& m) { return m.familyBlues; }); break;
      case 9: delta(&info.familyOtherBlueCount, 10, [](MASTERINFO& m) { return m.familyOtherBlues; }); break;
      case 1012: delta(&info.stemSnapHCount, 12, [](MASTERINFO& m) { return m.stemSnapH; }); break;
      case 1013: delta(&info.stemSnapVCount, 12, [](MASTERINFO& m) { return m.stemSnapV; }); break;
      case 1009: {
        double v = 0;
        // A zero BlueScale is ignored and the value already in the masters stays.
        if ((r = OneReal(&v)) == 0 && v != 0) {
          for (int m = 0; m < kMaxMasters; ++m) f.masters.Get(m).blueScale = v;
        }
        break;
      }
      case 1010: perMaster([&](MASTERINFO& m, double v) { m.blueShift = toInt(v); }); break;
      case 1011: perMaster([&](MASTERINFO& m, double v) { m.blueFuzz = toInt(v); }); break;
      case 10:
        perMaster([&](MASTERINFO& m, double v) { m.stdHW = toInt(v); });
        // The flag tells NormaliseHints that the font gave this width itself; without it the
        // stored number alone could not show that.
        stdHWSeen_ = true;
        break;
      case 11:
        perMaster([&](MASTERINFO& m, double v) { m.stdVW = toInt(v); });
        stdVWSeen_ = true;
        break;
      case 1014: perMaster([&](MASTERINFO& m, double v) { m.forceBold = toInt(v); }); break;
      case 1015: {
        double v = 0;
        if ((r = OneReal(&v)) == 0) f.masters.forceBoldThreshold = v;
        break;
      }
      case 1016: {
        double v = 0;
        // The operand count is checked, but the value is not stored.
        r = OneReal(&v);
        break;
      }
      case 19: {
        int32_t v = 0;
        if ((r = One(&v)) == 0) subrs = v;
        break;
      }
      case 20:
      case 21:
        if (depth_ > 1) r = kCffStackOverflow;
        else if (depth_ < 1) r = kCffStackUnderflow;
        else
          for (int m = 0; m < kMaxMasters; ++m) {
            (op == 20 ? defaultWidth_ : nominalWidth_)[fd][m] = stack_[0].m[std::min(m, masters_ - 1)];
          }
        break;
      default: break;
    }
    if (r != 0) return r;
  }
  if (subrs >= 0) {
    // The offset counts from the start of the Private DICT, not of the table. It is followed only
    // after the loop, so the operator may stand anywhere in the DICT. Zero is refused, as it would
    // point back at the DICT itself.
    const int64_t at = int64_t{offset} + subrs;
    if (subrs == 0 || at > tableLength_) return kCffBadTable;
    CFF_INDEX index;
    const int r = ReadIndex(static_cast<uint32_t>(at), &index);
    if (r != 0) return r;
    SubrSet& s = local_[fd];
    s.base = index.data;
    // Only the offsets are moved out, so index.count is still valid for the bias on the next line.
    // base points into the table, which must stay in memory while charstrings run.
    s.offsets = std::move(index.offsets);
    s.bias = SubrBias(index.count);
  }
  return 0;
}

int CFF_READER::Fdselect() {
  // Without an FDSelect every glyph uses Font DICT 0. glyphCount_ and fdCount_ must be final
  // before this runs.
  fdSelect_.assign(glyphCount_, 0);
  if (fdSelectOffset_ < 0) return 0;
  if (fdSelectOffset_ >= tableLength_) return kCffBadTable;
  uint32_t at = static_cast<uint32_t>(fdSelectOffset_);
  const int format = table_[at++];
  const int fds = std::max(fdCount_, 1);
  if (format == 0) {
    if (tableLength_ - at < glyphCount_) return kCffBadTable;
    for (uint32_t g = 0; g < glyphCount_; ++g) {
      if (table_[at + g] >= fds) return kCffBadTable;
      fdSelect_[g] = table_[at + g];
    }
  } else if (format == 3) {
    if (tableLength_ - at < 2) return kCffBadTable;
    const uint32_t ranges = Get16(table_ + at);
    at += 2;
    // Three bytes per range plus the two of the sentinel. This check also covers reading p + 3
    // below, which for the last range is the sentinel.
    if (ranges == 0 || uint64_t{tableLength_} - at < uint64_t{ranges} * 3 + 2) return kCffBadTable;
    for (uint32_t i = 0; i < ranges; ++i) {
      const uint8_t* p = table_ + at + i * 3;
      const uint32_t first = Get16(p);
      const uint32_t next = Get16(p + 3);  // the next range's first glyph, or the sentinel
      const int fd = p[2];
      // With firsts 0 and 5 and sentinel 12, glyphs 0 to 4 take the first range's Font DICT and 5
      // to 11 the second's. Requiring next to exceed first keeps the ranges in order and gives the
      // fill a valid span. Glyphs past the sentinel keep 0.
      if ((i == 0 && first != 0) || next <= first || next > glyphCount_ || fd >= fds) return kCffBadTable;
      std::fill(fdSelect_.begin() + first, fdSelect_.begin() + next, static_cast<uint8_t>(fd));
    }
  }
  return 0;
}

// --- the table ---------------------------------------------------------------------

int CFF_READER::ReadCffFont(TTF_FILE* file, int64_t offset, int64_t length, FONT* font, CffProgress progress,
                            void* reserved) {
  (void)reserved;
  if (font == nullptr) return kCffNoFont;
  // The bytes live in owned_, a member, because the INDEX structures point into them during the
  // whole read.
  if (!LoadTable(file, offset, length, &owned_)) return kCffEnd;
  return ReadCffTable(owned_.data(), owned_.size(), font, std::move(progress));
}

int CFF_READER::ReadCffTable(const uint8_t* table, size_t length, FONT* font, CffProgress progress) {
  if (font == nullptr) return kCffNoFont;
  if (length > static_cast<size_t>(kMaxTable)) return kCffBadTable;
  // The table is not copied: the caller must keep it alive while this reader still uses it.
  table_ = table;
  tableLength_ = static_cast<uint32_t>(length);
  font_ = font;
  progress_ = std::move(progress);
  const int r = ReadTable();
  // The callback is released on failure as well, so nothing it captured is held after the call.
  progress_ = nullptr;
  return r;
}

int CFF_READER::ReadTable() {
  if (tableLength_ < 4) return kCffEnd;
  const uint32_t headerSize = table_[2];
  if (headerSize < 4 || headerSize > tableLength_) return kCffBadTable;

  CFF_INDEX names;
  // Four INDEX structures follow the header back to back: names, Top DICTs, strings, global
  // subroutines. None has an offset of its own, so each one starts at the end of the one before.
  int r = ReadIndex(headerSize, &names);
  if (r != 0) return r;
  if (names.count == 0) return kCffNoNameIndex;
  AssignString(&font_->info.fontName, names.Text(0).c_str());

  CFF_INDEX tops;
  if ((r = ReadIndex(names.end, &tops)) != 0) return r;
  if (tops.count == 0 || tops.Length(0) == 0) return kCffNoTopDict;
  if ((r = ReadIndex(tops.end, &strings_)) != 0) return r;
  stringList_.clear();
  stringList_.reserve(strings_.count);
  // The strings are copied so that StringForSid can return terminated text, which the table does
  // not hold.
  for (uint32_t i = 0; i < strings_.count; ++i) stringList_.push_back(strings_.Text(static_cast<int>(i)));
  CFF_INDEX globals;
  if ((r = ReadIndex(strings_.end, &globals)) != 0) return r;
  global_.base = globals.data;
  global_.offsets = globals.offsets;
  global_.bias = SubrBias(globals.count);

  // One master is the starting state; operator 1024 in the Top DICT may raise it, so this call has
  // to come first.
  SetMasters(1);
  if ((r = TopDict(tops.Item(0), tops.Length(0))) != 0) return r;

  NameMasters(*font_, masters_);

  if (fdArrayOffset_ >= 0) {
    if ((r = Fdarray()) != 0) return r;
  }
  // Without a Font DICT array fdCount_ is taken from the single Private DICT, if there is one.
  fdCount_ = std::max<int>(fdCount_, static_cast<int>(privateSize_.size()));
  for (size_t i = 0; i < privateSize_.size(); ++i) {
    // The Private DICTs come after the Top DICT, which fixes the number of masters, and before the
    // charstrings, which need the subroutines and widths.
    if ((r = PrivateDict(static_cast<int>(i))) != 0) return r;
  }
  if (charStringsOffset_ < 0 || charStringsOffset_ > tableLength_) return kCffBadTable;
  if ((r = ReadIndex(static_cast<uint32_t>(charStringsOffset_), &charStrings_)) != 0) return r;
  glyphCount_ = charStrings_.count;
  if ((r = Fdselect()) != 0) return r;
  return ReadGlyphSet();
}

// --- 'fvar' and 'MMFX' ------------------------------------------------------------------

int CFF_READER::ReadFvarAxes(TTF_FILE* file, int64_t offset, int64_t length, FONT* font) {
  if (font == nullptr) return kCffNoFont;
  std::vector<uint8_t> bytes;
  if (!LoadTable(file, offset, length, &bytes)) return kCffEnd;
  return ReadFvarTable(bytes.data(), bytes.size(), font);
}

int CFF_READER::ReadFvarTable(const uint8_t* p, size_t length, FONT* font) {
  if (font == nullptr) return kCffNoFont;
  if (length < 16) return kCffBadTable;
  const uint32_t axesAt = Get16(p + 4);
  const uint32_t axisCount = Get16(p + 8);
  const uint32_t instanceCount = Get16(p + 12);
  const uint32_t instanceSize = Get16(p + 14);
  // Extra axes are ignored, but the size checks below use the full axisCount, because the instance
  // records come after all the axis records.
  const int axes = static_cast<int>(std::min<uint32_t>(axisCount, MMDESIGN::kMaxAxes));
  const uint64_t instancesAt = uint64_t{axesAt} + uint64_t{axisCount} * 20;
  if (instancesAt > length) return kCffBadTable;
  if (instanceCount > 0) {
    // An instance holds four bytes and then one four-byte coordinate per axis. The stated size may
    // be larger, and it is the step from one record to the next.
    if (instanceSize < 4 + 4 * uint64_t{axisCount}) return kCffBadTable;
    if (instancesAt + uint64_t{instanceCount} * instanceSize > length) return kCffBadTable;
  }
  // Check every axis before the design changes.
  DESIGNPOINT maps[MMDESIGN::kMaxAxes][2];
  for (int a = 0; a < axes; ++a) {
    const uint8_t* rec = p + axesAt + a * 20;
    // The limits are 16.16 numbers and only the upper half is read: the bytes 00 C8 00 00 give 200
    // and a fraction is dropped. Equal limits are refused, since the map needs two different ends.
    const int minimum = static_cast<int16_t>(Get16(rec + 4));
    const int maximum = static_cast<int16_t>(Get16(rec + 12));
    if (minimum >= maximum) return kCffBadTable;
    maps[a][0] = {static_cast<double>(minimum), 0.0};
    maps[a][1] = {static_cast<double>(maximum), 1.0};
  }
  MMDESIGN& design = *font->design;
  for (int a = 0; a < MMDESIGN::kMaxAxes; ++a) {
    // Slots past the last axis are emptied too, so no axis of an earlier design remains.
    design.axes[a].reset(a < axes ? new MMAXIS("") : nullptr);
    design.mapCount[a] = 0;
  }
  design.axisCount = axes;
  for (int a = 0; a < axes; ++a) design.SetDesignMap(a, maps[a], 2);
  font->instances.clear();
  for (uint32_t i = 0; i < instanceCount; ++i) {
    // Skips the four bytes in front of the coordinates.
    const uint8_t* rec = p + instancesAt + uint64_t{instanceSize} * i + 4;
    INSTANCE instance;
    for (int a = 0; a < axes; ++a) instance.coordinates[a] = static_cast<int16_t>(Get16(rec + 4 * a));
    BLENDVECTOR weights;
    // The weights depend on the maps set above, so the instances have to be read after the axes.
    design.DesignToWeights(instance.coordinates, &weights);
    const std::string name = design.InstanceName(nullptr, weights, " ");
    // snprintf cuts a long name to the size of the buffer and still terminates it.
    std::snprintf(instance.name, sizeof instance.name, "%s", name.c_str());
    font->instances.push_back(instance);
  }
  return 0;
}

int CFF_READER::ReadMmfxTable(TTF_FILE* file, int64_t offset, int64_t length, FONT* font) {
  (void)file, (void)offset, (void)length;
  return font == nullptr ? kCffNoFont : 0;
}

}  // namespace eng
