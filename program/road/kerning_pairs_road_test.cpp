// Metrics > Edit kerning... on DejaVu Sans and on Nimbus Sans (Type 1 with
// its AFM) against fontTools' pairs (kern_pairs_oracle.py): the rows, the
// total, type-ahead, Add in name order, removing three rows, OK giving the
// expected pairs and Cancel changing nothing.
//
// Metrics > Edit kerning... and Generate with strikes in the real program,
// offscreen, on DejaVu Sans with 12-, 16- and 24-pixel strikes: in the
// Kerning Pairs dialog W W is added at -50, A W retyped to -50 and A V
// removed; OK; then File > Generate font files..., Advanced, TrueType.
// hb-shape sets W W and A W 50 units tighter than unkerned and A V not
// kerned; ots-sanitize accepts the file; fontTools' and FreeType's
// readings of its EBLC/EBDT strikes hold the document's strike bits; a
// font named "../x" is then written inside the chosen folder.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/shell.h"
#include "kip/app/win_table_view.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/metrics/glyph_unicode.h"
#include "kip/metrics/kerning_pairs.h"
#include "kip/model/bitmap.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "road/strike_ink.h"
#include "support/shaping.h"

namespace kip::testing {
namespace {

struct PairsRun {
  std::string font, nimbus, dir;
  bool finished = false;  // the edit, generation and strike part
  bool listed = false;    // the dialog against fontTools' pairs
};
PairsRun* gRun = nullptr;

using Pixels = StrikePixels;  // (x, y), y up from the baseline

// One strike image as fontTools reads it ("B ppem depth gid height width
// bearingX bearingY advance rows" lines of bitmap_oracle.py).
std::map<std::pair<int, int>, Pixels> ReadStrikesWithFontTools(const std::string& ttf, bool* ok) {
  std::map<std::pair<int, int>, Pixels> out;
  const std::string listing = ttf + ".strikes.txt";
  std::ifstream script(KIP_ROAD_DIR "/../../engine/truetype/tests/data/bitmap_oracle.py");
  std::stringstream text;
  text << script.rdbuf();
  const std::string printed = RunPythonScript(text.str(), {ttf, listing}, ok);
  EXPECT_TRUE(*ok) << printed;
  std::ifstream in(listing);
  std::string tag, rows;
  int ppem, depth, gid, height, width, bx, by, advance;
  while (in >> tag >> ppem >> depth >> gid >> height >> width >> bx >> by >> advance >> rows) {
    Pixels& ink = out[{ppem, gid}];
    std::stringstream rowText(rows);
    std::string row;
    for (int r = 0; r < height && std::getline(rowText, row, '.'); ++r)
      for (int x = 0; x < width && static_cast<size_t>(x / 8 * 2 + 2) <= row.size(); ++x) {
        const int byte = std::stoi(row.substr(static_cast<size_t>(x / 8 * 2), 2), nullptr, 16);
        if (byte >> (7 - x % 8) & 1) ink.insert({bx + x, by - 1 - r});
      }
  }
  return out;
}

template <typename T>
T* Item(int id) {
  return qobject_cast<T*>(DialogItemWidget(id));
}

void ChoosePopup(int item, const char* name) {
  auto* popup = Item<QComboBox>(item);
  ASSERT_NE(popup, nullptr);
  const int index = popup->findText(name);
  ASSERT_GE(index, 0) << name;
  popup->setCurrentIndex(index);
  emit popup->activated(index);
  QApplication::processEvents();
}

void TypeOffset(const char* text) {
  auto* offset = Item<QLineEdit>(KerningPairs::kItemOffset);
  ASSERT_NE(offset, nullptr);
  offset->selectAll();
  QTest::keyClicks(offset, text);
}

void EditPairs() {
  using namespace KerningPairs;
  auto* table = dynamic_cast<WinTableView*>(DialogTable(kItemTable));
  ASSERT_NE(table, nullptr);
  DataSource& source = Horizontal();
  const int listed = table->RowCount();
  EXPECT_EQ(listed, 2727) << "DejaVu Sans' kern table";
  EXPECT_EQ(DItemGetString(kItemTotal), "2727");
  // W W is new: added at -50.
  ChoosePopup(kItemFirstPopup, "W");
  ChoosePopup(kItemSecondPopup, "W");
  TypeOffset("-50");
  auto* add = Item<QPushButton>(kItemAdd);
  ASSERT_TRUE(add && add->isEnabled());
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(table->RowCount(), listed + 1);
  // A W is listed (-112): choosing it selects its row; typing retypes it.
  ChoosePopup(kItemFirstPopup, "A");
  ChoosePopup(kItemSecondPopup, "W");
  const int aw = source.FindPair(source.PositionOfName("A"), source.PositionOfName("W"), 0);
  ASSERT_GE(aw, 0);
  EXPECT_EQ(table->SelectedRow(), aw);
  TypeOffset("-50");
  EXPECT_DOUBLE_EQ(source.PairValue(aw), -50);
  // A V removed.
  const int av = source.FindPair(source.PositionOfName("A"), source.PositionOfName("V"), 0);
  ASSERT_GE(av, 0);
  table->SelectRow(av);
  table->PostPendingNotifications();
  QTest::mouseClick(Item<QPushButton>(kItemRemove), Qt::LeftButton);
  EXPECT_EQ(table->RowCount(), listed);
  EXPECT_LT(source.FindPair(source.PositionOfName("A"), source.PositionOfName("V"), 0), 0);
  QTest::mouseClick(Item<QPushButton>(1), Qt::LeftButton);
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  ApplyBitmapSizes("12,16,24", font, false);
  ASSERT_EQ(FormatStrikeSizes(font), "12,16,24");
  const int32_t a = FontCharNumForUnicode(font, 'A');
  ASSERT_TRUE(ClickGlyphCell(fw, a));

  // Metrics > Edit kerning...
  bool edited = false;
  QTimer::singleShot(0, [&] {
    edited = true;
    EditPairs();
  });
  EXPECT_TRUE(app->PerformAction("DoEditKerning", 584));
  ASSERT_TRUE(edited) << "Edit kerning opens the Kerning Pairs dialog";
  Obj pairs = TagDictGet(font, tag::kernPairs);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(KerningPairCount(pairs), 2727);
  EXPECT_TRUE(DocIsDirty(TagDictGet(font, tag::document)));

  // File > Generate font files..., Advanced, TrueType.
  const std::string out = gRun->dir + "/generated";
  ::mkdir(out.c_str(), 0700);
  bool generateDialog = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* g = dynamic_cast<GenerateFontsWindow*>(QApplication::activeModalWidget());
    if (!g || generateDialog) return;
    generateDialog = true;
    g->advancedRadio()->click();
    g->SetFolder(out);
    g->formatPopup()->setCurrentIndex(1);  // OpenType TT / Windows TrueType (.ttf)
    QTimer::singleShot(0, [g] { g->generateButton()->click(); });
  });
  poll.start();
  app->PerformAction("DoGenerateFonts", 80);
  poll.stop();
  ASSERT_TRUE(generateDialog);
  std::string ttf;
  for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files))
    if (f.fileName().endsWith(".ttf")) ttf = f.absoluteFilePath().toStdString();
  ASSERT_FALSE(ttf.empty()) << "Generate wrote the TrueType font";

  // hb-shape: the pairs as edited.
  auto kernOf = [&](const char* text) {
    const ShapedLine on = ShapeWithHarfBuzz(ttf, text, true), off = ShapeWithHarfBuzz(ttf, text, false);
    return on.pen.size() == 2 && off.pen.size() == 2 ? on.pen[1] - off.pen[1] : 999.0;
  };
  EXPECT_NEAR(kernOf("WW"), -50, 0.5) << "the added pair";
  EXPECT_NEAR(kernOf("AW"), -50, 0.5) << "the retyped pair";
  EXPECT_NEAR(kernOf("AV"), 0, 0.5) << "the removed pair";
  EXPECT_NEAR(kernOf("AT"), -159, 0.5) << "a pair left alone";

  // The strikes: ots-sanitize, fontTools and FreeType against the document.
  std::string ots;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  EXPECT_EQ(std::system((ots + " '" + ttf + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize accepts " << ttf;
  bool read = false;
  const auto tables = ReadStrikesWithFontTools(ttf, &read);
  ASSERT_TRUE(read);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, ttf.c_str(), 0, &face), 0);
  EXPECT_EQ(face->num_fixed_sizes, 3);
  Obj strikes = TagDictGet(TagDictGet(font, tag::document), tag::bitmapFonts);
  ASSERT_NE(strikes, nullptr);
  ASSERT_EQ(MListSize(strikes), 3);
  int compared = 0;
  for (int32_t i = 0; i < MListSize(strikes); ++i) {
    Obj strike = MListAt(strikes, i);
    const int ppem = TagDictGetLong(strike, tag::em);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)), 0) << ppem;
    for (int u = 0x21; u < 0x180; ++u) {
      const int32_t code = FontCharNumForUnicode(font, u);
      const FT_UInt gid = FT_Get_Char_Index(face, static_cast<FT_ULong>(u));
      if (code < 0 || gid == 0) continue;
      const Pixels want = StrikeInk(strike, code);
      const auto it = tables.find({ppem, static_cast<int>(gid)});
      EXPECT_EQ(it == tables.end() ? Pixels{} : it->second, want) << "fontTools, U+" << std::hex << u << std::dec
                                                                    << " at " << ppem;
      ASSERT_EQ(FT_Load_Glyph(face, gid, FT_LOAD_MONOCHROME | FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
      Pixels ft;
      const FT_GlyphSlot g = face->glyph;
      if (g->format == FT_GLYPH_FORMAT_BITMAP && g->bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
          for (unsigned x = 0; x < g->bitmap.width; ++x)
            if (g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + x / 8] >> (7 - x % 8) & 1)
              ft.insert({g->bitmap_left + static_cast<int>(x), g->bitmap_top - 1 - static_cast<int>(r)});
      EXPECT_EQ(ft, want) << "FreeType's embedded strike, U+" << std::hex << u << std::dec << " at " << ppem;
      ++compared;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  EXPECT_GT(compared, 3 * 300);

  // A font named "../x" is written inside the chosen folder.
  TagDictPutPSString(font, tag::PostScriptFontName, 0, "../x");
  const QStringList aroundBefore = QDir(QString::fromStdString(gRun->dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  generateDialog = false;
  poll.start();
  app->PerformAction("DoGenerateFonts", 80);
  poll.stop();
  ASSERT_TRUE(generateDialog);
  EXPECT_EQ(QDir(QString::fromStdString(gRun->dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), aroundBefore);
  const QStringList written = QDir(QString::fromStdString(out)).entryList(QDir::Files);
  // The leading dots go and the separator becomes "_".
  EXPECT_TRUE(written.contains("_x.ttf")) << written.join(" ").toStdString();
  gRun->finished = true;
}

void DriveFontTools();

void Start() {
  WhenProgramIdle([](Application* app) {
    // Generating reports what it wrote; nothing else raises an alert.
    SetAlertAnswerHook([](const AlertContent& c) {
      if (c.message.find("generated") == std::string::npos)
        ADD_FAILURE() << "alert: " << c.message << " " << c.explanation;
      return 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    const CaughtFailure g = CatchFailure([] { DriveFontTools(); });
    EXPECT_FALSE(g.failed) << "failure " << g.code << " " << g.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

// ---- the dialog against fontTools' pairs ----

struct NamedPair {
  std::string first, second;
  double value = 0;
  bool operator==(const NamedPair& o) const { return first == o.first && second == o.second && value == o.value; }
  bool operator<(const NamedPair& o) const { return first != o.first ? first < o.first : second < o.second; }
};
std::ostream& operator<<(std::ostream& o, const NamedPair& p) { return o << p.first << " " << p.second << " " << p.value; }

std::vector<NamedPair> OraclePairs(const std::string& font) {
  std::ifstream script(KIP_ROAD_DIR "/kern_pairs_oracle.py");
  std::stringstream text;
  text << script.rdbuf();
  const std::string listing = gRun->dir + "/pairs.txt";
  bool ok = false;
  const std::string printed = RunPythonScript(text.str(), {font, listing}, &ok);
  EXPECT_TRUE(ok) << printed;
  std::vector<NamedPair> out;
  std::ifstream in(listing);
  NamedPair p;
  while (in >> p.first >> p.second >> p.value) out.push_back(p);
  return out;
}

// The rows of a data source by names (std::string's order is bytewise).
std::vector<NamedPair> Rows(const KerningPairs::DataSource& s) {
  std::vector<NamedPair> out;
  for (int r = 0; r < s.PairCount(); ++r) out.push_back({s.PairFirstName(r), s.PairSecondName(r), s.PairValue(r)});
  return out;
}
std::vector<NamedPair> FontPairs(Obj font) {
  KerningPairs::DataSource s;
  KerningPairs::LoadPairs(font, &s, false);
  return Rows(s);
}

void CheckDialogAgainstFontTools(const std::string& path) {
  using namespace KerningPairs;
  Application* app = Application::Instance();
  const std::vector<Obj> earlier = WindowsOf(kClass_FontWin);
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, path);
  ASSERT_EQ(fonts.size(), earlier.size() + 1) << path;
  Obj fw = nullptr;
  for (Obj w : fonts)
    if (std::find(earlier.begin(), earlier.end(), w) == earlier.end()) fw = w;
  ASSERT_NE(fw, nullptr);
  Obj font = FontWinFont(fw);
  ASSERT_TRUE(ClickGlyphCell(fw, FontCharNumForUnicode(font, 'A')));
  std::vector<NamedPair> expected = OraclePairs(path);
  ASSERT_GT(expected.size(), 2000u) << path;
  ASSERT_EQ(FontPairs(font), expected) << path;
  // A pair the font lacks, to add.
  NamedPair added;
  for (const char* n : {"W", "Z", "X", "Q", "H"}) {
    const NamedPair probe{n, n, -50};
    if (!std::binary_search(expected.begin(), expected.end(), probe)) {
      added = probe;
      break;
    }
  }
  ASSERT_FALSE(added.first.empty());
  std::vector<NamedPair> removed;
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    auto* table = dynamic_cast<WinTableView*>(DialogTable(kItemTable));
    ASSERT_NE(table, nullptr);
    // Every row as fontTools reads the pairs, in name order; the total.
    EXPECT_EQ(Rows(Horizontal()), expected);
    EXPECT_EQ(table->RowCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(DItemGetString(kItemTotal), std::to_string(expected.size()));
    const int shown = std::min<int>(table->RowCount(), 40);
    for (int r = 0; r < shown; r += 13) {
      EXPECT_EQ(table->model()->index(r, 0).data().toString().toStdString(), expected[r].first);
      EXPECT_EQ(table->model()->index(r, 1).data().toString().toStdString(), expected[r].second);
    }
    // Type-ahead finds the first pair of a first glyph.
    table->setFocus();
    QTest::keyClicks(table, "V");
    const auto v = std::find_if(expected.begin(), expected.end(), [](const NamedPair& p) { return p.first[0] == 'V'; });
    ASSERT_NE(v, expected.end());
    EXPECT_EQ(table->SelectedRow(), static_cast<int>(v - expected.begin()));
    // Add lands in name order, selected.
    ChoosePopup(kItemFirstPopup, added.first.c_str());
    ChoosePopup(kItemSecondPopup, added.second.c_str());
    TypeOffset("-50");
    QTest::mouseClick(Item<QPushButton>(kItemAdd), Qt::LeftButton);
    const int at = static_cast<int>(std::lower_bound(expected.begin(), expected.end(), added) - expected.begin());
    EXPECT_EQ(table->SelectedRow(), at);
    EXPECT_EQ(table->RowCount(), static_cast<int>(expected.size()) + 1);
    // Three rows removed together.
    table->SelectRow(10);
    for (int r : {11, 12})
      table->selectionModel()->select(table->model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->PostPendingNotifications();
    EXPECT_EQ(DItemGetString(kItemFirstCount), "-");
    const std::vector<NamedPair> before = Rows(Horizontal());
    removed.assign(before.begin() + 10, before.begin() + 13);
    QTest::mouseClick(Item<QPushButton>(kItemRemove), Qt::LeftButton);
    EXPECT_EQ(table->RowCount(), static_cast<int>(expected.size()) - 2);
    QTest::mouseClick(Item<QPushButton>(1), Qt::LeftButton);
  });
  EXPECT_TRUE(app->PerformAction("DoEditKerning", 584));
  ASSERT_TRUE(ran);
  std::vector<NamedPair> want = expected;
  want.insert(std::lower_bound(want.begin(), want.end(), added), added);
  for (const NamedPair& r : removed) want.erase(std::find(want.begin(), want.end(), r));
  EXPECT_EQ(FontPairs(font), want) << "OK stores the rows";
  // Cancel after adding and removing leaves the pairs alone.
  QTimer::singleShot(0, [&] {
    auto* table = dynamic_cast<WinTableView*>(DialogTable(kItemTable));
    ASSERT_NE(table, nullptr);
    table->SelectRow(0);
    QTest::mouseClick(Item<QPushButton>(kItemRemove), Qt::LeftButton);
    QTest::mouseClick(Item<QPushButton>(2), Qt::LeftButton);
  });
  EXPECT_TRUE(app->PerformAction("DoEditKerning", 584));
  EXPECT_EQ(FontPairs(font), want) << "Cancel";
}

// On copies in the run's folder (a second document of DejaVu Sans beside
// the one the first part edited).
void DriveFontTools() {
  for (const char* name : {"/DejaVuSans.ttf", "/NimbusSans-Regular.t1"}) {
    CheckDialogAgainstFontTools(gRun->dir + "/fonts" + name);
    if (::testing::Test::HasFatalFailure()) return;
  }
  gRun->listed = true;
}

TEST(KipwriterKerningPairs, EditKerningGenerateWithStrikesAndFontToolsPairs) {
  std::string font, nimbus, shape;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  PairsRun run{font, nimbus, {}};
  gRun = &run;
  run.dir = MakeProgramFolders("kippairs");
  ::mkdir((run.dir + "/fonts").c_str(), 0700);
  // Copies: DejaVu Sans, and Nimbus Sans with its AFM beside it.
  const std::string stem = nimbus.substr(0, nimbus.size() - 3);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {font, "/DejaVuSans.ttf"}, {stem + ".t1", "/NimbusSans-Regular.t1"}, {stem + ".afm", "/NimbusSans-Regular.afm"}}) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    std::ofstream(run.dir + "/fonts" + to, std::ios::binary) << in.rdbuf();
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(run.dir, &Start, "KIP_PAIRS_KEEP", "kerning pairs"), 0);
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.listed);
}

}  // namespace
}  // namespace kip::testing
