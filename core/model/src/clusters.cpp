// The statistics of a font (Cluster groups of nearly equal values, one
// Cluster per statistics type in the font's Clusters) and the measurement
// of characters' vertical extremes into them.
#include "kip/model/clusters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/sort.h"
#include "kip/runtime/tag_dict.h"
#include "model_private.h"

namespace kip {

// Called at the end of Install, so the zone classes are set up under the same once flag as the
// cluster classes.
void InstallZoneClasses();  // zones.cpp

namespace {

// ---- group records: "fflL@S", 22 bytes ----
constexpr size_t kGroupSize = 22;
// The count field has 16 bits. One more value would wrap it to 0, and the group would then read as
// empty.
constexpr uint16_t kMaxGroupCount = 0xFFFF;

// A null array counts as 0, so loops and index tests here treat a missing cluster as an empty one.
int32_t Live(Obj a) { return a ? ArrayLiveCount(a) : 0; }

// Fills a local copy, so changed numbers reach the array only through Pack. The values member is
// different: it names the group's own array, and appending to it changes the group at once.
ClusterGroup Unpack(const uint8_t* p) {
  ClusterGroup g;
  std::memcpy(&g.minimum, p, 4);
  std::memcpy(&g.maximum, p + 4, 4);
  std::memcpy(&g.sumHigh, p + 8, 4);
  std::memcpy(&g.sumLow, p + 12, 4);
  g.values = ObjectFromHandle(GetField<uint32_t>(p, 16));
  std::memcpy(&g.count, p + 20, 2);
  return g;
}
// Writes the handle as it is, without retaining or releasing. Packing straight into an element is
// therefore right only while its values array stays the same; PutNdxClusterMethod handles a
// replacement.
void Pack(const ClusterGroup& g, uint8_t* p) {
  std::memcpy(p, &g.minimum, 4);
  std::memcpy(p + 4, &g.maximum, 4);
  std::memcpy(p + 8, &g.sumHigh, 4);
  std::memcpy(p + 12, &g.sumLow, 4);
  SetField<uint32_t>(p, 16, ObjectHandle(g.values));
  std::memcpy(p + 20, &g.count, 2);
}
ClusterGroup GroupAt(Obj c, int32_t i) { return Unpack(ArrayElementAt(c, i)); }

// The 32.32 sum as the plain sum of the 16.16 values.
int64_t SumOf(const ClusterGroup& g) {
  const int64_t s = (static_cast<int64_t>(g.sumHigh) * 65536) + static_cast<int64_t>(g.sumLow >> 16);
  return s;
}
void SetSum(ClusterGroup* g, int64_t sum) {
  // Shifted as unsigned because the sum may be negative. A sum of 98304 (1.5) becomes high 1 and
  // low 0x80000000, and SumOf returns 65536 + 32768 = 98304. 65535 values of 32 bits stay within
  // 48 bits, so the shift loses nothing.
  const uint64_t bits = static_cast<uint64_t>(sum) << 16;
  g->sumHigh = static_cast<int32_t>(static_cast<uint64_t>(bits >> 32));
  g->sumLow = static_cast<uint32_t>(bits);
}
Fixed MeanOf(const ClusterGroup& g) {
  // An empty group answers -1.0, which can also be a real mean, so ClusterFindGroup tests the
  // count instead of this result.
  if (g.count == 0) return FixedFromInt(-1);
  const int64_t s = SumOf(g);
  const int64_t n = g.count;
  // Rounds to nearest, halves away from zero: a sum of 5 over 2 values gives (5 + 1) / 2 = 3, and
  // -5 gives -3.
  const int64_t q = (std::llabs(s) + n / 2) / n;
  const int64_t mean = s < 0 ? -q : q;
  return static_cast<Fixed>(std::clamp<int64_t>(mean, INT32_MIN + 1, INT32_MAX));
}

// ---- sort routines: by count, largest first ----
thread_local uint16_t tReference = 0;
uint16_t CountIn(void* data, int32_t i) {
  uint16_t n;
  std::memcpy(&n, ArrayElementAt(static_cast<uint8_t*>(data), i) + 20, 2);
  return n;
}
// Positive when the element counts more values than the reference. Both counts are 16 bits wide,
// so the int difference cannot overflow.
int ClusterCompare(void* data, int32_t i) { return static_cast<int>(CountIn(data, i)) - tReference; }
void ClusterLoad(void* data, int32_t i) { tReference = CountIn(data, i); }
// Whole records change places, handles included, so each values array stays with its group and no
// reference count changes.
void ClusterSwap(void* data, int32_t i, int32_t j) {
  uint8_t* a = ArrayElementAt(static_cast<uint8_t*>(data), i);
  uint8_t* b = ArrayElementAt(static_cast<uint8_t*>(data), j);
  std::swap_ranges(a, a + kGroupSize, b);
}
void ClusterSetSortRoutines(ClassIndex, int32_t) { SortSetCallbacks(&ClusterCompare, &ClusterLoad, &ClusterSwap); }
// Does the work of ClusterLoad for an item outside the array. The item must be a packed record,
// since its count is read at offset 20.
void ClusterSetComparisonItem(Obj, const void* item) {
  uint16_t n;
  std::memcpy(&n, static_cast<const uint8_t*>(item) + 20, 2);
  tReference = n;
}

// ---- messages ----
bool GetNdxClusterMethod(Obj c, int32_t i, ClusterGroup* out) {
  if (i < 0 || i >= Live(c)) return false;
  *out = GroupAt(c, i);
  return true;
}
void PutNdxClusterMethod(Obj c, int32_t i, const ClusterGroup* g) {
  if (i < 0) RaiseFailure(kFailNoMemory, i);
  ArrayEnsureIndex(c, i);
  uint8_t record[kGroupSize];
  Pack(*g, record);
  Send<sel::SetIndexItem_t>(c, i, static_cast<const void*>(record));  // retains the new values, releases the old
}
void RemoveNdxClusterMethod(Obj c, int32_t i) {
  if (i >= 0 && i < Live(c)) ArrayRemoveRange(c, i, 1);
}
// A copy owns copies of the values arrays (a shared array would change
// under the other cluster).
Obj ClusterClone(Obj c) {
  // Asks for the Object class's Clone, because the cluster's own would come back here. The result
  // still carries the original's handles.
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, c);
  // All borrowed handles are cleared before anything can fail. Otherwise the cleanup below, or the
  // release in PutNdxClusterMethod, would let go of arrays that belong to the original.
  for (int32_t i = 0; i < Live(copy); ++i) SetField<uint32_t>(ArrayElementAt(copy, i), 16, 0);
  try {
    for (int32_t i = 0; i < Live(copy); ++i) {
      ClusterGroup g = GroupAt(c, i);
      if (!g.values) continue;
      g.values = Send<sel::Clone_t>(g.values);
      PutNdxClusterMethod(copy, i, &g);
    }
  } catch (...) {
    FreeArrayElementsAndDispose(copy);
    throw;
  }
  return copy;
}
Fixed MapY(const Matrix& m, Fixed v) { return TransformNumber(m, v, true); }
void ClusterTransform(Obj c, const Matrix* m) {
  for (int32_t i = 0; i < Live(c); ++i) {
    ClusterGroup g = GroupAt(c, i);
    g.minimum = MapY(*m, g.minimum);
    g.maximum = MapY(*m, g.maximum);
    int64_t sum = 0;
    if (g.values) {
      // The values are transformed first and the sum is then rebuilt from them, so sum and values
      // agree exactly, rounding included.
      Send<sel::Transform_t>(g.values, m);
      for (int32_t k = 0; k < Live(g.values); ++k) sum += MRealArrayGet(g.values, k);
    }
    SetSum(&g, sum);
    Pack(g, ArrayElementAt(c, i));
  }
}

// After reading: a group is only as good as its values.  Groups without a
// values array of numbers are dropped; the others take count, extremes and
// sum from their values; then the groups are ordered by count again.
Obj ClusterPostRead(Obj c) {
  // Runs from the end because a removal moves later elements down; the indexes still to be visited
  // are not affected.
  for (int32_t i = Live(c) - 1; i >= 0; --i) {
    ClusterGroup g = GroupAt(c, i);
    // A missing array, an object of another kind and an empty array all give 0, so one test drops
    // all three.
    const int32_t n = g.values && ObjectIsKindOf(g.values, kClass_MRealArray) ? Live(g.values) : 0;
    if (n == 0 || n > kMaxGroupCount) {
      ArrayRemoveRange(c, i, 1);
      continue;
    }
    Fixed lo, hi;
    MRAFindMinMax(g.values, &lo, &hi);
    int64_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += MRealArrayGet(g.values, k);
    g.minimum = lo;
    g.maximum = hi;
    g.count = static_cast<uint16_t>(n);
    SetSum(&g, sum);
    Pack(g, ArrayElementAt(c, i));
  }
  // Insertion sort: stable, so equal counts keep the file's order.
  SortCallbacksScope scope;
  ClusterSetSortRoutines(kClass_Cluster, 0);
  // Counts 2, 5, 5 become 5, 2, 5 and then 5, 5, 2. The strict comparison stops the second 5
  // behind the first.
  for (int32_t i = 1; i < Live(c); ++i) {
    for (int32_t j = i; j > 0 && CountIn(c->data, j) > CountIn(c->data, j - 1); --j) ClusterSwap(c->data, j, j - 1);
  }
  return c;
}

// ---- Clusters ----
Obj GetClustersOfTypeMethod(Obj clusters, int32_t t) {
  if (t < 0) RaiseFailure(kFailNoMemory, t);
  const int32_t n = Live(clusters);
  if (n < t + 1) {
    ArrayEnsureIndex(clusters, t);
    for (int32_t i = n; i <= t; ++i) OidArraySet(clusters, i, NewCluster());
  }
  Obj c = OidArrayGet(clusters, t);
  // An older place may still hold null or some other object; it is replaced, so the caller gets a
  // Cluster.
  if (!c || !ObjectIsKindOf(c, kClass_Cluster)) {
    c = NewCluster();
    OidArraySet(clusters, t, c);
  }
  return c;
}
// Elements that are not statistics become empty ones.
Obj ClustersPostRead(Obj clusters) {
  for (int32_t i = 0; i < Live(clusters); ++i) {
    Obj c = OidArrayGet(clusters, i);
    // Replaced and not removed: removal would shift the following clusters to the wrong statistics
    // type.
    if (!c || !ObjectIsKindOf(c, kClass_Cluster)) OidArraySet(clusters, i, NewCluster());
  }
  return clusters;
}

void Install() {
  SetMethod<sel::GetNdxCluster_t>(kClass_Cluster, &GetNdxClusterMethod);
  SetMethod<sel::PutNdxCluster_t>(kClass_Cluster, &PutNdxClusterMethod);
  SetMethod<sel::RemoveNdxCluster_t>(kClass_Cluster, &RemoveNdxClusterMethod);
  SetMethod<sel::SetSortRoutines_t>(kClass_Cluster, &ClusterSetSortRoutines);
  SetMethod<sel::SetComparisonItem_t>(kClass_Cluster, &ClusterSetComparisonItem);
  SetMethod<sel::Free_t>(kClass_Cluster, &FreeArrayElementsAndDispose);
  SetMethod<sel::Clone_t>(kClass_Cluster, &ClusterClone);
  SetMethod<sel::Transform_t>(kClass_Cluster, &ClusterTransform);
  SetMethod<sel::PostRead_t>(kClass_Cluster, &ClusterPostRead);
  SetMethod<sel::GetClustersOfType_t>(kClass_Clusters, &GetClustersOfTypeMethod);
  SetMethod<sel::PostRead_t>(kClass_Clusters, &ClustersPostRead);
  DocumentClassAllow(kClass_Cluster);
  DocumentClassAllow(kClass_Clusters);
  TagSetValueClass(tag::clusters, kClass_Clusters);
  InstallZoneClasses();
}

}  // namespace

void InstallClusterClasses() {
  static std::once_flag once;
  // Later calls do nothing, and a concurrent call waits until the first has finished. If Install
  // throws, the next call tries again.
  std::call_once(once, &Install);
}

// ---- Cluster ----
Obj NewCluster() { return Send<sel::New_t>(kClass_Cluster); }
Obj NewClusters() { return Send<sel::New_t>(kClass_Clusters); }

int32_t ClusterGroupCount(Obj cluster) { return Live(cluster); }

Fixed ClusterGroupMean(Obj cluster, int32_t i) {
  if (!cluster || i < 0 || i >= Live(cluster)) return FixedFromInt(-1);
  return MeanOf(GroupAt(cluster, i));
}

int32_t ClusterFindGroup(Obj cluster, Fixed value, Fixed tolerance) {
  const int32_t n = Live(cluster);
  // The strict test against half the tolerance plus one accepts a distance of exactly half: a
  // tolerance of 10 gives limit 6, so 5 matches and 6 does not. A tolerance of 0 matches only an
  // equal mean.
  int64_t limit = (std::llabs(static_cast<int64_t>(tolerance)) >> 1) + 1;
  int32_t best = n;
  for (int32_t i = 0; i < n; ++i) {
    const ClusterGroup g = GroupAt(cluster, i);
    if (g.count == 0) continue;
    const int64_t d = std::llabs(static_cast<int64_t>(value) - MeanOf(g));
    // The limit shrinks to the best distance so far, so the nearest mean wins, and on a tie the
    // earlier group. With no match the result is the group count, which callers test as "not
    // found".
    if (d < limit) {
      best = i;
      limit = d;
    }
  }
  return best;
}

// Groups stand by count, so the first two are the most populated. Their means are returned in
// ascending order, as one value if there is only one group, or as null if there is none.
Obj ClusterTopValues(Obj cluster) {
  const int32_t n = std::min(2, Live(cluster));
  if (n == 0) return nullptr;
  Fixed v[2] = {ClusterGroupMean(cluster, 0), n > 1 ? ClusterGroupMean(cluster, 1) : 0};
  if (n == 2 && v[1] < v[0]) std::swap(v[0], v[1]);
  Obj out = NewMRealArray();
  for (int32_t i = 0; i < n; ++i) MRealArrayAppend(out, v[i]);
  return out;
}

void ClusterAddValue(Obj cluster, Fixed value, Fixed tolerance) {
  int32_t i = ClusterFindGroup(cluster, value, tolerance);
  // A group that cannot count another value sends it to a new group.
  if (i < Live(cluster) && GroupAt(cluster, i).count == kMaxGroupCount) i = Live(cluster);
  Obj values = nullptr;
  if (i < Live(cluster)) {
    ClusterGroup g = GroupAt(cluster, i);
    g.minimum = std::min(g.minimum, value);
    g.maximum = std::max(g.maximum, value);
    g.count = static_cast<uint16_t>(g.count + 1);
    // In raw units, a group of 700 and 702 with tolerance 10 takes 705, as its mean 701 is 4 away.
    // The sum becomes 2107, the count 3 and the mean 702.
    SetSum(&g, SumOf(g) + value);
    values = g.values;
    Pack(g, ArrayElementAt(cluster, i));
    if (values) MRealArrayAppend(values, value);
    // The larger count may move the group forward. The record must be packed before this, and i
    // may name another group afterwards.
    Send<sel::SortOneItem_t>(cluster, i, 0);
    return;
  }
  ClusterGroup g;
  g.minimum = g.maximum = value;
  g.count = 1;
  SetSum(&g, value);
  g.values = NewMRealArray();
  MRealArrayAppend(g.values, value);
  // In front of the first group of one value (the list stays by count).
  int32_t at = 0;
  while (at < Live(cluster) && GroupAt(cluster, at).count > 1) ++at;
  uint8_t record[kGroupSize];
  Pack(g, record);
  // With counts 5, 3, 1, 1 the new group goes in at index 2, ahead of the older single-value
  // groups, and the order by count holds without a sort.
  Send<sel::InsertItem_t>(cluster, at, static_cast<const void*>(record));
}

// Whether a group's values hold the value (a group without a values array
// is taken to).
static bool GroupHolds(const ClusterGroup& g, Fixed value) {
  if (!g.values) return true;
  for (int32_t k = 0; k < ArrayGetCount(g.values); ++k) {
    if (MRealArrayGet(g.values, k) == value) return true;
  }
  return false;
}

void ClusterRemoveValue(Obj cluster, Fixed value, Fixed tolerance) {
  int32_t i = ClusterFindGroup(cluster, value, tolerance);
  if (i >= Live(cluster)) return;
  // Group means move as values come and go, so the value may sit in
  // another group than the nearest now: take it from the group that holds
  // it, and leave every group alone when none does (it was never added).
  if (!GroupHolds(GroupAt(cluster, i), value)) {
    i = Live(cluster);
    for (int32_t k = 0; k < Live(cluster); ++k) {
      // Groups without a values array are passed over here, because GroupHolds would answer true
      // for them without knowing.
      if (GroupAt(cluster, k).values && GroupHolds(GroupAt(cluster, k), value)) {
        i = k;
        break;
      }
    }
    if (i >= Live(cluster)) return;
  }
  ClusterGroup g = GroupAt(cluster, i);
  // Taking the last value removes the whole group, so no group with a count of 0 is left behind.
  if (g.count <= 1) {
    RemoveNdxClusterMethod(cluster, i);
    return;
  }
  g.count = static_cast<uint16_t>(g.count - 1);
  // Deleted before the search below, so the new extremes no longer include it. The search is
  // needed only when the value was an extreme itself; a duplicate left in the array keeps the
  // extreme where it was.
  if (g.values) MRADeleteFirst(g.values, value);
  if (g.values && (value == g.minimum || value == g.maximum)) MRAFindMinMax(g.values, &g.minimum, &g.maximum);
  SetSum(&g, SumOf(g) - value);
  Pack(g, ArrayElementAt(cluster, i));
  Send<sel::SortOneItem_t>(cluster, i, 0);
}

// ---- a font's statistics ----
Obj FontClusters(Obj font) {
  Obj c = TagDictGet(font, tag::clusters);
  if (c) return c;
  TagDictPutObj(font, tag::clusters, kTagPutAdopt, NewClusters());
  return TagDictGet(font, tag::clusters);
}

Obj FontClustersOfType(Obj font, int32_t t) { return Send<sel::GetClustersOfType_t>(FontClusters(font), t); }

Fixed FontClusterTolerance(Fixed em, int32_t t) {
  static constexpr int32_t kPercent[kStatTypeCount] = {2, 2, 4, 4, 5, 5, 3, 5, 5, 5, 5, 5};
  if (t < 0 || t >= kStatTypeCount) return 0;
  // A share of the em: for an em of 1000, type 0 gives 20 and type 2 gives 40. ClusterFindGroup
  // halves this, so a value joins a group within 10 or 20 of its mean.
  return FixedMulDiv(em, FixedFromInt(kPercent[t]), FixedFromInt(100));
}

namespace {
Fixed FontEm(Obj font) { return TagDictGetMReal(font, tag::em); }
// The statistics of type t when the font has them, without making any:
// the questions below are asked while fonts are written.
Obj ExistingOfType(Obj font, int32_t t) {
  Obj c = OidArrayGet(TagDictGet(font, tag::clusters), t);
  return c && ObjectIsKindOf(c, kClass_Cluster) ? c : nullptr;
}
}  // namespace

void FontClusterAdd(Obj font, Fixed value, int32_t t) {
  ClusterAddValue(FontClustersOfType(font, t), value, FontClusterTolerance(FontEm(font), t));
}

// Uses the same tolerance as FontClusterAdd, so the search starts from the same rule that placed
// the value.
void FontClusterRemove(Obj font, Fixed value, int32_t t) {
  ClusterRemoveValue(FontClustersOfType(font, t), value, FontClusterTolerance(FontEm(font), t));
}

// Moves a value to the mean of its nearest group. Without statistics of this type, or with no
// group near enough, the value comes back unchanged.
Fixed FontClusterSnap(Obj font, Fixed value, int32_t t) {
  Obj c = ExistingOfType(font, t);
  const int32_t i = ClusterFindGroup(c, value, FontClusterTolerance(FontEm(font), t));
  return i < Live(c) ? ClusterGroupMean(c, i) : value;
}

Fixed FontClusterValue(Obj font, int32_t t, int32_t i) { return ClusterGroupMean(ExistingOfType(font, t), i); }

Obj FontClusterTopValues(Obj font, int32_t t) { return ClusterTopValues(ExistingOfType(font, t)); }

// ---- measuring characters ----
namespace {
// strchr also finds the terminating zero, so a code whose low byte is 0 would count as a member.
// The range test in CharMeasureZones keeps such codes out.
bool InSet(const char* set, int32_t n) { return std::strchr(set, static_cast<char>(n & 0xFF)) != nullptr; }
// Leaves out J, Q, g, j, p, q and y. The lowercase five are in the descender set; J and Q are in
// neither, so their bottoms count only in kStatBottom.
constexpr const char* kBaselineSet = "ABCDEFGHIKLMNOPRSTUVWXYZabcdefhiklmnorstuvwxz";
constexpr const char* kXHeightSet = "acegmnopqrsuvwxyz";
constexpr const char* kCapSet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kAscenderSet = "bdfhkl";
constexpr const char* kDescenderSet = "gjpqy";
}  // namespace

// The previousTop and previousBottom tags record what this character last added to the font's
// statistics. Measuring again withdraws those values before adding the new ones, so a character is
// not counted twice.
void CharMeasureZones(Obj character) {
  FixRect box = kFixRectEmpty;
  if (Obj path = TagDictGet(character, tag::path)) PathBBoxCalc(path, &box);
  const Fixed bottom = box.bottom, top = box.top;
  const bool valid = top > bottom;
  // One tag answers for both: the first valid measurement writes the two together, and they are
  // removed together.
  const bool remembered = TagDictKnown(character, tag::previousBottom);
  Fixed prevBottom = 0, prevTop = 0;
  if (remembered) {
    // Read before the tags are overwritten, because the per-letter updates further down still need
    // the old values.
    prevBottom = TagDictGetMReal(character, tag::previousBottom);
    prevTop = TagDictGetMReal(character, tag::previousTop);
  }
  // An outline without height makes both flags true, which withdraws both old values. If only the
  // top moves, say from 700 to 710, the bottom statistics are left alone.
  const bool topChanged = !(remembered && valid && top == prevTop);
  const bool bottomChanged = !(remembered && valid && bottom == prevBottom);
  if (!topChanged && !bottomChanged) return;
  Obj font = TagDictGet(character, tag::font);
  // Leaves the tags as they were, so a later call, once there is a font, still sees the change.
  if (!font) return;
  if (remembered) {
    if (topChanged) FontClusterRemove(font, prevTop, kStatTop);
    if (bottomChanged) FontClusterRemove(font, prevBottom, kStatBottom);
  }
  if (valid) {
    if (topChanged) {
      FontClusterAdd(font, top, kStatTop);
      TagDictPutMReal(character, tag::previousTop, 0, top);
      Send<sel::TagDictChanged_t>(character, tag::previousTop);
    }
    if (bottomChanged) {
      FontClusterAdd(font, bottom, kStatBottom);
      TagDictPutMReal(character, tag::previousBottom, 0, bottom);
      Send<sel::TagDictChanged_t>(character, tag::previousBottom);
    }
  } else if (remembered) {
    // With the tags gone, the next valid outline is treated as a first measurement and nothing is
    // withdrawn twice.
    TagDictRemove(character, tag::previousTop);
    TagDictRemove(character, tag::previousBottom);
  }
  const int32_t n = TagDictGetLong(character, tag::charNum);
  // Only codes from 'A' to 'z' go on; the signs between 'Z' and 'a' pass but are in none of the
  // sets. Other characters count in the top and bottom statistics and do not cause the zones to be
  // rebuilt.
  if (n < 65 || n > 122) return;
  auto update = [&](int32_t t, Fixed previous, Fixed now) {
    // Covers a first measurement (add only), a change (remove, then add) and a lost outline
    // (remove only).
    if (remembered) FontClusterRemove(font, previous, t);
    if (valid) FontClusterAdd(font, now, t);
  };
  if (bottomChanged) {
    if (InSet(kBaselineSet, n)) update(kStatBaseline, prevBottom, bottom);
    if (InSet(kDescenderSet, n)) update(kStatDescender, prevBottom, bottom);
  }
  if (topChanged) {
    if (InSet(kCapSet, n)) update(kStatCapHeight, prevTop, top);
    if (InSet(kXHeightSet, n)) update(kStatXHeight, prevTop, top);
    if (InSet(kAscenderSet, n)) update(kStatAscender, prevTop, top);
  }
  Obj zones = TagDictGet(font, tag::yZones);
  if (!zones) {
    TagDictPutObj(font, tag::yZones, kTagPutIfAbsent | kTagPutAdopt, NewBlueZone());
    zones = TagDictGet(font, tag::yZones);
  }
  // Zones set by the user are kept. Others are rebuilt here, after all the cluster updates they
  // are derived from, and the blue scale follows from the object that zones then names.
  if (zones && !(Send<sel::GetFlags_t>(zones) & kZonesSetByUser)) {
    ZonesFromClusters(font, &zones);
    FontUpdateBlueScale(font, zones);
  }
}

}  // namespace kip
