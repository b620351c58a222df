// Owned C strings of the engine font records and the string list.
//
// Font texts are heap C strings owned by the record that points to them:
// AssignString replaces one with a trimmed copy, FreeString releases it.  A
// text that trims to nothing is stored as null, so a record never holds an
// empty owned string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eng {

// Deletes *p and sets it to null; a null *p is left alone.
void FreeString(char** p);
// A new heap copy of s without its trailing characters below 32 (control
// characters; the blank is kept); null when s is null or nothing remains.
char* DupTrimmedString(const char* s);
// FreeString(p), then *p = DupTrimmedString(s) when s is not null; answers *p.
char* AssignString(char** p, const char* s);
// 1 when both are null or both are equal strings, else 0.
int SameText(const char* a, const char* b);
// 0 when the lengths differ; 1 when both are null; 0 when one is; else 1
// when the first lengthA bytes are equal.
int SameBytes(const void* a, const void* b, int32_t lengthA, int32_t lengthB);
// strict: 1 only when both exist and are equal ignoring ASCII case.  Not
// strict: also 1 when either is null or empty.
int MatchTextNoCase(const char* a, const char* b, int strict);

// A list of owned names in numbered slots; an empty slot has no name.
// Slots come into being when written past the end (SetName).
class STRINGLIST {
 public:
  int Count() const { return static_cast<int>(slots_.size()); }
  // The name of slot i; null for an empty slot or i outside the list.
  const char* NameAt(int i) const;
  // Slot i takes a trimmed copy of name (null or a name that trims to
  // nothing empties it); the list grows to hold i.  i must not be negative.
  void SetName(int i, const char* name);
  // The first non-empty slot other than *position that equals name: 1 and
  // its index in *position; else 0 and -1 (also for a null name).
  int FindNext(const char* name, int* position) const;
  // First slot equal to name, -1 when none; empty slots never match.
  int IndexOf(const char* name) const;
  // The same, -1 for a null name.
  int IndexOfNonEmpty(const char* name) const;
  // Every slot freed, the list empty.
  void FreeAll() { slots_.clear(); }
  // The list holds n slots (new ones empty, cut ones freed).
  void Resize(int n) { slots_.resize(static_cast<size_t>(n < 0 ? 0 : n)); }

 private:
  std::vector<std::string> slots_;  // "" = empty slot
};

}  // namespace eng
