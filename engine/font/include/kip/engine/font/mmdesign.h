// The multiple-master design space of a font: up to 4 axes and up to 16
// masters at the corners (coordinate 0 or 1 per axis), with the mappings
// between design coordinates and master weights, master and instance names.
//
// Invariants the setters keep (the interpolations divide by the
// differences): a design map has 2 .. 10 points whose design and
// normalised values both strictly increase; a user map has at most 10
// points whose inputs strictly increase.  The interpolations also guard
// their divisions, for maps filled by other means.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/blend.h"

namespace eng {

struct MMAXIS {
  MMAXIS() = default;
  // name and shortName (at most 31 characters), the tag from the name, the
  // user map (0, 0) and (1000, 1000).
  explicit MMAXIS(const char* axisName);

  char name[32] = {};
  char tag[3] = {};
  uint16_t flags = 0;
  char shortName[32] = {};
  // {input, output} in thousandths, inputs strictly increasing.
  std::vector<std::pair<int32_t, int32_t>> userMap;
};

// "Wd", "Wt", "Op", "Sr" for width, weight, opticalsize and serif (ignoring
// case); otherwise the name's first two characters.
void SetAxisTagFromName(char tag[3], const char* name);

struct MMMASTER {
  char name[40] = {};
  int32_t number = 1;
  double position[4] = {};
};

struct DESIGNPOINT {
  double design = 0;
  double normalised = 0;
};

class MMDESIGN {
 public:
  static constexpr int kMaxAxes = 4;
  static constexpr int kMaxMasters = 16;

  // No axes; one master "Untitled", number 1, at the origin.
  MMDESIGN();
  static constexpr int kMaxMapPoints = 10;
  MMDESIGN(const MMDESIGN&) = delete;
  MMDESIGN& operator=(const MMDESIGN&) = delete;

  int AxisCount() const { return axisCount; }
  int MasterCount() const { return masterCount; }
  const MMAXIS* Axis(int i) const { return i >= 0 && i < axisCount ? axes[i].get() : nullptr; }

  // Adds an axis with the design map (0 <-> 0.0, 1000 <-> 1.0); every
  // master gets a twin at 1 on it.  Refused (false) at 4 axes or when the
  // doubled master count would exceed 16.
  bool AddAxis(const char* name);
  int FindAxis(const char* name) const;
  // Copies another design (axes as new records with the other's names and
  // user maps).
  void Assign(const MMDESIGN& other);
  // Axis i's tag from its name when empty.
  void EnsureAxisTag(int i);
  // Deletes an axis (later axes move down); answers the number of masters
  // at 0 on it (positions unchanged), 0 without axes or for an axis outside.
  int RemoveAxis(int axis);
  // Drops the masters at 1 on coordinate axis and that coordinate from the
  // others; renames them ("Untitled" for a lone master).
  void DropMastersOnAxis(int axis);
  // A master at a copy of the 4 coordinates; false at 16 masters.
  bool AddMaster(const double position[4]);
  // Master k's name: per axis its tag and "%.0f " of the coordinate.
  void MasterName(int k);
  // For each master j at 0 on axis: {j, k} with k the first master at 1 on
  // it sharing j's other coordinates ({j, j} when none); the pair count.
  int FindAxisPairs(int axis, int (*pairs)[2]) const;
  // base + per axis "_" (first, after a base) or separator, "%.0f" of the
  // design coordinate, separator, the tag in lower case; the base alone for
  // one master.
  std::string InstanceName(const char* baseName, const BLENDVECTOR& weights, const char* separator) const;

  // Validating setters: false (nothing changed) for an axis outside, a
  // count outside 2 .. 10 (user maps 0 .. 10), or values not strictly
  // increasing.
  bool SetDesignMap(int axis, const DESIGNPOINT* points, int count);
  bool SetUserMap(int axis, const std::vector<std::pair<int32_t, int32_t>>& map);
  // Sets the master count (1 .. 16) and positions of a design read from a
  // file; false for a count outside or a coordinate other than 0 or 1.
  bool SetMasters(int count, const double (*positions)[4]);


  double NormalToDesign(int axis, double x) const;
  double DesignToNormal(int axis, double d) const;
  // x through the axis's user map (thousandths), 0 without the axis.
  double MapThroughAxis(int axis, double a) const;
  // Design coordinates of a blend (4 values, 0 beyond the axes); answers
  // the axis count.
  int WeightsToDesign(const BLENDVECTOR& weights, double design[4]) const;
  // The blend of 4 design coordinates: x weights multilinear, y weights
  // through the user maps.
  void DesignToWeights(const double design[4], BLENDVECTOR* weights) const;

  int32_t axisCount = 0;
  std::unique_ptr<MMAXIS> axes[kMaxAxes];
  int32_t mapCount[kMaxAxes] = {};
  DESIGNPOINT designMap[kMaxAxes][10] = {};
  MMMASTER masters[kMaxMasters];
  int32_t masterCount = 1;
};

}  // namespace eng
