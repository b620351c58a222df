// The autohint bridge: the input a character gives the engine's driver,
// the stems the driver sends landing in the character's hints, and the
// font's stem snap widths through the engine's collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/generation/drivers.h"
#include "kip/formats/engine_autohint.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/native_document.h"
#include "kip/model/autohint.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/hint_edit.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// The editor's autohint points travel to the engine driver unchanged.
static_assert(static_cast<int>(kAutohintMove) == static_cast<int>(eng::kAutohintMove) &&
              static_cast<int>(kAutohintLine) == static_cast<int>(eng::kAutohintLine) &&
              static_cast<int>(kAutohintCurve) == static_cast<int>(eng::kAutohintCurve));

// A font at 1000 units per em with the given glyph outlines (one square
// per glyph unless told otherwise) built through the receiver.
Obj SquaresFont(int glyphs, bool zones) {
  BV2KipTransfer t;
  t.begin_reading(7);
  t.begin_font("Squares");
  t.set_metric(1, 1000);
  if (zones) {
    t.set_value(13, -12);  // baseline zone
    t.set_value(13, 0);
    t.set_value(13, 500);  // x-height zone
    t.set_value(13, 512);
    t.set_value(14, -250);  // a descender zone
    t.set_value(14, -240);
  }
  t.reserve_glyphs(glyphs);
  for (int g = 0; g < glyphs; ++g) {
    const int32_t u = 0x41 + g;
    t.begin_glyph(nullptr, &u, 1, 600, 0, 0);
    t.move_to(100, 0, 0);
    t.line_to(500, 0);
    t.curve_to(500, 100, 500, 600, 400, 700);
    t.line_to(100, 700);
    t.end_outline();
    t.add_hstem(0, 80);
    t.add_vstem(100, 90 + (g % 2));
    t.end_glyph();
  }
  t.end_font();
  return t.GetResult();
}

class EngineAutohintTest : public FormatsTest {
 protected:
  void TearDown() override {
    SetRunAutohinter(nullptr);
    SetAutohinter(nullptr);
    FormatsTest::TearDown();
  }
};

TEST_F(EngineAutohintTest, InputHoldsOwnPointsInFontUnitsAndZonesSplitByKind) {
  Obj font = SquaresFont(1, true);
  ASSERT_TRUE(font);
  Obj ch = LODictGet(TagDictGet(font, tag::chars), 0);
  AutohintInput in;
  ASSERT_TRUE(CollectAutohintInput(ch, &in));
  EXPECT_EQ(in.unitsPerEm, 1000);
  ASSERT_FALSE(in.points.empty());
  EXPECT_EQ(in.points[0].kind, kAutohintMove);
  int lines = 0, curves = 0;
  for (const AutohintPoint& p : in.points) {
    lines += p.kind == kAutohintLine;
    curves += p.kind == kAutohintCurve;
    EXPECT_TRUE(p.x >= 100 && p.x <= 500 && p.y >= 0 && p.y <= 700) << p.x << "," << p.y;
  }
  EXPECT_EQ(curves, 3);
  EXPECT_GE(lines, 2);
  EXPECT_EQ(in.blues, (std::vector<int32_t>{-12, 0, 500, 512}));
  EXPECT_EQ(in.otherBlues, (std::vector<int32_t>{-250, -240}));
  EXPECT_FALSE(CollectAutohintInput(nullptr, &in));
  ReleaseOpenResult(font);
}

// The driver's stems come back scaled into the character's hint lists.
int32_t FixedStems(const AutohintInput& in, eng::bv2kip_transfer* r) {
  if (in.points.empty()) return 0;
  r->add_hstem(0, 80);
  r->add_vstem(100, 90);
  return 2;
}

TEST_F(EngineAutohintTest, FixtureStemsLandScaled) {
  Obj font = SquaresFont(1, false);
  Obj ch = LODictGet(TagDictGet(font, tag::chars), 0);
  Obj hints = TagDictGet(ch, tag::hints);
  InstallEngineAutohinter();
  // Without a driver: the model's call fails (10009 inside), answers false.
  EXPECT_FALSE(AutohintCharacter(ch, hints));
  SetRunAutohinter(&FixedStems);
  const EmScalePair saved = EmScaleGetPair();
  EmScaleSetPair(125 << 16, 1000 << 16);
  Obj fresh = ObjectRetain(Send<sel::New_t>(kClass_CharHint));
  EXPECT_TRUE(AutohintCharacter(ch, fresh));
  EmScaleSetPair(saved.em, saved.userEm);
  uint8_t rec[kStemRecordSize];
  Obj h = Send<sel::GetHintOfType_t>(fresh, 1, 1);
  ASSERT_TRUE(h);
  ASSERT_TRUE(Send<sel::GetIndexItem_t>(h, 0, rec));
  EXPECT_EQ(UnpackStem(rec).e1, 0);
  EXPECT_EQ(UnpackStem(rec).e2, 10 << 16);  // 80 units at 1000 per em: 10 internal units
  Obj v = Send<sel::GetHintOfType_t>(fresh, 0, 1);
  ASSERT_TRUE(v);
  ASSERT_TRUE(Send<sel::GetIndexItem_t>(v, 0, rec));
  EXPECT_EQ(UnpackStem(rec).e2 - UnpackStem(rec).e1, DoubleToFixed(11.25));
  ObjectRelease(fresh);
  ReleaseOpenResult(font);
}

// Records the alerts shown.
struct RecordedAlerts : AlertService {
  RecordedAlerts() { SetAlertService(this); }
  ~RecordedAlerts() override { SetAlertService(nullptr); }
  int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string& key, const std::string*,
                const std::vector<std::string>& arguments) override {
    shown.push_back({key, arguments});
    return 1;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> shown;
};

// Hints > Autohint on a glyph of more nodes than the hinter takes (the
// built-in hinter: 1,000) leaves its hints as they were and tells the user
// which glyph and why; a glyph within the limit is hinted without a word.
TEST_F(EngineAutohintTest, AnOutlineTooLargeKeepsItsHintsAndIsNamedInAnAlert) {
  eng::ScopedEnginePrefs prefs;
  prefs->autohintMethod = 0;  // the built-in hinter: no helper process
  const EmScalePair saved = EmScaleGetPair();
  BV2KipTransfer t;
  t.begin_reading(7);
  t.begin_font("Zigzags");
  t.set_metric(1, 1000);
  t.reserve_glyphs(2);
  // "A": a zigzag of 1,200 nodes (a move and 1,199 lines); "B": of 400.
  for (const auto& [u, nodes] : {std::pair<int32_t, int>{0x41, 1200}, {0x42, 400}}) {
    t.begin_glyph(nullptr, &u, 1, 600, 0, 0);
    t.move_to(0, 0, 0);
    for (int i = 1; i < nodes; ++i) t.line_to(i * 500 / nodes, (i % 2) * 40 + (i > nodes / 2 ? 300 : 0));
    t.end_outline();
    t.end_glyph();
  }
  t.end_font();
  Obj font = t.GetResult();
  SetRunAutohinter(&RunEngineAutohint);
  InstallEngineAutohinter();
  RecordedAlerts alerts;
  for (const int32_t u : {0x41, 0x42}) {
    Obj ch = nullptr;
    for (int32_t i = 0, n = PsOpLength(TagDictGet(font, tag::chars)); i < n && !ch; ++i) {
      Obj c = LODictGet(TagDictGet(font, tag::chars), i);
      if (c && TagDictGetLong(c, tag::Unicode) == u) ch = c;
    }
    ASSERT_TRUE(ch) << u;
    Obj hints = ObjectRetain(NewCharHintObject());
    Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
    TagDictPutObj(ch, tag::hints, 0, hints);
    if (u == 0x41) {
      EXPECT_EQ(HintCommand(nullptr, ch, nullptr, kCmdAutohint, 1), nullptr) << "nothing to do or undo";
      EXPECT_EQ(CharGetHints(ch), hints);
      EXPECT_EQ(CharHintState(hints), kHintStateEdited);
      ASSERT_EQ(alerts.shown.size(), 1u);
      const std::vector<std::string> expected = {"uni0041", "1200", "1000"};  // its name in the font
      EXPECT_EQ(alerts.shown[0].second, expected);
      EXPECT_NE(alerts.shown[0].first.find("not autohinted"), std::string::npos) << alerts.shown[0].first;
    } else {
      AutohintRefusal refusal;
      Obj fresh = CharHintsFromOutline(kClass_CharHint, ch, 0, &refusal);
      EXPECT_EQ(refusal.nodes, 0);
      EXPECT_EQ(CharHintState(fresh), kHintStateFromOutline);
      ObjectFree(fresh);
      EXPECT_EQ(alerts.shown.size(), 1u) << "no alert for a glyph within the limit";
    }
    ObjectRelease(hints);
  }
  EmScaleSetPair(saved.em, saved.userEm);
  ReleaseOpenResult(font);
}

TEST_F(EngineAutohintTest, StemSnapsAreTheCollectorsMostFrequentWidths) {
  // 20 glyphs: 20 horizontal stems of 80; vertical 10 of 90 and 10 of 91.
  Obj font = SquaresFont(20, false);
  int32_t h[6], v[6];
  CollectFontStemSnaps(font, h, v);
  EXPECT_EQ(h[0], 80);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(h[i], 0);
  EXPECT_NE(v[0], 0);
  ReleaseOpenResult(font);
  // Fewer than 17 stems: six zeros.
  font = SquaresFont(3, false);
  CollectFontStemSnaps(font, h, v);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h[i], 0);
  ReleaseOpenResult(font);
}

// On a real Type 1 font opened through the engine, the snaps are those of
// the stems t1disasm reads from the same file, fed in the editor's order of
// characters (ties of the rule go to the width seen first), near duplicates
// dropped as the editor's hint lists drop them.  The rule itself
// is checked against an oracle apart from the engine in engine/font's tests.
class EngineAutohintFontTest : public EngineAutohintTest {
 protected:
  static void SetUpTestSuite() {
    EngineAutohintTest::SetUpTestSuite();
    InitDocumentFiler();  // made once for the program
  }
};

TEST_F(EngineAutohintFontTest, NimbusSansStemSnapsAreThoseOfItsT1disasmStems) {
  std::string t1, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  bool ran = false;
  const std::string engine = std::string(KIP_TEST_DATA_DIR) + "/../../../engine";
  const std::string text = RunPythonScript(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {engine + "/glyph/tests/data/t1_hints_oracle.py", disasm, t1}, &ran);
  ASSERT_TRUE(ran) << text;
  // Per glyph name: its stems in the file's order.
  struct Stem {
    char kind;
    int32_t p, w;
  };
  std::map<std::string, std::vector<Stem>> stemsOf;
  std::istringstream in(text);
  std::string line, glyph;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    if (tag == "G") l >> glyph;
    int32_t p = 0, w = 0;
    if ((tag == "H" || tag == "V") && l >> p >> w) stemsOf[glyph].push_back({tag[0], p, w});
  }
  ASSERT_GT(stemsOf.size(), 500u);

  SetLoadFontFile([](int32_t flags, const char* path, int32_t length, OpenProgressProc, eng::bv2kip_transfer* r) {
    return eng::LoadFontFile(flags, path, length, nullptr, r);
  });
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(t1, &status);
  SetLoadFontFile(nullptr);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  int32_t h[6], v[6];
  CollectFontStemSnaps(font, h, v);
  eng::bv2kip_transfer_stems rule(6, 6);
  Obj chars = TagDictGet(font, tag::chars);
  Obj encoding = TagDictGet(font, tag::Encoding);
  for (int32_t code = 0; code < PsOpLength(encoding); ++code) {
    Obj name = LODictKnown(chars, code) ? EncodingObjGetName(encoding, code) : nullptr;
    if (!name) continue;
    const auto it = stemsOf.find(MStrText(name));
    if (it == stemsOf.end()) continue;
    // The editor keeps one of two stems of a glyph whose edges both lie
    // within two units of each other (hint replacement repeats stems).
    std::vector<Stem> kept;
    for (const Stem& st : it->second) {
      const auto lo = [](const Stem& x) { return std::min(x.p, x.p + x.w); };
      const auto hi = [](const Stem& x) { return std::max(x.p, x.p + x.w); };
      bool near = false;
      for (const Stem& k : kept)
        near = near || (k.kind == st.kind && std::abs(lo(k) - lo(st)) < 2 && std::abs(hi(k) - hi(st)) < 2);
      if (near) continue;
      kept.push_back(st);
      st.kind == 'H' ? rule.add_hstem(st.p, st.w) : rule.add_vstem(st.p, st.w);
    }
    stemsOf.erase(it);
  }
  ReleaseOpenResult(font);
  EXPECT_TRUE(stemsOf.empty()) << stemsOf.size() << " hinted glyphs of the file are not characters, first "
                               << stemsOf.begin()->first;
  int32_t wantH[6] = {}, wantV[6] = {};
  int nh = 0, nv = 0;
  rule.GetStemSnaps(wantH, &nh, wantV, &nv);
  ASSERT_GE(nh, 1);
  ASSERT_GE(nv, 1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(h[i], wantH[i]) << i;
    EXPECT_EQ(v[i], wantV[i]) << i;
  }
}

}  // namespace
}  // namespace kip::testing
