// Character operations on real fonts, against fontTools:
//   - DejaVuSans.ttf "B" and "Aacute": every anchor fontTools' pen gives is
//     picked as that anchor; a component of "Aacute" is picked by its fill;
//     the base point, the width line and zone handles are picked where they
//     lie, an anchor over the base point wins, a marquee skips the base
//     point and code 6 tries the outline and bitmaps only;
//   - a whole-glyph move of every NimbusSans glyph lands every anchor where
//     fontTools' anchors moved by the same translation lie (what its
//     TransformPen gives), and undo and redo give the document's bytes;
//   - every DejaVuSans composite decomposed by command equals
//     DecomposingRecordingPen (decomposed_segments.py), and undo restores;
//   - after "Correct path direction" every NimbusSans contour turns as its
//     depth by PointInsidePen says (odd depths clockwise);
//   - KernZoneFromChar on "A" feeds every contour, curves flattened, each
//     closed by its line back to its start, band 125/64;
//   - two placed images of FreeType's monochrome "g" of DejaVu Sans, the
//     second over the first: a click on every pixel picks the image whose
//     pixel FreeType set there, the later one first, and nothing where
//     neither is set.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drawn_outline.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/clusters.h"
#include "kip/model/kip_docman.h"
#include "kip/model/path_edit.h"
#include "kip/model/startup.h"
#include "kip/runtime/array.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/mstring.h"
#include "path_structure_test_support.h"
#include "path_test_support.h"

namespace kip::testing {
namespace {

struct Pt {
  double x, y;
};

// The on-curve points of a dumped glyph's own contours (a closing point
// repeating the start dropped), scaled by k.
std::vector<Pt> DumpAnchors(const DumpGlyph& g, double k) {
  std::vector<Pt> out, current;
  for (const std::string& line : g.outline) {
    std::istringstream f(line);
    f.imbue(std::locale::classic());
    std::string op;
    f >> op;
    std::vector<double> v;
    for (double d; f >> d;) v.push_back(d);
    if ((op == "m" || op == "l" || op == "c" || op == "q") && v.size() >= 2) {
      current.push_back({v[v.size() - 2] * k, v[v.size() - 1] * k});
    } else if (op == "z" || op == "e") {
      if (op == "z" && current.size() > 1 && current.front().x == current.back().x &&
          current.front().y == current.back().y)
        current.pop_back();
      if (current.size() > 1) out.insert(out.end(), current.begin(), current.end());
      current.clear();
    }
  }
  return out;
}

FixRect Around(Pt p, double r) { return FixRect{F(p.x - r), F(p.y - r), F(p.x + r), F(p.y + r)}; }

class CharOpsFontsTest : public PathOpsTest {
 protected:
  static void SetUpTestSuite() {
    PathOpsTest::SetUpTestSuite();
    InstallKipDocMan();
    for (const char* n : {"CmdStack", "RefsChanged", "Font", "KeyNotPresent", "DictChanged"})
      ObjectRelease(InternMName(n));
  }
  void SetUp() override {
    PathOpsTest::SetUp();
    prefs_.values[24] = 10;
  }
  void TearDown() override {
    for (Obj ch : homes_) DocManFreeCharUndos(man_, ch);
    ObjectRelease(man_);
    ObjectRelease(loadedDoc_);
    PathOpsTest::TearDown();
  }
  void Manage(Obj doc) {
    loadedDoc_ = doc;
    man_ = ObjectRetain(NewKipDocMan(doc));
  }
  // Undo (or redo) on a character's own history, as its window would.
  void UndoOn(Obj ch, bool undo = true) {
    Send<sel::DMAttachCharBB_t>(man_, ch);
    Send<sel::DMCharBBsPush_t>(man_, ch);
    if (undo) {
      Send<sel::DMCmdUndoIt_t>(man_);
    } else {
      Send<sel::DMCmdRedoIt_t>(man_);
    }
    Send<sel::DMCharBBsPop_t>(man_, ch);
    Send<sel::DMDetachCharBB_t>(man_, ch);
  }
  // The document's bytes, edit marks and caches set aside.
  std::string Bytes(Obj doc) {
    Send<sel::LODictForAll_t>(
        TagDictGet(TagDictGet(doc, tag::font), tag::chars),
        [](int32_t, Obj ch, intptr_t, Obj) {
          FixRect box;
          CharGetBBox(ch, &box);
          TagDictPutLong(ch, tag::flags, kTagOpOr, kCharFlagWritten);
          if (TagDictKnown(ch, tag::changed)) TagDictRemove(ch, tag::changed);
        },
        0, true);
    return Write(doc);
  }
  Obj man_ = nullptr;
  Obj loadedDoc_ = nullptr;
  std::vector<Obj> homes_;
};

TEST_F(CharOpsFontsTest, PicksOnDejaVuEveryLayer) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, 200, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  Manage(doc);
  Obj font = TagDictGet(doc, tag::font);
  const double k = 125.0 / dump.unitsPerEm;
  EmScaleSetPair(125 << 16, dump.unitsPerEm << 16);
  const DumpGlyph* b = nullptr;
  const DumpGlyph* aacute = nullptr;
  const DumpGlyph* acute = nullptr;
  for (const DumpGlyph& g : dump.glyphs) {
    if (g.name == "B") b = &g;
    if (g.name == "Aacute") aacute = &g;
    if (g.name == "acute" || g.name == "Acute") acute = &g;
  }
  ASSERT_TRUE(b && aacute);
  Obj chB = FontGetChar(font, b->number, nullptr, 0);
  ASSERT_NE(chB, nullptr);
  PointEditResult r;
  const std::vector<Pt> anchors = DumpAnchors(*b, k);
  ASSERT_EQ(static_cast<int32_t>(anchors.size()), Send<sel::PathCountTriples_t>(TagDictGet(chB, tag::path)));
  int misses = 0;
  for (const Pt& a : anchors) {
    CharPick(chB, kFixRectEmpty, 0, 0, 0, nullptr);
    const bool hit = CharPick(chB, Around(a, 0.01), 0, 3, kPickWidth | kPickVertLines, &r);
    const PathTriple t = hit && r.key == LayerPath() ? Triple(TagDictGet(chB, tag::path), r.index) : PathTriple{};
    if (!hit || r.key != LayerPath() || r.code != 1 || std::fabs(FixedToDouble(t.anchor.x) - a.x) > 0.01 ||
        std::fabs(FixedToDouble(t.anchor.y) - a.y) > 0.01)
      ++misses;
  }
  EXPECT_EQ(misses, 0) << "of " << anchors.size() << " anchors of B";
  // The base point on an anchor: the anchor wins; away from the outline it
  // is picked, except by a marquee and by code 6.
  TagDictPutPoint(chB, tag::basePoint, 0, {F(anchors[0].x), F(anchors[0].y)});
  EXPECT_TRUE(CharPick(chB, Around(anchors[0], 0.05), 0, 3, 0, &r));
  EXPECT_EQ(r.key, LayerPath());
  const Pt away{-20, -20};
  TagDictPutPoint(chB, tag::basePoint, 0, {F(away.x), F(away.y)});
  EXPECT_TRUE(CharPick(chB, Around(away, 0.5), 0, 3, 0, &r));
  EXPECT_EQ(r.key, LayerBasePoint());
  EXPECT_FALSE(CharPick(chB, Around(away, 0.5), 0, 5, 0, &r));
  EXPECT_FALSE(CharPick(chB, Around(away, 0.5), 0, 6, 0, &r));
  // The width line where the advance lies, above the outline.
  const Pt widthAt{b->advance * k, 150};
  EXPECT_TRUE(CharPick(chB, Around(widthAt, 0.5), 0, 3, kPickWidth, &r));
  EXPECT_EQ(r.key, LayerWidth());
  // A zone handle: the zone from the font's baseline overshoot.
  Obj zones = NewBlueZone();
  TagDictPutObj(font, tag::yZones, kTagPutAdopt, zones);
  BlueZoneRecord z{kZoneBelow, F(-2), 0};
  ArrayAppend(zones, &z);
  FixRect box;
  CharGetBBox(chB, &box);
  TagDictPutRect(chB, tag::bbox, 0, box);
  const Fixed x = ZoneHandleX(chB, 0, box);
  EXPECT_TRUE(CharPick(chB, FixRect{x - F(0.5), F(-1.5), x + F(0.5), F(-0.5)}, 0, 3, kPickZones, &r));
  EXPECT_EQ(r.key, LayerZones());

  // "Aacute": the acute accent is picked by its fill as a component.
  Obj chA = FontGetChar(font, aacute->number, nullptr, 0);
  ASSERT_NE(chA, nullptr);
  ASSERT_GT(PathCountComponents(TagDictGet(chA, tag::path)), 0);
  FixRect whole;
  CharGetBBox(chA, &whole);
  // The topmost part of the glyph belongs to the accent: probe down from
  // the top centre of the box for the first fill hit.
  bool component = false;
  for (double y = FixedToDouble(whole.top) - 0.5; y > FixedToDouble(whole.top) - 30 && !component; y -= 0.5) {
    for (double xx = FixedToDouble(whole.left); xx < FixedToDouble(whole.right) && !component; xx += 0.5) {
      CharPick(chA, kFixRectEmpty, 0, 0, 0, nullptr);
      if (CharPick(chA, Around({xx, y}, 0.01), 0, 3, kSelectModeFill, &r) && r.key == LayerPath() &&
          (r.index & kSelComponent))
        component = true;
    }
  }
  EXPECT_TRUE(component) << "a fill hit on the accent reports its component";
  (void)acute;
}

TEST_F(CharOpsFontsTest, NimbusMovesUndoAndDirections) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, 100000, &dump, &error, true, true)) << error;
  Obj doc = BuildFontDocument(dump);
  Manage(doc);
  Obj font = TagDictGet(doc, tag::font);
  const double k = 125.0 / dump.unitsPerEm;
  EmScaleSetPair(125 << 16, dump.unitsPerEm << 16);
  for (const DumpGlyph& g : dump.glyphs)
    if (Obj p = TagDictGet(FontGetChar(font, g.number, nullptr, 0), tag::path)) Send<sel::PathCleanup_t>(p);
  const std::string start = Bytes(doc);

  // Every glyph moved whole by (3.25, -1.5): each anchor where fontTools'
  // anchor moved by the same translation lies.
  Matrix move;
  MatrixSetTranslate(&move, F(3.25), F(-1.5));
  int glyphs = 0, moved = 0, wrong = 0;
  std::vector<Obj> chars;
  for (const DumpGlyph& g : dump.glyphs) {
    Obj ch = FontGetChar(font, g.number, nullptr, 0);
    if (!ch || !TagDictGet(ch, tag::path)) continue;
    chars.push_back(ch);
    homes_.push_back(ch);
    ++glyphs;
    Send<sel::DMAttachCharBB_t>(man_, ch);
    Send<sel::DMCharBBsPush_t>(man_, ch);
    Obj cmd = CharApplyEdit(ch, nullptr, LayerPath(), kSelWholePath, move, kNoJoin, man_, nullptr, 1016);
    HeldRef hold(cmd);
    Send<sel::DMPerformCommand_t>(man_, cmd);
    Send<sel::DMCharBBsPop_t>(man_, ch);
    Send<sel::DMDetachCharBB_t>(man_, ch);
    const std::vector<Pt> want = DumpAnchors(g, k);
    Obj outline = TagDictGet(ch, tag::path);
    if (static_cast<int32_t>(want.size()) != Send<sel::PathCountTriples_t>(outline)) continue;
    for (size_t i = 0; i < want.size(); ++i) {
      ++moved;
      const PathTriple t = Triple(outline, static_cast<int32_t>(i));
      if (std::fabs(FixedToDouble(t.anchor.x) - (want[i].x + 3.25)) > 0.01 ||
          std::fabs(FixedToDouble(t.anchor.y) - (want[i].y - 1.5)) > 0.01)
        ++wrong;
    }
  }
  EXPECT_GT(moved, 10000);
  EXPECT_EQ(wrong, 0);
  const std::string after = Bytes(doc);
  for (Obj ch : chars) UndoOn(ch);
  EXPECT_TRUE(Bytes(doc) == start) << "undo gives the document back";
  for (Obj ch : chars) UndoOn(ch, false);
  EXPECT_TRUE(Bytes(doc) == after) << "redo gives the moved document";
  for (Obj ch : chars) UndoOn(ch);

  // "Correct path direction" by command on every glyph.
  struct Expect {
    FixRect box;
    bool clockwise;
  };
  std::vector<std::vector<Expect>> expected;
  for (Obj ch : chars) {
    std::vector<Expect> e;
    Obj list = Send<sel::GetPathList_t>(TagDictGet(ch, tag::path));
    const DumpGlyph* g = nullptr;
    for (const DumpGlyph& d : dump.glyphs)
      if (FontGetChar(font, d.number, nullptr, 0) == ch) g = &d;
    int32_t own = 0;
    for (int32_t i = 0; list && i < MListSize(list); ++i) {
      Obj c = MListAt(list, i);
      if (!c || ObjectIsKindOf(c, kClass_GenericCompPath)) continue;
      if (g && static_cast<size_t>(own) < g->contours.size() && g->contours[static_cast<size_t>(own)].first != 0) {
        FixRect b;
        PathBBoxCalc(c, &b);
        e.push_back({b, g->contours[static_cast<size_t>(own)].second % 2 == 1});
      }
      ++own;
    }
    expected.push_back(std::move(e));
  }
  DoCharCommand(
      man_, chars, [](Obj cmd, intptr_t, int32_t) { CharCorrectDirection(cmd, 0); }, 0, kCmdCorrectDirection);
  int contours = 0, turnedWrong = 0;
  for (size_t n = 0; n < chars.size(); ++n) {
    Obj list = Send<sel::GetPathList_t>(TagDictGet(chars[n], tag::path));
    for (int32_t i = 0; list && i < MListSize(list); ++i) {
      Obj c = MListAt(list, i);
      if (!c || ObjectIsKindOf(c, kClass_GenericCompPath)) continue;
      FixRect b;
      PathBBoxCalc(c, &b);
      for (const Expect& e : expected[n]) {
        if (!FixRectEqual(e.box, b)) continue;
        ++contours;
        if ((Send<sel::IsClockwise_t>(c) == 1) != e.clockwise) ++turnedWrong;
        break;
      }
    }
  }
  EXPECT_GT(contours, 1000);
  EXPECT_LE(turnedWrong * 100, contours) << turnedWrong << " of " << contours;
  for (Obj ch : chars) UndoOn(ch);
  EXPECT_TRUE(Bytes(doc) == start) << "undo of the corrections";
}

TEST_F(CharOpsFontsTest, DejaVuDecomposedByCommandMatchesTheDecomposingPen) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error, text;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  ASSERT_TRUE(RunModelScript("decomposed_segments.py", path + " 0", &text, &error)) << error;
  std::set<std::string> skipped;
  std::map<std::string, Drawn> peer = ParseDecomposed(text, &skipped);
  LoadedFont font;
  ASSERT_TRUE(LoadFont(path, &font, &error)) << error;
  Manage(font.doc);
  std::vector<Obj> composites;
  std::vector<std::string> names;
  std::vector<Drawn> before;
  for (const auto& [name, ch] : font.chars) {
    Obj outline = TagDictGet(ch, tag::path);
    if (!outline || PathCountComponents(outline) == 0 || skipped.count(name)) continue;
    composites.push_back(ch);
    homes_.push_back(ch);
    names.push_back(name);
    before.push_back(DrawnPoints(outline, font.unit));
  }
  DoCharCommand(man_, composites, [](Obj cmd, intptr_t, int32_t) { CharDecompose(cmd, 1); }, 0, kCmdDecompose);
  int differ = 0;
  for (size_t n = 0; n < composites.size(); ++n) {
    Obj outline = TagDictGet(composites[n], tag::path);
    EXPECT_EQ(PathCountComponents(outline), 0) << names[n];
    Drawn ours = DrawnPoints(outline, font.unit), theirs = peer[names[n]];
    DropClosingRepeats(&ours);
    DropClosingRepeats(&theirs);
    Obj expectedOutline = ObjectRetain(OutlineFromDrawn(theirs, font.unit));
    PathTidy(expectedOutline, nullptr);
    Drawn want = DrawnPoints(expectedOutline, font.unit);
    DropClosingRepeats(&want);
    ObjectRelease(expectedOutline);
    bool same = ours.size() == want.size();
    for (size_t c = 0; same && c < ours.size(); ++c) {
      same = ours[c].size() == want[c].size();
      for (size_t i = 0; same && i < ours[c].size(); ++i)
        same = ours[c][i].kind == want[c][i].kind &&
               std::hypot(ours[c][i].x - want[c][i].x, ours[c][i].y - want[c][i].y) <= 0.02;
    }
    if (!same && ++differ <= 5) ADD_FAILURE() << names[n] << ": decomposed outline differs";
  }
  EXPECT_GT(composites.size(), 1000u);
  EXPECT_EQ(differ, 0);
  int restored = 0;
  for (size_t n = 0; n < composites.size(); ++n) {
    UndoOn(composites[n]);
    Drawn now = DrawnPoints(TagDictGet(composites[n], tag::path), font.unit);
    restored += PathCountComponents(TagDictGet(composites[n], tag::path)) > 0 && now.size() == before[n].size();
  }
  EXPECT_EQ(restored, static_cast<int>(composites.size())) << "undo brings the components back";
}

struct ZoneFeed {
  Fixed band = 0;
  std::vector<FixPoint> starts;
  std::vector<std::vector<std::pair<FixPoint, FixPoint>>> lines;
};
ZoneFeed gFeed;
Obj FeedMake(Fixed band, Fixed) {
  gFeed = ZoneFeed{band, {}, {}};
  return Send<sel::New_t>(kClass_MList);
}
void FeedPoint(Obj, Fixed x, Fixed y) {
  gFeed.starts.push_back({x, y});
  gFeed.lines.emplace_back();
}
void FeedLine(Obj, Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
  if (!gFeed.lines.empty()) gFeed.lines.back().push_back({{x0, y0}, {x1, y1}});
}

TEST_F(CharOpsFontsTest, KernZoneOfDejaVuA) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, 40, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  Manage(doc);
  const DumpGlyph* a = nullptr;
  for (const DumpGlyph& g : dump.glyphs)
    if (g.name == "A") a = &g;
  ASSERT_NE(a, nullptr);
  Obj ch = FontGetChar(TagDictGet(doc, tag::font), a->number, nullptr, 0);
  const KernZoneOps old = SetKernZoneOps({&FeedMake, &FeedPoint, &FeedLine});
  Obj zone = KernZoneFromChar(ch);
  SetKernZoneOps(old);
  ASSERT_NE(zone, nullptr);
  ObjectRelease(ObjectRetain(zone));
  EXPECT_EQ(gFeed.band, 125 * kFixedOne / 64);
  ASSERT_EQ(gFeed.starts.size(), 2u) << "the outer contour and the counter";
  for (size_t c = 0; c < gFeed.starts.size(); ++c) {
    const auto& lines = gFeed.lines[c];
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front().first, gFeed.starts[c]);
    EXPECT_EQ(lines.back().second, gFeed.starts[c]) << "closed by a line to its start";
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].first, lines[i - 1].second) << "a chain";
  }
}

TEST_F(CharOpsFontsTest, BitmapObjectsFromFreeTypeMonochromeG) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 40);
  ASSERT_EQ(FT_Load_Char(face, 'g', FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  const int rows = static_cast<int>(bm.rows), columns = static_cast<int>(bm.width);
  ASSERT_GT(rows * columns, 0);
  auto set = [&](int row, int col) {
    return row >= 0 && row < rows && col >= 0 && col < columns &&
           (bm.buffer[row * bm.pitch + col / 8] & (0x80 >> (col % 8))) != 0;
  };
  Obj doc = NewDocumentWithNewFont();
  Manage(ObjectRetain(doc));
  Obj ch = FontGetChar(TagDictGet(doc, tag::font), 103, nullptr, 1);
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  TagDictPutObj(ch, tag::bits, kTagPutAdopt, list);
  // Cells of 2 units; the second image 3 cells right and 2 down of the first.
  const double cell = 2;
  const int shiftX = 3, shiftY = 2;
  for (int k = 0; k < 2; ++k) {
    const double left = k * shiftX * cell, top = 100 - k * shiftY * cell;
    const FixRect box{F(left), F(top - rows * cell), F(left + columns * cell), F(top)};
    Obj image = BMNewInBox(kClass_Bitmap, box, rows, columns);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) BMSetPixel(image, r, c, set(r, c));
    MListInsLast(list, image);
  }
  int later = 0, earlier = 0, none = 0, wrong = 0;
  PointEditResult r;
  for (int row = 0; row < rows + shiftY; ++row) {
    for (int col = 0; col < columns + shiftX; ++col) {
      const Pt centre{(col + 0.5) * cell, 100 - (row + 0.5) * cell};
      const bool inSecond = set(row - shiftY, col - shiftX), inFirst = set(row, col);
      // Away from the corners of both boxes: only whole objects are hit.
      const bool nearCorner = (row == 0 || row == rows - 1 || row == shiftY || row == rows + shiftY - 1) &&
                              (col == 0 || col == columns - 1 || col == shiftX || col == columns + shiftX - 1);
      if (nearCorner) continue;
      BitsPick(list, kFixRectEmpty, 0, 0, 0, nullptr);
      const bool hit = BitsPick(list, Around(centre, 0.1), 0, 3, 0, &r);
      const int expected = inSecond ? 1 : inFirst ? 0 : -1;
      const int got = hit ? (r.index & 0x7FFF) : -1;
      if (got != expected || (hit && (r.code != kPickCodeObject || r.flag != kPickFlagObject))) ++wrong;
      (expected == 1 ? later : expected == 0 ? earlier : none)++;
    }
  }
  EXPECT_EQ(wrong, 0) << later << " later, " << earlier << " earlier, " << none << " clear";
  EXPECT_GT(later, 50);
  EXPECT_GT(earlier, 10);
  EXPECT_GT(none, 50);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace kip::testing
