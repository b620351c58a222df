// The glyph-name table the engine/files tests give each open: the AGL
// table of engine/font's test data, read once and only read after.
#pragma once

#include "kip/engine/font/encoding.h"

namespace eng {

inline const NAMETABLE* TestNameTable() {
  static const NAMETABLE* table = [] {
    auto* t = new NAMETABLE;
    t->Read(KIP_TEST_NAMETABLE);
    return t;
  }();
  return table;
}

}  // namespace eng
