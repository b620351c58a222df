// The font's statistics of hint widths and letter heights, and the
// alignment zones built from them.
//
//   class           parent     fields / elements
//   Cluster    110  Sortable   groups {minimum, maximum (16.16), sum as a
//                              32.32 number (high i32, low u32), values (a
//                              retained MRealArray), count (u16)}
//                              ("fflL@S"), most values first
//   Clusters   111  OidArray   element t: the Cluster of statistics type t
//   BlueZone   121  Sortable   flags (i32, 0x1: set by the user);
//                              zones {kind (u32), bottom, top (16.16)}
//                              ("Lff"), ordered by bottom
//
// A font keeps its Clusters under "clusters" and its zones under "yZones";
// "BlueScale" is the largest zone height.  Statistics types:
//   0 vertical stem widths      1 horizontal stem widths
//   2 vertical serif widths     3 horizontal serif widths
//   4 diagonal widths (never filled)
//   5 tops of every measured character      6 bottoms of every one
//   7 baseline letters' bottoms  8 x-height letters' tops
//   9 capitals' tops            10 ascender letters' tops
//  11 descender letters' bottoms
//
// Read from a document, a Cluster is repaired in PostRead: groups without
// values (or with an empty or foreign values array) are dropped, and every
// other group takes its count, extremes and sum from its values, so no mean
// divides by zero.  A BlueZone drops zones of unknown kind, puts the edges
// of a zone in order and sorts the zones by bottom.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- statistics types ----
constexpr int32_t kStatVStem = 0;
constexpr int32_t kStatHStem = 1;
constexpr int32_t kStatVSerif = 2;
constexpr int32_t kStatHSerif = 3;
constexpr int32_t kStatDiagonal = 4;
constexpr int32_t kStatTop = 5;
constexpr int32_t kStatBottom = 6;
constexpr int32_t kStatBaseline = 7;
constexpr int32_t kStatXHeight = 8;
constexpr int32_t kStatCapHeight = 9;
constexpr int32_t kStatAscender = 10;
constexpr int32_t kStatDescender = 11;
constexpr int32_t kStatTypeCount = 12;

// One group of a Cluster, as GetNdxCluster copies it out.
struct ClusterGroup {
  Fixed minimum = 0;
  Fixed maximum = 0;
  int32_t sumHigh = 0;
  uint32_t sumLow = 0;
  Obj values = nullptr;  // MRealArray, held by the cluster
  uint16_t count = 0;
};

// ---- zones ----
constexpr uint32_t kZoneBelow = 0;     // below the baseline
constexpr uint32_t kZoneAbove = 1;     // above the baseline (kind bit 0)
constexpr uint32_t kZoneBaseline = 2;
constexpr uint32_t kZoneTopSelected = 0x4;
constexpr uint32_t kZoneBottomSelected = 0x8;
constexpr int32_t kZonesSetByUser = 0x1;  // BlueZone flags

struct BlueZoneRecord {
  uint32_t kind = 0;
  Fixed bottom = 0;
  Fixed top = 0;
};

KIP_SELECTOR(GetNdxCluster, 1230, bool(Obj, int32_t, ClusterGroup*))
KIP_SELECTOR(PutNdxCluster, 1231, void(Obj, int32_t, const ClusterGroup*))
KIP_SELECTOR(RemoveNdxCluster, 1232, void(Obj, int32_t))
KIP_SELECTOR(GetClustersOfType, 1233, Obj(Obj, int32_t))
KIP_SELECTOR(GetFlags, 1234, int32_t(Obj))
KIP_SELECTOR(SetFlags, 1235, void(Obj, int32_t))

// Installs Cluster, Clusters and BlueZone (InstallModelClasses calls it).
void InstallClusterClasses();

// ---- Cluster ----
Obj NewCluster();
Obj NewClusters();
int32_t ClusterGroupCount(Obj cluster);  // 0 for null
// Sum rounded to a whole unit, divided by the count; -1.0 without group i.
Fixed ClusterGroupMean(Obj cluster, int32_t i);
// The first group whose mean lies nearest the value, closer than
// |tolerance| / 2 + 1/65536; the group count when none does.
int32_t ClusterFindGroup(Obj cluster, Fixed value, Fixed tolerance);
// A new MRealArray of the means of the first two groups, ascending; null for
// a null cluster or one without groups.
Obj ClusterTopValues(Obj cluster);
void ClusterAddValue(Obj cluster, Fixed value, Fixed tolerance);
void ClusterRemoveValue(Obj cluster, Fixed value, Fixed tolerance);

// ---- a font's statistics ----
Obj FontClusters(Obj font);  // made and stored under "clusters" when absent
Obj FontClustersOfType(Obj font, int32_t t);
// em x 2, 2, 4, 4, 5, 5, 3, 5, 5, 5, 5, 5 percent for types 0 to 11; 0 above.
Fixed FontClusterTolerance(Fixed em, int32_t t);
void FontClusterAdd(Obj font, Fixed value, int32_t t);
void FontClusterRemove(Obj font, Fixed value, int32_t t);
// The questions below make no statistics (fonts are written with them):
// a font without the type answers as one without groups.
// The mean of the group the value falls in, or the value.
Fixed FontClusterSnap(Obj font, Fixed value, int32_t t);
// Mean of group i of type t (group 0 the most frequent); -1.0 without one.
Fixed FontClusterValue(Obj font, int32_t t, int32_t i);
Obj FontClusterTopValues(Obj font, int32_t t);

// Measures the character's vertical extremes into its font's statistics
// (remembered under "previousBottom"/"previousTop"), and rebuilds the
// font's zones and "BlueScale" unless the user set the zones.
void CharMeasureZones(Obj character);

// ---- BlueZone ----
Obj NewBlueZone();
int32_t BlueZoneCount(Obj zones);
BlueZoneRecord BlueZoneAt(Obj zones, int32_t i);  // zeros outside
// Inserts the zone in bottom order, clipped to keep 3 user units from its
// neighbours (a zone of no height first grows one user unit each way).
// False when nothing of it is left; *zone holds the clipped edges.
bool ZoneListAdd(Obj zones, BlueZoneRecord* zone);
// Rebuilds the automatic zones from the height statistics: baseline,
// cap height, x-height, ascender and descender.  *zones is emptied, or made
// when null (the caller then holds it).
void ZonesFromClusters(Obj font, Obj* zones);
// Stores the largest zone height (at least 22 / 1000 of the em) as
// "BlueScale".
void FontUpdateBlueScale(Obj font, Obj zones);

}  // namespace kip
