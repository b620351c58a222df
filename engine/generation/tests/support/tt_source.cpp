// The TrueType side of a test FONT from fontTools (see tt_source.h).
#include "support/tt_source.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "font_oracles.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/glyph.h"
#include "kip/engine/memory.h"

namespace eng::testsupport {

namespace {

// Runs a fontTools script over a font file and copies what it prints into a FONT that already
// holds the glyphs. The script writes one line per record, starting with a kind word, and
// AttachTrueTypeData branches on that word to fill font-wide values or one glyph. Glyph lines go
// through SetRecord, which replaces the glyph's ttData, and FromHex turns the hex fields back into
// bytes. The order in the script matters: glyph lines come before the "v" lines, because vertical
// metrics are written into the records that the glyph lines create. Script and parser share the
// field order by position alone, so a change to one needs the same change in the other.
const char* kSourceScript = R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]))
out = sys.stdout
order = font.getGlyphOrder()
def hexof(b): return b.hex() if b else "-"
head, hhea, os2, maxp = font["head"], font["hhea"], font["OS/2"], font["maxp"]
out.write("head %d %d %d %d\n" % (head.flags, head.lowestRecPPEM, head.fontDirectionHint, head.unitsPerEm))
out.write("hhea %d %d %d\n" % (hhea.ascent, hhea.descent, hhea.lineGap))
out.write("maxp %d %d %d %d %d %d\n" % (maxp.maxZones, maxp.maxTwilightPoints, maxp.maxStorage, maxp.maxFunctionDefs, maxp.maxInstructionDefs, maxp.maxStackElements))
p = os2.panose
out.write("os2 %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %s %s\n" % (
    os2.usWeightClass, os2.usWidthClass, os2.fsType, os2.ySubscriptXSize, os2.ySubscriptYSize, os2.ySubscriptXOffset,
    os2.ySubscriptYOffset, os2.ySuperscriptXSize, os2.ySuperscriptYSize, os2.ySuperscriptXOffset, os2.ySuperscriptYOffset,
    os2.yStrikeoutSize, os2.yStrikeoutPosition, os2.sFamilyClass, os2.ulCodePageRange1, os2.ulCodePageRange2,
    os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4, os2.sTypoAscender,
    os2.sTypoDescender, os2.sTypoLineGap, os2.xAvgCharWidth, os2.fsSelection, os2.usWinAscent * 65536 + os2.usWinDescent,
    os2.achVendID.replace(" ", "_"), ",".join(str(v) for v in vars(p).values())))
for tag in ("prep", "fpgm"):
    out.write("prog %s %s\n" % (tag, hexof(font[tag].program.getBytecode()) if tag in font else "-"))
out.write("cvt %s\n" % (" ".join(str(v) for v in font["cvt "].values) if "cvt " in font else "-"))
if "gasp" in font:
    out.write("gasp %s\n" % " ".join("%d %d" % kv for kv in sorted(font["gasp"].gaspRange.items())))
for r in font["name"].names:
    out.write("name %d %d %d %d %s\n" % (r.platformID, r.platEncID, r.langID, r.nameID, r.toUnicode().encode("utf-16-be").hex()))
glyf, hmtx = font["glyf"], font["hmtx"]
for i, n in enumerate(order):
    g = glyf[n]
    prog = hexof(g.program.getBytecode()) if hasattr(g, "program") else "-"
    adv, lsb = hmtx[n]
    if g.isComposite():
        flags = 0
        for c in g.components: flags |= c.flags
        out.write("c %d %d %d %d %s\n" % (i, adv, lsb, flags, prog))
    elif g.numberOfContours > 0:
        pts = ";".join("%d,%d,%d" % (x, y, f & 1) for (x, y), f in zip(g.coordinates, g.flags))
        out.write("s %d %d %d %s %s %s\n" % (i, adv, lsb, pts, ",".join(map(str, g.endPtsOfContours)), prog))
    else:
        out.write("e %d %d %d\n" % (i, adv, lsb))
if "vmtx" in font:
    vmtx = font["vmtx"]
    for i, n in enumerate(order):
        g = glyf[n]
        out.write("v %d %d %d %d\n" % (i, vmtx[n][0], vmtx[n][1], getattr(g, "yMax", 0)))
)";

// A lone "-" is the script's mark for an absent or empty program, needed because an empty field
// would vanish between spaces and shift the ones after it. Otherwise each two digits give one
// byte, so "b001" gives 0xB0, 0x01; an unpaired last digit is dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Builds a fresh record and hands it to the glyph, which owns it from then on. Arrays are
// allocated only when there is something to put in them, so an empty glyph or a composite gets
// metrics without points, and contour ends are stored only together with points. Values are
// narrowed to the 16-bit fields of the record.
void SetRecord(GLYPH* g, int advance, int lsb, const std::vector<std::array<int, 3>>& pts, const std::vector<uint16_t>& ends,
               const std::vector<uint8_t>& code) {
  auto* r = new GLYPHTTDATA;
  r->header[0] = static_cast<int16_t>(advance);
  r->header[1] = static_cast<int16_t>(lsb);
  if (!pts.empty()) {
    r->pointCount = static_cast<int16_t>(pts.size());
    r->points = static_cast<TTPOINT*>(MemCalloc(pts.size(), sizeof(TTPOINT)));
    for (size_t i = 0; i < pts.size(); ++i) {
      r->points[i].x = static_cast<int16_t>(pts[i][0]);
      r->points[i].y = static_cast<int16_t>(pts[i][1]);
      r->points[i].flags = static_cast<uint32_t>(pts[i][2]);
    }
    r->endPointCount = static_cast<int16_t>(ends.size());
    r->endPoints = static_cast<uint16_t*>(MemCalloc(ends.size(), sizeof(uint16_t)));
    std::copy(ends.begin(), ends.end(), r->endPoints);
  }
  if (!code.empty()) {
    r->instructionLength = static_cast<int16_t>(code.size());
    r->instructions = static_cast<uint8_t*>(MemCalloc(code.size(), 1));
    std::copy(code.begin(), code.end(), r->instructions);
  }
  // The old record is deleted only once the new one is complete. A pointer to ttData taken before
  // this call dangles afterwards.
  delete g->ttData;
  g->ttData = r;
}

}  // namespace

// Works line by line and changes the font in place. The result turns true with the first line
// received, so a script that prints nothing gives false; the script looks up head, hhea, OS/2 and
// maxp before its first write, so a font without one of them yields no records.
bool AttachTrueTypeData(FONT* font, const std::string& path, int faceIndex) {
  std::istringstream in(RunPython(kSourceScript, {path, std::to_string(faceIndex)}));
  std::string line;
  bool any = false;
  TTINFO& tt = font->tt;
  // Name records are appended one by one below, so those already in the font have to go first or
  // they would stand beside the new ones.
  tt.nameRecords.clear();
  while (std::getline(in, line)) {
    any = true;
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "head") {
      int flags = 0, ppem = 0, hint = 0, em = 0;
      l >> flags >> ppem >> hint >> em;
      tt.headFlags = static_cast<uint16_t>(flags);
      // Only the low sixteen bits are cleared. The bits 0x10000 and 0x100000 that other records
      // set lie above them and survive in whatever order the lines come.
      tt.flags &= ~0xFFFFu;
      tt.lowestRecPpem = ppem;
      tt.fontDirectionHint = hint;
      tt.unitsPerEm = static_cast<uint16_t>(em);
    } else if (kind == "hhea") {
      int a = 0, d = 0, g = 0;
      l >> a >> d >> g;
      tt.hheaAscender = static_cast<int16_t>(a);
      tt.hheaDescender = static_cast<int16_t>(d);
      tt.hheaLineGap = static_cast<int16_t>(g);
    } else if (kind == "maxp") {
      // Filled in the order in which the script prints the maxp limits, from maxZones to
      // maxStackElements.
      for (int& v : tt.headerInts) l >> v;
    } else if (kind == "os2") {
      // 64-bit because the code page and Unicode ranges are unsigned 32-bit numbers, and the last
      // value packs two 16-bit ones; either can exceed a signed 32-bit integer.
      int64_t v[26] = {};
      std::string vendor, panose;
      for (int64_t& x : v) l >> x;
      l >> vendor >> panose;
      font->info.weightClass = static_cast<int32_t>(v[0]);
      tt.weightClass = static_cast<uint16_t>(v[0]);
      tt.widthClass = static_cast<uint16_t>(v[1]);
      tt.embedding = static_cast<int32_t>(v[2]);
      // The order of these pointers is that of v[3] to v[12], so subscriptXSize takes v[3] and
      // strikeoutPosition takes v[12].
      int32_t* script[10] = {&tt.subscriptXSize,   &tt.subscriptYSize,   &tt.subscriptXOffset, &tt.subscriptYOffset,
                             &tt.superscriptXSize, &tt.superscriptYSize, &tt.superscriptXOffset, &tt.superscriptYOffset,
                             &tt.strikeoutSize,    &tt.strikeoutPosition};
      for (int i = 0; i < 10; ++i) *script[i] = static_cast<int32_t>(v[3 + i]);
      tt.familyClass = static_cast<int32_t>(v[13]);
      // Going through uint32_t keeps the bit pattern: 0x80000000 becomes a negative int32_t with
      // the same bits.
      tt.osValue1 = static_cast<int32_t>(static_cast<uint32_t>(v[14]));
      tt.osValue2 = static_cast<int32_t>(static_cast<uint32_t>(v[15]));
      // Each range is stored as four bytes, highest first: 0xE0000AFF in v[16] becomes E0, 00, 0A,
      // FF in the first four entries.
      for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) tt.unicodeRanges[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(v[16 + i]) >> (24 - 8 * b));
      tt.typoAscender = static_cast<int32_t>(v[20]);
      tt.typoDescender = static_cast<int32_t>(v[21]);
      tt.typoLineGap = static_cast<int32_t>(v[22]);
      tt.osValue3 = static_cast<uint32_t>(v[23]);
      tt.osValue4 = static_cast<uint16_t>(v[24]);
      font->info.styleFlags = static_cast<uint16_t>(v[24]);
      // Undoes the script's packing of ascent * 65536 + descent. With 905 and 212 the line carries
      // 59310292; the upper half gives back 905 and the lower half 212.
      tt.winAscent = static_cast<int16_t>(static_cast<uint32_t>(v[25]) >> 16);
      tt.winDescent = static_cast<int16_t>(v[25] & 0xFFFF);
      tt.flags |= 0x10000;
      // The script turned spaces into underscores so that the vendor tag stays one word for the
      // stream. A tag shorter than four characters is padded with spaces.
      std::replace(vendor.begin(), vendor.end(), '_', ' ');
      for (int i = 0; i < 4; ++i) font->info.vendorId[i] = i < static_cast<int>(vendor.size()) ? vendor[static_cast<size_t>(i)] : ' ';
      // Panose comes as one comma-separated word. The loop stops at ten values or at the end of
      // the list, whichever is first, and leaves the remaining entries as they were.
      std::istringstream p(panose);
      std::string digit;
      for (int i = 0; i < 10 && std::getline(p, digit, ','); ++i) font->info.panose[i] = static_cast<uint8_t>(std::stoi(digit));
    } else if (kind == "prog") {
      std::string tag, hex;
      l >> tag >> hex;
      // Slot 0 holds prep and slot 1 fpgm; the cvt branch fills slot 2.
      tt.programs[tag == "prep" ? 0 : 1] = FromHex(hex);
    } else if (kind == "cvt") {
      std::string v;
      tt.programs[2].clear();
      while (l >> v) {
        // The mark for a font without a cvt table. Negative values such as "-5" are longer words
        // and still parse as numbers.
        if (v == "-") break;
        const int x = std::stoi(v);
        // Stored as big-endian 16-bit words, as in the font file: -2 becomes FF, FE.
        tt.programs[2].push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
        tt.programs[2].push_back(static_cast<uint8_t>(x & 0xFF));
      }
    } else if (kind == "gasp") {
      // The values arrive flattened as pairs of size limit and behavior, in rising order of size.
      // A font without gasp sends no such line, and the list keeps what it held.
      tt.extraValues.clear();
      int v = 0;
      while (l >> v) tt.extraValues.push_back(v);
    } else if (kind == "name") {
      NAMERECORD r;
      std::string hex;
      l >> r.platformId >> r.encodingId >> r.languageId >> r.nameId >> hex;
      // The text travels as UTF-16BE in hex, so spaces and line breaks in a name cannot split the
      // record. An empty name leaves hex empty and still adds a record with empty text.
      const std::vector<uint8_t> bytes = FromHex(hex);
      std::u16string text;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
      r.text = text;
      tt.nameRecords.push_back(r);
    } else if (kind == "v") {
      // Vertical metrics: the record's advance height and top side bearing,
      // the glyph's vertical origin (tsb + yMax) and bottom.
      int index = 0, height = 0, tsb = 0, yMax = 0;
      l >> index >> height >> tsb >> yMax;
      GLYPH* g = font->GetGlyph(index);
      if (g == nullptr) continue;
      // Set only after a glyph was found, so lines for unknown indices do not raise the flag.
      tt.flags |= 0x100000;
      if (g->ttData != nullptr) {
        g->ttData->header[2] = static_cast<int16_t>(height);
        g->ttData->header[3] = static_cast<int16_t>(tsb);
      }
      // With tsb 100, yMax 700 and height 1000, the origin is at 800 and the bottom at -200. A
      // glyph without a yMax is sent with 0.
      g->Metrics(0).y = static_cast<int16_t>(tsb + yMax);
      g->VerticalEnd(0) = static_cast<int16_t>(tsb + yMax - height);
    } else if (kind == "s" || kind == "c" || kind == "e") {
      int index = 0, advance = 0, lsb = 0;
      l >> index >> advance >> lsb;
      GLYPH* g = font->GetGlyph(index);
      if (g == nullptr) continue;
      if (kind == "e") {
        SetRecord(g, advance, lsb, {}, {}, {});
      } else if (kind == "c") {
        int flags = 0;
        std::string prog;
        l >> flags >> prog;
        // The script ORs the flags of the components together, so a bit set on one component marks
        // the whole glyph. The old composite bits are cleared first, and the other status bits
        // stay.
        g->status = (g->status & ~kGlyphCompositeFlags) | static_cast<uint32_t>(flags & 0x1E04);
        SetRecord(g, advance, lsb, {}, {}, FromHex(prog));
      } else {
        std::string pts, ends, prog;
        l >> pts >> ends >> prog;
        std::vector<std::array<int, 3>> points;
        std::istringstream ps(pts);
        std::string p;
        while (std::getline(ps, p, ';')) {
          std::array<int, 3> v{};
          std::sscanf(p.c_str(), "%d,%d,%d", &v[0], &v[1], &v[2]);
          points.push_back(v);
        }
        std::vector<uint16_t> endList;
        std::istringstream es(ends);
        while (std::getline(es, p, ',')) endList.push_back(static_cast<uint16_t>(std::stoi(p)));
        SetRecord(g, advance, lsb, points, endList, FromHex(prog));
        // The loader's FreeType outline of a few glyphs lies a unit off
        // the stored points (FreeType places unscaled outlines by their
        // phantom points): it is moved back onto them.
        int xMin = points.empty() ? 0 : points[0][0], outlineMin = 0x7FFF;
        for (const auto& q : points) xMin = std::min(xMin, q[0]);
        for (int n = 0; n < g->Count(); ++n) {
          const NODE* node = g->GetNode(n);
          for (int k = 0; k < node->PointCount(); ++k) outlineMin = std::min<int>(outlineMin, node->PointAt(g->Masters(), 0, k)->x);
        }
        // If the stored points start at x = 57 and the loaded outline at 56, every node moves by
        // +1. Only x is corrected, and only in master 0.
        if (!points.empty() && outlineMin != 0x7FFF && outlineMin != xMin) {
          const SPOINT shift(static_cast<int16_t>(xMin - outlineMin), 0);
          for (int n = 0; n < g->Count(); ++n) g->GetNode(n)->OffsetMaster(g->Masters(), 0, shift);
        }
      }
    }
  }
  return any;
}

}  // namespace eng::testsupport
