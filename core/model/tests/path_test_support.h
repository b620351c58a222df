// A fixture for the outline-operation tests: a document with a font, the
// recording port as the process port, preferences from a map, and helpers
// that build contours and read the selection.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {


struct MapPreferences : PreferenceService {
  std::map<int, int32_t> values;
  int32_t PrefGetValue(int number) override {
    auto it = values.find(number);
    return it == values.end() ? 0 : it->second;
  }
};

inline void FillRecordingPort() {
  FillRecordingPortOps(&ProcessPortOps());
  FillRecordingPortExtraOps(&ProcessPortExtraOps());
}

// A contour built by Moveto/Lineto/Curveto given its missing records (the
// clean-up every edit ends with).
inline Obj Finished(Obj contour) {
  Send<sel::PathCleanup_t>(contour);
  return contour;
}

class PathOpsTest : public ModelDocumentTest {
 protected:
  static void SetUpTestSuite() {
    ModelDocumentTest::SetUpTestSuite();
    AppBaseBlackBoard();  // picking asks it for the current font; made before any leak count
  }
  void SetUp() override {
    ModelDocumentTest::SetUp();
    savedOps_ = ProcessPortOps();
    savedExtra_ = ProcessPortExtraOps();
    savedInit_ = SetPortProcsInitRoutine(&FillRecordingPort);
    FillRecordingPort();
    RecordingPortReset();
    prefs_.values[17] = 1;  // one pixel (a unit) of pick tolerance
    SetPreferenceService(&prefs_);
  }
  void TearDown() override {
    SetPreferenceService(nullptr);
    RecordingPortReset();
    ProcessPortOps() = savedOps_;
    ProcessPortExtraOps() = savedExtra_;
    SetPortProcsInitRoutine(savedInit_);
    ModelDocumentTest::TearDown();
  }

  Obj Char(int32_t n) { return FontGetChar(font_, n, nullptr, 1); }
  static Obj PathOf(Obj ch) { return TagDictGet(ch, tag::path); }

  // A closed square with its corners from (x, y) clockwise (y up).
  static Obj Square(double x, double y, double size) {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, F(x), F(y));
    Send<sel::Lineto_t>(c, F(x), F(y + size));
    Send<sel::Lineto_t>(c, F(x + size), F(y + size));
    Send<sel::Lineto_t>(c, F(x + size), F(y));
    Send<sel::Close_t>(c);
    return c;
  }
  static void SetSelected(Obj path, int32_t index, bool on) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, index, &t);
    t.anchor.flags = on ? (t.anchor.flags | kPointSelected) : (t.anchor.flags & ~kPointSelected);
    Send<sel::PathSetTriple_t>(path, index, &t);
  }
  static std::vector<int> Selected(Obj path) {
    std::vector<int> out;
    const int32_t n = Send<sel::PathCountTriples_t>(path);
    for (int32_t i = 0; i < n; ++i) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(path, i, &t);
      if (t.anchor.flags & kPointSelected) out.push_back(i);
    }
    return out;
  }
  static PathTriple Triple(Obj path, int32_t i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, i, &t);
    return t;
  }
  static int Count(PortCall call) {
    int n = 0;
    for (const RecordedCall& c : RecordingPortCalls()) n += c.call == call;
    return n;
  }

  MapPreferences prefs_;
  PortOps savedOps_;
  PortExtraOps savedExtra_;
  PortProcsInitRoutine savedInit_ = nullptr;
};

}  // namespace kip::testing
