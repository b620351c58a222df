// Builds test outlines: one node of a one-master contour per call.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "kip/engine/contour.h"

namespace eng::testsupport {

inline void AddNode1(CONTOUR* c, uint16_t type, std::initializer_list<SPOINT> pts) {
  SPOINT all[48];
  int k = 0;
  for (const SPOINT& p : pts) all[k++] = p;
  NODE node(1, type, all);
  ASSERT_NE(c->AppendNode(&node), nullptr);
}

}  // namespace eng::testsupport
