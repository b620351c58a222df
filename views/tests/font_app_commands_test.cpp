// Named to run after the file command tests: those expect the font
// window classes not to be installed yet, and these install them.
// The application's commands over the font windows: opening through the
// real open prompt (a fixture reader fills documents from the model's
// fontTools dump), collections, the recent-files list and record 60, New's
// names, Save All, Close All and autosave.
#include <QTest>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>

#include "kip/app/file_prompts.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/shell.h"
#include "kip/app/recent_files.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/font_open_hooks.h"
#include "kip/model/kerning.h"
#include "kip/platform/port.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/views/app_commands.h"
#include "kip/views/font_window.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

// ---- the fixture reader ----
std::map<std::string, FontDump>& Dumps() {
  static std::map<std::string, FontDump> dumps;
  return dumps;
}
int gOpenCalls = 0;
std::vector<uint32_t> gMadeDocs;  // what the collection reader made, by handle

// A font read from its dump; its document's reference goes to the caller,
// as the font-file classes' open hands it.
Obj ReadFromDump(const std::string& path) {
  auto it = Dumps().find(path);
  if (it == Dumps().end()) RaiseFailure(11501, 0);
  Obj doc = BuildFontDocument(it->second);  // retained
  return TagDictGet(doc, tag::font);
}
Obj DumpReader(Obj, Obj file) {
  ++gOpenCalls;
  return ReadFromDump(Send<sel::MFileGetPathname_t>(file));
}
// Answers a collection of two fonts at an em of 250, the second with a
// kerning pair.
Obj CollectionReader(Obj, Obj) {
  ++gOpenCalls;
  Obj array = ObjectRetain(NewPSArray(2));
  for (int i = 0; i < 2; ++i) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj font = TagDictGet(doc, tag::font);
    TagDictPutLong(font, tag::em, 0, 250);
    const std::string name = "Member " + std::to_string(i + 1);
    TagDictPutPSString(font, tag::name, 0, name.c_str());
    PsOpPut(array, i, font);
    gMadeDocs.push_back(ObjectHandle(doc));
  }
  gMadeDocs.push_back(ObjectHandle(array));
  return array;
}
Obj AlreadyOpenReader(Obj, Obj) {
  RaiseFailure(-49, 0);
  return nullptr;
}

std::string gWritten = "KIP autosave";
bool gWriteFails = false;
void FixtureWrite(Obj, Obj stream, int32_t) {
  int32_t n = static_cast<int32_t>(gWritten.size());
  StreamWrite(stream, &n, gWritten.data());
  if (gWriteFails) RaiseFailure(-202, 0);
}

class AppCommandsTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallFontWindowClasses();
    PortInit(33);
    PrefSetValue(63, 2);
    PrefSetValue(64, 2);
    ClearRecent();
    gOpenCalls = 0;
    gWriteFails = false;
  }
  void TearDown() override {
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin))
        if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    SetFontOpenRoutine(nullptr);
    SetFontWriteRoutine(nullptr);
    SetFontWriteDBRoutine(nullptr);
    SetFilePromptDriver(nullptr);
    ClearRecent();
    DocumentViewTest::TearDown();
    PortEnd();
  }
  static std::vector<Obj> FontWindows() {
    std::vector<Obj> out;
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin)) out.push_back(w);
    return out;
  }
  static std::string Title(Obj w) { return Send<sel::MWinGetTitle_t>(w); }
  bool DumpOnce(const std::string& path) {
    if (Dumps().count(path)) return true;
    std::string error;
    FontDump dump;
    if (!DumpFont(path, 0, 400, &dump, &error, true, false)) {
      ADD_FAILURE() << error;
      return false;
    }
    Dumps()[path] = std::move(dump);
    return true;
  }
  std::vector<std::string> MenuItems() {
    std::vector<std::string> items;
    for (int i = 0;; ++i) {
      std::string t = menu_->GetText(kRecentFilesElement, i);
      if (t.empty()) break;
      items.push_back(t);
    }
    return items;
  }
};

// The user's road: File > Open, DejaVuSans.ttf chosen in the real prompt.
TEST_F(AppCommandsTest, OpenThroughThePromptGivesOneTitledWindowAndHeadsTheRecentList) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  ASSERT_TRUE(DumpOnce(path));
  SetFontOpenRoutine(&DumpReader);
  std::string shownFilters;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    shownFilters = d->nameFilters().join("\n").toStdString();
    EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
  ASSERT_TRUE(PerformAppCommand("DoOpenFont", 20));
  EXPECT_NE(shownFilters.find("All Font Files (*.kip *.bvt *.pfb *.pfa *.ttf *.ttc *.otf)"), std::string::npos)
      << shownFilters;
  ASSERT_EQ(FontWindows().size(), 1u);
  Obj w = FontWindows().front();
  EXPECT_EQ(Title(w), "DejaVu Sans \u2014 DejaVuSans.ttf");
  Obj font = FontWinFont(w);
  Obj imported = TagDictGet(FontWinDoc(w), tag::importedfile);
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(imported), path);
  Obj pairs = TagDictGet(font, tag::kernPairs);
  EXPECT_EQ(menu_->IsEnabled(585), pairs && KerningPairCount(pairs) > 0);
  ASSERT_FALSE(RecentFiles().empty());
  EXPECT_EQ(RecentFiles().front(), path);
  // The menu lists it, whole.
  BuildRecentMenu(menu_.get());
  ASSERT_FALSE(MenuItems().empty());
  EXPECT_EQ(MenuItems().front(), path);

  // Open Recent reopens it; the list is unchanged.
  menu_->SetValue(kRecentFilesElement, 0);
  PerformAppCommand("DoOpenRecent", 991);
  EXPECT_EQ(FontWindows().size(), 2u);
  EXPECT_EQ(RecentFiles(), std::vector<std::string>{path});
}

TEST_F(AppCommandsTest, CancelOpensNothingAndMissingReaderFailsClearly) {
  SetFilePromptDriver([](FilePromptDialog* d) { d->reject(); });
  PerformAppCommand("DoOpenFont", 20);
  EXPECT_TRUE(FontWindows().empty());
  // No font-file classes installed: 10009, no window, nothing recorded.
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  const CaughtFailure f = CatchFailure([&] { OpenFontFile(path); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailNotAvailable);
  EXPECT_TRUE(FontWindows().empty());
  EXPECT_TRUE(RecentFiles().empty());
  // A file already open passes as the silent cancel.
  SetFontOpenRoutine(&AlreadyOpenReader);
  const CaughtFailure again = CatchFailure([&] { OpenFontFile(path); });
  EXPECT_TRUE(again.failed);
  EXPECT_EQ(again.code, 0);
}

TEST_F(AppCommandsTest, ACollectionOpensAWindowPerFontAtEm125AndListsTheFileOnce) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("Pair.ttc").toStdString();
  std::ofstream(path) << "two fonts";
  SetFontOpenRoutine(&CollectionReader);
  EXPECT_EQ(OpenFontFile(path), nullptr);
  const std::vector<Obj> windows = FontWindows();
  ASSERT_EQ(windows.size(), 2u);
  for (Obj w : windows) EXPECT_EQ(TagDictGetLong(FontWinFont(w), tag::em), 125);
  EXPECT_EQ(RecentFiles(), std::vector<std::string>{path});
}

// The windows hold what an open made: once they close, the documents (and
// a collection's array) are gone, none kept by a reference of the open.
TEST_F(AppCommandsTest, ClosingTheWindowsFreesTheDocumentsAnOpenMade) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  ASSERT_TRUE(DumpOnce(path));
  SetFontOpenRoutine(&DumpReader);
  Obj font = OpenFontFile(path);
  ASSERT_NE(font, nullptr);
  const uint32_t doc = ObjectHandle(TagDictGet(font, tag::document));
  QTemporaryDir dir;
  const std::string pair = dir.filePath("Pair.ttc").toStdString();
  std::ofstream(pair) << "two fonts";
  SetFontOpenRoutine(&CollectionReader);
  gMadeDocs.clear();
  OpenFontFile(pair);
  ASSERT_EQ(FontWindows().size(), 3u);
  ASSERT_EQ(gMadeDocs.size(), 3u);
  for (Obj w : FontWindows()) Send<sel::MWinClose_t>(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ObjectFromHandle(doc), nullptr) << "the opened document outlives its window";
  for (uint32_t h : gMadeDocs) EXPECT_EQ(ObjectFromHandle(h), nullptr) << "a collection's object outlives its windows";
}

TEST_F(AppCommandsTest, RecentListKeepsTenDropsVanishedFilesAndSurvivesInRecord60) {
  // Eleven real fonts of three packages.
  const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf",
                         "LiberationSans-Regular.ttf", "LiberationSerif-Regular.ttf", "LiberationMono-Regular.ttf",
                         "NimbusSans-Regular.otf", "NimbusRoman-Regular.otf", "NimbusMonoPS-Regular.otf",
                         "URWGothic-Book.otf"};
  std::vector<std::string> paths;
  for (const char* f : files) {
    std::string p;
    KIP_REQUIRE_FONT(p, f);
    paths.push_back(p);
  }
  for (const std::string& p : paths) AppendRecent(p);
  ASSERT_EQ(RecentFiles().size(), 10u);
  EXPECT_EQ(RecentFiles().front(), paths.back());
  EXPECT_EQ(std::find(RecentFiles().begin(), RecentFiles().end(), paths.front()), RecentFiles().end());
  const std::vector<std::string> before = RecentFiles();
  AppendRecent(paths.back());
  EXPECT_EQ(RecentFiles(), before);
  // Another spelling of the head's path is the same file.
  AppendRecent(paths.back().substr(0, paths.back().find_last_of('/')) + "/./" +
               paths.back().substr(paths.back().find_last_of('/') + 1));
  EXPECT_EQ(RecentFiles().size(), 10u);

  // A deleted file leaves at the next rebuild; a 300-byte path stays in the
  // menu but is never saved (a cut path could name another file).
  QTemporaryDir dir;
  const std::string gone = dir.filePath("Gone.ttf").toStdString();
  std::ofstream(gone) << "x";
  // Names are at most 255 bytes: the length comes from nested folders.
  std::string longPath = dir.path().toStdString() + "/" + std::string(120, 'L') + "/" + std::string(120, 'M') + "/";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(longPath)));
  longPath += std::string(300 - longPath.size() - 4, 'N') + ".ttf";
  ASSERT_EQ(longPath.size(), 300u);
  std::ofstream(longPath) << "x";
  AppendRecent(gone);
  AppendRecent(longPath);
  ::unlink(gone.c_str());
  BuildRecentMenu(menu_.get());
  EXPECT_EQ(RecentFiles().front(), longPath);
  EXPECT_EQ(std::find(RecentFiles().begin(), RecentFiles().end(), gone), RecentFiles().end());
  EXPECT_EQ(MenuItems(), RecentFiles());
  EXPECT_EQ(menu_->GetValue(kRecentFilesElement), 0xFFFF);

  // A restart: record 60 holds the list without the long path.
  RecentFilesStore();
  std::vector<std::string> expected(RecentFiles().begin() + 1, RecentFiles().end());
  ClearRecent();
  RecentFilesLoad();
  EXPECT_EQ(RecentFiles(), expected);
}

TEST_F(AppCommandsTest, Record60SlotsWithoutNulOrWithInvalidUtf8AreSkipped) {
  uint8_t* r = PrefGetPtr(kRecentFilesRecord);
  ASSERT_NE(r, nullptr);
  std::memset(r, 0, 2600);
  std::memset(r, 'a', 260);                           // no NUL
  std::memcpy(r + 260, "/tmp/\xC3\x28.ttf", 11);      // invalid UTF-8
  std::memcpy(r + 520, "/tmp/caf\xC3\xA9.ttf", 14);   // valid
  RecentFilesLoad();
  EXPECT_EQ(RecentFiles(), std::vector<std::string>{"/tmp/caf\xC3\xA9.ttf"});
  // A 4,096-byte path is kept whole for the run and never saved cut.
  const std::string huge = "/" + std::string(4095, 'p');
  AppendRecent(huge);
  EXPECT_EQ(RecentFiles().front(), huge);
  RecentFilesStore();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r)), "/tmp/caf\xC3\xA9.ttf");
  ClearRecent();
  RecentFilesLoad();
  EXPECT_EQ(RecentFiles(), std::vector<std::string>{"/tmp/caf\xC3\xA9.ttf"});
}

TEST_F(AppCommandsTest, NewDocumentsTakeTheFirstFreeUntitledName) {
  std::vector<Obj> docs;
  for (int i = 0; i < 3; ++i) docs.push_back(DoNewDoc());
  std::vector<std::string> titles;
  for (Obj w : FontWindows()) titles.push_back(Title(w));
  EXPECT_EQ(titles, (std::vector<std::string>{"Untitled", "Untitled 2", "Untitled 3"}));
  Send<sel::MWinClose_t>(FontWindows()[1]);
  ASSERT_EQ(FontWindows().size(), 2u);
  ASSERT_TRUE(PerformAppCommand("DoNewDoc", 10));
  EXPECT_EQ(Title(FontWindows().back()), "Untitled 2");
  // Close All closes every font window.
  PerformAppCommand("DoCloseAll", 0);
  EXPECT_TRUE(FontWindows().empty());
}

TEST_F(AppCommandsTest, SaveAllWritesOnlyDirtyDocumentsAndUnbuiltCommandsFail) {
  static std::vector<Obj> saved;
  saved.clear();
  SetFontWriteDBRoutine([](Obj font, int32_t ask) {
    EXPECT_EQ(ask, 0);
    saved.push_back(font);
  });
  Obj a = DoNewDoc();
  DoNewDoc();
  DocMakeDirty(a, true);
  PerformAppCommand("DoSaveAll", 41);
  EXPECT_EQ(saved, std::vector<Obj>{TagDictGet(a, tag::font)});
  for (const char* s : {"DoPreferences", "DoMultiMaster"}) {
    const CaughtFailure f = CatchFailure([&] { PerformAppCommand(s, 0); });
    EXPECT_EQ(f.code, kFailNotAvailable) << s;
  }
}

TEST_F(AppCommandsTest, AutosaveWritesBesideTheFileAndKeepsTheDocumentDirty) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("Glyphs.kip").toStdString();
  std::ofstream(file) << "saved";
  SetFontWriteRoutine(&FixtureWrite);
  Obj saved = DoNewDoc();
  Obj never = DoNewDoc();
  TagDictPutObj(saved, tag::file, kTagPutAdopt, Send<sel::NewMFile_t>(kClass_MFile, file.c_str(), nullptr));
  DocMakeDirty(saved, true);
  DocMakeDirty(never, true);
  gWritten = "first";
  AutosaveAll();
  const std::string autosave = dir.filePath("Glyphs (Autosaved).kip").toStdString();
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(autosave), "first");
  EXPECT_TRUE(DocIsDirty(saved));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // the file and its autosave only

  // A failing write keeps the old autosave and leaves no temporary file.
  gWritten = "second, cut short";
  gWriteFails = true;
  const CaughtFailure f = CatchFailure([] { AutosaveAll(); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(read(autosave), "first");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(AutosaveName("Font"), "Font (Autosaved).");
  EXPECT_EQ(AutosaveName("a.b.kip"), "a.b (Autosaved).kip");
}

TEST_F(AppCommandsTest, UnbuiltCommandsStayGreyed) {
  InstallAppCommands();
  MenuSetNoDocuments(*menu_);
  for (int n : {70, 454}) EXPECT_FALSE(menu_->IsEnabled(n)) << n;
  EXPECT_TRUE(menu_->IsEnabled(20));
  EXPECT_TRUE(menu_->IsEnabled(452));  // Blend fonts
  MenuEnableDocumentItems(*menu_, 1);
  for (int n : {70, 454}) EXPECT_FALSE(menu_->IsEnabled(n)) << n;
  EXPECT_TRUE(menu_->IsEnabled(452));
  SetGreyedCommands({});
  Application::SetCommandRoutine(nullptr);
  Application::SetOpenRoutine(nullptr);
  Application::SetAutosaveRoutine(nullptr);
}

TEST_F(AppCommandsTest, PalettesHiddenForAModalWindowComeBack) {
  for (const char* f : {"LayerWinVisible", "ToolWinVisible"}) {
    Obj n = InternMName(f), v = InternMName(f[0] == 'L' ? "Yes" : "No");
    PostFact(n, v);
    ObjectRelease(v);
    ObjectRelease(n);
  }
  SetPalettesShown(false);
  EXPECT_FALSE(FactIsYes("LayerWinVisible"));
  EXPECT_FALSE(FactIsYes("ToolWinVisible"));
  SetPalettesShown(true);
  EXPECT_TRUE(FactIsYes("LayerWinVisible"));
  EXPECT_FALSE(FactIsYes("ToolWinVisible"));
  PerformAppCommand("DoToggleToolWin", 630);
  EXPECT_TRUE(FactIsYes("ToolWinVisible"));
}

}  // namespace
}  // namespace kip::testing
