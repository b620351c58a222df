// Feature text back into the layout data (the prolog and one info per
// feature block), line look-up over the whole text, the tag-name table and
// the word utilities of feature text.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"

namespace eng {

namespace {

// An embedded NUL separates words whatever set is passed, so a NUL in the text can never become
// part of a word.
bool IsDelimiter(char c, const char* delimiters) { return c == '\0' || std::strchr(delimiters, c) != nullptr; }

// One word of a text: [begin, end).
struct Word {
  size_t begin;
  size_t end;
};

// The words of text outside comments: a word beginning with '#' runs a
// comment to the line end.
std::vector<Word> Words(std::string_view text) {
  // Words are stored as offsets, so the caller can cut the text itself at a word's start. A '#'
  // opens a comment only at the start of a word; one met inside a word stays part of it.
  std::vector<Word> words;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && IsDelimiter(text[i], kFeatureWordDelimiters)) ++i;
    if (i >= n) break;
    if (text[i] == '#') {
      while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
      continue;
    }
    const size_t begin = i;
    while (i < n && !IsDelimiter(text[i], kFeatureWordDelimiters)) ++i;
    words.push_back({begin, i});
  }
  return words;
}

bool WordIs(std::string_view text, const Word& w, std::string_view word) {
  return text.substr(w.begin, w.end - w.begin) == word;
}

// Line ends as CR LF; a lone CR or LF becomes CR LF; NUL bytes become
// blanks so the blocks stay whole texts.
std::string ToCrLf(const char* text, size_t length) {
  std::string out;
  out.reserve(length + length / 16 + 2);
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // The LF of a CR LF pair is skipped because the pair was already written. LF CR is not
      // joined here and gives two line ends.
      if (i + 1 < length && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c == '\0' ? ' ' : c;
    }
  }
  return out;
}

// kind is 1 for a script, 2 for a language and 3 for a feature, as LoadTagNames assigns it.
struct TagName {
  OT_TAG tag;
  int kind;
  std::string name;
};

std::mutex& TagNamesLock() {
  static std::mutex lock;
  return lock;
}

// The reference is unguarded by itself: hold TagNamesLock for as long as the table is used.
std::vector<TagName>& TagNames() {
  static std::vector<TagName> table;
  return table;
}

}  // namespace

// --- word utilities ------------------------------------------------------------------------

std::unique_ptr<char[]> ReplaceWholeWord(const char* text, const char* word, const char* replacement) {
  // Null means there is nothing to replace, and callers then keep their old text. A word found
  // only inside longer words still gives a copy, unchanged.
  if (text == nullptr || word == nullptr || replacement == nullptr || text[0] == '\0' || word[0] == '\0')
    return nullptr;
  const std::string_view t(text), w(word);
  if (t.find(w) == std::string_view::npos) return nullptr;
  const char* delimiters = " \t\n\r[];,'\\-={";
  std::string out;
  size_t from = 0;
  for (size_t at = t.find(w); at != std::string_view::npos; at = t.find(w, at + w.size())) {
    // Both neighbours must be delimiters or text ends. Replacing "a" by "b" in "a.alt a" gives
    // "a.alt b", since '.' is not a delimiter and so belongs to the glyph name.
    const bool before = at == 0 || std::strchr(delimiters, t[at - 1]) != nullptr;
    const size_t after = at + w.size();
    const bool behind = after == t.size() || std::strchr(delimiters, t[after]) != nullptr;
    if (!before || !behind) continue;
    out.append(t.substr(from, at - from));
    out += replacement;
    from = after;
  }
  out.append(t.substr(from));
  return CopyText(out.c_str());
}

// Works in place: the delimiter behind each token passed is overwritten with NUL, and the answer
// points into text. The caller needs a writable buffer that may be spoiled for further use as one
// string.
char* FindToken(char* text, const char* word, const char* delimiters) {
  if (text == nullptr || word == nullptr || delimiters == nullptr) return nullptr;
  char* p = text;
  bool first = true;
  for (;;) {
    while (*p != '\0' && std::strchr(delimiters, *p) != nullptr) ++p;
    if (*p == '\0') return nullptr;
    char* token = p;
    while (*p != '\0' && std::strchr(delimiters, *p) == nullptr) ++p;
    const bool atEnd = *p == '\0';
    // The very first token is exempt from the comment rule, so a text starting with '#' has that
    // token compared like any other.
    if (!first && token[0] == '#') {
      // A comment: on to the end of its line.
      while (*p != '\0' && *p != '\r' && *p != '\n') ++p;
      continue;
    }
    first = false;
    if (!atEnd) *p++ = '\0';
    if (std::strcmp(token, word) == 0) return token;
    if (atEnd) return nullptr;
  }
}

// Line ends are not copied and empty lines vanish, so the suffix has to bring its own line end.
// With the suffix ";\n", "a\r\n\r\nb" becomes "a;\nb;\n".
std::string& AppendToEveryLine(std::string& out, const char* text, const char* suffix) {
  if (text == nullptr) return out;
  const std::string_view t(text);
  const std::string_view s(suffix != nullptr ? suffix : "");
  size_t i = 0;
  while (i < t.size()) {
    const size_t end = t.find_first_of("\r\n", i);
    const size_t stop = end == std::string_view::npos ? t.size() : end;
    if (stop > i) {
      out.append(t.substr(i, stop - i));
      out.append(s);
    }
    i = stop + 1;
  }
  return out;
}

// --- splitting -----------------------------------------------------------------------------

int OT_DATA::ParseFeatureText(const char* data, size_t length) {
  if (data == nullptr || length == 0) return 0;
  const std::string text = ToCrLf(data, length);
  const std::string_view view(text);
  const std::vector<Word> words = Words(view);
  // Searching the word list rather than the raw text keeps a "feature" inside a comment from
  // starting a block.
  auto nextFeature = [&](size_t from) {
    for (size_t k = from; k < words.size(); ++k)
      if (WordIs(view, words[k], "feature")) return k;
    return words.size();
  };
  size_t at = nextFeature(0);
  const size_t prologEnd = at < words.size() ? words[at].begin : text.size();
  // A prolog of nothing but blanks and control characters is not stored, and prologText then keeps
  // its former value. The unsigned cast makes bytes above 127 count as content.
  for (size_t i = 0; i < prologEnd; ++i) {
    if (static_cast<unsigned char>(text[i]) > ' ') {
      prologText = CopyText(text.substr(0, prologEnd).c_str());
      break;
    }
  }
  while (at < words.size()) {
    size_t next = words.size();
    const bool hasTag = at + 1 < words.size();
    const Word tagWord = hasTag ? words[at + 1] : Word{words[at].end, words[at].end};
    const std::string tag(view.substr(tagWord.begin, tagWord.end - tagWord.begin));
    // The block runs to the next repeat of its tag, so a "feature" word nested before that repeat
    // does not split it. A longer word cannot be a tag, and such a block just ends at the next
    // "feature".
    if (hasTag && tag.size() <= 4) {
      size_t close = words.size();
      for (size_t k = at + 2; k < words.size(); ++k)
        if (WordIs(view, words[k], tag)) {
          close = k;
          break;
        }
      // Without a closing tag the whole rest of the text goes into this block. Otherwise, anything
      // between the closing tag and the next "feature", comments included, stays with this block.
      next = close < words.size() ? nextFeature(close + 1) : words.size();
    } else {
      next = nextFeature(at + 1);
    }
    size_t end = next < words.size() ? words[next].begin : text.size();
    const size_t begin = words[at].begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) < ' ') --end;
    if (end > begin) {
      const std::string block = text.substr(begin, end - begin) + "\r";
      AddFeatureInfo(tag.substr(0, 4).c_str(), block.c_str());
    }
    at = next;
  }
  return 0;
}

int OT_DATA::FindFeatureTextLine(int line, int* block, int* lineInBlock) {
  if (line < 1 || block == nullptr || lineInBlock == nullptr) return 0;
  // The whole text: the class definitions, then every info, each with LF.
  std::string whole;
  // starts[0] belongs to the class definitions and starts[i + 1] to info i, hence the -1 when
  // *block is set: block -1 means the class definitions.
  std::vector<size_t> starts;
  starts.push_back(0);
  WriteClassDefinitions(whole);
  whole += '\n';
  for (int i = 0; i < featureInfos.Count(); ++i) {
    starts.push_back(whole.size());
    WriteFeature(whole, i, nullptr);
    whole += '\n';
  }
  // Line numbers at every position: a CR LF or LF CR pair ends one line.
  auto lineEndAt = [&](size_t i) -> size_t {  // length of the line end at i, 0 when none
    const char c = whole[i];
    if (c != '\r' && c != '\n') return 0;
    if (i + 1 < whole.size() && (whole[i + 1] == '\r' || whole[i + 1] == '\n') && whole[i + 1] != c) return 2;
    return 1;
  };
  size_t position = 0;
  int64_t current = 1;
  // Stops as soon as the wanted line begins, leaving position at its first character.
  for (size_t i = 0; i < whole.size() && current < line;) {
    const size_t n = lineEndAt(i);
    i += n == 0 ? 1 : n;
    if (n > 0) {
      ++current;
      position = i;
    }
  }
  if (current < line) return 0;
  size_t b = starts.size() - 1;
  if (position < whole.size()) {
    // Finds the last start not beyond position. With starts 0, 40, 90 and position 40, upper_bound
    // gives index 2, so b is 1, which is info 0.
    b = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
  }
  // The line the block starts on.
  int64_t first = 1;
  {
    int64_t count = 1;
    for (size_t i = 0; i < starts[b];) {
      const size_t n = lineEndAt(i);
      i += n == 0 ? 1 : n;
      if (n > 0) ++count;
    }
    first = count;
  }
  *block = static_cast<int>(b) - 1;
  *lineInBlock = static_cast<int>(line - first + 1);
  return 1;
}

// --- renaming ------------------------------------------------------------------------------

void OT_DATA::RenameGlyphInTexts(const char* oldName, const char* newName) {
  if (prologText != nullptr) {
    // The replacement sees plain text, so names inside comments are renamed too.
    auto text = ReplaceWholeWord(prologText.get(), oldName, newName);
    if (text != nullptr) prologText = std::move(text);
  }
  for (int i = 0; i < featureInfos.Count(); ++i) {
    OT_FEATURE_INFO* info = *featureInfos.At(i);
    if (info == nullptr || info->Name() == nullptr) continue;
    auto text = ReplaceWholeWord(info->Name(), oldName, newName);
    if (text != nullptr) info->SetName(text.get());
  }
}

// --- tag names -----------------------------------------------------------------------------

void LoadTagNames(const char* text, size_t length) {
  if (text == nullptr) return;
  const std::string_view t(text, length);
  size_t at = 0;
  // One field: up to the next ',' (255 characters at most), the text
  // between its first two double quotes.
  auto readField = [&](size_t limit) -> std::string {
    if (at >= t.size()) return {};
    size_t end = t.find(',', at);
    if (end == std::string_view::npos) end = t.size();
    // A field cut at 255 characters leaves its remainder to be read as the next field. Commas
    // split even inside quotes, and a line break does not end a field, so each line needs a
    // trailing comma.
    end = std::min(end, at + 255);
    const std::string_view raw = t.substr(at, end - at);
    at = end < t.size() && t[end] == ',' ? end + 1 : end;
    const size_t q = raw.find('"');
    if (q == std::string_view::npos) return {};
    std::string_view inside = raw.substr(q + 1);
    const size_t q2 = inside.find('"');
    if (q2 != std::string_view::npos) inside = inside.substr(0, q2);
    return std::string(inside.substr(0, limit));
  };
  std::lock_guard<std::mutex> guard(TagNamesLock());
  for (;;) {
    const std::string kind = readField(255);
    // A field without quotes reads as empty, so it ends the load here just as the end of the text
    // does.
    if (kind.empty() || kind == "END") break;
    std::string upper = kind;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    const int k = upper == "SCRIPT" ? 1 : upper == "LANGUAGE" ? 2 : upper == "FEATURE" ? 3 : 0;
    // Only the kind field has been consumed, so the following fields are each tried as a kind
    // until a known one turns up.
    if (k == 0) continue;
    const std::string name = readField(64);
    const std::string tag = readField(16);
    // Entries are appended without a check for duplicates; TagDisplayName takes the first match,
    // so the earlier one wins.
    TagNames().push_back({OT_TAG(tag.c_str()), k, name});
  }
}

void ClearTagNames() {
  std::lock_guard<std::mutex> guard(TagNamesLock());
  TagNames().clear();
}

int OT_DATA::TagDisplayName(OT_TAG tag, int kind, char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  std::lock_guard<std::mutex> guard(TagNamesLock());
  for (const TagName& entry : TagNames()) {
    if (entry.kind != kind || entry.tag != tag) continue;
    const size_t n = std::min(entry.name.size(), static_cast<size_t>(size));
    std::memcpy(buffer, entry.name.data(), n);
    // Always terminates within size, cutting the name if needed: "Latin" with size 4 gives "Lat".
    // When no entry matches, the buffer is left untouched.
    buffer[n < static_cast<size_t>(size) ? n : static_cast<size_t>(size) - 1] = '\0';
    return 1;
  }
  return 0;
}

}  // namespace eng
