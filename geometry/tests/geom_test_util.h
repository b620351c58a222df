// Helpers shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/runtime/failure.h"
#include "kip/testing/temp_folder.h"

namespace kip::geomtest {

// The code of the failure body raises, or 0.
inline int Raised(const std::function<void()>& body) {
  const CaughtFailure f = CatchFailure(body);
  return f.failed ? f.code : 0;
}

// A closed polygon as one contour of `path`.
inline void AddPolygon(GeomPath* path, std::initializer_list<std::pair<double, double>> pts) {
  bool first = true;
  for (const auto& [x, y] : pts) {
    if (first) {
      GeomPathMoveTo(path, x, y);
      first = false;
    } else {
      GeomPathLineTo(path, x, y);
    }
  }
  GeomPathClose(path);
}

// An axis-aligned rectangle, clockwise (y up) unless ccw.
inline void AddRect(GeomPath* path, double x0, double y0, double x1, double y1, bool ccw) {
  if (ccw) {
    AddPolygon(path, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  } else {
    AddPolygon(path, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
  }
}

// Frees the thread's engine after each test.
class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    GeomSetAllocHook(nullptr);
    GeomSetInterruptCallback(nullptr);
    FreeAllGeomPaths();
    EXPECT_EQ(GeomLivePathCount(), 0u);
  }
  // Runs body inside a failure frame (the engine raises through it).
  static void Run(const std::function<void()>& body) {
    const CaughtFailure f = CatchFailure(body);
    ASSERT_FALSE(f.failed) << "failure " << f.code;
  }
};

}  // namespace kip::geomtest

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kip/testing/oracles.h"

namespace kip::geomtest {

// Runs the oracle script `name` (in tests/oracles) with Debian's Python on
// the given arguments, feeding `input` through a temporary file; answers its
// standard output, or sets ok to false.
inline std::string RunOracle(const std::string& name, const std::string& args,
                             const std::string& input, bool* ok) {
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_geom_oracleXXXXXX";
  char* path = pathPattern.data();
  const int fd = mkstemp(path);
  *ok = false;
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream f(path, std::ios::binary);
    f << input;
  }
  const std::string cmd = std::string(::kip::testing::Python()) + " " KIP_GEOMETRY_ORACLES "/" +
                          name + " " + path + " " + args;
  std::string out;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    *ok = pclose(pipe) == 0;
  }
  std::remove(path);
  return out;
}

}  // namespace kip::geomtest

#include <vector>

namespace kip::geomtest {

// All crossings of a and b, by calling the intersection again on the pieces
// as the overlap code does; points within 0.01 of one found are merged.
inline void AllCrossings(GeomCubic a, GeomCubic b, int depth, std::vector<GeomPoint>& out) {
  GeomCubic a1, a2, b1, b2;
  if (depth > 8 || !GeomCubicIntersect(a, b, a1, a2, b1, b2)) return;
  const GeomPoint m = a1.p3;
  bool seen = false;
  for (GeomPoint p : out) {
    seen = seen || (std::fabs(p.x - m.x) < 0.01 && std::fabs(p.y - m.y) < 0.01);
  }
  if (!seen) out.push_back(m);
  for (GeomCubic* x : {&a1, &a2}) {
    for (GeomCubic* y : {&b1, &b2}) {
      if (x->p0 == x->p3 || y->p0 == y->p3) continue;
      AllCrossings(*x, *y, depth + 1, out);
    }
  }
}

}  // namespace kip::geomtest
