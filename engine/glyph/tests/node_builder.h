// Builds test outlines: one node of a one-master contour per call.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "kip/engine/contour.h"
#include "kip/engine/hint_records.h"

namespace eng::testsupport {

inline void AddNode1(CONTOUR* c, uint16_t type, std::initializer_list<SPOINT> pts) {
  SPOINT all[48];
  int k = 0;
  for (const SPOINT& p : pts) all[k++] = p;
  NODE node(1, type, all);
  ASSERT_NE(c->AppendNode(&node), nullptr);
}

// One node of a contour of any master count: point k of master m is
// inMaster(pts[k], m).
using MasterPointFn = SPOINT (*)(const SPOINT& p, int m);
inline void AddMasterNode(CONTOUR* c, uint16_t type, std::initializer_list<SPOINT> pts, MasterPointFn inMaster) {
  SPOINT all[48];
  const int masters = c->Masters();
  int k = 0;
  for (const SPOINT& p : pts) {
    for (int m = 0; m < masters; ++m) all[k * masters + m] = inMaster(p, m);
    ++k;
  }
  NODE node(masters, type, all);
  ASSERT_NE(c->AppendNode(&node), nullptr);
}

// A visual-program command of a kind with its point operands (owned by the
// caller, or by the program holder it is added to).
inline TTH_COMMAND* MakeCommand(int kind, std::initializer_list<int32_t> ops) {
  auto* c = new TTH_COMMAND();
  c->InitKind(kind);
  int k = 0;
  for (int32_t v : ops) c->points[k++] = v;
  return c;
}

}  // namespace eng::testsupport
