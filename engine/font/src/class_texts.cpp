// Class texts ("name: glyph glyph' glyph"), glyph-name lists and the two
// packed blocks of per-class settings (classFlagsA for metrics classes,
// classFlagsB for kerning classes).
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"

namespace eng {

namespace {

// The apostrophe is not a separator here: it stays on its token, where the callers look for it as
// the key mark.
bool IsListSeparator(char c) { return c == ',' || c == ' ' || c == ';' || c == '\t' || c == '\n' || c == '\r'; }

// The member tokens after the first colon (empty without a colon).
std::vector<std::string> MemberTokens(const char* text, bool* hasColon) {
  // hasColon lets a caller tell a text without a colon from one with nothing after it, as both
  // give no tokens.
  std::vector<std::string> tokens;
  const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
  if (hasColon != nullptr) *hasColon = colon != nullptr;
  if (colon == nullptr) return tokens;
  const char* p = colon + 1;
  while (*p != 0) {
    while (*p != 0 && IsListSeparator(*p)) ++p;
    const char* start = p;
    while (*p != 0 && !IsListSeparator(*p)) ++p;
    if (p > start) tokens.emplace_back(start, p);
  }
  return tokens;
}

// room must be at least 1, which the callers check first; a longer text is cut to room - 1
// characters to leave space for the final zero.
void CopyCut(char* out, int room, const std::string& text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// Name buffers are one byte larger than this, for the final zero.
constexpr int kMaxBlockName = 511;

}  // namespace

// The name keeps its first character: "_A: A' Aacute" gives "_A". A text without a colon gives an
// empty string.
void FONT::ClassName(char* out, int room, const char* classText) {
  if (out == nullptr || room <= 0) return;
  const char* colon = classText != nullptr ? std::strchr(classText, ':') : nullptr;
  if (colon == nullptr) {
    out[0] = 0;
    return;
  }
  CopyCut(out, room, std::string(classText, colon));
}

// Works on names alone, without asking whether the font has the glyph. The first token marked with
// an apostrophe wins, otherwise the first token: "_x: a b' c" gives "b" and "_x: a b" gives "a".
// When the answer is 0, out is left as it was.
int FONT::ClassKeyGlyph(char* out, int room, const char* classText) {
  if (out == nullptr || room <= 0) return 0;
  bool hasColon = false;
  const std::vector<std::string> tokens = MemberTokens(classText, &hasColon);
  if (!hasColon || tokens.empty()) return 0;
  for (const std::string& t : tokens) {
    if (t.size() > 1 && t.back() == '\'') {
      CopyCut(out, room, t.substr(0, t.size() - 1));
      return 1;
    }
  }
  CopyCut(out, room, tokens.front().substr(0, 127));
  return 1;
}

// The comparison is exact, case included, and the first of several classes with the same name is
// found.
int FONT::FindClass(const char* name) const {
  if (name == nullptr) return -1;
  char buffer[256];
  for (size_t i = 0; i < classes.size(); ++i) {
    ClassName(buffer, sizeof buffer, classes[i].c_str());
    if (std::strcmp(buffer, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Appends to out without clearing it, and answers the position of the key there: 0 when no found
// glyph is marked, -1 when out is still empty after the parse. Glyphs the font lacks take no
// position, so "A B' C" without A gives 0 for B. If several found glyphs are marked, the last one
// counts.
int FONT::ParseGlyphList(DYNARRAY<int32_t>* out, const char* text) {
  if (out == nullptr || text == nullptr || text[0] == 0) return 0;
  int marked = -1;
  const char* p = text;
  std::string token;
  while (*p != 0) {
    while (*p != 0 && IsListSeparator(*p)) ++p;
    const char* start = p;
    while (*p != 0 && !IsListSeparator(*p)) ++p;
    if (p == start) continue;
    token.assign(start, p);
    if (token.size() > 1 && token.back() == '\'') {
      // The mark is noted before the lookup, as the position the glyph will take. If the font
      // lacks the glyph, the branch below takes the mark back, so that it does not fall to the
      // next glyph.
      marked = out->Count();
      token.pop_back();
    }
    int index = -1;
    if (FindGlyphByName(token.c_str(), &index, 1) && index >= 0) {
      const int32_t g = index;
      out->Append(&g);
    } else if (marked == out->Count()) {
      marked = -1;
    }
  }
  if (marked == -1 && out->Count() > 0) marked = 0;
  return marked;
}

// Afterwards auxValues of a glyph lists the indexes of the "_" and "." classes it keys, in class
// order. The lists are cleared first, so a repeated call does not add the indexes twice.
void FONT::MarkClassGlyphs() {
  for (int g = 0; g < GlyphCount(); ++g) {
    if (GLYPH* glyph = GetGlyph(g)) glyph->auxValues.RemoveAll();
  }
  char key[128];
  for (size_t i = 0; i < classes.size(); ++i) {
    const std::string& text = classes[i];
    if (text.empty() || (text[0] != '_' && text[0] != '.')) continue;
    if (!ClassKeyGlyph(key, sizeof key, text.c_str())) continue;
    int index = -1;
    if (FindGlyphByName(key, &index, 0) && index >= 0) {
      const int32_t c = static_cast<int32_t>(i);
      GetGlyph(index)->auxValues.Append(&c);
    }
  }
}

// Rebuilds classFlagsB from records that run parallel to classes: a count, then name, side flags
// and value for each kept class. A class without a side, or not starting with "_", is dropped
// together with its value. If nothing is kept, a count of 0 is still written.
void FONT::SetKerningClasses(const std::vector<KERNCLASSREC>& records) {
  classFlagsB.clear();
  std::vector<size_t> kept;
  for (size_t i = 0; i < classes.size() && i < records.size(); ++i) {
    if ((records[i].left || records[i].right) && !classes[i].empty() && classes[i][0] == '_') kept.push_back(i);
  }
  BYTESTREAM s;
  s.Allocate(2048);
  s.SetGrowable(true);
  s.PutInt(static_cast<int32_t>(kept.size()));
  char name[kMaxBlockName + 1];
  for (size_t i : kept) {
    ClassName(name, sizeof name, classes[i].c_str());
    s.PutString(name);
    // Bits 10 and 11 hold the sides, so a class used on both gives 0xC00; GetKerningClasses shifts
    // by the same amounts.
    s.PutInt((records[i].left ? 0x400 : 0) + (records[i].right ? 0x800 : 0));
    s.PutInt(static_cast<int16_t>(records[i].value));
  }
  classFlagsB.assign(s.Data(), s.Data() + s.Tell());
}

// out gets one record per class, at the same index. Entries are matched by name, so a block still
// applies after classes change places; a class without an entry keeps the default record.
void FONT::GetKerningClasses(std::vector<KERNCLASSREC>* out) const {
  out->assign(classes.size(), KERNCLASSREC{});
  if (classFlagsB.empty()) return;
  BYTESTREAM s;
  s.Attach(classFlagsB.data(), static_cast<int>(classFlagsB.size()));
  const int32_t count = s.GetInt();
  // Each entry takes at least three bytes: a count beyond what is left is
  // bounded by the bytes, never trusted.
  for (int32_t n = 0; n < count && !s.AtEnd(); ++n) {
    char name[kMaxBlockName + 1];
    s.GetString(name, kMaxBlockName);
    // Flags and value are read before the name is judged, because an entry that is passed over
    // must still be consumed for the next one to start at the right byte.
    const int32_t flags = s.GetInt();
    const int32_t value = s.GetInt();
    const int c = FindClass(name);
    if (c < 0 || name[0] != '_') continue;
    KERNCLASSREC& r = (*out)[c];
    r.left = (flags >> 10) & 1;
    r.right = (flags >> 11) & 1;
    r.value = static_cast<int16_t>(value);
  }
}

void FONT::SetMetricsClasses(const std::vector<METRICSCLASSREC>& records) {
  std::vector<size_t> kept;
  for (size_t i = 0; i < classes.size() && i < records.size(); ++i) {
    const METRICSCLASSREC& r = records[i];
    // A record with only a mode or value2 set is not worth an entry and is dropped.
    if (r.left || r.right || r.width || r.value != 0) kept.push_back(i);
  }
  classFlagsA.clear();
  if (kept.empty()) return;
  BYTESTREAM s;
  s.Allocate(2048);
  s.SetGrowable(true);
  s.PutInt(static_cast<int32_t>(kept.size()));
  char name[kMaxBlockName + 1];
  for (size_t i : kept) {
    const METRICSCLASSREC& r = records[i];
    ClassName(name, sizeof name, classes[i].c_str());
    s.PutString(name);
    s.PutInt(r.value);
    // The low two bits hold mode + 1, which fits modes 0 to 2. Mode 1 with left and width gives 2
    // + 0x400 + 0x1000 = 0x1402, from which GetMetricsClasses takes mode 1, left 1, right 0 and
    // width 1.
    s.PutInt((r.mode + 1) + (r.left ? 0x400 : 0) + (r.right ? 0x800 : 0) + (r.width ? 0x1000 : 0));
    s.PutInt(r.value2);
  }
  classFlagsA.assign(s.Data(), s.Data() + s.Tell());
}

void FONT::GetMetricsClasses(std::vector<METRICSCLASSREC>* out) const {
  out->assign(classes.size(), METRICSCLASSREC{});
  if (classFlagsA.empty()) return;
  BYTESTREAM s;
  s.Attach(classFlagsA.data(), static_cast<int>(classFlagsA.size()));
  const int32_t count = s.GetInt();
  for (int32_t n = 0; n < count && !s.AtEnd(); ++n) {
    char name[kMaxBlockName + 1];
    s.GetString(name, kMaxBlockName);
    // The order is value, flags, value2, as SetMetricsClasses writes it; kerning entries have the
    // flags first.
    const int32_t value = s.GetInt();
    const int32_t flags = s.GetInt();
    const int32_t value2 = s.GetInt();
    const int c = FindClass(name);
    if (c < 0) continue;
    METRICSCLASSREC& r = (*out)[c];
    r.value = value;
    r.left = (flags >> 10) & 1;
    r.right = (flags >> 11) & 1;
    r.width = (flags >> 12) & 1;
    r.mode = std::max(0, (flags & 3) - 1);
    r.value2 = value2;
    r.fromAssistance = 1;
  }
}

}  // namespace eng
