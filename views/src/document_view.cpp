// VNView: the document manager tie, the glyph-command runner and the file
// and edit commands.
#include "kip/views/document_view.h"

#include <QFileInfo>
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/class_setup.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/app/scrap.h"
#include "kip/app/shell.h"
#include "kip/model/char_edit.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/font_info.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/path_edit.h"
#include "kip/model/path_select.h"
#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/model/reencode.h"
#include "kip/platform/application.h"
#include "kip/platform/view.h"
#include "kip/runtime/array.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"

namespace kip {
namespace {

// Runs glyph edits for a view and exchanges glyphs with the clipboard. Cut, Clear, Paste and
// Decompose send ViewDoCharCommand, whose runner builds, fills in and performs one command for
// each glyph in the posted selection. Copy, Copy Widths and Get Part read the same selection but
// only feed the clipboard, while Save, Revert and Print work on the posted font. The posted facts
// and registered routines are shared by all views; the manager and flags belong to each view.
// InstallDocumentViewClasses must run before these methods can be reached by message.
constexpr uint16_t kAltKey = 0x02;
constexpr int32_t kCutCommand = 140, kPasteCommand = 160, kClearCommand = 170, kDecomposeCommand = 200;

UserIdentityFn gIdentity = nullptr;
FontWinRefreshFn gRefresh = nullptr;
DocumentOpenFn gOpen = nullptr;
ClassIndex gFontWindowClass = kClass_VNWindow;

Obj KeptName(Obj* slot, const char* text) {
  if (!*slot) *slot = InternMName(text);
  return *slot;
}
Obj FontFact() {
  static Obj n = nullptr;
  return KeptName(&n, "Font");
}
Obj SelectionFact() {
  static Obj n = nullptr;
  return KeptName(&n, "CharSelection");
}
Obj RefsChangedName() {
  static Obj n = nullptr;
  return KeptName(&n, "RefsChanged");
}

uint32_t Flags(const ObjectRec* v) { return GetField<uint32_t>(v->data, kVNViewFlagsOffset); }
Obj Manager(const ObjectRec* v) { return GetObjField(v->data, kVNViewDocManOffset); }

std::string StrOf(Obj dict, uint16_t tag) {
  // A negative length counts as 0, and two spare bytes leave room for the terminator: length 5
  // gives a 7-byte buffer. The result ends at the first zero byte, and a failed read gives an
  // empty string.
  std::vector<char> buffer(static_cast<size_t>(std::max(TagDictGetStrLength(dict, tag), 0)) + 2, '\0');
  if (!TagDictGetStrN(dict, tag, buffer.data(), static_cast<int32_t>(buffer.size()))) return {};
  return std::string(buffer.data());
}

// The cached preview of a bitmap glyph goes (tag 84, flag bit 6 set).
constexpr uint16_t kPreviewTag = 84;
void CharDropPreview(Obj bitmapGlyph) {
  if (!TagDictKnown(bitmapGlyph, kPreviewTag)) return;
  Send<sel::TagDictRemove_t>(bitmapGlyph, kPreviewTag);
  TagDictPutLong(bitmapGlyph, tag::flags, kTagOpOr, 0x40);
}

// ---- the tie to the manager ----
void SetDocMan(Obj view, Obj manager) {
  // The new manager is retained before the old one is released, and setting the same one again
  // does nothing. Taking the manager away also posts an empty character selection, so later
  // commands do not act on glyphs of a document this view has left.
  Obj old = Manager(view);
  if (old == manager) return;
  SetObjField(view->data, kVNViewDocManOffset, ObjectRetain(manager));
  ObjectRelease(old);
  if (!manager) PostCharSelection(nullptr);
}
Obj GetDocMan(Obj view) { return Manager(view); }

void FreeView(Obj view) {
  // Clearing the manager gives up the view's reference to it; a failure there is swallowed so that
  // the base class still frees the view.
  CatchFailure([&] { Send<sel::DVSetDocMan_t>(view, nullptr); });
  SendAs<sel::Free_t>(kClass_ApexView, view);
}

// ---- the runner ----
void RunCharCommand(Obj view, CharCommandFn fn, Selector selector, intptr_t data, int32_t number) {
  Obj manager = Manager(view);
  Obj list = CurrentCharSelection();
  const int32_t n = list ? MListSize(list) : 0;
  // Held for the whole run, because performing a command may post another selection and so drop
  // this list.
  HeldRef holdList(list);
  ProgressBegin(kProgressDialogId, n == 1 ? kProgressMarquee : 1, n, 0, 0, false);
  ShowCommandProgressText(number);
  Obj command = nullptr;
  // Commands run one glyph at a time and the first failure ends the loop; nothing here undoes the
  // glyphs already done. The failure is kept until the progress display, cursor and menu are put
  // right, then raised again.
  const CaughtFailure f = CatchFailure([&] {
    for (int32_t i = 0; i < n; ++i) {
      ProgressSetValue(0, i);
      Obj glyph = MListAt(list, i);
      if (!glyph) continue;
      command = ObjectRetain(NewECharCmd(glyph, manager, static_cast<uint16_t>(number)));
      // A given function fills in the command; without one, the selector is looked up in the
      // command's own class. PerformIt comes afterwards, so the command must be complete by then.
      if (fn) {
        fn(command, data, i);
      } else if (Method m = ClassMethodAt(ObjectGetClass(command), selector)) {
        reinterpret_cast<CharCommandFn>(m)(command, data, i);
      } else {
        RaiseMissingMethod(ObjectGetClass(command), selector);
      }
      Send<sel::PerformIt_t>(command);
      ObjectReleaseRef(&command);
    }
  });
  ObjectReleaseRef(&command);
  ProgressEnd();
  SetBusyCursor(false);
  // Caught separately so that a menu problem cannot hide the failure from the loop.
  CatchFailure([&] { ShowUndoRedo(manager); });
  if (f.failed) RaiseFailure(f.code, f.value);
}

// ---- edit commands ----
void DoClearActionMethod(Obj view, int32_t number) {
  Send<sel::ViewDoCharCommand_t>(view, &ClearCharOperation, 0, 0, number);
}

void DoUndoMethod(Obj view, int32_t, int16_t) {
  Obj manager = Manager(view);
  if (!manager) return;
  Send<sel::DMCmdUndoIt_t>(manager);
  ShowUndoRedo(manager);
}
void DoRedoMethod(Obj view, int32_t, int16_t) {
  Obj manager = Manager(view);
  if (!manager) return;
  Send<sel::DMCmdRedoIt_t>(manager);
  ShowUndoRedo(manager);
}

void SelectAllPoints(Obj character) {
  Obj path = TagDictGet(character, tag::path);
  if (!path) return;
  PointEditResult ignored;
  PathSelectAt(path, FixRect{}, 0, 2, 0, &ignored);
}

void DoCopyMethod(Obj view, int32_t, int16_t) {
  (void)view;
  Obj selection = CurrentCharSelection();
  // With this modifier the live selection list itself, even if null, goes to the clipboard as 10,
  // and no clones are made.
  if (AppModifiers() & kAltKey) {
    ClipboardPutObject(10, selection);
    return;
  }
  if (!selection) return;
  SetBusyCursor(true);
  Obj copies = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    copies = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    for (int32_t i = 0, n = MListSize(selection); i < n; ++i) {
      Obj glyph = MListAt(selection, i);
      if (!glyph) continue;
      Obj copy = CharCloneDeep(glyph);
      MListInsLast(copies, copy);
      SelectAllPoints(copy);
    }
    // Only the first copy carries the notice trail: a clone of the font's trail, or a new array,
    // with this font's provenance line added unless already there. Cloning keeps the font's own
    // trail unchanged.
    if (Obj first = MListAt(copies, 0)) {
      Obj font = TagDictGet(first, tag::font);
      Obj trail = nullptr;
      if (Obj old = font ? TagDictGet(font, tag::NoticeTrail) : nullptr) {
        trail = Send<sel::Clone_t>(old);
      } else {
        trail = NewOidArray(0);
      }
      HeldRef holdTrail(trail);
      Obj line = NewMStringValue(ProvenanceLine(font).c_str());
      HeldRef holdLine(line);
      if (!StrListContains(trail, line)) OidArrayAppend(trail, line);
      TagDictPutObj(first, tag::NoticeTrail, 0, trail);
    }
    ClipboardPutObject(kClipboardReplaceScrap, copies);
    ClipboardPutObject(18, selection);
  });
  ObjectRelease(copies);
  SetBusyCursor(false);
  if (f.failed) RaiseFailure(f.code, f.value);
}

// Copying must come first, since clearing empties the glyphs; if it fails, nothing is cleared. The
// modifiers go on to DoCopy, so they choose its path there.
void DoCutMethod(Obj view, int32_t argument, int16_t modifiers) {
  Send<sel::DoCopy_t>(view, argument, modifiers);
  Send<sel::DoClearAction_t>(view, kCutCommand);
}
void DoClearMethod(Obj view, int32_t, int16_t) { Send<sel::DoClearAction_t>(view, kClearCommand); }

// Component references anywhere in a path point at the font.
void RetargetComponents(Obj path, Obj font, int depth = 0) {
  if (!path || depth > 64) return;
  if (ObjectIsKindOf(path, kClass_CharCompPath)) {
    Obj cell = font;
    Send<sel::GetSetFont_t>(path, &cell, false);
    return;
  }
  if (!ObjectIsKindOf(path, kClass_GenericCompPath)) return;
  Obj list = Send<sel::GetPathList_t>(path);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return;
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) RetargetComponents(MListAt(list, i), font, depth + 1);
}

struct PasteRun {
  Obj view;
  Obj clip;
};
// The runner calls this once per selected glyph, and the clip repeats when it is shorter than the
// selection: with 3 glyphs in the clip, indexes 0 to 4 take 0, 1, 2, 0, 1. An empty clip returns
// before the modulo, which would otherwise divide by zero.
void PasteOne(Obj command, intptr_t data, int32_t index) {
  auto* run = reinterpret_cast<PasteRun*>(data);
  const int32_t m = run->clip ? MListSize(run->clip) : 0;
  if (m == 0) return;
  Obj glyph = MListAt(run->clip, index % m);
  if (!glyph) return;
  if (ObjectIsKindOf(glyph, kClass_GenericCharacter)) {
    if (Obj path = TagDictGet(glyph, tag::path)) RetargetComponents(path, TagDictGet(command, tag::font));
  }
  Send<sel::PasteChar_t>(run->view, glyph, command);
}
void DoPasteMethod(Obj view, int32_t, int16_t) {
  // The run lives on the stack and travels as an integer; this works because the runner finishes
  // with PasteOne before it returns. The hold keeps the clip alive if the clipboard changes
  // meanwhile.
  PasteRun run{view, ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList)};
  HeldRef hold(run.clip);
  Send<sel::ViewDoCharCommand_t>(view, &PasteOne, 0, reinterpret_cast<intptr_t>(&run), kPasteCommand);
}

// Each selected glyph becomes a dictionary holding just its width, in selection order. The
// clipboard is filled after the loop, so a failure part way leaves its contents alone.
void DoCopyWidthsMethod(Obj, int32_t, int16_t) {
  Obj selection = CurrentCharSelection();
  if (!selection) return;
  Obj widths = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  const CaughtFailure f = CatchFailure([&] {
    for (int32_t i = 0, n = MListSize(selection); i < n; ++i) {
      Obj glyph = MListAt(selection, i);
      if (!glyph) continue;
      Obj entry = Send<sel::New_t>(kClass_TagDict);
      MListInsLast(widths, entry);
      TagDictPutMReal(entry, tag::width, 0, TagDictGetMReal(glyph, tag::width));
    }
    ClipboardPutObject(kClipboardReplaceScrap, widths);
  });
  ObjectRelease(widths);
  if (f.failed) RaiseFailure(f.code, f.value);
}

// Each part is a new outline glyph with the source's width and a path made of one reference to the
// source by character number, so it points at the glyph instead of copying its outline.
void DoGetPartMethod(Obj, int32_t, int16_t) {
  Obj selection = CurrentCharSelection();
  if (!selection) return;
  Obj parts = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  const CaughtFailure f = CatchFailure([&] {
    for (int32_t i = 0, n = MListSize(selection); i < n; ++i) {
      Obj glyph = MListAt(selection, i);
      if (!glyph) continue;
      Obj font = TagDictGet(glyph, tag::font);
      Obj part = NewCharOf(kClass_OutlineCharacter, -1, font);
      MListInsLast(parts, part);
      TagDictPutMReal(part, tag::width, 0, TagDictGetMReal(glyph, tag::width));
      Obj outline = NewCompPathObject();
      HeldRef holdOutline(outline);
      Obj ref = NewCharCompPath(font, MatrixFixedIdentity(), TagDictGetLong(glyph, tag::charNum));
      // Bit 0 marks the reference as selected; DecomposeOne clears the same bit when it is to take
      // every reference.
      Send<sel::SetUserPathFlags_t>(ref, Send<sel::GetUserPathFlags_t>(ref) | 1u);
      CompPathAppend(outline, ref);
      TagDictPutObj(part, tag::path, 0, outline);
    }
    ClipboardPutObject(kClipboardReplaceScrap, parts);
  });
  ObjectRelease(parts);
  if (f.failed) RaiseFailure(f.code, f.value);
}

void DecomposeOne(Obj command, intptr_t wholeGlyphs, int32_t) {
  Obj path = TagDictGet(command, tag::path);
  if (!path) return;
  // Work goes on in a clone, so when nothing is decomposed the command's path is left as it was
  // and no change is announced.
  Obj copy = Send<sel::Clone_t>(path);
  HeldRef hold(copy);
  if (wholeGlyphs) {
    // Every reference: none counts as selected.
    if (Obj list = Send<sel::GetPathList_t>(copy); list && ObjectIsKindOf(list, kClass_MList))
      for (int32_t i = 0, n = MListSize(list); i < n; ++i)
        if (Obj e = MListAt(list, i); e && ObjectIsKindOf(e, kClass_GenericCompPath))
          Send<sel::SetUserPathFlags_t>(e, Send<sel::GetUserPathFlags_t>(e) & ~1u);
  }
  bool all = wholeGlyphs != 0;
  if (!PathDecomposeComponents(copy, &all)) return;
  TagDictPutObj(command, tag::path, 0, copy);
  Send<sel::TagDictChanged_t>(command, tag::path);
  Send<sel::DictChanged_t>(command, RefsChangedName());
}
void DoDecomposeMethod(Obj view, int32_t, int16_t) {
  Send<sel::ViewDoCharCommand_t>(view, &DecomposeOne, 0, static_cast<intptr_t>(Flags(view) & kViewWholeGlyphs),
                                 kDecomposeCommand);
}

// ---- file commands ----
void Save(Obj view, int32_t ask) {
  Obj font = CurrentFont();
  if (!font) return;
  HeldRef hold(font);
  const CaughtFailure f = CatchFailure([&] { FontWriteDB(font, ask); });
  // A Save that fails with code 0 stops here, a Save As with code 0 goes on to refresh the window
  // and menus, and other codes are raised in both cases.
  if (f.failed && (f.code != 0 || ask == 0)) {
    if (f.code == 0) return;  // Save cancelled: nothing further
    RaiseFailure(f.code, f.value);
  }
  if (gRefresh) gRefresh(font, false, true, true, true);
  if (Obj manager = Manager(view))
    if (Obj doc = DocManDocument(manager)) DocUpdateMenuStates(doc);
}
void DoSaveMethod(Obj view, int32_t, int16_t) { Save(view, 0); }
void DoSaveAsMethod(Obj view, int32_t, int16_t) { Save(view, 1); }
void DoPrintMethod(Obj, int32_t, int16_t) {
  if (Obj font = CurrentFont()) FontPrint(font);
}

bool FileExists(const std::string& path) {
  const QFileInfo info(QString::fromUtf8(path.c_str()));
  return !path.empty() && info.exists() && info.isFile();
}

void DoRevertMethod(Obj view, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  Obj doc = TagDictGet(font, tag::document);
  if (!doc) return;
  std::string path = StrOf(doc, tag::file);
  if (path.empty()) path = StrOf(doc, tag::importedfile);
  if (path.empty()) return;
  if (!FileExists(path)) {
    const std::string explanation = "The file does not exist on the path stored as a source:\n%S";
    AlertShow(0x20, nullptr, nullptr, nullptr, "Cannot revert to saved file.", &explanation, {path});
    return;
  }
  const std::string revert = "Revert", cancel = "Cancel", lost = "Your current changes will be lost.";
  const std::string name = StrOf(TagDictGet(doc, tag::font) ? TagDictGet(doc, tag::font) : font, tag::name);
  const int answer = AlertShow(0x21, &revert, &cancel, nullptr, "Revert to last version saved?", &lost, {name});
  if (answer != kAlertIdOK) return;
  // Checked again because the file may have gone while the question was on screen.
  if (!FileExists(path)) return;
  SetBusyCursor(true);
  Obj window = Send<sel::MViewGetWindow_t>(view);
  // The window is remembered by handle, not pointer, since opening the file may destroy it; the
  // handle then gives null and the close is skipped.
  const uint32_t fontWindow = window ? ObjectHandle(WinGetTopParent(window, gFontWindowClass)) : 0;
  // The file is opened first: the document and its windows go only once
  // the new copy is open, so a failed open loses nothing.
  const CaughtFailure opened = CatchFailure([&] { OpenDocumentFile(path); });
  if (opened.failed) {
    SetBusyCursor(false);
    RaiseFailure(opened.code, opened.value);
  }
  // The user has agreed to lose the changes, so the old document is marked unchanged before its
  // window is asked to close.
  DocMakeDirty(doc, false);
  if (Obj w = ObjectFromHandle(fontWindow)) Send<sel::MWinClose_t>(w);
  SetBusyCursor(false);
}

void Install() {
  InstallDocumentWindowClasses();
  InstallIconClass();
  InstallModelClasses();
  const ClassIndex c = kClass_VNView;
  SetMethod<sel::Free_t>(c, &FreeView);
  SetMethod<sel::DVSetDocMan_t>(c, &SetDocMan);
  SetMethod<sel::DVGetDocMan_t>(c, &GetDocMan);
  SetMethod<sel::GetUserFlags_t>(c, [](Obj v) { return Flags(v); });
  SetMethod<sel::SetUserFlags_t>(c, [](Obj v, uint32_t f) { SetField<uint32_t>(v->data, kVNViewFlagsOffset, f); });
  SetMethod<sel::ViewDoCharCommand_t>(c, &RunCharCommand);
  SetMethod<sel::DoClearAction_t>(c, &DoClearActionMethod);
  SetNullMethod<sel::PasteChar_t>(c);
  SetNullMethod<sel::ViewGetSetLayerInfo_t>(c);
  SetNullMethod<sel::ViewGetChar_t>(c);
  SetMethod<sel::DoUndo_t>(c, &DoUndoMethod);
  SetMethod<sel::DoRedo_t>(c, &DoRedoMethod);
  SetMethod<sel::DoCut_t>(c, &DoCutMethod);
  SetMethod<sel::DoCopy_t>(c, &DoCopyMethod);
  SetMethod<sel::DoPaste_t>(c, &DoPasteMethod);
  SetMethod<sel::DoClear_t>(c, &DoClearMethod);
  SetMethod<sel::DoCopyWidths_t>(c, &DoCopyWidthsMethod);
  SetMethod<sel::DoGetPart_t>(c, &DoGetPartMethod);
  SetMethod<sel::DoDecompose_t>(c, &DoDecomposeMethod);
  SetMethod<sel::DoSave_t>(c, &DoSaveMethod);
  SetMethod<sel::DoSaveAs_t>(c, &DoSaveAsMethod);
  SetMethod<sel::DoRevert_t>(c, &DoRevertMethod);
  SetMethod<sel::DoPrint_t>(c, &DoPrintMethod);
  // The manager tells its views through their DVSetDocMan.
  SetDocViewSetDocMan([](Obj view, Obj manager) {
    if (view && ObjectRespondsTo(view, sel::DVSetDocMan)) Send<sel::DVSetDocMan_t>(view, manager);
  });
  FontFact();
  SelectionFact();
  RefsChangedName();
}

}  // namespace

// The classes are set up once, but InstallFontCommands sits outside the flag and runs on every
// call.
void InstallDocumentViewClasses() {
  static std::once_flag once;
  std::call_once(once, Install);
  InstallFontCommands();
}

Obj NewDocumentView(ClassIndex cls, const FixRect& frame) { return NewMViewWith(cls, frame); }

// Takes a list, a single object or null and posts a list in each case: one glyph becomes a list of
// one, null an empty list. A list passed in is posted as it is, not copied here.
void PostCharSelection(Obj object) {
  Obj list = object;
  if (!object || !ObjectIsKindOf(object, kClass_MList)) {
    list = Send<sel::NewMList_t>(kClass_MList);
    if (object) MListInsLast(list, object);
  }
  HeldRef hold(list);
  PostFact(SelectionFact(), list);
}

Obj CurrentFont() { return PeekFact(FontFact()); }
// Null covers both no posted selection and a posted object that is not a list. The list is only
// peeked at, so a caller that runs other code meanwhile must hold it, as RunCharCommand does.
Obj CurrentCharSelection() {
  Obj list = PeekFact(SelectionFact());
  return list && ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

void ViewPerformCharCommand(Obj manager, Obj command, Obj glyph) {
  if (!command) return;
  // Held across the perform: a new command nobody holds yet would be freed
  // by the first release inside its DoIt, and its history would keep a dead
  // entry (nothing to undo).  The history takes its own reference; a failed
  // command nobody else holds goes with this hold.
  HeldRef hold(command);
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::DMAttachCharBB_t>(manager, glyph);
    Send<sel::DMCharBBsPush_t>(manager, glyph);
    // Caught so that the pop and detach, in the reverse order of the push and attach, take place
    // even when the command fails; the failure then goes on to the caller.
    const CaughtFailure inner = CatchFailure([&] { Send<sel::DMPerformCommand_t>(manager, command); });
    Send<sel::DMCharBBsPop_t>(manager, glyph);
    Send<sel::DMDetachCharBB_t>(manager, glyph);
    if (inner.failed) RaiseFailure(inner.code, inner.value);
  });
  if (f.failed) RaiseFailure(f.code, f.value);
}

void DocUpdateMenuStates(Obj doc) {
  MMenu* menu = ActiveMenu();
  if (!doc || !menu) return;
  const bool saved = DocIsSaved(doc);
  // A document never saved counts as changed. A new one without an import thus has 40 and 41
  // enabled but 60 disabled, because 60 also needs a saved document or an import file that still
  // exists.
  const bool changed = saved ? DocIsDirty(doc) : true;
  const std::string imported = TagDictKnown(doc, tag::importedfile) ? StrOf(doc, tag::importedfile) : "";
  const bool isImported = !imported.empty() && FileExists(imported);
  menu->SetEnable(40, changed);
  menu->SetEnable(41, changed);
  menu->SetEnable(60, changed && (saved || isImported));
  bool kerning = false;
  if (Obj font = TagDictGet(doc, tag::font)) {
    Obj pairs = TagDictGet(font, tag::kernPairs);
    Obj vertical = TagDictGet(font, tag::vertKernPairs);
    kerning = (pairs && Send<sel::DictGetCount_t>(pairs) > 0) || (vertical && Send<sel::DictGetCount_t>(vertical) > 0);
  }
  menu->SetEnable(585, kerning);
}

void ClearCharOperation(Obj command, intptr_t, int32_t) {
  PathElementCounts counts;
  // Counted before the path is replaced, because the old references decide at the end whether
  // RefsChanged is announced.
  if (Obj old = TagDictGet(command, tag::path)) PathListCountElements(old, &counts);
  const bool hadComponents = counts.components > 0;
  Obj empty = NewCompPathObject();
  {
    HeldRef hold(empty);
    TagDictPutObj(command, tag::path, 0, empty);
  }
  Send<sel::TagDictChanged_t>(command, tag::path);
  Obj font = TagDictGet(command, tag::font);
  // A cleared glyph becomes one em wide, and the width notice is sent only if that differs: a
  // width of 600 in a 1000-unit em becomes 1000 and is announced, while 1000 stays silent.
  const Fixed em = font ? TagDictGetMReal(font, tag::em) : FixedFromInt(kDefaultEm);
  if (TagDictGetMReal(command, tag::width) != em) {
    TagDictPutMReal(command, tag::width, 0, em);
    Send<sel::TagDictChanged_t>(command, tag::width);
  }
  if (TagDictGet(command, tag::hints)) {
    Obj hints = Send<sel::New_t>(kClass_CharHint);
    HeldRef hold(hints);
    TagDictPutObj(command, tag::hints, 0, hints);
    Send<sel::TagDictChanged_t>(command, tag::hints);
  }
  // The screen cache may still hold a preview of the old outline, so it is dropped for this
  // character.
  if (Obj doc = font ? TagDictGet(font, tag::document) : nullptr) {
    if (Obj cache = KipDocGetBMFont(doc, tag::screenCache, 24, false, 2)) {
      bool created = false;
      if (Obj bitmapGlyph = FontGetChar(cache, TagDictGetLong(command, tag::charNum), &created, 0))
        CharDropPreview(bitmapGlyph);
      Send<sel::TrimDict_t>(doc, nullptr);
    }
  }
  if (hadComponents) Send<sel::DictChanged_t>(command, RefsChangedName());
}

void ShowUndoRedo(Obj manager) {
  MMenu* menu = ActiveMenu();
  if (!menu) return;
  Obj undo = manager ? Send<sel::DMCmdStkGetUndoCmd_t>(manager) : nullptr;
  Obj redo = manager ? Send<sel::DMCmdStkGetRedoCmd_t>(manager) : nullptr;
  MenuSetUndoRedo(*menu, undo ? Send<sel::CmdGetNumber_t>(undo) : 0, kUndoItem);
  MenuSetUndoRedo(*menu, redo ? Send<sel::CmdGetNumber_t>(redo) : 0, kRedoItem);
}

void SetUserIdentityRoutine(UserIdentityFn fn) { gIdentity = fn; }

// A registered routine takes over completely. Otherwise the preferences supply the name, and the
// organization comes from the first 260 bytes of record 27, staying as constructed if there is no
// such record.
UserIdentity CurrentUserIdentity() {
  if (gIdentity) return gIdentity();
  UserIdentity id;
  id.identification = "Kipwriter";
  id.name = PrefsGetUserName();
  if (const uint8_t* record = PrefGetPtr(27)) id.organization = PrefsGetText(std::span<const uint8_t>(record, 260));
  return id;
}

bool ProvenanceOmitsIdentity() {
  const uint8_t* record = PrefGetPtr(kProvenancePrefRecord);
  return record && record[kProvenanceOmitOffset] != 0;
}
void SetProvenanceOmitsIdentity(bool omit) {
  if (uint8_t* record = PrefGetPtr(kProvenancePrefRecord)) record[kProvenanceOmitOffset] = omit ? 1 : 0;
}

// Omitting the identity blanks the name and organization but keeps their labels, so the layout
// stays fixed: for a font named A with no notice, the text after the identification is " %Name:
// %Org:  %Font: A %Notice: ".
std::string ProvenanceLine(Obj font) {
  const UserIdentity id = CurrentUserIdentity();
  const bool omit = ProvenanceOmitsIdentity();
  std::string line = id.identification;
  line += " %Name: ";
  if (!omit) line += id.name;
  line += " %Org: ";
  if (!omit) line += id.organization;
  line += " %Font: ";
  if (font) line += StrOf(font, tag::name);
  line += " %Notice: ";
  if (font) line += StrOf(font, tag::Notice);
  return line;
}

void SetFontWinRefreshRoutine(FontWinRefreshFn fn) { gRefresh = fn; }
void SetFontWindowClass(ClassIndex cls) { gFontWindowClass = cls; }
void SetDocumentOpenRoutine(DocumentOpenFn fn) { gOpen = fn; }

void OpenDocumentFile(const std::string& path) {
  // A registered routine comes first, then the running application. With neither, the call raises
  // a failure, which Revert relies on to keep the old document.
  if (gOpen) return gOpen(path);
  if (Application* app = Application::Instance()) return app->OpenFileByPath(QString::fromStdString(path));
  RaiseFailure(kFailNotAvailable, 0);
}

}  // namespace kip
