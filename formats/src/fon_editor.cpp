// Windows bitmap font files and the editor: the document's strikes as one
// FON file, and a file's FNT glyphs into a document's strikes and template
// layer.  Characters and Windows codes meet through Unicode: a character's
// Unicode value (its own, else its encoding's) gives its Windows-1252 code,
// and an imported code goes to the character of that Unicode value (else to
// the character of the code's number).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "kip/formats/fon_file.h"
#include "kip/formats/font_files.h"
#include "kip/model/bitmap.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/reencode.h"
#include "kip/model/char_edit.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// The output's name from the generated-file hook (failure 5 without one).
std::string GeneratedPath(Obj font, int32_t fileType) {
  if (const auto name = GetFontFileHooks().makeGeneratedFileName) return name(font, fileType, 0);
  RaiseFailure(5, 0);
}

// Windows-1252 at 0x80..0x9F (0: no character).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Codes outside 0x80..0x9F equal their Unicode values. Inside, the table decides: 0x80 gives
// 0x20AC, while 0x81 has no character and gives -1.
int32_t UnicodeOfWindowsCode(int32_t code) {
  if (code < 0 || code > 255) return -1;
  if (code >= 0x80 && code < 0xA0) return kCp1252High[code - 0x80] ? kCp1252High[code - 0x80] : -1;
  return code;
}

// The inverse of UnicodeOfWindowsCode for 0 to 255. The table's zeros cannot match, because a
// value of 0 has already been returned above. 0x20AC gives 0x80; a value outside Windows-1252,
// such as 0x0394, gives -1.
int32_t WindowsCodeOfUnicode(int32_t u) {
  if (u < 0) return -1;
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int32_t i = 0; i < 32; ++i)
    if (kCp1252High[i] == u) return 0x80 + i;
  return -1;
}

int32_t CharacterUnicode(Obj font, int32_t number) {
  // A Unicode value stored on the character itself wins over the font's lookup, whatever that
  // value is.
  if (Obj ch = FontGetChar(font, number, nullptr, 0); ch && TagDictKnown(ch, tag::Unicode))
    return TagDictGetLong(ch, tag::Unicode);
  return FontCharUnicode(font, number);
}

Obj DocumentOf(Obj font) { return font ? TagDictGet(font, tag::document) : nullptr; }

std::string FontText(Obj font, uint16_t t) {
  const char* text = TagDictGetCStr(font, t);
  return text ? std::string(text) : std::string();
}

// The strike character's bitmap as plain ink.
FonCharImage ImageOf(Obj sc) {
  FonCharImage image;
  // Set before the bitmap is looked at, so a character without ink, such as a space, still counts
  // as present and keeps its advance.
  image.present = true;
  image.width = FixedRound(TagDictGetMReal(sc, tag::width));
  Obj bits = TagDictGet(sc, tag::bits);
  // A missing bitmap, an object of another class or a nonzero result from BMUnpack ends here with
  // the advance alone and no rows.
  if (!bits || !ObjectIsKindOf(bits, kClass_Bitmap) || BMUnpack(bits, false)) return image;
  const BitmapLayout l = BitmapGetLayout(bits);
  if (l.width < 1 || l.height < 1) return image;
  image.left = l.left;
  image.top = l.top;
  image.columns = l.width;
  image.rows = l.height;
  // One byte per pixel, top row first. Rows count down while y counts up: with left 1, top 9 and 8
  // columns, row 2 and column 3 is entry 19, read from pixel (4, 7).
  image.ink.assign(static_cast<size_t>(l.width) * static_cast<size_t>(l.height), 0);
  for (int32_t r = 0; r < l.height; ++r)
    for (int32_t c = 0; c < l.width; ++c)
      image.ink[static_cast<size_t>(r * l.width + c)] =
          BMTestPixel(bits, FixPoint{FixedFromInt(l.left + c), FixedFromInt(l.top - r)}, false, true) ? 1 : 0;
  return image;
}

std::string ReadBytesOrRefuse(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(kFailNoBitmapFonts, 0);
  std::string bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    // gcount is needed because the last read is usually short: it sets the stream's fail state but
    // still delivers bytes.
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    // Tested after every block, so an oversized file is given up at most one buffer beyond the
    // limit instead of being read whole.
    if (bytes.size() > kFonLargestFile) RaiseFailure(kFailNoBitmapFonts, 0);
  }
  return bytes;
}

// Puts bits (and for strikes the advance) into a character as one
// undoable command on the document's manager; without a manager directly.
void StoreGlyph(Obj manager, Obj character, Obj bits, const Fixed* width) {
  // Without a manager the values go straight into the character, in the same order as the command
  // receives them below.
  if (!manager) {
    TagDictPutObj(character, tag::bits, 0, bits);
    if (width) TagDictPutMReal(character, tag::width, 0, *width);
    Send<sel::TagDictChanged_t>(character, tag::bits);
    return;
  }
  Obj command = ObjectRetain(NewECharCmd(character, manager, kCmdImportBitmaps));
  // A failure is caught so that the command's reference is released first, and then raised again
  // with the same code and value.
  const CaughtFailure f = CatchFailure([&] {
    TagDictPutObj(command, tag::bits, 0, bits);
    if (width) TagDictPutMReal(command, tag::width, 0, *width);
    Send<sel::TagDictChanged_t>(command, tag::bits);
    Send<sel::PerformIt_t>(command);
  });
  ObjectRelease(command);
  if (f.failed) RaiseFailure(f.code, f.value);
}

// Tells the import whether a strike character would lose pixels. No character, no bits, and bits
// of another class all count as no ink.
bool HasInk(Obj character) {
  Obj bits = character ? TagDictGet(character, tag::bits) : nullptr;
  return bits && ObjectIsKindOf(bits, kClass_Bitmap) && !IsBMEmpty(bits);
}

// The glyph's pixels as a bitmap of the class: columns 0 .. w - 1, rows
// ascent - 1 down to ascent - pixHeight.
Obj GlyphBitmap(ClassIndex cls, const FntFont& fnt, const FntGlyph& g) {
  // Bounds name the outermost pixels and are inclusive. A glyph 8 wide with ascent 12 and height
  // 16 gets columns 0 to 7 and rows 11 down to -4, which is 16 rows. The width must be at least 1,
  // or right would fall left of left.
  FixRect bounds;
  bounds.left = 0;
  bounds.right = FixedFromInt(g.width - 1);
  bounds.top = FixedFromInt(fnt.ascent - 1);
  bounds.bottom = FixedFromInt(fnt.ascent - fnt.pixHeight);
  Obj bitmap = Send<sel::NewBitmap_t>(cls, &bounds);
  BitmapDrawScope* scope = BMBeginDraw(bitmap);
  if (scope) {
    // Limited by both the scope and the glyph, so neither the bitmap's rows nor the glyph's
    // columns are overrun if their sizes differ.
    for (int32_t r = 0; r < scope->height && r < fnt.pixHeight; ++r)
      for (int32_t x = 0; x < scope->width && x < g.width; ++x)
        if (g.Ink(x, r, fnt.pixHeight))
          scope->rows[static_cast<size_t>(r) * static_cast<size_t>(scope->rowBytes) + static_cast<size_t>(x / 8)] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
    BMEndDraw(bitmap, true);
  }
  BMMinimize(bitmap);
  return bitmap;
}

// The character that receives a Windows code.
int32_t CharacterForCode(Obj font, int32_t code) {
  // A code without a Unicode value, or one the font does not hold, falls back to the character of
  // the same number: 0x81 goes to character 129.
  const int32_t u = UnicodeOfWindowsCode(code);
  const int32_t number = u >= 0 ? FontGetCharNumByUnicode(font, u) : -1;
  return number >= 0 ? number : code;
}

}  // namespace

// Collects everything BuildFonFile needs from the font, its document and one strike per requested
// size. It refuses as a whole: no document, no sizes or a single missing strike raises the
// failure, so no file comes out with sizes left out.
FonFontSpec FonSpecFromFont(Obj font, const std::vector<int16_t>& sizes, const std::string& moduleName) {
  Obj doc = DocumentOf(font);
  if (!font || !doc || sizes.empty()) RaiseFailure(kFailNoBitmapFonts, 0);
  FonFontSpec spec;
  spec.face = FontText(font, tag::FamilyName);
  if (spec.face.empty()) spec.face = FontText(font, tag::name);
  spec.notice = FontText(font, tag::Notice);
  spec.moduleName = moduleName;
  // An unset weight, or one outside 1 to 1000, is written as 400, the normal weight in Windows.
  spec.weight = TagDictKnown(font, tag::Weight) ? TagDictGetLong(font, tag::Weight) : 400;
  if (spec.weight <= 0 || spec.weight > 1000) spec.weight = 400;
  spec.italic = TagDictGetMReal(font, tag::ItalicAngle) != 0;
  // The family goes into the high four bits and the low bit is set for a proportional font, as
  // Windows expects. Family 2 gives 0x21 when proportional and 0x20 when monospaced.
  spec.pitchAndFamily =
      static_cast<uint8_t>(((TagDictGetLong(doc, tag::PCFamily) & 0xF) << 4) + (FontIsMonospaced(font) ? 0 : 1));
  bool anyAnsi = false;
  for (int16_t size : sizes) {
    Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, size, false, 2);
    if (!strike) RaiseFailure(kFailNoBitmapFonts, 0);
    FonStrikeSpec s;
    s.size = size;
    s.ascent = std::max<int32_t>(0, FixedRound(TagDictGetMReal(strike, tag::maxAscent)));
    s.descent = std::max<int32_t>(0, FixedRound(TagDictGetMReal(strike, tag::maxDescent)));
    s.leading = std::max<int32_t>(0, FixedRound(TagDictGetMReal(strike, tag::leading)));
    // The first character of a Windows code wins it (characters in order).
    for (const auto& [number, sc] : FontCharactersInOrder(strike)) {
      const int32_t code = WindowsCodeOfUnicode(CharacterUnicode(font, number));
      // Characters without a Windows code arrive as -1 and drop out here together with the control
      // codes, which also keeps the index into codes in range.
      if (code < 32 || code > 255 || s.codes[static_cast<size_t>(code)].present) continue;
      s.codes[static_cast<size_t>(code)] = ImageOf(sc);
      anyAnsi = true;
    }
    // Rows from the strike's characters when its extremes are not set.
    for (const FonCharImage& ch : s.codes) {
      if (!ch.present || ch.rows < 1) continue;
      // Row 0 is the first row above the baseline, hence the ones. A glyph with top 9 and 12 rows
      // needs an ascent of 10 and a descent of 2. The metrics only grow here, so every row of ink
      // fits the cell.
      s.ascent = std::max(s.ascent, ch.top + 1);
      s.descent = std::max(s.descent, ch.rows - ch.top - 1);
    }
    // A strike with neither metrics nor ink would have a cell without rows; it takes the size as
    // its height instead.
    if (s.ascent + s.descent < 1) s.ascent = size;
    spec.strikes.push_back(std::move(s));
  }
  // 0 is the Windows ANSI character set and 2 the symbol set. One coded character in one strike is
  // enough for ANSI.
  spec.charSet = anyAnsi ? 0 : 2;
  return spec;
}

void WriteFonFileTo(Obj font, const std::vector<int16_t>& sizes, const std::string& path) {
  // The module name is the file name up to its first dot: "/out/Foo.10.fon" gives "Foo". For a
  // path without a slash, npos + 1 wraps to 0 and the whole path is used.
  std::string base = path.substr(path.find_last_of('/') + 1);
  base = base.substr(0, base.find('.'));
  const std::vector<uint8_t> bytes = BuildFonFile(FonSpecFromFont(font, sizes, base));
  WriteFileBeside(path, std::string(bytes.begin(), bytes.end()));
}

// The specification is built twice: here only for its failures, with an empty module name, and
// again in WriteFonFileTo once the path is known.
std::string WriteFonFile(Obj font, const std::vector<int16_t>& sizes) {
  // Everything that can fail before the file exists is checked first.
  FonSpecFromFont(font, sizes, std::string());
  const std::string path = GeneratedPath(font, kGeneratedFon);
  WriteFonFileTo(font, sizes, path);
  return path;
}

std::vector<uint8_t> ReadFonBytes(const std::string& path) {
  const std::string bytes = ReadBytesOrRefuse(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Puts one font resource into the strike of its size, into the template layer, or into both, as
// the options say. Glyphs are stored one by one through StoreGlyph; metrics, notification and the
// dirty mark follow once at the end.
void ImportFntFont(Obj font, const FntFont& fnt, int32_t options) {
  Obj doc = DocumentOf(font);
  if (!doc) RaiseFailure(kFailNoBitmapFonts, 0);
  Obj manager = TagDictGet(doc, tag::DocMan);
  const bool overwrite = (options & kFonImportOverwrite) != 0;
  Obj strike = nullptr;
  if (options & kFonImportStrike) {
    // A resource may state 0 points, so the strike size is at least 1.
    strike = KipDocGetBMFont(doc, tag::bitmapFonts, std::max(fnt.points, 1), true, 2);
    if (!strike) RaiseFailure(kFailNoBitmapFonts, 0);
    TagDictPutLong(strike, tag::leading, 0, fnt.internalLeading);
    TagDictPutLong(strike, tag::ascent, 0, fnt.ascent);
    TagDictPutLong(strike, tag::descent, 0, fnt.pixHeight - fnt.ascent);
  }
  Obj background = (options & kFonImportTemplate) ? TagDictGet(doc, tag::background) : nullptr;
  // Template scale: the pixel height spans one em.
  const int32_t em = std::clamp<int32_t>(TagDictGetLong(font, tag::em), 1, 32767);
  // Font units per pixel as Fixed: an em of 1000 over 16 pixels is 62.5. pixHeight must not be
  // zero here.
  const Fixed scale = static_cast<Fixed>((int64_t{em} << 16) / fnt.pixHeight);
  for (int32_t i = 0; i < static_cast<int32_t>(fnt.glyphs.size()); ++i) {
    const int32_t code = fnt.first + i;
    const FntGlyph& g = fnt.glyphs[static_cast<size_t>(i)];
    const int32_t number = CharacterForCode(font, code);
    // Codes 32 and 160 are kept even without ink or width, since their advance is what counts.
    const bool space = code == 32 || code == 160;
    // A code without ink that the font has no character for is a gap of
    // the file, not a glyph.
    const bool blank = std::all_of(g.columns.begin(), g.columns.end(), [](uint8_t b) { return b == 0; });
    if (blank && !space && !FontGetChar(font, number, nullptr, 0)) continue;
    if (strike && (g.width > 0 || space)) {
      bool created = false;
      Obj sc = FontGetChar(strike, number, &created, 1);
      // Without the overwrite option only characters that have no ink yet are filled; existing
      // pixels stay.
      if (sc && (overwrite || !HasInk(sc))) {
        // A space of width 0 has no columns to span, so it gets a bitmap made without bounds
        // instead of going through GlyphBitmap.
        Obj bitmap = g.width > 0 ? GlyphBitmap(kClass_VNBitmap, fnt, g) : Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr);
        HeldRef hold(bitmap);
        const Fixed width = FixedFromInt(g.width);
        StoreGlyph(manager, sc, bitmap, &width);
      }
    }
    if (background && g.width > 0) {
      Obj bg = BGGetChar(background, number, font);
      if (!bg) continue;
      Obj bitmap = GlyphBitmap(kClass_Bitmap, fnt, g);
      HeldRef holdBitmap(bitmap);
      // A blank glyph adds nothing to the template, though the strike above has already taken its
      // advance.
      if (IsBMEmpty(bitmap)) continue;
      FixRect box = BitmapGetBounds(bitmap);
      // Saved before the box is moved to the origin; the matrix below puts this offset back in
      // font units.
      const Fixed left = box.left, bottom = box.bottom;
      BMPack(bitmap);
      FixRect moved{0, 0, box.right - left, box.top - bottom};
      BMSetBBox(bitmap, moved);
      Matrix m;
      MatrixSetScale(&m, scale, scale);
      // Both factors are Fixed, so the 64-bit product is shifted back by 16. At scale 62.5, left 2
      // and bottom -3 become a shift of 125 and -187.5.
      m.v[4] = static_cast<Fixed>((int64_t{left} * scale) >> 16);
      m.v[5] = static_cast<Fixed>((int64_t{bottom} * scale) >> 16);
      MatrixSetFlags(&m, true);
      BMSetMatrix(bitmap, m);
      Obj old = TagDictGet(bg, tag::bits);
      // Without overwrite the new bitmap joins those already there, but in a clone: the
      // character's own list stays unchanged until StoreGlyph replaces it. In the other cases the
      // list starts empty.
      Obj list = (!overwrite && old && ObjectIsKindOf(old, kClass_MList)) ? Send<sel::Clone_t>(old)
                                                                            : Send<sel::New_t>(kClass_MList);
      HeldRef holdList(list);
      Send<sel::MListInsLast_t>(list, bitmap);
      StoreGlyph(manager, bg, list, nullptr);
    }
  }
  // Runs after the loop because the metrics depend on all the glyphs just stored.
  if (strike) StrikeUpdateMetrics(strike, nullptr);
  Obj fact = InternMName("DictChanged");
  GetModelServices().PostFact(fact, strike ? strike : font);
  ObjectRelease(fact);
  DocMakeDirty(doc, true);
}

void ImportFonEntries(Obj font, const std::string& path, const std::vector<int32_t>& chosen, int32_t options) {
  const std::vector<uint8_t> bytes = ReadFonBytes(path);
  const std::vector<FonEntry> entries = ListFonFonts(bytes);
  // Every chosen resource is read before anything changes.
  std::vector<FntFont> fonts;
  bool refused = false;
  for (int32_t index : chosen) {
    // An index outside the file's list is passed over and does not count as refused; it leads to a
    // failure only if no font is left to import.
    if (index < 0 || index >= static_cast<int32_t>(entries.size())) continue;
    FntFont f;
    if (ReadFntFont(bytes, entries[static_cast<size_t>(index)], &f)) {
      fonts.push_back(std::move(f));
    } else {
      refused = true;
    }
  }
  for (const FntFont& f : fonts) ImportFntFont(font, f, options);
  // Comes after the import on purpose: with three chosen and one unreadable, two are imported and
  // the failure is still raised. A failure here therefore does not mean that the document is
  // unchanged.
  if (refused || fonts.empty()) RaiseFailure(kFailNoBitmapFonts, 0);
}

// Imports every font of the file into strikes only, replacing existing ink, and turns failures
// into false. The file is read once here to count its fonts and again in ImportFonEntries. False
// can also follow a partial import, when some of the fonts could not be read.
bool ImportFonBitmapsInto(Obj font, const std::string& path) {
  const CaughtFailure f = CatchFailure([&] {
    const std::vector<uint8_t> bytes = ReadFonBytes(path);
    std::vector<int32_t> all(ListFonFonts(bytes).size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    ImportFonEntries(font, path, all, kFonImportOverwrite | kFonImportStrike);
  });
  return !f.failed;
}

}  // namespace kip
