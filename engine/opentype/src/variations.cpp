// 'fvar' and 'gvar' into the engine FONT's axes and corner masters.
#include "kip/engine/opentype/variations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/engine/opentype/ot_buffer.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf_converter.h"

namespace eng {

namespace {

constexpr int16_t kOne = 0x4000;  // 1.0 in 2.14

// The table's bytes from the stream given or the owner's source.
std::vector<uint8_t> TableBytes(const OTF_TABLE& table, TTF_FILE* stream) {
  // The owner is required even when a stream is passed in.
  if (table.owner == nullptr) Throw(kErrNoOwnerFont);
  TTF_FILE* s = stream != nullptr ? stream : table.owner->source;
  if (s == nullptr) Throw(kErrNoSourceStream);
  std::vector<uint8_t> bytes(table.length);
  // An empty table skips the read and gives an empty vector; a short read throws.
  if (s->Seek(table.offset, kSeekSet) != int64_t{table.offset} ||
      (table.length > 0 && s->Read(bytes.data(), table.length) != int64_t{table.length}))
    Throw(kErrRange);
  return bytes;
}

// A packed point list: every point (empty result, *all set) or the point
// numbers; runs continue from the previous run's last number.
std::vector<uint32_t> ReadPackedPoints(OT_BUFFER& in, bool* all) {
  *all = false;
  uint32_t count = in.ReadU8();
  if (count == 0) {
    *all = true;
    return {};
  }
  // A set top bit makes the count two bytes long: 0x81 0x05 gives 256 + 5 = 261.
  if ((count & 0x80) != 0) count = ((count & 0x7F) << 8) | in.ReadU8();
  std::vector<uint32_t> points;
  points.reserve(count);
  uint32_t last = 0;
  while (points.size() < count) {
    // The low seven bits hold the run length less one, and the top bit selects 16-bit steps.
    // Control 0x02 followed by 3, 1, 4 adds the points 3, 4 and 8.
    const uint32_t control = in.ReadU8();
    const uint32_t run = (control & 0x7F) + 1;
    // A run is cut off at count, so the list never exceeds the number announced.
    for (uint32_t k = 0; k < run && points.size() < count; ++k) {
      last += (control & 0x80) != 0 ? in.ReadU16() : in.ReadU8();
      points.push_back(last & 0xFFFF);
    }
  }
  return points;
}

// count packed deltas, stopping at `end` (the tuple's data); missing
// values are 0.
std::vector<int32_t> ReadPackedDeltas(OT_BUFFER& in, uint32_t count, uint32_t end) {
  std::vector<int32_t> deltas;
  deltas.reserve(count);
  while (deltas.size() < count && in.Position() < end) {
    // The top bit stands for a run of zeros with no data behind it, the next bit for 16-bit
    // values, and neither for signed bytes. Thus 0x82 yields three zeros and 0x41 is followed by
    // two 16-bit values.
    const uint32_t control = in.ReadU8();
    const uint32_t run = (control & 0x3F) + 1;
    for (uint32_t k = 0; k < run && deltas.size() < count; ++k) {
      if ((control & 0x80) != 0) deltas.push_back(0);
      else if ((control & 0x40) != 0) deltas.push_back(in.ReadS16());
      else deltas.push_back(static_cast<int8_t>(in.ReadU8()));
    }
  }
  // The caller indexes the result up to count, so data that ran out early is filled up here.
  deltas.resize(count, 0);
  return deltas;
}

// Deltas of the points a tuple does not list, inferred per contour from
// the listed neighbours (the interpolation font renderers apply).
void InferDeltas(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<int32_t>& ends,
                 const std::vector<bool>& touched, std::vector<double>* dx, std::vector<double>* dy) {
  int32_t first = 0;
  for (int32_t end : ends) {
    // Contour ends must rise and stay within the points; at the first that does not, the remaining
    // contours are left as they are.
    if (end < first || end >= static_cast<int32_t>(xs.size())) break;
    std::vector<int32_t> refs;
    for (int32_t p = first; p <= end; ++p)
      if (touched[static_cast<size_t>(p)]) refs.push_back(p);
    // Without a listed point the contour keeps the zeros the caller put in, and with all points
    // listed there is nothing to infer.
    if (refs.empty() || refs.size() == static_cast<size_t>(end - first + 1)) {
      first = end + 1;
      continue;
    }
    const int32_t n = end - first + 1;
    // Each listed point is paired with the next one round the contour. A single listed point is
    // paired with itself, and the walk then gives its delta to the whole contour.
    for (size_t r = 0; r < refs.size(); ++r) {
      const int32_t a = refs[r];
      const int32_t b = refs[(r + 1) % refs.size()];
      // The modulo closes the contour. With points 4 to 7 and 5 and 7 listed, the pair 5, 7 covers
      // point 6, and the pair 7, 5 wraps round to point 4.
      for (int32_t p = first + ((a - first + 1) % n); p != b; p = first + ((p - first + 1) % n)) {
        // x and y are inferred independently. Only unlisted points are written, so the deltas read
        // at a and b are the ones the tuple gave.
        for (int axis = 0; axis < 2; ++axis) {
          const std::vector<double>& c = axis == 0 ? xs : ys;
          std::vector<double>& d = axis == 0 ? *dx : *dy;
          double c1 = c[static_cast<size_t>(a)], c2 = c[static_cast<size_t>(b)];
          double d1 = d[static_cast<size_t>(a)], d2 = d[static_cast<size_t>(b)];
          const double v = c[static_cast<size_t>(p)];
          double out;
          // With both neighbours at the same coordinate there is no slope to follow: a shared
          // delta is taken over, differing ones give 0.
          if (c1 == c2) {
            out = d1 == d2 ? d1 : 0;
          } else {
            if (c1 > c2) {
              std::swap(c1, c2);
              std::swap(d1, d2);
            }
            // Outside the neighbours' range the nearer one's delta applies. Between 100 with delta
            // 10 and 200 with delta 30, a point at 150 moves by 20 and one at 250 by 30.
            out = v <= c1 ? d1 : v >= c2 ? d2 : d1 + (v - c1) * (d2 - d1) / (c2 - c1);
          }
          d[static_cast<size_t>(p)] = out;
        }
      }
    }
    first = end + 1;
  }
}

// The set of axes at +1 of a peak at 0 or +1 everywhere, else -1 (0 for an
// all-zero peak, which applies nowhere).
int32_t CornerOf(const int16_t* peak, int axes) {
  // Bit a stands for axis a. With two axes the peak (1, 0) gives 1, (0, 1) gives 2 and (1, 1)
  // gives 3; (0, 0), or a peak with a value such as 0.5 or -1, gives -1.
  int32_t mask = 0;
  for (int a = 0; a < axes; ++a) {
    if (peak[a] == kOne) mask |= 1 << a;
    else if (peak[a] != 0) return -1;
  }
  return mask == 0 ? -1 : mask;
}

}  // namespace

// Adds one axis to the font for each record, then spreads the blend evenly. It has to run before
// GVAR_TABLE::Read, which compares its own axis count with that of the font.
int FVAR_TABLE::Read(TTF_FILE* stream) {
  if (owner == nullptr) Throw(kErrNoOwnerFont);
  if (font == nullptr) Throw(kErrNoTargetFont);
  const std::vector<uint8_t> bytes = TableBytes(*this, stream);
  OT_BUFFER in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  version = in.ReadU32();
  const uint32_t offsetToData = in.ReadU16();
  in.ReadU16();  // countSizePairs
  axisCount = static_cast<uint16_t>(in.ReadU16());
  const uint32_t axisSize = in.ReadU16();
  state = kTableInMemory;
  // The loop needs 20 bytes of each record. Larger records are accepted, since axisSize is used as
  // the stride.
  if (axisSize < 20) Throw(kErrRange);
  for (uint32_t a = 0; a < axisCount; ++a) {
    // The tag is used; the values, flags and name ID of the record are not.
    in.Seek(offsetToData + a * axisSize);
    in.Need(20);
    char tag[5] = {};
    in.ReadBytes(tag, 4);
    if (!font->AddAxis(tag)) Throw(kErrRange);
  }
  // Every master the same weight.
  BLENDVECTOR& blend = font->info.blend;
  // Asked for after the axes are added, because the weights are meant for the font as it now
  // stands.
  const int masters = font->MasterCount();
  blend.masters = masters;
  // With four masters each weighs 0.25; slots beyond the masters in use are cleared.
  for (int m = 0; m < BLENDVECTOR::kMaxMasters; ++m)
    blend.weightsX[m] = blend.weightsY[m] = m < masters ? 1.0 / masters : 0.0;
  return 0;
}

// For each glyph, decodes the tuples, adds up the deltas that apply to each corner master, and
// stores master 0 plus that sum as the master's node positions and advance. Tuples that do not
// peak at a corner are counted in skippedTuples and left out.
int GVAR_TABLE::Read(TTF_FILE* stream) {
  if (owner == nullptr) Throw(kErrNoOwnerFont);
  if (font == nullptr) Throw(kErrNoTargetFont);
  const std::vector<uint8_t> bytes = TableBytes(*this, stream);
  OT_BUFFER in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  version = in.ReadU32();
  axisCount = static_cast<uint16_t>(in.ReadU16());
  if (axisCount != font->design->AxisCount()) Throw(kErrAxisCount);
  sharedTupleCount = static_cast<uint16_t>(in.ReadU16());
  const uint32_t sharedOffset = in.ReadU32();
  const uint32_t glyphCount = in.ReadU16();
  const uint32_t flags = in.ReadU16();
  const uint32_t dataArray = in.ReadU32();
  // One more than the glyphs, so that glyph g's data runs from offsets[g] to offsets[g + 1].
  std::vector<uint32_t> offsets(glyphCount + 1);
  // Short offsets are stored halved: a stored 50 means 100 bytes past dataArray.
  for (uint32_t g = 0; g <= glyphCount; ++g)
    offsets[g] = dataArray + ((flags & 1) != 0 ? in.ReadU32() : 2 * in.ReadU16());

  in.Seek(sharedOffset);
  sharedTuples.assign(size_t{sharedTupleCount} * axisCount, 0);
  masterOfTuple.assign(sharedTupleCount, -1);
  for (uint32_t t = 0; t < sharedTupleCount; ++t) {
    for (uint32_t a = 0; a < axisCount; ++a) sharedTuples[t * axisCount + a] = in.ReadS16();
    masterOfTuple[t] = CornerOf(sharedTuples.data() + size_t{t} * axisCount, axisCount);  // none for 0 axes
  }

  const int masters = font->MasterCount();
  skippedTuples = 0;
  // Bounded by the table and by the font, whose glyph counts may differ.
  for (uint32_t g = 0; g < glyphCount && static_cast<int>(g) < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(static_cast<int>(g));
    // Equal offsets mean the glyph has no variation data; its masters are not touched.
    if (glyph == nullptr || offsets[g + 1] <= offsets[g]) continue;
    // The glyph's TrueType points: through the converter's map, else one
    // per node.
    const TTPointMap* map =
        pointMaps != nullptr && g < pointMaps->size() ? &(*pointMaps)[g] : nullptr;
    // The node for each TrueType point. A negative entry is a point without a node, which takes
    // part in the numbering but is never stored back.
    std::vector<int32_t> nodeOf;
    std::vector<int32_t> ends;
    if (map != nullptr) {
      nodeOf = map->nodeOfPoint;
      ends = map->contourEnds;
    } else {
      for (int i = 0; i < glyph->Count(); ++i) nodeOf.push_back(i);
      // Without a map the whole glyph counts as a single contour.
      if (!nodeOf.empty()) ends.push_back(static_cast<int32_t>(nodeOf.size()) - 1);
    }
    const uint32_t points = static_cast<uint32_t>(nodeOf.size());
    // The phantom points follow the outline in the numbering, so they count when a tuple covers
    // all points.
    const uint32_t n = points + 4;  // and the four phantom points
    const int gm = glyph->Masters();
    std::vector<double> xs(points), ys(points);
    for (uint32_t p = 0; p < points; ++p) {
      const NODE* node = nodeOf[p] >= 0 ? glyph->GetNode(nodeOf[p]) : nullptr;
      if (node == nullptr) continue;
      // Deltas are relative to master 0, so its positions are the ones to interpolate over. Points
      // without a node stay at 0, 0.
      xs[p] = node->PointAt(gm, 0, 0)->x;
      ys[p] = node->PointAt(gm, 0, 0)->y;
    }
    // Summed deltas per corner master: points, then the advance.
    std::vector<std::vector<double>> sumX(static_cast<size_t>(masters)), sumY(static_cast<size_t>(masters));
    std::vector<double> sumAdvance(static_cast<size_t>(masters), 0.0);

    in.Seek(offsets[g]);
    const uint32_t header = in.ReadU16();
    // The low 12 bits count the tuples; the top bit, tested below, says that shared point numbers
    // come before the tuple data.
    const uint32_t tupleCount = header & 0x0FFF;
    const uint32_t dataOffset = in.ReadU16();
    struct Tuple {
      uint32_t size;
      uint32_t index;
      std::vector<int16_t> peak;
    };
    std::vector<Tuple> tuples;
    // The headers stand together in front of the data, so they are collected first and the data is
    // walked afterwards.
    for (uint32_t t = 0; t < tupleCount; ++t) {
      Tuple tuple;
      tuple.size = in.ReadU16();
      tuple.index = in.ReadU16();
      // This bit marks a peak stored in the header itself; otherwise the low 12 bits choose a
      // shared one.
      if ((tuple.index & 0x8000) != 0) {
        for (uint32_t a = 0; a < axisCount; ++a) tuple.peak.push_back(in.ReadS16());
      } else {
        const uint32_t shared = tuple.index & 0x0FFF;
        if (shared >= sharedTupleCount) Throw(kErrRange);
        tuple.peak.assign(sharedTuples.begin() + shared * axisCount,
                          sharedTuples.begin() + (shared + 1) * axisCount);
      }
      // An intermediate region adds a start and an end value per axis. They are not used, but must
      // be read past to reach the next header.
      if ((tuple.index & 0x4000) != 0)
        for (uint32_t a = 0; a < 2u * axisCount; ++a) in.ReadS16();
      tuples.push_back(std::move(tuple));
    }
    in.Seek(offsets[g] + dataOffset);
    bool sharedAll = false;
    std::vector<uint32_t> sharedPoints;
    if ((header & 0x8000) != 0) sharedPoints = ReadPackedPoints(in, &sharedAll);

    for (const Tuple& tuple : tuples) {
      // The first tuple's data begins right behind the shared points, and each later one where the
      // previous ended.
      const uint32_t start = in.Position();
      const uint32_t end = start + tuple.size;
      if (end > in.Size()) Throw(kErrBufferOverrun);
      bool all = sharedAll;
      std::vector<uint32_t> listed = sharedPoints;
      // Private point numbers replace the shared list for this tuple only.
      if ((tuple.index & 0x2000) != 0) listed = ReadPackedPoints(in, &all);
      const uint32_t count = all ? n : static_cast<uint32_t>(listed.size());
      // The x deltas of all the points come first, then the y deltas, so the y of entry k is at
      // count + k.
      const std::vector<int32_t> deltas = ReadPackedDeltas(in, 2 * count, end);
      // Moves to the announced end however much was decoded, which keeps the next tuple's start
      // right.
      in.Seek(end);
      // A tuple with an intermediate region is not treated as a corner even if its peak is one.
      const int32_t corner = (tuple.index & 0x4000) != 0 ? -1 : CornerOf(tuple.peak.data(), axisCount);
      if (corner < 0) {
        ++skippedTuples;
        continue;
      }
      std::vector<double> dx(points, 0.0), dy(points, 0.0);
      std::vector<bool> touched(points, false);
      double advance = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t p = all ? k : listed[k];
        if (p < points) {
          dx[p] = deltas[k];
          dy[p] = deltas[count + k];
          touched[p] = true;
        } else if (p == points + 1) {
          advance = deltas[k];  // phantom point n - 3: the advance
        }
      }
      // Done for each tuple before summing, because each may list different points.
      InferDeltas(xs, ys, ends, touched, &dx, &dy);
      // Master 0 is the default the deltas are relative to, so it receives none.
      for (int m = 1; m < masters; ++m) {
        // A tuple applies to the masters that have all of its axes at the maximum: corner 1
        // reaches masters 1 and 3, corner 3 only master 3.
        if ((corner & ~m) != 0) continue;
        auto& mx = sumX[static_cast<size_t>(m)];
        auto& my = sumY[static_cast<size_t>(m)];
        if (mx.empty()) {
          mx.assign(points, 0.0);
          my.assign(points, 0.0);
        }
        for (uint32_t p = 0; p < points; ++p) {
          mx[p] += dx[p];
          my[p] += dy[p];
        }
        sumAdvance[static_cast<size_t>(m)] += advance;
      }
    }
    for (int m = 1; m < masters && m < gm; ++m) {
      const auto& mx = sumX[static_cast<size_t>(m)];
      const auto& my = sumY[static_cast<size_t>(m)];
      // The sums stay empty when no tuple reached this master, and its nodes are then left as they
      // were.
      for (uint32_t p = 0; p < points && !mx.empty(); ++p) {
        NODE* node = nodeOf[p] >= 0 ? glyph->GetNode(nodeOf[p]) : nullptr;
        if (node == nullptr) continue;
        // Rounding happens once, on the finished sum, so the errors of single tuples do not add
        // up.
        const SPOINT base = *node->PointAt(gm, 0, 0);
        *node->PointAt(gm, m, 0) =
            SPOINT(base.x + RoundToInt(mx[p]), base.y + RoundToInt(my[p]));
      }
      // Set even when no tuple applied; the sum is then 0 and the master gets the advance of
      // master 0.
      glyph->Metrics(m).x = static_cast<int16_t>(glyph->Metrics(0).x + RoundToInt(sumAdvance[static_cast<size_t>(m)]));
    }
  }
  state = kTableInMemory;
  return 0;
}

}  // namespace eng
