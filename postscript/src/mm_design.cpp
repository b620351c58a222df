// The multiple-master design of a font dictionary and its weights.
#include "kip/postscript/mm_design.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/ps_string.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"

namespace kip {

namespace {

// Reads the design of a multiple-master font from its dictionary and turns axis settings into
// master weights. MMDesignRead gathers the weights, axis names, design maps and master positions;
// it refuses a font without a usable weight vector but passes over damaged optional entries.
// MMDesignWeights takes the filled record, sends the user values through MMAxisNormalize and
// multiplies one factor per axis into a master's weight. Weights and normalised coordinates are
// 16.16 numbers, with 0x10000 as one.
bool IsKind(Obj o, ClassIndex cls) { return o && ObjectIsKindOf(o, cls); }
bool IsArray(Obj o) { return IsKind(o, kClass_SharedArray) || IsKind(o, kClass_PSArray); }

Obj Lookup(Obj dict, const char* key) {
  if (!IsKind(dict, kClass_OODict)) return nullptr;
  Obj name = InternMName(key);
  HeldObj held(name);
  // A missing key answers null like a dictionary of the wrong type, so callers need just one type
  // check on the result.
  return MDictKnown(dict, name) ? MDictGet(dict, name) : nullptr;
}

// A number as 16.16 (saturated; not a number or not finite: false).
bool FixedOf(Obj e, Fixed* out) {
  if (!IsKind(e, kClass_XNumber)) return false;
  const double d = Send<sel::XNumGetReal_t>(e);
  if (!std::isfinite(d)) return false;
  *out = Send<sel::XNumGetMReal_t>(e);
  return true;
}

bool IntOf(Obj e, int32_t* out) {
  if (!IsKind(e, kClass_XNumber)) return false;
  const double d = Send<sel::XNumGetReal_t>(e);
  // The limit is tested before rounding, so lround cannot produce a value outside 16 bits; 2.5
  // becomes 3 and 32767.2 is refused.
  if (!std::isfinite(d) || std::fabs(d) > 32767) return false;
  *out = static_cast<int32_t>(std::lround(d));
  return true;
}

std::string NameOf(Obj v) {
  if (!v) return {};
  Obj key = ObjectKeyOrSelf(v);
  if (IsKind(key, kClass_MString)) return std::string(MStrView(key));
  if (IsKind(v, kClass_SharedString) || IsKind(v, kClass_PSString)) return PSStringText(v);
  return {};
}

// Negating INT32_MIN would overflow, so it is answered as INT32_MAX.
Fixed Abs(Fixed v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

}  // namespace

void MMWeightsNormalize(std::vector<Fixed>* weights) {
  if (!weights || weights->empty()) return;
  int64_t sum = 0;
  for (size_t i = 0; i + 1 < weights->size(); ++i) sum += (*weights)[i];
  // The last weight is not trusted but recomputed as what the others leave of one: 0x4000, 0x4000
  // and anything give 0x8000. The sum is kept in 64 bits so that extreme weights cannot overflow
  // it.
  const int64_t last = 0x10000 - sum;
  weights->back() = static_cast<Fixed>(std::clamp<int64_t>(last, INT32_MIN, INT32_MAX));
}

int32_t MMDesignRead(Obj fontDict, MMDesign* out) {
  *out = MMDesign{};
  Obj vector = Lookup(fontDict, "WeightVector");
  const int32_t n = IsArray(vector) ? PsOpLength(vector) : 0;
  if (n < 1 || n > kMMMaxMasters) return kFailUnknownFormat;
  out->masters = n;
  for (int32_t i = 0; i < n; ++i) {
    Fixed w = 0;
    // An unreadable weight counts as 0 instead of being dropped, which keeps the index of a weight
    // equal to the index of its master.
    if (!FixedOf(PsOpGet(vector, i), &w)) w = 0;
    out->weights.push_back(w);
  }
  MMWeightsNormalize(&out->weights);
  // Sized for every master before the early returns below, so MMDesignWeights can index it and
  // unread coordinates stay 0.
  out->positions.assign(static_cast<size_t>(n), std::array<Fixed, kMMMaxAxes>{});
  Obj info = Lookup(fontDict, "FontInfo");
  if (!IsKind(info, kClass_OODict)) return 0;
  Obj types = Lookup(info, "BlendAxisTypes");
  Obj map = Lookup(info, "BlendDesignMap");
  int32_t axes = IsArray(types) ? PsOpLength(types) : 0;
  // The two arrays may differ in length; the longer one sets the axis count, and the loop below
  // checks each length before it reads.
  if (IsArray(map)) axes = std::max(axes, PsOpLength(map));
  if (axes > kMMMaxAxes) return 0;  // more axes than the rows: none offered
  out->axes = axes;
  for (int32_t k = 0; k < axes; ++k) {
    MMAxisRow& row = out->rows[static_cast<size_t>(k)];
    if (IsArray(types) && k < PsOpLength(types)) {
      std::string name = NameOf(PsOpGet(types, k));
      if (name.size() > 31) name.resize(31);
      if (!name.empty()) row.name = name;
    }
    Obj pairs = IsArray(map) && k < PsOpLength(map) ? PsOpGet(map, k) : nullptr;
    const int32_t m = IsArray(pairs) ? std::min(PsOpLength(pairs), 64) : 0;
    for (int32_t j = 0; j < m; ++j) {
      Obj pair = PsOpGet(pairs, j);
      int32_t user = 0;
      Fixed norm = 0;
      // A malformed pair is skipped and the pairs after it are still read. The length is checked
      // before either element is fetched.
      if (!IsArray(pair) || PsOpLength(pair) < 2 || !IntOf(PsOpGet(pair, 0), &user) || !FixedOf(PsOpGet(pair, 1), &norm)) continue;
      row.map.push_back({user, norm});
    }
    if (!row.map.empty()) {
      row.userMin = row.userCurrent = row.map.front().first;
      row.normMin = row.normCurrent = row.map.front().second;
      row.userMax = row.map.back().first;
      row.normMax = row.map.back().second;
      if (row.userMax < row.userMin) std::swap(row.userMax, row.userMin), row.userCurrent = row.userMin;
    }
  }
  Obj positions = Lookup(info, "BlendDesignPositions");
  if (IsArray(positions)) {
    for (int32_t i = 0; i < n && i < PsOpLength(positions); ++i) {
      Obj p = PsOpGet(positions, i);
      if (!IsArray(p)) continue;
      for (int32_t k = 0; k < axes && k < PsOpLength(p); ++k) {
        Fixed v = 0;
        if (FixedOf(PsOpGet(p, k), &v)) out->positions[static_cast<size_t>(i)][static_cast<size_t>(k)] = v;
      }
    }
  }
  return 0;
}

// Maps a user value by the first segment that contains it. With pairs (200, 0), (400, 0x8000) and
// (900, 0x10000), user 300 lies halfway along the first segment and gives 0x4000. A map may also
// fall, hence the min and max in the range test.
Fixed MMAxisNormalize(const MMAxisRow& row, int32_t user) {
  const auto& m = row.map;
  if (m.empty()) {
    // No map: the row's user range onto its normalised range.
    if (row.userMax <= row.userMin) return row.normMin;
    const int32_t u = std::clamp(user, row.userMin, row.userMax);
    const double t = static_cast<double>(u - row.userMin) / (row.userMax - row.userMin);
    return static_cast<Fixed>(std::lround(row.normMin + t * (static_cast<double>(row.normMax) - row.normMin)));
  }
  if (m.size() == 1) return m[0].second;
  for (size_t j = 0; j + 1 < m.size(); ++j) {
    const auto [u0, n0] = m[j];
    const auto [u1, n1] = m[j + 1];
    if (u1 == u0) continue;  // zero width: never divided by
    if (user < std::min(u0, u1) || user > std::max(u0, u1)) continue;
    // The product is formed in 64 bits; a user distance times a 16.16 difference can exceed 32.
    const int64_t num = static_cast<int64_t>(user - u0) * (static_cast<int64_t>(n1) - n0);
    return static_cast<Fixed>(n0 + num / (u1 - u0));
  }
  // Outside the map: the nearer end.
  const auto& lo = m.front().first <= m.back().first ? m.front() : m.back();
  const auto& hi = m.front().first <= m.back().first ? m.back() : m.front();
  return user <= lo.first ? lo.second : hi.second;
}

// master counts from 1. That master gets 0x10000 and the others 0; a number out of range leaves
// weights unchanged.
void MMMasterWeights(int32_t masters, int32_t master, Fixed* weights) {
  if (masters < 1 || masters > kMMMaxMasters || master < 1 || master > masters) return;
  for (int32_t i = 0; i < masters; ++i) weights[i] = i + 1 == master ? 0x10000 : 0;
}

// userValues must hold one entry per axis and weights one per master. False means the record has
// no usable masters or axes, and weights is not written.
bool MMDesignWeights(const MMDesign& d, const int32_t* userValues, Fixed* weights) {
  if (d.masters < 1 || d.masters > kMMMaxMasters || d.axes < 1 || d.axes > kMMMaxAxes) return false;
  Fixed norm[kMMMaxAxes] = {};
  for (int32_t k = 0; k < d.axes; ++k) norm[k] = MMAxisNormalize(d.rows[static_cast<size_t>(k)], userValues[k]);
  for (int32_t i = 0; i < d.masters; ++i) {
    Fixed w = 0x10000;
    for (int32_t k = 0; k < d.axes; ++k) {
      // The size of 1 - position - norm is the wanted factor at both ends of an axis. With norm
      // 0x4000, a master at 0 gets 0xC000 and one at 0x10000 gets 0x4000, which add up to one.
      const int64_t f = 0x10000LL - d.positions[static_cast<size_t>(i)][static_cast<size_t>(k)] - norm[k];
      const Fixed factor = Abs(static_cast<Fixed>(std::clamp<int64_t>(f, -INT32_MAX, INT32_MAX)));
      // Adding 0x8000 before the shift rounds the 32.32 product to the nearest 16.16 value.
      w = static_cast<Fixed>(std::clamp<int64_t>((static_cast<int64_t>(w) * factor + 0x8000) >> 16, 0, INT32_MAX));
    }
    weights[i] = w;
  }
  return true;
}

// The extra reference keeps a freshly made value alive during the put, and it is given back on the
// failure path too.
void XDictPutRetained(Obj dict, Obj key, Obj value) {
  ObjectRetain(value);
  try {
    MDictPut(dict, key, value);
  } catch (...) {
    ObjectRelease(value);
    throw;
  }
  ObjectRelease(value);
}

void XDictPutInteger(Obj dict, Obj key, int32_t number) { XDictPutRetained(dict, key, NewXIntegerValue(number)); }

}  // namespace kip
