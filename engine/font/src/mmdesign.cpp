// The multiple-master design space.
#include "kip/engine/font/mmdesign.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "kip/engine/numeric.h"

namespace eng {

MMAXIS::MMAXIS(const char* axisName) {
  if (axisName != nullptr) {
    std::strncpy(name, axisName, sizeof name - 1);
    std::strncpy(shortName, axisName, sizeof shortName - 1);
  }
  SetAxisTagFromName(tag, name);
  userMap = {{0, 0}, {1000, 1000}};
}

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
  if (n * 2 > kMaxMasters) return false;
  const int a = axisCount++;
  axes[a] = std::make_unique<MMAXIS>(name);
  mapCount[a] = 2;
  designMap[a][0] = {0.0, 0.0};
  designMap[a][1] = {1000.0, 1.0};
  masterCount = n;
  for (int i = 0; i < n; ++i) {
    masters[i].position[a] = 0.0;
    MMMASTER& twin = masters[n + i];
    twin = masters[i];
    twin.position[a] = 1.0;
    twin.number = n + i + 1;
  }
  masterCount = 2 * n;
  for (int i = 0; i < masterCount; ++i) NameMaster(i);
  return true;
}

void MMDESIGN::NameMaster(int k) {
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

namespace {

// The value at x of the piecewise-linear map through points (from, to),
// extrapolated beyond the last point.
template <typename From, typename To>
double Interpolate(const DESIGNPOINT* p, int n, double x, From from, To to) {
  if (n < 1) return x;
  if (n < 2) return to(p[0]);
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
  for (int j = 0; j < BLENDVECTOR::kMaxMasters; ++j) weights->weightsX[j] = weights->weightsY[j] = j < masterCount ? 1.0 : 0.0;
  for (int i = 0; i < axisCount; ++i) {
    const double a = DesignToNormal(i, design[i]);
    const double b = MapThroughAxis(i, a);
    for (int j = 0; j < masterCount; ++j) {
      const double c = masters[j].position[i];
      weights->weightsX[j] *= 1 - c + (2 * c - 1) * a;
      weights->weightsY[j] *= c != 0 ? b : 1 - b;
    }
  }
}

}  // namespace eng
