// Helpers of the font reader's tests: a character's outline in a normal
// form (the one t1_outlines.py prints) and its component codes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

inline std::string Num(Fixed v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::round(v / 65536.0 * 100) / 100.0);
  return std::string(text) == "-0.00" ? "0.00" : text;
}

// The normal form of the oracle (t1_outlines.py) for one character.
inline std::string Outline(Obj ch) {
  Obj path = TagDictGet(ch, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  std::vector<std::string> contours;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    if (!c || !ObjectIsKindOf(c, kClass_CubicPath)) continue;
    // Records: an anchor, then two controls and an anchor per segment; a
    // tidied closed contour ends with the controls of its closing segment.
    const int32_t count = PointArrayCount(c);
    const PathPoint* r = PointArrayRecords(c);
    if (count == 0) continue;
    const bool closed = Send<sel::IsClosed_t>(c);
    std::vector<std::string> segments;
    Fixed lastX = r[0].x, lastY = r[0].y;
    const auto add = [&](const PathPoint& a, const PathPoint* c1, const PathPoint* c2, const PathPoint& b) {
      const bool line = !c1 || (c1->x == a.x && c1->y == a.y && c2->x == b.x && c2->y == b.y);
      if (line) {
        if (b.x == lastX && b.y == lastY) return;
        segments.push_back("L " + Num(b.x) + " " + Num(b.y));
      } else {
        segments.push_back("C " + Num(c1->x) + " " + Num(c1->y) + " " + Num(c2->x) + " " + Num(c2->y) + " " + Num(b.x) +
                           " " + Num(b.y));
      }
      lastX = b.x;
      lastY = b.y;
    };
    int32_t k = 0;
    for (; k + 3 < count; k += 3) add(r[k], &r[k + 1], &r[k + 2], r[k + 3]);
    if (closed) {
      if (k + 3 == count) {
        add(r[k], &r[k + 1], &r[k + 2], r[0]);
      } else {
        add(r[k], nullptr, nullptr, r[0]);
      }
    }
    if (segments.empty()) continue;
    std::rotate(segments.begin(), std::min_element(segments.begin(), segments.end()), segments.end());
    std::string text;
    for (const std::string& s : segments) text += (text.empty() ? "" : ";") + s;
    contours.push_back(text);
  }
  std::sort(contours.begin(), contours.end());
  std::string out;
  for (const std::string& c : contours) out += (out.empty() ? "" : "|") + c;
  return out;
}

inline std::vector<int32_t> Components(Obj ch) {
  std::vector<int32_t> codes;
  Obj path = TagDictGet(ch, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    if (c && ObjectIsKindOf(c, kClass_CharCompPath)) codes.push_back(Send<sel::GetCharNum_t>(c));
  }
  return codes;
}

}  // namespace kip
