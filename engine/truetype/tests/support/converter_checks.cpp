/*
 * Checks glyphs of the engine against reference data in two ways. ReadOracleFont parses what a
 * Python script prints about a font. ParseSegments and GlyphSegments bring outline text and engine
 * glyphs to one segment form, which CompareSegments walks side by side. The ink functions instead
 * fill an OutlineBuilder, from a glyph or from plain points, and a shared template renders it and
 * FreeType's own outline of the same glyph to grey bitmaps and returns their overlap. That
 * template keeps its library and its open face in static variables, so ink checks must not run on
 * several threads at once.
 */
#include "converter_checks.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "kip/engine/contour.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace eng::testing {

// A missing key gives -99999, which keeps it apart from a stored 0. Text that doesn't start with a
// number gives 0.
int OracleFont::Value(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? -99999 : std::atoi(it->second.c_str());
}

// Each output line is a letter, a separator and fields; lines with other letters are skipped.
// Nothing in out is cleared first and components, codes and kerning are appended, so pass a fresh
// object. False comes only from the script run, with the reason in error.
bool ReadOracleFont(const std::string& path, int index, OracleFont* out, std::string* error) {
  const std::string script = KIP_TEST_DATA_DIR "/converter_oracle.py";
  const std::string command =
      std::string(::kip::testing::Python()) + " " + script + " font '" + path + "' " + std::to_string(index);
  std::string text;
  if (!::kip::testing::CachedOracleRun(command, {script, path}, &text, error)) return false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // substr(2) throws on a line shorter than two characters.
    if (line.size() < 2) continue;
    std::istringstream l(line.substr(2));
    // Grows the table on demand, so glyph lines may come in any order and glyphs without lines
    // stay at their defaults. A later call can move the table: use the reference at once and don't
    // keep it.
    auto glyph = [&](int gid) -> OracleGlyph& {
      if (gid >= static_cast<int>(out->glyphs.size())) out->glyphs.resize(static_cast<size_t>(gid) + 1);
      return out->glyphs[static_cast<size_t>(gid)];
    };
    int gid = 0;
    switch (line[0]) {
      case 'N': {
        int id = 0;
        l >> id;
        std::string rest;
        std::getline(l, rest);
        // getline leaves the separating space in front. Only that one is dropped, so "N 4 Foo Bar"
        // gives "Foo Bar" with its inner space kept.
        out->names[id] = rest.empty() ? rest : rest.substr(1);
        break;
      }
      case 'G': {
        int advance = 0;
        std::string name;
        // Fields missing at the end of the line leave these defaults in place.
        int standard = -1, shift = 0;
        l >> gid >> advance >> name >> standard >> shift;
        glyph(gid).compositeShift = shift;
        glyph(gid).advance = advance;
        glyph(gid).standard = standard;
        glyph(gid).name = name;
        break;
      }
      case 'S': {
        l >> gid;
        std::string rest;
        std::getline(l, rest);
        // The leading space can stay, since ParseSegments skips white space before the segment
        // letter.
        glyph(gid).outline = rest;
        break;
      }
      case 'P': {
        // glyph(gid) needs the number just read. This holds because C++17 evaluates the left side
        // of >> before the right.
        l >> gid >> glyph(gid).pointShift;
        std::string rest;
        std::getline(l, rest);
        glyph(gid).points = rest.empty() ? rest : rest.substr(1);
        break;
      }
      case 'C': {
        OracleGlyph::Component c;
        l >> gid >> c.xy >> c.glyph >> c.dx >> c.dy >> c.sx >> c.sy >> c.s01 >> c.s10;
        glyph(gid).components.push_back(c);
        break;
      }
      case 'U': {
        uint32_t code = 0;
        l >> gid >> code;
        glyph(gid).unicodes.push_back(code);
        break;
      }
      case 'I': {
        l >> gid;
        l >> glyph(gid).instructions;
        break;
      }
      case 'K': {
        int a = 0, b = 0, v = 0;
        l >> a >> b >> v;
        out->kerning.emplace_back(a, b, v);
        break;
      }
      case 'H': {
        std::string key, value;
        l >> key;
        std::getline(l, value);
        if (!value.empty()) value = value.substr(1);
        // A key that occurs twice keeps its last value.
        out->values[key] = value;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Splits text such as "M 0 0|L 100 0|Z" into letters with their numbers, then drops the segments
// that draw nothing, so that two ways of writing the same contour compare equal.
std::vector<Segment> ParseSegments(const std::string& text) {
  std::vector<Segment> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, '|');) {
    std::istringstream i(item);
    Segment s;
    // An empty item, as a leading '|' gives, has no letter and is skipped.
    if (!(i >> s.kind)) continue;
    for (double v; i >> v;) s.values.push_back(v);
    out.push_back(s);
  }
  // A closing line back to the contour's start is implied by "Z".
  std::vector<Segment> tidy;
  std::vector<double> start;
  for (size_t k = 0; k < out.size(); ++k) {
    const Segment& s = out[k];
    if (s.kind == 'M') start = s.values;
    // A contour of one point draws nothing (the converter skips it).
    if (s.kind == 'M' && k + 1 < out.size() && out[k + 1].kind == 'Z') {
      // Together with the loop's own step this passes over both the move and its "Z".
      ++k;
      continue;
    }
    // In "M 0 0|L 100 0|L 100 100|L 0 0|Z" the last line goes. The comparison is exact, so a line
    // that ends one unit off the start stays.
    if (s.kind == 'L' && k + 1 < out.size() && out[k + 1].kind == 'Z' && s.values == start) continue;
    // A line to the current point draws nothing.
    if (s.kind == 'L' && !tidy.empty() && tidy.back().values.size() >= 2 &&
        std::equal(s.values.begin(), s.values.end(), tidy.back().values.end() - 2))
      continue;
    // The test above looks at the last two numbers of the segment kept before, which are its end
    // point for lines and curves alike. After a "Z" there are none, and the size check guards the
    // access.
    tidy.push_back(s);
  }
  return tidy;
}

// The nodes carry no closing mark, so "Z" is added before each further move and once at the end. A
// glyph without nodes gives an empty list.
std::vector<Segment> GlyphSegments(const GLYPH& glyph) {
  std::vector<Segment> out;
  const int masters = glyph.Masters();
  bool open = false;
  for (int i = 0; i < glyph.Count(); ++i) {
    const NODE* n = glyph.GetNode(i);
    const SPOINT* p = n->PointAt(masters, 0, 0);
    Segment s;
    if (n->IsMove()) {
      if (open) out.push_back(Segment{'Z', {}});
      s.kind = 'M';
      s.values = {double(p->x), double(p->y)};
      open = true;
    } else if (n->IsLine()) {
      s.kind = 'L';
      s.values = {double(p->x), double(p->y)};
    } else if (n->IsCurve()) {
      const SPOINT* c1 = n->PointAt(masters, 0, 1);
      const SPOINT* c2 = n->PointAt(masters, 0, 2);
      s.kind = 'C';
      // Point 0 of a curve node is its end and points 1 and 2 are the controls; the segment lists
      // the controls first, as the oracle's "C" is compared.
      s.values = {double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(p->x), double(p->y)};
    } else {
      // Each remaining node gives a "Q" of its own with a single point.
      s.kind = 'Q';
      s.values = {double(p->x), double(p->y)};
    }
    out.push_back(s);
  }
  if (open) out.push_back(Segment{'Z', {}});
  return out;
}

namespace {

// The curve's controls lie within tolerance of the chord.
bool Straight(const std::vector<double>& from, const Segment& c, double tolerance) {
  const double x0 = from[from.size() - 2], y0 = from[from.size() - 1];
  const double x3 = c.values[4], y3 = c.values[5];
  const double dx = x3 - x0, dy = y3 - y0, len = std::hypot(dx, dy);
  for (int k = 0; k < 2; ++k) {
    const double px = c.values[2 * k] - x0, py = c.values[2 * k + 1] - y0;
    // The cross product over the chord's length is the distance from the chord's line: for a chord
    // from 0,0 to 100,0 and a control at 30,2 it is 200 / 100 = 2. A chord of length 0 has no
    // direction, so the distance to its point counts. Controls beyond the chord's ends still pass.
    const double d = len > 0 ? std::fabs(px * dy - py * dx) / len : std::hypot(px, py);
    // Half a unit is allowed on top, so a tolerance of 0 still accepts controls up to 0.5 away.
    if (d > tolerance + 0.5) return false;
  }
  return true;
}

}  // namespace

// Returns an empty string when the outlines agree, otherwise the first difference. The two indices
// move together except at an extra closing curve in theirs. The current point is taken from our
// side.
std::string CompareSegments(const std::vector<Segment>& ours, const std::vector<Segment>& theirs, double tolerance) {
  size_t a = 0, b = 0;
  std::vector<double> current;
  auto text = [](const Segment& s) {
    std::string t(1, s.kind);
    // Rounded for the message only, so two values that differ by a fraction can print alike.
    for (double v : s.values) t += " " + std::to_string(static_cast<int>(std::lround(v)));
    return t;
  };
  std::vector<double> start;
  while (a < ours.size() && b < theirs.size()) {
    const Segment& x = ours[a];
    const Segment& y = theirs[b];
    if (x.kind == 'M') start = x.values;
    // A straight closing curve back to the start is the implied closing line.
    if (x.kind == 'Z' && y.kind == 'C' && !current.empty() && start.size() == 2 && Straight(current, y, tolerance) &&
        std::fabs(y.values[4] - start[0]) <= tolerance && std::fabs(y.values[5] - start[1]) <= tolerance) {
      // Only their side moves on; our "Z" is then compared with whatever follows the curve.
      ++b;
      continue;
    }
    bool same = x.kind == y.kind && x.values.size() == y.values.size();
    // Their curve may stand for our line if it is straight; only the end points are then compared,
    // values 4 and 5 of the curve.
    if (!same && x.kind == 'L' && y.kind == 'C' && !current.empty() && Straight(current, y, tolerance)) {
      same = std::fabs(x.values[0] - y.values[4]) <= tolerance && std::fabs(x.values[1] - y.values[5]) <= tolerance;
    } else if (same) {
      for (size_t k = 0; k < x.values.size() && same; ++k) same = std::fabs(x.values[k] - y.values[k]) <= tolerance;
    }
    if (!same) return "segment " + std::to_string(a) + ": ours " + text(x) + ", fontTools " + text(y);
    // "Z" has no numbers and leaves the current point as it was.
    if (!x.values.empty()) current = x.values;
    ++a;
    ++b;
  }
  // One side ended first. A common prefix alone is not agreement.
  if (a != ours.size() || b != theirs.size())
    return "segment counts differ: ours " + std::to_string(ours.size()) + ", fontTools " + std::to_string(theirs.size());
  return {};
}

namespace {

// Collects points in FreeType's layout: one tag per point, and for each contour the index of its
// last point.
struct OutlineBuilder {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  // With 100 pixels per em and an em of 1000 this is 6.4, so x = 500 becomes 3200, which is 50
  // pixels.
  double unit = 1;  // 26.6 units per font unit

  void Add(double x, double y, char tag) {
    points.push_back(FT_Vector{static_cast<FT_Pos>(std::lround(x * unit)), static_cast<FT_Pos>(std::lround(y * unit))});
    tags.push_back(tag);
  }
  // Adds the glyph's own nodes first, then its components by recursion. Scale and offset are those
  // accumulated from the outer glyphs, and points are rounded only once, in Add.
  void AddGlyph(const FONT& font, const GLYPH& glyph, double sx, double sy, double dx, double dy, int depth) {
    const int masters = glyph.Masters();
    bool open = false;
    for (int i = 0; i < glyph.Count(); ++i) {
      const NODE* n = glyph.GetNode(i);
      auto pt = [&](int k) {
        const SPOINT* p = n->PointAt(masters, 0, k);
        return std::pair<double, double>(p->x * sx + dx, p->y * sy + dy);
      };
      if (n->IsMove()) {
        if (open) contours.push_back(static_cast<short>(points.size() - 1));
        open = true;
        auto [x, y] = pt(0);
        Add(x, y, FT_CURVE_TAG_ON);
      } else if (n->IsCurve()) {
        auto [x1, y1] = pt(1);
        auto [x2, y2] = pt(2);
        auto [x3, y3] = pt(0);
        // FreeType wants cubic controls in pairs, followed by the end point, while the node stores
        // the end first.
        Add(x1, y1, FT_CURVE_TAG_CUBIC);
        Add(x2, y2, FT_CURVE_TAG_CUBIC);
        Add(x3, y3, FT_CURVE_TAG_ON);
      } else {
        auto [x, y] = pt(0);
        Add(x, y, n->IsOffCurve() ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_ON);
      }
    }
    if (open) contours.push_back(static_cast<short>(points.size() - 1));
    // The depth limit ends the recursion when a component leads back to its own glyph.
    if (glyph.components == nullptr || depth > 16) return;
    for (int c = 0; c < glyph.components->Count(); ++c) {
      const COMPONENT* comp = glyph.components->At(c);
      const GLYPH* part = font.GetGlyph(comp->glyph);
      if (part == nullptr) continue;
      // The part's offset is in the parent's units, so the parent's scale applies to it: with
      // scale 0.5 and offset 10, a part at 100 lands at 10 + 50 = 60. The scales themselves
      // multiply.
      AddGlyph(font, *part, sx * comp->scale[0][0], sy * comp->scale[0][1], dx + comp->offset[0].x * sx,
               dy + comp->offset[0].y * sy, depth + 1);
    }
  }
};

// The outline with every conic piece raised to its exact cubic (controls
// rounded to 1/64 pixel), so that both renderings flatten the same kind of
// curve.
struct CubicOutline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;

  explicit CubicOutline(const FT_Outline& in) {
    int first = 0;
    for (int c = 0; c < in.n_contours; ++c) {
      const int last = in.contours[c];
      const size_t contourStart = points.size();
      const int n = last - first + 1;
      // Indices wrap around the contour in both directions, so at(n) is the first point again.
      auto at = [&](int k) {
        const FT_Vector& v = in.points[first + ((k % n) + n) % n];
        return std::pair<double, double>(double(v.x), double(v.y));
      };
      auto on = [&](int k) { return (FT_CURVE_TAG(in.tags[first + ((k % n) + n) % n]) & FT_CURVE_TAG_ON) != 0; };
      // A contour may begin with an off-curve point, so the walk starts at its first on-curve
      // point, if there is one.
      int start = -1;
      for (int k = 0; k < n && start < 0; ++k)
        if (on(k)) start = k;
      std::pair<double, double> p0;
      if (start < 0) {
        auto a = at(0), b = at(n - 1);
        // Without an on-curve point, the curve passes midway between neighbouring controls; the
        // midpoint of the last and the first serves as start. For controls 0,0 100,0 100,100 0,100
        // that is 0,50, and the first piece ends at 50,0.
        p0 = {(a.first + b.first) / 2, (a.second + b.second) / 2};
        Add(p0, FT_CURVE_TAG_ON);
        // All off-curve: each point is a control between implied midpoints.
        std::pair<double, double> cur = p0;
        for (int k = 0; k < n; ++k) {
          auto ctl = at(k), next = at(k + 1);
          std::pair<double, double> end = k + 1 < n ? std::pair<double, double>((ctl.first + next.first) / 2,
                                                                                (ctl.second + next.second) / 2)
                                                    : p0;
          Piece(cur, ctl, end);
          cur = end;
        }
      } else {
        p0 = at(start);
        Add(p0, FT_CURVE_TAG_ON);
        std::pair<double, double> cur = p0, ctl;
        bool pending = false;
        // Runs to n inclusive, so the last step comes back to the start point and closes a conic
        // that is still pending.
        for (int k = 1; k <= n; ++k) {
          auto p = at(start + k);
          const bool isOn = on(start + k);
          if (isOn) {
            // Without a pending control this is the end of a line or of a cubic. At k == n it is
            // the start point, which is already stored and must not be added again.
            if (pending) Piece(cur, ctl, p);
            else if (k < n) Add(p, FT_CURVE_TAG_ON);
            cur = p;
            pending = false;
          } else if (FT_CURVE_TAG(in.tags[first + (start + k) % n]) == FT_CURVE_TAG_CUBIC) {
            // Cubic controls are copied unchanged; their end point comes through the on-curve
            // branch.
            Add(p, FT_CURVE_TAG_CUBIC);
          } else {
            if (pending) {
              // Two conic controls in a row imply an on-curve point halfway between them, which
              // ends the first piece and starts the next.
              std::pair<double, double> mid{(ctl.first + p.first) / 2, (ctl.second + p.second) / 2};
              Piece(cur, ctl, mid);
              cur = mid;
            }
            ctl = p;
            pending = true;
          }
        }
      }
      // The closing piece ends on the start point, which is already first.
      if (points.size() > contourStart + 1 && tags.back() == FT_CURVE_TAG_ON &&
          points.back().x == points[contourStart].x && points.back().y == points[contourStart].y) {
        // Points and tags must shrink together, as View hands them out as parallel arrays.
        points.pop_back();
        tags.pop_back();
      }
      contours.push_back(static_cast<short>(points.size() - 1));
      first = last + 1;
    }
  }
  void Add(const std::pair<double, double>& p, char tag) {
    points.push_back(FT_Vector{std::lround(p.first), std::lround(p.second)});
    tags.push_back(tag);
  }
  // Each cubic control lies two thirds of the way from an end to the conic control: 0,0 with
  // control 30,60 and end 60,0 gives 20,40 and 40,40. The start a is not added, so it must already
  // be the last point stored.
  void Piece(const std::pair<double, double>& a, const std::pair<double, double>& q, const std::pair<double, double>& b) {
    Add({(a.first + 2 * q.first) / 3, (a.second + 2 * q.second) / 3}, FT_CURVE_TAG_CUBIC);
    Add({(b.first + 2 * q.first) / 3, (b.second + 2 * q.second) / 3}, FT_CURVE_TAG_CUBIC);
    Add(b, FT_CURVE_TAG_ON);
  }
  // The result borrows the vectors: it is valid only while this object lives unchanged and must
  // not go to FT_Outline_Done.
  FT_Outline View() {
    FT_Outline o{};
    o.n_points = static_cast<short>(points.size());
    o.n_contours = static_cast<short>(contours.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = contours.data();
    return o;
  }
};

// The caller's shift has to bring the outline inside the bitmap, since what lies outside is
// clipped. The outline is moved back afterwards.
std::vector<uint8_t> Render(FT_Library library, FT_Outline* outline, int width, int height, FT_Pos dx, FT_Pos dy) {
  std::vector<uint8_t> bits(static_cast<size_t>(width) * height, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(height);
  bitmap.width = static_cast<unsigned>(width);
  bitmap.pitch = width;
  bitmap.buffer = bits.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  FT_Outline_Translate(outline, dx, dy);
  FT_Outline_Get_Bitmap(library, outline, &bitmap);
  FT_Outline_Translate(outline, -dx, -dy);
  return bits;
}

}  // namespace

namespace {

// The ink comparison for our outline as built by `fill` (26.6 units per font
// unit given).
template <typename Fill>
double InkIoUWith(const std::string& path, int faceIndex, int gid, int ppem, int em, Fill fill) {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  static std::string openPath;
  static int openIndex = -1;
  static FT_Face face = nullptr;
  // Only one face stays open. Glyphs of one font taken in a row reuse it; another path or index
  // closes it and opens the new one.
  if (openPath != path || openIndex != faceIndex) {
    if (face != nullptr) FT_Done_Face(face);
    face = nullptr;
    if (FT_New_Face(library, path.c_str(), faceIndex, &face) != 0) return -1;
    openPath = path;
    openIndex = faceIndex;
  }
  // NO_SCALE gives the points in font units, so the scaling below is the only one. A result of -1
  // means that no comparison was possible, and is not a ratio.
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return -1;
  // The file's quadratic pieces are raised to cubic first (exactly, in 26.6
  // units) so that both renderings flatten the same kind of curve; what is
  // left is our outline's own difference.
  constexpr int kFine = 1;
  // Each side is scaled by its own em, as the two can differ. At 100 pixels, 2048 units give 3.125
  // and 1000 give 6.4; either way a full em becomes 6400.
  const double unit = 64.0 * ppem * kFine / face->units_per_EM;
  const double fontUnit = 64.0 * ppem * kFine / em;
  // FreeType's outline in font units, scaled to 26.6 pixels.
  FT_Outline theirs;
  FT_Outline_New(library, static_cast<FT_UInt>(face->glyph->outline.n_points),
                 face->glyph->outline.n_contours, &theirs);
  // The glyph slot's outline belongs to the face, so a copy is scaled. It must be released with
  // FT_Outline_Done on each way out from here; ours only borrows the builder's vectors.
  FT_Outline_Copy(&face->glyph->outline, &theirs);
  for (int i = 0; i < theirs.n_points; ++i) {
    theirs.points[i].x = std::lround(theirs.points[i].x * unit);
    theirs.points[i].y = std::lround(theirs.points[i].y * unit);
  }
  OutlineBuilder b;
  b.unit = fontUnit;
  fill(&b);
  FT_Outline ours{};
  ours.n_points = static_cast<short>(b.points.size());
  ours.n_contours = static_cast<short>(b.contours.size());
  ours.points = b.points.data();
  ours.tags = b.tags.data();
  ours.contours = b.contours.data();
  ours.flags = FT_OUTLINE_NONE;
  FT_BBox box{0, 0, 0, 0};
  bool any = false;
  for (FT_Outline* o : {&theirs, &ours}) {
    if (o->n_points == 0) continue;
    FT_BBox cbox;
    FT_Outline_Get_CBox(o, &cbox);
    // The first outline with points sets the box and the second widens it. An empty one is left
    // out, as its box would pull in the origin.
    if (!any) box = cbox;
    box.xMin = std::min(box.xMin, cbox.xMin);
    box.yMin = std::min(box.yMin, cbox.yMin);
    box.xMax = std::max(box.xMax, cbox.xMax);
    box.yMax = std::max(box.yMax, cbox.yMax);
    any = true;
  }
  if (!any) {
    FT_Outline_Done(library, &theirs);
    // Neither side has points, as for a space: full agreement.
    return 1.0;
  }
  // & ~63 rounds down to a whole pixel, for negative values too, and 128 adds a margin of two
  // pixels. xMin = -70 becomes -128, so dx is 256 and the left edge lands at 186. Both outlines
  // get the same shift, so a displaced glyph still loses overlap.
  const FT_Pos dx = 128 - (box.xMin & ~63), dy = 128 - (box.yMin & ~63);
  // The six extra pixels hold the margins and the partial pixels at the edges: a box 640 units
  // wide gives 16.
  const int width = static_cast<int>((box.xMax - box.xMin) / 64 + 6);
  const int height = static_cast<int>((box.yMax - box.yMin) / 64 + 6);
  if (width > 8192 || height > 8192) {
    FT_Outline_Done(library, &theirs);
    return -1;
  }
  CubicOutline cubicTheirs(theirs);
  FT_Outline theirsCubic = cubicTheirs.View();
  const auto a = theirs.n_points > 0 ? Render(library, &theirsCubic, width, height, dx, dy)
                                     : std::vector<uint8_t>(static_cast<size_t>(width) * height, 0);
  CubicOutline cubicOurs(ours);
  FT_Outline oursCubic = cubicOurs.View();
  const auto c = ours.n_points > 0 ? Render(library, &oursCubic, width, height, dx, dy)
                                   : std::vector<uint8_t>(static_cast<size_t>(width) * height, 0);
  FT_Outline_Done(library, &theirs);
  const int size = width;
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Grey coverage: the shared ink over the ink of either.
    both += std::min(a[i], c[i]);
    // A pixel with 200 on one side and 100 on the other adds 100 to the shared ink and 200 to the
    // total, a ratio of 0.5.
    either += std::max(a[i], c[i]);
  }
  if (std::getenv("KIP_DEBUG_INK") != nullptr && either != both) {
    // The ranges start inverted, so a picture without ink prints as width..-1.
    int ax0 = width, ax1 = -1, cx0 = width, cx1 = -1, ay0 = height, ay1 = -1, cy0 = height, cy1 = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (a[size_t(y) * size + x]) ax0 = std::min(ax0, x), ax1 = std::max(ax1, x), ay0 = std::min(ay0, y), ay1 = std::max(ay1, y);
        if (c[size_t(y) * size + x]) cx0 = std::min(cx0, x), cx1 = std::max(cx1, x), cy0 = std::min(cy0, y), cy1 = std::max(cy1, y);
      }
    std::fprintf(stderr, "gid %d theirs x %d..%d y %d..%d ours x %d..%d y %d..%d both %zu either %zu\n", gid, ax0, ax1, ay0,
                 ay1, cx0, cx1, cy0, cy1, both, either);
  }
  // Outlines can have points and still leave no ink; two blank pictures count as equal.
  return either == 0 ? 1.0 : double(both) / double(either);
}

}  // namespace

// shiftX is in font units and moves only our outline. A glyph the font doesn't have leaves our
// side empty, which gives 0 if FreeType draws any ink.
double InkIoU(const std::string& path, int faceIndex, const FONT& font, int gid, int ppem, int shiftX) {
  return InkIoUWith(path, faceIndex, gid, ppem, font.info.unitsPerEm, [&](OutlineBuilder* b) {
    if (const GLYPH* glyph = font.GetGlyph(gid)) b->AddGlyph(font, *glyph, 1, 1, shiftX, 0, 0);
  });
}

// xs, ys and onCurve run in parallel, one entry per point. ends holds the index of each contour's
// last point, counted over all points, as FreeType expects. Points off the curve are taken as
// conic controls.
double InkIoUOfPoints(const std::string& path, int faceIndex, int gid, int ppem, int em, const std::vector<int>& xs,
                      const std::vector<int>& ys, const std::vector<bool>& onCurve, const std::vector<int>& ends) {
  return InkIoUWith(path, faceIndex, gid, ppem, em, [&](OutlineBuilder* b) {
    for (size_t i = 0; i < xs.size(); ++i) b->Add(xs[i], ys[i], onCurve[i] ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CONIC);
    for (int e : ends) b->contours.push_back(static_cast<short>(e));
  });
}

}  // namespace eng::testing
