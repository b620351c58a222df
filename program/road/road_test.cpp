// The road: the real kipwriter (RunKipwriter with the program's own class
// set-up, offscreen, in temporary XDG folders) driven as a user drives it:
//   1. File > Open: a font window with one cell per glyph; the cells of a,
//      g and Å against FreeType at the cell's pixel size (ink IoU >= 0.97);
//   2. a double click on "a" opens its outline window, whose filled drawing
//      matches FreeType at the same scale (IoU >= 0.97);
//   3. (whole road) an on-curve point of "a" dragged by (40, 25) units moves
//      with its handles, nothing else; Edit > Undo gives every point back;
//      the point is moved again and kept;
//   4. File > Save As a .kip, close, File > Open of it: the document reads
//      back byte for byte as it was saved;
//   5. Generate TrueType (and, on the whole road, OpenType): ots-sanitize
//      accepts them; fontTools finds every source code on a glyph of the
//      same name, the advances within a unit and the kerning pairs;
//      FreeType renders every glyph at 64 ppem against the source with
//      IoU >= 0.99 (and the moved point of "a" is in the outline, +-1);
//   6. Generate "Windows Type 1" with its AFM, PFM and INF files: t1disasm
//      reads the font, fontTools' afmLib the AFM.
// Dialogs are answered by the file prompts' test driver and the alerts'
// answer hook; mouse work goes through QTest on the windows' widgets.
// Step 5 calls the generators the Generate dialog calls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QImage>
#include <QTest>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "road/character_render.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/guarded_call.h"
#include "kip/app/menus.h"
#include "kip/app/progress.h"
#include "kip/app/shell.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/geometry/engine/paths.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/dialogs/command_dialogs.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/model/bitmap.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/glyph_preview.h"
#include "kip/views/layers.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/overlay.h"
#include "kip/platform/application.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/docman.h"
#include "kip/tools/construction.h"
#include "kip/views/document_view.h"
#include "kip/views/tool_protocol.h"
#include "program_setup.h"
#include "kip/testing/freetype_area.h"
#include "support/freetype_render.h"

namespace kip::testing {
namespace {

double D(Fixed f) { return FixedToDouble(f); }

// ---- what fontTools reads (road_oracle.py, once per font) ----

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct FontFacts {
  bool ok = false;
  std::string error;
  int upem = 0;
  int glyphs = 0;
  std::vector<std::string> order;
  std::map<std::string, int> advance;
  std::map<int, std::string> cmap;
  std::map<std::pair<std::string, std::string>, int> kerning;
  std::vector<std::pair<double, double>> points;  // of the glyph asked for
};

FontFacts ReadFacts(const std::string& font, const std::string& work, const std::string& glyph = "") {
  FontFacts f;
  const std::string out = work + "/facts.txt";
  std::vector<std::string> args = {font, out};
  if (!glyph.empty()) args.push_back(glyph);
  bool ran = false;
  const std::string printed = RunPythonScript(Slurp(std::string(KIP_ROAD_DIR) + "/road_oracle.py"), args, &ran);
  if (!ran) {
    f.error = "road_oracle.py failed on " + font + ": " + printed;
    return f;
  }
  std::ifstream in(out);
  in.imbue(std::locale::classic());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    ls.imbue(std::locale::classic());
    std::string kind;
    ls >> kind;
    if (kind == "upem") {
      ls >> f.upem;
    } else if (kind == "glyphs") {
      ls >> f.glyphs;
    } else if (kind == "g") {
      std::string name;
      int adv = 0;
      ls >> name >> adv;
      f.order.push_back(name);
      f.advance[name] = adv;
    } else if (kind == "u") {
      int code = 0;
      std::string name;
      ls >> code >> name;
      f.cmap[code] = name;
    } else if (kind == "k") {
      std::string l, r;
      int v = 0;
      ls >> l >> r >> v;
      f.kerning[{l, r}] = v;
    } else if (kind == "p") {
      double x = 0, y = 0;
      ls >> x >> y;
      f.points.emplace_back(x, y);
    }
  }
  std::remove(out.c_str());
  f.ok = f.glyphs > 0 && static_cast<int>(f.order.size()) == f.glyphs;
  if (!f.ok) f.error = "road_oracle.py read nothing from " + font;
  return f;
}

// ---- pictures ----

FixRect Visible(Obj v) {
  FixRect r;
  Send<sel::MViewGetVisibleRect_t>(v, &r);
  return r;
}
QImage Picture(Obj v) {
  OLViewSetFlags(v, kOLDirty, 0);
  const CaughtFailure f = CatchFailure([&] { Send<sel::MViewDisplay_t>(v, nullptr, 0); });
  EXPECT_FALSE(f.failed) << f.code << " " << f.value;
  Obj b = OverlayBufferCanvas(OLViewRootOverlay(v));
  if (!b) return QImage();
  return CanvasImage(b)->copy();
}

// ---- the windows ----

// The anchors and handles of an outline's own contours, in order.
std::vector<PathTriple> PathTriples(Obj comp) {
  std::vector<PathTriple> out;
  if (!comp) return out;
  Obj list = Send<sel::GetPathList_t>(comp);
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj contour = MListAt(list, i);
    for (int32_t k = 0, n = Send<sel::PathCountTriples_t>(contour); k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(contour, k, &t);
      out.push_back(t);
    }
  }
  return out;
}
std::vector<PathTriple> Triples(Obj character) { return PathTriples(TagDictGet(character, tag::path)); }
bool SameTriples(const std::vector<PathTriple>& a, const std::vector<PathTriple>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PathTriple)) == 0);
}

// The character's outline as the editor's tidying leaves it after any
// edit: tangent points' handles in line with their straight segments.
std::vector<PathTriple> TidiedTriples(Obj character) {
  Obj comp = TagDictGet(character, tag::path);
  if (!comp) return {};
  Obj clone = Send<sel::Clone_t>(comp);
  PathTidy(clone, TagDictGet(character, tag::font));
  std::vector<PathTriple> out = PathTriples(clone);
  ObjectRelease(ObjectRetain(clone));
  return out;
}

// What a user sees of a font, as text: every character's name, width,
// Unicode value and points, the kerning pairs and the font's names.
std::string FontSnapshot(Obj font) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  for (uint16_t t : {tag::name, tag::FamilyName, tag::PostScriptFontName, tag::StyleName}) {
    char text[256] = {0};
    CatchFailure([&] { TagDictGetStrN(font, t, text, sizeof text); });
    out << "font " << t << " " << text << "\n";
  }
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj chars = TagDictGet(font, tag::chars);
  std::vector<std::pair<int32_t, Obj>> all;
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t key, Obj value, intptr_t arg, Obj) {
        reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(key, value);
      },
      reinterpret_cast<intptr_t>(&all), false);
  for (const auto& entry : all) {
    const int32_t number = entry.first;
    Obj ch = entry.second;
    std::string name = "-";
    CatchFailure([&] {
      if (Obj n = encoding ? EncodingObjGetName(encoding, number) : nullptr) name = std::string(MStrView(n));
    });
    out << "char " << number << " " << name << " w "
        << TagDictGetLong(ch, tag::width) << " u "
        << (TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1);
    std::vector<PathTriple> points;
    const CaughtFailure read = CatchFailure([&] { points = Triples(ch); });
    if (read.failed) out << " points-unreadable " << read.code;
    for (const PathTriple& t : points)
      out << " " << t.in.x << "," << t.in.y << " " << t.anchor.x << "," << t.anchor.y << " " << t.out.x << ","
          << t.out.y;
    out << "\n";
  }
  if (Obj pairs = TagDictGet(font, tag::kernPairs)) {
    out << "kerning " << KerningPairCount(pairs) << "\n";
    CatchFailure([&] {
    Send<sel::PairForAll_t>(
        pairs,
        [](int32_t first, int32_t second, Fixed value, void* data, Obj) {
          *static_cast<std::ostringstream*>(data) << "kern " << first << " " << second << " " << value << "\n";
        },
        &out, false);
    });
  }
  return out.str();
}

// ---- the road ----

struct RoadFont {
  std::string file;     // the font file's name
  std::string package;  // the Debian package that has it
  // A Type 1 .t1 opened as t1mac's MacBinary LWFN file with its AFM
  // beside it (fontTools' facts from the .otf of the same name): File >
  // Open and the cells only.
  bool macBinary = false;
  // Element > Clean up paths... over the whole font (the whole road).
  bool cleanUp = false;
};

// The road's answer to alerts: generation ends by telling the warnings of
// its report, naming it; any other alert is a failure.
int AnswerRoadAlert(const AlertContent& c) {
  if (c.message.find("was generated with") != std::string::npos) {
    EXPECT_NE(c.explanation.find(".problems.txt"), std::string::npos) << c.explanation;
    return kAlertIdOK;
  }
  ADD_FAILURE() << "alert on the road: " << c.message;
  return kAlertIdOK;
}

class Road {
 public:
  Road(std::vector<RoadFont> fonts, bool whole) : fonts_(std::move(fonts)), whole_(whole) {}

  // Runs every step on every font; called inside the program's loop.
  void Drive() {
    for (const RoadFont& f : fonts_) {
      SCOPED_TRACE(f.file);
      path_ = FindFont(f.file);
      if (path_.empty()) {
        ADD_FAILURE() << MissingText(f.file, f.package);
        continue;
      }
      if (f.macBinary) {
        OpenMacBinary(f);
        continue;
      }
      source_ = ReadFacts(path_, work_, "a");
      ASSERT_TRUE(source_.ok) << source_.error;
      // Each step needs the ones before it on this font.
      const int failedBefore = FailedParts();
      auto fine = [&] { return FailedParts() == failedBefore; };
      OpenAndSee();
      if (fine()) OpenOutline();
      if (fine()) DrawWithThePen();
      if (fine() && whole_) DragAPoint();
      if (fine()) SaveCloseReopen();
      if (fine()) Generate();
      if (fine()) BitmapStrikes();
      if (fine() && f.cleanUp) CleanUpPaths();
      CloseAll();
    }
    // Every font is driven, so that one run tells every failure.
    finished_ = !HasFailure();
  }
  bool finished() const { return finished_; }
  void SetWork(const std::string& work) { work_ = work; }

  // The .t1 turned into t1mac's MacBinary LWFN file, its AFM copied beside
  // it: File > Open gives one font window whose cells match FreeType's
  // rendering of the MacBinary file.
  void OpenMacBinary(const RoadFont& f) {
    const std::string t1mac = FindTool("t1mac");
    const std::string base = f.file.substr(0, f.file.rfind('.'));
    const std::string afm = FindFont(base + ".afm");
    const std::string otf = FindFont(base + ".otf");
    if (t1mac.empty() || afm.empty() || otf.empty()) {
      ADD_FAILURE() << MissingText("t1mac, " + base + ".afm and .otf", "t1utils, " + f.package);
      return;
    }
    const std::string mac = work_ + "/" + base + ".bin";
    bool ok = false;
    RunCommand("'" + t1mac + "' '" + path_ + "' '" + mac + "' && cp '" + afm + "' '" + work_ + "/" + base + ".afm'",
               &ok);
    ASSERT_TRUE(ok) << "t1mac";
    source_ = ReadFacts(otf, work_, "a");
    ASSERT_TRUE(source_.ok) << source_.error;
    EXPECT_EQ(source_.glyphs, 855);
    path_ = mac;
    OpenAndSee();
    CloseAll();
  }

 private:
  static bool HasFailure() { return ::testing::Test::HasFailure(); }
  static int FailedParts() {
    const ::testing::TestResult* r = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < r->total_part_count(); ++i) n += r->GetTestPartResult(i).failed() ? 1 : 0;
    return n;
  }
  Application* App() { return Application::Instance(); }

  // File > Open with the file chosen in the prompt.
  void FileOpen(const std::string& path) {
    SetFilePromptDriver([path](FilePromptDialog* d) {
      d->selectFile(QString::fromStdString(path));
      d->accept();
    });
    App()->PerformAction("DoOpenFont", 20);
    SetFilePromptDriver(nullptr);
  }

  // Step 1.
  void OpenAndSee() {
    std::fprintf(stderr, "road: %s\n", "OpenAndSee");
    // The program fills the document commands' dialog table at start-up.
    EXPECT_NE(GetFontCommandDialogs().generateFonts, nullptr) << "File > Generate has its dialog";
    EXPECT_NE(GetFontCommandDialogs().hintInfo, nullptr) << "selection information has Hint Information";
    // A close of the frame asked by the program itself (a quit) while the
    // reader thread works under its dialog is refused: quitting there would
    // close every window and end the run, and the font window made after
    // would outlive it (the dialog is modal, so no click reaches the frame).
    int asked = 0, refused = 0;
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, [&] {
      if (asked || ProgressIsOpen()) return;
      // The reader's dialog: a shown window with a progress bar.
      const QWidgetList tops = QApplication::topLevelWidgets();
      if (std::none_of(tops.begin(), tops.end(),
                       [](QWidget* t) { return t->isVisible() && t->findChild<QProgressBar*>(); }))
        return;
      ++asked;
      refused += App()->Frame()->close() ? 0 : 1;
    });
    quitter.start(0);
    FileOpen(path_);
    quitter.stop();
    if (source_.glyphs > 1000) EXPECT_EQ(asked, 1) << "the open's dialog loop runs";
    EXPECT_EQ(refused, asked) << "no quit under the open";
    EXPECT_TRUE(App()->Frame()->isVisible());
    const std::vector<Obj> windows = WindowsOf(kClass_FontWin);
    ASSERT_EQ(windows.size(), 1u) << "File > Open gives one font window";
    fontWin_ = windows.front();
    font_ = FontWinFont(fontWin_);
    ASSERT_NE(font_, nullptr);
    // Characters sit at their codes, the unencoded glyphs after them: one
    // character per glyph, and a cell for every code up to the last (codes
    // the font leaves empty show empty cells).
    EXPECT_EQ(PsOpLength(TagDictGet(font_, tag::chars)), source_.glyphs) << "one character per glyph";
    EXPECT_GE(FontViewCellCount(FontWinView(fontWin_)), source_.glyphs) << "a cell for every character";

    FreeTypeFace face(path_);
    ASSERT_TRUE(face.ok());
    const double unitsPerInternal = source_.upem / 125.0;
    Obj holder = ObjectRetain(NewCharOf(kClass_GenericCharacter, 0, font_));
    for (int32_t code : {0x61, 0x67, 0xC5}) {
      const int32_t number = FontCharNumForUnicode(font_, code);
      ASSERT_GE(number, 0) << code;
      Obj glyph = FontGetChar(font_, number, nullptr, 0);
      ASSERT_NE(glyph, nullptr);
      CharRenderPreviewBitmap(holder, glyph);
      const QImage* image = CharPreviewImage(holder);
      ASSERT_NE(image, nullptr);
      CharPlacement place;
      ASSERT_TRUE(CharPlacementInRect(glyph, 0, kPreviewMargin, kPreviewWidth, kPreviewHeight - kPreviewMargin, true,
                                      false, false, &place));
      // The file's glyph of the same character code.
      const std::vector<uint8_t> ft = face.Render(face.GlyphOf(static_cast<unsigned long>(code)), place.scale / unitsPerInternal, place.originX,
                                                  kPreviewHeight - place.originY, kPreviewWidth, kPreviewHeight);
      EXPECT_GE(InkIoU(InkOf(*image), ft), 0.97) << "cell of U+" << std::hex << code;
    }
    CharFreePreviewBitmap(holder);
    ObjectRelease(holder);
  }

  // A double click on the cell of character number code in the font
  // window; answers the one outline window that opened (null otherwise).
  Obj DoubleClickCell(int32_t code) {
    Obj fv = FontWinView(fontWin_);
    FontViewScrollToCell(fv, code);
    FixRect cell;
    if (!FontViewCellRect(fv, code, &cell)) return nullptr;
    FixPoint wp;
    Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
    QWidget* host = WindowHost(fontWin_);
    if (!host) return nullptr;
    const std::vector<Obj> before = WindowsOf(kClass_OutlineWin);
    QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
    for (Obj w : WindowsOf(kClass_OutlineWin))
      if (std::find(before.begin(), before.end(), w) == before.end()) return w;
    return nullptr;
  }

  // Step 2.
  void OpenOutline() {
    std::fprintf(stderr, "road: %s\n", "OpenOutline");
    const int32_t code = FontCharNumForUnicode(font_, 'a');
    outlineWin_ = DoubleClickCell(code);
    ASSERT_NE(outlineWin_, nullptr) << "a double click on a opens its outline window";
    Obj v = OutlineWinView(outlineWin_);
    glyphA_ = OLViewCharacter(v);
    ASSERT_EQ(TagDictGetLong(glyphA_, tag::charNum), code);

    // The filled drawing (View > Preview) against FreeType at its scale.
    EXPECT_GE(PreviewAgainstSource(v, 'a'), 0.97) << "the outline window's drawing of a";
  }

  // The outline window's filled drawing (View > Preview, guides and
  // template hidden) against FreeType's rendering of the source file's
  // glyph of that character at the view's scale: ink IoU (-1 without a
  // picture).  The view shows its points again afterwards.
  double PreviewAgainstSource(Obj v, unsigned long character) {
    OLViewSetLayerVisible(v, kLayerGuides, false);
    OLViewSetLayerVisible(v, kLayerTemplate, false);
    OLViewSetFlags(v, kOLPreview, kOLShowPoints);
    const int32_t snapping = std::exchange(GdiPathSnapping, 0);
    const QImage img = Picture(v);
    GdiPathSnapping = snapping;
    OLViewSetFlags(v, kOLShowPoints, kOLPreview);
    if (img.isNull()) return -1;
    FreeTypeFace face(path_);
    const FixRect vis = Visible(v);
    const double s = D(OLViewScale(v));
    const std::vector<uint8_t> ft = face.Render(face.GlyphOf(character), s * 125.0 / source_.upem, -D(vis.left) * s,
                                                -D(vis.bottom) * s, img.width(), img.height());
    return InkIoU(InkOf(img), ft);
  }

  // The outline's contours as FreeType renders them: internal units to
  // pixels of the view's picture (row 0 at the top).
  static std::vector<uint8_t> RenderContours(Obj character, const FixRect& vis, double s, int w, int h) {
    return RenderCharacterContours(character, s, -D(vis.left) * s, -D(vis.bottom) * s, w, h);
  }

  // Step 2b: the dizezevo pen (plain) in the outline window: a circle
  // drawn back to its start and an S, each one command, each undone.
  void DrawWithThePen() {
    std::fprintf(stderr, "road: %s\n", "DrawWithThePen");
    Obj v = OutlineWinView(outlineWin_);
    QWidget* host = WindowHost(outlineWin_);
    ASSERT_NE(host, nullptr);
    Obj manager = DVGetDocMan(v);
    ASSERT_NE(ToolOfId(kToolIdDizezevo), nullptr);
    const DizezevoPrefs saved = LoadDizezevoPrefs();
    DizezevoPrefs plain = saved;
    plain.calligraphic = 0;
    plain.variableWeight = 0;
    StoreDizezevoPrefs(plain);
    Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(kToolIdDizezevo));
    const double tolerance = (plain.tightFit > 0 ? 8 : 15) / 8.0;  // internal units
    auto glyphPointAt = [&](QPoint pixel) {
      FixPoint p;
      Send<sel::MViewPointFromView_t>(v, nullptr, FixedFromInt(pixel.x()), FixedFromInt(host->height() - pixel.y()), &p);
      return std::pair<double, double>{D(p.x), D(p.y)};
    };
    auto contours = [&] {
      std::vector<Obj> out;
      Obj list = Send<sel::GetPathList_t>(TagDictGet(glyphA_, tag::path));
      for (int32_t i = 0; list && i < MListSize(list); ++i) out.push_back(MListAt(list, i));
      return out;
    };
    // Away from the glyph's ink: right of it when there is room.
    const int r = std::min(host->width(), host->height()) / 6;
    const QPoint centre(host->width() - r - 20, host->height() / 2);
    auto drawAndCheck = [&](const std::vector<QPoint>& trail, bool closed, const char* what) {
      SCOPED_TRACE(what);
      const std::string before = FontSnapshot(font_);
      const size_t count = contours().size();
      QTest::mousePress(host, Qt::LeftButton, Qt::NoModifier, trail.front());
      for (size_t i = 1; i < trail.size(); ++i) QTest::mouseMove(host, trail[i]);
      QTest::mouseRelease(host, Qt::LeftButton, Qt::NoModifier, trail.back());
      Obj command = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
      ASSERT_NE(command, nullptr) << "the stroke is one command";
      EXPECT_EQ(CommandActionName(Send<sel::CmdGetNumber_t>(command)), "Dizezevo tool");
      const std::vector<Obj> after = contours();
      ASSERT_EQ(after.size(), count + 1) << "one new contour";
      Obj added = after.back();
      EXPECT_EQ(Send<sel::IsClosed_t>(added), closed);
      std::vector<std::pair<double, double>> path;
      for (const QPoint& q : trail) path.push_back(glyphPointAt(q));
      const int32_t n = Send<sel::PathCountTriples_t>(added);
      EXPECT_GE(n, 2);
      for (int32_t k = 0; k < n; ++k) {
        PathTriple t;
        Send<sel::PathGetTriple_t>(added, k, &t);
        double best = 1e9;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
          const auto [ax, ay] = path[i];
          const auto [bx, by] = path[i + 1];
          const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
          const double u = l2 > 0 ? std::clamp(((D(t.anchor.x) - ax) * dx + (D(t.anchor.y) - ay) * dy) / l2, 0.0, 1.0) : 0;
          best = std::min(best, std::hypot(D(t.anchor.x) - ax - u * dx, D(t.anchor.y) - ay - u * dy));
        }
        EXPECT_LE(best, tolerance + 0.5) << "anchor " << k << " lies on the trail";
      }
      if (closed) {
        // The window's preview of the new outline against FreeType's.
        OLViewSetFlags(v, kOLPreview, kOLShowPoints);
        const int32_t snapping = std::exchange(GdiPathSnapping, 0);
        const QImage img = Picture(v);
        GdiPathSnapping = snapping;
        OLViewSetFlags(v, kOLShowPoints, kOLPreview);
        ASSERT_FALSE(img.isNull());
        const std::vector<uint8_t> ft = RenderContours(glyphA_, Visible(v), D(OLViewScale(v)), img.width(), img.height());
        const double iou = InkIoU(InkOf(img), ft);
        EXPECT_GE(iou, 0.98) << "the preview of a with the circle";
        std::fprintf(stderr, "road: the pen's circle: %d anchors, preview IoU %.4f\n", n, iou);
      }
      if (!closed) std::fprintf(stderr, "road: the pen's S: %d anchors\n", n);
      App()->PerformAction("DoUndo", 120);
      EXPECT_EQ(contours().size(), count);
      EXPECT_TRUE(FontSnapshot(font_) == before) << "Undo gives the outline back";
    };
    std::vector<QPoint> circle;
    for (int i = 0; i <= 72; ++i) {
      const double a = i * 2 * M_PI / 72;
      circle.push_back(centre + QPoint(static_cast<int>(std::lround(r * std::cos(a))),
                                       static_cast<int>(std::lround(r * std::sin(a)))));
    }
    drawAndCheck(circle, true, "a circle");
    std::vector<QPoint> s;
    for (int i = 0; i <= 60; ++i) {
      const double t = i / 60.0;
      s.push_back(centre + QPoint(static_cast<int>(std::lround(0.6 * r * std::sin(2 * M_PI * t))),
                                  static_cast<int>(std::lround(r * (2 * t - 1)))));
    }
    drawAndCheck(s, false, "an S");
    Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(kToolIdSelect));
    StoreDizezevoPrefs(saved);
  }

  // Step 3 (the selection tool and the character operations).
  void DragAPoint() {
    std::fprintf(stderr, "road: %s\n", "DragAPoint");
    Obj v = OutlineWinView(outlineWin_);
    const std::vector<PathTriple> before = Triples(glyphA_);
    ASSERT_FALSE(before.empty());
    // An edit tidies the whole outline: a handle of a tangent point that the
    // source font left a fraction of a unit off its straight segment's line
    // is put back in line (Nimbus Sans' "a" has one).  Those are the only
    // other changes a drag may make.
    const std::vector<PathTriple> tidied = TidiedTriples(glyphA_);
    ASSERT_EQ(tidied.size(), before.size());
    // A smooth on-curve point with both handles, between points that are
    // not tangent points: its handles go with it rigidly, and no tangent
    // neighbour turns a handle after it (a tangent point keeps its curve
    // handle in line with its straight segment).
    auto hasHandles = [](const PathTriple& t) { return !(t.in == t.anchor) && !(t.out == t.anchor); };
    size_t moved = 0;
    for (size_t i = 1; i + 1 < before.size() && moved == 0; ++i)
      if ((before[i].anchor.flags & kPointCurve) && hasHandles(before[i]) &&
          !(before[i - 1].anchor.flags & kPointTangent) && !(before[i + 1].anchor.flags & kPointTangent))
        moved = i;
    ASSERT_NE(moved, 0u) << "a has a smooth point to drag";
    const PathTriple start = before[moved];
    // View > Snap to Grid, to Guides and to Point, on in a first run, off:
    // the point goes where it is dragged, not to the grid line at or below
    // the pointer or a line or point within three pixels of it. A view
    // opened later takes the menu's state, so the second font finds them off.
    ASSERT_NE(ActiveMenu(), nullptr);
    const uint32_t snapping = kOLSnapGrid | kOLSnapGuides | kOLSnapPoints;
    if (!snappingTurnedOff_) {
      ASSERT_EQ(OLViewFlags(v) & snapping, snapping) << "snapping is on in a new view";
      for (int item : {330, 320, 310}) ActiveMenu()->Execute(static_cast<uint32_t>(item));
      snappingTurnedOff_ = true;
    }
    ASSERT_EQ(OLViewFlags(v) & snapping, 0u) << "the View menu turns snapping off, and it stays off";
    // One font unit a pixel, the point in the middle of the window.
    const double internalPerUnit = 125.0 / source_.upem;
    Send<sel::ApexViewZoom_t>(v, DoubleToFixed(1.0 / internalPerUnit), start.anchor.x, start.anchor.y);
    QWidget* host = WindowHost(outlineWin_);
    ASSERT_NE(host, nullptr);
    auto pixelOf = [&](Fixed x, Fixed y) {
      FixPoint wp;
      Send<sel::MViewPointToView_t>(v, nullptr, x, y, &wp);
      return QPoint(static_cast<int>(std::lround(D(wp.x))), host->height() - static_cast<int>(std::lround(D(wp.y))));
    };
    // The glyph point under a pixel, as the view reads the pointer.
    auto glyphPointAt = [&](QPoint pixel) {
      FixPoint p;
      Send<sel::MViewPointFromView_t>(v, nullptr, FixedFromInt(pixel.x()), FixedFromInt(host->height() - pixel.y()), &p);
      return p;
    };
    const QPoint from = pixelOf(start.anchor.x, start.anchor.y);
    const QPoint to = from + QPoint(40, -25);  // +40 units right, +25 up
    ASSERT_TRUE(host->rect().contains(from) && host->rect().contains(to))
        << "the point and where it goes are in the window (" << host->width() << "x" << host->height() << ")";
    auto drag = [&] {
      QTest::mousePress(host, Qt::LeftButton, Qt::NoModifier, from);
      QTest::mouseMove(host, from + QPoint(10, -6));
      QTest::mouseMove(host, to);
      QTest::mouseRelease(host, Qt::LeftButton, Qt::NoModifier, to);
    };
    // The point follows the pointer: it lands exactly on the glyph point
    // under the release, which is (40, 25) units away to the half pixel
    // the pointer resolves at one unit a pixel.
    const FixPoint landed = glyphPointAt(to);
    const Fixed dx = landed.x - start.anchor.x, dy = landed.y - start.anchor.y;
    EXPECT_NEAR(D(dx) / internalPerUnit, 40, 0.5);
    EXPECT_NEAR(D(dy) / internalPerUnit, 25, 0.5);
    auto expectMoved = [&](const std::vector<PathTriple>& after) {
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < after.size(); ++i) {
        if (i == moved) {
          for (const auto& [was, now] : {std::pair{before[i].anchor, after[i].anchor}, std::pair{before[i].in, after[i].in},
                                         std::pair{before[i].out, after[i].out}}) {
            EXPECT_EQ(now.x - was.x, dx) << "the point and its handles move together";
            EXPECT_EQ(now.y - was.y, dy) << "the point and its handles move together";
          }
        } else {
          const auto same = [&](const PathTriple& t) {
            return after[i].anchor == t.anchor && after[i].in == t.in && after[i].out == t.out;
          };
          EXPECT_TRUE(same(before[i]) || same(tidied[i]))
              << "point " << i << " moved (the dragged one is " << moved << ", flags " << before[i].anchor.flags
              << "): anchor " << D(before[i].anchor.x) << "," << D(before[i].anchor.y) << " -> " << D(after[i].anchor.x)
              << "," << D(after[i].anchor.y) << ", in " << D(before[i].in.x) << "," << D(before[i].in.y) << " -> "
              << D(after[i].in.x) << "," << D(after[i].in.y) << ", out " << D(before[i].out.x) << ","
              << D(before[i].out.y) << " -> " << D(after[i].out.x) << "," << D(after[i].out.y);
        }
      }
    };
    drag();
    expectMoved(Triples(glyphA_));
    App()->PerformAction("DoUndo", 120);
    const std::vector<PathTriple> undone = Triples(glyphA_);
    ASSERT_EQ(undone.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_TRUE(undone[i].anchor.x == before[i].anchor.x && undone[i].anchor.y == before[i].anchor.y &&
                  undone[i].in.x == before[i].in.x && undone[i].in.y == before[i].in.y &&
                  undone[i].out.x == before[i].out.x && undone[i].out.y == before[i].out.y)
          << "Undo gives point " << i << " back";
    drag();
    expectMoved(Triples(glyphA_));
    movedIndex_ = moved;
    movedTo_ = {D(landed.x) / internalPerUnit, D(landed.y) / internalPerUnit};
    moved_ = true;
  }

  // Step 4.
  void SaveCloseReopen() {
    std::fprintf(stderr, "road: %s\n", "SaveCloseReopen");
    const std::string kip = work_ + "/Road " + std::to_string(++saves_) + ".kip";
    SetFilePromptDriver([kip](FilePromptDialog* d) {
      d->selectFile(QString::fromStdString(kip));
      d->accept();
    });
    Send<sel::MWinOrderFront_t>(fontWin_);
    App()->PerformAction("DoSaveAs", 50);
    SetFilePromptDriver(nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(kip.c_str(), &st), 0) << "File > Save As wrote " << kip;
    Obj doc = FontWinDoc(fontWin_);
    EXPECT_FALSE(DocIsDirty(doc));
    const std::string saved = FontSnapshot(TagDictGet(doc, tag::font));
    if (std::getenv("KIP_ROAD_KEEP")) std::ofstream(kip + ".snapshot.txt", std::ios::binary) << saved;
    // Close (children first), then File > Open of the saved document.
    Send<sel::MWinClose_t>(fontWin_);
    ASSERT_TRUE(WindowsOf(kClass_FontWin).empty());
    FileOpen(kip);
    const std::vector<Obj> windows = WindowsOf(kClass_FontWin);
    ASSERT_EQ(windows.size(), 1u) << "the saved document opens";
    fontWin_ = windows.front();
    font_ = FontWinFont(fontWin_);
    Obj reopened = FontWinDoc(fontWin_);
    EXPECT_TRUE(DocIsSaved(reopened));
    EXPECT_FALSE(DocIsDirty(reopened));
    const std::string now = FontSnapshot(font_);
    if (now != saved) {
      size_t at = 0;
      while (at < now.size() && at < saved.size() && now[at] == saved[at]) ++at;
      const size_t line = at < saved.size() ? saved.rfind('\n', at) + 1 : at;
      ADD_FAILURE() << "the reopened font differs from the saved one at: " << saved.substr(line, 200) << " / "
                    << now.substr(line, 200);
      if (const char* keep = std::getenv("KIP_ROAD_KEEP")) {
        std::ofstream(std::string(keep) + "/saved.bin", std::ios::binary) << saved;
        std::ofstream(std::string(keep) + "/reopened.bin", std::ios::binary) << now;
      }
    }
    // What a user sees of it.
    EXPECT_EQ(PsOpLength(TagDictGet(font_, tag::chars)), source_.glyphs);
    Obj a = FontGetChar(font_, FontCharNumForUnicode(font_, 'a'), nullptr, 0);
    ASSERT_NE(a, nullptr);
    if (moved_) {
      const std::vector<PathTriple> points = Triples(a);
      ASSERT_FALSE(points.empty());
      ASSERT_GT(points.size(), movedIndex_);
      EXPECT_NEAR(D(points[movedIndex_].anchor.x) * source_.upem / 125.0, movedTo_.first, 1e-2);
      EXPECT_NEAR(D(points[movedIndex_].anchor.y) * source_.upem / 125.0, movedTo_.second, 1e-2);
    }
  }

  // Element > Bitmap info...: "12,300" is refused with its alert and the
  // dialog stays; "12,16" makes two strikes drawn from the outlines.
  void BitmapStrikes() {
    std::fprintf(stderr, "road: %s\n", "BitmapStrikes");
    int alerts = 0;
    SetAlertAnswerHook([&](const AlertContent&) {
      ++alerts;
      return kAlertIdOK;
    });
    SetDialogRunHook([&](int templateNumber) {
      EXPECT_EQ(templateNumber, 171);
      EXPECT_EQ(DItemReadText(5), "12,24") << "a font without strikes proposes 12 and 24";
      DItemSetText(5, "12,300");
      DlgCommand(1);
      EXPECT_EQ(alerts, 1);
      DItemSetText(5, "12,16");
      DlgCommand(1);
    });
    Send<sel::MWinOrderFront_t>(fontWin_);
    App()->PerformAction("DoBitmapInfo", 370);
    SetDialogRunHook(nullptr);
    SetAlertAnswerHook(&AnswerRoadAlert);
    Obj doc = FontWinDoc(fontWin_);
    Obj strikes = TagDictGet(doc, tag::bitmapFonts);
    ASSERT_TRUE(strikes && ObjectIsKindOf(strikes, kClass_MList));
    ASSERT_EQ(MListSize(strikes), 2) << "strikes of 12 and 16 pixels";
    Obj strike = MListAt(strikes, 1);
    EXPECT_EQ(TagDictGetLong(strike, tag::em), 16);
    Obj a = FontGetChar(strike, FontCharNumForUnicode(font_, 'a'), nullptr, 0);
    ASSERT_NE(a, nullptr);
    Obj bits = TagDictGet(a, tag::bits);
    ASSERT_TRUE(bits && ObjectIsKindOf(bits, kClass_VNBitmap));
    EXPECT_FALSE(IsBMEmpty(bits));
  }

  // Element > Clean up paths... (Ctrl+Shift+C) on every glyph, with
  // extrema and simplification at level 2 (em/500): each glyph's raster
  // at 128 ppem keeps IoU >= 0.97 with its raster before (0.99 for all but
  // a twentieth of the glyphs), no contour is
  // lost and the segments fall; the outline window of S shows it as
  // FreeType renders the source's S (IoU >= 0.98); Edit > Undo there gives
  // S's points back, and a second Undo has nothing of the clean-up left
  // (one step a glyph).  Then Cancel in the progress window mid-run: no
  // alert, the run stops (glyphs after it unchanged) and no engine path
  // is left live.
  // The Clean Up Paths dialog, once it shows: extrema and simplify at
  // level 2, then OK.
  static void AnswerCleanUpDialog(std::function<void()> answered = {}) {
    QTimer::singleShot(0, [answered] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<CleanUpWindow*>(w); d && d->isVisible()) {
          d->extrema()->setChecked(true);
          d->simplify()->setChecked(true);
          d->level()->setValue(2);
          d->ok()->click();
          if (answered) answered();
          return;
        }
      ADD_FAILURE() << "Element > Clean up paths... shows its dialog";
    });
  }

  void CleanUpPaths() {
    std::fprintf(stderr, "road: %s\n", "CleanUpPaths");
    struct LevelTwo : PreferenceService {
      PreferenceService* others = &Preferences();
      int32_t PrefGetValue(int number) override {
        if (number == 14) return 2;                 // rigor
        if (number == 4 || number == 15) return 1;  // extrema, simplify
        return others->PrefGetValue(number);
      }
    } prefs;
    SetPreferenceService(&prefs);
    struct Restore {
      PreferenceService* p;
      ~Restore() { SetPreferenceService(p); }
    } restore{prefs.others};
    int alerts = 0;
    SetAlertAnswerHook([&](const AlertContent& c) {
      ADD_FAILURE() << "alert during clean-up: " << c.message;
      ++alerts;
      return kAlertIdOK;
    });
    struct Glyph {
      Obj ch;
      std::vector<PathTriple> points;
      std::vector<uint8_t> ink;
      int contours = 0;
      FixRect frame;
    };
    constexpr double kScale = 128.0 / 125.0;  // pixels per internal unit at 128 ppem
    auto contourCount = [](Obj ch) {
      Obj comp = TagDictGet(ch, tag::path);
      Obj list = comp ? Send<sel::GetPathList_t>(comp) : nullptr;
      return list ? static_cast<int>(MListSize(list)) : 0;
    };
    auto frameOf = [](const std::vector<PathTriple>& pts) {
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const PathTriple& t : pts)
        for (const PathPoint& p : {t.in, t.anchor, t.out}) {
          x0 = std::min(x0, D(p.x)), y0 = std::min(y0, D(p.y));
          x1 = std::max(x1, D(p.x)), y1 = std::max(y1, D(p.y));
        }
      return FixRect{DoubleToFixed(x0 - 4), DoubleToFixed(y0 - 4), DoubleToFixed(x1 + 4), DoubleToFixed(y1 + 4)};
    };
    auto size = [&](const FixRect& r) {
      return std::pair<int, int>{static_cast<int>(std::ceil((D(r.right) - D(r.left)) * kScale)),
                                 static_cast<int>(std::ceil((D(r.top) - D(r.bottom)) * kScale))};
    };
    std::vector<Glyph> glyphs;
    Obj chars = TagDictGet(font_, tag::chars);
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t, Obj value, intptr_t arg, Obj) {
          auto* list = reinterpret_cast<std::vector<Glyph>*>(arg);
          list->emplace_back();
          list->back().ch = value;
        },
        reinterpret_cast<intptr_t>(&glyphs), false);
    size_t segmentsBefore = 0;
    for (Glyph& g : glyphs) {
      g.points = Triples(g.ch);
      g.contours = contourCount(g.ch);
      segmentsBefore += g.points.size();
      if (g.points.empty()) continue;
      g.frame = frameOf(g.points);
      const auto [w, h] = size(g.frame);
      g.ink = RenderContours(g.ch, g.frame, kScale, w, h);
    }
    Send<sel::MWinOrderFront_t>(fontWin_);
    App()->PerformAction("DoSelectAll", 210);
    AnswerCleanUpDialog();
    App()->PerformAction("DoSimplifyPaths", 420);
    size_t segmentsAfter = 0, changed = 0, below = 0;
    for (const Glyph& g : glyphs) {
      const std::vector<PathTriple> now = Triples(g.ch);
      segmentsAfter += now.size();
      if (g.points.empty()) continue;
      changed += !SameTriples(now, g.points);
      EXPECT_EQ(contourCount(g.ch), g.contours) << "glyph " << TagDictGetLong(g.ch, tag::charNum);
      const auto [w, h] = size(g.frame);
      const double iou = InkIoU(RenderContours(g.ch, g.frame, kScale, w, h), g.ink);
      EXPECT_GE(iou, 0.97) << "glyph " << TagDictGetLong(g.ch, tag::charNum);
      if (iou < 0.99) {
        ++below;
        std::fprintf(stderr, "road: clean-up of glyph %d: IoU %.4f\n", static_cast<int>(TagDictGetLong(g.ch, tag::charNum)), iou);
      }
    }
    std::fprintf(stderr, "road: clean-up changed %zu glyphs; segments %zu -> %zu; %zu glyphs below IoU 0.99\n", changed,
                 segmentsBefore, segmentsAfter, below);
    // Level 2 allows 2 units (em/500) of error: the thinnest glyphs lose
    // up to 2-3 % of their ink at 128 ppem, the rest keep 99 %.
    EXPECT_LE(below, glyphs.size() / 20);
    EXPECT_GT(changed, 0u);
    EXPECT_LT(segmentsAfter, segmentsBefore) << "level 2 leaves fewer segments";
    EXPECT_EQ(GeomLivePathCount(), 0u);

    // S in its outline window against the source's S; Undo there.
    const int32_t codeS = FontCharNumForUnicode(font_, 'S');
    Obj sWin = DoubleClickCell(codeS);
    ASSERT_NE(sWin, nullptr) << "a double click on S opens its outline window";
    Obj v = OutlineWinView(sWin);
    Obj glyphS = OLViewCharacter(v);
    const auto sBefore = std::find_if(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return g.ch == glyphS; });
    ASSERT_NE(sBefore, glyphs.end());
    EXPECT_GE(PreviewAgainstSource(v, 'S'), 0.98) << "the outline window's drawing of the cleaned S";
    Send<sel::MWinOrderFront_t>(sWin);
    App()->PerformAction("DoUndo", 120);
    const std::vector<PathTriple> undone = Triples(glyphS);
    EXPECT_TRUE(SameTriples(undone, sBefore->points)) << "Undo gives S's points back";
    CatchFailure([&] { App()->PerformAction("DoUndo", 120); });
    EXPECT_EQ(Triples(glyphS).size(), sBefore->points.size()) << "one undo step a glyph";
    CatchFailure([&] { Send<sel::MWinClose_t>(sWin); });

    // Cancel mid-run: Ctrl+C in the progress window at its first pump (the
    // glyphs were cleaned once, so a second run is short).
    for (Glyph& g : glyphs) g.points = Triples(g.ch);
    auto* cancel = new QTimer(qApp);
    QElapsedTimer clock;
    int cancelled = 0;
    QObject::connect(cancel, &QTimer::timeout, [&] {
      if (cancelled || !clock.isValid() || !ProgressIsOpen()) return;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
      QApplication::sendEvent(ProgressDialog(), &press);
      ++cancelled;
    });
    Send<sel::MWinOrderFront_t>(fontWin_);
    App()->PerformAction("DoSelectAll", 210);
    cancel->start(5);
    // The run is on once the dialog is answered: its clock starts there.
    AnswerCleanUpDialog([&] { clock.start(); });
    const CaughtFailure run = CatchFailure([&] { App()->PerformAction("DoSimplifyPaths", 420); });
    cancel->stop();
    delete cancel;
    // The Cancel is seen either between glyphs (the silent cancel, 0) or by
    // the engine's interrupt test inside one glyph (user break, 8201): the
    // event loop shows neither.
    EXPECT_FALSE(run.failed && LoopReportsCode(run.code)) << "the cancelled run ends quietly: " << run.code;
    EXPECT_EQ(cancelled, 1) << "the run pumps its progress window";
    size_t unchanged = 0;
    for (const Glyph& g : glyphs) {
      const std::vector<PathTriple> now = Triples(g.ch);
      unchanged += SameTriples(now, g.points);
    }
    EXPECT_GT(unchanged, glyphs.size() / 10) << "the run stopped at the Cancel";
    EXPECT_EQ(GeomLivePathCount(), 0u) << "no engine path is left live";
    EXPECT_EQ(alerts, 0);
    SetAlertAnswerHook(&AnswerRoadAlert);
  }

  // Step 5.
  void Generate() {
    std::fprintf(stderr, "road: %s\n", "Generate");
    std::string ots;
    ots = FindTool("ots-sanitize");
    ASSERT_FALSE(ots.empty()) << MissingText("ots-sanitize", "opentype-sanitizer");
    struct Output {
      const char* ending;
      bool openType;
    };
    std::vector<Output> outputs = {{".ttf", false}};
    if (whole_) outputs.push_back({".otf", true});
    for (const Output& o : outputs) {
      SCOPED_TRACE(o.ending);
      GenerationRequest request;
      const std::string stem = path_.substr(path_.rfind('/') + 1, path_.rfind('.') - path_.rfind('/') - 1);
      request.targetPath = work_ + "/" + stem + " generated" + o.ending;
      request.flags = o.openType ? 0 : kGenerateTrueTypeName;
      const CaughtFailure f = CatchFailure([&] {
        if (o.openType)
          OpenType::GenerateFont(font_, request);
        else
          TrueType::GenerateFont(font_, request);
      });
      ASSERT_FALSE(f.failed) << "generation failed: " << f.code << " " << f.value;
      const std::string command = ots + " '" + request.targetPath + "' > /dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "ots-sanitize refuses " << request.targetPath;
      CheckGenerated(request.targetPath);
    }
    GenerateType1();
  }

  // Step 6: "Windows Type 1" with Create AFM, PFM and INF file, as the
  // Generate dialog sends it: four files; t1disasm reads the font, afmLib
  // the AFM.
  void GenerateType1() {
    std::fprintf(stderr, "road: %s\n", "Generate Windows Type 1");
    const std::string t1disasm = FindTool("t1disasm");
    ASSERT_FALSE(t1disasm.empty()) << MissingText("t1disasm", "t1utils");
    const std::string stem = work_ + "/" + path_.substr(path_.rfind('/') + 1, path_.rfind('.') - path_.rfind('/') - 1) + " type1";
    GenerationRequest request;
    request.targetPath = stem + ".pfb";
    request.flags = 0x82;
    request.type1Companions = kType1CompanionAfm | kType1CompanionPfm | kType1CompanionInf;
    const CaughtFailure f = CatchFailure([&] { GenerateType1ThroughEngine(font_, request); });
    ASSERT_FALSE(f.failed) << "Type 1 generation failed: " << f.code << " " << f.value;
    for (const char* ending : {".pfb", ".afm", ".pfm", ".inf"}) {
      struct stat st {};
      EXPECT_TRUE(::stat((stem + ending).c_str(), &st) == 0 && st.st_size > 0) << stem << ending;
    }
    bool ok = false;
    const std::string program = RunCommand("'" + t1disasm + "' '" + stem + ".pfb'", &ok);
    EXPECT_TRUE(ok && program.find("/CharStrings") != std::string::npos) << program.substr(0, 300);
    const std::string afm = RunPythonScript(
        "import sys\nfrom fontTools import afmLib\nf = afmLib.AFM(sys.argv[1])\nprint('chars', len(f.chars()))\n",
        {stem + ".afm"}, &ok);
    EXPECT_TRUE(ok) << afm;
    int chars = 0;
    if (const size_t at = afm.rfind("chars "); at != std::string::npos) chars = std::atoi(afm.c_str() + at + 6);
    EXPECT_GT(chars, 200) << afm;
  }

  void CheckGenerated(const std::string& path) {
    const FontFacts made = ReadFacts(path, work_, "a");
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_GE(made.glyphs, source_.glyphs);
    EXPECT_LE(made.glyphs, source_.glyphs + 4) << "only the required glyphs are added";
    const double k = static_cast<double>(made.upem) / source_.upem;
    // The glyph of each source name in the generated font: the same name,
    // or (off the whole road) the glyph its Unicode value names when the
    // engine gave it its preferred name (nonbreakingspace -> nbspace).
    std::map<std::string, std::string> renamed;
    for (const auto& [code, name] : source_.cmap)
      if (auto it = made.cmap.find(code); it != made.cmap.end() && it->second != name) renamed[name] = it->second;
    if (!renamed.empty()) {
      std::string list;
      for (const auto& [from, to] : renamed) list += from + "->" + to + " ";
      std::printf("road: glyphs renamed by the generation: %s\n", list.c_str());
    }
    // The invisible null and carriage-return glyphs become the generated
    // font's own required glyphs: looked at on the whole road only.
    auto skipped = [&](const std::string& name) {
      return !whole_ && (name == ".null" || name == "nonmarkingreturn");
    };
    auto nameIn = [&](const std::string& name) {
      auto it = renamed.find(name);
      return whole_ || it == renamed.end() ? name : it->second;
    };
    int missing = 0;
    for (const auto& [code, name] : source_.cmap) {
      auto it = made.cmap.find(code);
      if (it == made.cmap.end() || it->second != nameIn(name)) {
        if (++missing <= 10)
          ADD_FAILURE() << "U+" << std::hex << code << std::dec << " is not on " << name << " ("
                        << (it == made.cmap.end() ? "unmapped" : it->second) << ")";
      }
    }
    EXPECT_EQ(missing, 0);
    int advances = 0;
    for (const auto& [name, adv] : source_.advance) {
      if (skipped(name)) continue;
      auto it = made.advance.find(nameIn(name));
      if (it == made.advance.end() || std::abs(it->second - adv * k) > 1) {
        if (++advances <= 10) ADD_FAILURE() << name << ": advance " << adv << " became "
                                              << (it == made.advance.end() ? -1 : it->second);
      }
    }
    EXPECT_EQ(advances, 0);
    int pairs = 0;
    for (const auto& [pair, value] : source_.kerning) {
      auto it = made.kerning.find({nameIn(pair.first), nameIn(pair.second)});
      if (it == made.kerning.end() || std::abs(it->second - value * k) > 1) {
        if (++pairs <= 10) ADD_FAILURE() << pair.first << " " << pair.second << ": " << value;
      }
    }
    EXPECT_EQ(pairs, 0) << "of " << source_.kerning.size() << " kerning pairs";

    // Every glyph at 64 ppem, by name, against the source.
    FreeTypeArea src(path_), out(path);
    ASSERT_TRUE(src.ok() && out.ok());
    std::map<std::string, int> outIndex;
    for (size_t i = 0; i < made.order.size(); ++i) outIndex[made.order[i]] = static_cast<int>(i);
    int rendered = 0, below = 0, belowNear = 0;
    double lowest = 1;
    std::string worst;
    for (size_t i = 0; i < source_.order.size(); ++i) {
      const std::string& name = source_.order[i];
      if (moved_ && name == "a") continue;  // the edited glyph differs on purpose
      if (skipped(name)) continue;
      auto it = outIndex.find(nameIn(name));
      if (it == outIndex.end()) {
        ++below;
        continue;
      }
      // Exact coverage: every curve cut into lines within 1/128 pixel
      // before FreeType fills it, so cubic and quadratic outlines of one
      // shape measure alike (FreeType's own flattening of cubics at this
      // size would cost thin glyphs a few percent).
      const std::vector<uint8_t> want = src.Render(static_cast<int>(i), 64.0 / source_.upem, 64, 64, 256, 192);
      const std::vector<uint8_t> got = out.Render(it->second, 64.0 / made.upem, 64, 64, 256, 192);
      ++rendered;
      const double iou = InkIoU(got, want);
      lowest = std::min(lowest, iou);
      if (iou < 0.99) {
        ++belowNear;
        if (belowNear <= (std::getenv("KIP_ROAD_LIST") ? 100000 : 10)) worst += name + "=" + std::to_string(iou) + " ";
      }
    }
    std::printf("road: %d of %d glyphs below IoU 0.99 at 64 ppem, lowest %.4f: %s\n", belowNear, rendered, lowest,
                worst.c_str());
    if (whole_) {
      EXPECT_EQ(below + belowNear, 0) << "glyphs missing or below IoU 0.99 at 64 ppem: " << worst;
    } else {
      // Quadratic outlines made again from the editor's cubics: a few small
      // accented glyphs and thin line-art symbols land just under 0.99.
      EXPECT_EQ(below, 0) << "glyphs missing from the generated font";
      EXPECT_LE(belowNear, rendered / 200) << worst;
      EXPECT_GE(lowest, 0.97) << worst;
    }
    if (moved_) {
      bool found = false;
      for (const auto& [x, y] : made.points)
        if (std::abs(x / k - movedTo_.first) <= 1 && std::abs(y / k - movedTo_.second) <= 1) found = true;
      EXPECT_TRUE(found) << "the moved point of a (" << movedTo_.first << ", " << movedTo_.second
                         << ") is in the generated outline";
    }
  }

  void CloseAll() {
    for (Obj w : WindowsOf(kClass_FontWin)) {
      if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
      CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    }
  }

  std::vector<RoadFont> fonts_;
  bool whole_;
  bool finished_ = false;
  std::string work_, path_;
  FontFacts source_;
  Obj fontWin_ = nullptr, outlineWin_ = nullptr, font_ = nullptr, glyphA_ = nullptr;
  bool moved_ = false;
  std::pair<double, double> movedTo_;  // in font units
  size_t movedIndex_ = 0;
  bool snappingTurnedOff_ = false;
  int saves_ = 0;
};

Road* gRoad = nullptr;

// Runs the road once the program has reached its first idle, then quits.
void StartRoad() {
  WhenProgramIdle([](Application* app) {
    std::fprintf(stderr, "road: the program is idle\n");
    SetAlertAnswerHook(&AnswerRoadAlert);
    const CaughtFailure f = CatchFailure([] { gRoad->Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value << " on the road";
    SetAlertAnswerHook(nullptr);
    std::fprintf(stderr, "road: closing\n");
    // Closed windows go with deleteLater: gone before File > Quit looks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const CaughtFailure quit = CatchFailure([app] { app->Quit(); });
    if (quit.failed) {
      std::fprintf(stderr, "road: quitting answered %d; ending the loop\n", quit.code);
      QCoreApplication::quit();
    }
  });
}

// The whole program in temporary XDG folders.
int RunTheProgram(Road* road) {
  const std::string dir = MakeProgramFolders("kiproad");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  road->SetWork(dir + "/work");
  gRoad = road;
  // KIP_ROAD_KEEP keeps the folder (its saved documents and generated fonts).
  return RunKipwriterIn(dir, &StartRoad, "KIP_ROAD_KEEP", "road");
}

#ifndef KIP_ROAD_WHOLE
// Steps 1, 2, 4 and 5 on DejaVu Sans, with the dizezevo pen's strokes in
// the outline window (each undone): the road as far as it leads without
// the selection tool's edits.  Then File > Open on t1mac's MacBinary LWFN
// file of NimbusSans-Regular.t1 with its AFM beside it: one font window of
// 855 glyphs whose cells of a, g and Å match FreeType's rendering of the
// MacBinary file.
TEST(KipwriterRoad, OpenSeeSaveReopenGenerateOnDejaVuSans) {
  Road road({{"DejaVuSans.ttf", "fonts-dejavu-core"}, {"NimbusSans-Regular.t1", "fonts-urw-base35", true}}, false);
  EXPECT_EQ(RunTheProgram(&road), 0);
  EXPECT_TRUE(road.finished());
}
#else
// The whole road on both fonts: open, see, drag a smooth point of "a" with
// the selection tool (snapping off) and undo, save, reopen, generate
// TrueType and OpenType-CFF, with the strict checks (the source's glyph
// names, every glyph at IoU 0.99 at 64 ppem). Long: about 70 s under ASan.
TEST(KipwriterRoad, TheWholeRoadOnDejaVuSansAndNimbusSans) {
  Road road({{"DejaVuSans.ttf", "fonts-dejavu-core"}, {"NimbusSans-Regular.otf", "fonts-urw-base35", false, true}}, true);
  EXPECT_EQ(RunTheProgram(&road), 0);
  EXPECT_TRUE(road.finished());
}
#endif

}  // namespace
}  // namespace kip::testing
