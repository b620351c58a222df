// Correct direction (430) over every DejaVu Sans glyph, its contours first
// reversed at random, against FontForge's correctDirection (the geometry
// library's directions.py, run once for the font and cached): every
// contour of a glyph without components ends as FontForge turns it, and
// each changed glyph is one undo step.
#include <array>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/geometry/engine/conversion.h"
#include "kip/testing/oracle_cache.h"
#include "kip/views/font_commands.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

// The glyph's own contours (components left out), in list order.
std::vector<Obj> OwnContours(Obj glyph) {
  std::vector<Obj> out;
  Obj path = TagDictGet(glyph, tag::path);
  Obj list = path && ObjectIsKindOf(path, kClass_CompPath) ? Send<sel::GetPathList_t>(path) : nullptr;
  for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n; ++i) {
    Obj c = MListAt(list, i);
    if (c && !ObjectIsKindOf(c, kClass_GenericCompPath) && PointArrayCount(c) > 0) out.push_back(c);
  }
  return out;
}

// A contour's box over all its points (reversing and new start points keep
// it): how contours are matched to the font's order after the command.
std::array<Fixed, 4> Box(Obj contour) {
  std::array<Fixed, 4> b{0x7FFFFFFF, 0x7FFFFFFF, static_cast<Fixed>(0x80000000), static_cast<Fixed>(0x80000000)};
  const PathPoint* r = PointArrayRecords(contour);
  for (int32_t i = 0; i < PointArrayCount(contour); ++i) {
    b[0] = std::min(b[0], r[i].x);
    b[1] = std::min(b[1], r[i].y);
    b[2] = std::max(b[2], r[i].x);
    b[3] = std::max(b[3], r[i].y);
  }
  return b;
}

// 2 clockwise, 0 counter-clockwise (y up), as the oracle writes them.
int Direction(Obj contour) {
  const PathPoint* r = PointArrayRecords(contour);
  const int32_t n = PointArrayCount(contour);
  double twice = 0;
  for (int32_t i = 0; i < n; ++i) {
    const PathPoint& a = r[i];
    const PathPoint& b = r[(i + 1) % n];
    twice += FixedToDouble(a.x) * FixedToDouble(b.y) - FixedToDouble(b.x) * FixedToDouble(a.y);
  }
  return twice < 0 ? 2 : 0;
}

using CorrectDirectionTest = DocumentViewTest;

TEST_F(CorrectDirectionTest, EveryDejaVuSansGlyphAgreesWithFontForge) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string script = std::string(KIP_SOURCE_DIR) + "/geometry/tests/oracles/directions.py";
  std::string out, error;
  ASSERT_TRUE(CachedOracleRun(std::string(Python()) + " " + script + " '" + file + "' 1",
                              {script, std::string(KIP_SOURCE_DIR) + "/geometry/tests/oracles/fonts.py", file},
                              &out, &error))
      << error;
  std::map<int, std::vector<int>> oracle;  // glyph number: FontForge's directions
  {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string tag, n;
      int gid = 0;
      if (!(l >> tag >> gid >> n) || tag != "D" || n == "-") continue;
      std::vector<int> dirs(static_cast<size_t>(std::stoi(n)));
      for (int& d : dirs) l >> d;
      oracle[gid] = dirs;
    }
  }
  ASSERT_GT(oracle.size(), 3000u);

  InstallGeometryEngine();  // the nesting the program's class set-up installs
  loaded_.push_back(std::make_unique<LoadedDoc>());
  LoadedDoc& d = *loaded_.back();
  ASSERT_TRUE(LoadDoc(file, kMaxFontGlyphs, &d, &error)) << error;
  Obj view = MakeView(d, kViewWholeGlyphs);
  // Contours reversed at random; the glyphs that hold any contour.
  std::mt19937 rng(430);
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::array<Fixed, 4>>> boxes;
  std::set<std::string> reversed;  // glyphs Correct direction must change  // in the font's contour order
  for (const std::string& n : d.order) {
    std::vector<Obj> cs = OwnContours(d.chars.at(n));
    for (Obj c : cs) boxes[n].push_back(Box(c));
    if (cs.empty() && PathCountComponents(TagDictGet(d.chars.at(n), tag::path)) == 0) continue;
    names.push_back(n);
    for (Obj c : cs)
      if (rng() & 1) {
        Send<sel::Reverse_t>(c);
        reversed.insert(n);
      }
  }
  ASSERT_GT(names.size(), 5000u);
  Select(d, names);
  Send<sel::DoCorrectDirection_t>(view, 430, 0);
  int compared = 0, same = 0;
  std::vector<std::string> differ;
  for (size_t gid = 0; gid < d.order.size(); ++gid) {
    const std::string& n = d.order[gid];
    Obj glyph = d.chars.at(n);
    auto it = oracle.find(static_cast<int>(gid));
    if (it == oracle.end() || PathCountComponents(TagDictGet(glyph, tag::path)) > 0) continue;
    const std::vector<Obj> cs = OwnContours(glyph);
    ++compared;
    const std::vector<std::array<Fixed, 4>>& order = boxes[n];
    std::vector<int> ours(order.size(), -1);
    bool ok = cs.size() == it->second.size() && cs.size() == order.size();
    for (size_t i = 0; ok && i < cs.size(); ++i) {
      const std::array<Fixed, 4> b = Box(cs[i]);
      size_t k = 0;
      while (k < order.size() && (order[k] != b || ours[k] >= 0)) ++k;
      if (k == order.size()) {
        ok = false;
      } else {
        ours[k] = Direction(cs[i]);
      }
    }
    ok = ok && ours == it->second;
    if (ok) {
      ++same;
    } else if (differ.size() < 10) {
      std::string t = n + " [";
      for (int x : ours) t += std::to_string(x);
      t += " FontForge ";
      for (int x : it->second) t += std::to_string(x);
      differ.push_back(t + "]");
    }
  }
  std::string list;
  for (const std::string& n : differ) list += n + " ";
  EXPECT_GT(compared, 3000);
  EXPECT_EQ(same, compared) << "glyphs whose directions differ from FontForge's: " << list;
  // One step (430) per changed glyph: every tenth glyph undone leaves
  // nothing more to undo; a glyph with a reversed contour has its step.
  int undone = 0;
  for (size_t k = 0; k < names.size(); k += 10) {
    Obj glyph = d.chars.at(names[k]);
    Obj undo = UndoCommandOf(d, glyph);
    if (!undo) {
      EXPECT_EQ(reversed.count(names[k]), 0u) << names[k] << " was changed without an undo step";
      continue;
    }
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 430) << names[k];
    Send<sel::DMAttachCharBB_t>(d.manager, glyph);
    Send<sel::DMCharBBsPush_t>(d.manager, glyph);
    Send<sel::DMCmdUndoIt_t>(d.manager);
    Send<sel::DMCharBBsPop_t>(d.manager, glyph);
    Send<sel::DMDetachCharBB_t>(d.manager, glyph);
    EXPECT_EQ(UndoCommandOf(d, glyph), nullptr) << names[k];
    ++undone;
  }
  EXPECT_GT(undone, 300);
}

}  // namespace
}  // namespace kip::testing
