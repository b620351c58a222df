// The multiple-master design space.
#include "kip/engine/font/mmdesign.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kip/engine/numeric.h"

namespace eng {

// Keeps the axes and masters of a multiple-master font and converts between design coordinates and
// master weights. Masters sit at 0 or 1 on an axis, and index i of a master's position belongs to
// axes[i], designMap[i] and mapCount[i], so these must move together. Adding an axis doubles the
// masters; removing one takes RemoveAxis first and DropMastersOnAxis after it, since the latter
// renames masters from the remaining axes. Conversions go through designMap, and the Y weights
// also pass through the axis's userMap.
MMAXIS::MMAXIS(const char* axisName) {
  if (axisName != nullptr) {
    std::strncpy(name, axisName, sizeof name - 1);
    std::strncpy(shortName, axisName, sizeof shortName - 1);
  }
  SetAxisTagFromName(tag, name);
  userMap = {{0, 0}, {1000, 1000}};
}

// Known names are matched without regard to case, so "Weight" gives "Wt"; another name gives its
// first two characters, so "Slant" gives "Sl". The third byte stays 0 as terminator.
void SetAxisTagFromName(char tag[3], const char* name) {
  tag[0] = tag[1] = tag[2] = 0;
  if (name == nullptr) return;
  const char* known[][2] = {{"width", "Wd"}, {"weight", "Wt"}, {"opticalsize", "Op"}, {"serif", "Sr"}};
  for (const auto& k : known) {
    if (strcasecmp(name, k[0]) == 0) {
      std::memcpy(tag, k[1], 2);
      return;
    }
  }
  tag[0] = name[0];
  if (name[0] != 0) tag[1] = name[1];
}

MMDESIGN::MMDESIGN() { std::strcpy(masters[0].name, "Untitled"); }

int MMDESIGN::FindAxis(const char* name) const {
  for (int i = 0; i < axisCount; ++i) {
    if (name != nullptr && strcasecmp(axes[i]->name, name) == 0) return i;
  }
  return -1;
}

bool MMDESIGN::AddAxis(const char* name) {
  if (axisCount >= kMaxAxes) return false;
  const int n = masterCount < 1 ? 1 : masterCount;
  // Both limits are tested before anything changes, so a refused axis leaves the design as it was.
  if (n * 2 > kMaxMasters) return false;
  const int a = axisCount++;
  axes[a] = std::make_unique<MMAXIS>(name);
  mapCount[a] = 2;
  designMap[a][0] = {0.0, 0.0};
  designMap[a][1] = {1000.0, 1.0};
  masterCount = n;
  // The old masters take 0 on the new axis and a copy of each, n places further on, takes 1. Two
  // masters become four, and the copies get the numbers 3 and 4.
  for (int i = 0; i < n; ++i) {
    masters[i].position[a] = 0.0;
    MMMASTER& twin = masters[n + i];
    twin = masters[i];
    twin.position[a] = 1.0;
    twin.number = n + i + 1;
  }
  masterCount = 2 * n;
  // Every name is rebuilt because each one gains a group for the new axis.
  for (int i = 0; i < masterCount; ++i) MasterName(i);
  return true;
}

// Builds the name from tag and position per axis, such as "Wt1 Wd0 " with its trailing space. Text
// too long for the field is cut, and the cleared last byte ends the string.
void MMDESIGN::MasterName(int k) {
  if (k < 0 || k >= kMaxMasters) return;
  std::string text;
  for (int i = 0; i < axisCount; ++i) {
    if (axes[i]->tag[0] == 0) SetAxisTagFromName(axes[i]->tag, axes[i]->name);
    char group[48];
    std::snprintf(group, sizeof group, "%s%.0f ", axes[i]->tag, masters[k].position[i]);
    text += group;
  }
  std::memset(masters[k].name, 0, sizeof masters[k].name);
  std::strncpy(masters[k].name, text.c_str(), sizeof masters[k].name - 1);
}

void MMDESIGN::Assign(const MMDESIGN& other) {
  // Without this test, assigning a design to itself would destroy the axes before they are read.
  if (&other == this) return;
  for (auto& a : axes) a.reset();
  masterCount = other.masterCount;
  for (int i = 0; i < kMaxMasters; ++i) masters[i] = other.masters[i];
  axisCount = other.axisCount;
  for (int i = 0; i < axisCount; ++i) {
    // The constructor derives the short name and tag from the name again, so just the user map is
    // copied separately.
    axes[i] = std::make_unique<MMAXIS>(other.axes[i]->name);
    axes[i]->userMap = other.axes[i]->userMap;
  }
  std::memcpy(mapCount, other.mapCount, sizeof mapCount);
  std::memcpy(designMap, other.designMap, sizeof designMap);
}

void MMDESIGN::EnsureAxisTag(int i) {
  if (i >= 0 && i < axisCount && axes[i]->tag[0] == 0) SetAxisTagFromName(axes[i]->tag, axes[i]->name);
}

// Closes the gap in the axis arrays and returns how many masters sit at 0 on the axis, or 0 for a
// bad index. Master positions are left for DropMastersOnAxis, which still needs the old column.
int MMDESIGN::RemoveAxis(int axis) {
  if (axisCount == 0 || axis < 0 || axis >= axisCount) return 0;
  int atZero = 0;
  for (int j = 0; j < masterCount; ++j) atZero += masters[j].position[axis] == 0.0 ? 1 : 0;
  for (int i = axis; i + 1 < axisCount; ++i) {
    axes[i] = std::move(axes[i + 1]);
    mapCount[i] = mapCount[i + 1];
    std::memcpy(designMap[i], designMap[i + 1], sizeof designMap[i]);
  }
  const int freed = axisCount - 1;
  axes[freed].reset();
  mapCount[freed] = 0;
  std::memset(designMap[freed], 0, sizeof designMap[freed]);
  --axisCount;
  return atZero;
}

void MMDESIGN::DropMastersOnAxis(int axis) {
  // The bound is the size of a position, not axisCount, because axisCount may already have dropped
  // below this index.
  if (axis < 0 || axis >= 4) return;
  int out = 0;
  for (int j = 0; j < masterCount; ++j) {
    if (masters[j].position[axis] == 1.0) continue;
    // out does not pass j, so no master is overwritten before it is read. Removing axis 0 from
    // (0,0), (1,0), (0,1), (1,1) keeps the first and third, which become (0) and (1).
    masters[out++] = masters[j];
  }
  if (out == 0) out = 1;  // a design keeps one master
  for (int j = out; j < masterCount; ++j) masters[j] = MMMASTER();
  masterCount = out;
  for (int j = 0; j < masterCount; ++j) {
    for (int c = axis; c < 3; ++c) masters[j].position[c] = masters[j].position[c + 1];
    masters[j].position[3] = 0;
    masters[j].number = j + 1;
    MasterName(j);
  }
  // With no axes left MasterName yields an empty name, so a single master gets the default one
  // back.
  if (masterCount == 1) std::strcpy(masters[0].name, "Untitled");
}

bool MMDESIGN::AddMaster(const double position[4]) {
  if (masterCount >= kMaxMasters) return false;
  MMMASTER& m = masters[masterCount];
  for (int i = 0; i < 4; ++i) m.position[i] = position[i];
  ++masterCount;
  m.number = masterCount;
  MasterName(masterCount - 1);
  return true;
}

// Pairs each master at 0 on the axis with the first one at 1 that agrees on the other axes; a
// master without such a partner is paired with itself. The caller's array needs room for up to
// masterCount pairs.
int MMDESIGN::FindAxisPairs(int axis, int (*pairs)[2]) const {
  int n = 0;
  if (axis < 0 || axis >= 4) return 0;
  for (int j = 0; j < masterCount; ++j) {
    if (masters[j].position[axis] != 0.0) continue;
    int partner = j;
    for (int k = 0; k < masterCount; ++k) {
      if (masters[k].position[axis] != 1.0) continue;
      bool same = true;
      for (int c = 0; c < axisCount; ++c) {
        if (c != axis && masters[k].position[c] != masters[j].position[c]) same = false;
      }
      if (same) {
        partner = k;
        break;
      }
    }
    pairs[n][0] = j;
    pairs[n][1] = partner;
    ++n;
  }
  return n;
}

// Appends value and lowercase tag per axis: base "Foo", a space as separator and values 300 and
// 500 on Wt and Wd give "Foo_300 wt 500 wd". A design with one master returns the base name alone.
std::string MMDESIGN::InstanceName(const char* baseName, const BLENDVECTOR& weights, const char* separator) const {
  std::string out = baseName != nullptr ? baseName : "";
  if (masterCount == 1) return out;
  const std::string sep = separator != nullptr ? separator : "";
  double d[4];
  WeightsToDesign(weights, d);
  for (int i = 0; i < axisCount; ++i) {
    char tag[3];
    std::memcpy(tag, axes[i]->tag[0] != 0 ? axes[i]->tag : "", 3);
    if (tag[0] == 0) SetAxisTagFromName(tag, axes[i]->name);
    if (i > 0) {
      out += sep;
    } else if (!out.empty()) {
      out += "_";
    }
    char number[64];
    std::snprintf(number, sizeof number, "%.0f", d[i]);
    out += number;
    out += sep;
    for (int c = 0; c < 2 && tag[c] != 0; ++c) out += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[c])));
  }
  return out;
}

bool MMDESIGN::SetDesignMap(int axis, const DESIGNPOINT* points, int count) {
  if (axis < 0 || axis >= axisCount || points == nullptr || count < 2 || count > kMaxMapPoints) return false;
  for (int i = 1; i < count; ++i) {
    // Both columns must rise strictly because the map is read in both directions. The negated
    // comparison also refuses NaN; infinities can pass it and are caught by the next loop.
    if (!(points[i].design > points[i - 1].design) || !(points[i].normalised > points[i - 1].normalised)) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].design) || !std::isfinite(points[i].normalised)) return false;
  }
  std::memset(designMap[axis], 0, sizeof designMap[axis]);
  for (int i = 0; i < count; ++i) designMap[axis][i] = points[i];
  mapCount[axis] = count;
  return true;
}

// Just the inputs have to rise; an empty map or one with a single point is accepted, and
// MapThroughAxis has a case for each.
bool MMDESIGN::SetUserMap(int axis, const std::vector<std::pair<int32_t, int32_t>>& map) {
  if (axis < 0 || axis >= axisCount || map.size() > static_cast<size_t>(kMaxMapPoints)) return false;
  for (size_t i = 1; i < map.size(); ++i) {
    if (map[i].first <= map[i - 1].first) return false;
  }
  axes[axis]->userMap = map;
  return true;
}

bool MMDESIGN::SetMasters(int count, const double (*positions)[4]) {
  if (count < 1 || count > kMaxMasters || positions == nullptr) return false;
  for (int j = 0; j < count; ++j) {
    for (int c = 0; c < 4; ++c) {
      // Other methods compare positions with exactly 0.0 and 1.0, so values in between are
      // refused, before the design is touched.
      if (positions[j][c] != 0.0 && positions[j][c] != 1.0) return false;
    }
  }
  masterCount = count;
  for (int j = 0; j < count; ++j) {
    for (int c = 0; c < 4; ++c) masters[j].position[c] = positions[j][c];
    masters[j].number = j + 1;
  }
  return true;
}

namespace {

// The value at x of the piecewise-linear map through points (from, to),
// extrapolated beyond the last point.
template <typename From, typename To>
double Interpolate(const DESIGNPOINT* p, int n, double x, From from, To to) {
  if (n < 1) return x;
  if (n < 2) return to(p[0]);
  // Picks the segment whose end is the first point not below x. An x before the first point uses
  // the first segment, so the map is extrapolated on that side too.
  int i = 1;
  while (i < n - 1 && x > from(p[i])) ++i;
  const double f0 = from(p[i - 1]);
  const double f1 = from(p[i]);
  if (f1 == f0) return to(p[i - 1]);
  return to(p[i - 1]) + (x - f0) * (to(p[i]) - to(p[i - 1])) / (f1 - f0);
}

}  // namespace

double MMDESIGN::NormalToDesign(int axis, double x) const {
  if (axis < 0 || axis >= axisCount) return 0;
  return Interpolate(designMap[axis], mapCount[axis], x, [](const DESIGNPOINT& p) { return p.normalised; },
                     [](const DESIGNPOINT& p) { return p.design; });
}

double MMDESIGN::DesignToNormal(int axis, double d) const {
  if (axis < 0 || axis >= axisCount) return 0;
  return Interpolate(designMap[axis], mapCount[axis], d, [](const DESIGNPOINT& p) { return p.design; },
                     [](const DESIGNPOINT& p) { return p.normalised; });
}

// Works in whole thousandths. With the map (0,0), (500,800), (1000,1000), an input of 0.25 becomes
// 250, lies in the first segment and gives 250 * 800 / 500 = 400, so 0.4.
double MMDESIGN::MapThroughAxis(int axis, double a) const {
  if (axis < 0 || axis >= axisCount) return 0;
  const auto& q = axes[axis]->userMap;
  const int32_t x = RoundToInt(a * 1000.0);
  if (q.size() < 2) return q.empty() ? 0 : q.back().second / 1000.0;
  size_t i = 1;
  while (i < q.size() - 1 && q[i].first < x) ++i;
  const int32_t span = q[i].first - q[i - 1].first;
  if (span == 0) return q[i - 1].second / 1000.0;
  const int64_t v = static_cast<int64_t>(x - q[i - 1].first) * (q[i].second - q[i - 1].second) / span + q[i - 1].second;
  return static_cast<double>(v) / 1000.0;
}

// Takes the weighted sum of master positions on each axis and maps it to design units. Weights
// 0.75 and 0.25 on masters at 0 and 1 sum to 0.25, which is 250 under the map AddAxis sets. Unused
// entries are 0 and the axis count is returned.
int MMDESIGN::WeightsToDesign(const BLENDVECTOR& weights, double design[4]) const {
  for (int i = 0; i < 4; ++i) design[i] = 0;
  for (int i = 0; i < axisCount; ++i) {
    double sum = 0;
    for (int j = 0; j < masterCount; ++j) {
      const double w = j < weights.masters ? weights.weightsX[j] : weights.weightsX[0];
      sum += masters[j].position[i] * w;
    }
    design[i] = NormalToDesign(i, sum);
  }
  return axisCount;
}

void MMDESIGN::DesignToWeights(const double design[4], BLENDVECTOR* weights) const {
  weights->masters = masterCount;
  // Weights are built as products over the axes, so used masters start at 1 and the rest at 0.
  for (int j = 0; j < BLENDVECTOR::kMaxMasters; ++j) weights->weightsX[j] = weights->weightsY[j] = j < masterCount ? 1.0 : 0.0;
  for (int i = 0; i < axisCount; ++i) {
    const double a = DesignToNormal(i, design[i]);
    const double b = MapThroughAxis(i, a);
    for (int j = 0; j < masterCount; ++j) {
      const double c = masters[j].position[i];
      // The factor is a for a master at 1 and 1 - a for one at 0. With a of 0.25 and 0.5 on two
      // axes, the master at (1,0) gets 0.25 * 0.5 = 0.125.
      weights->weightsX[j] *= 1 - c + (2 * c - 1) * a;
      weights->weightsY[j] *= c != 0 ? b : 1 - b;
    }
  }
}

}  // namespace eng
