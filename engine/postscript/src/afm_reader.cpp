// The AFM reader and the search for and import of metrics companions.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/numeric.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/pfm.h"

namespace eng {
namespace {

// The position of a word is its index, and Kw repeats these positions as numbers, so inserting or
// moving a word means renumbering Kw. kAfmKeywordCount must match the list as well: a larger count
// would leave null entries, which LongestKeyword would then read.
constexpr const char* kKeywords[kAfmKeywordCount] = {
    "false", "true", "Comment", "Version", "Notice", "FontBBox", "StartFontMetrics", "FontName", "FullName",
    "FamilyName", "Weight", "ItalicAngle", "IsFixedPitch", "UnderlinePosition", "UnderlineThickness", "CapHeight",
    "XHeight", "Descender", "Ascender", "StartCharMetrics", "C", "WX", "N", "B", "EndCharMetrics", "StartKernData",
    "StartKernPairs", "KPX", "EndKernPairs", "EndKernData", "StartComposites", "CC", "PCC", "EndComposites",
    "EndFontMetrics", "EncodingScheme", ";", "StartTrackKern", "TrackKern", "EndTrackKern", "StandardEncoding",
    "AdobeStandardEncoding", "FontSpecific", "Copyright", "UniqueID", "CreationDate", "Panose", "MetricsSets",
    "Characters", "CharacterSet", "IsBaseFont", "IsCIDFont", "StartDirection", "EndDirection",
};

// Names just the words the reader acts on; kFontName is 7 because "FontName" is the eighth word of
// kKeywords. The other words still have an index, which the switch in ReadAfmText passes over.
enum Kw : int {
  kTrue = 1, kComment = 2, kVersion = 3, kNotice = 4, kFontBBox = 5, kFontName = 7, kFullName = 8,
  kFamilyName = 9, kWeight = 10, kItalicAngle = 11, kIsFixedPitch = 12, kUnderlinePosition = 13,
  kUnderlineThickness = 14, kCapHeight = 15, kXHeight = 16, kDescender = 17, kAscender = 18,
  kStartCharMetrics = 19, kC = 20, kWX = 21, kN = 22, kB = 23, kEndCharMetrics = 24, kStartKernPairs = 26,
  kKPX = 27, kEndKernPairs = 28, kEncodingScheme = 35, kStandardEncoding = 40, kAdobeStandardEncoding = 41,
  kFontSpecific = 42, kCopyright = 43, kUniqueID = 44,
};

// 256 MiB, that is 268435456 bytes. ReadWholeFile holds both the reported size and the running
// total against it.
constexpr int64_t kMaxAfmBytes = int64_t{256} << 20;

// A zero byte counts as blank, so no word made by Words contains one and a later conversion to a C
// string cannot cut it short. CR and LF are not needed here because ReadAfmText has already split
// the text at them.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0'; }

// The words of a line into *words (emptied first, its room kept for the
// next line); with semicolons as separators too in character metrics lines.
void Words(std::string_view line, bool semicolons, std::vector<std::string_view>* words) {
  // The words are views into the line and live only as long as its text. With semicolons set, "C
  // 65;WX 722 ;" gives C, 65, WX and 722; without it a semicolon is an ordinary character of a
  // word.
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (IsBlank(line[i]) || (semicolons && line[i] == ';'))) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i]) && !(semicolons && line[i] == ';')) ++i;
    if (i > start) words->push_back(line.substr(start, i - start));
  }
}

// The text after the first word, trimmed.
std::string_view Rest(std::string_view line) {
  // Blanks inside the remaining text are kept, so "FullName  Foo  Bar " gives "Foo  Bar". A line
  // of one word gives an empty view.
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  size_t end = line.size();
  while (end > i && IsBlank(line[end - 1])) --end;
  return line.substr(i, end - i);
}

// An integer as C's "%i" reads it (sign, then 0x hexadecimal, 0 octal or
// decimal); false when it is not one or leaves [lo, hi].
bool ParseInt(std::string_view w, int64_t lo, int64_t hi, int64_t* out) {
  // The sign is taken off first because the digits are parsed as unsigned: "-0x10" gives -16, and
  // a second sign makes the parse fail.
  bool negative = false;
  if (!w.empty() && (w[0] == '-' || w[0] == '+')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  int base = 10;
  // The length tests keep at least one character to parse: a plain "0" stays decimal instead of
  // losing its only digit, and a bare "0x" is not taken as hexadecimal.
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    w.remove_prefix(2);
  } else if (w.size() > 1 && w[0] == '0') {
    base = 8;
    w.remove_prefix(1);
  }
  uint64_t v = 0;
  // from_chars stops at the first character that does not fit, and what follows is ignored: "12.7"
  // gives 12. "08" fails, because 8 is not an octal digit.
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v, base);
  if (ec != std::errc() || end == w.data()) return false;
  // Keeps the magnitude within int64_t, so that neither the cast nor the negation can overflow.
  // *out is written only on success, and callers rely on keeping their old value after a failure.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  const int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (s < lo || s > hi) return false;
  *out = s;
  return true;
}

bool ParseReal(std::string_view w, double* out) {
  // from_chars accepts a minus sign but no plus sign, so the plus is removed here.
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // from_chars also reads "inf" and "nan"; the isfinite test turns them away, so callers can
  // compare and round the value.
  if (ec != std::errc() || end == w.data() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A string_view need not end in a zero byte, so the text goes through a temporary string, which
// lives until AssignString returns.
void SetText(char** field, std::string_view text) { AssignString(field, std::string(text).c_str()); }

// On failure *result becomes -1 for a missing file and 1 for any other trouble. On success it is
// left alone, so the caller sets it beforehand.
bool ReadWholeFile(const char* path, std::string* text, int* result) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the fstat test below then
  // rejects whatever is not a regular file.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *result = errno == ENOENT ? -1 : 1;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxAfmBytes) {
    ::close(fd);
    *result = 1;
    return false;
  }
  text->reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    // The limit is tested again before each append, because the file can grow after fstat reported
    // its size.
    if (r < 0 || static_cast<int64_t>(text->size()) + r > kMaxAfmBytes) {
      ::close(fd);
      *result = 1;
      return false;
    }
    if (r == 0) break;
    text->append(buffer, static_cast<size_t>(r));
  }
  ::close(fd);
  return true;
}

}  // namespace

namespace {
// Worked out at compile time because it sizes the array in KeywordsByLength. With the present
// table it is 21, from "AdobeStandardEncoding".
constexpr size_t LongestKeyword() {
  size_t longest = 0;
  for (const char* k : kKeywords) longest = std::max(longest, std::char_traits<char>::length(k));
  return longest;
}

// The keywords' indexes by length, each length's in table order: a word is
// compared only with the keywords of its own length, and the first of them
// that matches is the first of the whole table that does.
struct KeywordsByLength {
  // Indexed directly by length, from 0 up to and including the longest, hence the one extra list.
  std::vector<int> of[LongestKeyword() + 1];
  KeywordsByLength() {
    for (int i = 0; i < kAfmKeywordCount; ++i) of[std::char_traits<char>::length(kKeywords[i])].push_back(i);
  }
};
}  // namespace

// Finds a word without regard to case and returns its index, or -1. "kpx" has three letters, so it
// is compared only with KPX and PCC and gives 27. An empty word meets an empty list and gives -1.
int AfmKeywordIndex(std::string_view word) {
  static const KeywordsByLength table;
  // Has to come before the lookup, since a longer word would index past the end of the array.
  if (word.size() > LongestKeyword()) return -1;
  for (const int i : table.of[word.size()]) {
    // The word has no terminating zero, so its size bounds the comparison. As both lengths are
    // equal, this is a match of the whole word and not of a prefix.
    if (::strncasecmp(kKeywords[i], word.data(), word.size()) == 0) return i;
  }
  return -1;
}

const char* AfmKeyword(int index) { return index >= 0 && index < kAfmKeywordCount ? kKeywords[index] : nullptr; }

// Adds what the text holds to info: a header line replaces its field, glyphs are appended to those
// already there, and fields the text does not mention stay as they were. The main loop and the two
// section loops share li, so a section takes its own lines and the main loop goes on behind them.
// Values that do not parse are passed over, so the result is -1 for a null info and otherwise 0.
int ReadAfmText(FONTINFO* info, std::string_view text) {
  if (info == nullptr) return -1;
  if (info->encoding == nullptr) info->encoding = std::make_unique<ENCODING>();
  // Lines at CR or LF.
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    if (end >= text.size()) break;
    start = end + 1;
    // CR LF is one line break. Taken as two it would put an empty line after each line, and the
    // character metrics loop stops at an empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  // Leads from a glyph name to its index in glyphMetrics, for the KPX lines. It starts with the
  // entries info already has, and emplace keeps the first of a repeated name. The indexes stay
  // valid because this function only appends entries.
  std::unordered_map<std::string, int> byName;
  for (size_t i = 0; i < info->glyphMetrics.size(); ++i) {
    if (info->glyphMetrics[i]->name != nullptr) byName.emplace(info->glyphMetrics[i]->name, static_cast<int>(i));
  }
  int64_t n = 0;
  double real = 0;
  size_t li = 0;
  std::vector<std::string_view> words, w;
  while (li < lines.size()) {
    const std::string_view line = lines[li++];
    Words(line, false, &words);
    if (words.empty()) continue;
    switch (AfmKeywordIndex(words[0])) {
      case kComment:
        if (words.size() > 1) {
          const int k = AfmKeywordIndex(words[1]);
          if (k == kCopyright) {
            SetText(&info->notice, Rest(Rest(line)));
          } else if (k == kUniqueID && words.size() > 2 && ParseInt(words[2], INT32_MIN, INT32_MAX, &n)) {
            info->uniqueId = static_cast<int32_t>(n);
          }
        }
        break;
      case kVersion: SetText(&info->version, Rest(line)); break;
      case kNotice: SetText(&info->notice, Rest(line)); break;
      case kFontName: SetText(&info->fontName, Rest(line)); break;
      case kFullName:
        SetText(&info->fullName, Rest(line));
        SetText(&info->compatibleFullName, Rest(line));
        break;
      case kFamilyName:
        SetText(&info->familyName, Rest(line));
        SetText(&info->menuName, Rest(line));
        SetText(&info->macName, Rest(line));
        break;
      case kWeight:
        if (words.size() > 1) SetText(&info->weightName, words[1]);
        break;
      case kFontBBox: {
        // The box is stored whole or not at all: each number must parse and lie within -32767 to
        // 32767. That bound, tested before the rounding, keeps the casts to int16_t in range.
        double v[4];
        bool ok = words.size() >= 5;
        for (int k = 0; ok && k < 4; ++k) {
          ok = ParseReal(words[static_cast<size_t>(k) + 1], &v[k]) && std::fabs(v[k]) <= 32767;
          if (ok) v[k] = RoundHalfDown(v[k]);
        }
        if (ok) {
          info->metrics.bbox.min = SPOINT(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]));
          info->metrics.bbox.max = SPOINT(static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]));
        }
        break;
      }
      case kItalicAngle:
        if (words.size() > 1 && ParseReal(words[1], &real)) info->italicAngle = real;
        break;
      case kIsFixedPitch:
        // In PANOSE a 9 in the proportion byte means monospaced. Any other value, or none, clears
        // the flag but leaves panose as it was.
        if (words.size() > 1 && AfmKeywordIndex(words[1]) == kTrue) {
          info->isFixedPitch = 1;
          info->panose[3] = 9;
        } else {
          info->isFixedPitch = 0;
        }
        break;
      case kUnderlinePosition:
        if (words.size() > 1 && ParseInt(words[1], INT16_MIN, INT16_MAX, &n)) info->underlinePosition = static_cast<int16_t>(n);
        break;
      case kUnderlineThickness:
        if (words.size() > 1 && ParseInt(words[1], INT16_MIN, INT16_MAX, &n)) info->underlineThickness = static_cast<int16_t>(n);
        break;
      case kCapHeight:
        if (words.size() > 1 && ParseInt(words[1], INT32_MIN, INT32_MAX, &n)) info->metrics.capHeight = static_cast<int32_t>(n);
        break;
      case kXHeight:
        if (words.size() > 1 && ParseInt(words[1], INT32_MIN, INT32_MAX, &n)) info->metrics.xHeight = static_cast<int32_t>(n);
        break;
      case kDescender:
        if (words.size() > 1 && ParseInt(words[1], INT32_MIN, INT32_MAX, &n)) info->metrics.descender = static_cast<int32_t>(n);
        break;
      case kAscender:
        if (words.size() > 1 && ParseInt(words[1], INT32_MIN, INT32_MAX, &n)) info->metrics.ascender = static_cast<int32_t>(n);
        break;
      case kEncodingScheme:
        // A scheme that is none of these three leaves encodingKind unchanged.
        if (words.size() > 1) {
          const int k = AfmKeywordIndex(words[1]);
          if (k == kStandardEncoding || k == kAdobeStandardEncoding) {
            info->encodingKind = 1;
          } else if (k == kFontSpecific) {
            info->encodingKind = 0;
          }
        }
        break;
      case kStartCharMetrics:
        while (li < lines.size()) {
          Words(lines[li++], true, &w);
          if (w.empty() || AfmKeywordIndex(w[0]) == kEndCharMetrics) break;
          auto entry = std::make_unique<GLYPHMETRICS>();
          int64_t code = -1;
          // The keys may come in any order, and unknown words are passed over. Each key moves k
          // past its values, so a value is not mistaken for a key: in "N B ; B 76 0 627 662" the
          // first B is the glyph's name and the second starts the box.
          for (size_t k = 0; k < w.size(); ++k) {
            const int key = AfmKeywordIndex(w[k]);
            if (key == kC && k + 1 < w.size()) {
              // ParseInt leaves code alone when it fails, so it is reset here in case an earlier C
              // on the same line had set it.
              if (!ParseInt(w[++k], INT32_MIN, INT32_MAX, &code)) code = -1;
            } else if (key == kWX && k + 1 < w.size()) {
              if (ParseInt(w[++k], INT32_MIN, INT32_MAX, &n)) entry->width = static_cast<int32_t>(n);
            } else if (key == kN && k + 1 < w.size()) {
              entry->SetName(std::string(w[++k]).c_str());
            } else if (key == kB && k + 4 < w.size()) {
              int64_t b[4];
              bool ok = true;
              for (int j = 0; j < 4; ++j) ok = ParseInt(w[k + 1 + static_cast<size_t>(j)], INT16_MIN, INT16_MAX, &b[j]) && ok;
              // The four words are skipped whether or not they parsed, and the box is stored only
              // when all four did.
              k += 4;
              if (ok) {
                entry->bbox.min = SPOINT(static_cast<int16_t>(b[0]), static_cast<int16_t>(b[1]));
                entry->bbox.max = SPOINT(static_cast<int16_t>(b[2]), static_cast<int16_t>(b[3]));
              }
            }
          }
          // Only codes 0 to 255 have a slot in the encoding. A glyph with code -1 still gets its
          // entry below.
          if (code >= 0 && code <= 255 && entry->name != nullptr) info->encoding->SetName(static_cast<int>(code), entry->name);
          // Has to come before the push_back: size() is still the index the entry is about to get,
          // and entry is empty once it has been moved.
          if (entry->name != nullptr) byName.emplace(entry->name, static_cast<int>(info->glyphMetrics.size()));
          info->glyphMetrics.push_back(std::move(entry));
        }
        break;
      case kStartKernPairs:
        while (li < lines.size()) {
          Words(lines[li], false, &w);
          if (w.empty() || AfmKeywordIndex(w[0]) != kKPX) break;
          ++li;
          // A pair without a usable number is dropped on its own, and the loop goes on with the
          // next line.
          if (w.size() < 4 || !ParseInt(w[3], INT32_MIN, INT32_MAX, &n)) continue;
          // Both glyphs must be known by now, either from info as it was passed in or from
          // character metrics earlier in the text. A pair with an unknown name is dropped.
          const auto left = byName.find(std::string(w[1]));
          const auto right = byName.find(std::string(w[2]));
          if (left == byName.end() || right == byName.end()) continue;
          // The right glyph is kept as an index into glyphMetrics, the form in which AfmText reads
          // pair.right.
          info->glyphMetrics[static_cast<size_t>(left->second)]->kernPairs.Set(right->second, static_cast<int32_t>(n));
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

// Returns -1 for a null argument, an empty path or a missing file, and 1 for a file that cannot be
// read. The file is read whole before parsing starts, so in these cases info is not changed.
int ReadAfmFile(FONTINFO* info, const char* path) {
  if (info == nullptr || path == nullptr || path[0] == '\0') return -1;
  std::string text;
  int result = 0;
  if (!ReadWholeFile(path, &text, &result)) return result;
  return ReadAfmText(info, text);
}

// folder is either empty, for the current directory, or ends in a slash, as the name is joined to
// it directly. The exact spelling is tried first and the directory is scanned only when that
// fails. The result is "" when no regular file matches.
std::string FindCompanionFile(const std::string& folder, const std::string& base, const char* ending) {
  const std::string name = base + ending;
  const std::string exact = folder + name;
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
  std::string found;
  if (DIR* d = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
      const std::string candidate = folder + e->d_name;
      // Among names that differ only in case the byte-wise smallest wins, so the choice does not
      // hang on the order readdir gives: "Foo.AFM" is taken before "Foo.afm".
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (found.empty() || candidate < found))
        found = candidate;
    }
    ::closedir(d);
  }
  return found;
}

namespace {

// Where a font file's companions are looked for: its folder and the
// "pfm" folder inside it, under the file's name without its ending.
struct CompanionPlace {
  std::string folder, base, pfmFolder;
};

// "fonts/Foo.Bar.pfb" gives folder "fonts/", base "Foo.Bar" and pfmFolder "fonts/pfm/". Without a
// slash the folder is empty and the pfm folder is "pfm/". A dot at the very start of the name is
// not taken as the start of an ending.
bool PlaceOf(const std::string& source, CompanionPlace* place) {
  if (source.empty()) return false;
  const size_t slash = source.rfind('/');
  place->folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  place->base = slash == std::string::npos ? source : source.substr(slash + 1);
  if (const size_t dot = place->base.rfind('.'); dot != std::string::npos && dot > 0) place->base.resize(dot);
  place->pfmFolder = place->folder + "pfm/";
  return true;
}

// The single-master companion: the first of the font's folder's .afm and
// .pfm, then the pfm folder's; "" when there is none.
std::string ChooseCompanion(const CompanionPlace& place, bool* afm, std::string* fileFolder) {
  struct Candidate {
    const std::string* folder;
    const char* ending;
  };
  // The order of this list is the order of preference. The candidates only point at the strings in
  // place, and *afm and *fileFolder are set only when a file is found.
  for (const Candidate c : {Candidate{&place.folder, ".afm"}, Candidate{&place.folder, ".pfm"},
                            Candidate{&place.pfmFolder, ".afm"}, Candidate{&place.pfmFolder, ".pfm"}}) {
    std::string file = FindCompanionFile(*c.folder, place.base, c.ending);
    if (!file.empty()) {
      *afm = std::strcmp(c.ending, ".afm") == 0;
      *fileFolder = *c.folder;
      return file;
    }
  }
  return std::string();
}

// The .afm and the .inf beside it.
int ReadAfmAndInf(const std::string& file, const std::string& fileFolder, const std::string& base, FONTINFO* info) {
  int result = ReadAfmFile(info, file.c_str());
  // The .inf is optional and is read only after the AFM succeeded. When there is one, its result
  // becomes the result of both.
  if (result == 0) {
    const std::string inf = FindCompanionFile(fileFolder, base, ".inf");
    if (!inf.empty()) result = info->ReadInf(inf.c_str());
  }
  return result;
}

}  // namespace

// Does the file reading of an import without needing the FONT. The record starts as "nothing
// found" (empty file, result -1) and keeps that state when the chosen companion is not an AFM.
// ahead->info is not emptied here, so glyphs from an earlier read into it would remain.
void ReadAfmCompanionAhead(const char* path, AFMREADAHEAD* ahead) {
  ahead->file.clear();
  ahead->result = -1;
  CompanionPlace place;
  if (path == nullptr || !PlaceOf(path, &place)) return;
  bool afm = false;
  std::string fileFolder;
  std::string file = ChooseCompanion(place, &afm, &fileFolder);
  if (file.empty() || !afm) return;
  ahead->result = ReadAfmAndInf(file, fileFolder, place.base, &ahead->info);
  ahead->file = std::move(file);
}

int ImportMetricsCompanion(FONT* font, const char* path, int master) {
  return ImportMetricsCompanion(font, path, master, nullptr);
}

// Chooses one companion, reads it into a separate FONTINFO and merges that into the font only when
// the read succeeded. An empty or null path falls back to the font's sourcePath; with neither, or
// with no companion found, the result is -1.
int ImportMetricsCompanion(FONT* font, const char* path, int master, const AFMREADAHEAD* ahead) {
  if (font == nullptr) return -1;
  const std::string source = path != nullptr && path[0] != '\0' ? path
                             : font->sourcePath != nullptr    ? font->sourcePath
                                                              : "";
  CompanionPlace place;
  if (!PlaceOf(source, &place)) return -1;
  // With several masters and none chosen, an .mmm file comes first and ReadMMM works on the font
  // directly. When there is none, the import goes on as for a single master, with master 0.
  if (font->MasterCount() > 1 && master < 0) {
    std::string mmm = FindCompanionFile(place.folder, place.base, ".mmm");
    if (mmm.empty()) mmm = FindCompanionFile(place.pfmFolder, place.base, ".mmm");
    if (!mmm.empty()) return ReadMMM(font, mmm.c_str(), mmm::kPartNames | mmm::kPartKerning);
  }
  master = master < 0 ? 0 : master;
  bool afm = false;
  std::string fileFolder;
  const std::string file = ChooseCompanion(place, &afm, &fileFolder);
  if (file.empty()) return -1;
  FONTINFO own;
  const FONTINFO* info = &own;
  int result = -1;
  // The record read ahead counts only if it came from the very file chosen now. Its stored result
  // is taken over too, so a read that failed earlier is not repeated.
  if (afm && ahead != nullptr && ahead->file == file) {
    info = &ahead->info;
    result = ahead->result;
  } else if (afm) {
    result = ReadAfmAndInf(file, fileFolder, place.base, &own);
  } else {
    if (own.encoding == nullptr) own.encoding = std::make_unique<ENCODING>();
    // ReadPFM starts from the font's own encoding, when it has one, instead of an empty one.
    if (font->encoding != nullptr) own.encoding->Assign(font->encoding.get());
    result = ReadPFM(&own, file.c_str());
  }
  if (result == 0) {
    // Both names are released only after a good read and before the merge, so a failed import
    // leaves them as they were.
    FreeString(&font->info.menuName);
    FreeString(&font->info.macName);
    font->MergeFontInfo(info, 272, 0.1, master);
  }
  return result;
}

}  // namespace eng
