// Views tests over documents from the model's test loader: a font loaded
// once per test program, its characters by glyph name, a document manager,
// a test view (a VNView subclass whose PasteChar replaces the outline and
// width, as the glyph views do) in a test font window, and the drawn
// points of outlines for comparison with fontTools' pens.
#pragma once

#include <QMenuBar>
#include <cmath>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/app/menu_receiver.h"
#include "kip/model/char_edit.h"
#include "kip/model/model_services.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "drawn_outline.h"
#include "support/views_fixture.h"
#include "test_classes.h"

namespace kip::testing {

// The points an outline's segments draw, in font units, without a closing
// point that repeats the start.
inline Drawn DrawnPointsOpen(Obj outline, double unit) {
  Drawn out = DrawnPoints(outline, unit);
  DropClosingRepeats(&out);
  return out;
}

// decomposed_segments.py's drawing of every glyph (DecomposingRecordingPen,
// quadratics as their cubics), by glyph name.  Glyphs with a contour of
// off-curve points only (which the script does not draw) go into skipped.
inline std::map<std::string, Drawn> ParseDecomposedClosed(const std::string& text, std::set<std::string>* skipped) {
  std::map<std::string, Drawn> out = ParseDecomposed(text, skipped);
  for (auto& [n, d] : out) DropClosingRepeats(&d);
  return out;
}

// The peer's drawing made an outline and tidied as the editor keeps
// outlines, then drawn again.
inline Drawn TidiedPeer(const Drawn& d, double unit) {
  Obj o = ObjectRetain(OutlineFromDrawn(d, unit));
  PathTidy(o, nullptr);
  Drawn out = DrawnPointsOpen(o, unit);
  ObjectRelease(o);
  return out;
}

inline bool SameDrawn(const Drawn& a, const Drawn& b, double tolerance = 0.02) {
  if (a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return false;
    for (size_t i = 0; i < a[c].size(); ++i)
      if (a[c][i].kind != b[c][i].kind || std::hypot(a[c][i].x - b[c][i].x, a[c][i].y - b[c][i].y) > tolerance)
        return false;
  }
  return true;
}

// A loaded font: its document (retained), characters by glyph name, one
// font unit in internal units, and a manager.
struct LoadedDoc {
  Obj doc = nullptr, font = nullptr, manager = nullptr;
  std::map<std::string, Obj> chars;
  std::vector<std::string> order;  // glyph order
  double unit = 0;
  void Release() {
    ObjectRelease(manager);
    ObjectRelease(doc);
    *this = LoadedDoc{};
  }
};

// Builds the document of a dumped font into *out: its characters by name and
// in order, their outlines tidied, and a document manager.
inline void BuildLoadedDoc(const FontDump& dump, LoadedDoc* out) {
  out->doc = BuildFontDocument(dump);
  out->font = TagDictGet(out->doc, tag::font);
  out->unit = 125.0 / dump.unitsPerEm;
  for (const DumpGlyph& g : dump.glyphs) {
    bool created = false;
    Obj ch = FontGetChar(out->font, g.number, &created, 0);
    if (!ch) continue;
    if (Obj outline = TagDictGet(ch, tag::path)) Send<sel::PathCleanup_t>(outline);
    out->chars[g.name] = ch;
    out->order.push_back(g.name);
  }
  out->manager = ObjectRetain(NewKipDocMan(out->doc));
}

inline bool LoadDoc(const std::string& path, int limit, LoadedDoc* out, std::string* error) {
  FontDump dump;
  if (!DumpFont(path, 0, limit, &dump, error, true, false)) return false;
  BuildLoadedDoc(dump, out);
  return true;
}

// The document's bytes with the characters' edit marks set aside: the
// written bit of "flags" and the edit counter "changed" record that edits
// happened (undos included), so undoing does not bring them back.
inline std::string DocBytes(Obj doc) {
  Obj chars = TagDictGet(TagDictGet(doc, tag::font), tag::chars);
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t, Obj ch, intptr_t, Obj) {
        TagDictPutLong(ch, tag::flags, kTagOpOr, kCharFlagWritten);
        if (TagDictKnown(ch, tag::changed)) TagDictRemove(ch, tag::changed);
      },
      0, true);
  return SaveDocumentBytes(doc);
}

// The test view's paste: outline and width of the clipboard glyph.
inline int32_t TestPasteChar(Obj, Obj clip, Obj command) {
  if (Obj path = TagDictGet(clip, tag::path)) {
    Obj copy = Send<sel::Clone_t>(path);
    HeldRef hold(copy);
    TagDictPutObj(command, tag::path, 0, copy);
    Send<sel::TagDictChanged_t>(command, tag::path);
  }
  if (TagDictKnown(clip, tag::width)) {
    TagDictPutMReal(command, tag::width, 0, TagDictGetMReal(clip, tag::width));
    Send<sel::TagDictChanged_t>(command, tag::width);
  }
  return 0;
}

class DocumentViewTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    SetModelServices(&services_);
    SetModelClock(&FixedTestClock);
    FilerSetTagNames(&TagNameOf, &TagNumberOf);
    em_ = EmScaleGetPair();
    SetMethod<sel::PasteChar_t>(viewClass_, &TestPasteChar);
    const std::vector<MenuDesc> desc = MenuBarDescription();
    BuildMenuBar(&bar_, desc);
    menu_ = std::make_unique<MMenu>(&bar_, Mml3FromDescription(desc));
    menu_->BecomeActive();
  }
  void TearDown() override {
    if (view_) {
      if (Obj m = DVGetDocMan(view_)) Send<sel::DMDocViewRemove_t>(m, view_);
      ObjectFree(view_);
      view_ = nullptr;
    }
    ViewsTest::TearDown();
    for (auto& d : loaded_) d->Release();
    loaded_.clear();
    menu_.reset();
    SetModelServices(nullptr);
    EmScaleSetPair(em_.em, em_.userEm);
  }
  // The first `limit` glyphs of DejaVu Sans as a document the fixture
  // releases; null (a failure recorded) when the font cannot be read.
  LoadedDoc* Load(int limit = 120) {
    const std::string path = FindFont("DejaVuSans.ttf");
    if (path.empty()) {
      ADD_FAILURE() << "DejaVuSans.ttf is missing";
      return nullptr;
    }
    loaded_.push_back(std::make_unique<LoadedDoc>());
    std::string error;
    if (!LoadDoc(path, limit, loaded_.back().get(), &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    return loaded_.back().get();
  }
  // A test view of the document (flags as given), made the focus's view.
  Obj MakeView(const LoadedDoc& d, uint32_t flags) {
    const FixRect frame{0, 0, FixedFromInt(100), FixedFromInt(100)};
    view_ = NewDocumentView(viewClass_, frame);
    SetUserFlags(view_, flags);
    Send<sel::DMDocViewAdd_t>(d.manager, view_);
    PostFact(FontFactName(), d.font);
    return view_;
  }
  static Obj FontFactName() { return Send<sel::FindMName_t>(kClass_MName, "Font"); }
  void Select(const LoadedDoc& d, const std::vector<std::string>& names) {
    Obj list = Send<sel::NewMList_t>(kClass_MList);
    HeldRef hold(list);
    for (const std::string& n : names) MListInsLast(list, d.chars.at(n));
    PostCharSelection(list);
  }
  // Undo (or redo) on a character's own history, as its window does.
  void OnHistoryOf(const LoadedDoc& d, Obj ch, bool undo) {
    Send<sel::DMAttachCharBB_t>(d.manager, ch);
    Send<sel::DMCharBBsPush_t>(d.manager, ch);
    if (undo) {
      Send<sel::DoUndo_t>(view_, 120, 0);
    } else {
      Send<sel::DoRedo_t>(view_, 130, 0);
    }
    Send<sel::DMCharBBsPop_t>(d.manager, ch);
    Send<sel::DMDetachCharBB_t>(d.manager, ch);
  }
  Obj UndoCommandOf(const LoadedDoc& d, Obj ch) {
    Send<sel::DMAttachCharBB_t>(d.manager, ch);
    Send<sel::DMCharBBsPush_t>(d.manager, ch);
    Obj c = Send<sel::DMCmdStkGetUndoCmd_t>(d.manager);
    Send<sel::DMCharBBsPop_t>(d.manager, ch);
    Send<sel::DMDetachCharBB_t>(d.manager, ch);
    return c;
  }

  ScopedTestClass viewClass_{104, {"TestDocView", kClass_VNView, kVNViewSize, 0, nullptr, nullptr}};
  DefaultModelServices services_;
  EmScalePair em_{};
  QMenuBar bar_;
  std::unique_ptr<MMenu> menu_;
  Obj view_ = nullptr;
  std::vector<std::unique_ptr<LoadedDoc>> loaded_;
};

}  // namespace kip::testing
