// The glyph half of the TrueType build: font programs, device records and
// the conversion of every output glyph (decomposition, slant, quadratic
// curves, reversal, kept instructions, metrics and device widths).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <tuple>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/image.h"
#include "kip/engine/numeric.h"
#include "kip/engine/processors.h"
#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/table_factory.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

namespace {

std::string GlyphLabel(const GLYPH* g, int32_t output) {
  const char* name = g != nullptr ? g->GetName() : nullptr;
  return name != nullptr && *name ? std::string("\"") + name + "\"" : "glyph " + std::to_string(output);
}

// 2.14 of a scale, rounded half away from zero and clamped (-1.0 is 0xC000).
int16_t F2Dot14(double s) {
  double v = s * 16384.0;
  v = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Rounded half away from zero (component offsets).
int32_t RoundAway(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// 1 when a component chain from glyph g leads back to g (or nests deeper
// than 16 levels).
bool LeadsBack(FONT* font, int32_t start, int32_t g, int depth) {
  if (depth > 16) return true;
  const GLYPH* glyph = font->GetGlyph(g);
  if (glyph == nullptr || glyph->components == nullptr) return false;
  for (int i = 0; i < glyph->components->Count(); ++i) {
    const int32_t base = glyph->components->At(i)->glyph;
    if (base == start || LeadsBack(font, start, base, depth + 1)) return true;
  }
  return false;
}

// The stored TrueType record is sound: counts agree, contour ends rise.
bool RecordIsSound(const GLYPHTTDATA& r) {
  if (r.pointCount < 0 || r.endPointCount < 0 || r.instructionLength < 0) return false;
  if (r.pointCount > 0 && (r.points == nullptr || r.endPointCount == 0 || r.endPoints == nullptr)) return false;
  if (r.instructionLength > 0 && r.instructions == nullptr) return false;
  int32_t previous = -1;
  for (int c = 0; c < r.endPointCount; ++c) {
    if (static_cast<int32_t>(r.endPoints[c]) <= previous) return false;
    previous = r.endPoints[c];
  }
  return r.endPointCount == 0 ? r.pointCount == 0 : previous == r.pointCount - 1;
}

// A coordinate to whole units.  A fractional outline's (a CFF source's)
// half goes to the even neighbour: ties taken one way would move every
// shape drawn on half units by half a unit up and to the right, a tenth of
// a small mark's stroke; ties to even keep their places on average, and a
// stroke whose two edges lie on half units keeps its middle.  A tie is a
// half within a millionth (the CFF reader's sums leave a trace beyond
// it).  Whole-unit outlines (TrueType sources) keep half away from zero:
// their halves are the midpoints of whole units, already in place.
int32_t RoundToUnit(double v, bool evenTies) {
  if (evenTies && std::fabs(v - std::floor(v) - 0.5) < 1e-6) return static_cast<int32_t>(2.0 * std::round(v / 2.0));
  return static_cast<int32_t>(std::lround(v));
}

// A cubic from p0 (control points c1, c2, end p3) as quadratic pieces
// whose distance from the cubic stays within a fifth of a unit before the
// points are rounded: the cubic is cut at equal parameter steps into as
// many pieces as that needs, each piece's control point taken where its
// end tangents' mid-approximation puts it; every piece ends on the curve.
void AppendCubic(const DPOINT& p0, const DPOINT& c1, const DPOINT& c2, const DPOINT& p3, bool evenTies,
                 std::vector<BuiltPoint>* out) {
  const double x[4] = {p0.x, c1.x, c2.x, p3.x};
  const double y[4] = {p0.y, c1.y, c2.y, p3.y};
  const double dx = x[3] - 3 * x[2] + 3 * x[1] - x[0], dy = y[3] - 3 * y[2] + 3 * y[1] - y[0];
  const double third = std::sqrt(3.0) / 36.0 * std::hypot(dx, dy) / 0.2;
  const int n = std::clamp(static_cast<int>(std::ceil(std::cbrt(third))), 1, 64);
  auto at = [&](const double* v, double t) {
    const double u = 1 - t;
    return u * u * u * v[0] + 3 * u * u * t * v[1] + 3 * u * t * t * v[2] + t * t * t * v[3];
  };
  auto slope = [&](const double* v, double t) {
    const double u = 1 - t;
    return 3 * (u * u * (v[1] - v[0]) + 2 * u * t * (v[2] - v[1]) + t * t * (v[3] - v[2]));
  };
  for (int i = 0; i < n; ++i) {
    const double a = double(i) / n, b = double(i + 1) / n, h = (b - a) / 3;
    const double ax = at(x, a), ay = at(y, a), bx = i + 1 == n ? x[3] : at(x, b), by = i + 1 == n ? y[3] : at(y, b);
    const double c1x = ax + h * slope(x, a), c1y = ay + h * slope(y, a);
    const double c2x = bx - h * slope(x, b), c2y = by - h * slope(y, b);
    const double qx = (3 * (c1x + c2x) - ax - bx) / 4, qy = (3 * (c1y + c2y) - ay - by) / 4;
    out->push_back({RoundToUnit(qx, evenTies), RoundToUnit(qy, evenTies), false});
    out->push_back({RoundToUnit(bx, evenTies), RoundToUnit(by, evenTies), true});
  }
}

// The outline's points of master 0 as TrueType contours: move and line
// nodes on the curve, quadratic control nodes off it, cubic curves as
// quadratic pieces; a last on-curve point on the contour's start is the
// closing point and left out.  With `fractional`, a glyph whose fractional
// points stand (GLYPH::ExactPoints: a CFF source's) is converted from them
// and rounded once: a cubic that is a raised quadratic gives back its
// control point exactly, and an on-curve point midway between two control
// points stays implied.
bool CollectOutline(const GLYPH& g, std::vector<BuiltPoint>* points, std::vector<uint16_t>* ends,
                    bool fractional = false) {
  const int masters = g.Masters();
  const DPOINT* exact = fractional ? g.ExactPoints() : nullptr;
  size_t start = 0;
  DPOINT current;
  // The exact place of each on-curve point collected (exact outlines only).
  std::vector<DPOINT> onCurveAt;
  const bool evenTies = exact != nullptr;
  auto round = [evenTies](const DPOINT& p, bool on) {
    return BuiltPoint{RoundToUnit(p.x, evenTies), RoundToUnit(p.y, evenTies), on};
  };
  auto close = [&]() {
    if (points->size() > start + 1) {
      const BuiltPoint& first = (*points)[start];
      const BuiltPoint& last = points->back();
      if (last.onCurve && last.x == first.x && last.y == first.y) points->pop_back();
    }
    if (exact != nullptr && points->size() > start + 2) {
      // Implied on-curve points left out (never the contour's first).
      onCurveAt.resize(points->size());
      std::vector<BuiltPoint> kept(points->begin(), points->begin() + static_cast<std::ptrdiff_t>(start) + 1);
      const size_t n = points->size();
      for (size_t i = start + 1; i < n; ++i) {
        const BuiltPoint& p = (*points)[i];
        const BuiltPoint& before = (*points)[i - 1];
        const BuiltPoint& after = i + 1 < n ? (*points)[i + 1] : (*points)[start];
        const DPOINT mid((before.x + after.x) * 0.5, (before.y + after.y) * 0.5);
        if (p.onCurve && !before.onCurve && !after.onCurve && std::abs(onCurveAt[i].x - mid.x) < 1.0 / 64 &&
            std::abs(onCurveAt[i].y - mid.y) < 1.0 / 64)
          continue;
        kept.push_back(p);
      }
      points->resize(start);
      points->insert(points->end(), kept.begin() + static_cast<std::ptrdiff_t>(start), kept.end());
      onCurveAt.resize(points->size());
    }
    if (points->size() > start) ends->push_back(static_cast<uint16_t>(points->size() - 1));
  };
  auto add = [&](const DPOINT& p, bool on) {
    points->push_back(round(p, on));
    if (exact != nullptr) {
      onCurveAt.resize(points->size() - 1);
      onCurveAt.push_back(p);
    }
  };
  bool open = false;
  int at = 0;  // the node's first point among the exact ones
  // Room for a point a node (a cubic adds at least two), one growth at most
  // for a usual outline.
  points->reserve(points->size() + 2 * static_cast<size_t>(std::max(g.Count(), 0)));
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* n = g.GetNode(i);
    if (n == nullptr) break;
    auto point = [&](int k) {
      return exact != nullptr ? exact[at + k] : DPOINT(*n->PointAt(masters, 0, k));
    };
    switch (n->Type()) {
      case kNodeMove:
        if (open) close();
        start = points->size();
        open = true;
        add(point(0), true);
        current = point(0);
        break;
      case kNodeLine:
        add(point(0), true);
        current = point(0);
        break;
      case kNodeOffCurve:
        add(point(0), false);
        break;
      case kNodeCurve: {
        const size_t before = points->size();
        AppendCubic(current, point(1), point(2), point(0), evenTies, points);
        if (exact != nullptr) {
          // The curve's end as it is; the ends of its inner pieces (where
          // it was cut) are never implied.
          onCurveAt.resize(before);
          for (size_t k = before; k < points->size(); ++k)
            onCurveAt.push_back(k + 1 == points->size() ? point(0) : DPOINT(std::nan(""), std::nan("")));
        }
        current = point(0);
        break;
      }
      default:
        break;
    }
    at += n->PointCount();
    if (points->size() > 0xFFFF) return false;
  }
  if (open) close();
  return true;
}

// The stored record describes the outline: every stored on-curve point is
// one of the outline's (scaled), and the outline adds at most one implied
// start point per contour.
bool RecordMatchesOutline(const GLYPHTTDATA& r, const GLYPH& g, double scale) {
  std::vector<BuiltPoint> outline;
  std::vector<uint16_t> ends;
  if (!CollectOutline(g, &outline, &ends)) return false;
  std::vector<std::pair<int32_t, int32_t>> mine, stored;
  mine.reserve(outline.size());
  stored.reserve(static_cast<size_t>(r.pointCount));
  for (const BuiltPoint& p : outline)
    if (p.onCurve) mine.emplace_back(ScaleRound(p.x, scale), ScaleRound(p.y, scale));
  for (int i = 0; i < r.pointCount; ++i)
    if (r.points[i].flags & 1) stored.emplace_back(r.points[i].x, r.points[i].y);
  if (mine.size() < stored.size() || mine.size() > stored.size() + static_cast<size_t>(r.endPointCount)) return false;
  std::sort(mine.begin(), mine.end());
  std::sort(stored.begin(), stored.end());
  return std::includes(mine.begin(), mine.end(), stored.begin(), stored.end());
}

}  // namespace

void SetUpPrograms(BuildRun& run) {
  // Programs are generated when visual programs or autohinting ask for
  // them (the kept ones continue in keep mode).
  SetUpHinting(run);
  if (run.hint != nullptr || !run.keep) return;
  // Otherwise the kept programs and limits go out as they are.
  const TTINFO& tt = run.font->tt;
  SetProgramTable(run.ttf, kKindPrep, tt.programs[0]);
  SetProgramTable(run.ttf, kKindFpgm, tt.programs[1]);
  SetProgramTable(run.ttf, kKindCvt, tt.programs[2]);
  if (auto* maxp = dynamic_cast<maxpTABLE*>(run.ttf->maxp())) {
    auto limit = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); };
    maxp->maxZones = std::max<uint16_t>(1, std::min<uint16_t>(2, limit(tt.headerInts[0])));
    maxp->maxTwilightPoints = limit(tt.headerInts[1]);
    maxp->maxStorage = limit(tt.headerInts[2]);
    maxp->maxFunctionDefs = limit(tt.headerInts[3]);
    maxp->maxInstructionDefs = limit(tt.headerInts[4]);
    maxp->maxStackElements = limit(tt.headerInts[5]);
  }
}

void SetUpDeviceRecords(BuildRun& run) {
  TTF_BUILDER& b = *run.builder;
  const TTINFO& tt = run.font->tt;
  b.devicePpems = tt.sizeListA;
  if (!run.keep || (tt.sizeListA.empty() && !tt.sizeListB.empty())) b.devicePpems = tt.sizeListB;
  if (run.options & TTB_NO_DEVICE_METRICS) b.devicePpems.clear();
  if (b.devicePpems.size() > 255) b.devicePpems.resize(255);
  run.deviceWidths.assign(b.devicePpems.size(), std::vector<uint8_t>(static_cast<size_t>(run.totalGlyphs), 0));
}

void ConvertGlyph(BuildRun& run, int32_t output, const GLYPH* source, BuiltGlyph* b, PendingHint* pending,
                  ConvertEffects* effects) {
  TTF_BUILDER& builder = *run.builder;
  const auto say = [&builder, effects](int32_t level, std::string text) {
    if (effects != nullptr)
      effects->messages.emplace_back(level, std::move(text));
    else
      builder.Message(level, text);
  };
  int32_t& keptRecords = effects != nullptr ? effects->keptRecords : run.keptRecords;
  int32_t& reconverted = effects != nullptr ? effects->reconverted : run.reconverted;
  bool& nonLinearAdvances = effects != nullptr ? effects->nonLinearAdvances : run.nonLinearAdvances;
  FONT* font = run.font;
  const double scale = builder.scale;
  std::unique_ptr<GLYPH> copy(new GLYPH(source));
  if (copy->maskShown) copy->SwapAlternateOutline();
  GLYPH* const* glyphs = font->glyphs.Count() > 0 ? font->glyphs.At(0) : nullptr;
  const int glyphTotal = font->GlyphCount();
  const int32_t sourceIndex = builder.order.empty() ? -1 : builder.order[static_cast<size_t>(output)];

  // Composites: written as references only when every base is an output
  // glyph, the glyph has no contours of its own, nothing leads back and
  // every scale fits 2.14.
  if (copy->components != nullptr && copy->components->Count() > 0) {
    bool decompose = copy->Count() > 0;
    for (int i = 0; i < copy->components->Count() && !decompose; ++i) {
      const COMPONENT& c = *copy->components->At(i);
      const bool outputBase = c.glyph >= 0 && c.glyph < glyphTotal && font->GetGlyph(c.glyph) != nullptr &&
                              builder.inverse[static_cast<size_t>(c.glyph)] >= 0;
      if (!outputBase || c.scale[0][0] < -2.0 || c.scale[0][0] >= 2.0 || c.scale[0][1] < -2.0 ||
          c.scale[0][1] >= 2.0)
        decompose = true;
      if (!outputBase && (c.glyph < 0 || c.glyph >= glyphTotal || font->GetGlyph(c.glyph) == nullptr))
        say(1, GlyphLabel(source, output) + " refers to a glyph the font lacks: that component is left out");
    }
    if (!decompose && sourceIndex >= 0 && LeadsBack(font, sourceIndex, sourceIndex, 0)) {
      say(1, GlyphLabel(source, output) + " refers back to itself: it is written as an outline");
      decompose = true;
    }
    if (decompose) copy->DecomposeComponents(glyphs, glyphTotal, 1 | 2);
  }
  const bool composite = copy->components != nullptr && copy->components->Count() > 0;

  const bool slant = (run.options & TTB_SLANT) && font->info.reservedAngle != 0.0;
  if (slant || ((run.options & TTB_DROP_FLAGGED_HINTS) && copy->HasFlaggedContour())) copy->ClearTrueTypeHints();
  if (!run.keep) copy->DropTrueTypeData();

  int32_t advance = ScaleRound(copy->Metrics(0).x, scale);
  if (advance < -0x8000 || advance > 0xFFFF)
    throw BuildRefusal{GlyphLabel(source, output) + ": its advance width leaves 16 bits after scaling"};
  if (advance < 0) {
    // A negative advance (a CFF width may be one; OpenType fonts store it
    // in 'hmtx' as its 16-bit pattern) is written as that same pattern,
    // as the source has it, and said.
    say(1, GlyphLabel(source, output) + " has the negative advance width " + std::to_string(advance) +
               ", written as " + std::to_string(advance & 0xFFFF) + " ('hmtx' holds no negative)");
    advance &= 0xFFFF;
  }

  // The stored TrueType record is used only while it is sound, describes
  // the outline and has the advance; otherwise the outline is converted
  // again and the record (with its instructions) dropped.
  bool useRecord = false;
  // A composite kept as its source stored it (its components all output
  // glyphs, its advance the record's): written as those components
  // whatever the outline holds now (the editor may hold it flattened).
  bool keptComposite = copy->ttData != nullptr && !copy->ttData->keptComponents.empty() && !slant &&
                       RecordIsSound(*copy->ttData) && copy->ttData->header[0] == advance;
  if (keptComposite) {
    for (const GLYPHTTDATA::KeptComponent& k : copy->ttData->keptComponents)
      if (k.glyph < 0 || k.glyph >= glyphTotal || font->GetGlyph(k.glyph) == nullptr ||
          builder.inverse[static_cast<size_t>(k.glyph)] < 0)
        keptComposite = false;
  }
  if (keptComposite) {
    useRecord = true;
  } else if (copy->ttData != nullptr) {
    const GLYPHTTDATA& r = *copy->ttData;
    // A record vouched for by its producer is the outline itself, when it
    // is of the glyph's kind (points for a simple glyph, none for a
    // composite written as one).
    const bool vouched = r.describesOutline && (composite ? r.pointCount == 0 : r.pointCount > 0);
    if (!RecordIsSound(r) || (composite && r.pointCount > 0)) {
      say(1, GlyphLabel(source, output) + ": its stored TrueType outline is damaged and was converted again");
    } else if (r.header[0] != advance || (!composite && !vouched && !RecordMatchesOutline(r, *copy, scale)) ||
               (r.describesOutline && !vouched)) {
      if (r.instructionLength > 0)
        say(1, GlyphLabel(source, output) +
                   " was edited since it was read: its outline was converted again without its instructions");
    } else {
      useRecord = true;
    }
    if (!useRecord) {
      copy->DropTrueTypeData();
      ++reconverted;
    }
  }

  // A glyph to be hinted: a simple one with a visual program, or any
  // simple one when autohinting (with kept instructions it keeps them).
  const bool visualProgram = run.visual && copy->ttProgram != nullptr && copy->ttProgramSize > 0;
  const bool hintCandidate = run.hint != nullptr && !useRecord && !composite && copy->Count() > 1 &&
                             (visualProgram || run.autohint) && CanGetProgram(run, *copy, visualProgram);
  // Glyphs to be autohinted that nothing can give a program are named in
  // the report.
  if (run.hint != nullptr && !useRecord && !composite && copy->Count() > 1 && run.autohint && !visualProgram &&
      !hintCandidate)
    ReportUnhinted(run, output, copy.get(), "no TrueType autohinter is installed");
  if (!useRecord && copy->Count() > 0) {
    // Cubic curves are turned into quadratic pieces while the points are
    // collected (CollectOutline), closer to the curve than the glyph
    // model's conversion, which keeps point numbers for visual programs;
    // that one is used while a visual program has to survive.  Autohinted
    // glyphs keep the closer conversion: the autohinter works on the very
    // points written (HintBuiltGlyph), so hinting never changes an outline.
    if (copy->HasCurves() && copy->ttProgram != nullptr && run.visual && (visualProgram || !hintCandidate)) {
      const int code = copy->ConvertToQuadratic();
      if (code != 0) Throw(code);
    }
    if ((copy->ttProgram == nullptr || !run.visual) && !IsOuterReversed(*copy, 0)) {
      const int code = copy->ReverseAllContours();
      if (code != 0) Throw(code);
    }
  }

  // --- the TrueType glyph -----------------------------------------------------------
  const char* name = copy->GetName();
  b->hasName = name != nullptr;
  b->name = name != nullptr ? name : "";
  b->advanceWidth = static_cast<uint16_t>(advance);
  const double tangent = slant ? std::tan(font->info.reservedAngle * 3.14159265358979323846 / 180.0) : 0.0;
  if (keptComposite) {
    b->kind = 2;
    const GLYPHTTDATA& r = *copy->ttData;
    for (const GLYPHTTDATA::KeptComponent& k : r.keptComponents) {
      BuiltComponent out;
      out.verbatim = true;
      out.glyph = static_cast<uint16_t>(builder.inverse[static_cast<size_t>(k.glyph)]);
      out.flags = k.flags;
      out.dx = k.argument1;
      out.dy = k.argument2;
      out.xScale = k.xScale;
      out.yScale = k.yScale;
      out.scale01 = k.scale01;
      out.scale10 = k.scale10;
      b->components.push_back(out);
    }
    if (r.instructionLength > 0) b->instructions.assign(r.instructions, r.instructions + r.instructionLength);
    // The phantom points (xMin - side bearing) stay where the source put
    // them against its stored box, also where its side bearing and box
    // disagree: the side bearing follows the box written by the source's
    // difference (a part converted again may move the box).
    b->leftSideBearing = static_cast<int16_t>(std::clamp<int32_t>(r.header[1] - r.box.min.x, -32768, 32767));
    b->sideBearingFromBox = true;
    b->advanceHeight = static_cast<uint16_t>(r.header[2]);
    b->topSideBearing = r.header[3];
  } else if (composite) {
    b->kind = 2;
    // The stored flags word (of the glyph as read; a copy does not carry
    // its status) without two-by-two and use-my-metrics, which is decided
    // below: the first unscaled component whose glyph has this advance.
    // A glyph built from its kept TrueType record takes use-my-metrics only
    // when the record's flags had it.
    const uint16_t storedFlags = static_cast<uint16_t>((source->status & kGlyphCompositeFlags) & ~0x280u);
    bool metricsTaken = useRecord && (source->status & 0x200) == 0;
    // A composite whose parts are still those of its TrueType source (the
    // same glyphs in the same order) takes use-my-metrics where the source
    // put it (or nowhere), while those parts still have the glyph's advance.
    const TTINFO::KeptMetricsChoice* kept = nullptr;
    if (const auto it = font->tt.keptMetricsChoices.find(sourceIndex); it != font->tt.keptMetricsChoices.end()) {
      kept = &it->second;
      const int count = copy->components->Count();
      bool same = kept->parts.size() == static_cast<size_t>(count) && kept->useMyMetrics.size() == kept->parts.size();
      for (int i = 0; same && i < count; ++i) {
        const COMPONENT& c = *copy->components->At(i);
        const GLYPH* base = font->GetGlyph(c.glyph);
        same = c.glyph == kept->parts[static_cast<size_t>(i)] &&
               (!kept->useMyMetrics[static_cast<size_t>(i)] ||
                (base != nullptr && ScaleRound(base->Metrics(0).x, scale) == advance));
      }
      if (!same) kept = nullptr;
      if (kept != nullptr) metricsTaken = true;
    }
    for (int i = 0; i < copy->components->Count(); ++i) {
      const COMPONENT& c = *copy->components->At(i);
      BuiltComponent out;
      out.useMyMetrics = kept != nullptr && kept->useMyMetrics[static_cast<size_t>(i)];
      out.glyph = static_cast<uint16_t>(builder.inverse[static_cast<size_t>(c.glyph)]);
      const double ox = c.offset[0].x + (slant ? c.offset[0].y * tangent : 0.0);
      const int32_t dx = RoundAway(ox * scale), dy = RoundAway(c.offset[0].y * scale);
      if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767)
        throw BuildRefusal{GlyphLabel(source, output) + ": a component offset leaves 16 bits after scaling"};
      out.dx = static_cast<int16_t>(dx);
      out.dy = static_cast<int16_t>(dy);
      out.xScale = F2Dot14(c.scale[0][0]);
      out.yScale = F2Dot14(c.scale[0][1]);
      out.flags = static_cast<uint16_t>(storedFlags | 0x2);
      if (!metricsTaken && c.scale[0][0] == 1.0 && c.scale[0][1] == 1.0) {
        const GLYPH* base = font->GetGlyph(c.glyph);
        out.useMyMetrics = base != nullptr && ScaleRound(base->Metrics(0).x, scale) == advance;
        metricsTaken = out.useMyMetrics;
      }
      b->components.push_back(out);
    }
    if (useRecord) {
      const GLYPHTTDATA& r = *copy->ttData;
      if (r.instructionLength > 0) b->instructions.assign(r.instructions, r.instructions + r.instructionLength);
      // A vouched record's side bearing was the source's beside its own
      // box; the box written is measured again, and the side bearing
      // follows it so that the phantom points stay where they were.
      b->leftSideBearing = r.header[1];
      b->keepSideBearing = !r.describesOutline;
      b->advanceHeight = static_cast<uint16_t>(r.header[2]);
      b->topSideBearing = r.header[3];
    }
  } else if (useRecord) {
    const GLYPHTTDATA& r = *copy->ttData;
    b->kind = r.pointCount > 0 ? 1 : 0;
    b->points.reserve(static_cast<size_t>(r.pointCount));
    for (int i = 0; i < r.pointCount; ++i)
      b->points.push_back({r.points[i].x, r.points[i].y, (r.points[i].flags & 1) != 0});
    b->ends.assign(r.endPoints, r.endPoints + r.endPointCount);
    if (b->kind == 1 && r.instructionLength > 0) b->instructions.assign(r.instructions, r.instructions + r.instructionLength);
    b->leftSideBearing = r.header[1];
    b->keepSideBearing = true;
    b->advanceHeight = static_cast<uint16_t>(r.header[2]);
    b->topSideBearing = r.header[3];
    b->yPel = r.header[4] >= 2 ? static_cast<uint8_t>(std::min<int>(r.header[4], 255))
                               : (builder.devicePpems.empty() ? 1 : builder.devicePpems.back());
    ++keptRecords;
  } else {
    std::vector<BuiltPoint> points;
    if (!CollectOutline(*copy, &points, &b->ends, true))
      throw BuildRefusal{GlyphLabel(source, output) + ": its outline does not fit a TrueType glyph"};
    for (BuiltPoint& p : points) {
      double x = p.x;
      if (slant) x = std::trunc(x + p.y * tangent);
      p.x = ScaleRound(x, scale);
      p.y = ScaleRound(p.y, scale);
      if (p.x < -32768 || p.x > 32767 || p.y < -32768 || p.y > 32767)
        throw BuildRefusal{GlyphLabel(source, output) + ": a coordinate leaves 16 bits after scaling"};
    }
    b->points = std::move(points);
    b->kind = b->points.empty() ? 0 : 1;
  }
  // Vertical metrics from the vertical origin and bottom (none when the
  // origin is 0); a kept record has its own.
  const int32_t origin = copy->Metrics(0).y;
  if (!useRecord && origin != 0) {
    SRECT box;
    copy->GetExactBounds(0, &box, glyphs, glyphTotal, 0.0, 0);
    const int32_t yMax = box.IsEmpty() ? origin : box.max.y;
    b->topSideBearing = static_cast<int16_t>(std::clamp(ScaleRound(origin - yMax, scale), -32768, 32767));
    b->advanceHeight = static_cast<uint16_t>(std::clamp(ScaleRound(origin - copy->VerticalEnd(0), scale), 0, 0xFFFF));
  }
  if (run.hinting && run.keep && !b->instructions.empty()) {
    run.hintState[static_cast<size_t>(output)] = 1;
  } else {
    b->instructions.clear();
  }

  // Device widths: linear, or the stored hinted ones of a kept record.
  const bool storedWidths = useRecord && copy->ttData->extra != nullptr &&
                            copy->ttData->extraLength == static_cast<uint8_t>(builder.devicePpems.size());
  for (size_t d = 0; d < builder.devicePpems.size(); ++d) {
    const int64_t p = builder.devicePpems[d];
    int64_t w = p * advance * 64;
    w = (run.unitsPerEm / 2 + w) / run.unitsPerEm;
    uint8_t width = static_cast<uint8_t>(std::min<int64_t>((w + 32) / 64, 255));
    if (storedWidths) width = copy->ttData->extra[d];
    if (storedWidths && width != static_cast<uint8_t>(std::min<int64_t>((w + 32) / 64, 255))) nonLinearAdvances = true;
    run.deviceWidths[d][static_cast<size_t>(output)] = width;
  }
  // A stored threshold of 2 or more says the advances are not linear; the
  // fallback threshold of a record without one says nothing.
  if (useRecord && copy->ttData->header[4] >= 2) nonLinearAdvances = true;
  // The glyph's program compiled (visual, hint text or autohinter), its
  // hinted advances measured.
  if (hintCandidate && b->kind == 1 && b->instructions.empty()) {
    if (pending != nullptr) {
      pending->glyph = std::move(copy);
      pending->autohint = !visualProgram;
    } else {
      HintBuiltGlyph(run, output, copy.get(), !visualProgram, b);
    }
  }
}

namespace {

// The glyph loop with hinting threads.
//
// The calling thread converts the glyphs in order (ConvertGlyph reads the
// FONT's glyphs and components and fills the build's per-glyph records) and
// hands every glyph to be hinted over as a job; the hinting threads, and
// the calling thread while it waits, make the programs (HintOnOwnState);
// the calling thread then applies each glyph's hinting, sends its report
// lines and stores it strictly in glyph order, so the font and the report
// are those of the loop without threads.
//
// Why the threads share nothing mutable:
//  - a job's glyph is its own copy (ConvertGlyph's, handed over), and its
//    BuiltGlyph is only read by the job; the autohinter works on a glyph
//    made from those points inside the job;
//  - each thread has its own interpreter and program set
//    (MakeHintWorkerState, made before the threads start);
//  - the FONT is only read while the loop runs: its zones, stems, blue
//    values, TrueType flags and export options (the autohinter, the
//    interpreter's zones), which nothing changes after SetUpHinting, and
//    the engine preferences, which only the calling thread's callers set;
//    the jobs never read another glyph of the FONT (composites and
//    glyphs kept from their records are never hinted), so the node
//    indexes a glyph builds for itself on reading stay the calling
//    thread's;
//  - the engine's hinting code keeps no process-wide state but the
//    installed services, read under their lock (engine/hinting/README.md);
//  - the build's records (device widths, hint states, counts, boxes, the
//    report) are written by the calling thread alone: HintOnOwnState
//    writes only its outcome, ApplyHint runs on the calling thread;
//  - a slot passes between threads under the queue's lock (job taken, job
//    done), which orders the writes of one before the reads of the other.
class HintingThreads {
 public:
  struct Job {
    int32_t output = 0;
    GLYPH* glyph = nullptr;
    bool autohint = false;
    const BuiltGlyph* built = nullptr;
    HintOutcome* outcome = nullptr;
    bool* done = nullptr;
  };

  HintingThreads(const BuildRun& run, int32_t count) : run_(run) {
    std::vector<HintWorkerStatePtr> states;
    for (int32_t i = 0; i < count; ++i) states.push_back(MakeHintWorkerState(run));
    states_ = std::move(states);
    // A thread the system refuses leaves its share to the others (the
    // calling thread runs whatever is queued while it waits).
    for (HintWorkerStatePtr& state : states_) {
      try {
        threads_.emplace_back([this, s = state.get()](std::stop_token stop) { Serve(stop, s); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  // Stops and joins the threads before the slots they might be writing go.
  ~HintingThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    for (std::jthread& t : threads_) t.request_stop();
    work_.notify_all();
    threads_.clear();
  }
  HintingThreads(const HintingThreads&) = delete;
  HintingThreads& operator=(const HintingThreads&) = delete;

  // Queues a job.  A sleeping thread is woken once every few jobs, not
  // for each: a thread drains the queue before it sleeps again, and a wake
  // (a system call and a switch) per glyph costs about what a small
  // glyph's hinting does.
  void Submit(const Job& job) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(job);
      if (++unannounced_ >= kWakeEvery) {
        unannounced_ = 0;
        wake = true;
      }
    }
    if (wake) work_.notify_one();
  }

  // Waits until *done, running queued jobs on the calling thread's own
  // state (the build's) meanwhile; jobs queued but not yet announced wake
  // the threads first.
  void WaitFor(const bool* done) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!*done && unannounced_ > 0 && jobs_.size() > 1) {
      unannounced_ = 0;
      lock.unlock();
      work_.notify_all();
      lock.lock();
    }
    while (!*done) {
      if (!jobs_.empty()) {
        RunFirstJob(lock, nullptr);
      } else {
        finished_.wait(lock);
      }
    }
  }

  // The deepest stacks of the threads' programs, into the build's.
  void Merge(BuildRun& run) const {
    for (const HintWorkerStatePtr& state : states_) MergeHintWorkerState(run, *state);
  }

 private:
  void Serve(const std::stop_token& stop, HintWorkerState* state) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, stop, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_ || stop.stop_requested()) return;
      RunFirstJob(lock, state);
    }
  }

  // Takes the first queued job and hints its glyph with `state` (the
  // build's own when null) outside the lock; the lock is held again after.
  void RunFirstJob(std::unique_lock<std::mutex>& lock, HintWorkerState* state) {
    const Job job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    HintOnOwnState(run_, state, job.output, job.glyph, job.autohint, *job.built, job.outcome);
    lock.lock();
    *job.done = true;
    finished_.notify_all();
  }

  static constexpr int32_t kWakeEvery = 8;
  const BuildRun& run_;
  std::vector<HintWorkerStatePtr> states_;
  int32_t unannounced_ = 0;  // jobs queued since a thread was last woken
  std::mutex mutex_;
  std::condition_variable_any work_;  // wakes on a stop request too
  std::condition_variable finished_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined first
};

struct GlyphSlot {
  const GLYPH* source = nullptr;
  BuiltGlyph b;
  PendingHint pending;
  HintOutcome outcome;
  bool done = false;
  // ConvertGlyph's report lines (context, level, text), held back until
  // the glyph's turn.
  std::vector<std::tuple<std::string, int32_t, std::string>> messages;
  std::exception_ptr failure;  // ConvertGlyph's
  int32_t keptRecords = 0, reconverted = 0;  // what the glyph added to the counts
};

}  // namespace

namespace {

// The serial loop's body for output glyph k after its conversion: stored,
// its side bearing noted, the progress told.
void StoreConverted(BuildRun& run, int32_t k, const GLYPH* source, const BuiltGlyph& b) {
  TTF_BUILDER& builder = *run.builder;
  std::string why;
  if (!StoreGlyph(run.ttf, k, b, &why)) throw BuildRefusal{GlyphLabel(source, k) + ": " + why};
  run.keptSideBearing[static_cast<size_t>(k)] = b.sideBearingFromBox ? 2 : b.keepSideBearing ? 1 : 0;
  if (k % 5 == 0 && run.progress != nullptr && run.progress(run.progressContext, 1, k) != 0)
    builder.status = kTtBuildCancelled;
}

void ConvertGlyphsWithThreads(BuildRun& run, const GLYPH* spare, int32_t threads) {
  TTF_BUILDER& builder = *run.builder;
  const int32_t count = builder.glyphCount;
  // Glyphs converted ahead of the one being stored: enough to keep every
  // thread busy, few enough to hold little memory.
  const int32_t window = std::max<int32_t>(64, 32 * (threads + 1));
  std::vector<GlyphSlot> slots(static_cast<size_t>(window));
  // ConvertGlyph's report lines go to the slot being converted; the lines
  // of the glyph being stored go straight through.
  EngineMessageSink sink = builder.messageSink;
  std::vector<std::tuple<std::string, int32_t, std::string>>* capture = nullptr;
  struct SinkRestore {
    TTF_BUILDER& builder;
    EngineMessageSink sink;
    ~SinkRestore() { builder.messageSink = std::move(sink); }
  } restore{builder, sink};
  builder.messageSink = [&sink, &capture](const std::string& context, int level, const std::string& text) {
    if (capture != nullptr) capture->emplace_back(context, level, text);
    else if (sink) sink(context, level, text);
  };
  int32_t converted = 0, stored = 0;
  // Glyphs converted ahead of a cancel or a failure count for nothing: what
  // they added to the counts is taken back (their report lines were never
  // sent; the build's records they filled are not written out).
  struct Uncount {
    BuildRun& run;
    const std::vector<GlyphSlot>& slots;
    const int32_t& stored;
    const int32_t& converted;
    ~Uncount() {
      for (int32_t k = stored; k < converted; ++k) {
        const GlyphSlot& slot = slots[static_cast<size_t>(k) % slots.size()];
        run.keptRecords -= slot.keptRecords;
        run.reconverted -= slot.reconverted;
        for (const auto& line : slot.messages) {
          if (std::get<1>(line) == 1) --run.builder->warnings;
          if (std::get<1>(line) >= 2) --run.builder->errors;
        }
      }
    }
  } uncount{run, slots, stored, converted};
  HintingThreads pool(run, threads);  // after the slots: gone before them

  bool stop = false;
  while (stored < count && builder.status == kTtBuildOk) {
    while (!stop && converted < count && converted - stored < window) {
      const int32_t k = converted++;
      GlyphSlot& slot = slots[static_cast<size_t>(k % window)];
      slot = GlyphSlot{};
      slot.source = k == 0 && spare != nullptr ? spare : run.font->GetGlyph(builder.order[static_cast<size_t>(k)]);
      const int32_t kept = run.keptRecords, again = run.reconverted;
      capture = &slot.messages;
      try {
        if (slot.source != nullptr) ConvertGlyph(run, k, slot.source, &slot.b, &slot.pending);
      } catch (...) {
        slot.failure = std::current_exception();
        stop = true;
      }
      capture = nullptr;
      slot.keptRecords = run.keptRecords - kept;
      slot.reconverted = run.reconverted - again;
      if (!slot.failure && slot.pending.glyph != nullptr)
        pool.Submit({k, slot.pending.glyph.get(), slot.pending.autohint, &slot.b, &slot.outcome, &slot.done});
    }
    if (stored >= converted) break;
    const int32_t k = stored++;
    GlyphSlot& slot = slots[static_cast<size_t>(k % window)];
    for (const auto& [context, level, text] : slot.messages)
      if (sink) sink(context, level, text);
    if (slot.failure) std::rethrow_exception(slot.failure);
    if (slot.pending.glyph != nullptr) {
      pool.WaitFor(&slot.done);
      ApplyHint(run, k, slot.outcome, &slot.b);
      slot.pending.glyph.reset();
    }
    StoreConverted(run, k, slot.source, slot.b);
  }
  pool.Merge(run);
}

// The glyph loop of a large font with nothing to hint, over the
// processors: the glyphs are converted in any order by the calling thread
// and the others, each into its own slot, and stored strictly in glyph
// order by the calling thread alone, which sends each glyph's report
// lines and adds its counts as it stores it, so that the font, the report
// and a cancel or a refusal are those of the loop on one thread.
//
// Why the threads share nothing mutable: ConvertGlyph works on its own
// copy of the glyph and only reads the FONT (its glyphs, components, and
// TrueType records, which nothing changes while the loop runs; every
// node index a reading would build is built before the threads start) and
// the builder's order and scale; it writes its slot, its effects and the
// glyph's own entries of the device widths and hint states.  A slot is
// handed over by its ready flag (release, then acquire).  Glyphs
// converted ahead of a cancel or a refusal count for nothing: their
// effects are never applied, and the build writes nothing.
void ConvertGlyphsSpread(BuildRun& run, const GLYPH* spare, int32_t threads) {
  TTF_BUILDER& builder = *run.builder;
  const int32_t count = builder.glyphCount;
  struct Slot {
    BuiltGlyph b;
    ConvertEffects effects;
    std::exception_ptr failure;
    std::atomic<bool> ready{false};
  };
  std::vector<Slot> slots(static_cast<size_t>(count));
  const auto sourceOf = [&](int32_t k) -> const GLYPH* {
    return k == 0 && spare != nullptr ? spare : run.font->GetGlyph(builder.order[static_cast<size_t>(k)]);
  };
  const auto convert = [&](int32_t k) {
    Slot& slot = slots[static_cast<size_t>(k)];
    try {
      if (const GLYPH* source = sourceOf(k)) ConvertGlyph(run, k, source, &slot.b, nullptr, &slot.effects);
    } catch (...) {
      slot.failure = std::current_exception();
    }
    slot.ready.store(true, std::memory_order_release);
    slot.ready.notify_one();
  };
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  // Takes the next glyph nobody has taken; false when none is left.
  const auto convertNext = [&] {
    if (stop.load(std::memory_order_relaxed)) return false;
    const int32_t k = next.fetch_add(1, std::memory_order_relaxed);
    if (k >= count) return false;
    convert(k);
    return true;
  };
  // Stops and joins the threads before the slots they write go (also when
  // a glyph's failure leaves the loop).
  struct Others {
    std::atomic<bool>& stop;
    std::vector<std::jthread> threads;
    ~Others() {
      stop.store(true, std::memory_order_relaxed);
      threads.clear();
    }
  } others{stop, {}};
  // A thread the system refuses leaves its share to the others.
  for (int32_t i = 1; i < threads; ++i) {
    try {
      others.threads.emplace_back([&convertNext] {
        while (convertNext()) {
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  for (int32_t k = 0; k < count && builder.status == kTtBuildOk; ++k) {
    Slot& slot = slots[static_cast<size_t>(k)];
    // A glyph not converted yet: the calling thread converts the next
    // ones meanwhile, and waits once every glyph is taken.  A glyph taken
    // is always converted, so the wait ends.
    while (!slot.ready.load(std::memory_order_acquire))
      if (!convertNext()) slot.ready.wait(false, std::memory_order_acquire);
    for (auto& [level, text] : slot.effects.messages) builder.Message(level, text);
    run.keptRecords += slot.effects.keptRecords;
    run.reconverted += slot.effects.reconverted;
    if (slot.effects.nonLinearAdvances) run.nonLinearAdvances = true;
    if (slot.failure) std::rethrow_exception(slot.failure);
    StoreConverted(run, k, sourceOf(k), slot.b);
    slot.b = BuiltGlyph{};  // stored: its points are no longer needed
  }
}

}  // namespace

void RunGlyphLoop(BuildRun& run) {
  TTF_BUILDER& builder = *run.builder;
  FONT* font = run.font;
  run.hintState.assign(static_cast<size_t>(run.totalGlyphs), 0);
  run.keptSideBearing.assign(static_cast<size_t>(run.totalGlyphs), 0);
  std::unique_ptr<GLYPH> spare;
  if (run.spacer) {
    spare.reset(new GLYPH(1));
    spare->SetName(".notdef", 0);
    spare->Metrics(0).x = static_cast<int16_t>(ScaleRound(run.fontEm, 0.5));
  }
  // Without hinting, a large font's glyphs are converted over the
  // processors (hintThreads counts the loop's threads: 1 keeps it on the
  // calling one).
  const int32_t spreadThreads =
      builder.hintThreads > 0 ? builder.hintThreads : std::min(UsableProcessorCount(), 8);
  if (const int32_t threads = HintThreadCount(run); threads > 0) {
    ConvertGlyphsWithThreads(run, spare.get(), threads);
  } else if (run.hint == nullptr && spreadThreads > 1 && SpreadGlyphs(static_cast<size_t>(builder.glyphCount)) &&
             font->IndexEveryGlyph()) {
    ConvertGlyphsSpread(run, spare.get(), spreadThreads);
  } else {
    for (int32_t k = 0; k < builder.glyphCount && builder.status == kTtBuildOk; ++k) {
      const GLYPH* source = k == 0 && spare != nullptr ? spare.get() : font->GetGlyph(builder.order[static_cast<size_t>(k)]);
      BuiltGlyph b;
      if (source != nullptr) ConvertGlyph(run, k, source, &b);
      StoreConverted(run, k, source, b);
    }
  }
  // Composite widths: a composite whose first component's glyph has its
  // advance takes that glyph's width in every device record.
  if ((run.options & TTB_COMPOSITE_WIDTHS) && builder.status == kTtBuildOk) {
    for (int32_t k = 0; k < builder.glyphCount; ++k) {
      const GlyphFacts f = FactsOf(run.ttf, k);
      if (f.kind != 2 || f.firstComponent >= builder.glyphCount) continue;
      if (FactsOf(run.ttf, f.firstComponent).advanceWidth != f.advanceWidth) continue;
      for (auto& widths : run.deviceWidths) widths[static_cast<size_t>(k)] = widths[f.firstComponent];
    }
  }
  if (builder.status == kTtBuildOk) FinishHinting(run);
  if (run.keptRecords > 0 && run.reconverted > 0)
    builder.Message(0, std::to_string(run.reconverted) + " glyphs were converted again from their outlines");
}

namespace {

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int8_t Clamp8(int v) { return static_cast<int8_t>(std::clamp(v, -128, 127)); }

// A raw table of tag with bytes (replacing one of that kind).
void SetRawTable(TTF* ttf, int32_t kind, const std::vector<uint8_t>& bytes) {
  ttf->RemoveTable(kind);
  auto* table = new TTF_TABLE(TableKindTag(kind), ttf, 0, 0, 0);
  if (table->SetRawData(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0 || ttf->AddTable(kind, table) == 0) {
    delete table;
    Throw(kErrNoMemory);
  }
  table->status = kTTModified;
}

}  // namespace

// Embedded bitmaps: EBDT glyphs in format 1 (small metrics, byte-aligned
// rows, 1 = ink) and an EBLC with one strike per ppem, each one index
// subtable of format 1 over its first to last glyph (glyphs without a
// bitmap take no bytes).  A glyph's strike holds its rows bottom first with
// ink as 1 bits, its offset the left column (x) and the bottom row (y), as
// the TrueType, BDF and suitcase code and the editor's conversion keep
// them; EBDT wants the rows top first and the top row's height above the
// baseline (the bottom row plus the height).
void BuildBitmaps(BuildRun& run) {
  if (!(run.options & TTB_BITMAPS) || run.spacer || run.builder->status != kTtBuildOk) return;
  std::map<int, std::vector<BuiltBitmap>> strikes;
  for (int32_t k = 0; k < run.builder->glyphCount; ++k) {
    const GLYPH* g = run.font->GetGlyph(run.builder->order[static_cast<size_t>(k)]);
    if (g == nullptr) continue;
    for (int i = 0; i < g->bitmaps.Count(); ++i) {
      const GLYPHBITMAP* b = g->bitmaps.At(i);
      if (b->size < 1 || b->size > 255 || b->image == nullptr || b->image->IsEmpty()) continue;
      const IMAGE& image = *b->image;
      if (image.Width() > 255 || image.Height() > 255) {
        run.builder->Message(1, GlyphLabel(g, k) + ": a bitmap larger than 255 pixels was left out");
        continue;
      }
      BuiltBitmap out;
      out.glyph = static_cast<uint16_t>(k);
      out.ppem = static_cast<uint8_t>(b->size);
      out.width = static_cast<uint8_t>(image.Width());
      out.height = static_cast<uint8_t>(image.Height());
      out.bearingX = Clamp8(b->offset.x);
      out.bearingY = Clamp8(b->offset.y + image.Height());
      out.advance = static_cast<uint8_t>(std::clamp<int>(b->advance.x, 0, 255));
      out.rowBytes = static_cast<uint16_t>((image.Width() + 7) / 8);
      for (int y = image.Height() - 1; y >= 0; --y)
        for (int x0 = 0; x0 < image.Width(); x0 += 8) {
          uint8_t byte = 0;
          for (int x = x0; x < x0 + 8 && x < image.Width(); ++x)
            if (image.GetPixel(x, y) != 0) byte |= static_cast<uint8_t>(0x80 >> (x - x0));
          out.rows.push_back(byte);
        }
      auto& list = strikes[b->size];
      if (list.empty() || list.back().glyph != out.glyph) list.push_back(std::move(out));
    }
  }
  if (strikes.empty()) return;
  std::vector<uint8_t> ebdt, eblc;
  Put(ebdt, 0x00020000, 4);
  Put(eblc, 0x00020000, 4);
  Put(eblc, static_cast<uint32_t>(strikes.size()), 4);
  std::vector<uint8_t> tail;  // index subtable arrays and subtables, after the size tables
  const uint32_t tailStart = 8 + 48 * static_cast<uint32_t>(strikes.size());
  for (const auto& [ppem, list] : strikes) {
    const uint16_t first = list.front().glyph, last = list.back().glyph;
    const uint32_t arrayOffset = tailStart + static_cast<uint32_t>(tail.size());
    const uint32_t dataStart = static_cast<uint32_t>(ebdt.size());
    std::vector<uint32_t> offsets(static_cast<size_t>(last - first) + 2, 0);
    size_t next = 0;
    int ascender = 0, descender = 0, widthMax = 0;
    for (uint32_t glyph = first; glyph <= last; ++glyph) {
      offsets[glyph - first] = static_cast<uint32_t>(ebdt.size()) - dataStart;
      if (next < list.size() && list[next].glyph == glyph) {
        const BuiltBitmap& b = list[next++];
        Put(ebdt, b.height, 1);
        Put(ebdt, b.width, 1);
        Put(ebdt, static_cast<uint8_t>(b.bearingX), 1);
        Put(ebdt, static_cast<uint8_t>(b.bearingY), 1);
        Put(ebdt, b.advance, 1);
        ebdt.insert(ebdt.end(), b.rows.begin(), b.rows.end());
        ascender = std::max<int>(ascender, b.bearingY);
        descender = std::min<int>(descender, b.bearingY - b.height);
        widthMax = std::max<int>(widthMax, b.width);
      }
    }
    offsets.back() = static_cast<uint32_t>(ebdt.size()) - dataStart;
    // The size table.
    Put(eblc, arrayOffset, 4);
    Put(eblc, 8 + 8 + 4 * static_cast<uint32_t>(offsets.size()), 4);
    Put(eblc, 1, 4);
    Put(eblc, 0, 4);
    for (int direction = 0; direction < 2; ++direction) {
      Put(eblc, static_cast<uint8_t>(Clamp8(ascender)), 1);
      Put(eblc, static_cast<uint8_t>(Clamp8(descender)), 1);
      Put(eblc, static_cast<uint32_t>(widthMax), 1);
      Put(eblc, 1, 1);  // caret slope numerator
      Put(eblc, 0, 1);  // denominator
      for (int i = 0; i < 7; ++i) Put(eblc, 0, 1);
    }
    Put(eblc, first, 2);
    Put(eblc, last, 2);
    Put(eblc, static_cast<uint32_t>(ppem), 1);
    Put(eblc, static_cast<uint32_t>(ppem), 1);
    Put(eblc, 1, 1);  // bit depth
    Put(eblc, 1, 1);  // horizontal metrics
    // The index subtable array (one entry) and its subtable of format 1.
    Put(tail, first, 2);
    Put(tail, last, 2);
    Put(tail, 8, 4);
    Put(tail, 1, 2);
    Put(tail, 1, 2);
    Put(tail, dataStart, 4);
    for (uint32_t o : offsets) Put(tail, o, 4);
  }
  eblc.insert(eblc.end(), tail.begin(), tail.end());
  SetRawTable(run.ttf, kKindEBDT, ebdt);
  SetRawTable(run.ttf, kKindEBLC, eblc);
}

}  // namespace eng
