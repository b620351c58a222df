// The converter's glyph steps: metrics, components (kept, or decomposed
// when the engine cannot express them), TrueType data and outlines, with
// the map from TrueType points to the nodes they became.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/memory.h"
#include "kip/engine/processors.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/truetype/ttf_converter.h"
#include "ttf_converter_internal.h"

namespace eng {

namespace {

double F2Dot14ToDouble(int16_t v) { return v / 16384.0; }

struct DXY {
  double x = 0;
  double y = 0;
};

IPOINT Rounded(const DXY& p) { return IPOINT(ConverterRound(p.x), ConverterRound(p.y)); }

// Raises each quadratic piece of a TrueType contour to its exact cubic:
// controls (P0 + 2Q) / 3 and (P1 + 2Q) / 3, on-curve points implied
// halfway between consecutive off-curve points.  Sends MoveTo, LineTo,
// CurveTo and ClosePath to the builder.
class QuadToCubic {
 public:
  explicit QuadToCubic(SIMPLE_ITERATOR* out) : out_(out) {}

  void Start(const TTPOINT& p) {
    start_ = cur_ = DXY{double(p.x), double(p.y)};
    pending_ = false;
    const IPOINT q = Rounded(start_);
    out_->MoveTo(&q, 0);
  }
  // Answers true when the point produced a node of its own.
  bool Add(const TTPOINT& p) {
    const DXY q{double(p.x), double(p.y)};
    if ((p.flags & 1) != 0) {
      if (pending_) {
        Piece(q);
      } else {
        const IPOINT e = Rounded(q);
        out_->LineTo(&e);
      }
      cur_ = q;
      pending_ = false;
      return true;
    }
    if (pending_) {
      const DXY mid{(control_.x + q.x) / 2, (control_.y + q.y) / 2};
      Piece(mid);
      cur_ = mid;
    }
    control_ = q;
    pending_ = true;
    return false;
  }
  void Finish() {
    if (pending_) Piece(start_);
    pending_ = false;
    out_->ClosePath();
  }

 private:
  void Piece(const DXY& end) {
    CURVE c;
    c.p0 = Rounded(cur_);
    c.p1 = Rounded(DXY{(cur_.x + 2 * control_.x) / 3, (cur_.y + 2 * control_.y) / 3});
    c.p2 = Rounded(DXY{(end.x + 2 * control_.x) / 3, (end.y + 2 * control_.y) / 3});
    c.p3 = Rounded(end);
    out_->CurveTo(&c);
  }

  SIMPLE_ITERATOR* out_;
  DXY start_, cur_, control_;
  bool pending_ = false;
};

}  // namespace

std::string CleanGlyphName(const std::string& name) {
  std::string out = name.substr(0, 255);
  for (char& c : out)
    if (std::strchr("-= \\/()[],:;`\"'%$!<>|", c) != nullptr && c != 0) c = '_';
  if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
  return out;
}

void TTF_CONVERTER::ReadGlyphTrueTypeData(GLYPH* glyph, const TTGLYPH* tt) {
  if (tt->kind == TTGLYPH::kEmpty) return;
  glyph->ClearTrueTypeHints();
  auto data = std::make_unique<GLYPHTTDATA>();
  data->header[0] = static_cast<int16_t>(tt->advanceWidth);
  data->header[1] = tt->leftSideBearing;
  data->header[2] = static_cast<int16_t>(tt->advanceHeight);
  data->header[3] = tt->topSideBearing;
  data->header[4] = tt->yPel;
  data->box.min = SPOINT(tt->xMin, tt->yMin);
  data->box.max = SPOINT(tt->xMax, tt->yMax);
  if (tt->contourCount > 0 && tt->endPoints != nullptr) {
    data->endPoints = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * static_cast<size_t>(tt->contourCount)));
    if (data->endPoints == nullptr) Throw(kErrNoMemory);
    std::memcpy(data->endPoints, tt->endPoints, sizeof(uint16_t) * static_cast<size_t>(tt->contourCount));
    data->endPointCount = tt->contourCount;
  }
  if (tt->pointCount > 0 && tt->pointCount <= kPointTableSize && tt->points != nullptr) {
    data->points = static_cast<TTPOINT*>(MemAlloc(sizeof(TTPOINT) * static_cast<size_t>(tt->pointCount)));
    if (data->points == nullptr) Throw(kErrNoMemory);
    std::memcpy(data->points, tt->points, sizeof(TTPOINT) * static_cast<size_t>(tt->pointCount));
    data->pointCount = static_cast<int16_t>(tt->pointCount);
  }
  if (tt->instructionLength > 0 && tt->instructionLength < 30000 && tt->instructions != nullptr) {
    data->instructions = static_cast<uint8_t*>(MemAlloc(tt->instructionLength));
    if (data->instructions == nullptr) Throw(kErrNoMemory);
    std::memcpy(data->instructions, tt->instructions, tt->instructionLength);
    data->instructionLength = static_cast<int16_t>(tt->instructionLength);
  }
  glyph->ttData = data.release();
}

TTF_CONVERTER::Scratch::Scratch()
    : points(new TTPOINT[kPointTableSize]), moved(new TTPOINT[kPointTableSize]), ends(new uint16_t[kPointTableSize]) {}

bool TTF_CONVERTER::OutlineOf(GLYPH* glyph, const TTGLYPH* tt, uint32_t flags, TTPointMap* map, Scratch& scratch,
                              std::vector<std::string>* glyphNotes) {
  TTPOINT* pts = scratch.points.get();
  uint16_t* ends = scratch.ends.get();
  int32_t n = tt->ScaledPoints(pts, kPointTableSize);
  if (n <= 0 || tt->endPoints == nullptr || tt->contourCount <= 0) return false;
  const int32_t contours = std::min<int32_t>(tt->contourCount, kPointTableSize);
  std::copy(tt->endPoints, tt->endPoints + contours, ends);
  // Which TrueType point each entry of the table is (-1 for an inserted
  // point).
  std::vector<int32_t> source(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) source[static_cast<size_t>(i)] = i;
  if (map != nullptr) {
    map->nodeOfPoint.assign(static_cast<size_t>(n), -1);
    map->contourEnds.assign(tt->endPoints, tt->endPoints + contours);
  }

  // Every contour starts on an on-curve point.
  int32_t first = 0;
  int32_t usable = 0;  // contours whose end points lie inside the table
  for (int32_t c = 0; c < contours; ++c) {
    const int32_t last = ends[c];
    if (last >= n || last < first) break;
    usable = c + 1;
    int32_t on = -1;
    for (int32_t i = first; i <= last && on < 0; ++i)
      if ((pts[i].flags & 1) != 0) on = i;
    if (on == first) {
      // nothing to do
    } else if (on < 0 && last > first) {
      if (n >= kPointTableSize) {
        // No room for the inserted point: the glyph loses its outline
        // rather than writing past the table.
        glyphNotes->push_back("glyph " + std::to_string(tt->index) +
                              ": outline dropped, no room to start a contour on-curve");
        return false;
      }
      TTPOINT mid;
      mid.flags = 1;
      mid.x = static_cast<int16_t>((int32_t{pts[first].x} + pts[last].x) / 2);
      mid.y = static_cast<int16_t>((int32_t{pts[first].y} + pts[last].y) / 2);
      std::memmove(pts + first + 1, pts + first, sizeof(TTPOINT) * static_cast<size_t>(n - first));
      pts[first] = mid;
      source.insert(source.begin() + first, -1);
      ++n;
      for (int32_t k = c; k < contours; ++k) ends[k] = static_cast<uint16_t>(ends[k] + 1);
    } else if (on > first) {
      // The points before the first on-curve one move behind the last.
      const int32_t lead = on - first;
      std::copy(pts + first, pts + on, scratch.moved.get());
      std::memmove(pts + first, pts + on, sizeof(TTPOINT) * static_cast<size_t>(last + 1 - on));
      std::copy(scratch.moved.get(), scratch.moved.get() + lead, pts + last + 1 - lead);
      std::rotate(source.begin() + first, source.begin() + on, source.begin() + last + 1);
    }
    first = ends[c] + 1;
  }

  SIMPLE_ITERATOR builder(glyph);
  QuadToCubic cubic(&builder);
  const bool toCubic = (flags & kConvertToCubic) != 0;
  const bool reverse = (flags & kConvertReverse) != 0;
  first = 0;
  for (int32_t c = 0; c < usable; ++c) {
    const int32_t last = ends[c];
    if (last >= n) break;
    const int32_t count = last - first + 1;
    if (count >= 2) {
      const int32_t moveNode = glyph->Count();
      auto record = [&](int32_t at, bool made) {
        const int32_t original = source[static_cast<size_t>(at)];
        if (map != nullptr && original >= 0 && made) map->nodeOfPoint[static_cast<size_t>(original)] = builder.lastIndex;
      };
      if (toCubic) cubic.Start(pts[first]);
      else {
        const IPOINT p(pts[first].x, pts[first].y);
        builder.MoveTo(&p, 0);
      }
      record(first, true);
      for (int32_t k = 1; k < count; ++k) {
        const int32_t at = reverse ? last - (k - 1) : first + k;
        bool made = true;
        if (toCubic) {
          made = cubic.Add(pts[at]);
        } else {
          const IPOINT p(pts[at].x, pts[at].y);
          builder.PointTo(&p, static_cast<int>(pts[at].flags & 1));
        }
        record(at, made);
      }
      if (toCubic) cubic.Finish();
      else builder.ClosePath();
      // A closing node the builder removed points back to the contour start.
      if (map != nullptr)
        for (int32_t& node : map->nodeOfPoint)
          if (node >= glyph->Count()) node = moveNode;
    }
    first = last + 1;
  }
  glyph->Compact(1);
  return glyph->Error() == 0;
}

namespace {
// Releases a lazy glyph's outline loaded for a conversion, however it ends.
struct Unloader {
  TTGLYPH* g;
  bool on;
  ~Unloader() {
    if (on) g->Unload();
  }
};

// The left phantom point of a glyph (xMin - lsb, in file units): TrueType
// rasterizers put the glyph's origin there, so its outline is drawn moved
// by lsb - xMin.  A composite takes that of its last component with
// use-my-metrics, else its own; its parts are not moved by their own.
int32_t LeftPhantom(TTF* container, int32_t glyphCount, int32_t index, int depth) {
  auto* g = static_cast<TTGLYPH*>(container->Glyph(index));
  if (g == nullptr) return 0;
  // The box and kind are read with the glyph's header; only a composite's
  // components need its outline.
  const bool load = g->kind == TTGLYPH::kComposite && !g->resident && !g->loaded;
  if (load) g->Load(true);
  int32_t phantom = int32_t{g->xMin} - g->leftSideBearing;
  int32_t from = -1;  // the last use-my-metrics component's glyph
  if (g->kind == TTGLYPH::kComposite && depth < kMaxComponentDepth) {
    for (int32_t k = g->componentCount - 1; k >= 0 && from < 0; --k) {
      const TTCOMPONENT& c = g->components[k];
      if ((c.flags & kUseMyMetrics) != 0 && c.glyphIndex < glyphCount && c.glyphIndex != index) from = c.glyphIndex;
    }
  }
  if (load) g->Unload();
  // One glyph a level, so a hostile font costs at most the depth limit.
  return from >= 0 ? LeftPhantom(container, glyphCount, from, depth + 1) : phantom;
}
}  // namespace

GLYPH* TTF_CONVERTER::ConvertGlyph(FONT* font, int32_t index, uint32_t flags, int depth, uint16_t* path) {
  auto glyph = std::make_unique<GLYPH>(1);
  auto* tt = static_cast<TTGLYPH*>(container_->Glyph(index));
  if (tt == nullptr) return glyph.release();
  const bool loadHere = !tt->resident && !tt->loaded;
  if (loadHere) tt->Load(true);
  Unloader unloader{tt, loadHere};

  ReadGlyphMetrics(glyph.get(), tt);
  if (tt->kind == TTGLYPH::kEmpty) return glyph.release();
  path[depth] = static_cast<uint16_t>(index);

  if (tt->kind == TTGLYPH::kComposite && (flags & kConvertDecompose) == 0 && tt->componentCount > 0) {
    bool decompose = (tt->components[0].flags & kArgsAreXY) == 0;
    bool pointMatching = false;
    for (int32_t k = 0; k < tt->componentCount && !decompose; ++k) {
      const TTCOMPONENT& c = tt->components[k];
      if ((c.flags & kHaveTwoByTwo) != 0 && (c.scale01 != 0 || c.scale10 != 0)) decompose = true;
      if (c.glyphIndex >= glyphCount_ || container_->Glyph(c.glyphIndex) == nullptr) decompose = true;
      if ((c.flags & kArgsAreXY) == 0) pointMatching = true;
    }
    if (!decompose) {
      auto list = std::make_unique<COMPONENTLIST>();
      // The glyph read alone is drawn moved by lsb - xMin (its left phantom
      // point at the origin), as a simple glyph's points are: every part
      // moves with it.  A nested composite's own phantom point does not
      // count.
      const double moved = depth == 0 ? -double(LeftPhantom(container_.get(), glyphCount_, index, 0)) : 0.0;
      std::vector<TTPOINT> composite;  // the composite's points so far (point matching)
      for (int32_t k = 0; k < tt->componentCount && !decompose; ++k) {
        const TTCOMPONENT& c = tt->components[k];
        // A component leading back into a glyph being converted, or nested
        // too deep, is dropped.
        bool cycle = depth + 1 > kMaxComponentDepth;
        for (int d = 0; d <= depth && !cycle; ++d) cycle = path[d] == c.glyphIndex;
        if (cycle) {
          notes.push_back("glyph " + std::to_string(index) + ": component " + std::to_string(c.glyphIndex) +
                          " dropped (cycle or nesting deeper than 16)");
          continue;
        }
        auto* part = static_cast<TTGLYPH*>(container_->Glyph(c.glyphIndex));
        // A part's kind and box come with its header: its points are read
        // only when a component is placed by matching points; a composite
        // part is read by its own conversion below.
        const bool partLoad = pointMatching && !part->resident && !part->loaded;
        if (partLoad) part->Load(true);
        Unloader partUnloader{part, partLoad};
        double sx = 1.0, sy = 1.0;
        if ((c.flags & kHaveScale) != 0) sx = sy = F2Dot14ToDouble(c.scale);
        if ((c.flags & (kHaveXYScale | kHaveTwoByTwo)) != 0) {
          sx *= F2Dot14ToDouble(c.xScale);
          sy *= F2Dot14ToDouble(c.yScale);
        }
        DXY e;
        if ((c.flags & kArgsAreXY) != 0) {
          e = DXY{c.argument1 * c.OffsetScaleX(), c.argument2 * c.OffsetScaleY()};
        } else if (part->kind == TTGLYPH::kSimple && c.argument1 >= 0 && c.argument2 >= 0 &&
                   static_cast<size_t>(c.argument1) < composite.size() && c.argument2 < part->pointCount &&
                   part->points != nullptr) {
          const TTPOINT& a = composite[static_cast<size_t>(c.argument1)];
          const TTPOINT& b = part->points[c.argument2];
          e = DXY{double(a.x) - ConverterRound(b.x * sx), double(a.y) - ConverterRound(b.y * sy)};
        }
        if (part->kind == TTGLYPH::kComposite) {
          std::unique_ptr<GLYPH> nested(ConvertGlyph(font, c.glyphIndex, flags, depth + 1, path));
          if (nested->Count() > 0 || nested->components == nullptr) {
            decompose = true;
            break;
          }
          // A nested part whose offset, scaled by this component, falls
          // between units cannot be placed as a component exactly (FreeType
          // rounds each scaled point): the composite is decomposed instead.
          bool whole = true;
          for (int32_t j = 0; j < nested->components->Count() && whole; ++j) {
            const COMPONENT& inner = *nested->components->At(j);
            const double nx = inner.offset[0].x * sx, ny = inner.offset[0].y * sy;
            whole = nx == std::floor(nx) && ny == std::floor(ny);
          }
          if (!whole) {
            decompose = true;
            break;
          }
          for (int32_t j = 0; j < nested->components->Count(); ++j) {
            COMPONENT inner = *nested->components->At(j);
            // The nested part's offset goes through this component's
            // scales; this component's offset is added unscaled.
            inner.scale[0][0] *= sx;
            inner.scale[0][1] *= sy;
            inner.offset[0] = SPOINT(ConverterRound(inner.offset[0].x * sx + (e.x + moved) * scale),
                                     ConverterRound(inner.offset[0].y * sy + e.y * scale));
            list->Append(&inner);
          }
        } else {
          if (pointMatching && part->kind == TTGLYPH::kSimple && part->points != nullptr) {
            for (int32_t j = 0; j < part->pointCount; ++j) {
              TTPOINT p = part->points[j];
              p.x = static_cast<int16_t>(ConverterRound(p.x * sx) + ConverterRound(e.x));
              p.y = static_cast<int16_t>(ConverterRound(p.y * sy) + ConverterRound(e.y));
              composite.push_back(p);
            }
          }
          // The component's outline is shifted by its xMin - lsb when read;
          // that shift is in the part's own units, so it is scaled with it.
          const double shiftX = e.x + moved + (part->xMin - part->leftSideBearing) * sx;
          COMPONENT component;
          component.glyph = c.glyphIndex;
          component.scale[0][0] = sx;
          component.scale[0][1] = sy;
          component.offset[0] = SPOINT(ConverterRound(shiftX * scale), ConverterRound(e.y * scale));
          list->Append(&component);
        }
      }
      if (!decompose) {
        glyph->components = list.release();
        glyph->status = (glyph->status & ~kGlyphCompositeFlags) | (tt->components[0].flags & 0x0104u);
        if ((flags & kConvertHinting) != 0) ReadGlyphTrueTypeData(glyph.get(), tt);
        return glyph.release();
      }
    }
  }
  if (tt->kind == TTGLYPH::kComposite) {
    // Decomposed: the composite becomes a simple glyph of its points.  The
    // flags of its first component are kept for the composite flags word.
    const uint32_t firstFlags = tt->componentCount > 0 ? tt->components[0].flags : 0;
    tt->Decompose();
    glyph->status = (glyph->status & ~kGlyphCompositeFlags) | (firstFlags & 0x0104u);
  }
  TTPointMap* map = static_cast<size_t>(index) < pointMaps.size() && depth == 0 ? &pointMaps[index] : nullptr;
  ReadSimpleGlyph(glyph.get(), tt, flags, map, scratch_, &notes);
  return glyph.release();
}

void TTF_CONVERTER::ReadGlyphMetrics(GLYPH* glyph, const TTGLYPH* tt) const {
  glyph->Metrics(0).x = static_cast<int16_t>(ConverterRound(tt->advanceWidth * scale));
  if (tt->advanceHeight != 0) {
    glyph->Metrics(0).y = static_cast<int16_t>(ConverterRound((tt->yMax + tt->topSideBearing) * scale));
    glyph->VerticalEnd(0) =
        static_cast<int16_t>(ConverterRound((tt->yMax + tt->topSideBearing - tt->advanceHeight) * scale));
  }
}

void TTF_CONVERTER::ReadSimpleGlyph(GLYPH* glyph, const TTGLYPH* tt, uint32_t flags, TTPointMap* map,
                                    Scratch& scratch, std::vector<std::string>* glyphNotes) {
  if ((flags & kConvertHinting) != 0) ReadGlyphTrueTypeData(glyph, tt);
  OutlineOf(glyph, tt, flags, map, scratch, glyphNotes);
}

// ---------------------------------------------------------------------------
// Simple glyphs converted ahead of the glyph loop

void TTF_CONVERTER::LoadedFields::Free::operator()(TTCOMPONENT* p) const { MemFree(p); }

namespace {
// The fields of a container glyph that a load changes and its release
// leaves (the components array apart).
auto LoadFields(TTGLYPH* tt) {
  return std::tie(tt->input, tt->status, tt->errorCode, tt->pointCount, tt->instructionLength, tt->componentCount);
}
}  // namespace

auto TTF_CONVERTER::LoadedFields::Fields() {
  return std::tie(input, status, errorCode, pointCount, instructionLength, componentCount);
}

void TTF_CONVERTER::LoadedFields::ReadFrom(TTGLYPH* tt) { Fields() = LoadFields(tt); }

void TTF_CONVERTER::LoadedFields::TakeFrom(TTGLYPH* tt, LoadedFields& before) {
  ReadFrom(tt);
  LoadFields(tt) = before.Fields();
  // (before a glyph converted ahead holds no components)
  components.reset(std::exchange(tt->components, nullptr));
}

void TTF_CONVERTER::LoadedFields::GiveTo(TTGLYPH* tt) {
  LoadFields(tt) = Fields();
  MemFree(tt->components);
  tt->components = components.release();
}

bool TTF_CONVERTER::ConvertsAlone(const TTGLYPH* tt, uint32_t flags, const std::vector<uint8_t>& composites) const {
  // What ConvertGlyph keeps as components without reading more than their
  // glyphs' headers: placed by offsets, not turned, on glyphs of the font
  // that are simple or empty (kinds no conversion changes), so nothing is
  // decomposed, no part is loaded and no component is a cycle.
  if ((flags & kConvertDecompose) != 0 || tt->componentCount == 0 || tt->components == nullptr) return false;
  for (int32_t k = 0; k < tt->componentCount; ++k) {
    const TTCOMPONENT& c = tt->components[k];
    if ((c.flags & kArgsAreXY) == 0 || ((c.flags & kHaveTwoByTwo) != 0 && (c.scale01 != 0 || c.scale10 != 0)))
      return false;
    if (c.glyphIndex >= composites.size() || composites[c.glyphIndex] != 0 || container_->Glyph(c.glyphIndex) == nullptr)
      return false;
  }
  return true;
}

bool TTF_CONVERTER::ConvertGlyphAhead(int32_t index, uint32_t flags, const uint8_t* bytes, int64_t from,
                                      int64_t size, const std::vector<uint8_t>& composites, const bool* fixDirection,
                                      Scratch& scratch, GlyphAhead* out) {
  // A simple glyph's conversion touches only its own container glyph,
  // loaded and released again; so does that of a composite kept as
  // components of simple glyphs, which reads only their headers
  // (ConvertsAlone).  The other composites read other glyphs and may
  // decompose them for good: they stay with the loop, in glyph order.
  auto* tt = static_cast<TTGLYPH*>(container_->Glyph(index));
  // (a glyph that holds components before its load is left to the loop:
  // a stopped loop could not give them back)
  if (tt == nullptr || tt->components != nullptr) return false;
  const bool composite = tt->kind == TTGLYPH::kComposite;
  out->loadedAhead = !tt->resident && !tt->loaded;
  if (composite && !out->loadedAhead) return false;
  LoadedFields before;
  before.ReadFrom(tt);
  if (out->loadedAhead && tt->LoadFromBytes(bytes, from, size) < 0) {
    *out = GlyphAhead{};
    return false;
  }
  {
    Unloader unloader{tt, out->loadedAhead};
    try {
      std::unique_ptr<GLYPH> glyph;
      if (!composite) {
        glyph = std::make_unique<GLYPH>(1);
        ReadGlyphMetrics(glyph.get(), tt);
        if (tt->kind != TTGLYPH::kEmpty) ReadSimpleGlyph(glyph.get(), tt, flags, &out->map, scratch, &out->notes);
      } else if (tt->kind == TTGLYPH::kComposite && ConvertsAlone(tt, flags, composites)) {
        // (loaded: ConvertGlyph neither reads the input nor releases it)
        uint16_t path[kMaxComponentDepth + 1];
        glyph.reset(ConvertGlyph(nullptr, index, flags, 0, path));
      }
      if (glyph != nullptr) {
        FinishConvertedOutline(glyph.get(), fixDirection);
        out->glyph = std::move(glyph);
      }
    } catch (...) {
      // The loop converts the glyph again and meets the failure itself.
    }
  }
  if (out->loadedAhead) out->loaded.TakeFrom(tt, before);
  if (out->glyph != nullptr) return true;
  *out = GlyphAhead{};
  return false;
}

std::vector<TTF_CONVERTER::GlyphAhead> TTF_CONVERTER::ConvertGlyphsAhead(uint32_t flags, const bool* fixDirection) {
  std::vector<GlyphAhead> ahead;
  auto* glyf = dynamic_cast<glyfTABLE*>(container_->glyf());
  if (glyf == nullptr || !glyf->parsed || glyf->childCount != glyphCount_ || !SpreadGlyphs(glyphCount_)) return ahead;
  TTF_FILE* in = glyf->input;
  if (in == nullptr || in->state < 0) return ahead;
  // The glyphs' bytes: the input's own block when it is in memory, else
  // the table read once (the glyphs' loads would seek one stream).
  const auto* bytes = static_cast<const uint8_t*>(in->Data());
  int64_t from = 0;
  int64_t size = in->Size();
  std::vector<uint8_t> table;
  std::vector<uint8_t> composites;  // 1 for a composite as the file has it
  try {
    if (bytes == nullptr) {
      from = glyf->fileOffset;
      size = glyf->length;
      if (from > in->Size() || size > in->Size() - from) return ahead;
      table.resize(static_cast<size_t>(size));
      if (in->Seek(from, kSeekSet) != from || in->Read(table.data(), size) != size) return ahead;
      bytes = table.data();
    }
    ahead.resize(static_cast<size_t>(glyphCount_));
    composites.resize(static_cast<size_t>(glyphCount_));
  } catch (const std::bad_alloc&) {
    return {};
  }
  for (int32_t g = 0; g < glyphCount_; ++g) {
    const auto* tt = static_cast<const TTGLYPH*>(container_->Glyph(g));
    composites[static_cast<size_t>(g)] = tt != nullptr && tt->kind == TTGLYPH::kComposite ? 1 : 0;
  }
  // The simple glyphs first, then the composites that read only their
  // headers (no glyph is written while another thread reads it).  Each
  // thread takes a set of point tables for a range of glyphs and gives it
  // back for the next range: no more sets than threads.
  std::mutex mutex;
  std::vector<std::unique_ptr<Scratch>> spare;
  spare.reserve(16);
  for (const uint8_t phase : {0, 1}) RunInParallel(ahead.size(), 32, [&](size_t first, size_t end) {
    std::unique_ptr<Scratch> scratch;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!spare.empty()) {
        scratch = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (scratch == nullptr) {
      try {
        scratch = std::make_unique<Scratch>();
      } catch (const std::bad_alloc&) {
        return;  // the range stays with the loop
      }
    }
    for (size_t g = first; g < end; ++g)
      if (composites[g] == phase)
        ConvertGlyphAhead(static_cast<int32_t>(g), flags, bytes, from, size, composites, fixDirection, *scratch,
                          &ahead[g]);
    const std::lock_guard<std::mutex> lock(mutex);
    spare.push_back(std::move(scratch));
  });
  return ahead;
}

}  // namespace eng
