// Alignment zones: the BlueZone list, the insertion of a zone between its
// neighbours, the automatic zones built from the height statistics and the
// font's "BlueScale".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/model/clusters.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/model/font_em_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {
constexpr size_t kZoneFlagsOffset = 14;
// ZonesPostRead drops a zone with a bit outside this mask, so a new kind or flag bit has to be
// added here to survive reading.
constexpr uint32_t kKnownKindBits = 0x3 | kZoneTopSelected | kZoneBottomSelected;

// Sums that stay inside the 16.16 range.
Fixed Add(Fixed a, Fixed b) {
  // The sum is formed in 64 bits and then clamped. The lower limit is INT32_MIN + 1, so a result
  // can still be negated without overflow.
  return static_cast<Fixed>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN + 1, INT32_MAX));
}
Fixed Sub(Fixed a, Fixed b) {
  return static_cast<Fixed>(std::clamp<int64_t>(int64_t{a} - b, INT32_MIN + 1, INT32_MAX));
}

// A null list counts as empty, so the loops over it do nothing.
int32_t Live(Obj a) { return a ? ArrayLiveCount(a) : 0; }

void PutZone(Obj zones, int32_t i, const BlueZoneRecord& z) { std::memcpy(ArrayElementAt(zones, i), &z, sizeof z); }

int32_t GetFlagsMethod(Obj zones) { return GetField<int32_t>(zones->data, kZoneFlagsOffset); }
void SetFlagsMethod(Obj zones, int32_t flags) { SetField<int32_t>(zones->data, kZoneFlagsOffset, flags); }

void ZonesTransform(Obj zones, const Matrix* m) {
  for (int32_t i = 0; i < Live(zones); ++i) {
    BlueZoneRecord z = BlueZoneAt(zones, i);
    z.bottom = TransformNumber(*m, z.bottom, true);
    z.top = TransformNumber(*m, z.top, true);
    if (z.top < z.bottom) std::swap(z.top, z.bottom);  // a flip keeps bottom below top
    PutZone(zones, i, z);
  }
}

// After reading: zones of a kind the model does not know are dropped, edges
// put in order, and the list sorted by bottom.
Obj ZonesPostRead(Obj zones) {
  std::vector<BlueZoneRecord> kept;
  for (int32_t i = 0; i < Live(zones); ++i) {
    BlueZoneRecord z = BlueZoneAt(zones, i);
    // The low two bits hold the kind, and 3 is not a valid one: 0, 1 and 2 pass, with or without
    // the selection bits.
    if ((z.kind & ~kKnownKindBits) != 0 || (z.kind & 0x3) == 0x3) continue;
    if (z.top < z.bottom) std::swap(z.top, z.bottom);
    kept.push_back(z);
  }
  // ZoneListAdd finds its place by comparing bottoms and needs this order. Zones with equal
  // bottoms keep the order they were read in.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const BlueZoneRecord& a, const BlueZoneRecord& b) { return a.bottom < b.bottom; });
  ArrayRemoveRange(zones, 0, Live(zones));
  for (const BlueZoneRecord& z : kept) ArrayAppend(zones, &z);
  return zones;
}

// Group 0 (the most frequent) of a statistics type as a zone.
bool ZoneOfType(Obj clusters, int32_t t, uint32_t kind, BlueZoneRecord* out) {
  // The out record is written only on success, so on false the caller must supply its own values
  // or skip the zone.
  Obj c = Send<sel::GetClustersOfType_t>(clusters, t);
  ClusterGroup g;
  if (!Send<sel::GetNdxCluster_t>(c, 0, &g) || g.count == 0) return false;
  *out = {kind, g.minimum, g.maximum};
  return true;
}
}  // namespace

void InstallZoneClasses() {
  SetMethod<sel::GetFlags_t>(kClass_BlueZone, &GetFlagsMethod);
  SetMethod<sel::SetFlags_t>(kClass_BlueZone, &SetFlagsMethod);
  SetMethod<sel::Transform_t>(kClass_BlueZone, &ZonesTransform);
  SetMethod<sel::PostRead_t>(kClass_BlueZone, &ZonesPostRead);
}

Obj NewBlueZone() { return Send<sel::New_t>(kClass_BlueZone); }

int32_t BlueZoneCount(Obj zones) { return Live(zones); }

BlueZoneRecord BlueZoneAt(Obj zones, int32_t i) {
  BlueZoneRecord z;
  if (i >= 0 && i < Live(zones)) std::memcpy(&z, ArrayElementAt(zones, i), sizeof z);
  return z;
}

// Expects a list sorted by bottom and trims the new zone to stay a gap away from its neighbours.
// With a gap of 3, adding 5..30 between 0..10 and 20..40 stores 13..17. The caller's record is
// changed in place, even when the answer is false.
bool ZoneListAdd(Obj zones, BlueZoneRecord* zone) {
  const Fixed gap = EmScaleFromUser(FixedFromInt(3));
  BlueZoneRecord& z = *zone;
  // A flat zone is widened on both sides first, so that it has some height before the trimming.
  if (z.top == z.bottom) {
    const Fixed unit = EmScaleGetRatio();
    z.bottom = Sub(z.bottom, unit);
    z.top = Add(z.top, unit);
  }
  const int32_t count = Live(zones);
  // The strict comparison stops at a zone with the same bottom; the top is then cut below that
  // bottom and the new zone is refused.
  int32_t i = 0;
  while (i < count && BlueZoneAt(zones, i).bottom < z.bottom) ++i;
  const Fixed prevTop = i > 0 ? BlueZoneAt(zones, i - 1).top : 0;
  if (i == count) {
    if (count > 0) z.bottom = std::max(z.bottom, Add(prevTop, gap));
    if (z.top < z.bottom) return false;
    ArrayAppend(zones, &z);
    return true;
  }
  const Fixed nextBottom = BlueZoneAt(zones, i).bottom;
  z.top = std::min(z.top, Sub(nextBottom, gap));
  if (z.top < z.bottom) return false;
  if (i > 0) {
    z.bottom = std::max(z.bottom, Add(prevTop, gap));
    if (z.bottom > z.top) return false;
  }
  ArrayInsertAt(zones, i, &z);
  return true;
}

void ZonesFromClusters(Obj font, Obj* zones) {
  if (*zones) {
    ArrayRemoveRange(*zones, 0, Live(*zones));
  } else {
    *zones = NewBlueZone();
  }
  Obj clusters = TagDictGet(font, tag::clusters);
  if (!clusters) return;
  // Must come before the EmScale calls, including those inside ZoneListAdd.
  FontEmScope em(font);
  const Fixed c = FixedFromInt(3);
  Obj list = *zones;

  BlueZoneRecord base;
  // The baseline zone needs a fallback because the other zones are measured against its edges.
  if (!ZoneOfType(clusters, kStatBaseline, kZoneBaseline, &base)) {
    const Fixed three = EmScaleFromUser(FixedFromInt(3));
    base = {kZoneBaseline, -three, three};
  }
  ZoneListAdd(list, &base);

  BlueZoneRecord cap;
  // A cap-height zone too close to the baseline is not added, yet hasCap stays true and its edges
  // still limit the x-height and ascender zones.
  const bool hasCap = ZoneOfType(clusters, kStatCapHeight, kZoneAbove, &cap);
  if (hasCap && cap.bottom >= Add(base.top, c)) ZoneListAdd(list, &cap);

  // Without a cap-height zone nothing limits the x-height zone from above
  // and the ascender zone keeps its own edges.
  BlueZoneRecord x;
  if (ZoneOfType(clusters, kStatXHeight, kZoneAbove, &x) && x.bottom >= Add(base.top, c) &&
      (!hasCap || x.top <= Sub(cap.bottom, c))) {
    ZoneListAdd(list, &x);
  }

  BlueZoneRecord asc;
  if (ZoneOfType(clusters, kStatAscender, kZoneAbove, &asc)) {
    bool add = true;
    // With cap height 700..710, an ascender of 705..730 becomes 713..730 and one of 690..705
    // becomes 690..697. One of 702..708 lies inside, is left untrimmed and fails the test below.
    if (hasCap) {
      if (asc.top > cap.top) {
        asc.bottom = std::max(asc.bottom, Add(cap.top, c));
      } else if (asc.bottom < cap.bottom) {
        asc.top = std::min(asc.top, Sub(cap.bottom, c));
      }
      add = asc.bottom >= Add(cap.top, c) || asc.top <= Sub(cap.bottom, c);
    }
    // Trimming can turn the zone over: 705..712 above a cap top of 710 becomes 713..712 and is
    // dropped here.
    if (add && asc.bottom < asc.top) ZoneListAdd(list, &asc);
  }

  BlueZoneRecord desc;
  if (ZoneOfType(clusters, kStatDescender, kZoneBelow, &desc) && desc.top <= Sub(base.bottom, c)) {
    ZoneListAdd(list, &desc);
  }
}

void FontUpdateBlueScale(Obj font, Obj zones) {
  FontEmScope em(font);
  // The stored value is the tallest zone height, but at least 22 thousandths of the em: for an em
  // of 1000, zones up to 22 high give 22 and a zone 30 high gives 30. An empty list stores the
  // minimum.
  Fixed h = FixedMulDiv(FixedFromInt(22), EmScaleGetEm(), FixedFromInt(1000));
  for (int32_t i = 0; i < Live(zones); ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    h = std::max(h, Sub(z.top, z.bottom));
  }
  TagDictPutMReal(font, tag::BlueScale, 0, h);
}

}  // namespace kip
