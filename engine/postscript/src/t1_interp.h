// The charstring interpreter's state: one operand stack whose entries hold
// a value per master, the current points, flex and hint replacement, and
// the glyph being built.  One per reader, reused for every charstring.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kip/engine/postscript/t1reader.h"

namespace eng {

// Operators one charstring may execute, subroutines included.
inline constexpr int64_t kOperatorBudget = 200000;
// Nodes one glyph may hold.
inline constexpr int kMaxNodes = 32000;

inline bool Fits16(int64_t v) { return v >= -32768 && v <= 32767; }

struct T1READER::Interp {
  int masters = 1;
  StackEntry stack[kMaxStack];
  int depth = 0;
  int64_t x[16] = {};
  int64_t y[16] = {};
  int64_t sbx[16] = {};
  int64_t sby[16] = {};
  bool inFlex = false;
  int flexCount = 0;
  int64_t flexX[7][16] = {};
  int64_t flexY[7][16] = {};
  GLYPH* glyph = nullptr;
  DYNARRAY<HINTREPL> repl;
  int replCount = 0;
  int glyphIndex = -1;
  bool ended = false;
  int16_t error = 0;
  int64_t budget = kOperatorBudget;
  NODE scratch;

  // Ready for the next charstring.
  void Start(int masterCount, GLYPH* work, int index) {
    masters = masterCount;
    glyph = work;
    glyphIndex = index;
    depth = 0;
    for (int m = 0; m < 16; ++m) x[m] = y[m] = sbx[m] = sby[m] = 0;
    inFlex = false;
    flexCount = 0;
    repl.SetCount(0);
    replCount = 0;
    ended = false;
    error = 0;
    budget = kOperatorBudget;
  }

  void Fail(int16_t code) {
    if (error == 0) error = code;
  }
  void Push(int64_t v) {
    if (depth >= kMaxStack) {
      Fail(kCsStackOverflow);
      return;
    }
    StackEntry& e = stack[depth++];
    for (int m = 0; m < masters; ++m) e.v[m] = v;
    e.blended = false;
  }
  int64_t Pop() {
    if (depth <= 0) {
      Fail(kCsStackUnderflow);
      return 0;
    }
    return stack[--depth].v[0];
  }
  bool Require(int n) {
    if (depth < n) {
      Fail(kCsStackUnderflow);
      return false;
    }
    return true;
  }
  // Operand i of the top n (0 the deepest) for master m.
  int64_t Arg(int n, int i, int m) const { return stack[depth - n + i].v[m]; }
  void Drop(int64_t n) { depth = n >= depth ? 0 : depth - static_cast<int>(std::max<int64_t>(n, 0)); }

  bool AppendNode(uint16_t type, int points, const int64_t (*px)[16], const int64_t (*py)[16]) {
    if (glyph->Count() >= kMaxNodes) {
      Fail(kCsTooComplex);
      return false;
    }
    SPOINT* pts = scratch.pts;
    for (int k = 0; k < points; ++k) {
      for (int m = 0; m < masters; ++m) {
        if (!Fits16(px[k][m]) || !Fits16(py[k][m])) {
          Fail(kCsRange);
          return false;
        }
        pts[k * masters + m] = SPOINT(static_cast<int16_t>(px[k][m]), static_cast<int16_t>(py[k][m]));
      }
    }
    // A contour opened without a moveto starts with a move node at the end
    // point (point 0 of the node just built).
    scratch.header = glyph->Count() == 0 ? kNodeMove : type;
    if (glyph->AppendNode(&scratch) == nullptr) {
      Fail(kCsTooComplex);
      return false;
    }
    return true;
  }
  bool AppendPoint(uint16_t type) {
    const int64_t(*px)[16] = &x;
    const int64_t(*py)[16] = &y;
    return AppendNode(type, 1, px, py);
  }
  void AddHint(int kind, const int64_t* pos, const int64_t* width) {
    HINT row[16];
    for (int m = 0; m < masters; ++m) {
      if (!Fits16(pos[m]) || !Fits16(width[m])) {
        Fail(kCsRange);
        return;
      }
      row[m].position = static_cast<int16_t>(pos[m]);
      row[m].width = static_cast<int16_t>(width[m]);
    }
    if (glyph->hints == nullptr) glyph->hints = new GLYPHHINTS(masters);
    DYNARRAY<HINT>& list = kind == 1 ? glyph->hints->Horizontal() : glyph->hints->Vertical();
    int index = glyph->hints->FindHint(kind, row);
    if (index < 0) {
      if (list.Count() >= 0x7FFF) {
        Fail(kCsTooComplex);
        return;
      }
      index = list.Count();
      list.Append(row, 1);
    }
    HINTREPL entry;
    entry.kind = static_cast<int16_t>(kind);
    entry.index = index;
    repl.Append(&entry, 1);
  }
};


}  // namespace eng
