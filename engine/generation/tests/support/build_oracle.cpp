// Test support for the TrueType build (see build_oracle.h).
#include "support/build_oracle.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "font_oracles.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace eng::testsupport {

namespace {

// Makes small fonts in memory, runs them through the TrueType builder and reads the result back
// with outside tools. MakeTestFont assembles a FONT from MakeGlyph and Square, and BuildToMemory
// turns it into sfnt bytes. Those can be compared after WithoutClock, or saved by WriteTemp to a
// path that DumpFont and OtsProblems take. The Python script is one half of a line protocol: a
// line starts with a short kind word such as T, V or KS, and DumpFont has a branch for each kind,
// so both must change together.
const char* kDumpScript = R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
out = sys.stdout
def esc(s): return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
order = font.getGlyphOrder()
for t in sorted(font.keys()):
    if t != "GlyphOrder": out.write("T %s\n" % t)
for n in order: out.write("O %s\n" % n)
head = font["head"]
for k in ("unitsPerEm", "fontRevision", "flags", "macStyle", "lowestRecPPEM", "fontDirectionHint", "xMin", "yMin", "xMax", "yMax", "indexToLocFormat"):
    out.write("V head.%s %s\n" % (k, getattr(head, k)))
hhea = font["hhea"]
for k in ("ascent", "descent", "lineGap", "caretSlopeRise", "caretSlopeRun", "numberOfHMetrics", "advanceWidthMax"):
    out.write("V hhea.%s %s\n" % (k, getattr(hhea, k)))
maxp = font["maxp"]
for k in ("numGlyphs", "maxPoints", "maxContours", "maxZones", "maxStorage", "maxFunctionDefs", "maxStackElements", "maxSizeOfInstructions", "maxComponentDepth"):
    out.write("V maxp.%s %s\n" % (k, getattr(maxp, k, "")))
post = font["post"]
for k in ("formatType", "italicAngle", "underlinePosition", "underlineThickness", "isFixedPitch"):
    out.write("V post.%s %s\n" % (k, getattr(post, k)))
if "OS/2" in font:
    os2 = font["OS/2"]
    for k in ("version", "xAvgCharWidth", "usWeightClass", "usWidthClass", "fsType", "ySubscriptXSize", "yStrikeoutSize", "yStrikeoutPosition", "sFamilyClass", "fsSelection", "usFirstCharIndex", "usLastCharIndex", "sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent", "usWinDescent", "ulCodePageRange1", "ulCodePageRange2", "ulUnicodeRange1", "ulUnicodeRange2", "ulUnicodeRange3", "ulUnicodeRange4", "sxHeight", "sCapHeight", "usDefaultChar", "usBreakChar", "achVendID"):
        out.write("V OS/2.%s %s\n" % (k, getattr(os2, k, "")))
    out.write("V OS/2.panose %s\n" % " ".join(str(v) for v in vars(os2.panose).values()))
if "vhea" in font:
    vhea = font["vhea"]
    for k in ("ascent", "descent", "lineGap", "numberOfVMetrics", "advanceHeightMax", "caretSlopeRise", "caretSlopeRun"):
        out.write("V vhea.%s %s\n" % (k, getattr(vhea, k)))
if "vmtx" in font:
    for n in order:
        out.write("V vmtx.%s %d %d\n" % (n, font["vmtx"][n][0], font["vmtx"][n][1]))
if "gasp" in font:
    out.write("V gasp %s\n" % " ".join("%d:%d" % kv for kv in sorted(font["gasp"].gaspRange.items())))
if "hdmx" in font:
    out.write("V hdmx.ppems %s\n" % " ".join(str(p) for p in sorted(font["hdmx"].hdmx)))
if "LTSH" in font:
    out.write("V LTSH %s\n" % " ".join(str(font["LTSH"].yPels[n]) for n in order))
if "VDMX" in font:
    v = font["VDMX"]
    recs = v.groups[0]
    out.write("V VDMX.count %d\n" % len(recs))
    for h in sorted(recs):
        out.write("V VDMX.%d %d %d\n" % (h, recs[h][0], recs[h][1]))
for tag in ("fpgm", "prep"):
    if tag in font: out.write("V %s %s\n" % (tag, font[tag].program.getBytecode().hex()))
if "cvt " in font:
    out.write("V cvt %s\n" % " ".join(str(v) for v in font["cvt "].values))
hmtx = font["hmtx"]
for n in order:
    out.write("H %s %d %d\n" % (n, hmtx[n][0], hmtx[n][1]))
if "glyf" in font:
    glyf = font["glyf"]
    for n in order:
        g = glyf[n]
        prog = g.program.getBytecode().hex() if hasattr(g, "program") else ""
        if g.isComposite():
            parts = []
            for c in g.components:
                t = getattr(c, "transform", [[1, 0], [0, 1]])
                parts.append("%s@%d,%d*%.5f,%.5f~%d" % (c.glyphName, c.x, c.y, t[0][0], t[1][1], c.flags & 0x200))
            out.write("G %s comp:%s|i:%s\n" % (n, ";".join(parts), prog))
        elif g.numberOfContours > 0:
            pts = ";".join("%d,%d,%d" % (x, y, f & 1) for (x, y), f in zip(g.coordinates, g.flags))
            out.write("G %s pts:%s|e:%s|i:%s\n" % (n, pts, ",".join(map(str, g.endPtsOfContours)), prog))
        else:
            out.write("G %s empty\n" % n)
for t in font["cmap"].tables:
    key = "%d.%d" % (t.platformID, t.platEncID)
    out.write("V cmap.%s.format %d\n" % (key, t.format))
    for c, n in sorted(t.cmap.items()):
        out.write("C %s %d %s\n" % (key, c, n))
for r in font["name"].names:
    try: text = r.toUnicode()
    except Exception: text = "?"
    out.write("N %d.%d.%d.%d %s\n" % (r.platformID, r.platEncID, r.langID, r.nameID, esc(text)))
if "kern" in font:
    for st in font["kern"].kernTables:
        out.write("KS %d\n" % len(st.kernTable))
        for (l, r), v in sorted(st.kernTable.items()):
            out.write("K %s %s %d\n" % (l, r, v))
)";

}  // namespace

// Turns each contour into one node per drawing step. Position decides before kind: the first point
// of a contour becomes the move node whatever its kind says, and a later point that is neither 'q'
// nor 'c' becomes a line. An empty contour list gives a glyph with an advance but no nodes, which
// is how the blank glyphs and the composite are made.
GLYPH* MakeGlyph(const char* name, int advance, std::vector<std::vector<P>> contours, std::vector<uint32_t> unicodes) {
  auto* g = new GLYPH(1);
  g->SetName(name, 0);
  g->Metrics(0).x = static_cast<int16_t>(advance);
  for (const auto& contour : contours) {
    for (size_t i = 0; i < contour.size(); ++i) {
      const P& p = contour[i];
      SPOINT pts[48];
      uint16_t type = kNodeLine;
      if (i == 0) {
        type = kNodeMove;
        pts[0] = SPOINT(p.x, p.y);
      } else if (p.kind == 'q') {
        type = kNodeOffCurve;
        pts[0] = SPOINT(p.x, p.y);
      } else if (p.kind == 'c') {
        // Three entries: control 1, control 2, end point.
        const P& c2 = contour[i + 1];
        // A 'c' point must have two more points after it in the same contour, since both are read
        // without a check. The kinds of those two are ignored.
        const P& end = contour[i + 2];
        type = kNodeCurve;
        // The node wants the end point first, while the contour lists it last. Points (0,50)c,
        // (50,100), (100,100) therefore become pts (100,100), (0,50), (50,100).
        pts[0] = SPOINT(end.x, end.y);
        pts[1] = SPOINT(p.x, p.y);
        pts[2] = SPOINT(c2.x, c2.y);
        // Skips the second control and the end point; with the loop's own step the cubic uses up
        // three entries and yields a single node.
        i += 2;
      } else {
        pts[0] = SPOINT(p.x, p.y);
      }
      NODE node(1, type, pts);
      g->AppendNode(&node);
    }
  }
  for (uint32_t u : unicodes) g->AddUnicode(u);
  return g;
}

// The contour is left open at (x0, y1), with no repeat of the start point. It runs
// counter-clockwise only while x0 < x1 and y0 < y1; swapping just one pair reverses it.
std::vector<P> Square(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return {{x0, y0, 'm'}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::unique_ptr<FONT> MakeTestFont(bool standard) {
  auto font = std::make_unique<FONT>(1);
  font->info.unitsPerEm = 1000;
  font->tt.unitsPerEm = 1000;
  if (standard) {
    font->tt.flags |= kTtFourStandardGlyphs;
    font->AppendGlyph(MakeGlyph(".notdef", 500, {Square(50, 0, 450, 700)}));
    font->AppendGlyph(MakeGlyph(".null", 0, {}));
    font->AppendGlyph(MakeGlyph("nonmarkingreturn", 250, {}));
    font->AppendGlyph(MakeGlyph("space", 250, {}, {0x20}));
  } else {
    // Even the short font starts with ".notdef", because TrueType reserves glyph 0 for it.
    font->AppendGlyph(MakeGlyph(".notdef", 500, {Square(50, 0, 450, 700)}));
  }
  font->AppendGlyph(MakeGlyph("A", 600, {Square(100, 0, 500, 700)}, {0x41}));
  GLYPH* b = MakeGlyph("B", 600, {}, {0x42});
  b->components = new COMPONENTLIST();
  COMPONENT c;
  // Must be read after A is appended and before B is, so that the last index is A's: 4 with the
  // standard glyphs in front, 1 without them.
  c.glyph = font->GlyphCount() - 1;
  c.offset[0] = SPOINT(10, 20);
  b->components->Append(&c);
  font->AppendGlyph(b);
  return font;
}

// Builds into a RAM stream and gathers the status, the report lines and the bytes in one result. A
// failed status does not discard the bytes, so a test must check the status before it relies on
// them.
BuildResult BuildToMemory(FONT* font, uint32_t options, const int32_t* codeList, const int32_t* glyphList,
                          TtBuildPreferences preferences, TtProgressCallback progress, void* progressContext,
                          int32_t hintThreads) {
  BuildResult r;
  TTF_FILE_RAM stream;
  TTF_BUILDER builder(&stream);
  builder.preferences = preferences;
  builder.hintThreads = hintThreads;
  // The sink writes into the local result by reference, which holds because the builder does not
  // outlive this call. Its first argument is left out of the report line.
  builder.messageSink = [&r](const std::string&, int level, const std::string& text) {
    r.messages.push_back(ReportLine(level, text.c_str()));
  };
  r.status = builder.Build(font, progress, progressContext, options, codeList, glyphList);
  const auto* data = static_cast<const uint8_t*>(stream.Data());
  // Copied out because the stream, and the data it holds, ends with this function. With no data
  // the vector stays empty.
  if (data != nullptr) r.bytes.assign(data, data + stream.Size());
  return r;
}

// Works on its own copy, so the caller's bytes stay as they were. Two builds of the same font at
// different times can then be compared byte for byte, as far as the clock is concerned.
std::vector<uint8_t> WithoutClock(std::vector<uint8_t> font) {
  auto u32 = [&](size_t at) {
    return (uint32_t(font[at]) << 24) | (uint32_t(font[at + 1]) << 16) | (uint32_t(font[at + 2]) << 8) | font[at + 3];
  };
  // The table count is the big-endian 16-bit number at byte 4 of the sfnt header. The 16-byte
  // records follow from byte 12, and the loop stops at the first one that does not fit in the
  // buffer.
  const size_t tables = font.size() >= 6 ? (size_t(font[4]) << 8 | font[5]) : 0;
  for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const size_t record = 12 + 16 * i;
    if (std::memcmp(font.data() + record, "head", 4) != 0) continue;
    const size_t at = u32(record + 8);
    // The record's checksum covers the whole head table, dates included, so it changes with the
    // clock as well.
    std::fill_n(font.begin() + static_cast<std::ptrdiff_t>(record + 4), 4, 0);
    if (at + 36 <= font.size()) {
      // The adjustment at offset 8 of head is derived from the checksum of the entire font, so a
      // new date alters it too.
      std::fill_n(font.begin() + static_cast<std::ptrdiff_t>(at + 8), 4, 0);
      // The created and modified dates are two 8-byte values side by side, at offsets 20 to 35 of
      // head; hence the check for 36 bytes above.
      std::fill_n(font.begin() + static_cast<std::ptrdiff_t>(at + 20), 16, 0);
    }
  }
  return font;
}

// Returns an empty string when the file can't be created or is not written in full. On success the
// file stays on disk, and nothing here removes it.
std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* suffix) {
  // In the test program's own temporary folder: callers name files beside it.
  std::string path = ::kip::testing::TempBase() + "/kip_ttbuild_XXXXXX" + suffix;
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back(0);
  // mkstemps replaces the XXXXXX in place, so it needs a writable, zero-terminated buffer, and it
  // must be told how many characters follow the pattern: 4 for ".ttf".
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(std::string(suffix).size()));
  if (fd < 0) return {};
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  return written == static_cast<ssize_t>(bytes.size()) ? std::string(buffer.data()) : std::string();
}

// Parses the script's output line by line into the maps of FontDump. A single line is enough to
// set ok, so ok stays false only when there was no output; it does not prove that the script
// reached its end.
FontDump DumpFont(const std::string& path) {
  FontDump d;
  std::istringstream in(RunPython(kDumpScript, {path}));
  std::string line;
  while (std::getline(in, line)) {
    d.ok = true;
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    std::string rest;
    std::getline(l, rest);
    // Drops just the one separating space. Other spaces belong to the data: the tag "cvt " keeps
    // its trailing space in tables, and a name text keeps its leading ones.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    auto split = [&](std::string* first) {
      const size_t at = rest.find(' ');
      *first = rest.substr(0, at);
      // Cuts at the first space only, so "vmtx.A 600 100" gives the key "vmtx.A" and the value
      // "600 100".
      return at == std::string::npos ? std::string() : rest.substr(at + 1);
    };
    std::string key;
    if (kind == "T") {
      d.tables.push_back(rest);
    } else if (kind == "O") {
      d.glyphOrder.push_back(rest);
    } else if (kind == "V") {
      const std::string value = split(&key);
      d.values[key] = value;
    } else if (kind == "H") {
      std::string name;
      int adv = 0, lsb = 0;
      std::istringstream(rest) >> name >> adv >> lsb;
      d.hmtx[name] = {adv, lsb};
    } else if (kind == "G") {
      const std::string value = split(&key);
      d.glyphs[key] = value;
    } else if (kind == "C") {
      std::string table, name;
      uint32_t code = 0;
      std::istringstream(rest) >> table >> code >> name;
      // Subtables with the same platform and encoding share one map, and for a code found in both
      // the later line wins.
      d.cmaps[table][code] = name;
    } else if (kind == "N") {
      const std::string value = split(&key);
      // The text is still escaped as the script wrote it: a line break in a name reads as a
      // backslash and an n, which keeps each record on one line.
      d.names[key] = value;
    } else if (kind == "KS") {
      d.kernSubtableSizes.push_back(std::stoi(rest));
    } else if (kind == "K") {
      std::string left, right;
      int v = 0;
      std::istringstream(rest) >> left >> right >> v;
      // Pairs from all kern subtables are merged here, a later one replacing an equal pair. The
      // size of each subtable is kept apart in kernSubtableSizes.
      d.kern[{left, right}] = v;
    }
  }
  return d;
}

// A missing tool is reported as a problem, so a test that expects an empty string fails instead of
// passing unchecked.
std::string OtsProblems(const std::string& path) {
  const std::string tool = kip::testing::FindTool("ots-sanitize");
  if (tool.empty()) return "ots-sanitize is missing";
  const std::string command = "'" + tool + "' '" + path + "' /dev/null 2>&1";
  std::string out;
  int rc = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    rc = ::pclose(p);
  }
  // The exit status decides, not the output: warnings from an accepted font are dropped. If popen
  // fails, rc is still -1 and the answer is "rejected".
  return rc == 0 ? std::string() : (out.empty() ? "rejected" : out);
}

}  // namespace eng::testsupport
