// The metrics window tests' fixture: DejaVu Sans with its 'kern' pairs
// and a metrics window on a list of glyph names.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "kip/model/kerning.h"
#include "kip/platform/port.h"
#include "kip/views/font_window.h"
#include "kip/views/metrics_window.h"
#include "support/font_fixture.h"
#include "support/shaping.h"

namespace kip::testing {

// Gives metrics window tests a font whose kerning is known and a window that shows chosen glyphs.
// SetUp adds the font and metrics window classes and the drawing port to the base fixture. Open
// then loads the document, fills its kerning from the font's own table and opens the two windows,
// leaving the document in d_ and the font window in fw_. Num reads d_, so it needs an Open that
// succeeded, while Numbers works from the window it is given.
class MetricsWindowTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallFontWindowClasses();
    InstallMetricsWindowClasses();
    PortInit(33);
  }
  void TearDown() override {
    // Closing takes a window out of the list, so the walk runs from the end and the indexes still
    // to come stay valid.
    for (int32_t i = MListSize(DocWindowList()) - 1; i >= 0; --i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_MetricsWin))
        CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin))
        if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    DocumentViewTest::TearDown();
    PortEnd();
  }
  // DejaVu Sans with its 'kern' pairs, and a metrics window on glyph names.
  Obj Open(const std::vector<std::string>& names) {
    d_ = Load(400);
    if (!d_) return nullptr;
    bool ok = false;
    const std::string pairs = KernTablePairs(FindFont("DejaVuSans.ttf"), &ok);
    EXPECT_TRUE(ok) << pairs;
    Obj kerning = NewKerning();
    TagDictPutObj(d_->font, tag::kernPairs, 0, kerning);
    std::istringstream in(pairs);
    std::string a, b;
    int v = 0;
    while (in >> a >> b >> v) {
      // Pairs with a glyph outside the loaded set or a value of 0 are skipped. The rest are
      // scaled: -100 with a unit of 0.5 is stored as fixed -50.
      if (!d_->chars.count(a) || !d_->chars.count(b) || !v) continue;
      Send<sel::PutPair_t>(kerning, TagDictGetLong(d_->chars.at(a), tag::charNum),
                           TagDictGetLong(d_->chars.at(b), tag::charNum), DoubleToFixed(v * d_->unit));
    }
    fw_ = FontWinOpenDocument(d_->doc);
    Obj list = Send<sel::NewMList_t>(kClass_MList);
    HeldRef hold(list);
    for (const std::string& n : names) MListInsLast(list, d_->chars.at(n));
    Obj w = nullptr;
    // A failure while opening fails the test with its code, and w stays null for the caller.
    const CaughtFailure f = CatchFailure([&] { w = OpenMetricsWindow(fw_, list); });
    EXPECT_FALSE(f.failed) << f.code;
    return w;
  }
  int32_t Num(const std::string& name) { return TagDictGetLong(d_->chars.at(name), tag::charNum); }
  std::vector<int32_t> Numbers(Obj w) {
    std::vector<int32_t> out;
    Obj list = MetricsWinGlyphList(w);
    for (int32_t i = 0; i < (list ? MListSize(list) : 0); ++i) out.push_back(TagDictGetLong(MListAt(list, i), tag::charNum));
    return out;
  }
  LoadedDoc* d_ = nullptr;
  Obj fw_ = nullptr;
};

}  // namespace kip::testing
