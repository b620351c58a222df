// The TrueType glyph forms on real fonts.  A test-only sfnt reader (table
// directory, head, maxp, hhea, loca, hmtx, glyf) reads every glyph of
// DejaVuSans and LiberationSans; points, end points and components must
// equal what fontTools reads, and GlyphToChar must draw RecordingPen's
// segments.  The characters then go back through CharToGlyph and
// WriteObject into a copy of the font that ots-sanitize accepts and that
// FreeType renders like the original.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drawn_outline.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads n bytes, at most 4, highest first: the bytes 12 34 in hex give 0x1234. A read that would
// run past the end gives 0, so a truncated table shows up as zeros.
uint32_t Be(const Bytes& b, size_t at, int n) {
  if (at + static_cast<size_t>(n) > b.size()) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// The tables the glyph forms need, from the font's bytes.
struct Sfnt {
  Bytes bytes;
  std::map<std::string, std::pair<uint32_t, uint32_t>> tables;  // offset, length
  int numGlyphs = 0;
  int unitsPerEm = 0;
  std::vector<uint32_t> loca;
  // One entry per glyph, with the shared last advance already filled in, so that it can be indexed
  // by glyph number.
  std::vector<TrueTypeMetric> hmtx;
  int numberOfHMetrics = 0;
  uint32_t glyf = 0;
  bool Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    const int n = static_cast<int>(Be(bytes, 4, 2));
    for (int i = 0; i < n; ++i) {
      // Directory records follow a 12-byte header and take 16 bytes each: tag, checksum, offset,
      // length.
      const size_t r = 12 + 16 * static_cast<size_t>(i);
      tables[std::string(reinterpret_cast<const char*>(&bytes[r]), 4)] = {Be(bytes, r + 8, 4), Be(bytes, r + 12, 4)};
    }
    for (const char* t : {"head", "maxp", "hhea", "loca", "hmtx", "glyf"}) {
      // The count test comes first because tables[t] would insert an entry for a table that is not
      // there.
      if (!tables.count(t) || tables[t].first + tables[t].second > bytes.size()) {
        *error = std::string("table ") + t;
        return false;
      }
    }
    unitsPerEm = static_cast<int>(Be(bytes, tables["head"].first + 18, 2));
    const bool longLoca = Be(bytes, tables["head"].first + 50, 2) != 0;
    numGlyphs = static_cast<int>(Be(bytes, tables["maxp"].first + 4, 2));
    numberOfHMetrics = static_cast<int>(Be(bytes, tables["hhea"].first + 34, 2));
    const uint32_t l = tables["loca"].first;
    // One entry more than there are glyphs, so that glyph i ends where i + 1 starts. The short
    // form stores half the offset: 100 stands for byte 200.
    for (int i = 0; i <= numGlyphs; ++i) {
      loca.push_back(longLoca ? Be(bytes, l + 4 * static_cast<size_t>(i), 4)
                              : 2 * Be(bytes, l + 2 * static_cast<size_t>(i), 2));
    }
    glyf = tables["glyf"].first;
    const uint32_t h = tables["hmtx"].first;
    // Kept across the loop: glyphs from numberOfHMetrics on repeat the last advance and store only
    // a side bearing, 2 bytes each after the 4-byte records.
    uint16_t advance = 0;
    for (int i = 0; i < numGlyphs; ++i) {
      TrueTypeMetric m;
      if (i < numberOfHMetrics) {
        advance = static_cast<uint16_t>(Be(bytes, h + 4 * static_cast<size_t>(i), 2));
        m.lsb = static_cast<int16_t>(Be(bytes, h + 4 * static_cast<size_t>(i) + 2, 2));
      } else {
        m.lsb = static_cast<int16_t>(Be(bytes, h + 4 * static_cast<size_t>(numberOfHMetrics) +
                                                   2 * static_cast<size_t>(i - numberOfHMetrics), 2));
      }
      m.advance = advance;
      hmtx.push_back(m);
    }
    return true;
  }
};

// fontTools' view of one glyph.
struct PeerGlyph {
  int advance = 0, lsb = 0, contours = 0;
  // False when the script prints a hyphen for the left edge; minX then stays 0 and must not be
  // used to work out a shift.
  bool hasMinX = false;
  int minX = 0;
  std::vector<int> ends;
  // On-curve flag, x and y of each point.
  std::vector<std::array<int, 3>> points;
  // Glyph index, flags, the two arguments and the four matrix values; a double holds the integers
  // among them exactly.
  std::vector<std::array<double, 8>> components;
  std::string segments;
};

// Each line starts with a letter for its kind. A g line opens a glyph, and the e, p, k and s lines
// after it fill the last one opened, so a g line has to come first. Returns false when the script
// fails.
bool LoadPeer(const std::string& font, std::vector<PeerGlyph>* out, std::string* error) {
  std::string text;
  if (!RunModelScript("glyf_dump.py", font, &text, error)) return false;
  std::istringstream lines(text);
  // A global locale with a decimal comma would otherwise misread the numbers.
  lines.imbue(std::locale::classic());
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    f.imbue(std::locale::classic());
    std::string kind;
    f >> kind;
    if (kind == "g") {
      PeerGlyph g;
      int index;
      std::string minx;
      f >> index >> g.advance >> g.lsb >> g.contours >> minx;
      g.hasMinX = minx != "-";
      if (g.hasMinX) g.minX = std::stoi(minx);
      out->push_back(g);
    } else if (kind == "e") {
      int v;
      while (f >> v) out->back().ends.push_back(v);
    } else if (kind == "p") {
      std::array<int, 3> p;
      while (f >> p[0] >> p[1] >> p[2]) out->back().points.push_back(p);
    } else if (kind == "k") {
      std::array<double, 8> c;
      for (double& v : c) f >> v;
      out->back().components.push_back(c);
    } else if (kind == "s") {
      out->back().segments = line.substr(2);
    }
  }
  return true;
}

// Segments of a contour list, normalised: cubic controls, no zero-length
// lines, closing lines explicit.
using Seg = DrawnSeg;
using Contours = DrawnContours;

// Turns the pen's text into the form that DrawnSegments gives. dx moves each x to where the reader
// puts the outline. cx, cy is the current point and sx, sy the start of the contour, needed for
// the closing line.
Contours PeerContours(const std::string& text, double dx) {
  Contours out;
  std::istringstream f(text);
  f.imbue(std::locale::classic());
  std::string op;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  while (f >> op) {
    if (op == "m") {
      f >> sx >> sy;
      sx += dx;
      cx = sx;
      cy = sy;
      out.emplace_back();
    } else if (op == "l") {
      double x, y;
      f >> x >> y;
      x += dx;
      if (x != cx || y != cy) out.back().push_back({'l', {x, y}});
      cx = x;
      cy = y;
    } else if (op == "q") {
      double qx, qy, x, y;
      f >> qx >> qy >> x >> y;
      qx += dx;
      x += dx;
      // The quadratic as a cubic: each control lies two thirds of the way from an end point to the
      // quadratic's control. From 0 to 60 with the control at 30, the new controls are 20 and 40.
      out.back().push_back({'c', {cx + 2 * (qx - cx) / 3, cy + 2 * (qy - cy) / 3, x + 2 * (qx - x) / 3,
                                  y + 2 * (qy - y) / 3, x, y}});
      cx = x;
      cy = y;
    } else if (op == "z") {
      if (cx != sx || cy != sy) out.back().push_back({'l', {sx, sy}});
      cx = sx;
      cy = sy;
    }
  }
  return out;
}

Contours OurContours(Obj character) { return DrawnSegments(TagDictGet(character, tag::path)); }

// The state's reader look-ups over the glyphs read so far.
struct Reading {
  // Indexed by glyph number, so one object is pushed for each index, empty glyphs included.
  std::vector<Obj> glyphs;
};
// An index whose glyph has not been read yet gives null, as it would for a composite that names a
// later glyph.
Obj ReadGlyphOf(TrueTypeState* s, int32_t i) {
  auto* r = static_cast<Reading*>(s->context);
  return i >= 0 && static_cast<size_t>(i) < r->glyphs.size() ? r->glyphs[static_cast<size_t>(i)] : nullptr;
}
// Character numbers and glyph indices are the same in this test, so both look-ups return their
// argument and results can be compared by index.
int32_t CharOf(TrueTypeState*, int32_t i) { return i; }
int32_t GlyphOfChar(TrueTypeState*, int32_t n) { return n; }

// FreeType's unhinted 64-ppem coverage of every glyph, as sets of pixels.
struct Render {
  // A width of -1 marks a glyph that did not render; PixelDifference then sees no ink in it.
  int left, top, width, rows;
  std::vector<uint8_t> ink;
};
std::vector<Render> RenderAll(const std::string& path) {
  std::vector<Render> out;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return out;
  FT_Face face;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, 0, 64);
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      Render r{0, 0, 0, 0, {}};
      // Without hinting and embedded bitmaps the pixels come from the outline and its placement
      // alone, which is what the comparison is about.
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        r = {face->glyph->bitmap_left, face->glyph->bitmap_top, static_cast<int>(b.width), static_cast<int>(b.rows), {}};
        for (unsigned y = 0; y < b.rows; ++y) {
          // The rows of b are pitch bytes apart while ink is packed to the width. Coverage of 128
          // or more out of 255 counts as ink.
          for (unsigned x = 0; x < b.width; ++x) r.ink.push_back(b.buffer[y * b.pitch + x] >= 128);
        }
      } else {
        r.width = -1;
      }
      out.push_back(r);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return out;
}
// Pixels that differ, and those of them farther than one pixel from the
// original's edge (no neighbour of the original has the new value).
struct PixelDiff {
  int changed = 0;
  int far = 0;
};
PixelDiff PixelDifference(const Render& a, const Render& b) {
  auto at = [](const Render& r, int x, int y) {
    // y grows upwards and r.top belongs to the first row, so the row index is top - y. Outside the
    // box there is no ink.
    const int cx = x - r.left, cy = r.top - y;
    if (cx < 0 || cy < 0 || cx >= r.width || cy >= r.rows) return 0;
    return static_cast<int>(r.ink[static_cast<size_t>(cy * r.width + cx)]);
  };
  const int x0 = std::min(a.left, b.left) - 1, x1 = std::max(a.left + a.width, b.left + b.width) + 1;
  const int y0 = std::min(a.top - a.rows, b.top - b.rows) - 1, y1 = std::max(a.top, b.top) + 1;
  PixelDiff d;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int v = at(b, x, y);
      if (at(a, x, y) == v) continue;
      ++d.changed;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        // Searches the 3 by 3 block around the pixel in a for the value it has in b. If b inks (5,
        // 5) and a has ink at (4, 5), the edge merely moved; a new spot with no ink beside it in a
        // is far.
        for (int dx = -1; dx <= 1 && !near; ++dx) near = at(a, x + dx, y + dy) == v;
      }
      if (!near) ++d.far;
    }
  }
  return d;
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// The counterpart of Be: appends the low n bytes of v, highest first.
void PutBe(Bytes* b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class GlyphFontsTest : public ModelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GlyphFontsTest, ReadConvertWriteAgainstPeers) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, ots;
  KIP_REQUIRE_FONT(path, GetParam());
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  Sfnt font;
  std::string error;
  ASSERT_TRUE(font.Load(path, &error)) << error;
  std::vector<PeerGlyph> peer;
  ASSERT_TRUE(LoadPeer(path, &peer, &error)) << error;
  ASSERT_EQ(peer.size(), static_cast<size_t>(font.numGlyphs));
  // Equal ems make the scale 1, so coordinates reach the characters in font units and can be
  // compared with fontTools directly.
  EmScaleSetPair(font.unitsPerEm << 16, font.unitsPerEm << 16);

  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj model = TagDictGet(doc, tag::font);
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  auto n = static_cast<int32_t>(font.bytes.size());
  // The whole file goes in, so stream positions are the file offsets found in the table directory.
  StreamWrite(heap, &n, font.bytes.data());
  Reading reading;
  TrueTypeState state;
  state.font = model;
  state.stream = heap;
  state.hmtx = font.hmtx;
  state.glyphCount = static_cast<uint16_t>(font.numGlyphs);
  state.readGlyph = &ReadGlyphOf;
  state.charOfGlyph = &CharOf;
  state.context = &reading;

  // ---- reading ----
  int pointMismatch = 0, segmentMismatch = 0, componentMismatch = 0;
  std::vector<Obj> characters;
  std::vector<int> shifts;  // the reader's move of each outline to its side bearing
  for (int i = 0; i < font.numGlyphs; ++i) {
    const PeerGlyph& pg = peer[static_cast<size_t>(i)];
    Obj g = nullptr;
    if (font.loca[static_cast<size_t>(i) + 1] > font.loca[static_cast<size_t>(i)]) {
      Send<sel::MStreamSetPosition_t>(heap, static_cast<int32_t>(font.glyf + font.loca[static_cast<size_t>(i)]));
      state.entryEnd = static_cast<int32_t>(font.glyf + font.loca[static_cast<size_t>(i) + 1]);
      g = ObjectRetain(ReadGlyphEntry(heap, &state));
    } else {
      // Two equal loca offsets mean a glyph without data. An empty basic glyph stands in for it
      // and keeps the list in step with the indices.
      g = ObjectRetain(NewBasicGlyph());
    }
    // Pushed before the conversion, since GlyphToChar is given the state through which ReadGlyphOf
    // looks glyphs up by index.
    reading.glyphs.push_back(g);
    if (ObjectIsKindOf(g, kClass_BasicGlyph)) {
      bool same = GlyphContourCount(g) == pg.contours || (pg.contours == 0 && GlyphContourCount(g) <= 0);
      for (size_t e = 0; same && e < pg.ends.size(); ++e) {
        int16_t v;
        // End points are unsigned in the font; the cast keeps indices above 32767 from turning
        // negative.
        same = Send<sel::GetNdxEndPt_t>(g, static_cast<int32_t>(e), &v) && static_cast<uint16_t>(v) == pg.ends[e];
      }
      Obj pts = BasicGlyphPoints(g);
      same = same && GlyphPointsCount(pts) == static_cast<int32_t>(pg.points.size());
      for (size_t k = 0; same && k < pg.points.size(); ++k) {
        const GlyphPoint q = GlyphPointsAt(pts, static_cast<int32_t>(k));
        same = (q.flags & 1) == pg.points[k][0] && q.x == pg.points[k][1] && q.y == pg.points[k][2];
      }
      if (!same) ++pointMismatch;
    } else {
      bool same = CompGlyphCount(g) == static_cast<int32_t>(pg.components.size());
      for (size_t k = 0; same && k < pg.components.size(); ++k) {
        const CompComponent c = CompGlyphAt(g, static_cast<int32_t>(k));
        const auto& e = pg.components[k];
        // fontTools keeps the flags that the record's layout does not decide.
        const uint16_t layout = kCompArgsAreWords | kCompArgsAreXY | kCompHaveScale | kCompMoreComponents |
                                kCompXYScale | kCompTwoByTwo | kCompHaveInstructions;
        same = c.glyphIndex == e[0] && (c.flags & ~layout) == (static_cast<uint16_t>(e[1]) & ~layout) &&
               c.arg1 == e[2] && c.arg2 == e[3];
        // The font's 2.14 matrix values move in steps of 1 / 16384, about 0.00006, so the
        // tolerance covers one such step.
        for (int m = 0; m < 4 && same; ++m) same = std::fabs(c.matrix.real(m) - e[4 + m]) < 1e-4;
      }
      // Every mismatch is counted, but only the first two are printed.
      if (!same && ++componentMismatch <= 2) {
        const CompComponent c = CompGlyphAt(g, 0);
        ADD_FAILURE() << "components of " << i << ": " << c.glyphIndex << " " << c.flags << " " << c.arg1 << " "
                      << c.arg2 << " vs " << pg.components[0][0] << " " << pg.components[0][1] << " "
                      << pg.components[0][2] << " " << pg.components[0][3];
      }
    }
    state.charNum = i;
    state.glyphIndex = i;
    Obj ch = ObjectRetain(Send<sel::GlyphToChar_t>(g, &state));
    // GlyphToChar moves a basic outline so that its left edge lies on the side bearing: with lsb
    // 50 and minX 40 it goes 10 to the right. The move is kept here so that it can be undone
    // before writing.
    shifts.push_back(ObjectIsKindOf(g, kClass_BasicGlyph) && pg.hasMinX && std::abs(pg.lsb - pg.minX) > 0
                         ? pg.lsb - pg.minX
                         : 0);
    TagDictPutLong(ch, tag::width, 0, font.hmtx[static_cast<size_t>(i)].advance);
    characters.push_back(ch);
    if (ObjectIsKindOf(g, kClass_BasicGlyph) && pg.contours > 0) {
      const double dx = std::fabs(pg.lsb - pg.minX) > 0.5 ? pg.lsb - pg.minX : 0;
      if (!SameDrawnContours(OurContours(ch), PeerContours(pg.segments, dx), 0.01)) {
        if (++segmentMismatch <= 3) {
          std::ostringstream o;
          const Contours both[2] = {OurContours(ch), PeerContours(pg.segments, dx)};
          for (const Contours* cs : {&both[0], &both[1]}) {
            o << "\n";
            for (const auto& c : *cs) {
              o << "[";
              for (const Seg& sg : c) {
                o << sg.type;
                for (int k = 0; k < (sg.type == 'l' ? 2 : 6); ++k) o << " " << sg.v[k];
                o << "; ";
              }
              o << "]";
            }
          }
          ADD_FAILURE() << "segments of glyph " << i << o.str();
        }
      }
    } else if (ObjectIsKindOf(g, kClass_CompGlyph)) {
      // Components: fontTools' glyph, offsets and matrix.
      Obj list = CharPathList(ch);
      bool same = MListSize(list) == static_cast<int32_t>(pg.components.size());
      for (size_t k = 0; same && k < pg.components.size(); ++k) {
        Obj ref = MListAt(list, static_cast<int32_t>(k));
        Matrix m;
        Send<sel::GetMatrix_t>(ref, &m, nullptr);
        const auto& e = pg.components[k];
        same = Send<sel::GetCharNum_t>(ref) == e[0] && std::fabs(m.real(kMa) - e[4]) < 1e-4;
        // Only with this flag are the two arguments offsets; otherwise they are point numbers and
        // say nothing directly about the matrix.
        if ((static_cast<int>(e[1]) & kCompArgsAreXY) && same) {
          const PeerGlyph& target = peer[static_cast<size_t>(e[0])];
          // The component's character was moved by its side bearing less
          // its xMin; the offset takes that move back through the matrix.
          const double shift = target.hasMinX ? target.lsb - target.minX : 0;
          same = std::fabs(m.real(kMtx) - (e[2] - e[4] * shift)) < 1e-3 &&
                 std::fabs(m.real(kMty) - (e[3] - e[5] * shift)) < 1e-3;
        }
      }
      if (!same) ++componentMismatch;
    }
  }
  EXPECT_EQ(pointMismatch, 0);
  EXPECT_EQ(componentMismatch, 0);
  EXPECT_EQ(segmentMismatch, 0);
  // Back where the file had them, so that the rasterisers compare like
  // with like.
  for (int i = 0; i < font.numGlyphs; ++i) {
    // Composites have a shift of 0 and are left alone.
    if (shifts[static_cast<size_t>(i)] != 0) {
      Send<sel::Translate_t>(TagDictGet(characters[static_cast<size_t>(i)], tag::path),
                             -shifts[static_cast<size_t>(i)] << 16, 0);
    }
  }
  FontAddCharsBulk(model, characters);
  // The editor holds fonts at its internal em of 125, the font's own em as
  // the user's units.
  TagDictPutLong(model, tag::em, 0, font.unitsPerEm);
  // The step starts from the em just set, the font's own. The pair set next makes writing scale
  // back: in a 2048-unit font 1024 is held as 62.5 and written as 1024.
  FontApplyEmStep(model);
  EmScaleSetPair(125 << 16, font.unitsPerEm << 16);

  // ---- writing ----
  Obj out = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  TrueTypeState w;
  w.font = model;
  w.stream = out;
  w.glyphCount = static_cast<uint16_t>(font.numGlyphs);
  w.glyphOf = &GlyphOfChar;
  // The first glyph starts at 0. EndGlyfEntry runs below for each glyph, even when CharToGlyph
  // gave none, so that the offsets stay in step with the indices.
  w.loca.push_back(0);
  std::vector<int16_t> xMin(static_cast<size_t>(font.numGlyphs), 0);
  int fewer = 0, more = 0, removedPoints = 0, addedPoints = 0;
  for (int i = 0; i < font.numGlyphs; ++i) {
    Obj ch = characters[static_cast<size_t>(i)];
    // The form follows what was read, so a composite goes back as a composite and not as plain
    // contours.
    const bool composite = ObjectIsKindOf(reading.glyphs[static_cast<size_t>(i)], kClass_CompGlyph);
    Obj g = Send<sel::CharToGlyph_t>(composite ? kClass_CompGlyph : kClass_BasicGlyph, ch, &w);
    if (g) {
      ObjectRetain(g);
      Send<sel::WriteObject_t>(g, out);
      int16_t info[5];
      Send<sel::GetGlyphInfo_t>(g, info);
      // The original's offset between the box and the side bearing kept (a
      // rasteriser places the outline by it).
      int16_t was[5] = {0, 0, 0, 0, 0};
      Send<sel::GetGlyphInfo_t>(reading.glyphs[static_cast<size_t>(i)], was);
      // Keeps the difference between xMin and lsb: with xMin 40 and lsb 50 the offset is -10, so a
      // new xMin of 41 gets the side bearing 51. The xMin vector therefore holds side bearings,
      // not left edges.
      const int offset = was[0] != 0 ? was[1] - font.hmtx[static_cast<size_t>(i)].lsb : 0;
      xMin[static_cast<size_t>(i)] = static_cast<int16_t>(info[0] != 0 ? info[1] - offset : 0);
      if (!composite) {
        const int32_t was = static_cast<int32_t>(peer[static_cast<size_t>(i)].points.size());
        const int32_t now = GlyphPointsCount(BasicGlyphPoints(g));
        if (now < was) ++fewer, removedPoints += was - now;
        if (now > was) ++more, addedPoints += now - was;
        if (now > was + 4 && std::getenv("KIP_GLYPH_DEBUG")) {
          std::printf("glyph %d: %d -> %d\n", i, was, now);
          Obj p = BasicGlyphPoints(g);
          for (int32_t k = 0; k < now; ++k) std::printf(" %d,%d,%d", GlyphPointsAt(p, k).flags & 1, GlyphPointsAt(p, k).x, GlyphPointsAt(p, k).y);
          std::printf("\n");
        }
      }
      ObjectRelease(g);
    }
    EndGlyfEntry(out, &w.loca);
  }
  // The stream holds nothing but the glyf table, so the table starts at 0. Resolving comes after
  // the last glyph and before the maxComposite values are written out.
  w.glyfStart = 0;
  CompGlyphResolve(&w);
  std::printf("%s: %d glyphs written; %d with fewer points (%d implied or merged), %d with more (%d at extremes)\n",
              GetParam(), font.numGlyphs, fewer, removedPoints, more, addedPoints);

  // The copy with the new tables.
  const std::string base = ::testing::TempDir() + "kip_glyf_" + std::to_string(getpid());
  // The process number in base keeps test runs at the same time from overwriting each other's
  // files.
  WriteFile(base + ".glyf", Bytes(HeapStreamBytes(out), HeapStreamBytes(out) + HeapStreamSize(out)));
  Bytes loca, hmtx;
  // Written in the long form, 4 bytes an offset, whichever form the source font used.
  for (uint32_t v : w.loca) PutBe(&loca, v, 4);
  for (int i = 0; i < font.numGlyphs; ++i) {
    // The same layout that Sfnt::Load reads: an advance only for the first numberOfHMetrics
    // glyphs, a side bearing for each.
    if (i < font.numberOfHMetrics) PutBe(&hmtx, font.hmtx[static_cast<size_t>(i)].advance, 2);
    PutBe(&hmtx, static_cast<uint16_t>(xMin[static_cast<size_t>(i)]), 2);
  }
  WriteFile(base + ".loca", loca);
  WriteFile(base + ".hmtx", hmtx);
  {
    std::ofstream m(base + ".maxp");
    m << "maxCompositePoints " << w.maxCompositePoints << "\nmaxCompositeContours " << w.maxCompositeContours
      << "\nmaxComponentElements " << w.maxComponentElements << "\nmaxComponentDepth " << w.maxComponentDepth
      << "\n";
  }
  std::string ignored;
  ASSERT_TRUE(RunModelScript("glyf_splice.py",
                             path + " " + base + ".glyf " + base + ".loca " + base + ".hmtx " + base + ".maxp",
                             &ignored, &error))
      << error;
  // RunModelScript's last argument is its own output file: the splice wrote
  // the font there and the text came back; write it out for the peers.
  WriteFile(base + ".ttf", Bytes(ignored.begin(), ignored.end()));
  const std::string command = ots + " " + base + ".ttf >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "ots-sanitize refused " << base << ".ttf";

  const std::vector<Render> before = RenderAll(path), after = RenderAll(base + ".ttf");
  ASSERT_EQ(before.size(), after.size());
  int changed = 0, far = 0, worst = 0, worstGlyph = -1, failed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    // Counts only glyphs that rendered before and no longer do.
    if (after[i].width < 0 && before[i].width >= 0) ++failed;
    const PixelDiff d = PixelDifference(before[i], after[i]);
    changed += d.changed;
    far += d.far;
    if (d.changed > worst) worst = d.changed, worstGlyph = static_cast<int>(i);
    if (d.far > 0) std::printf("glyph %zu: %d pixels beyond one pixel of the original's edge\n", i, d.far);
  }
  std::printf("%s: FreeType 64 ppem: %d edge pixels changed in all (worst glyph %d: %d), %d beyond one pixel\n",
              GetParam(), changed, worstGlyph, worst, far);
  EXPECT_EQ(failed, 0);
  // Thin features can lose a pixel where the outline moved by its 0.25-unit
  // tolerance; a few in a whole font at most.
  EXPECT_LE(far, 3);
  // With the variable set, the files stay behind for inspection.
  if (!std::getenv("KIP_GLYPH_DEBUG")) {
    for (const char* ext : {".glyf", ".loca", ".hmtx", ".maxp", ".ttf"}) std::remove((base + ext).c_str());
  }

  // These releases match the ObjectRetain calls above; model was borrowed from doc and needs none.
  for (Obj g : reading.glyphs) ObjectRelease(g);
  for (Obj ch : characters) ObjectRelease(ch);
  ObjectRelease(out);
  ObjectRelease(heap);
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, GlyphFontsTest, ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // Leaves DejaVuSans and LiberationSans, since a gtest name may hold
                           // neither a hyphen nor a dot.
                           return n.substr(0, n.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
