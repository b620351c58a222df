// Text helpers of the dialog layer, all without a window system: the
// circular list of text entries (PtrList), the filters that rebuild typed
// number texts, the stepping of number fields, the records behind combo-box
// entries (ComboItem) with their look-ups, keyboard stepping, type-ahead and
// completion, and the splitting of list texts.
//
// Texts are UTF-8 unless a routine says UTF-16.  Every routine takes hostile
// input: lengths are bounded by the caller's sizes, never by a terminator
// alone, and nothing is cut inside a code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

// ---- PtrList: a circular doubly linked list with a sentinel ----
//
// The sentinel is a node whose data is null; an empty list's sentinel points
// to itself both ways.  Entries are their own nodes (data == the entry) and
// carry an allocated zero-terminated text (or none) and a 32-bit value.
// Entries and sentinels are allocated on the C heap; the makers answer null
// when memory runs out.
struct PtrNode {
  void* data;
  PtrNode* next;
  PtrNode* previous;
};
struct PtrEntry : PtrNode {
  char* text;     // malloc'ed, or null
  int32_t value;
};
using PtrList = PtrNode;

PtrList* PtrListNew();
// A new list of copies (text and value) of the source's entries, in order;
// an empty list for a null source; null when memory runs out.
PtrList* PtrListCopy(const PtrList* source);
// Unlinks and frees every entry, then the sentinel.  Null does nothing.
void PtrListFree(PtrList* list);
// An entry holding a copy of the whole text (none for null).
PtrEntry* PtrEntryNew(const char* text, int32_t value);
// An entry holding a copy of the first length bytes (no text for a null
// text or a length of 0 or less).
PtrEntry* PtrEntryNewPrefix(const char* text, ptrdiff_t length, int32_t value);
// With a text address: the entry's text becomes a copy of *text (none when
// *text is null); with a value address: the value is stored.  False when
// memory ran out (the old text is then kept).
bool PtrEntrySet(PtrEntry* entry, const char* const* text, const int32_t* value);
void PtrEntryFree(PtrEntry* entry);
// Links entry before position, or at the end when position is null.  A null
// entry does nothing.
void PtrListInsertBefore(PtrList* list, PtrEntry* entry, PtrNode* position);
// Inserts a copy of entry (an empty entry with value 0 for null) before
// position or at the end; answers the new entry, null when memory ran out.
PtrEntry* PtrListAppendCopy(PtrList* list, const PtrEntry* entry, PtrNode* position);
PtrEntry* PtrListUnlink(PtrEntry* entry);
// The data of the n-th entry from 0; null past the end or for a negative n.
void* PtrListNth(const PtrList* list, long n);
PtrEntry* PtrListFindValue(const PtrList* list, int32_t value);
size_t PtrListCount(const PtrList* list);

// ---- number filters (UTF-16, in place) ----
//
// text is a buffer of size code units holding a zero-terminated typed text
// (it need not be terminated: at most size units are read).  unit is the
// unit text, read up to its zero or unitSize - 1 units.  Each answers the
// new length plus 1, or 0 (text unchanged) when text is null or size or
// unitSize is 0 or has all bits set.
int FilterIntegerText(char16_t* text, size_t size, const char16_t* unit, size_t unitSize,
                      bool allowSign);
// The integer filter before the first point, then (when decimals > 0) the
// point and at most decimals digits.  point is the decimal point to keep
// ('.' or the user's separator).
int FilterFixedText(char16_t* text, size_t size, const char16_t* unit, size_t unitSize,
                    bool allowSign, int decimals, char16_t point = u'.');
// Keeps 0-9, A-F and a-f.
int FilterHexText(char16_t* text, size_t size, const char16_t* unit, size_t unitSize);

// The kind of number a field holds (the item kinds of the dialog layer).
enum class NumberFieldKind { kFixed = 5, kHex = 7, kInteger = 9 };

// A field's text rebuilt from what was typed, with the caret.
struct NumberEdit {
  std::u16string text;
  int caret = 0;
};
// Rebuilds a number field's text: the filter of the kind over the current
// text (working buffer: its length + the unit's + 1, plus decimals for a
// fixed field), then the caret at the same distance from the end as before,
// never inside the unit text at the end.
NumberEdit RebuildNumberText(NumberFieldKind kind, std::u16string_view current, int caret,
                             std::u16string_view unit, bool allowSign, int decimals,
                             char16_t point = u'.');

// Steps a number field by delta: the field's text (without its unit) is
// parsed by kind; false when it is not a valid number.  The sum is formed in
// 64 bits (floating point for a fixed field), limited to maximum, then to
// minimum.  Integer text "%d", hexadecimal "%x", fixed: decimals (0-9)
// digits with up to that many trailing zeros removed, and the point when all
// went.  *value receives the new value (16.16 for a fixed field).
bool SpinStepNumber(NumberFieldKind kind, const std::string& text, int32_t delta, int32_t minimum,
                    int32_t maximum, int decimals, std::string* out, int32_t* value);

// The longest text a number field of this range may hold (its length limit,
// without the unit): the longer decimal (or hexadecimal) text of the limits,
// plus decimals + 1 for a fixed field with decimals.
size_t NumberFieldLength(NumberFieldKind kind, int32_t minimum, int32_t maximum, int decimals);

// A fixed value rounded to decimals (printed with as many decimals and read
// back), as a description stores it.
int32_t FixRoundToDecimals(int32_t value, int decimals);

// ---- list texts ----

// The lines of a list text: lines end with LF, CR or CR LF; empty lines are
// skipped.
std::vector<std::string> SplitListText(std::string_view text);
// The extra entries of a popup, separated by "|" (empty ones are skipped).
std::vector<std::string> SplitExtraEntries(std::string_view text);
// The first bytes of text that fit in limit bytes, never cut inside a UTF-8
// sequence (a fixed slot's copy).
std::string CutUtf8(std::string_view text, size_t limit);

// ---- combo items ----
//
// The record behind each entry of a combo box or popup.
struct ComboItem {
  bool enabled = false;
  bool separator = false;
  int32_t picture = 0;  // number of a "PNG" resource, 0 none
  int32_t value = 0;
  std::string label;
};
// An entry made from a description: "%-%" is a separator; otherwise the
// label, optionally followed by "|" and the decimal number of a "PNG"
// resource (a number that does not read leaves no picture).  The caller's
// text is never written.  enabled stays false.
ComboItem ComboItemFromDescription(std::string_view description);
// A separator, a disabled entry or an index out of range.
bool ComboItemSkippable(const std::vector<ComboItem>& items, int index);

// Case-insensitive comparisons used by the look-ups (ASCII letters folded;
// other bytes compare as they are).
bool LabelEqualsIgnoringCase(std::string_view a, std::string_view b);
bool LabelStartsIgnoringCase(std::string_view label, std::string_view prefix);
int LabelCompareIgnoringCase(std::string_view a, std::string_view b);

// The first entry from start (-1 means 0) whose label equals text / begins
// with text (ignoring case) / whose value is value; -1 when none, for an
// empty text and for a start past the end.
int ComboFindLabel(const std::vector<ComboItem>& items, int start, std::string_view text);
int ComboFindPrefix(const std::vector<ComboItem>& items, int start, std::string_view text);
int ComboFindValue(const std::vector<ComboItem>& items, int start, int32_t value);

// An arrow key in a drop-down list: one step from current (backwards for a
// negative direction, not past either end), then on over skippable entries.
// Answers the entry to select, or current when no allowed entry lies that way.
int ComboStepAllowed(const std::vector<ComboItem>& items, int current, int direction);

// Type-ahead of a drop-down list: a typed text restarted after more than
// 500 ms or 100 characters.
class ComboTypeAhead {
 public:
  static constexpr int64_t kRestartMs = 500;
  static constexpr size_t kMaxTyped = 100;
  // A typed character (UTF-8 of one code point) at time nowMs; answers the
  // entry to select, or -1 when nothing matches.  The search starts at the
  // current selection (one after it when the text was just restarted) and
  // then from the first entry; separators and disabled entries are passed
  // over.
  int Key(const std::vector<ComboItem>& items, int current, std::string_view character,
          int64_t nowMs);
  const std::string& typed() const { return typed_; }
  void Reset() { typed_.clear(); last_ = 0; started_ = false; }

 private:
  std::string typed_;
  int64_t last_ = 0;
  bool started_ = false;
};

// The edit field of an editable combo box as completion sees it.
struct ComboEditState {
  std::string text;
  int selectionStart = 0;  // byte offsets
  int selectionEnd = 0;
  int selected = -1;       // the combo box's selected entry
};
// A printable character typed into the field: the text up to the selection
// start plus the character is looked up as a prefix; a match selects the
// entry and completes the text with the rest of its label, selecting the
// completed part; no match clears the selection and puts the caret at the
// end of the typed text.
void ComboAutoCompleteChar(const std::vector<ComboItem>& items, ComboEditState& state,
                           std::string_view character);
// Backspace as the edit field does it: the selection, or else the
// character before the caret, is deleted; the caret stays where the
// deletion began and the combo selection is cleared.  Answers the entry a
// prefix search of the remaining text finds (for scrolling the list), or -1.
int ComboAutoCompleteBackspace(const std::vector<ComboItem>& items, ComboEditState& state);
// Enter: with nothing selected a whole label typed in any case becomes the
// label as stored; with an entry selected its label.  The whole text is
// selected.
void ComboAutoCompleteEnter(const std::vector<ComboItem>& items, ComboEditState& state);
// When the text equals a label ignoring case, answers the label as stored
// (and true); the field then takes it.
bool ComboFixCase(const std::vector<ComboItem>& items, std::string& text);

}  // namespace kip
