// Font queries: per-master records between masters, glyph codes and
// neighbours, the average width, the glyph sort, the settings comparison
// and the text-to-glyph parsing (see font_compute.h).
#include <cctype>
#include <cstring>
#include <string>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/numeric.h"

namespace eng {

// --- per-master records -----------------------------------------------------------------

std::unique_ptr<MASTERINFO[]> MASTERINFO_TABLE::Interpolate(int count, const int (*pairs)[2], double t,
                                                           const FONTINFO& info) const {
  // Every pair is checked before anything is made.
  if (count < 0 || count > kMasters || (count > 0 && pairs == nullptr)) Throw(kErrRange);
  // Both indexes of a pair address masters_, so each is held to 0..kMasters-1 before any element
  // is read. A pair may name the same master twice, which copies that master's numbers.
  for (int i = 0; i < count; ++i) {
    if (pairs[i][0] < 0 || pairs[i][0] >= kMasters || pairs[i][1] < 0 || pairs[i][1] >= kMasters) Throw(kErrRange);
  }
  auto out = std::make_unique<MASTERINFO[]>(static_cast<size_t>(count));
  // The subtraction is done in double, so two distant 32-bit values cannot overflow. With a = 100,
  // b = 200 and t = 0.25 the result is 125. t is not clamped: a value outside 0..1 extrapolates.
  auto between = [t](int32_t a, int32_t b) { return a + RoundToInt((static_cast<double>(b) - a) * t); };
  auto lists = [&](const int32_t* a, const int32_t* b, int32_t* to, int n, int size) {
    // The count comes from the font info, so it is held to the size of the array. Entries from n
    // on keep what ResetDefault gave them.
    n = n < 0 ? 0 : (n > size ? size : n);
    for (int k = 0; k < n; ++k) to[k] = between(a[k], b[k]);
  };
  for (int i = 0; i < count; ++i) {
    const MASTERINFO& a = masters_[pairs[i][0]];
    const MASTERINFO& b = masters_[pairs[i][1]];
    MASTERINFO& r = out[static_cast<size_t>(i)];
    r.ResetDefault();
    for (int k = 0; k < 6; ++k) r.fontMatrix[k] = a.fontMatrix[k] + (b.fontMatrix[k] - a.fontMatrix[k]) * t;
    r.blueScale = a.blueScale + (b.blueScale - a.blueScale) * t;
    // A new integer field of the record has to be added to this list, or it stays at its default
    // in the result.
    for (int32_t MASTERINFO::*field : {&MASTERINFO::blueShift, &MASTERINFO::blueFuzz, &MASTERINFO::stdHW,
                                       &MASTERINFO::stdVW, &MASTERINFO::averageWidth, &MASTERINFO::maxAdvance,
                                       &MASTERINFO::value3, &MASTERINFO::ascender, &MASTERINFO::descender,
                                       &MASTERINFO::xHeight, &MASTERINFO::capHeight}) {
      r.*field = between(a.*field, b.*field);
    }
    lists(a.blueValues, b.blueValues, r.blueValues, info.blueValueCount, 14);
    lists(a.otherBlues, b.otherBlues, r.otherBlues, info.otherBlueCount, 10);
    lists(a.familyBlues, b.familyBlues, r.familyBlues, info.familyBlueCount, 14);
    lists(a.familyOtherBlues, b.familyOtherBlues, r.familyOtherBlues, info.familyOtherBlueCount, 10);
    lists(a.stemSnapH, b.stemSnapH, r.stemSnapH, info.stemSnapHCount, 12);
    lists(a.stemSnapV, b.stemSnapV, r.stemSnapV, info.stemSnapVCount, 12);
    r.bbox.min.x = static_cast<int16_t>(between(a.bbox.min.x, b.bbox.min.x));
    r.bbox.min.y = static_cast<int16_t>(between(a.bbox.min.y, b.bbox.min.y));
    r.bbox.max.x = static_cast<int16_t>(between(a.bbox.max.x, b.bbox.max.x));
    r.bbox.max.y = static_cast<int16_t>(between(a.bbox.max.y, b.bbox.max.y));
    // A flag has no value between two masters, so it is cleared instead of being taken from either
    // one.
    r.forceBold = 0;
  }
  return out;
}

// --- glyph queries --------------------------------------------------------------------

int FONT::GlyphCode(int index) {
  const GLYPH* glyph = GetGlyph(index);
  if (glyph == nullptr) return -1;
  // The first Unicode value wins over the code map. The map is asked just for glyphs without one,
  // and -1 means that no code was found.
  if (glyph->GetUnicodeCount() > 0) return static_cast<int>(glyph->GetUnicode(0));
  switch (codeMapKind) {
    case kCodeMapEncoding:
    case kCodeMapCodePage:
      return SlotOfGlyph(index);
    case kCodeMapGlyphs: {
      const NAMETABLE* names = nameTable;
      if (names == nullptr || glyph->GetName() == nullptr) return -1;
      return names->CodeForName(glyph->GetName());
    }
    default:
      return -1;
  }
}

int FONT::NextGlyphIndex(int i) const { return i + 1 == GlyphCount() ? 0 : i + 1; }

// Index 0 wraps to the last glyph, the mirror of NextGlyphIndex. In a font without glyphs this
// gives -1, which is no index.
int FONT::PreviousGlyphIndex(int i) const { return i == 0 ? GlyphCount() - 1 : i - 1; }

int FONT::AverageAdvanceWidth(int master, int all) const {
  if (master < 0 || master >= MASTERINFO_TABLE::kMasters) Throw(kErrRange);
  // Slots 65 to 90 are the codes of the capitals A to Z. With all set, the slots from 0 to the
  // glyph count less one are taken instead.
  const int first = all ? 0 : 65;
  const int last = all ? GlyphCount() - 1 : 90;
  int64_t sum = 0;
  int count = 0;
  for (int slot = first; slot <= last; ++slot) {
    const GLYPH* glyph = GlyphAtSlot(slot);
    // Empty slots and glyphs that lack this master count neither in the sum nor in the divisor, so
    // they do not pull the average down.
    if (glyph == nullptr || master >= glyph->Masters()) continue;
    sum += glyph->Metrics(master).x;
    ++count;
  }
  // The division drops the fraction: widths 500 and 601 give 550. The sum has 64 bits, so many
  // wide glyphs cannot overflow it.
  return count == 0 ? 0 : static_cast<int>(sum / count);
}

namespace {

// Shorter names first, names of one length byte by byte; null first.
int CompareNames(const char* a, const char* b) {
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  const size_t la = std::strlen(a), lb = std::strlen(b);
  // Length decides before spelling, so "Z" comes before "AA".
  if (la != lb) return la < lb ? -1 : 1;
  return std::memcmp(a, b, la);
}

}  // namespace

int FONT::CompareGlyphs(const GLYPH* a, const GLYPH* b) const {
  // The preference picks the order: 0 sorts by name, 1 by slot, and under other values all glyphs
  // compare equal.
  const int order = EnginePrefs().glyphSortOrder;
  auto names = [&] { return CompareNames(a != nullptr ? a->GetName() : nullptr, b != nullptr ? b->GetName() : nullptr); };
  if (order == 0) return names();
  if (order != 1) return 0;
  const int sa = SlotOfGlyphPointer(a), sb = SlotOfGlyphPointer(b);
  // Glyphs with a slot come first, in ascending slot order. Those without one follow them, sorted
  // by name.
  if (sa >= 0 && sb >= 0) return sa < sb ? -1 : (sa > sb ? 1 : 0);
  if (sa >= 0) return -1;
  if (sb >= 0) return 1;
  return names();
}

namespace {

// The generation options field by field (a byte comparison would read the
// record's padding).
bool SameOptions(const EXPORTOPTIONS* a, const EXPORTOPTIONS* b) {
  // Two missing records are equal; a missing one differs from one that exists, whatever that
  // holds.
  if (a == nullptr || b == nullptr) return a == b;
  for (int field = 1; field <= EXPORTOPTIONS::kFields; ++field) {
    if (a->Get(field) != b->Get(field)) return false;
  }
  // Fields 12 and 13 must agree through Ratio too, besides the value Get returned for them in the
  // loop.
  return a->Ratio(12) == b->Ratio(12) && a->Ratio(13) == b->Ratio(13);
}

}  // namespace

// The checks run one after another and the first difference answers 0, so 1 means that all of them
// passed. A new setting that should count needs its own check here.
int FONT::SettingsEqual(const FONT* other) const {
  if (other == nullptr) return 0;
  if (!(info == other->info)) return 0;
  if (!tt.Equals(other->tt)) return 0;
  if (!SameText(importName, other->importName)) return 0;
  // This compares how many masters there are; the values in the master records are not compared by
  // this method itself.
  if (MasterCount() != other->MasterCount()) return 0;
  if (!SameBytes(extraBytes.data(), other->extraBytes.data(), static_cast<int32_t>(extraBytes.size()),
                 static_cast<int32_t>(other->extraBytes.size()))) {
    return 0;
  }
  if (!SameText(extraText1, other->extraText1) || !SameText(extraText2, other->extraText2)) return 0;
  // Equal sizes are settled first because the loop below uses one index for both lists. Tables are
  // compared by position, so the same tables in another order count as different.
  if (binaryTables.size() != other->binaryTables.size()) return 0;
  for (size_t i = 0; i < binaryTables.size(); ++i) {
    if (!SameKeptTable(binaryTables[i], other->binaryTables[i])) return 0;
  }
  if (!SameOptions(exportOptions.get(), other->exportOptions.get())) return 0;
  if (exportFlags != other->exportFlags) return 0;
  // Either both fonts have guides or neither has; after this test a non-null guides means that
  // other->guides can be dereferenced.
  if ((guides == nullptr) != (other->guides == nullptr)) return 0;
  if (guides != nullptr && !guides->Equals(*other->guides)) return 0;
  if (axisRecords != other->axisRecords) return 0;
  return 1;
}

// --- text to glyphs --------------------------------------------------------------------

namespace {

constexpr int kTokenChars = 39;

template <class Unit>
bool EndsToken(Unit c) {
  // The terminating 0 is in the list so that a scan for the end of a token cannot run past the
  // text. A slash or backslash ends a token too, so "/a/b" holds two.
  return c == 0 || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '/' || c == '\\';
}

// A hexadecimal number as "%x" reads it: an optional "0x", then at least
// one digit.  Values above 0x10FFFF (no Unicode value) fail.
bool ReadHex(const char* s, uint32_t* value) {
  // The prefix is skipped only if a digit follows it. A bare "0x" therefore reads as the number 0,
  // with the x left unread.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
  uint64_t v = 0;
  int digits = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*s)); ++s, ++digits) {
    const int c = static_cast<unsigned char>(*s);
    // Setting bit 0x20 turns a capital into its small letter, so 'F' and 'f' both give 15.
    v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    // Testing after each digit keeps v small, so a long run of digits cannot overflow. Reading
    // stops at the first character that is no digit: "41zz" gives 0x41.
    if (v > 0x10FFFF) return false;
  }
  if (digits == 0) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// A decimal number read wide: values from 0x10000 on name no code.
bool ReadCode(const char* s, uint32_t* value) {
  uint64_t v = 0;
  int digits = 0;
  for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
    v = v * 10 + static_cast<uint64_t>(*s - '0');
    // 65535 is the largest number accepted, and the test inside the loop also rules out overflow.
    if (v >= 0x10000) return false;
  }
  if (digits == 0) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// The parser over 8-bit or 16-bit units.
template <class Unit>
class TextParser {
 public:
  TextParser(int32_t* out, int maxCount, const Unit* text, FONT* font, int32_t* offsets, int atGlyph, int flags)
      : out_(out), max_(maxCount), text_(text), font_(font), offsets_(offsets), at_(atGlyph), flags_(flags) {}

  int Run() {
    size_t i = 0;
    // Each round consumes at least one unit and writes at most one glyph, so this one test of n_
    // keeps Write inside out_.
    while (text_[i] != 0 && n_ < max_) {
      const size_t start = i;
      const uint32_t c = text_[i];
      // A single '@' stands for the caller's glyph and "@@" for the character itself. With a
      // negative at_ the sign is ordinary text and reaches the last branch.
      if (at_ >= 0 && c == '@') {
        if (text_[i + 1] == '@') {
          Write(font_->GlyphForCode('@'), start);
          i += 2;
        } else {
          Write(at_, start);
          i += 1;
        }
      } else if (c == '\\') {
        if (text_[i + 1] == '\\') {
          Write(font_->GlyphForCode('\\'), start);
          // This has to be tested before the hexadecimal branch, which would otherwise take the
          // 'n' as the start of a token.
          i += 2;
        } else if ((flags_ & 1) && sizeof(Unit) == 2 && text_[i + 1] == 'n') {
          Write(kTextLineBreak, start);
          i += 2;
        } else {
          ++i;
          if (text_[i] == 'u') ++i;
          const std::string token = Token(&i);
          uint32_t u = 0;
          if (ReadHex(token.c_str(), &u)) Write(font_->FindGlyphByUnicode(u), start);
        }
      } else if (c == '/') {
        if (text_[i + 1] == '/') {
          Write(font_->GlyphForCode('/'), start);
          i += 2;
        } else {
          ++i;
          const std::string token = Token(&i);
          uint32_t v = 0;
          // The first character picks the lookup: "/#41" is a hexadecimal Unicode value, "/65" a
          // decimal code, "/A" a name. An empty token yields a 0 here and writes nothing.
          if (token[0] == '#') {
            if (ReadHex(token.c_str() + 1, &v)) Write(font_->FindGlyphByUnicode(v), start);
          } else if (token[0] >= '0' && token[0] <= '9') {
            if (ReadCode(token.c_str(), &v)) Write(font_->GlyphForCode(v), start);
          } else if (!token.empty()) {
            // The name order answers "no such glyph" at once; a name that
            // exists is the first glyph of that name.
            int index = -1;
            if (font_->FindGlyphByName(token.c_str(), &index, 1) && font_->FindGlyphByName(token.c_str(), &index, 0)) {
              Write(index, start);
            }
          }
        }
      } else {
        // Stepping on first makes text_[i] the following unit. At the end of the text that is the
        // terminator, which fails the surrogate test.
        i += 1;
        uint32_t code = c;
        // A surrogate pair is one character.
        if (sizeof(Unit) == 2 && c >= 0xD800 && c < 0xDC00 && text_[i] >= 0xDC00 && text_[i] < 0xE000) {
          // For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without
          // its partner is looked up by its own value.
          code = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text_[i]) - 0xDC00);
          i += 1;
        }
        Write(font_->GlyphForCode(code), start);
      }
    }
    if (offsets_ != nullptr) {
      size_t length = i;
      while (text_[length] != 0) ++length;
      // One entry past the last glyph holds the length of the whole text, even when max_ stopped
      // the parser early. The caller's offsets array therefore needs maxCount + 1 entries.
      offsets_[n_] = static_cast<int32_t>(length);
    }
    return n_;
  }

 private:
  // The token at *i (its first 39 units count); a blank, line end or tab
  // that ends it is consumed with it.
  std::string Token(size_t* i) {
    const size_t from = *i;
    size_t end = from;
    while (!EndsToken(text_[end])) ++end;
    // A longer token is cut to kTokenChars, but *i still moves past all of it, so the rest is not
    // read as text.
    const size_t kept = end - from < kTokenChars ? end - from : kTokenChars;
    std::string token(kept, '\0');
    if constexpr (sizeof(Unit) == 1) {
      std::memcpy(token.data(), text_ + from, kept);
    } else {
      char bytes[kTokenChars + 1];
      Utf16ToBytes(bytes, text_ + from, static_cast<int>(kept));
      std::memcpy(token.data(), bytes, kept);
    }
    *i = end;
    // The blank belongs to the token and draws no glyph; a slash or backslash stays, because it
    // starts the next token.
    if (text_[end] != 0 && text_[end] != '/' && text_[end] != '\\') ++*i;
    return token;
  }

  void Write(int glyph, size_t start) {
    // Failed lookups arrive here as -1 or 0xFFFF and leave no gap in the output. kTextLineBreak is
    // the lowest value let through.
    if (glyph == -1 || glyph == 0xFFFF || glyph < kTextLineBreak) return;
    if (offsets_ != nullptr) offsets_[n_] = static_cast<int32_t>(start);
    out_[n_++] = glyph;
  }

  int32_t* out_;
  int max_;
  const Unit* text_;
  FONT* font_;
  int32_t* offsets_;
  int at_;
  int flags_;
  int n_ = 0;
};

}  // namespace

int TextToGlyphs(int32_t* out, int maxCount, const char* text, FONT* font, int32_t* offsets, int atGlyph) {
  // Bad arguments give 0 glyphs and leave both arrays untouched. A maxCount of 0 is valid and
  // still stores the text length in offsets[0].
  if (text == nullptr || font == nullptr || out == nullptr || maxCount < 0) return 0;
  // Bytes from 0x80 on must be read as unsigned, or they would widen to huge codes where char is
  // signed.
  return TextParser<unsigned char>(out, maxCount, reinterpret_cast<const unsigned char*>(text), font, offsets,
                                   atGlyph, 0)
      .Run();
}

int TextToGlyphsUtf16(int32_t* out, int maxCount, const uint16_t* text, FONT* font, int32_t* offsets, int atGlyph,
                      int flags) {
  if (text == nullptr || font == nullptr || out == nullptr || maxCount < 0) return 0;
  return TextParser<uint16_t>(out, maxCount, text, font, offsets, atGlyph, flags).Run();
}

}  // namespace eng
