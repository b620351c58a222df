/*
 * Supplies the logic behind dialog controls: a linked list of text entries, filters and steppers
 * for number fields, text splitting, and the matching used by combo boxes. The list is a ring
 * whose head is a node too, so linking needs no special case at either end, and its functions
 * report failed allocation by null or false. Number text is filtered in place by field kind and
 * given its unit again, after which RebuildNumberText repositions the caret; fixed values are
 * 16.16 integers. The combo functions work on the caller's items and answer indices, with -1 for
 * no match in the searches. Between keystrokes, state lives only in ComboTypeAhead and the
 * caller's ComboEditState.
 */
#include "kip/runtime/dialog_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kip/runtime/stream_text.h"
#include "kip/runtime/utf.h"

namespace kip {

// ---- PtrList ----

PtrList* PtrListNew() {
  auto* list = static_cast<PtrList*>(std::malloc(sizeof(PtrList)));
  if (!list) return nullptr;
  list->data = nullptr;
  // An empty list points at itself in both directions, and walks end when they come back to the
  // head.
  list->next = list;
  list->previous = list;
  return list;
}

// Always adds a terminator, so a length of 0 yields an allocated empty string.
static char* DupBytes(const char* text, size_t length) {
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

static PtrEntry* EntryAlloc(int32_t value) {
  auto* entry = static_cast<PtrEntry*>(std::malloc(sizeof(PtrEntry)));
  if (!entry) return nullptr;
  // The data pointer refers to the entry itself, so PtrListNth, which answers node->data, yields
  // the entry. The self links let PtrListUnlink accept an entry that is in no list.
  entry->data = entry;
  entry->next = entry;
  entry->previous = entry;
  entry->text = nullptr;
  entry->value = value;
  return entry;
}

PtrEntry* PtrEntryNew(const char* text, int32_t value) {
  return PtrEntryNewPrefix(text, text ? static_cast<ptrdiff_t>(std::strlen(text)) : 0, value);
}

// Takes exactly length bytes without looking for a terminator, so the caller must have that many.
// Null text or a length of 0 or less gives an entry whose text is null, not empty.
PtrEntry* PtrEntryNewPrefix(const char* text, ptrdiff_t length, int32_t value) {
  PtrEntry* entry = EntryAlloc(value);
  if (!entry) return nullptr;
  if (text && length > 0) {
    entry->text = DupBytes(text, static_cast<size_t>(length));
    if (!entry->text) {
      std::free(entry);
      return nullptr;
    }
  }
  return entry;
}

// Both arguments are optional: a null text pointer keeps the old text, while a pointer to null
// clears it.
bool PtrEntrySet(PtrEntry* entry, const char* const* text, const int32_t* value) {
  if (!entry) return false;
  if (text) {
    char* copy = nullptr;
    if (*text) {
      // The copy is made before the old text is freed, so a failed allocation leaves the entry as
      // it was and the new text may lie inside the old one.
      copy = DupBytes(*text, std::strlen(*text));
      if (!copy) return false;
    }
    std::free(entry->text);
    entry->text = copy;
  }
  if (value) entry->value = *value;
  return true;
}

// Does not touch the neighbours, so an entry that is in a list must be unlinked first.
void PtrEntryFree(PtrEntry* entry) {
  if (!entry) return;
  std::free(entry->text);
  std::free(entry);
}

void PtrListInsertBefore(PtrList* list, PtrEntry* entry, PtrNode* position) {
  if (!list || !entry) return;
  // A null position means the head, and before the head of a ring is the end of the list.
  PtrNode* before = position ? position : list;
  entry->next = before;
  entry->previous = before->previous;
  // Must come before the next line, because the old neighbour is reached through before->previous.
  before->previous->next = entry;
  before->previous = entry;
}

// The list owns the returned copy and the source stays with its owner. A null entry appends a
// blank one with value 0.
PtrEntry* PtrListAppendCopy(PtrList* list, const PtrEntry* entry, PtrNode* position) {
  if (!list) return nullptr;
  PtrEntry* copy = entry ? PtrEntryNew(entry->text, entry->value) : PtrEntryNew(nullptr, 0);
  if (!copy) return nullptr;
  PtrListInsertBefore(list, copy, position);
  return copy;
}

PtrEntry* PtrListUnlink(PtrEntry* entry) {
  if (!entry) return nullptr;
  entry->previous->next = entry->next;
  entry->next->previous = entry->previous;
  // Pointing the entry at itself makes a second unlink harmless. From here on the caller owns it.
  entry->next = entry;
  entry->previous = entry;
  return entry;
}

// A null source gives an empty list. If an entry cannot be copied, the partial list is freed and
// null is answered, so a short copy is never returned.
PtrList* PtrListCopy(const PtrList* source) {
  PtrList* list = PtrListNew();
  if (!list || !source) return list;
  for (const PtrNode* n = source->next; n != source; n = n->next) {
    if (!PtrListAppendCopy(list, static_cast<const PtrEntry*>(n), nullptr)) {
      PtrListFree(list);
      return nullptr;
    }
  }
  return list;
}

void PtrListFree(PtrList* list) {
  if (!list) return;
  while (list->next != list) PtrEntryFree(PtrListUnlink(static_cast<PtrEntry*>(list->next)));
  std::free(list);
}

// Counts from 0, walking from the front. A negative n or one past the end gives null.
void* PtrListNth(const PtrList* list, long n) {
  if (!list || n < 0) return nullptr;
  for (const PtrNode* node = list->next; node != list; node = node->next) {
    if (n-- == 0) return node->data;
  }
  return nullptr;
}

PtrEntry* PtrListFindValue(const PtrList* list, int32_t value) {
  if (!list) return nullptr;
  for (PtrNode* node = list->next; node != list; node = node->next) {
    auto* entry = static_cast<PtrEntry*>(node);
    if (entry->value == value) return entry;
  }
  return nullptr;
}

size_t PtrListCount(const PtrList* list) {
  size_t count = 0;
  if (list)
    for (const PtrNode* node = list->next; node != list; node = node->next) ++count;
  return count;
}

// ---- number filters ----

namespace {

// Zero leaves no room for a terminator; the largest size_t, which is what -1 converts to, is
// refused as well.
bool BadSize(size_t size) { return size == 0 || size == std::numeric_limits<size_t>::max(); }

// Stops at size, so a buffer without a terminator is not read past its end.
size_t BoundedLength(const char16_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) ++n;
  return n;
}

// Copies the filtered text back and appends the unit; answers length + 1.
int Finish(char16_t* text, size_t size, const std::u16string& kept, const char16_t* unit,
           size_t unitSize) {
  size_t out = 0;
  for (char16_t c : kept) {
    // One place is always held back for the terminator. With size 5, kept "123" and unit "mm", the
    // result is "123m" and the answer is 5.
    if (out + 1 >= size) break;
    text[out++] = c;
  }
  if (unit) {
    for (size_t i = 0; i + 1 < unitSize && unit[i] && out + 1 < size; ++i) text[out++] = unit[i];
  }
  text[out] = 0;
  return static_cast<int>(out + 1);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Keeps a leading '-' of the text's `length` characters when signs are
// allowed and the buffer holds more than the terminator; returns where the
// digits start.
size_t KeepSign(const char16_t* text, size_t size, size_t length, bool allowSign,
                std::u16string& kept) {
  // Only the first character can be a sign; a later '-' is dropped along with the other characters
  // that are not digits.
  if (allowSign && size > 1 && length > 0 && text[0] == u'-') {
    kept.push_back(u'-');
    return 1;
  }
  return 0;
}

}  // namespace

int FilterIntegerText(char16_t* text, size_t size, const char16_t* unit, size_t unitSize,
                      bool allowSign) {
  // An answer of 0 means the arguments were refused and the text is untouched. Any other answer
  // counts the terminator, so even an emptied text gives 1.
  if (!text || BadSize(size) || BadSize(unitSize)) return 0;
  const size_t length = BoundedLength(text, size);
  std::u16string kept;
  size_t i = KeepSign(text, size, length, allowSign, kept);
  for (; i < length; ++i)
    if (IsDigit(text[i])) kept.push_back(text[i]);
  // The letters of an earlier unit were filtered out above, so adding the unit does not double it:
  // "12a3 pt" with unit " pt" becomes "123 pt".
  return Finish(text, size, kept, unit, unitSize);
}

int FilterFixedText(char16_t* text, size_t size, const char16_t* unit, size_t unitSize,
                    bool allowSign, int decimals, char16_t point) {
  if (!text || BadSize(size) || BadSize(unitSize)) return 0;
  const size_t length = BoundedLength(text, size);
  std::u16string kept;
  size_t i = KeepSign(text, size, length, allowSign, kept);
  for (; i < length && text[i] != point; ++i)
    if (IsDigit(text[i])) kept.push_back(text[i]);
  // With no decimals allowed, the point and everything after it are dropped.
  if (i < length && decimals > 0) {
    // The point is kept even when no digit follows yet, so "5." survives while the user is still
    // typing.
    kept.push_back(point);
    int taken = 0;
    // Further points are skipped without counting as digits. With two decimals and signs allowed,
    // "-1.2.345" becomes "-1.23".
    for (++i; i < length && taken < decimals; ++i) {
      if (IsDigit(text[i])) {
        kept.push_back(text[i]);
        ++taken;
      }
    }
  }
  return Finish(text, size, kept, unit, unitSize);
}

int FilterHexText(char16_t* text, size_t size, const char16_t* unit, size_t unitSize) {
  if (!text || BadSize(size) || BadSize(unitSize)) return 0;
  const size_t length = BoundedLength(text, size);
  std::u16string kept;
  for (size_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    // The case of the letters is kept, and a sign is not accepted.
    if (IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')) kept.push_back(c);
  }
  return Finish(text, size, kept, unit, unitSize);
}

NumberEdit RebuildNumberText(NumberFieldKind kind, std::u16string_view current, int caret,
                             std::u16string_view unit, bool allowSign, int decimals,
                             char16_t point) {
  decimals = std::clamp(decimals, 0, 9);
  // The filters only remove characters from the current text, so this length plus the unit and the
  // terminator means nothing is cut off.
  size_t size = current.size() + unit.size() + 1;
  if (kind == NumberFieldKind::kFixed) size += static_cast<size_t>(decimals);
  std::u16string buffer(size, u'\0');
  std::copy(current.begin(), current.end(), buffer.begin());
  std::u16string unitZ(unit);
  const size_t unitSize = unitZ.size() + 1;
  int n = 0;
  switch (kind) {
    case NumberFieldKind::kFixed:
      n = FilterFixedText(buffer.data(), size, unitZ.c_str(), unitSize, allowSign, decimals, point);
      break;
    case NumberFieldKind::kHex:
      n = FilterHexText(buffer.data(), size, unitZ.c_str(), unitSize);
      break;
    case NumberFieldKind::kInteger:
      n = FilterIntegerText(buffer.data(), size, unitZ.c_str(), unitSize, allowSign);
      break;
  }
  NumberEdit edit;
  edit.text.assign(buffer.data(), n > 0 ? static_cast<size_t>(n - 1) : 0);
  const int oldLength = static_cast<int>(current.size());
  // The caret is remembered by its distance from the end, so characters removed before it do not
  // shift it. In "12x3 pt" with the caret after the x, the distance is 4, which puts it between 2
  // and 3 in "123 pt".
  const int fromEnd = std::clamp(oldLength - caret, 0, oldLength);
  const int newLength = static_cast<int>(edit.text.size());
  int newCaret = newLength - fromEnd;
  const int unitStart = newLength - static_cast<int>(std::min(unit.size(), edit.text.size()));
  // Keeps the caret out of the unit. Typing 6 at the end of "5 pt" gives "56 pt", and the caret
  // goes to 2, just before the unit.
  newCaret = std::clamp(newCaret, 0, unitStart);
  edit.caret = newCaret;
  return edit;
}

// Both out and value may be null. When the text cannot be parsed the answer is false and neither
// is written.
bool SpinStepNumber(NumberFieldKind kind, const std::string& text, int32_t delta, int32_t minimum,
                    int32_t maximum, int decimals, std::string* out, int32_t* value) {
  int32_t read = 0;
  char buffer[64];
  switch (kind) {
    case NumberFieldKind::kInteger: {
      if (!ParseLongField(text, &read)) return false;
      // The sum is formed in 64 bits, so stepping near the ends of the 32-bit range cannot
      // overflow before the limits apply.
      int64_t v = static_cast<int64_t>(read) + delta;
      v = std::min<int64_t>(v, maximum);
      v = std::max<int64_t>(v, minimum);
      if (value) *value = static_cast<int32_t>(v);
      std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(v));
      if (out) *out = buffer;
      return true;
    }
    case NumberFieldKind::kHex: {
      if (!ParseHexField(text, &read)) return false;
      int64_t v = static_cast<int64_t>(read) + delta;
      v = std::min<int64_t>(v, maximum);
      v = std::max<int64_t>(v, minimum);
      if (value) *value = static_cast<int32_t>(v);
      // A negative value is shown as its 32-bit pattern, so -1 reads ffffffff.
      std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(static_cast<int32_t>(v)));
      if (out) *out = buffer;
      return true;
    }
    case NumberFieldKind::kFixed: {
      if (!ParseFixField(text, &read)) return false;
      // The delta counts whole units, while the limits and the parsed value are in 1/65536. "1.5"
      // stepped by 1 gives 2.5, stored as 163840.
      double v = read / 65536.0 + delta;
      v = std::min(v, maximum / 65536.0);
      v = std::max(v, minimum / 65536.0);
      const double scaled = std::nearbyint(v * 65536.0);
      // Clamped before the cast, because converting a double outside the int32_t range is
      // undefined.
      const int32_t fix = static_cast<int32_t>(
          std::clamp(scaled, -2147483648.0, 2147483647.0));
      if (value) *value = fix;
      const int n = std::clamp(decimals, 0, 9);
      std::snprintf(buffer, sizeof buffer, "%1.*f", n, fix / 65536.0);
      std::string shown = buffer;
      if (n > 0) {
        int removed = 0;
        // At most n zeros are removed, so only decimals are trimmed: with two decimals "10.00"
        // loses two zeros and then the point, and "10" keeps its own zero.
        while (removed < n && !shown.empty() && shown.back() == '0') {
          shown.pop_back();
          ++removed;
        }
        if (removed == n && !shown.empty() && shown.back() == '.') shown.pop_back();
      }
      // Has to follow the trimming, which looks for '.' and not for the user's decimal character.
      TextToUserDecimal(shown);
      if (out) *out = shown;
      return true;
    }
  }
  return false;
}

size_t NumberFieldLength(NumberFieldKind kind, int32_t minimum, int32_t maximum, int decimals) {
  char a[32], b[32];
  switch (kind) {
    case NumberFieldKind::kInteger:
      std::snprintf(a, sizeof a, "%ld", static_cast<long>(minimum));
      std::snprintf(b, sizeof b, "%ld", static_cast<long>(maximum));
      // Both limits count because a minus sign takes a place: -100 to 99 needs four characters.
      return std::max(std::strlen(a), std::strlen(b));
    case NumberFieldKind::kHex:
      std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(maximum));
      return std::strlen(b);
    case NumberFieldKind::kFixed: {
      // The integer parts of the rounded limits.
      std::snprintf(a, sizeof a, "%ld", static_cast<long>(std::lround(minimum / 65536.0)));
      std::snprintf(b, sizeof b, "%ld", static_cast<long>(std::lround(maximum / 65536.0)));
      size_t n = std::max(std::strlen(a), std::strlen(b));
      // The extra 1 is the point. Limits of -10 and 100 with two decimals give 3 + 2 + 1 = 6.
      if (decimals > 0) n += static_cast<size_t>(std::min(decimals, 9)) + 1;
      return n;
    }
  }
  return 0;
}

// Rounds by printing the value with the wanted decimals and reading that text back, so the result
// agrees with what the text shows. If the text cannot be read, the value comes back unchanged.
int32_t FixRoundToDecimals(int32_t value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 9), value / 65536.0);
  int32_t read = value;
  if (TextToFix(buffer, &read) == kFixNotANumber) return value;
  return read;
}

// ---- list texts ----

std::vector<std::string> SplitListText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop runs one step past the last character so that a final line without a break is added
  // too. Empty lines are dropped: "a", a line break, an empty line and "b" give two entries.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (i > start) lines.emplace_back(text.substr(start, i - start));
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

std::vector<std::string> SplitExtraEntries(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '|') {
      // Empty parts are dropped, so "a||b|" gives "a" and "b".
      if (i > start) parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The limit counts bytes, but a character is never split. Cutting "aé" to 2 bytes leaves "a",
// since é needs two.
std::string CutUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t n = 0;
  while (n < limit) {
    char32_t cp;
    const int len = text::DecodeUtf8At(text, n, cp);
    const size_t step = len > 0 ? static_cast<size_t>(len) : 1;  // a stray byte stands alone
    if (n + step > limit) break;
    n += step;
  }
  return std::string(text.substr(0, n));
}

// ---- combo items ----

ComboItem ComboItemFromDescription(std::string_view description) {
  ComboItem item;
  // Only the exact text makes a separator; it gets no label.
  if (description == "%-%") {
    item.separator = true;
    return item;
  }
  const size_t bar = description.find('|');
  item.label = std::string(description.substr(0, bar));
  if (bar != std::string_view::npos) {
    const std::string_view number = description.substr(bar + 1);
    int64_t v = 0;
    // Ten digits are enough for any int32_t and keep the 64-bit sum far from overflow.
    bool ok = !number.empty() && number.size() <= 10;
    for (char c : number) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      v = v * 10 + (c - '0');
    }
    // "Bold|12" gets picture 12. After "Bold|0", "Bold|x" or a number that is too large, the label
    // is still set and the picture keeps its default.
    if (ok && v > 0 && v <= 0x7FFFFFFF) item.picture = static_cast<int32_t>(v);
  }
  return item;
}

bool ComboItemSkippable(const std::vector<ComboItem>& items, int index) {
  // An index outside the list counts as skippable, so callers may test a position before checking
  // it.
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return true;
  const ComboItem& item = items[static_cast<size_t>(index)];
  return item.separator || !item.enabled;
}

// Folds A to Z only. Bytes of accented UTF-8 letters pass unchanged, so É and é compare as
// different.
static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool LabelEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool LabelStartsIgnoringCase(std::string_view label, std::string_view prefix) {
  return label.size() >= prefix.size() &&
         LabelEqualsIgnoringCase(label.substr(0, prefix.size()), prefix);
}

int LabelCompareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
    const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one label begins with the other, the shorter comes first: "Bar" before "Barn".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Searches from start to the end without wrapping. Disabled items can be found, separators cannot,
// and empty text matches nothing.
int ComboFindLabel(const std::vector<ComboItem>& items, int start, std::string_view text) {
  if (text.empty()) return -1;
  if (start < 0) start = 0;
  for (size_t i = static_cast<size_t>(start); i < items.size(); ++i)
    if (!items[i].separator && LabelEqualsIgnoringCase(items[i].label, text))
      return static_cast<int>(i);
  return -1;
}

int ComboFindPrefix(const std::vector<ComboItem>& items, int start, std::string_view text) {
  if (text.empty()) return -1;
  if (start < 0) start = 0;
  for (size_t i = static_cast<size_t>(start); i < items.size(); ++i)
    if (!items[i].separator && LabelStartsIgnoringCase(items[i].label, text))
      return static_cast<int>(i);
  return -1;
}

int ComboFindValue(const std::vector<ComboItem>& items, int start, int32_t value) {
  if (start < 0) start = 0;
  for (size_t i = static_cast<size_t>(start); i < items.size(); ++i)
    if (items[i].value == value) return static_cast<int>(i);
  return -1;
}

int ComboStepAllowed(const std::vector<ComboItem>& items, int current, int direction) {
  const int count = static_cast<int>(items.size());
  if (count == 0) return current;
  const int step = direction < 0 ? -1 : 1;
  // Without a current item the walk starts just outside the list, so the first step lands on the
  // first or the last item.
  int i = current < 0 ? (step > 0 ? -1 : count) : current;
  for (;;) {
    i += step;
    // Running off either end keeps the current item; the step does not wrap around.
    if (i < 0 || i >= count) return current;
    if (!ComboItemSkippable(items, i)) return i;
  }
}

int ComboTypeAhead::Key(const std::vector<ComboItem>& items, int current,
                        std::string_view character, int64_t nowMs) {
  bool restarted = false;
  // The typed text starts over on the first key, after a pause longer than kRestartMs, or once it
  // has reached kMaxTyped bytes.
  if (!started_ || nowMs - last_ > kRestartMs || typed_.size() >= kMaxTyped) {
    typed_.clear();
    restarted = true;
  }
  started_ = true;
  last_ = nowMs;
  typed_.append(character);
  // Entries that cannot be chosen are passed over.
  auto find = [&](int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(items.size()); ++i)
      if (!ComboItemSkippable(items, i) && LabelStartsIgnoringCase(items[static_cast<size_t>(i)].label, typed_))
        return i;
    return -1;
  };
  // A fresh start looks beyond the current item, so pressing a letter again after a pause moves on
  // to the next match. While a word is being continued, the current item is tried first and stays
  // if it still fits. With Bar, Ball and Bar current, "b" goes to Ball and a quick "a" stays
  // there.
  const int start = current < 0 ? 0 : current + (restarted ? 1 : 0);
  int found = find(start);
  // Wraps to the top, which may come back to the current item when it is the only match.
  if (found < 0) found = find(0);
  return found;
}

void ComboAutoCompleteChar(const std::vector<ComboItem>& items, ComboEditState& state,
                           std::string_view character) {
  const size_t start = std::min<size_t>(static_cast<size_t>(std::max(state.selectionStart, 0)),
                                        state.text.size());
  // Everything from the selection start on is discarded, which removes the tail completed by the
  // previous key.
  std::string typed = state.text.substr(0, start);
  typed.append(character);
  const int found = ComboFindPrefix(items, 0, typed);
  if (found < 0) {
    state.selected = -1;
    state.text = typed;
    state.selectionStart = state.selectionEnd = static_cast<int>(typed.size());
    return;
  }
  state.selected = found;
  const std::string& label = items[static_cast<size_t>(found)].label;
  // The user's own letters stay as typed and only the rest comes from the label. With the item
  // "Medium", typing "me" shows "medium" with the last four characters selected, so the next key
  // replaces them.
  state.text = typed + label.substr(std::min(typed.size(), label.size()));
  state.selectionStart = static_cast<int>(typed.size());
  state.selectionEnd = static_cast<int>(state.text.size());
}

int ComboAutoCompleteBackspace(const std::vector<ComboItem>& items, ComboEditState& state) {
  const int size = static_cast<int>(state.text.size());
  int from = std::clamp(state.selectionStart, 0, size);
  int to = std::clamp(state.selectionEnd, from, size);
  if (from == to) {
    // One whole character back.
    if (from == 0) return ComboFindPrefix(items, 0, state.text);
    int back = from - 1;
    // Steps over UTF-8 continuation bytes, whose top bits are 10, so a two-byte é is deleted
    // whole.
    while (back > 0 && (static_cast<unsigned char>(state.text[static_cast<size_t>(back)]) & 0xC0) == 0x80)
      --back;
    from = back;
  }
  state.text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  state.selectionStart = state.selectionEnd = from;
  state.selected = -1;
  // The match is only reported and the text is not completed again; otherwise the deleted tail
  // would come straight back.
  return ComboFindPrefix(items, 0, state.text);
}

void ComboAutoCompleteEnter(const std::vector<ComboItem>& items, ComboEditState& state) {
  // With nothing selected, text equal to a label apart from case takes the label's spelling, and
  // other text stays as the user typed it.
  if (state.selected < 0) {
    const int found = ComboFindLabel(items, 0, state.text);
    if (found >= 0) state.text = items[static_cast<size_t>(found)].label;
  } else if (static_cast<size_t>(state.selected) < items.size()) {
    state.text = items[static_cast<size_t>(state.selected)].label;
  }
  // The whole text ends up selected, so the next character typed replaces it.
  state.selectionStart = 0;
  state.selectionEnd = static_cast<int>(state.text.size());
}

// True means a label matched, even if the text already had the right case; without a match the
// text is left alone.
bool ComboFixCase(const std::vector<ComboItem>& items, std::string& text) {
  const int found = ComboFindLabel(items, 0, text);
  if (found < 0) return false;
  text = items[static_cast<size_t>(found)].label;
  return true;
}

}  // namespace kip
