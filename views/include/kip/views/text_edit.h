// Text fields inside the editor's own views, and the modal window.
//
// MTxtEdit (class 190, an Object) owns one QLineEdit lying over a view: a
// child of the owner window's host (of a MetricsTextView's own control
// widget for those), placed from the current port's user-to-device
// rectangle.  It keeps the flags word below, the length limit and a
// tooltip; texts go both ways as UTF-8 (invalid UTF-8 is taken in code page
// 1252).  An event filter routes the field's input into the view tree: a
// left press first makes the owner view the first responder and gives it
// MRespMouseDown (click count 1) at the window point, then the field takes
// it; every key goes to the field and then, as the same key, to the
// window's host, so the owner's MRespKeyDown sees it.  Focus lost to the
// MDI area comes back to the field.
//
// TextEditView (191, an ApexView) makes its field at its window's first
// become-key and forwards to it; it keeps the edit bounds, the flags, the
// length limit (default 100) and a changed flag (keys, cut, paste, delete
// raise it; set text lowers it).  Before the field exists, set text does
// nothing and get text answers empty; bounds, flags and limit are stored
// and used when the field is made.
//
// ModalWindow (129, an ApexWindow) hands becoming and resigning key to
// every view it holds (ViewTreePerform).  Its host is a top-level widget
// run application-modal by RunModal.
#pragma once

#include <cstdint>
#include <string>

#include "kip/platform/view.h"
#include "kip/runtime/object.h"

class QLineEdit;
class QWidget;

namespace kip {

// ---- MTxtEdit flags ----
enum TextEditFlags : uint32_t {
  kTEDigitsOnly = 0x4,     // digits, "+", "-" and "."
  kTESunken = 0x20,        // a framed (sunken) field
  kTECenter = 0x40,
  kTELeft = 0x80,
  kTERight = 0x100,
  kTEActive = 0x200,       // set by MTEActivate, cleared by MTEDeactivate
  kTEDefaultFont = 0x800,  // the system font instead of the label font
};
constexpr uint32_t kTEAlignMask = kTECenter | kTELeft | kTERight;

// Largest text in the buffer forms: 260 bytes with the terminator (C form),
// a length byte and 255 bytes (length-byte form).
constexpr int32_t kTECFormSize = 260;
constexpr int32_t kTEPFormMax = 255;
// Qt's own largest length limit (a limit of 0 keeps it).
constexpr int32_t kTEMaxLimit = 32767;
// The view's default length limit.
constexpr int16_t kTEDefaultMaxLen = 100;

// TextEditView instance layout after ApexView's 100 bytes.
constexpr size_t kTEViewControlOffset = 100;  // MTxtEdit handle
constexpr size_t kTEViewBoundsOffset = 104;   // FixRect
constexpr size_t kTEViewFlagsOffset = 120;    // u32
constexpr size_t kTEViewMaxLenOffset = 124;   // i16
constexpr size_t kTEViewChangedOffset = 126;  // u8
constexpr int16_t kTextEditViewSize = 128;

// ---- MTxtEdit (plain functions: only the view and its subclasses call them) ----
// Makes the object and its field over rect (user coordinates of the current
// port; the caller has focused the owner view); raises -108 when there is
// no widget to put the field in.  Reference count 0.
Obj NewMTE(const FixRect& rect, uint32_t flags, int32_t maxLength, Obj owner);
QLineEdit* MTEField(Obj te);
void MTESetRect(Obj te, const FixRect& rect);
// text: C form (zero-terminated, any length) or a length byte and at most
// that many bytes (the text also ends at a zero byte, so a length byte
// larger than the data stops at the data's terminator).  None changes
// nothing; an empty text empties the field.
void MTESetText(Obj te, const char* text, bool cForm);
// The whole text in UTF-8.
std::string MTEText(Obj te);
// With a buffer: the text in the C form (at most 260 bytes with the
// terminator) or the length-byte form (at most 255 bytes), cut at a code
// point boundary; *outLength the whole text's UTF-8 length.  Without a
// buffer: *outLength the number of UTF-16 units.
void MTEGetText(Obj te, char* buffer, int32_t* outLength, bool cForm);
void MTEGetSelection(Obj te, int16_t* start, int16_t* end);
void MTESetSelection(Obj te, int16_t start, int16_t end);
void MTESetMaxLen(Obj te, int32_t n);
int32_t MTEGetMaxLen(Obj te);
uint32_t MTEGetFlags(Obj te);
void MTESetFlags(Obj te, uint32_t flags);
// 0x40, 0x80 or 0x100; anything else changes nothing.  The field stays.
void MTESetJustify(Obj te, uint32_t alignment);
void MTEActivate(Obj te);
void MTEDeactivate(Obj te);
bool MTEIsActive(Obj te);
void MTECut(Obj te);
void MTECopy(Obj te);
void MTEPaste(Obj te);
void MTEDelete(Obj te);
// (x, y) in global screen pixels as 16.16, rounded.
bool MTEPtInContent(Obj te, Fixed x, Fixed y);
void MTEAddToolTip(Obj te, const char16_t* text);
// The delay before a field's tip shows and before it shows again (ms).
constexpr int kTEToolTipDelayMs = 1000;

// ---- TextEditView selectors ----
KIP_SELECTOR(NewTextEditView, 1047, Obj(ClassIndex, const FixRect*, const FixRect*, uint32_t))
KIP_SELECTOR(TEViewAllocated, 1048, bool(Obj))
KIP_SELECTOR(TEViewActivate, 1049, void(Obj))
KIP_SELECTOR(TEViewCut, 1050, void(Obj))
KIP_SELECTOR(TEViewCopy, 1051, void(Obj))
KIP_SELECTOR(TEViewDeactivate, 1052, void(Obj))
KIP_SELECTOR(TEViewDelete, 1053, void(Obj))
KIP_SELECTOR(TEViewHasChanged, 1054, bool(Obj))
KIP_SELECTOR(TEViewIsActive, 1055, bool(Obj))
KIP_SELECTOR(TEViewGetSelection, 1056, void(Obj, int16_t*, int16_t*))
KIP_SELECTOR(TEViewGetText, 1057, void(Obj, char*, int32_t*, bool))
KIP_SELECTOR(TEViewPaste, 1058, void(Obj))
KIP_SELECTOR(TEViewSetEditBounds, 1059, void(Obj, const FixRect*))
KIP_SELECTOR(TEViewSetJustify, 1060, void(Obj, uint32_t))
KIP_SELECTOR(TEViewSetSelection, 1061, void(Obj, int16_t, int16_t))
KIP_SELECTOR(TEViewSetText, 1062, void(Obj, const char*, bool))
KIP_SELECTOR(TEViewSetMaxLen, 1063, void(Obj, int32_t))
KIP_SELECTOR(TEViewGetFlags, 1064, uint32_t(Obj))
KIP_SELECTOR(TEViewSetFlags, 1065, void(Obj, uint32_t))
KIP_SELECTOR(TEViewAddToolTip, 1066, void(Obj, const char16_t*))

// ---- ModalWindow ----
KIP_SELECTOR(NewModalWindow, 1067, Obj(ClassIndex))

// Installs MTxtEdit, TextEditView and ModalWindow (and the windows and
// controls).  Idempotent.
void InstallTextEditClasses();

inline Obj NewTextEditViewWith(ClassIndex cls, const FixRect& frame, const FixRect& bounds, uint32_t flags) {
  return Send<sel::NewTextEditView_t>(cls, &frame, &bounds, flags);
}
// The view's whole text in UTF-8 (empty before its field exists): callers
// that write a text back use this, never the fixed buffer forms.
std::string TEViewText(Obj view);
// The view's field, none before its first become-key.
Obj TEViewControl(Obj view);

// Sends the selector to the view when its class implements it, then to its
// subviews in list order, depth first.  None does nothing.
void ViewTreePerform(Obj view, Selector selector);

// Runs a modal window's loop (the shell's when there is one): shows its
// host application-modal and answers the code StopModal gave (0 when the
// host went first).
int RunModal(Obj window);
void StopModal(int code);

}  // namespace kip
