// Every glyph of real fonts drawn with its style through the recording port
// against fontTools' DecomposingRecordingPen (decomposed_segments.py, run at
// test time): the same segments with components under their matrices, one
// fill per character that has contours, and the font box against 'head'.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/runtime/port_ops.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

// Coordinates in p are x, y pairs, one pair for m and l and three for c. The end point is the last
// pair, which is where Normalize looks for the pen position.
struct Segment {
  char op;  // m, l, c
  std::vector<double> p;
};
using Contour = std::vector<Segment>;
using Outline = std::vector<Contour>;

// Drops straight segments that go nowhere, a last line back to the start
// (a closed contour may or may not draw it) and contours of one point
// (which paint nothing).
void Normalize(Outline* outline) {
  for (Contour& c : *outline) {
    Contour kept;
    for (const Segment& s : c) {
      // Compares with the last segment kept, not the last one read, so of a run of lines to one
      // point at most the first remains. The first segment of a contour refers to itself here and
      // is kept whatever it is.
      const std::vector<double>& prev = kept.empty() ? s.p : kept.back().p;
      if (s.op == 'l' && !kept.empty() && s.p[0] == prev[prev.size() - 2] && s.p[1] == prev[prev.size() - 1]) {
        continue;
      }
      kept.push_back(s);
    }
    // Both sides lose the closing line, so m (0, 0), l (0, 10), l (10, 0), l (0, 0) and the same
    // contour without its last line become equal. A curve that ends at the start paints something
    // and stays.
    if (kept.size() > 1 && kept.back().op == 'l' && std::fabs(kept.back().p[0] - kept[0].p[0]) < 1e-3 &&
        std::fabs(kept.back().p[1] - kept[0].p[1]) < 1e-3) {
      kept.pop_back();
    }
    c = kept;
  }
  // Has to come last: the steps above can cut a contour down to its move alone.
  std::erase_if(*outline, [](const Contour& c) { return c.size() < 2; });
}

// The glyphs are scaled to an em of 125 units, while head stays in font units.
struct Oracle {
  double upem = 0;
  double head[4] = {0, 0, 0, 0};
  std::map<std::string, Outline> glyphs;
  std::map<std::string, bool> skipped;
};

// Lines depend on earlier ones: upem has to come before the first segment, since it divides each
// coordinate, and a g line names the glyph for the s lines after it.
Oracle ParseOracle(const std::string& text) {
  Oracle o;
  std::istringstream lines(text);
  std::string line, current;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string kind;
    f >> kind;
    if (kind == "upem") {
      f >> o.upem;
    } else if (kind == "head") {
      f >> o.head[0] >> o.head[1] >> o.head[2] >> o.head[3];
    } else if (kind == "g") {
      f >> current;
      // Creates the entry even when no segments follow, so a blank glyph is found later and
      // compared as an empty outline.
      o.glyphs[current];
    } else if (kind == "s") {
      std::string op;
      f >> op;
      Outline& outline = o.glyphs[current];
      if (op == "skip") {
        o.skipped[current] = true;
      } else if (op == "z") {
        continue;
      } else {
        Segment s{op[0], {}};
        // With 2048 units per em, 1024 becomes 1024 * 125 / 2048 = 62.5.
        for (double v; f >> v;) s.p.push_back(v * 125.0 / o.upem);
        if (s.op == 'm') outline.emplace_back();
        if (!outline.empty()) outline.back().push_back(s);
      }
    }
  }
  for (auto& [name, outline] : o.glyphs) Normalize(&outline);
  return o;
}

// The segments the port was given, and whether each character drawn with
// contours of its own was filled exactly once.
Outline Recorded(bool* oneFillEach) {
  Outline out;
  // One frame per open character, so a component's moves and fills count for the component and not
  // for the composite around it. A character made of components alone has no moves and must have
  // no fill of its own.
  struct Frame {
    int moves = 0;
    int fills = 0;
  };
  std::vector<Frame> frames;
  *oneFillEach = true;
  for (const RecordedCall& c : RecordingPortCalls()) {
    switch (c.call) {
      case PortCall::kBeginChar: frames.emplace_back(); break;
      case PortCall::kEndChar:
        if (!frames.empty()) {
          *oneFillEach &= frames.back().fills == (frames.back().moves > 0 ? 1 : 0);
          frames.pop_back();
        }
        break;
      case PortCall::kFill:
      case PortCall::kEOFill:
        if (!frames.empty()) ++frames.back().fills;
        break;
      case PortCall::kMove:
        if (!frames.empty()) ++frames.back().moves;
        // Recorded coordinates already have the component matrices applied, so they can be
        // compared with the decomposed outline directly.
        out.push_back({Segment{'m', {c.p[0], c.p[1]}}});
        break;
      case PortCall::kLine:
        if (!out.empty()) out.back().push_back(Segment{'l', {c.p[0], c.p[1]}});
        break;
      case PortCall::kCurve:
        if (!out.empty()) out.back().push_back(Segment{'c', {c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]}});
        break;
      default: break;
    }
  }
  Normalize(&out);
  return out;
}

// An empty result means equal. Counts are compared before contents, which keeps the indices below
// in range for both outlines.
std::string Difference(const Outline& ours, const Outline& theirs) {
  if (ours.size() != theirs.size()) {
    return std::to_string(ours.size()) + " contours, pen " + std::to_string(theirs.size());
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i].size() != theirs[i].size()) {
      return "contour " + std::to_string(i) + ": " + std::to_string(ours[i].size()) + " segments, pen " +
             std::to_string(theirs[i].size());
    }
    for (size_t k = 0; k < ours[i].size(); ++k) {
      const Segment& a = ours[i][k];
      const Segment& b = theirs[i][k];
      if (a.op != b.op || a.p.size() != b.p.size()) return "contour " + std::to_string(i) + " segment kinds";
      for (size_t j = 0; j < a.p.size(); ++j) {
        // Measured in an em of 125 units: 0.01 is 0.08 font units at 1000 per em.
        if (std::fabs(a.p[j] - b.p[j]) > 0.01) {
          return "contour " + std::to_string(i) + " segment " + std::to_string(k) + ": " + std::to_string(a.p[j]) +
                 " vs " + std::to_string(b.p[j]);
        }
      }
    }
  }
  return {};
}

void FillRecording() {
  FillRecordingPortOps(&ProcessPortOps());
  FillRecordingPortExtraOps(&ProcessPortExtraOps());
}

class StyleFontTest : public ModelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StyleFontTest, DrawingMatchesTheDecomposingPen) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  std::string text, error;
  ASSERT_TRUE(RunModelScript("decomposed_segments.py", path + " 0", &text, &error)) << error;
  const Oracle oracle = ParseOracle(text);
  ASSERT_GT(oracle.upem, 0);
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, kMaxFontGlyphs, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);

  const PortOps savedOps = ProcessPortOps();
  const PortExtraOps savedExtra = ProcessPortExtraOps();
  FillRecording();
  int compared = 0, wrong = 0, fillsWrong = 0, skipped = 0;
  for (const DumpGlyph& g : dump.glyphs) {
    auto it = oracle.glyphs.find(g.name);
    ASSERT_NE(it, oracle.glyphs.end()) << g.name;
    if (oracle.skipped.count(g.name)) {
      ++skipped;
      continue;
    }
    RecordingPortReset();
    DrawChar(FontGetChar(font, g.number, nullptr, 0), nullptr, false);
    bool oneFillEach = false;
    const std::string diff = Difference(Recorded(&oneFillEach), it->second);
    ++compared;
    // The count goes up for each differing glyph, but only the first five are reported.
    if (!diff.empty() && ++wrong <= 5) ADD_FAILURE() << g.name << ": " << diff;
    if (!oneFillEach && ++fillsWrong <= 5) ADD_FAILURE() << g.name << ": not one fill per character";
  }
  RecordingPortReset();
  // Put back before the font box is measured, so FontGetBBox runs with the process's own
  // operations.
  ProcessPortOps() = savedOps;
  ProcessPortExtraOps() = savedExtra;
  std::printf("%s: %d glyphs compared, %d differ, %d fills wrong, %d skipped (off-curve-only contours)\n",
              GetParam(), compared, wrong, fillsWrong, skipped);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(fillsWrong, 0);

  FixRect box;
  int32_t count = 0;
  FontGetBBox(font, &box, &count);
  EXPECT_EQ(count, static_cast<int32_t>(dump.glyphs.size()));
  // Back from the em of 125 units to font units: at 1000 per em the factor is 8.
  const double k = oracle.upem / 125.0;
  const double ours[4] = {FixedToDouble(box.left) * k, FixedToDouble(box.bottom) * k, FixedToDouble(box.right) * k,
                          FixedToDouble(box.top) * k};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(ours[i], oracle.head[i], 1.0) << i;
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, StyleFontTest, ::testing::Values("DejaVuSans.ttf", "NimbusSans-Regular.otf"),
                         [](const auto& info) {
                           // Test names allow no '-' or '.', so the file name is cut at the first
                           // of them. Fonts sharing that first part would get the same name, which
                           // the framework rejects.
                           std::string name = info.param;
                           return name.substr(0, name.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
