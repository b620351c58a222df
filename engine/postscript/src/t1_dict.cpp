// The font and Private dictionaries of the Type 1 reader: ReadFont walks
// the tokens once and stores what each key says in the FONT, then finishes
// the stem lists, the TrueType stems and the seac composites.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "font_finish.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/numeric.h"
#include "kip/engine/postscript/t1reader.h"

namespace eng {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Keys whose value is skipped once a second /FontInfo was met.
bool Skippable(int id) {
  // These are the numbers LookupKeyword gives, the same as the cases in HandleKey. Keys not
  // listed, such as /Encoding (5) or /BlueScale (10), are still read after a second /FontInfo.
  switch (id) {
    case 4: case 13: case 14: case 15: case 16: case 17: case 24: case 35: case 36: case 37: case 38:
    case 39: case 40: case 42: case 43: case 45: case 54: case 80: case 88: case 90:
      return true;
    default:
      return false;
  }
}

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

// Fills *fontOut, making a FONT when it is null. It returns 1 when reading ended cleanly or at
// kT1EndOfData. Some errors return 0 yet leave the font in *fontOut, so the caller has to look at
// both the result and the pointer.
int T1READER::ReadFont(FONT** fontOut, T1Progress progress, int flags) {
  bool created = false;
  if (*fontOut == nullptr) {
    *fontOut = new FONT(1);
    created = true;
  }
  font_ = *fontOut;
  flags_ = flags;
  progress_ = std::move(progress);
  if (progress_) progress_(2, 0, static_cast<int64_t>(in_.size()));
  font_->info.panose[0] = 2;
  stretch_ = 1.0;
  inPrivate_ = blendValues_ = skipValues_ = stdHWSeen_ = stdVWSeen_ = false;
  fontInfoCount_ = 0;
  embedding_ = -1;

  // Deletes the font only if it was made here. A font passed in stays with its caller, possibly
  // partly filled.
  auto abandon = [&]() {
    if (created) {
      delete *fontOut;
      *fontOut = nullptr;
    }
    font_ = nullptr;
    return 0;
  };

  if (!loaded_) return abandon();
  bool finished = false;
  std::string t;
  while (good_ && error_ == 0 && !finished) {
    if (!NextToken(&t)) return abandon();
    // Tokens inside a procedure body are not keys, so they are passed over until the braces
    // balance. A stray closing brace is ignored, which keeps the depth from going below zero.
    if (t == "{") {
      ++braceDepth_;
    } else if (t == "}") {
      if (braceDepth_ > 0) --braceDepth_;
    } else if (braceDepth_ == 0 && t[0] != '%') {
      const int id = LookupKeyword(t);
      if (id != 0) {
        if (skipValues_ && Skippable(id)) {
          SkipDefinition();
        } else {
          HandleKey(id, t);
          // These errors give the font up at once. Others, such as kT1MasterMismatch, end the loop
          // through its condition, and the font is still finished below before 0 is returned.
          if (error_ == kT1BadDesignPosition || error_ == kT1BadDesign || error_ == kT1BadSegment) return abandon();
        }
      } else if (IsNoCase(t, "cleartomark")) {
        finished = true;
      }
    }
    // kT1EndOfData is the normal end, set once the charstrings have been read.
    if (error_ == kT1EndOfData) finished = true;
  }
  // The input ended early, or its segments are broken.
  if ((!finished && error_ == 0) || error_ == kT1BadSegment) return abandon();

  // End of reading: masters named, lists finished, composites made.
  NameMasters(*font_, masters_);
  FinishFont(stdVWSeen_, stdHWSeen_);
  font_->defaultBlend = font_->info.blend;
  // Needs the complete glyph list and the seac records that the charstrings left in glyphInfo_.
  MakeSeacComposites();
  // A matrix whose a is 0.0008 and d is 0.001 gives 0.8: each master of each glyph is narrowed to
  // 80 percent while its height stays.
  if (stretch_ != 1.0) {
    for (int g = 0; g < font_->GlyphCount(); ++g) {
      GLYPH* glyph = font_->GetGlyph(g);
      if (glyph == nullptr) continue;
      for (int m = 0; m < glyph->Masters(); ++m) glyph->Scale(m, stretch_, 1.0, IPOINT(0, 0), 95);
    }
  }
  AssignString(&font_->sourcePath, path_.empty() ? nullptr : path_.c_str());
  const int result = error_ == 0 || error_ == kT1EndOfData ? 1 : 0;
  font_ = nullptr;
  return result;
}

// Reads the value of one key and moves the input past it, mostly up to its "def", so that tokens
// of the value are not taken for keys. Failures are left in error_, which the loop in ReadFont
// tests.
void T1READER::HandleKey(int id, const std::string& token) {
  (void)token;
  FONT& f = *font_;
  FONTINFO& info = f.info;
  std::string t;
  std::string text;
  switch (id) {
    case 1:  // /Private
      // Outside the encrypted part the name is ignored, and the state stays as it was.
      if (encrypted_) {
        inPrivate_ = true;
        SkipTo("begin");
      }
      break;
    case 2:  // /FontInfo
      // A new /FontInfo ends the Private and Blend state. From the second one on, the keys in
      // Skippable keep the values the first one gave.
      blendValues_ = inPrivate_ = false;
      if (++fontInfoCount_ > 1) skipValues_ = true;
      SkipTo("begin");
      break;
    case 3:  // /CharStrings
      ReadCharStrings();
      // Charstrings that broke off without an error code still count as the end, so the glyphs
      // read so far are kept. A Subrs array that overruns the input leaves no such code, and
      // ReadFont gives the font up.
      if (error_ == 0) error_ = kT1EndOfData;
      break;
    case 4:  // /FontMatrix
      ReadFontMatrix();
      SkipTo("def");
      break;
    case 5:  // /Encoding
      ReadEncodingKey();
      break;
    case 6: case 7: case 8: case 9: case 15: case 16:
      ReadZoneList(id);
      SkipDefinition();
      break;
    case 10: {  // /BlueScale
      double v[16];
      if (ReadBlendReals(v)) {
        for (int m = 0; m < 16; ++m) f.masters.Get(m).blueScale = v[m];
      }
      SkipDefinition();
      break;
    }
    case 11: case 12: {  // /BlueShift, /BlueFuzz
      int32_t v[16];
      const int n = ReadBlendInts(v, blendValues_);
      // n is 1 outside the blend form, so the first master alone is set then; after a failed read
      // it is 0 and the old values stay.
      for (int m = 0; m < n; ++m) (id == 11 ? f.masters.Get(m).blueShift : f.masters.Get(m).blueFuzz) = v[m];
      SkipDefinition();
      break;
    }
    case 13: case 14: {  // /StdHW, /StdVW
      std::vector<int32_t> v;
      int counts[16];
      if (ReadIntArray(&v, counts) && !v.empty()) {
        // Outside the blend form the first value goes to the first master. Inside it there is one
        // value per master, as far as the array reaches.
        const int n = blendValues_ ? std::min<int>(masters_, static_cast<int>(v.size())) : 1;
        for (int m = 0; m < n; ++m) (id == 13 ? f.masters.Get(m).stdHW : f.masters.Get(m).stdVW) = v[m];
        (id == 13 ? stdHWSeen_ : stdVWSeen_) = true;
      }
      SkipDefinition();
      break;
    }
    case 17:  // /ForceBold
      if (blendValues_) {
        // The blend form is an array with one boolean for each master, read one by one after the
        // bracket.
        if (SkipTo("[")) {
          for (int m = 0; m < masters_; ++m) f.masters.Get(m).forceBold = ReadBoolean();
        }
      } else {
        f.masters.Get(0).forceBold = ReadBoolean();
      }
      SkipDefinition();
      break;
    case 18: case 19: case 21: case 22: case 23: case 27:
      SkipDefinition();
      break;
    case 20:  // /lenIV
      // -1 stands for charstrings that are not encrypted, and lower numbers are taken as -1.
      // ReadSubrs, ReadCharStrings and Interpret all use this value, so it has to come before the
      // data.
      lenIV_ = std::clamp<int32_t>(ReadInteger(), -1, 65535);
      SkipDefinition();
      break;
    case 24:
      info.uniqueId = ReadInteger();
      SkipTo("def");
      break;
    case 25:
      SkipArray();
      break;
    case 26:
      // An unreadable Subrs array ends the font; input that runs out
      // inside it is an early end.
      if (!ReadSubrs() && good_ && error_ == 0) error_ = kT1EndOfData;
      break;
    case 28: case 30: case 31: case 33:
      SkipTo("def");
      break;
    case 29:
      // Remembers which spelling of the closing operator this font defines; the case for "|-" does
      // the same.
      ndName_ = "ND";
      SkipTo("def");
      break;
    case 32:
      ndName_ = "|-";
      SkipTo("def");
      break;
    case 34: {  // /FontBBox
      std::vector<int32_t> v;
      int counts[16];
      // Takes a flat array of four or more numbers. The nested form with one list per master is
      // passed over, and the old box stays.
      if (ReadIntArray(&v, counts) && v.size() >= 4 && counts[1] == 0) {
        boxTop_ = Clamp16(v[3]);
        // The depth is kept as a positive distance: a bottom of -200 gives 200, and a bottom above
        // the baseline gives 0. The negation is 64-bit because the lowest 32-bit number has no
        // positive twin.
        boxDepth_ = Clamp16(std::max<int64_t>(0, -static_cast<int64_t>(v[1])));
        SRECT& box = f.masters.Get(0).bbox;
        box.Set(Clamp16(v[0]), Clamp16(v[1]), Clamp16(v[2]), Clamp16(v[3]));
      }
      SkipDefinition();
      break;
    }
    case 35: {  // /version
      ReadString(&text);
      AssignString(&info.version, text.c_str());
      // Starts at the first digit: "Version 001.005" gives 1 and 5. A text without digits leaves
      // both numbers as they were.
      const size_t digit = text.find_first_of("0123456789");
      if (digit != std::string::npos) {
        unsigned major = 0, minor = 0;
        const char* p = text.c_str() + digit;
        const auto r = std::from_chars(p, p + std::strlen(p), major);
        if (r.ec == std::errc() && *r.ptr == '.') std::from_chars(r.ptr + 1, p + std::strlen(p), minor);
        info.versionMajor = static_cast<int16_t>(major);
        info.versionMinor = static_cast<int16_t>(minor);
      }
      SkipTo("def");
      break;
    }
    case 36:
      info.italicAngle = ReadReal();
      SkipTo("def");
      break;
    case 37:
      ReadString(&text);
      AssignString(&info.notice, text.c_str());
      info.CleanNotice();
      SkipTo("def");
      break;
    case 38:
      ReadString(&text);
      AssignString(&info.fullName, text.c_str());
      SkipTo("def");
      break;
    case 39:
      ReadString(&text);
      AssignString(&info.familyName, text.c_str());
      AssignString(&info.menuName, text.c_str());
      SkipTo("def");
      break;
    case 40:
      ReadString(&text);
      AssignString(&info.weightName, text.c_str());
      info.weightClass = WeightClassFromName(info.weightName);
      SkipTo("def");
      break;
    case 41:
      info.isFixedPitch = ReadBoolean();
      if (info.isFixedPitch) info.panose[3] = 9;
      SkipTo("def");
      break;
    case 42:
      info.underlinePosition = Clamp16(ReadInteger());
      SkipTo("def");
      break;
    case 43:
      info.underlineThickness = Clamp16(ReadInteger());
      SkipTo("def");
      break;
    case 44:
      SkipTo("def");
      break;
    case 45:  // /FontName
      // Takes a name that has a slash and at least one more character, and stores it without the
      // slash.
      if (NextToken(&t) && t.size() > 1 && t[0] == '/') AssignString(&info.fontName, t.c_str() + 1);
      SkipTo("def");
      break;
    case 47:  // eexec
      StartEexec();
      break;
    case 49:
      // With this flag set the first multiple master key stops the reading, and ReadFont returns
      // 0.
      if (flags_ & kT1RefuseMultipleMaster) error_ = kT1MultipleMaster;
      else ReadDesignPositions();
      break;
    case 50:
      if (flags_ & kT1RefuseMultipleMaster) error_ = kT1MultipleMaster;
      else ReadDesignMap();
      break;
    case 51:
      if (flags_ & kT1RefuseMultipleMaster) error_ = kT1MultipleMaster;
      else ReadAxisTypes();
      break;
    case 52: {  // /WeightVector
      std::vector<double> v;
      int counts[16];
      if (ReadRealArray(&v, counts)) {
        const int n = std::min<int>(masters_, static_cast<int>(v.size()));
        for (int m = 0; m < n; ++m) info.blend.weightsX[m] = info.blend.weightsY[m] = v[m];
      }
      SkipTo("def");
      break;
    }
    case 53:  // /Blend
      if (flags_ & kT1RefuseMultipleMaster) {
        error_ = kT1MultipleMaster;
      } else if (inPrivate_) {
        blendValues_ = true;
        SkipTo("begin");
      } else {
        // Outside Private the whole dictionary is stepped over, so the keys inside it do not reach
        // HandleKey.
        SkipTo("begin");
        SkipTo("end");
        SkipTo("def");
      }
      break;
    case 54:
      f.masters.forceBoldThreshold = ReadReal();
      SkipDefinition();
      break;
    case 69: {  // /XUID
      std::vector<int32_t> v;
      int counts[16];
      if (ReadIntArray(&v, counts)) {
        // At most 20 numbers are kept, and the number kept is stored in reservedVersion.
        const int n = std::min<int>(20, static_cast<int>(v.size()));
        for (int i = 0; i < n; ++i) info.idValues[i] = v[i];
        info.reservedVersion = static_cast<int16_t>(n);
      }
      SkipTo("def");
      break;
    }
    case 80:
      ReadString(&text);
      AssignString(&info.copyright, text.c_str());
      SkipTo("def");
      break;
    case 87:  // closefile
      // In a PFA the plain text resumes after closefile, so decryption and hex reading are
      // switched off.
      if (pfa_) encrypted_ = hex_ = false;
      break;
    case 88:
      seacByIndex_ = ReadBoolean() != 0;
      SkipTo("def");
      break;
    case 90: {  // /FSType: the most permissive restriction bit
      const int32_t v = ReadInteger();
      // 12 has bits 8 and 4 set and gives 8; 6 gives 4. A value with none of the three bits is
      // kept whole.
      embedding_ = (v & 8) ? 8 : (v & 4) ? 4 : (v & 2) ? 2 : v;
      SkipTo("def");
      break;
    }
    default:
      break;
  }
}

// The font matrix gives the units per em (1 / d), the slant (c) and a
// horizontal stretch when a differs from d.
void T1READER::ReadFontMatrix() {
  std::vector<double> m;
  int counts[16];
  // On an unreadable or short matrix the font keeps its units per em and no stretch is set.
  if (!ReadRealArray(&m, counts) || m.size() < 6) return;
  MASTERINFO& master = font_->masters.Get(0);
  for (int i = 0; i < 6; ++i) master.fontMatrix[i] = m[static_cast<size_t>(i)];
  const double a = m[0], c = m[2], d = m[3];
  int em = 1000;
  if (d != 0) {
    // A d of 0.001 gives 1000 and one of 0.000488281 gives 2048. Results outside 16 to 16384 fall
    // back to 1000 with a warning, and the stretch is then left alone.
    const double units = RoundHalfDown(1.0 / d);
    if (units >= 16 && units <= 16384) {
      em = static_cast<int>(units);
      if (d != a && a != 0) stretch_ = a / d;
    } else {
      Warn("the font matrix gives " + std::to_string(units) + " units per em: 1000 units taken");
    }
  } else {
    Warn("the font matrix has no vertical scale: 1000 units per em taken");
  }
  font_->info.unitsPerEm = static_cast<uint16_t>(em);
  // A mirrored, non-finite or more than hundredfold stretch is dropped, since ReadFont would apply
  // it to every glyph.
  if (stretch_ <= 0 || !std::isfinite(stretch_) || stretch_ > 100) stretch_ = 1.0;
  // The angle is rounded to hundredths of a degree: a c of 0.000212 gives atan(0.212), about
  // 1196.95 hundredths, and so 11.97.
  font_->info.reservedAngle = c == 0 ? 0.0 : RoundHalfDown(std::atan(c * 1000) * 18000 / kPi) / 100;
}

// Reads one alignment zone or stem snap list. The id picks both the array in each MASTERINFO and
// the count in FONTINFO; that one count serves all masters, so their lists have the same length.
int T1READER::ReadZoneList(int id) {
  std::vector<int32_t> v;
  int counts[16];
  if (!ReadIntArray(&v, counts)) return 0;
  FONTINFO& info = font_->info;
  int32_t* count = nullptr;
  int capacity = 0;
  auto list = [&](MASTERINFO& m) -> int32_t* {
    switch (id) {
      case 6: return m.blueValues;
      case 7: return m.otherBlues;
      case 8: return m.familyBlues;
      case 9: return m.familyOtherBlues;
      case 15: return m.stemSnapH;
      default: return m.stemSnapV;
    }
  };
  switch (id) {
    case 6: count = &info.blueValueCount, capacity = 14; break;
    case 7: count = &info.otherBlueCount, capacity = 10; break;
    case 8: count = &info.familyBlueCount, capacity = 14; break;
    case 9: count = &info.familyOtherBlueCount, capacity = 10; break;
    case 15: count = &info.stemSnapHCount, capacity = 12; break;
    default: count = &info.stemSnapVCount, capacity = 12; break;
  }
  if (blendValues_ && counts[1] != 0) {
    const int n = counts[1];
    // counts[0] is the number of values and counts[1] the number of masters in each. A different
    // master count or a third level of nesting is an error.
    if (n != masters_ || counts[2] != 0) {
      error_ = kT1MasterMismatch;
      return 0;
    }
    const int values = std::min(counts[0], capacity);
    for (int k = 0; k < values; ++k) {
      for (int j = 0; j < n; ++j) {
        // The values lie master by master within each entry: with two masters, entry 1 of master 0
        // is at index 2. A place the input does not fill becomes 0.
        const size_t at = static_cast<size_t>(k) * n + j;
        list(font_->masters.Get(j))[k] = at < v.size() ? v[at] : 0;
      }
    }
    *count = values;
    return 1;
  }
  if (blendValues_ && masters_ > 1) return 1;  // the default instance's values: the blended ones stay
  // Held to the fixed array as well as to what was read, so surplus values are dropped.
  const int values = std::min({counts[0], capacity, static_cast<int>(v.size())});
  for (int k = 0; k < values; ++k) list(font_->masters.Get(0))[k] = v[static_cast<size_t>(k)];
  *count = values;
  return 1;
}

// One value per master in blend form (every master the same otherwise).
int T1READER::ReadBlendReals(double* perMaster) {
  // A plain number fills all 16 places, so the caller can copy the whole array whatever the master
  // count is.
  if (!blendValues_) {
    const double v = ReadReal();
    for (int m = 0; m < 16; ++m) perMaster[m] = v;
    return 1;
  }
  std::vector<double> v;
  int counts[16];
  if (!ReadRealArray(&v, counts)) return 0;
  if ((counts[1] != 0 && counts[1] != masters_) || counts[2] != 0) {
    error_ = kT1MasterMismatch;
    return 0;
  }
  // Places without a value of their own take the first one: with two masters, [0.04 0.05] puts
  // 0.04 in places 2 to 15. An empty array gives 0 throughout.
  for (int m = 0; m < 16; ++m) perMaster[m] = m < static_cast<int>(v.size()) && m < masters_ ? v[static_cast<size_t>(m)] : (v.empty() ? 0 : v[0]);
  return 1;
}

// Returns how many places of perMaster were filled, 0 on failure. The rest are left untouched, so
// the caller must not read past that number.
int T1READER::ReadBlendInts(int32_t* perMaster, bool blendForm) {
  if (!blendForm) {
    perMaster[0] = ReadInteger();
    return 1;
  }
  std::vector<int32_t> v;
  int counts[16];
  if (!ReadIntArray(&v, counts)) return 0;
  if ((counts[1] != 0 && counts[1] != masters_) || counts[2] != 0) {
    error_ = kT1MasterMismatch;
    return 0;
  }
  const int n = std::min<int>(masters_, static_cast<int>(v.size()));
  for (int m = 0; m < n; ++m) perMaster[m] = v[static_cast<size_t>(m)];
  return n;
}

void T1READER::ReadEncodingKey() {
  std::string first, second;
  if (!NextToken(&first) || !NextToken(&second)) return;
  // "StandardEncoding def" names an encoding in two tokens. Anything else, such as "256 array",
  // starts a vector whose entries ReadEncoding looks for.
  if (!IsNoCase(second, "def")) {
    ReadEncoding();
    return;
  }
  if ((flags_ & kT1StandardEncodingKind) && first == "StandardEncoding") {
    font_->SetEncodingId(4);
  } else if (!font_->SetEncodingByName(first.c_str())) {
    // A name that SetEncodingByName does not accept falls back to encoding 1.
    font_->SetEncodingId(1);
  }
}

// Builds the font's encoding from "dup code /name put" entries up to the closing "def". A code
// outside the vector sets an error and returns 0, and the entries before it stay.
int T1READER::ReadEncoding() {
  FONT& f = *font_;
  if (!f.encoding) f.encoding = std::make_unique<ENCODING>();
  f.encoding->Clear();
  std::string t;
  auto skipToEntry = [&]() {
    // Stops at "dup" or "def" and passes everything else, including the loop that fills the vector
    // with .notdef and the "put" after each entry.
    while (error_ == 0 && NextToken(&t)) {
      if (IsNoCase(t, "dup") || IsNoCase(t, "def")) return true;
    }
    return false;
  };
  bool more = skipToEntry();
  while (more && IsNoCase(t, "dup") && error_ == 0) {
    const int32_t code = ReadInteger();
    std::string name;
    if (!NextToken(&name)) break;
    const char* glyphName = name.size() > 1 && name[0] == '/' ? name.c_str() + 1 : name.c_str();
    // A glyph name keeps the first code it was given; later entries with the same name are dropped
    // before their code is checked.
    if (!f.encoding->HasName(glyphName)) {
      // Codes are refused outside the vector, negative ones included.
      if (code >= 0 && code < f.encoding->names.Count() && code < 256) {
        f.encoding->SetName(code, glyphName);
      } else {
        error_ = kT1BadEncodingCode;
        break;
      }
    }
    more = skipToEntry();
  }
  const bool custom = error_ == 0;
  if (custom) {
    if (!f.savedEncoding) f.savedEncoding = std::make_unique<ENCODING>();
    // The vector counts as the font's own, number 0, unless the matching below finds a known
    // encoding with the same names.
    f.encodingId = 0;
    if (flags_ & kT1MatchEncodings) {
      const int match = ENCODINGFILELIST().FindMatching(f.encoding->names);
      if (match >= 0 && match != 0xFFFF) f.SetEncodingId(match);
    }
  }
  f.encoding->UpdateCodes(f.nameTable);
  // The copy is taken after UpdateCodes, so it includes that work, and just when the encoding is
  // still the font's own.
  if (custom && f.encodingId == 0) f.savedEncoding->Assign(f.encoding.get());
  return custom ? 1 : 0;
}

// Reads one list of axis positions per master and sets masters_, the count that the blend readers
// check their arrays against.
void T1READER::ReadDesignPositions() {
  std::vector<double> v;
  int counts[16];
  if (!ReadRealArray(&v, counts)) {
    error_ = kT1BadDesign;
    return;
  }
  const int masters = counts[0];
  const int axes = counts[1];
  // The sizes are checked against the fixed limits of 16 masters and four axes, and against the
  // values really read, before anything is stored in the design.
  if (masters < 1 || masters > 16 || axes < 1 || axes > 4 || static_cast<int>(v.size()) < masters * axes) {
    error_ = kT1BadDesign;
    return;
  }
  for (double x : v) {
    // Positions have to be whole numbers; a fraction sets an error on which ReadFont gives the
    // font up.
    if (x != std::floor(x)) {
      error_ = kT1BadDesignPosition;
      return;
    }
  }
  MMDESIGN& d = *font_->design;
  d.masterCount = masters;
  // Adds the axes that are missing and keeps those already there, names included, as
  // /BlendAxisTypes may have come first. The axis count does not shrink.
  for (int k = d.axisCount; k < axes; ++k) d.axes[k] = std::make_unique<MMAXIS>();
  d.axisCount = std::max(d.axisCount, axes);
  for (int j = 0; j < masters; ++j) {
    // With two axes, axis 1 of master 2 is value 2 * 2 + 1 = 5.
    for (int k = 0; k < axes; ++k) d.masters[j].position[k] = v[static_cast<size_t>(j * axes + k)];
  }
  masters_ = static_cast<uint16_t>(masters);
  font_->info.blend.masters = masters;
  SkipTo("def");
}

void T1READER::ReadDesignMap() {
  std::string t;
  // The outer bracket is taken here so that each ReadRealArray call below reads the list of a
  // single axis.
  if (!NextToken(&t) || t != "[") {
    error_ = kT1NotAnArray;
    return;
  }
  MMDESIGN& d = *font_->design;
  // The number of lists to read comes from the axis count, so the positions or the axis types must
  // have been read before.
  if (d.axisCount == 0) {
    error_ = kT1MapBeforeAxes;
    return;
  }
  for (int k = 0; k < d.axisCount; ++k) {
    std::vector<double> v;
    int counts[16];
    if (!ReadRealArray(&v, counts) || counts[1] != 2 || counts[2] != 0) {
      error_ = kT1BadDesignMap;
      return;
    }
    if (counts[0] > 10) {
      error_ = kT1BadDesign;
      return;
    }
    d.mapCount[k] = counts[0];
    for (int p = 0; p < counts[0]; ++p) {
      // Each point is a pair: [[200 0] [800 1]] is read as 200 0 800 1, so point 1 maps the design
      // value 800 to 1.
      d.designMap[k][p].design = v[static_cast<size_t>(2 * p)];
      d.designMap[k][p].normalised = v[static_cast<size_t>(2 * p + 1)];
    }
  }
  SkipTo("def");
}

void T1READER::ReadAxisTypes() {
  std::string t;
  if (!NextToken(&t) || t != "[") {
    error_ = kT1NotAnArray;
    return;
  }
  MMDESIGN& d = *font_->design;
  int k = 0;
  while (NextToken(&t) && t != "]") {
    const char* name = t.size() > 1 && t[0] == '/' ? t.c_str() + 1 : t.c_str();
    if (k >= MMDESIGN::kMaxAxes) {
      error_ = kT1BadDesign;
      return;
    }
    // An axis that was made without a name is replaced by a named one. The other branch adds a new
    // axis and so raises the count.
    if (k < d.axisCount && d.axes[k]) {
      auto axis = std::make_unique<MMAXIS>(name);
      d.axes[k] = std::move(axis);
    } else {
      d.axes[k] = std::make_unique<MMAXIS>(name);
      d.axisCount = k + 1;
    }
    // When width or weight is an axis, the single name stored in the font gives way to the name of
    // class 0.
    if (strcasecmp(name, "width") == 0) AssignString(&font_->info.widthName, WidthClassName(0));
    if (strcasecmp(name, "weight") == 0) AssignString(&font_->info.weightName, WeightNameFromClass(0));
    ++k;
  }
  SkipTo("def");
}

// Runs after the last key because it builds on what the keys left: units per em, box, embedding
// and font name.
void T1READER::FinishFont(bool stdVWSeen, bool stdHWSeen) {
  FONT& f = *font_;
  FONTINFO& info = f.info;
  const int em = info.unitsPerEm;
  f.tt.Reset();
  f.tt.SetDefaults(em);
  // -1 means no /FSType was read, and the value from SetDefaults stays.
  if (embedding_ >= 0) f.tt.embedding = embedding_;
  f.tt.winAscent = boxTop_;
  f.tt.winDescent = boxDepth_;
  AssignString(&info.macName, info.fontName);
  info.UpdateStyleFlags();
  SetMacTime(f.tt.created, EngineNow());

  const int masters = std::max<int>(masters_, 1);
  SortZoneLists(f, masters);

  StemSnapOptions options;
  options.standardSeen = stdHWSeen;
  options.stemName = "Y: %d";
  FinishStemSnaps(f, masters, em, options);
  // Second pass, now for the vertical stems: the same options with the direction and the flag for
  // the standard stem changed.
  options.horizontal = false;
  options.standardSeen = stdVWSeen;
  FinishStemSnaps(f, masters, em, options);
}

// Glyphs whose charstring ended in seac become a base and an accent
// component.
void T1READER::MakeSeacComposites() {
  FONT& f = *font_;
  ENCODING standard;
  ENCODINGFILELIST().LoadEncoding(&standard, 2, 0, f.nameTable);
  const int count = f.GlyphCount();
  auto resolve = [&](int value) -> int {
    // Finds the glyph number for a seac operand, or -1. The operand is either the glyph number
    // itself or a StandardEncoding code looked up by name: 65 leads to the glyph called A.
    if (seacByIndex_) return value >= 0 && value < count && f.GetGlyph(value) != nullptr ? value : -1;
    if (value < 0 || value >= 256) return -1;
    const char* name = StandardEncodingName(value);
    int index = -1;
    if (name == nullptr || !f.FindGlyphByName(name, &index, 0)) return -1;
    return index;
  };
  for (int g = 0; g < count && g < static_cast<int>(glyphInfo_.size()); ++g) {
    const T1GLYPHINFO& si = glyphInfo_[static_cast<size_t>(g)];
    GLYPH* glyph = f.GetGlyph(g);
    if (!si.seac || glyph == nullptr) continue;
    const int base = resolve(si.bchar);
    const int accent = resolve(si.achar);
    // A glyph with a missing part, or one that names itself, stays as it is; a component pointing
    // at its own glyph would have no end.
    if (base < 0 || accent < 0 || base == g || accent == g) continue;
    if (glyph->components == nullptr) glyph->components = new COMPONENTLIST();
    COMPONENT b;
    b.glyph = base;
    COMPONENT a;
    a.glyph = accent;
    const T1GLYPHINFO* bi = base < static_cast<int>(glyphInfo_.size()) ? &glyphInfo_[static_cast<size_t>(base)] : nullptr;
    const T1GLYPHINFO* ai = accent < static_cast<int>(glyphInfo_.size()) ? &glyphInfo_[static_cast<size_t>(accent)] : nullptr;
    for (int m = 0; m < glyph->Masters() && m < 16; ++m) {
      if (!seacByIndex_) {
        // The accent moves so that its bearing point lands adx from the base origin: adx 120,
        // bearing 50 and asb 30 give 120 + 50 - 30 = 140.
        a.offset[m] = SPOINT(si.adx[m] + si.sbx[m] - si.asb[m], si.ady[m]);
      } else {
        const int baseSb = bi != nullptr ? bi->sbx[m] : 0;
        const int accentSb = ai != nullptr ? ai->sbx[m] : 0;
        // Here the stored bearings of the parts are used. Bearing 50, base 40, accent 30 and adx
        // 120 shift the base by 10 and put the accent at 120 + 40 + 10 - 30 = 140.
        int shift = si.sbx[m] - baseSb;
        // A negative adx pushes both parts right by its size: with -20 and the same bearings the
        // base moves by 30 and the accent by 20.
        if (si.adx[m] < 0) shift -= si.adx[m];
        if (shift != 0) b.offset[m] = SPOINT(shift, 0);
        a.offset[m] = SPOINT(si.adx[m] + baseSb + shift - accentSb, si.ady[m]);
      }
    }
    glyph->components->Append(&b, 1);
    glyph->components->Append(&a, 1);
  }
}

}  // namespace eng
