// Document views (VNView, class 175, an ApexView): the base of the font
// view, the outline view, the bitmap view and the metrics outline view.
//
// A document view adds to ApexView a flags word (bit 0: the view shows
// whole glyphs, so glyph commands act on whole glyphs; clear: it edits
// inside one glyph) and a counted reference to its document manager.  It
// holds the glyph-command runner and the file and edit commands; a
// subclass replaces a command by installing its own method.
//
// Instance data: ApexView's 100 bytes, then the flags (offset 100) and the
// manager (handle, offset 104).
//
// The runner (ViewDoCharCommand): for each glyph of "CharSelection", in
// selection order, one EDictCommand (NewECharCmd with the glyph, the view's
// manager and the menu command number) is handed to the routine (or the
// selector is sent to it) with (command, data, index) and performed, so
// each glyph is one undo step named by the command number.  The progress
// window runs meanwhile (a marquee for one glyph, a bar otherwise); a
// failure (the user's stop included) keeps the glyphs done and passes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr size_t kVNViewFlagsOffset = 100;
constexpr size_t kVNViewDocManOffset = 104;
constexpr int16_t kVNViewSize = 108;
constexpr uint32_t kViewWholeGlyphs = 0x1;

// The per-glyph routine of the runner: (glyph command, data, index).
using CharCommandFn = void (*)(Obj command, intptr_t data, int32_t index);

KIP_SELECTOR(DoClearAction, 884, void(Obj, int32_t))
KIP_SELECTOR(GetUserFlags, 885, uint32_t(Obj))
KIP_SELECTOR(SetUserFlags, 886, void(Obj, uint32_t))
// (function or null, selector sent to the command when no function, data,
// menu command number); the selector's signature is that of CharCommandFn.
KIP_SELECTOR(ViewDoCharCommand, 887, void(Obj, CharCommandFn, Selector, intptr_t, int32_t))
// Hook of paste: (clipboard glyph, glyph command); VNView answers 0.
KIP_SELECTOR(PasteChar, 888, int32_t(Obj, Obj, Obj))
// Hook (view, layer index, uint32_t* flags or 0): the layer's flags (bit 0
// shown) and 1 when the view has that layer; VNView answers 0 (the outline
// view implements it).
KIP_SELECTOR(ViewGetSetLayerInfo, 889, int32_t(Obj, intptr_t, intptr_t))
// Hook: the glyph the view shows; VNView answers none.
KIP_SELECTOR(ViewGetChar, 890, Obj(Obj))
KIP_SELECTOR(DVGetDocMan, 891, Obj(Obj))
KIP_SELECTOR(DVSetDocMan, 892, void(Obj, Obj))

// Menu commands of VNView (responder commands: receiver, argument,
// modifiers).  Menu numbers: 120 Undo, 130 Redo, 140 Cut, 150 Copy,
// 160 Paste, 170 Clear, 180 Copy widths, 190 Copy component, 200
// Decompose, 40 Save, 50 Save as, 60 Revert, 100 Print.
KIP_SELECTOR(DoUndo, 893, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoRedo, 894, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoCut, 895, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoCopy, 896, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoPaste, 897, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoClear, 898, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoCopyWidths, 899, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoGetPart, 900, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoDecompose, 901, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSave, 902, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSaveAs, 903, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoRevert, 904, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoPrint, 905, void(Obj, int32_t, int16_t))

// Installs VNView (and the view classes below it).  Idempotent.
void InstallDocumentViewClasses();

// A new view of the class (VNView or a descendant) with the frame: the
// ApexView made by the class's parent chain, flags 0, no manager.
Obj NewDocumentView(ClassIndex cls, const FixRect& frame);

inline Obj DVGetDocMan(Obj view) { return Send<sel::DVGetDocMan_t>(view); }
inline void DVSetDocMan(Obj view, Obj manager) { Send<sel::DVSetDocMan_t>(view, manager); }
inline uint32_t GetUserFlags(Obj view) { return Send<sel::GetUserFlags_t>(view); }
inline void SetUserFlags(Obj view, uint32_t flags) { Send<sel::SetUserFlags_t>(view, flags); }
inline void ViewDoCharCommand(Obj view, CharCommandFn fn, intptr_t data, int32_t number) {
  Send<sel::ViewDoCharCommand_t>(view, fn, 0, data, number);
}

// Posts "CharSelection": a list unchanged, any other object alone in a new
// list, none as a new empty list.
void PostCharSelection(Obj object);
// The facts the commands read: "Font" and "CharSelection" (PeekFact).
Obj CurrentFont();
Obj CurrentCharSelection();

// Performs a prepared command for one glyph on its own history (attach,
// push, perform, pop, detach), holding it meanwhile (a new command nobody
// holds yet is kept by the history); a failed command nobody else holds is
// freed.
void ViewPerformCharCommand(Obj manager, Obj command, Obj glyph);

// Edit > Undo and Redo (120, 130) as the manager's current history shows
// them: named after the command they take back or do again, enabled exactly
// then; without a manager, Can't Undo and Can't Redo.
void ShowUndoRedo(Obj manager);

// The enabling of Save (40), Save all (41), Revert (60) and Clear kerning
// (585) for a document; nothing without one.
void DocUpdateMenuStates(Obj document);

// The per-glyph clear: empty outline, width = em, empty hints, the cached
// preview dropped; "RefsChanged" when it held component references.
void ClearCharOperation(Obj command, intptr_t data, int32_t index);

// The provenance line the copy adds to the notice trail (identification,
// " %Name: ", name, " %Org: ", organization, " %Font: ", font name,
// " %Notice: " and the notice).  Name and organization are left empty when
// the user asked for that (preference record kProvenancePrefRecord, byte
// kProvenanceOmitOffset non-zero).  Never holds a licence key or serial.
struct UserIdentity {
  std::string identification, name, organization;
};
using UserIdentityFn = UserIdentity (*)();
void SetUserIdentityRoutine(UserIdentityFn fn);  // null: the preferences' own
UserIdentity CurrentUserIdentity();
std::string ProvenanceLine(Obj font);
constexpr int kProvenancePrefRecord = 47;  // general preferences
// A reserved byte of the record (27 is the Preferences dialog's masking check).
constexpr int kProvenanceOmitOffset = 30;  // non-zero: leave out name and organization

// The font window refresh that Save sends (the font window issue installs
// it): (font, update title, recount, redraw, recount with the dictionary).
using FontWinRefreshFn = void (*)(Obj font, bool title, bool recount, bool redraw, bool recountDict);
void SetFontWinRefreshRoutine(FontWinRefreshFn fn);

// Whether the provenance line leaves out name and organization (the
// preference), and setting it.
bool ProvenanceOmitsIdentity();
void SetProvenanceOmitsIdentity(bool omit);

// How Revert opens the file again: the installed routine, else the
// shell's open (Application::OpenFileByPath); with neither, failure 10009.
// A failure leaves the open document and its windows as they were.
using DocumentOpenFn = void (*)(const std::string& path);
void SetDocumentOpenRoutine(DocumentOpenFn fn);
void OpenDocumentFile(const std::string& path);

// The font window class that Revert closes (WinGetTopParent kind); the font
// window issue sets its own class.  Default VNWindow (the top of the tree).
void SetFontWindowClass(ClassIndex cls);

}  // namespace kip
