// The fixture the tools' window tests share: a real font loaded into a
// document, its outline windows opened offscreen, the tools installed with
// the program's preference block, and the mapping from glyph points to the
// window's pixels for QTest's mouse events.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/model/kip_docman.h"
#include "kip/model/paths.h"
#include "kip/platform/port.h"
#include "kip/tools/tools.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/tool_protocol.h"
#include "kip/testing/fixed_number.h"
#include "support/font_fixture.h"

namespace kip::testing {

inline double D(Fixed f) { return FixedToDouble(f); }

// Every anchor and control of an outline, in order (none for no path).
inline std::vector<PathTriple> Triples(Obj path) {
  std::vector<PathTriple> out;
  const int32_t n = path ? Send<sel::PathCountTriples_t>(path) : 0;
  for (int32_t i = 0; i < n; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, i, &t);
    out.push_back(t);
  }
  return out;
}

// A font file read once per test program (the first `limit` glyphs).
struct Font {
  bool ok = false;
  std::string error, path;
  FontDump dump;
};
inline const Font& LoadFont(const char* file, int limit) {
  static std::map<std::string, Font> cache;
  Font& f = cache[file];
  if (f.ok || !f.error.empty()) return f;
  f.path = FindFont(file);
  if (f.path.empty()) {
    f.error = MissingText(file, "fonts");
    return f;
  }
  FailFrame frame;
  f.ok = DumpFont(f.path, 0, limit, &f.dump, &f.error, true, false);
  return f;
}

#define LOAD_FONT_OR_FAIL(var, file, limit)     \
  const Font& var = LoadFont(file, limit);      \
  if (!var.ok) {                                \
    if (OraclesRequired()) FAIL() << var.error; \
    GTEST_SKIP() << var.error;                  \
  }

// The preferences as the program reads them (the block), with a deep undo.
class BlockPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 2000 : ::kip::PrefGetValue(n); }
};

// Documents and outline windows on the tools, the select tool current.
class ToolWindowTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    SetPreferenceService(&blockPrefs_);
    SetToolPreferenceDefaults(PrefGetPtr(47), 836);
    InstallFontWindowClasses();
    InstallOutlineWindowClasses();
    PortInit(33);
    InstallScreenPortProcs();
    PrefGetPtr(57)[0] = 0xFF;
    PrefSetValue(63, 2);
    PrefSetValue(64, 2);
    InstallToolClasses();
    MakeToolSingletons();
    Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(kToolIdSelect));
    OLViewResetSnapResult();
  }
  // Closes the outline windows and leaves the documents clean, so that
  // nothing asks to save.
  void TearDown() override {
    for (int32_t i = MListSize(DocWindowList()) - 1; i >= 0; --i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_OutlineWin))
        CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin))
        if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    DocumentViewTest::TearDown();
    PortEnd();
  }
  LoadedDoc* Load(const Font& f) {
    loaded_.push_back(std::make_unique<LoadedDoc>());
    LoadedDoc* d = loaded_.back().get();
    BuildLoadedDoc(f.dump, d);
    DocSetDM(d->doc, d->manager);
    return d;
  }
  // The outline window of a glyph, fitted to a window of w by h pixels
  // (by default the fixture's square window).
  Obj Open(LoadedDoc* d, const char* name, int w = 0, int h = 0) {
    if (w <= 0) w = windowSize_;
    if (h <= 0) h = windowSize_;
    Obj fw = FontWinOpenDocument(d->doc);
    Obj ow = nullptr;
    const CaughtFailure f =
        CatchFailure([&] { ow = DoOpenOutlineChar(fw, TagDictGetLong(d->chars.at(name), tag::charNum)); });
    EXPECT_FALSE(f.failed) << f.code;
    if (!ow) return nullptr;
    Send<sel::MWinSetSize_t>(ow, FixedFromInt(w), FixedFromInt(h));
    Obj v = OutlineWinView(ow);
    Send<sel::DoFitInWindow_t>(v, 0, 0);
    Send<sel::MViewBecomeKey_t>(v);
    return ow;
  }
  // Runs step(font, document, outline window) on the glyph in DejaVu Sans,
  // then in NimbusSans, each in a fresh document.
  template <typename Step>
  void OnBothFonts(const char* glyph, Step step) {
    for (const char* file : {"DejaVuSans.ttf", "NimbusSans-Regular.otf"}) {
      LOAD_FONT_OR_FAIL(f, file, 200);
      LoadedDoc* d = Load(f);
      Obj ow = Open(d, glyph);
      ASSERT_NE(ow, nullptr) << file;
      step(f, d, ow);
    }
  }
  void ZoomTo(Obj v, double magnification, double cx, double cy) {
    Send<sel::ApexViewZoom_t>(v, EmScaleToUser(F(magnification)), F(cx), F(cy));
  }
  // The host pixel of a glyph point.
  QPoint PixelOf(Obj ow, Obj v, Fixed x, Fixed y) {
    FixPoint wp;
    Send<sel::MViewPointToView_t>(v, nullptr, x, y, &wp);
    QWidget* host = WindowHost(ow);
    return QPoint(static_cast<int>(std::lround(D(wp.x))), host->height() - static_cast<int>(std::lround(D(wp.y))));
  }
  std::vector<std::unique_ptr<LoadedDoc>> loaded_;
  BlockPrefs blockPrefs_;
  int windowSize_ = 500;
};

}  // namespace kip::testing
