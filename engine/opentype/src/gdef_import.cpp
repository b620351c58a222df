// 'GDEF' into the glyphs: classes, attachment points and ligature carets
// become each glyph's MMDATA record.  Every read goes through the cursor,
// which throws -100 past the table; what was stored before stays.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/opentype/ot_coverage.h"
#include "kip/engine/opentype/otf_reader.h"
#include "kip/engine/points.h"

namespace eng {

namespace {

// Creates the record on first use, so glyphs for which the table stores nothing keep a null
// pointer. The glyph itself must not be null.
MMDATA& LayoutOf(GLYPH* glyph) {
  if (glyph->anchors == nullptr) glyph->anchors = new MMDATA();
  return *glyph->anchors;
}

void SetClass(FONT* font, int glyph, uint16_t value) {
  // Class 0 is the same as having no class. Returning here avoids creating an empty record, and
  // also leaves a class set earlier in place.
  if (value == 0) return;
  GLYPH* g = font->GetGlyph(glyph);
  if (g != nullptr) LayoutOf(g).glyphClass = value;
}

// The first read takes a position and the following ones continue from there, so the fields have
// to be read in table order. A format other than 1 or 2 changes nothing.
void ReadGlyphClasses(OT_BUFFER& in, uint32_t at, FONT* font) {
  const uint32_t format = in.ReadU16(at);
  const int last = font->GlyphCount() - 1;
  if (format == 1) {
    const uint32_t start = in.ReadU16();
    const uint32_t count = in.ReadU16();
    // Asks for the whole array before the loop, so that a count running past the table is caught
    // before the first class is stored.
    in.Need(uint64_t{count} * 2);
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t value = static_cast<uint16_t>(in.ReadU16());
      // Glyphs past the font's last one have nothing to receive the class.
      if (static_cast<int64_t>(start) + i <= last) SetClass(font, static_cast<int>(start + i), value);
    }
  } else if (format == 2) {
    const uint32_t ranges = in.ReadU16();
    in.Need(uint64_t{ranges} * 6);
    for (uint32_t r = 0; r < ranges; ++r) {
      const int start = static_cast<int>(in.ReadU16());
      // The end is cut to the font's last glyph, which bounds the loop below. A range that starts
      // past it, or whose end lies before its start, sets nothing.
      const int end = std::min(static_cast<int>(in.ReadU16()), last);
      const uint16_t value = static_cast<uint16_t>(in.ReadU16());
      // All three fields are read before this test, so the cursor already stands on the next
      // 6-byte record.
      if (value == 0) continue;
      for (int g = start; g <= end; ++g) SetClass(font, g, value);
    }
  }
}

// The position of point p of a glyph, counted as the caret and attachment
// tables count: its TrueType points when the font has them, else its
// nodes; then the two phantom points (origin, advance).
class PointFinder {
 public:
  // The source is kept by reference and must outlive the finder.
  PointFinder(FONT* font, const GdefPointSource& source) : font_(font), source_(source) {}

  // *x, *y of point p of glyph g (first master); false when the glyph has
  // no such point (then (0, 0)).
  bool Find(int g, int p, int* x, int* y) {
    *x = *y = 0;
    GLYPH* glyph = font_->GetGlyph(g);
    if (glyph == nullptr || p < 0) return false;
    // Once the source delivers points, the nodes are not consulted for this glyph. With n = 10
    // points, p = 10 is the origin, p = 11 the advance, and p = 12 is not found.
    if (source_ && Load(g)) {
      const int n = static_cast<int>(points_.size());
      if (p < n) {
        *x = points_[static_cast<size_t>(p)].x;
        *y = points_[static_cast<size_t>(p)].y;
        return true;
      }
      return Phantom(glyph, p - n, x, y);
    }
    const int nodes = glyph->Count();
    if (p < nodes) return NodePoint(glyph, p, x, y);
    if (p - nodes < 2) return Phantom(glyph, p - nodes, x, y);
    if (glyph->HasParts(kPartComponents) != 0) {
      // A point inside a component: look it up in a copy with the
      // components merged into its outline.
      GLYPH merged(glyph);
      // Merging changes the outline, so it is done on the copy; the font's glyph keeps its
      // components.
      merged.DecomposeComponents(font_->glyphs.Data(), font_->GlyphCount(), 7);
      if (p < merged.Count()) return NodePoint(&merged, p, x, y);
    }
    return false;
  }

 private:
  bool Load(int g) {
    // Remembers the last glyph, including a failed load, because the callers ask for several
    // points of one glyph in a row.
    if (loaded_ == g) return valid_;
    loaded_ = g;
    points_.clear();
    valid_ = source_(g, &points_);
    return valid_;
  }
  static bool NodePoint(const GLYPH* glyph, int p, int* x, int* y) {
    const NODE* node = glyph->GetNode(p);
    if (node == nullptr || node->PointCount() == 0) return false;
    const SPOINT* point = node->PointAt(glyph->Masters(), 0, 0);
    *x = point->x;
    *y = point->y;
    return true;
  }
  static bool Phantom(const GLYPH* glyph, int k, int* x, int* y) {
    *y = 0;
    // Find has already set *x to 0, so the origin needs no further work.
    if (k == 0) return true;  // the origin
    if (k == 1) {
      *x = glyph->Metrics(0).x;
      return true;
    }
    return false;
  }

  FONT* font_;
  const GdefPointSource& source_;
  std::vector<SPOINT> points_;
  int loaded_ = -1;
  bool valid_ = false;
};

void ReadAttachList(OT_BUFFER& in, uint32_t at, FONT* font, PointFinder& finder) {
  const uint32_t coverageOffset = in.ReadU16(at);
  const uint32_t count = in.ReadU16();
  in.Need(uint64_t{count} * 2);
  OT_COVERAGE coverage;
  // Reading the coverage moves the cursor, which is why the reads in the loop below give absolute
  // positions.
  coverage.Read(in, at + coverageOffset, font);
  // The i-th covered glyph belongs to the i-th offset, so the loop stops at the shorter of the two
  // lists.
  for (uint32_t i = 0; i < count && static_cast<int>(i) < coverage.Count(); ++i) {
    const int g = coverage.At(static_cast<int>(i)).glyphIndex;
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    const uint32_t pointAt = at + in.ReadU16(at + 4 + 2 * i);
    const uint32_t points = in.ReadU16(pointAt);
    in.Need(uint64_t{points} * 2);
    for (uint32_t k = 0; k < points; ++k) {
      const int p = static_cast<int>(in.ReadU16(pointAt + 2 + 2 * k));
      int x = 0, y = 0;
      // The result is not tested: a point that cannot be found still yields an anchor, at (0, 0).
      finder.Find(g, p, &x, &y);
      ANCHOR anchor;
      // The point number survives in the name: point 12 gives "x12".
      std::snprintf(anchor.name, sizeof anchor.name, "x%d", p);
      anchor.x.value = static_cast<int16_t>(x);
      anchor.y.value = static_cast<int16_t>(y);
      // The position comes from the first master only, so every master slot receives the same
      // pair.
      for (int m = 0; m < kMaxMasters; ++m) {
        anchor.positions[m][0] = x;
        anchor.positions[m][1] = y;
      }
      LayoutOf(glyph).anchorList.Append(&anchor);
    }
  }
}

void ReadLigatureCarets(OT_BUFFER& in, uint32_t at, FONT* font, PointFinder& finder) {
  const uint32_t coverageOffset = in.ReadU16(at);
  const uint32_t count = in.ReadU16();
  in.Need(uint64_t{count} * 2);
  OT_COVERAGE coverage;
  coverage.Read(in, at + coverageOffset, font);
  for (uint32_t i = 0; i < count && static_cast<int>(i) < coverage.Count(); ++i) {
    const int g = coverage.At(static_cast<int>(i)).glyphIndex;
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    const uint32_t ligAt = at + in.ReadU16(at + 4 + 2 * i);
    const uint32_t carets = in.ReadU16(ligAt);
    in.Need(uint64_t{carets} * 2);
    for (uint32_t k = 0; k < carets; ++k) {
      // Offsets are nested: a caret's counts from its ligature record, and that record's counts
      // from the start of the list.
      const uint32_t caretAt = ligAt + in.ReadU16(ligAt + 2 + 2 * k);
      IndexedValue caret;
      const uint32_t format = in.ReadU16(caretAt);
      // Formats 1 and 3 both begin with the coordinate. The device data that format 3 adds is not
      // read.
      if (format == 1 || format == 3) {
        caret.value = in.ReadS16();
      } else if (format == 2) {
        const int p = static_cast<int>(in.ReadU16());
        // Format 2 names a point instead of a coordinate. The number is kept in index, and the
        // point's x becomes the caret value.
        caret.index = static_cast<int16_t>(p);
        int x = 0, y = 0;
        finder.Find(g, p, &x, &y);
        caret.value = static_cast<int16_t>(x);
      }
      // Appended for an unknown format as well, so that the number of carets added matches the
      // table.
      LayoutOf(glyph).carets.Append(&caret);
    }
  }
}

}  // namespace

void ImportGdef(OT_BUFFER& gdef, FONT* font, const GdefPointSource& points) {
  if (font == nullptr) return;
  // Places the cursor behind the 4 version bytes, where the three offsets follow. All three must
  // be read before any part is, since reading a part moves the cursor.
  gdef.ReadU32(0);  // version
  const uint32_t classes = gdef.ReadU16();
  const uint32_t attach = gdef.ReadU16();
  const uint32_t carets = gdef.ReadU16();
  // One finder serves both lists, so the points it loaded last can be used again.
  PointFinder finder(font, points);
  // An offset of 0 means that the part is absent.
  if (classes != 0) ReadGlyphClasses(gdef, classes, font);
  if (attach != 0) ReadAttachList(gdef, attach, font, finder);
  if (carets != 0) ReadLigatureCarets(gdef, carets, font, finder);
}

}  // namespace eng
