// Owned strings and the string list.
#include "kip/engine/font/strings.h"

#include <strings.h>

#include <cstring>

namespace eng {

// Keeps heap strings and a list of string slots under one rule: a text that trims to nothing
// counts as no text. DupTrimmedString makes its copies with new[], and FreeString and AssignString
// release them with delete[], so a string from another allocator must not come here.
// STRINGLIST::SetName trims through the same copy, and the list look-ups pass over empty slots and
// compare with case.
void FreeString(char** p) {
  if (p == nullptr || *p == nullptr) return;
  delete[] *p;
  *p = nullptr;
}

// Only bytes below 32 are cut, and only at the end: "Ab \r\n" becomes "Ab " with its blank. The
// caller owns the result.
char* DupTrimmedString(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) < 32) --n;
  if (n == 0) return nullptr;
  char* copy = new char[n + 1];
  std::memcpy(copy, s, n);
  copy[n] = 0;
  return copy;
}

char* AssignString(char** p, const char* s) {
  // s may point into *p: copy before freeing.
  char* copy = s != nullptr ? DupTrimmedString(s) : nullptr;
  FreeString(p);
  *p = copy;
  return *p;
}

int SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

int SameBytes(const void* a, const void* b, int32_t lengthA, int32_t lengthB) {
  if (lengthA != lengthB) return 0;
  if (a == nullptr && b == nullptr) return 1;
  if (a == nullptr || b == nullptr) return 0;
  if (lengthA <= 0) return 1;
  return std::memcmp(a, b, static_cast<size_t>(lengthA)) == 0 ? 1 : 0;
}

// With strict set both texts must exist and agree; without it a null or empty text on either side
// matches anything.
int MatchTextNoCase(const char* a, const char* b, int strict) {
  if (strict) return a != nullptr && b != nullptr && strcasecmp(a, b) == 0 ? 1 : 0;
  if (a == nullptr || b == nullptr || *a == 0 || *b == 0) return 1;
  return strcasecmp(a, b) == 0 ? 1 : 0;
}

const char* STRINGLIST::NameAt(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  const std::string& s = slots_[static_cast<size_t>(i)];
  return s.empty() ? nullptr : s.c_str();
}

void STRINGLIST::SetName(int i, const char* name) {
  if (i < 0) return;
  if (i >= Count()) slots_.resize(static_cast<size_t>(i) + 1);
  char* copy = DupTrimmedString(name);
  slots_[static_cast<size_t>(i)] = copy != nullptr ? copy : "";
  delete[] copy;
}

// Each call scans from slot 0 and passes over only the slot in *position: with the name in slots 2
// and 5, position 5 gives 2.
int STRINGLIST::FindNext(const char* name, int* position) const {
  const int skip = *position;
  if (name != nullptr) {
    for (int i = 0; i < Count(); ++i) {
      if (i == skip) continue;
      const std::string& s = slots_[static_cast<size_t>(i)];
      if (!s.empty() && s == name) {
        *position = i;
        return 1;
      }
    }
  }
  *position = -1;
  return 0;
}

int STRINGLIST::IndexOf(const char* name) const {
  // Empty slots are skipped: encodings have them, and a null name matches
  // none.
  return IndexOfNonEmpty(name);
}

int STRINGLIST::IndexOfNonEmpty(const char* name) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = slots_[static_cast<size_t>(i)];
    if (!s.empty() && s == name) return i;
  }
  return -1;
}

}  // namespace eng
