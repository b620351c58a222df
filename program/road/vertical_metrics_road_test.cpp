// The metrics window's vertical mode in the real program, offscreen, on a
// cut of Noto Sans CJK JP (fonts-noto-cjk) made by fontTools: a few Han
// and kana characters, two with their own vertical origin (VORG), and the
// font's largest vertical kerning pair, reached through two private-use
// characters.  File > Open reads the cut as the user would, a click and
// Ctrl+K open the line, the text is typed into the sample-text line and
// vertical mode is switched on.  Every glyph's pen position equals
// hb-shape's top-to-bottom positions (vertical kerning on and off), its
// vertical advance FreeType's and fontTools' vmtx, its top the VORG
// origin; the line drawn at 100 % and 800 % matches FreeType's glyphs
// turned on their side at those positions (IoU >= 0.97 about each glyph),
// also where the line lies beyond 32,767 pixels.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <sstream>

#include "kip/metrics/metrics_line.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/platform/view.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/metrics_window.h"
#include "kip/views/text_edit.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "support/freetype_render.h"

namespace kip::testing {
namespace {

// One glyph of the oracle's line: its glyph id in the cut, its pen
// position with vertical kerning (font units down the line), its vertical
// origin's height and its vertical advance.
struct OracleGlyph {
  int gid = 0;
  double pen = 0, top = 0, advance = 0;
};

struct VerticalRun {
  std::string cut, dir, text;
  double pairValue = 0;  // the vertical kerning pair between the last two
  int ownOrigins = 0;    // characters with a VORG entry of their own
  std::vector<OracleGlyph> glyphs;
  bool finished = false;
};
VerticalRun* gRun = nullptr;

// Cuts member 0 of the collection to the line's glyphs with fontTools and
// shapes the line top to bottom with hb-shape ('vert' off, so the glyphs
// are the characters' own; 'vkrn' on).
const char* const kOracle = R"(
import sys, subprocess, json
from fontTools.ttLib import TTFont
from fontTools import subset

src, out, hb = sys.argv[1], sys.argv[2], sys.argv[3]
f = TTFont(src, fontNumber=0)
cmap = f.getBestCmap()
vorg = f['VORG']
gpos = f['GPOS'].table
lookups = set()
for fr in gpos.FeatureList.FeatureRecord:
    if fr.FeatureTag == 'vkrn':
        lookups.update(fr.Feature.LookupListIndex)
best = None
for li in sorted(lookups):
    lk = gpos.LookupList.Lookup[li]
    for st in lk.SubTable:
        if lk.LookupType == 9:
            st = st.ExtSubTable
        if st.Format != 1:
            continue
        for i, g in enumerate(st.Coverage.glyphs):
            for r in st.PairSet[i].PairValueRecord:
                v = getattr(r.Value1, 'YAdvance', 0) if r.Value1 else 0
                if v and (best is None or abs(v) > abs(best[2])):
                    best = (g, r.SecondGlyph, v)
chars = [c for c in '\u7e26\u66f8\u304d\u306e\u2103\u65e5\u672c\u210a\u8a9e' if ord(c) in cmap]
own = [c for c in chars if cmap[ord(c)] in vorg.VOriginRecords]
opts = subset.Options()
opts.layout_features = ['*']
opts.name_IDs = ['*']
opts.notdef_outline = True
s = subset.Subsetter(opts)
s.populate(glyphs=[cmap[ord(c)] for c in chars] + [best[0], best[1]])
s.subset(f)
for t in f['cmap'].tables:
    if t.isUnicode():
        t.cmap[0xE000] = best[0]
        t.cmap[0xE001] = best[1]
f.save(out)
text = ''.join(chars) + '\ue000\ue001'
g = TTFont(out)
print('TEXT', text.encode('utf-8').hex())
print('OWNORIGIN', len(own))
print('VKRN', best[2])
shaped = subprocess.run([hb, '--direction=ttb', '--features=-vert,-vrt2,+vkrn', '--output-format=json',
                         '--no-glyph-names', out, text], capture_output=True, text=True, check=True).stdout
pen = 0
vm = g['vmtx'].metrics
order = g.getGlyphOrder()
vo = g['VORG']
for item in json.loads(shaped):
    name = order[item['g']]
    print('GLYPH', item['g'], pen, vo.VOriginRecords.get(name, vo.defaultVertOriginY), vm[name][0])
    pen -= item['ay']
)";

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The ink overlap of the drawing with FreeType's glyphs turned on their
// side: glyph i's origin at originX[i] pixels, its vertical origin
// top[i] font units further right, the baseline baselineUp pixels above
// the bottom.  *ink receives the union's grey sum (0: neither has ink).
double TurnedLineInkIoU(const QImage& img, FreeTypeFace& face, const std::vector<OracleGlyph>& glyphs,
                        const std::vector<double>& originX, double baselineUp, double perUnit, double* ink) {
  const int w = img.width(), h = img.height();
  std::vector<uint8_t> ft(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const std::vector<uint8_t> g =
        face.RenderTurned(glyphs[i].gid, perUnit, originX[i] + glyphs[i].top * perUnit, baselineUp, w, h);
    for (size_t k = 0; k < ft.size(); ++k) ft[k] = std::max(ft[k], g[k]);
  }
  double inter = 0, uni = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = 255 - qRed(img.pixel(x, y)), b = ft[static_cast<size_t>(y) * w + x];
      inter += std::min(a, b);
      uni += std::max(a, b);
    }
  *ink = uni;
  return uni > 0 ? inter / uni : 1.0;
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->cut);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  const double upem = TagDictGetLong(font, tag::UserEm);
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  const auto user = [&](Fixed v) { return FixedToDouble(v) * upem / em; };
  const size_t n = gRun->glyphs.size();
  // The first character's cell, then Ctrl+K.
  const int32_t first = FontCharNumForUnicode(font, 0x7E26);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(ClickGlyphCell(fw, first));
  PressFrameKey(app, Qt::Key_K, Qt::ControlModifier);
  const std::vector<Obj> metrics = WindowsOf(kClass_MetricsWin);
  ASSERT_EQ(metrics.size(), 1u) << "Ctrl+K opens the metrics window";
  Obj w = metrics.front();
  Obj tv = MetricsWinGetAView(w, 2);
  Obj field = tv ? TEViewControl(tv) : nullptr;
  ASSERT_NE(field, nullptr);
  QLineEdit* edit = MTEField(field);
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  // Han and kana come as an input method gives them (key events with
  // their text); the private-use characters are typed as "\uE000".
  for (const char32_t c : QString::fromUtf8(gRun->text).toUcs4()) {
    if (c >= 0xE000 && c <= 0xF8FF) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%X", static_cast<unsigned>(c));
      QTest::keyClicks(edit, QString::fromLatin1(escape));
      continue;
    }
    const QString typed = QString::fromUcs4(&c, 1);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
  }
  Obj glyphs = MetricsWinGlyphList(w);
  ASSERT_EQ(static_cast<size_t>(MListSize(glyphs)), n) << MetricsTextViewText(tv);
  Send<sel::MWinSetSize_t>(w, FixedFromInt(1600), FixedFromInt(600));
  MetricsWinSetVertical(w, true);
  ASSERT_TRUE(MetricsWinVertical(w));
  Obj v = MetricsWinGetAView(w, 0);

  // The importer keeps each glyph's vertical metrics and the vertical
  // kerning pair.
  FreeTypeFace face(gRun->cut);
  ASSERT_TRUE(face.ok());
  for (size_t i = 0; i < n; ++i) {
    Obj ch = MListAt(glyphs, static_cast<int32_t>(i));
    EXPECT_NEAR(user(MetricsGlyphAdvance(ch, true)), gRun->glyphs[i].advance, 0.5) << "glyph " << i;
    EXPECT_EQ(face.VerticalAdvance(gRun->glyphs[i].gid), static_cast<long>(gRun->glyphs[i].advance)) << i;
    EXPECT_NEAR(user(CharVertTop(ch)), gRun->glyphs[i].top, 0.5) << "glyph " << i;
  }
  Obj vkern = MetricsKerning(font, true);
  ASSERT_NE(vkern, nullptr) << "the font has vertical kerning pairs";
  const int32_t a = TagDictGetLong(MListAt(glyphs, static_cast<int32_t>(n - 2)), tag::charNum);
  const int32_t b = TagDictGetLong(MListAt(glyphs, static_cast<int32_t>(n - 1)), tag::charNum);
  EXPECT_NEAR(user(Send<sel::GetPair_t>(vkern, a, b)), gRun->pairValue, 0.5);

  for (bool kern : {true, false}) {
    MetricsWinSetKerning(w, kern);
    std::vector<double> pen;
    for (size_t i = 0; i < n; ++i)
      pen.push_back(gRun->glyphs[i].pen - (!kern && i == n - 1 ? gRun->pairValue : 0.0));
    for (size_t i = 0; i < n; ++i)
      EXPECT_NEAR((FixedToDouble(MetricsOLViewGlyphX(v, static_cast<int32_t>(i))) - 20) * upem / em, pen[i], 1.0)
          << "glyph " << i << (kern ? " kerned" : "");
    // The view shows a part of the line: each glyph in turn is brought to
    // the middle of it, at 100 % its whole advance, at 800 % its ink box's
    // centre (a view with no ink there is passed over).  At 800 % the
    // fifth glyph lies past the 32,767th pixel, where 16.16 device
    // coordinates no longer reach: it is drawn all the same.
    int inked = 0, far = 0;
    for (double scale : {8.0, 64.0})
      for (size_t i = 0; i < n; ++i) {
        Obj ch = MListAt(glyphs, static_cast<int32_t>(i));
        const FixRect box = MetricsGlyphBox(font, ch, true);
        const double x = FixedToDouble(MetricsOLViewGlyphX(v, static_cast<int32_t>(i)));
        if (scale == 8.0)
          MetricsOLViewZoom(v, scale, x + FixedToDouble(MetricsGlyphAdvance(ch, true)) / 2,
                            FixedToDouble(box.bottom + box.top) / 2);
        else
          MetricsOLViewZoom(v, scale, x + FixedToDouble(box.left + box.right) / 2,
                            FixedToDouble(box.bottom + box.top) / 2);
        FixRect vis;
        Send<sel::MViewGetVisibleRect_t>(v, &vis);
        const QImage img = MetricsOLViewRender(v, false);
        ASSERT_FALSE(img.isNull());
        const double s = MetricsOLViewScale(v);
        std::vector<double> ox;
        for (double p : pen) ox.push_back((20 + p * em / upem - FixedToDouble(vis.left)) * s);
        double ink = 0;
        const double iou =
            TurnedLineInkIoU(img, face, gRun->glyphs, ox, -FixedToDouble(vis.bottom) * s, s * em / upem, &ink);
        if (ink == 0) {
          EXPECT_NE(scale, 8.0) << "glyph " << i << " shows no ink at 100 %";
          continue;
        }
        ++inked;
        if (x * scale > 32767) ++far;
        EXPECT_GE(iou, 0.97) << "glyph " << i << " at scale " << scale << (kern ? " kerned" : "");
      }
    EXPECT_GE(inked, static_cast<int>(n + n / 2)) << "most views hold ink";
    EXPECT_GE(far, 3) << "glyphs past 32,767 pixels are compared";
  }
  CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterVerticalMetrics, NotoCjkCutFollowsHarfBuzzTopToBottomAndFreeType) {
  std::string noto, shape;
  KIP_REQUIRE_FONT(noto, "NotoSansCJK-Regular.ttc");
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  VerticalRun run;
  run.dir = MakeProgramFolders("kipvertical");
  run.cut = run.dir + "/work/cjk-cut.otf";
  bool ran = false;
  const std::string out = RunPythonScript(kOracle, {noto, run.cut, shape}, &ran);
  ASSERT_TRUE(ran) << out;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "TEXT") {
      std::string hex;
      in >> hex;
      run.text = FromHex(hex);
    } else if (key == "OWNORIGIN") {
      in >> run.ownOrigins;
    } else if (key == "VKRN") {
      in >> run.pairValue;
    } else if (key == "GLYPH") {
      OracleGlyph g;
      in >> g.gid >> g.pen >> g.top >> g.advance;
      run.glyphs.push_back(g);
    }
  }
  ASSERT_GE(run.glyphs.size(), 4u) << out;
  ASSERT_GE(run.ownOrigins, 1) << "the line holds characters with their own vertical origin";
  ASSERT_NE(run.pairValue, 0);
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(run.dir, &Start, "KIP_VERTICAL_KEEP", "vertical"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
