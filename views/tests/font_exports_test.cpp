// The document views' file exports and imports with dialog doubles: a
// 24-pixel strike of FreeType renders written as BDF (FreeType and
// FontForge read it back), the sibling editor's file read back by the
// engine, the layout as feature text compiled by fontTools, EPAR and the
// hooked metrics, EPS and TrueType-character commands; failures keep the
// old file and are reported.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "kip/app/alerts.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/glyph.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/kerning.h"
#include "kip/model/reencode.h"
#include "kip/views/font_commands.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

std::string SlurpFontExports(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the dialog doubles were asked and answer.
struct Asked {
  std::string path;  // the answer of every save and open prompt
  std::string proposed, filter;
  std::vector<int> sizes;
  int size = 0;
  int prompts = 0;
  std::vector<std::string> alerts;
} gAsked;

class FontExportsTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallFontFileClasses();
    gAsked = Asked{};
    FontCommandDialogs dialogs;
    dialogs.savePath = [](const std::string& proposed, const std::string& filter) {
      ++gAsked.prompts;
      gAsked.proposed = proposed;
      gAsked.filter = filter;
      return gAsked.path;
    };
    dialogs.bdfSavePath = [](const std::string& proposed, const std::vector<int>& sizes, int* size) {
      ++gAsked.prompts;
      gAsked.proposed = proposed;
      gAsked.sizes = sizes;
      *size = gAsked.size;
      return gAsked.path;
    };
    dialogs.openPath = [](const std::string& filter) {
      ++gAsked.prompts;
      gAsked.filter = filter;
      return gAsked.path;
    };
    SetFontCommandDialogs(dialogs);
    SetAlertAnswerHook([](const AlertContent& c) {
      gAsked.alerts.push_back(c.message + " " + c.explanation);
      return 1;
    });
  }
  void TearDown() override {
    SetFontCommandDialogs({});
    SetAlertAnswerHook(nullptr);
    SetFontFileHooks({});
    SetLoadEPARIntoFont(nullptr);
    DocumentViewTest::TearDown();
  }
  bool Enabled(int32_t number, Obj view, bool anySelected) {
    FontCommandsMenuState(*menu_, view, anySelected);
    return menu_->IsEnabled(number);
  }
  QTemporaryDir temp_;
  std::string dir_ = temp_.path().toStdString();
};

// Pixel advances and glyph count of a FreeType face's glyphs by code.
struct FtFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit FtFace(const std::string& path) {
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
  }
  ~FtFace() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

// A 24-pixel strike of the document made from FreeType's one-bit renders
// of DejaVu Sans (hinted), as the engine bridge stores strikes: bounds
// from the image's offset, rows top first, the advance in pixels.
// Answers each drawn glyph's pixel advance by Unicode value.
std::map<int32_t, int> MakeStrike(const LoadedDoc& d, const std::string& source, int ppem) {
  std::map<int32_t, int> advances;
  FtFace ft(source);
  if (!ft.face || FT_Set_Pixel_Sizes(ft.face, 0, ppem) != 0) return advances;
  Obj strike = KipDocGetBMFont(d.doc, tag::bitmapFonts, ppem, true, 2);
  for (const std::string& name : d.order) {
    Obj ch = d.chars.at(name);
    if (!TagDictKnown(ch, tag::Unicode)) continue;
    const FT_UInt index = FT_Get_Name_Index(ft.face, name.c_str());
    if (index == 0 || FT_Load_Glyph(ft.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
      continue;
    const FT_Bitmap& bm = ft.face->glyph->bitmap;
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    if (w == 0 || h == 0) continue;
    bool created = false;
    Obj bch = FontGetChar(strike, TagDictGetLong(ch, tag::charNum), &created, 1);
    const int x = ft.face->glyph->bitmap_left, y = ft.face->glyph->bitmap_top - h;
    FixRect bounds{FixedFromInt(x), FixedFromInt(y), FixedFromInt(x + w - 1), FixedFromInt(y + h - 1)};
    Obj bitmap = Send<sel::NewBitmap_t>(kClass_VNBitmap, &bounds);
    HeldRef hold(bitmap);
    const int32_t rowBytes = BitmapRowBytes(bitmap);
    uint8_t* rows = ObjectGetElements(bitmap);
    for (int r = 0; r < h; ++r)
      std::memcpy(rows + static_cast<size_t>(r) * rowBytes, bm.buffer + static_cast<size_t>(r) * bm.pitch,
                  static_cast<size_t>(std::min(rowBytes, (w + 7) / 8)));
    TagDictPutObj(bch, tag::bits, 0, bitmap);
    const int advance = static_cast<int>(ft.face->glyph->advance.x >> 6);
    TagDictPutMReal(bch, tag::width, 0, FixedFromInt(advance));
    advances[TagDictGetLong(ch, tag::Unicode)] = advance;
  }
  return advances;
}

// Qt's headers come first here (the precompiled header): the engine's font
// record keeps the layout the engine's own files give it.
TEST(EngineFontRecord, KeepsOneLayoutAfterQtsHeaders) { EXPECT_EQ(sizeof(eng::FONT), eng::FontRecordSize()); }

TEST_F(FontExportsTest, BdfOfAFreeTypeStrikeReadsBackInFreeTypeAndFontForge) {
  std::string source;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  // Without a strike: nothing is asked, written or shown, and the item is off.
  gAsked.path = dir_ + "/none.bdf";
  EXPECT_FALSE(Enabled(775, view, false));
  Send<sel::DoExportBDF_t>(view, 775, 0);
  EXPECT_EQ(gAsked.prompts, 0);
  EXPECT_TRUE(gAsked.alerts.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(gAsked.path)));

  const std::map<int32_t, int> advances = MakeStrike(*d, source, 24);
  ASSERT_GT(advances.size(), 80u);
  EXPECT_TRUE(Enabled(775, view, false));
  gAsked.path = dir_ + "/DejaVu24.bdf";
  std::ofstream(gAsked.path) << "an older file";
  gAsked.size = 0;  // not offered: the first size
  Send<sel::DoExportBDF_t>(view, 775, 0);
  EXPECT_EQ(gAsked.sizes, std::vector<int>{24});
  EXPECT_EQ(gAsked.proposed.substr(gAsked.proposed.size() - 4), ".bdf");
  EXPECT_TRUE(gAsked.alerts.empty());

  FtFace bdf(gAsked.path);
  ASSERT_NE(bdf.face, nullptr) << SlurpFontExports(gAsked.path).substr(0, 300);
  // FreeType's BDF driver counts one glyph more: its default glyph.
  EXPECT_EQ(bdf.face->num_glyphs, static_cast<FT_Long>(advances.size()) + 1);
  ASSERT_GE(bdf.face->num_fixed_sizes, 1);
  EXPECT_EQ(bdf.face->available_sizes[0].height, 24);
  ASSERT_EQ(FT_Select_Size(bdf.face, 0), 0);
  int differing = 0;
  for (const auto& [code, advance] : advances) {
    const int32_t unicode = code;
    const int want = advance;
    if (FT_Load_Char(bdf.face, static_cast<FT_ULong>(unicode), FT_LOAD_DEFAULT) != 0 ||
        (bdf.face->glyph->advance.x >> 6) != want) {
      ADD_FAILURE() << "U+" << std::hex << unicode;
      if (++differing > 5) break;
    }
  }
  const std::string written = gAsked.path;
  // A second strike: the prompt offers both and the chosen one is written.
  ASSERT_FALSE(MakeStrike(*d, source, 12).empty());
  gAsked.path = dir_ + "/DejaVu12.bdf";
  gAsked.size = 12;
  Send<sel::DoExportBDF_t>(view, 775, 0);
  EXPECT_EQ(gAsked.sizes, (std::vector<int>{12, 24}));  // the document keeps strikes by size
  EXPECT_NE(SlurpFontExports(gAsked.path).find("SIZE 12 72 72\n"), std::string::npos);

  // Onto a folder and into a read-only folder: the failure is reported,
  // the old file stays and nothing is left beside it.
  const std::string folder = dir_ + "/folder.bdf";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  gAsked.path = folder;
  Send<sel::DoExportBDF_t>(view, 775, 0);
  EXPECT_EQ(gAsked.alerts.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  if (::geteuid() != 0) {
    const std::string locked = dir_ + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
    gAsked.path = locked + "/old.bdf";
    std::ofstream(gAsked.path) << "old";
    ::chmod(locked.c_str(), 0500);
    Send<sel::DoExportBDF_t>(view, 775, 0);
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(gAsked.alerts.size(), 2u);
    EXPECT_EQ(SlurpFontExports(gAsked.path), "old");
  }
  // A full disk (a file-size limit stands in for it): reported, the old
  // file stays.
  {
    gAsked.path = dir_ + "/full.bdf";
    std::ofstream(gAsked.path) << "old";
    const size_t alerts = gAsked.alerts.size();
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Send<sel::DoExportBDF_t>(view, 775, 0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(gAsked.alerts.size(), alerts + 1);
    EXPECT_EQ(SlurpFontExports(gAsked.path), "old");
  }
  // Cancelled: nothing.
  const size_t alerts = gAsked.alerts.size();
  gAsked.path.clear();
  Send<sel::DoExportBDF_t>(view, 775, 0);
  EXPECT_EQ(gAsked.alerts.size(), alerts);
  EXPECT_EQ(QDir(QString::fromStdString(dir_)).entryList(QDir::Files | QDir::Hidden).size(), 3)
      << "a temporary file was left";
  // FontForge, as a peer, opens it with the same glyphs.
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  bool ok = false;
  const std::string printed = RunPythonScript(
      "import sys, fontforge\nf = fontforge.open(sys.argv[1])\nprint(sum(1 for g in f.glyphs()))\n", {written}, &ok);
  EXPECT_TRUE(ok) << printed;
  EXPECT_NE(printed.find(std::to_string(advances.size())), std::string::npos) << printed;
}

TEST_F(FontExportsTest, SiblingEditorFileReadsBackThroughTheEngine) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  EXPECT_TRUE(Enabled(782, view, false));
  gAsked.path = dir_ + "/Sibling.bvt";
  std::ofstream(gAsked.path) << "an older file";
  Send<sel::DoExportBrevantFont_t>(view, 782, 0);
  EXPECT_EQ(gAsked.filter, "Brevant font file (*.bvt)|*.bvt|");
  EXPECT_EQ(gAsked.proposed.substr(gAsked.proposed.size() - 4), ".bvt");
  EXPECT_TRUE(gAsked.alerts.empty());
  ASSERT_NE(SlurpFontExports(gAsked.path), "an older file");

  // The engine's reader takes it, with the glyphs the export made.
  TransferOptions options;
  options.encodingRange = 2;
  options.notdefSpaceFirst = 1;
  std::unique_ptr<Kip2BVTransfer> made = BuildKip2BVTransfer(d->font, options);
  ASSERT_NE(made->get_font(), nullptr);
  eng::bv2kip_transfer_send read;
  ASSERT_EQ(eng::LoadFontFile(eng::kOpenFromPath, gAsked.path.c_str(), 0, nullptr, &read), 0);
  ASSERT_NE(read.get_font(), nullptr);
  EXPECT_EQ(read.get_font()->GlyphCount(), made->get_font()->GlyphCount());
  EXPECT_GE(read.get_font()->GlyphCount(), 100);
  // The same names with the same advances.
  auto advances = [](const eng::FONT* f) {
    std::map<std::string, double> out;
    for (int g = 0; g < f->GlyphCount(); ++g)
      if (const eng::GLYPH* glyph = f->GetGlyph(g); glyph && glyph->GetName()) out[glyph->GetName()] = glyph->Metrics(0).x;
    return out;
  };
  const std::map<std::string, double> readAdvances = advances(read.get_font());
  EXPECT_EQ(readAdvances, advances(made->get_font()));
  for (const char* name : {".notdef", "space", "A", "a"}) EXPECT_TRUE(readAdvances.count(name)) << name;

  // A hostile font name proposes a plain file name.
  TagDictPutPSString(d->font, tag::PostScriptFontName, 0, "../../etc/pass\x01wd");
  gAsked.path.clear();
  Send<sel::DoExportBrevantFont_t>(view, 782, 0);
  EXPECT_EQ(gAsked.proposed, "_._etc_passwd.bvt");
  // Onto a folder: reported, the folder stays.
  gAsked.path = dir_ + "/folder.bvt";
  ASSERT_EQ(::mkdir(gAsked.path.c_str(), 0700), 0);
  Send<sel::DoExportBrevantFont_t>(view, 782, 0);
  EXPECT_EQ(gAsked.alerts.size(), 1u);
  EXPECT_TRUE(QFileInfo(QString::fromStdString(gAsked.path)).isDir());
}

TEST_F(FontExportsTest, LayoutFeatureTextCompilesInFontTools) {
  std::string source;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  Obj kerning = NewKerning();
  TagDictPutObj(d->font, tag::kernPairs, kTagPutAdopt, kerning);
  auto code = [&](const char* name) { return TagDictGetLong(d->chars.at(name), tag::charNum); };
  Send<sel::PutPair_t>(kerning, code("A"), code("V"), FixedFromInt(-10));
  Send<sel::PutPair_t>(kerning, code("T"), code("o"), FixedFromInt(-8));
  gAsked.path = dir_ + "/Layout.fea";
  Send<sel::DoExportOpenTypeLayout_t>(view, 781, 0);
  EXPECT_EQ(gAsked.filter, "OpenType Layout (*.fea)|*.fea|");
  EXPECT_EQ(gAsked.proposed.substr(gAsked.proposed.size() - 4), ".fea");
  const std::string text = SlurpFontExports(gAsked.path);
  EXPECT_NE(text.find("kern"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends";
  // One fontTools run compiles it against the font and finds the pairs.
  bool ok = false;
  const std::string printed = RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.feaLib.builder import addOpenTypeFeatures\n"
      "f = TTFont(sys.argv[1])\naddOpenTypeFeatures(f, sys.argv[2], tables=['GPOS'])\n"
      "tags = [r.FeatureTag for r in f['GPOS'].table.FeatureList.FeatureRecord]\n"
      "print('kern' in tags)\n",
      {source, gAsked.path}, &ok);
  EXPECT_TRUE(ok) << printed << "\n" << text.substr(0, 600);
  EXPECT_NE(printed.find("True"), std::string::npos) << printed;
  // A font without pairs or layout gets the features its glyph names call
  // for (or a comment when they call for none): a text that still compiles.
  TagDictPutObj(d->font, tag::kernPairs, kTagPutAdopt, NewKerning());
  const std::string names = ExportFeatureText(d->font);
  EXPECT_TRUE(names.rfind("#", 0) == 0 || names.rfind("languagesystem DFLT dflt;\n", 0) == 0) << names.substr(0, 200);
  std::ofstream(dir_ + "/Names.fea", std::ios::binary) << names;
  const std::string compiled = RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.feaLib.builder import addOpenTypeFeatures\n"
      "f = TTFont(sys.argv[1])\naddOpenTypeFeatures(f, sys.argv[2], tables=['GSUB'])\nprint('compiled')\n",
      {source, dir_ + "/Names.fea"}, &ok);
  EXPECT_TRUE(ok) << compiled << "\n" << names.substr(0, 600);
}

// EPAR through the licence library's hooks; the metrics, EPS and
// TrueType-character commands through the dialog table: off without their
// hook, and the writers' files go through a temporary file beside the
// chosen one.
struct HookCalls {
  std::vector<std::string> lines;
} gHooks;

TEST_F(FontExportsTest, HookedExportsAndImportsFollowTheirHooks) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  gHooks = HookCalls{};
  for (int32_t number : {785, 685, 780}) EXPECT_FALSE(Enabled(number, view, true)) << number;
  for (int32_t number : {660, 680, 770}) EXPECT_FALSE(Enabled(number, view, true)) << number;
  gAsked.path = dir_ + "/licence.epar";
  Send<sel::DoExportEPAR_t>(view, 785, 0);
  Send<sel::DoImportEPAR_t>(view, 685, 0);
  EXPECT_EQ(gAsked.prompts, 0);

  FontFileHooks files;
  files.saveEPARFromFont = [](Obj, const std::string& path) {
    gHooks.lines.push_back("save beside " + std::to_string(path.rfind(".epar.") != std::string::npos));
    std::ofstream(path) << "EPAR data";
  };
  SetFontFileHooks(files);
  SetLoadEPARIntoFont([](Obj, const std::string& path) {
    gHooks.lines.push_back("load " + path);
    return 0;
  });
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.metricsSavePath = [](const std::string&, int16_t* format, int16_t* include) {
    *format = 2;
    *include = 1;
    return gAsked.path;
  };
  dialogs.writeMetrics = [](Obj, const std::string& path, int16_t format, int32_t flags) {
    gHooks.lines.push_back("metrics " + std::to_string(format) + " " + std::to_string(flags));
    std::ofstream(path) << "StartFontMetrics";
    return true;
  };
  dialogs.importGraphic = [](Obj glyph, Obj manager, bool whole) {
    gHooks.lines.push_back("eps " + std::to_string(TagDictGetLong(glyph, tag::charNum)) + " " +
                           std::to_string(manager != nullptr) + std::to_string(whole));
  };
  dialogs.importTrueTypeChar = [](Obj glyph, Obj, bool) {
    gHooks.lines.push_back("tt " + std::to_string(TagDictGetLong(glyph, tag::charNum)));
  };
  dialogs.exportGraphic = [](Obj glyphs) { gHooks.lines.push_back("export eps " + std::to_string(MListSize(glyphs))); };
  SetFontCommandDialogs(dialogs);
  for (int32_t number : {785, 685, 780, 660, 680, 770}) EXPECT_TRUE(Enabled(number, view, true)) << number;
  for (int32_t number : {660, 680, 770}) EXPECT_FALSE(Enabled(number, view, false)) << number;

  std::ofstream(gAsked.path) << "old";
  Send<sel::DoExportEPAR_t>(view, 785, 0);
  EXPECT_EQ(gAsked.filter, "EPAR Files (*.epar)|*.epar|");
  EXPECT_EQ(SlurpFontExports(gAsked.path), "EPAR data");
  Send<sel::DoImportEPAR_t>(view, 685, 0);
  EXPECT_EQ(gAsked.filter, "EPAR Files (*.epar)|*.epar|");
  gAsked.path = dir_ + "/font.afm";
  Send<sel::DoExportMetrics_t>(view, 780, 0);
  EXPECT_EQ(SlurpFontExports(gAsked.path), "StartFontMetrics");
  Select(*d, {"B", "C"});
  Send<sel::DoImportGraphic_t>(view, 660, 0);
  Send<sel::DoImportTTChar_t>(view, 680, 0);
  Send<sel::DoExportGraphic_t>(view, 770, 0);
  const std::string b = std::to_string(TagDictGetLong(d->chars.at("B"), tag::charNum));
  EXPECT_EQ(gHooks.lines, (std::vector<std::string>{"save beside 1", "load " + dir_ + "/licence.epar", "metrics 2 2",
                                                    "eps " + b + " 11", "tt " + b, "export eps 2"}));
  // A writer that fails or a folder in the way: reported, nothing replaced.
  dialogs.writeMetrics = [](Obj, const std::string&, int16_t, int32_t) { return false; };
  SetFontCommandDialogs(dialogs);
  Send<sel::DoExportMetrics_t>(view, 780, 0);
  EXPECT_EQ(SlurpFontExports(gAsked.path), "StartFontMetrics");
  gAsked.path = dir_;
  Send<sel::DoExportEPAR_t>(view, 785, 0);
  EXPECT_EQ(gAsked.alerts.size(), 2u);
  // Cancelled prompts do nothing.
  gAsked.path.clear();
  const size_t calls = gHooks.lines.size();
  Send<sel::DoExportEPAR_t>(view, 785, 0);
  Send<sel::DoImportEPAR_t>(view, 685, 0);
  EXPECT_EQ(gHooks.lines.size(), calls);
  EXPECT_EQ(QDir(QString::fromStdString(dir_)).entryList(QDir::Files | QDir::Hidden).size(), 2)
      << "a temporary file was left";
}

}  // namespace
}  // namespace kip::testing

// The remote abstract that an imported one names: fetched from a loopback
// server only after the user agreed, at http or https addresses; a missing
// page, a reply past the size cap, a trickle past the time cap, a redirect
// to another scheme and a body that is no abstract leave the imported
// abstract, with a message.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "kip/epar/manager.h"
#include "kip/formats/epar_font_data.h"
#include "kip/testing/oracles.h"

namespace kip::testing {
namespace {

TEST_F(FontExportsTest, ARemoteAbstractIsFetchedOnlyWhenAskedAndWithinItsCaps) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  SetLoadEPARIntoFont(&LoadEPARIntoFont);
  // The remote abstract: one section.
  auto remote = epar::Document::Create();
  auto url = epar::Section::CreateWithKey(epar::MakeKey(epar::kInformations, epar::kind::FULL_EULA_URL));
  url->SetString(epar::UString::FromUtf8("https://example.org/remote"), epar::kEnglish);
  remote->AddSection(url);
  const std::string remoteFile = dir_ + "/remote.epar";
  ASSERT_EQ(epar::EPARManager::Instance().WriteToFile(remoteFile.c_str(), remote, nullptr), epar::kSuccess);
  const QString portFile = QString::fromStdString(dir_ + "/port");
  QProcess server;
  server.start(QString::fromUtf8(Python()),
               {QStringLiteral(KIP_SOURCE_DIR "/views/tests/epar_server.py"), portFile, QString::fromStdString(remoteFile)});
  for (int i = 0; i < 200 && !QFile::exists(portFile); ++i) QThread::msleep(50);
  QFile f(portFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the loopback server did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(f.readAll().toInt()) + "/";
  SetRemoteEPARLimitsForTesting(1 << 20, 3000);

  // The local abstract naming the remote one, imported through File > Import > EPAR....
  auto import = [&](const std::string& address) {
    auto local = epar::Document::Create();
    auto units = epar::Section::CreateWithKey(epar::MakeKey(epar::kPermissions, epar::kind::LICENSING_UNITS));
    units->SetValue(epar::value::UNIT_USERS);
    units->SetNumber(5);
    local->AddSection(units);
    auto link = epar::Section::CreateWithKey(epar::MakeKey(epar::kInformations, epar::kind::REMOTE_EPAR_URL));
    link->SetString(epar::UString::FromUtf8(address.c_str()), epar::kEnglish);
    local->AddSection(link);
    gAsked.path = dir_ + "/local.epar";
    std::remove(gAsked.path.c_str());
    EXPECT_EQ(epar::EPARManager::Instance().WriteToFile(gAsked.path.c_str(), local, nullptr), epar::kSuccess);
    gAsked.alerts.clear();
    Send<sel::DoImportEPAR_t>(view, 685, 0);
    return LoadEPARDocumentRaw(d->font);
  };
  auto imported = import(base + "ok");
  EXPECT_EQ(imported->CountAllSections(), 1u) << "the remote abstract replaced the local one";
  ASSERT_EQ(gAsked.alerts.size(), 1u);
  EXPECT_NE(gAsked.alerts[0].find(base + "ok"), std::string::npos) << "the address is shown";

  for (const std::string& page : {"404", "big", "trickle", "redirect", "text"}) {
    imported = import(base + page);
    EXPECT_EQ(imported->CountAllSections(), 2u) << page;
    ASSERT_EQ(gAsked.alerts.size(), 2u) << page;
    EXPECT_NE(gAsked.alerts[1].find("The remote licence abstract was not imported."), std::string::npos) << page;
  }
  // Never fetched: other schemes, controls, 10 KB addresses.
  for (const std::string& address : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                                     std::string("data:,abc"), base + "ok\x01", base + std::string(10240, 'a')}) {
    EXPECT_FALSE(RemoteEPARAddressAcceptable(address)) << address.substr(0, 40);
    imported = import(address);
    EXPECT_EQ(imported->CountAllSections(), 2u);
    ASSERT_EQ(gAsked.alerts.size(), 1u) << "no question, only the note";
  }
  EXPECT_TRUE(RemoteEPARAddressAcceptable("HTTPS://example.org/a.epar"));
  server.kill();
  server.waitForFinished();
  SetRemoteEPARLimitsForTesting(1 << 20, 30000);
}

}  // namespace
}  // namespace kip::testing
