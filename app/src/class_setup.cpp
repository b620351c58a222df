// Class set-up: the ordered initialiser table and the shell's own entries.
#include "kip/app/class_setup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "kip/app/controls.h"
#include "kip/app/core_services.h"
#include "kip/app/printing.h"
#include "kip/app/progress.h"
#include "kip/app/resources.h"
#include "kip/geometry/engine/conversion.h"
#include "kip/model/model.h"
#include "kip/postscript/xecutive.h"
#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/cursor.h"
#include "kip/platform/number_date_text.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_names.h"

namespace kip {

// encodings_setup.cpp
void InstallProgramEncodings();
void InstallProgramInterpreter();

namespace {

// A set-up step. The name identifies it when duplicates are looked for, and it is kept as a plain
// pointer, so its text must outlive the list; the callers here pass string literals.
struct Initializer {
  int order;
  const char* name;
  ClassInitializer fn;
  bool ran = false;
};
// Built on the first call, so a registration made while another file's statics are being
// constructed still finds a ready list.
std::vector<Initializer>& Initializers() {
  static std::vector<Initializer> list;
  return list;
}

// ---- fact names ----

const std::vector<const char*> kFactNames = {
    "BMCharSelection", "BrowserFact",     "BrowserVisible",  "CharSelection",   "CmdMDictPut",
    "CmdMDictPut",     "CmdStack",        "DictChanged",     "EmChanged",       "Font",
    "KeyViewType",     "KernChars",       "KernString",      "KernSelection",   "KernSelectedXPos",
    "LayerInfoChanged", "LayerList",      "LayerWin",        "LayerWinVisible", "MainWindow",
    "PointSize",       "RefsChanged",     "SelectedLayer",   "ToolWinVisible",  "ToolWin",
    "UpdateInterpLink", "UpdateMenus",    "UseKerning",      "VerticalMode",    "WindowList",
    "MDIChildMinimized", "KeyNotPresent", "Yes",             "No",              "FontView",
    "OutlineView",     "MetricView",      "BitmapView",      "NoView"};

// The entry at index i of names belongs to the text at index i of kFactNames. FactNameObject
// relies on that pairing, so the two must stay in step.
struct Facts {
  std::vector<Obj> names;  // one retain each, kept for the run
  Obj dicts[2] = {nullptr, nullptr};
  bool made = false;
};
Facts& TheFacts() {
  static Facts* facts = new Facts;  // lives until exit
  return *facts;
}

// Needs the runtime classes for the OODict objects and the name pool for the names, hence its
// place at order 168. The flag is raised last, so FactsExist does not report true while the names
// or dictionaries are half made.
void InitFacts() {
  Facts& f = TheFacts();
  if (f.made) return;
  for (const char* text : kFactNames) f.names.push_back(InternMName(text));
  for (Obj& d : f.dicts) d = ObjectRetain(Send<sel::New_t>(kClass_OODict));
  f.made = true;
}

// Names the document managers and the tools compare by identity.
void InternNames(std::initializer_list<const char*> texts) {
  static std::vector<Obj>* kept = new std::vector<Obj>;  // lives until exit
  for (const char* t : texts) kept->push_back(InternMName(t));
}

// ---- view labels ----

struct LabelSet {
  // The same class number as in kOrder: 186, for instance, is BitmapInfoView in both.
  int cls;
  std::vector<const char*> keys;
};
// A key serves twice: it is the text handed to the localised lookup and the key ViewLabel finds
// the result under. Changing it here means changing it in the callers of ViewLabel too.
const std::vector<LabelSet> kLabelSets = {
    {194, {"Text:"}},
    {197, {"Glyph:", "Kernings:"}},
    {193, {"Text:", "Show kerning", "Kerning", "Vertical", "Previous text", "Next text"}},
    {178, {"LOW", "MEM"}},
    {186, {"Ascent:", "Descent:", "Offset:", "Width:", "Recalculate from Outline"}},
};
constexpr size_t kLabelSize = 256;

// A std::map does not move its nodes when others are added, and this one is never freed, so the
// views ViewLabel gives out keep pointing at live buffers.
std::map<std::pair<int, std::string>, std::array<char, kLabelSize>>& Labels() {
  static auto* labels = new std::map<std::pair<int, std::string>, std::array<char, kLabelSize>>;
  return *labels;
}
// Zero-filled at first, so OutlineViewKeys gives an empty text until the entry of order 182 has
// run.
std::array<char, kLabelSize>& OutlineKeys() {
  static std::array<char, kLabelSize> keys{};
  return keys;
}
std::array<char, kLabelSize>& Untitled() {
  static std::array<char, kLabelSize> text{};
  return text;
}

// A class number without a label set loads nothing. Loading a class again rewrites its buffers in
// place.
void LoadLabels(int cls) {
  for (const LabelSet& set : kLabelSets)
    if (set.cls == cls)
      for (const char* key : set.keys) {
        std::array<char, kLabelSize>& buffer = Labels()[{cls, key}];
        LocStringCopyUTF8(buffer.data(), buffer.size(), "", key);
      }
}

// The class number is a template argument because an initialiser is called without arguments; one
// instance per class gives it its number.
template <int Cls>
void LabelInitializer() {
  LoadLabels(Cls);
}

// ---- progress texts of the document commands ----

struct ProgressText {
  int command;
  const char* key;
};
// The first entry doubles as the fallback for commands not listed, so it must stay first. The rest
// may stand in any order, since the search is linear; 775 already comes before 770.
constexpr ProgressText kProgressTexts[] = {
    {1, "One moment please..."}, {20, "Opening font..."}, {40, "Saving font..."}, {50, "Saving font..."},
    {80, "Generating fonts..."}, {100, "Printing..."}, {160, "Pasting..."}, {200, "Unlinking references..."},
    {340, "Transforming selected items..."}, {380, "Tracing..."}, {390, "Changing weight..."},
    {400, "Expanding strokes..."}, {410, "Removing overlap..."}, {420, "Cleaning up paths..."},
    {430, "Correcting path directions..."}, {452, "Interpolating between fonts..."},
    {454, "Preparing MultiMaster font..."}, {530, "Auto kerning font..."}, {540, "Auto spacing font..."},
    {550, "Applying kerning equivalences..."}, {560, "Applying metrics equivalences..."},
    {570, "Setting font metrics..."}, {575, "Setting widths..."}, {577, "Setting heights..."},
    {650, "Importing bitmaps..."}, {660, "Importing graphics..."}, {670, "Importing metrics..."},
    {685, "Importing EPAR..."}, {775, "Exporting bitmaps..."}, {770, "Exporting graphics..."},
    {780, "Exporting metrics..."}, {781, "Exporting OpenType layout..."},
    {782, "Exporting Brevant font file..."}, {785, "Exporting EPAR..."}};

// ---- the table ----

const std::vector<ClassSetUpEntry> kOrder = {
    {0, "Object"}, {1, "Atom"}, {11, "MCanvas"}, {13, "MPath"}, {20, "NamePool"}, {32, "MWindow"},
    {33, "MFont"}, {34, "DocMan"}, {37, "Tool"}, {40, "ApexApp"}, {45, "MCursor"}, {48, "MScrlBar"},
    {49, "MButton"}, {82, "FontRW"}, {106, "NFNT"}, {122, "ClipBoard"}, {132, "ToolView"},
    {145, "encmgr"}, {147, "MesaReal"}, {148, "XInteger"}, {149, "XReal"}, {153, "XBoolean"},
    {156, "XMark"}, {160, "Xecutive"}, {161, "MGXecutive"}, {162, "EPSXecutive"},
    {164, "AutoKernDialog"}, {168, "VNFacts"}, {169, "MesaVPS"}, {172, "VNWindow"}, {177, "FWInfo"},
    {178, "FontView"}, {180, "InfoView"}, {182, "OutlineView"}, {186, "BitmapInfoView"},
    {193, "MetricsFileView"}, {194, "MetricsTextView"}, {197, "MetricsInfoView"}, {215, "SelectTool"},
    {216, "MetricTool"}, {218, "PenTool"}, {219, "CurveTool"}, {220, "CornerTool"},
    {221, "ConnectorTool"}, {222, "KnifeTool"}, {224, "RotateTool"}, {225, "ReflectTool"},
    {226, "ScaleTool"}, {227, "ShearTool"}, {229, "Rotate3DTool"}, {231, "LineTool"},
    {232, "RCRectTool"}, {233, "OvalTool"}, {234, "ArcTool"}, {235, "HandTool"}, {236, "MagnifyTool"},
    {237, "DizezevoTool"}, {238, "NGonTool"}, {239, "RulerTool"}, {240, "BMLineTool"},
    {241, "BMRulerTool"}, {242, "TransposeTool"}, {243, "PencilTool"}, {244, "EraserTool"},
    {245, "MarqueeTool"}, {246, "BMMagnifyTool"}, {247, "BMHandTool"}, {255, "MEItem"}};

}  // namespace

// The first registration under a name wins; a later one is dropped silently, even with another
// order or function. It must not be called from inside an initialiser, because growing the vector
// would invalidate the loop in InitClasses.
void RegisterClassInitializer(int order, const char* name, ClassInitializer fn) {
  for (const Initializer& i : Initializers())
    if (std::strcmp(i.name, name) == 0) return;
  Initializers().push_back({order, name, fn, false});
}

std::vector<std::string> InitClasses() {
  // Sorting here lets registrations arrive in any sequence: -10 runs before 0, and 46 falls
  // between 45 and 48. The stable sort keeps entries of equal order in the sequence they were
  // registered.
  std::stable_sort(Initializers().begin(), Initializers().end(),
                   [](const Initializer& a, const Initializer& b) { return a.order < b.order; });
  std::vector<std::string> ran;
  for (Initializer& i : Initializers()) {
    // A repeated call runs just what was added since the last one. A late entry with a low order
    // therefore runs after higher orders that are already done.
    if (i.ran) continue;
    i.fn();
    // Marked after the call returns, so an initialiser that throws is tried again by the next
    // InitClasses.
    i.ran = true;
    ran.emplace_back(i.name);
  }
  return ran;
}

const std::vector<ClassSetUpEntry>& ClassSetUpOrder() { return kOrder; }

// Compares kOrder with the registrations by name alone; a differing order number goes unnoticed.
// Registered entries that kOrder lacks, such as "MControl" or "drawing port", are not reported.
// After RegisterStartupInitializers alone the result still holds "FontRW" and "NFNT", among
// others.
std::vector<std::string> UnregisteredClassInitializers() {
  std::vector<std::string> left;
  for (const ClassSetUpEntry& e : kOrder) {
    const bool registered = std::any_of(Initializers().begin(), Initializers().end(),
                                        [&](const Initializer& i) { return std::strcmp(i.name, e.name) == 0; });
    if (!registered) left.emplace_back(e.name);
  }
  return left;
}

// Fills the list and runs nothing; the work starts with InitClasses. Calling it twice adds
// nothing, as the names are then already taken.
void RegisterStartupInitializers() {
  // Before the classes: the core's services (localized strings, paths,
  // preferences) that initialisers read.
  RegisterClassInitializer(-10, "application services", &InstallAppServices);
  // The runtime's classes, the name pool and the tag names come together.
  RegisterClassInitializer(0, "Object", &InstallRuntimeClasses);
  // The same function as for "Object" under a second name, so InitClasses calls it twice and it
  // has to bear that.
  RegisterClassInitializer(1, "Atom", &InstallRuntimeClasses);
  RegisterClassInitializer(11, "MCanvas", &InstallCanvasClasses);
  RegisterClassInitializer(13, "MPath", &InstallMPathClasses);
  // Called for its effect, with the result dropped. Interning in the later entries depends on the
  // pool, so this must come before 34, 37 and 168.
  RegisterClassInitializer(20, "NamePool", [] { NamePoolGet(); });
  RegisterClassInitializer(32, "MWindow", &InstallWindowClasses);
  RegisterClassInitializer(33, "MFont", &InstallClipFontClasses);
  RegisterClassInitializer(34, "DocMan", [] { InternNames({"CmdCleanup", "CmdSetup", "KeyView"}); });
  RegisterClassInitializer(37, "Tool", [] { InternNames({"TrackBegin", "TrackMoved", "TrackEnd", "TrackUp"}); });
  RegisterClassInitializer(40, "ApexApp", &InstallBlackBoardClasses);
  RegisterClassInitializer(45, "MCursor", &InstallCursorClass);
  // The controls' methods; the set-up entries of the scroll bar and the
  // button have no work of their own.
  RegisterClassInitializer(46, "MControl", &InstallControlClasses);
  // Empty on purpose: the name must be registered, or UnregisteredClassInitializers would list it
  // as still to do.
  RegisterClassInitializer(48, "MScrlBar", [] {});
  RegisterClassInitializer(49, "MButton", [] {});
  // The model's classes with the encodings manager and its encodings, and
  // the geometry engine behind the model's overlap removal and nesting
  // (without it Remove overlap failed as if memory had run out).
  // PostScript written to the print stream goes to the open print job.
  RegisterClassInitializer(136, "PrStream", &InstallPrinterStream);
  RegisterClassInitializer(145, "encmgr", [] {
    InstallModelClasses();
    InstallProgramEncodings();
    InstallGeometryEngine();
  });
  // The interpreter's values and executive; the standard encoding's
  // literals come from the registry just filled.
  for (auto [cls, name] : {std::pair{147, "MesaReal"}, std::pair{148, "XInteger"}, std::pair{149, "XReal"},
                           std::pair{153, "XBoolean"}, std::pair{156, "XMark"}}) {
    // Five names share one function, which InitClasses therefore calls five times.
    RegisterClassInitializer(cls, name, &InstallPostScriptClasses);
  }
  RegisterClassInitializer(160, "Xecutive", &InstallProgramInterpreter);
  RegisterClassInitializer(168, "VNFacts", &InitFacts);
  RegisterClassInitializer(169, "MesaVPS", &InstallScreenPortProcs);
  RegisterClassInitializer(178, "FontView", &LabelInitializer<178>);
  RegisterClassInitializer(182, "OutlineView", [] {
    LocStringCopyUTF8(OutlineKeys().data(), OutlineKeys().size(), "", "oOtTgGhHbB");
  });
  RegisterClassInitializer(186, "BitmapInfoView", &LabelInitializer<186>);
  RegisterClassInitializer(193, "MetricsFileView", &LabelInitializer<193>);
  RegisterClassInitializer(194, "MetricsTextView", &LabelInitializer<194>);
  RegisterClassInitializer(197, "MetricsInfoView", &LabelInitializer<197>);
  // After the classes: the port's state stack (the view focus stack nests
  // 32 views, each under a save: 33 states), the default face names, the
  // tag names and the base name of new documents.
  RegisterClassInitializer(1000, "drawing port", [] { PortInit(33); });
  RegisterClassInitializer(1010, "default face names", &LoadStartupFaceNames);
  RegisterClassInitializer(1020, "tag names", &RegisterStartupNames);
  RegisterClassInitializer(1030, "untitled name", [] {
    LocStringCopyUTF8(Untitled().data(), Untitled().size(), "", "Untitled");
  });
}

const std::vector<const char*>& FactNameTexts() { return kFactNames; }

// Null for an unknown text, and for every text before InitFacts, as the loop runs over the names
// made so far. "CmdMDictPut" stands at indexes 4 and 5; the search returns the one at 4. The
// result is not retained for the caller.
Obj FactNameObject(std::string_view text) {
  const Facts& f = TheFacts();
  for (size_t i = 0; i < f.names.size(); ++i)
    if (text == kFactNames[i]) return f.names[i];
  return nullptr;
}

bool FactsExist() { return TheFacts().made; }

// Empty for an unknown class or key and before the class's initialiser has run. It uses find
// rather than the index operator, so a failed lookup leaves no blank label behind.
std::string_view ViewLabel(int cls, std::string_view key) {
  const auto it = Labels().find({cls, std::string(key)});
  return it == Labels().end() ? std::string_view() : std::string_view(it->second.data());
}

// Returns the key, not the localised text. Commands 40 and 50 share "Saving font..."; an unlisted
// number such as 999 gives "One moment please...".
std::string_view CommandProgressKey(int command) {
  for (const ProgressText& t : kProgressTexts)
    if (t.command == command) return t.key;
  return kProgressTexts[0].key;
}

void ShowCommandProgressText(int command) { ProgressSetLocText(std::string(CommandProgressKey(command))); }

// Converting from a char pointer ends the view at the first zero byte; a view over the array would
// cover all 256 bytes.
std::string_view OutlineViewKeys() { return OutlineKeys().data(); }
std::string_view UntitledBaseName() { return Untitled().data(); }

}  // namespace kip
