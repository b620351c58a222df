// BDFGenerator: a document's strikes as BDF 2.1 text files.
#include "kip/formats/bdf_generator.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "exclusive_temporary.h"
#include "kip/encodings/font_names.h"
#include "kip/formats/font_files.h"
#include "kip/model/bitmap.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// The ink of a bitmap in whole pixels, inclusive; empty: left > right.
struct Ink {
  // The defaults describe an empty box (1 > 0), so an Ink that nothing has filled needs no
  // separate flag.
  int32_t left = 1, bottom = 1, right = 0, top = 0;
  bool Empty() const { return left > right || bottom > top; }
};

// Starts from the bitmap's bounding box and tests each pixel in it, so the result hugs the set
// pixels even where the box is wider. A missing object, one of another kind or a bitmap without
// ink gives an empty Ink.
Ink InkOf(Obj bits) {
  Ink ink;
  if (!bits || !ObjectIsKindOf(bits, kClass_Bitmap) || IsBMEmpty(bits)) return ink;
  FixRect b{};
  BMGetBBox(bits, &b, false, true);
  const int32_t l = FixedRound(b.left), r = FixedRound(b.right), bo = FixedRound(b.bottom), t = FixedRound(b.top);
  // The product is taken in 64 bits so that a huge box cannot overflow. A box above 2^26
  // (67,108,864) counts as empty, and its glyph is then written without rows.
  if (l > r || bo > t || int64_t{r - l} * (t - bo) > (int64_t{1} << 26)) return ink;
  bool any = false;
  for (int32_t y = bo; y <= t; ++y)
    for (int32_t x = l; x <= r; ++x)
      if (BMTestPixel(bits, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true)) {
        // The first set pixel seeds all four edges. Starting from the defaults instead would pull
        // the box towards 0 and 1 for ink lying far from the origin.
        if (!any) ink = {x, y, x, y};
        any = true;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.bottom = std::min(ink.bottom, y);
        ink.top = std::max(ink.top, y);
      }
  return ink;
}

// Gives width, height, left and bottom. The edges are inclusive, hence the + 1: left -1, right 6,
// bottom -2, top 9 becomes "8 12 -1 -2".
std::string BoxText(const Ink& ink) {
  if (ink.Empty()) return "0 0 0 0";
  return std::to_string(ink.right - ink.left + 1) + " " + std::to_string(ink.top - ink.bottom + 1) + " " +
         std::to_string(ink.left) + " " + std::to_string(ink.bottom);
}

// Drops spaces too, because names stand as single words on their lines: "My Font" becomes
// "MyFont". Bytes from 128 up fail one of the two tests whether char is signed or not.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c > 32 && c < 127) out += c;
  return out;
}

// Falls back step by step. A name with no printable ASCII counts as missing, then the base file
// name is tried, and "Untitled" ensures that the FONT line has a value.
std::string CleanFontName(Obj font) {
  const char* n = TagDictGetCStr(font, tag::name);
  std::string name = Printable(n ? n : "");
  if (name.empty()) name = Printable(FontGetBaseFileName(font));
  return name.empty() ? "Untitled" : name;
}

// A property value must stay on one line between quotes, so line breaks become spaces and an inner
// quote is doubled: a"b becomes a""b.
std::string Quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r') c = ' ';
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

std::vector<std::pair<int32_t, Obj>> StrikeChars(Obj strike) {
  std::vector<std::pair<int32_t, Obj>> out;
  Obj chars = TagDictGet(strike, tag::chars);
  if (!chars || !ObjectIsKindOf(chars, kClass_LODict)) return out;
  // The callback captures nothing, so the vector's address travels through the integer argument.
  // Null entries are left out here, and FontWrite relies on that.
  Send<sel::LODictForAll_t>(chars, [](int32_t number, Obj ch, intptr_t arg, Obj) {
    if (ch) reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(number, ch);
  }, reinterpret_cast<intptr_t>(&out), false);
  return out;
}

std::string WithBdfEnding(std::string path) {
  // The length test comes first because size() - 4 would wrap on a shorter path. The comparison is
  // case-sensitive, so "A.BDF" becomes "A.BDF.bdf".
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bdf") != 0) path += ".bdf";
  return path;
}

// The file of one size: the generated name of type 25, always ending in
// ".bdf" (the Unix naming gives type 25 no extension of its own).
std::string PathFor(Obj font, int32_t size) {
  if (const auto make = GetFontFileHooks().makeGeneratedFileName) return WithBdfEnding(make(font, kGeneratedBitmapStrike, size));
  // Without the generation dialog: "<size>.<name>.bdf" beside the document.
  Obj doc = TagDictGet(font, tag::document);
  Obj file = doc ? TagDictGet(doc, tag::file) : nullptr;
  // Without a document file there is no folder to write beside.
  if (!file) RaiseFailure(kFailAccessDenied, 0);
  std::string folder = Send<sel::MFileGetPathname_t>(file);
  // Keeps the slash: "/a/b/Doc" becomes "/a/b/". With no slash, npos + 1 wraps to 0 and the whole
  // text goes, leaving a relative name.
  folder.erase(folder.find_last_of('/') + 1);
  return WithBdfEnding(folder + std::to_string(size) + "." + MakeFontFileName(FontGetBaseFileName(font), 2, kGeneratedBitmapStrike));
}

}  // namespace

// Works in two passes, because FONTBOUNDINGBOX precedes the glyphs yet needs the ink of all of
// them. The first pass stores one Ink per character, so inks[k] belongs to chars[k] in the second.
std::string BDFGenerator::FontWrite(Obj font, Obj strike, int32_t size) {
  const std::vector<std::pair<int32_t, Obj>> chars = StrikeChars(strike);
  Ink box;
  std::vector<Ink> inks;
  for (const auto& [number, ch] : chars) {
    inks.push_back(InkOf(TagDictGet(ch, tag::bits)));
    const Ink& i = inks.back();
    // Blank glyphs keep their entry in inks but must not widen the font's box.
    if (i.Empty()) continue;
    if (box.Empty()) box = i;
    box.left = std::min(box.left, i.left);
    box.right = std::max(box.right, i.right);
    box.bottom = std::min(box.bottom, i.bottom);
    box.top = std::max(box.top, i.top);
  }
  const char* notice = TagDictGetCStr(font, tag::Notice);
  std::string out;
  out += "STARTFONT 2.1\n";
  out += "FONT " + CleanFontName(font) + "\n";
  out += "SIZE " + std::to_string(size) + " 75 75\n";
  out += "FONTBOUNDINGBOX " + BoxText(box) + "\n";
  out += "STARTPROPERTIES 1\n";
  out += "Copyright \"" + Quoted(notice ? notice : "") + "\"\n";
  out += "ENDPROPERTIES\n";
  // The count has to equal the number of STARTCHAR blocks, so blank glyphs get a block as well.
  out += "CHARS " + std::to_string(chars.size()) + "\n";
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj outlines = TagDictGet(font, tag::chars);
  const Fixed em = TagDictGetMReal(font, tag::em);
  for (size_t k = 0; k < chars.size(); ++k) {
    Progress().ProgressAdvance(0, 1);
    const auto& [number, ch] = chars[k];
    Obj nameObj = encoding && number >= 0 && number < PsOpLength(encoding) ? PsOpGet(encoding, number) : nullptr;
    const std::string rawName = nameObj && MStrText(nameObj) ? MStrText(nameObj) : "";
    std::string name = Printable(rawName);
    // In BDF, -1 marks a glyph outside the encoding, and it stays for a slot without a name.
    // ".notdef" keeps its slot number, while other names are looked up in the default encoding.
    int32_t code = -1;
    if (rawName == ".notdef") code = number;
    else if (nameObj) code = EncodingGetCode(nameObj, EncodingGetDefault());
    if (name.empty()) name = ".notdef";
    out += "STARTCHAR " + name + "\n";
    out += "ENCODING " + std::to_string(code) + "\n";
    Obj outline = outlines && ObjectIsKindOf(outlines, kClass_LODict) && LODictKnown(outlines, number)
                      ? LODictGet(outlines, number)
                      : nullptr;
    // SWIDTH is in thousandths of the em: a width of 512 in an em of 1024 gives 500. The test on
    // em also prevents a division by zero.
    if (outline && em > 0)
      out += "SWIDTH " +
             std::to_string(std::lround(FixedToDouble(TagDictGetMReal(outline, tag::width)) * 1000.0 / FixedToDouble(em))) +
             " 0\n";
    else
      out += "SWIDTH 0 0\n";
    // The pixel advance comes from the strike's own character, not from the outline scaled to the
    // size.
    out += "DWIDTH " + std::to_string(FixedRound(TagDictGetMReal(ch, tag::width))) + " 0\n";
    const Ink& ink = inks[k];
    out += "BBX " + BoxText(ink) + "\n";
    out += "BITMAP\n";
    if (!ink.Empty()) {
      Obj bits = TagDictGet(ch, tag::bits);
      // BDF rows run from top to bottom, while y grows upwards.
      for (int32_t y = ink.top; y >= ink.bottom; --y) {
        // Each row is padded to whole bytes with the leftmost pixel in the high bit. Ink 10 pixels
        // wide takes two bytes, the second using only its top two bits.
        for (int32_t x = ink.left; x <= ink.right; x += 8) {
          unsigned byte = 0;
          for (int32_t b = 0; b < 8 && x + b <= ink.right; ++b)
            if (BMTestPixel(bits, FixPoint{FixedFromInt(x + b), FixedFromInt(y)}, false, true)) byte |= 0x80u >> b;
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02x", byte);
          out += hex;
        }
        out += "\n";
      }
    }
    out += "ENDCHAR\n";
  }
  out += "ENDFONT\n";
  return out;
}

void BDFGenerator::GenerateFont(Obj font, const GenerationRequest& request) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  if (!doc) return;
  std::vector<int16_t> sizes = request.sizes;
  // An empty request means every strike the document has.
  if (sizes.empty())
    if (Obj list = TagDictGet(doc, tag::bitmapFonts); list && ObjectIsKindOf(list, kClass_MList))
      for (int32_t i = 0, n = MListSize(list); i < n; ++i)
        if (Obj s = MListAt(list, i)) sizes.push_back(static_cast<int16_t>(TagDictGetLong(s, tag::em)));
  for (int16_t size : sizes) {
    Obj strike = KipDocGetBMFont(doc, tag::bitmapFonts, size, false, 2);
    if (!strike) continue;
    const std::string text = FontWrite(font, strike, size);
    const std::string path = PathFor(font, size);
    // The text goes to a temporary file first and is then renamed over the target, so an existing
    // file of that name stays whole until the new one is complete.
    const std::string temp =
        WriteExclusiveTemporary(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      ::unlink(temp.c_str());
      // Raising ends the loop: sizes already renamed stay on disk and later ones are not written.
      RaiseFailure(kFailAccessDenied, 0);
    }
  }
}

}  // namespace kip
