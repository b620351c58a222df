// The application's commands over the font windows.
#include "kip/views/app_commands.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "kip/app/class_setup.h"
#include "kip/app/enc_menu.h"
#include "kip/app/file_prompts.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/printing.h"
#include "kip/app/recent_files.h"
#include "kip/app/shell.h"
#include "kip/formats/otf_bridges.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/font_open_hooks.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/views/font_commands.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/blend_commands.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip {
namespace {

// Carries out menu commands by name: a chain of string tests sends each name to a function that
// opens, creates, saves, closes, autosaves or re-encodes fonts. Opening runs from a path to a file
// object to the font reader, then gives each resulting document a window and drops the opener's
// own references, so the windows keep documents alive. Window loops work on a snapshot of handles.
// Palette visibility and the current font travel as named facts on the blackboard. Installation
// hooks these functions into the application, and dialogs supplied later are plugged in through
// routine setters.
constexpr int16_t kFailAlreadyOpen = -49;
constexpr int kKerningItem = 585;
constexpr int kPrefOpenKeep = 12;
constexpr int32_t kCollectionEm = 125;

// Collects handles rather than pointers, so callers can close windows while looping. Each handle
// has to be resolved again with ObjectFromHandle, and a null answer means that window has gone and
// is skipped.
std::vector<uint32_t> FontWindows() {
  std::vector<uint32_t> out;
  EachWindow(kClass_FontWin,
             [](Obj w, void* data) { static_cast<std::vector<uint32_t>*>(data)->push_back(ObjectHandle(w)); }, &out);
  return out;
}

std::string FontName(Obj font) {
  Obj n = font ? TagDictGet(font, tag::name) : nullptr;
  if (n && ObjectIsKindOf(n, kClass_MString)) return std::string(MStrView(n));
  return {};
}

// Horizontal or vertical pairs will do, and a pair table that exists but holds no pairs counts as
// no kerning.
bool HasKerning(Obj font) {
  Obj pairs = TagDictGet(font, tag::kernPairs);
  if (pairs && KerningPairCount(pairs) > 0) return true;
  Obj vert = TagDictGet(font, tag::vertKernPairs);
  return vert && KerningPairCount(vert) > 0;
}

// Steps shared by single fonts and the members of a collection: the font's
// document gets its window.
Obj ShowOpenedFont(Obj font, Obj file) {
  Obj doc = TagDictGet(font, tag::document);
  if (!doc) RaiseFailure(-108, 0);
  // Keeps the document alive through the window step, whatever references are dropped on the way.
  HeldRef hold(doc);
  FontPurgeBitmaps(font, true);
  if (Obj cache = TagDictGet(doc, tag::screenCache)) Send<sel::MListDelAll_t>(cache);
  // The document gets its own clone, so members of one collection do not share the caller's file
  // object.
  if (file) TagDictPutObj(doc, tag::importedfile, kTagPutAdopt, Send<sel::Clone_t>(file));
  FontWinOpenDocument(doc);
  if (DocIsSaved(doc)) DocMakeSaved(doc);
  // Reflects the font shown last: for a collection each member sets the item again, and the last
  // one decides.
  if (MMenu* menu = ActiveMenu()) menu->SetEnable(kKerningItem, HasKerning(font));
  return font;
}

// Prepares one font of a collection before its window opens: kerning equations are copied to its
// document, the em is brought to 125 and the document is pointed at this font. A font without a
// document passes through the guarded steps and then fails with -108 in ShowOpenedFont.
void ShowCollectionMember(Obj font, Obj file) {
  Obj doc = TagDictGet(font, tag::document);
  if (doc) {
    for (uint16_t t : {tag::KernEqu1, tag::KernEqu2})
      if (Obj equ = TagDictGet(font, t)) TagDictPutObj(doc, t, 0, equ);
  }
  if (TagDictGetLong(font, tag::em) != kCollectionEm) {
    // The normalizer takes the em as 16.16 (125 << 16 = 8192000), while the dictionary entry below
    // is the plain integer 125.
    NormalizeFontEm(font, kCollectionEm << 16);
    TagDictPutLong(font, tag::em, 0, kCollectionEm);
  }
  if (doc) KipDocReplaceFont(doc, font);
  ShowOpenedFont(font, file);
}

// The document's font window, if it has one.
bool HasFontWindow(Obj doc) {
  for (uint32_t h : FontWindows())
    if (Obj w = ObjectFromHandle(h); w && FontWinDoc(w) == doc) return true;
  return false;
}

// Lets go of a document the open answered.  One no window took (the open
// failed on the way) is closed on its manager first: the two hold each
// other, and neither would ever go.
void ReleaseOpenedDocument(Obj doc, Obj temp) {
  // The temporary document is left alone here because OpenFontFromMFile releases it itself;
  // releasing it twice would upset its count.
  if (!doc || doc == temp) return;
  if (!HasFontWindow(doc))
    if (Obj manager = KipDocDM(doc)) {
      HeldRef holdManager(manager);
      // A failing close is swallowed so that the link to the manager is still cut and the
      // reference still released.
      CatchFailure([&] { Send<sel::DMDocClose_t>(manager); });
      DocSetDM(doc, nullptr);
    }
  ObjectRelease(doc);
}

// The open answers one reference to each document it made other than the
// temporary one, and one to an array of fonts.
void ReleaseOpenAnswer(Obj result, Obj temp) {
  // The array goes last, since the fonts, and through them their documents, are read out of it.
  if (ObjectIsKindOf(result, kClass_PSArray)) {
    for (int32_t i = 0, n = PsOpLength(result); i < n; ++i)
      if (Obj font = PsOpGet(result, i)) ReleaseOpenedDocument(TagDictGet(font, tag::document), temp);
    ObjectRelease(result);
    return;
  }
  ReleaseOpenedDocument(TagDictGet(result, tag::document), temp);
}

template <typename F>
void SilentWhenAlreadyOpen(F&& f) {
  // Code -49 is raised again as code 0 with its value kept; other codes pass through unchanged.
  const CaughtFailure caught = CatchFailure(f);
  if (!caught.failed) return;
  RaiseFailure(caught.code == kFailAlreadyOpen ? 0 : caught.code, caught.value);
}

bool IsNamed(Obj value, const char* text) {
  // Names are compared by object identity, which works because both sides are interned. The null
  // test keeps an absent fact from matching a lookup that also finds nothing.
  return value != nullptr && value == Send<sel::FindMName_t>(kClass_MName, text);
}

void PostYesNo(const char* fact, bool yes) {
  Obj name = InternMName(fact);
  Obj value = InternMName(yes ? "Yes" : "No");
  PostFact(name, value);
  ObjectRelease(value);
  ObjectRelease(name);
}

// Anything but "Yes", an absent fact included, counts as no, so the first toggle of an unset fact
// posts "Yes".
void ToggleFact(const char* fact) { PostYesNo(fact, !FactIsYes(fact)); }

struct PaletteMemory {
  bool layer = false, tool = false;
};
PaletteMemory& Palettes() {
  static PaletteMemory m;
  return m;
}

}  // namespace

// Reads the file against a temporary new document. The reader may answer nothing, one font or an
// array of fonts; an array shows every member but returns null, because there is no single font to
// name. The returned font is borrowed: its window keeps it.
Obj OpenFontFromMFile(Obj file) {
  Obj temp = ObjectRetain(NewDocumentWithNewFont());
  Obj answer = nullptr;
  Obj result = nullptr;
  // Failures are caught so the references below are dropped on both paths, then the failure is
  // raised again.
  const CaughtFailure caught = CatchFailure([&] {
    result = FontRWFontOpen(temp, file);
    if (!result) return;
    if (ObjectIsKindOf(result, kClass_PSArray)) {
      const int32_t n = PsOpLength(result);
      for (int32_t i = 0; i < n; ++i)
        if (Obj font = PsOpGet(result, i)) ShowCollectionMember(font, file);
    } else {
      answer = ShowOpenedFont(result, file);
    }
    if (file) AppendRecent(Send<sel::MFileGetPathname_t>(file));
    BuildRecentMenu();
  });
  // The windows hold what they show: the open's own references go.
  if (result) ReleaseOpenAnswer(result, temp);
  // Balances the retain at the top. If the reader filled the temporary document itself, its window
  // keeps it alive past this point.
  ObjectRelease(temp);
  if (caught.failed) {
    BuildRecentMenu();
    RaiseFailure(caught.code, caught.value);
  }
  return answer;
}

Obj OpenFontFile(const std::string& path) {
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
  HeldRef hold(file);
  // The scope's hold now keeps the file, so this reference can go at once and a raise from the
  // open leaves nothing behind.
  ObjectRelease(file);
  Obj font = nullptr;
  SilentWhenAlreadyOpen([&] { font = OpenFontFromMFile(file); });
  return font;
}

void DoOpenFont() {
  BitmapImportOptions options = LoadBitmapImportOptions();
  const std::string path = ShowOpenFontDialog(&options, PrefGetValue(kPrefOpenKeep) != 0);
  // Stored before the path is tested, so changed import options survive a cancelled dialog.
  StoreBitmapImportOptions(options);
  if (path.empty()) return;
  // Chosen under "OpenType PS, built-in reader": the editor's own reader.
  std::optional<BuiltInOpenTypeOpenScope> builtIn;
  // The scope object lives in the optional outside this test, so it is still in force while
  // OpenFontFile runs.
  if (OpenChoseBuiltInReader()) builtIn.emplace();
  OpenFontFile(path);
}

void DoOpenRecent() {
  const std::string path = ChosenRecentPath();
  if (path.empty() || !FileExistsByPath(path)) return;
  OpenFontFile(path);
}

// Takes the lowest free number, starting at 2. With "Untitled" and "Untitled 3" open the answer is
// "Untitled 2"; with neither open it is plain "Untitled".
std::string NextUntitledName() {
  std::vector<std::string> names;
  for (uint32_t h : FontWindows())
    if (Obj w = ObjectFromHandle(h)) names.push_back(FontName(FontWinFont(w)));
  const std::string base = "Untitled";
  auto used = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  if (!used(base)) return base;
  for (int i = 2;; ++i)
    if (std::string n = base + " " + std::to_string(i); !used(n)) return n;
}

Obj DoNewDoc() {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  const std::string name = NextUntitledName();
  Obj window = nullptr;
  const CaughtFailure caught = CatchFailure([&] {
    Obj font = TagDictGet(doc, tag::font);
    TagDictPutPSString(font, tag::FamilyName, 0, name.c_str());
    TagDictPutPSString(font, tag::name, 0, name.c_str());
    window = FontWinOpenDocument(doc);
  });
  if (caught.failed) {
    if (window) CatchFailure([&] { Send<sel::MWinClose_t>(window); });
    ObjectRelease(doc);
    RaiseFailure(caught.code, caught.value);
  }
  ObjectRelease(doc);  // the window holds it
  // A borrowed pointer, good for as long as the window holds the document.
  return doc;
}

void DoSaveAll() {
  for (uint32_t h : FontWindows())
    if (Obj w = ObjectFromHandle(h); w && FontWinDoc(w) && DocIsDirty(FontWinDoc(w)))
      FontWriteDB(TagDictGet(FontWinDoc(w), tag::font), 0);
}

// Closing one window may take others with it; their handles then resolve to null and are passed
// over.
void DoCloseAll() {
  for (uint32_t h : FontWindows())
    if (Obj w = ObjectFromHandle(h)) Send<sel::MWinClose_t>(w);
}

// Splits at the last dot: "a.b.c" becomes "a.b (Autosaved).c".
std::string AutosaveName(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
  return stem + " (Autosaved)." + ext;
}

void AutosaveAll() {
  for (uint32_t h : FontWindows()) {
    Obj w = ObjectFromHandle(h);
    Obj doc = w ? FontWinDoc(w) : nullptr;
    Obj file = doc ? TagDictGet(doc, tag::file) : nullptr;
    if (!file || !Send<sel::MFileExists_t>(file)) continue;  // never saved: not autosaved
    if (!DocIsDirty(doc) || !TagDictGet(doc, tag::font)) continue;
    // The autosave file is remembered on the document, so later passes overwrite the same one
    // instead of deriving a new name.
    Obj temp = TagDictGet(doc, tag::tempfile);
    if (!temp) {
      const std::string path = Send<sel::MFileGetPathname_t>(file);
      const size_t slash = path.find_last_of('/');
      const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
      temp = Send<sel::NewMFile_t>(kClass_MFile, (folder + AutosaveName(Send<sel::MFileGetName_t>(file))).c_str(),
                                   nullptr);
      TagDictPutObj(doc, tag::tempfile, kTagPutAdopt, temp);
    }
    const std::string target = Send<sel::MFileGetPathname_t>(temp);
    // Written beside the autosave file, then renamed over it: a failing
    // write leaves the previous autosave whole.
    std::string scratch = target + ".XXXXXX";
    // mkstemp fills in the X's in place and creates the file. Just the name is needed, so the
    // descriptor is closed and the stream opens the path itself.
    const int fd = ::mkstemp(scratch.data());
    if (fd < 0) RaiseFailure(-108, 0);
    ::close(fd);
    Obj stream = ObjectRetain(NewFileStreamForPath(scratch));
    const CaughtFailure caught = CatchFailure([&] {
      Send<sel::MStreamOpen_t>(stream, kOpenWrite);
      FontRWFontWrite(doc, stream, 0);
      // Closed before the rename, so a failure while closing is caught while the previous autosave
      // is still in place.
      Send<sel::MStreamClose_t>(stream);
      if (::rename(scratch.c_str(), target.c_str()) != 0) RaiseFailure(-108, 0);
    });
    if (caught.failed) {
      // The stream may be unopened or already closed here, so a failure of this second close is
      // ignored.
      CatchFailure([&] { Send<sel::MStreamClose_t>(stream); });
      ::unlink(scratch.c_str());
    }
    ObjectRelease(stream);
    if (caught.failed) RaiseFailure(caught.code, caught.value);
  }
}

void RetitleFontWindows() {
  for (uint32_t h : FontWindows())
    if (Obj w = ObjectFromHandle(h)) FontWinUpdateTitle(w);
}

bool FactIsYes(const char* fact) {
  Obj name = InternMName(fact);
  const bool yes = IsNamed(PeekFact(name), "Yes");
  ObjectRelease(name);
  return yes;
}

// Hiding records which palettes were visible and posts "No" for those; showing brings back just
// them. With the layer palette visible and the tool palette hidden, both calls touch only the
// layer fact. Calls must alternate: a second hide would record both as hidden, and nothing would
// come back.
void SetPalettesShown(bool shown) {
  PaletteMemory& m = Palettes();
  if (!shown) {
    m.layer = FactIsYes("LayerWinVisible");
    m.tool = FactIsYes("ToolWinVisible");
    if (m.layer) PostYesNo("LayerWinVisible", false);
    if (m.tool) PostYesNo("ToolWinVisible", false);
  } else {
    if (m.layer) PostYesNo("LayerWinVisible", true);
    if (m.tool) PostYesNo("ToolWinVisible", true);
    m = PaletteMemory{};
  }
}

void DoPageSetup() {
  Obj fontName = InternMName("Font");
  Obj font = PeekFact(fontName);
  ObjectRelease(fontName);
  // The dialog is tested first, so it opens even with no current font; the change is posted when
  // it is accepted and a font exists.
  if (PrintSetupDialog() && font) {
    Obj changed = InternMName("DictChanged");
    PostFact(changed, font);
    ObjectRelease(changed);
  }
}

// Element > Encoding: the current font ("Font") re-encoded to the chosen
// encoding, its window refreshed and its document dirty.
void DoChangeEncoding() {
  Obj fontName = InternMName("Font");
  Obj font = PeekFact(fontName);
  ObjectRelease(fontName);
  MMenu* menu = ActiveMenu();
  const int32_t id = menu ? ChosenEncodingId(*menu) : -1;
  if (!font || id < 0) return;
  HeldRef hold(font);
  // An encoding that changes nothing leaves the document clean and the window as it was.
  if (!FontChangeEncoding(font, id).changed) return;
  if (Obj doc = TagDictGet(font, tag::document)) DocMakeDirty(doc, true);
  FontWinRefresh(font, true, true, true, true);
  Obj changed = InternMName("DictChanged");
  PostFact(changed, font);
  ObjectRelease(changed);
}

namespace {
PreferencesRoutine gPreferencesRoutine = nullptr;
ImportBitmapsRoutine gImportBitmapsRoutine = nullptr;
MultiMasterRoutine gMultiMasterRoutine = nullptr;

// Multiple master (454) and Preferences (70) wait for their dialogs.
void GreyUnbuiltCommands() {
  // The list is rebuilt whole from both routines, so it has to run after either one changes.
  std::vector<int> greyed;
  if (!gMultiMasterRoutine) greyed.push_back(454);
  if (!gPreferencesRoutine) greyed.push_back(70);
  SetGreyedCommands(greyed);
}
}  // namespace

void SetPreferencesRoutine(PreferencesRoutine routine) {
  gPreferencesRoutine = routine;
  GreyUnbuiltCommands();
}

// No greying to update: the import command stays enabled and raises kFailNotAvailable when chosen
// without a routine.
void SetImportBitmapsRoutine(ImportBitmapsRoutine routine) { gImportBitmapsRoutine = routine; }

void SetMultiMasterRoutine(MultiMasterRoutine routine) {
  gMultiMasterRoutine = routine;
  GreyUnbuiltCommands();
}

// True means the command was handled. False comes from an unknown name, or from the transform and
// autotrace commands passing on their own answer, as autotrace does when the key window's first
// responder is no suitable view.
bool PerformAppCommand(const std::string& s, int) {
  if (s == "DoNewDoc") {
    DoNewDoc();
  } else if (s == "DoOpenFont") {
    DoOpenFont();
  } else if (s == "DoTransform") {
    return DoTransformCommand();
  } else if (s == "DoAutotrace") {
    return DoAutotraceCommand();
  } else if (s == "DoOpenRecent") {
    DoOpenRecent();
  } else if (s == "DoClearRecent") {
    ClearRecent();
    BuildRecentMenu();
  } else if (s == "DoSaveAll") {
    DoSaveAll();
  } else if (s == "DoCloseAll") {
    DoCloseAll();
  } else if (s == "DoViewFontNames" || s == "DoViewFileNames" || s == "DoViewBothNames") {
    RetitleFontWindows();
  } else if (s == "DoToggleToolWin") {
    ToggleFact("ToolWinVisible");
  } else if (s == "DoToggleLayerWin") {
    ToggleFact("LayerWinVisible");
  } else if (s == "DoToggleBrowser") {
    ToggleFact("BrowserVisible");
  } else if (s == "DoPageSetup") {
    DoPageSetup();
  } else if (s == "DoChangeEncoding") {
    DoChangeEncoding();
  } else if (s == "DoBeep" || s == "DoNotImplemented") {
    QApplication::beep();
  } else if (s == "DoInterpolate") {
    DoInterpolate();
  } else if (s == "DoPreferences") {
    if (!gPreferencesRoutine) RaiseFailure(kFailNotAvailable, 0);
    gPreferencesRoutine();
  } else if (s == "DoImportBitmaps") {
    if (!gImportBitmapsRoutine) RaiseFailure(kFailNotAvailable, 0);
    gImportBitmapsRoutine();
  } else if (s == "DoMultiMaster") {
    if (!gMultiMasterRoutine) RaiseFailure(kFailNotAvailable, 0);
    gMultiMasterRoutine();
  } else {
    return false;
  }
  return true;
}

void InstallAppCommands() {
  Application::SetCommandRoutine(&PerformAppCommand);
  InstallBlendServices();
  InstallEncodingMenu();
  // Files given to the program (command line, hand-overs, drops): until
  // the font-file classes install their reader, the shell's placeholder
  // window stands for them as before; File > Open and Open Recent fail
  // with 10009 instead.
  Application::SetOpenRoutine([](const QString& path) {
    Application* app = Application::Instance();
    // Without an application or a frame there is nowhere to put the placeholder, so the path goes
    // to the ordinary open.
    if (!FontOpenRoutineInstalled() && app && app->Frame()) {
      app->Frame()->NewDocumentWindow(QFileInfo(path).fileName());
      return;
    }
    OpenFontFile(path.toStdString());
  });
  Application::SetAutosaveRoutine(&AutosaveAll);
  InstallRecentFiles();
  SetPrintPaletteHooks([](bool shown) { SetPalettesShown(shown); });
  // Greys the items whose routines are not set yet; the setters refresh this when they arrive
  // later.
  GreyUnbuiltCommands();
}

void RegisterAppCommandInitializers() { RegisterClassInitializer(179, "AppCommands", &InstallAppCommands); }

}  // namespace kip
