// Class files ("%%BREVANT CLASSES"), metrics- and kerning-assistance files
// and plain class lists: reading them into the font's classes and class
// records, and writing the class file.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <strings.h>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/support_files.h"

namespace eng {

namespace {

// A whole-token integer (decimal, optional sign); false for anything else.
bool TokenInteger(const std::string& token, long long* value) {
  // The length cap comes before parsing, so an overlong token is refused whatever its digits are.
  if (token.empty() || token.size() > 24) return false;
  // strtoll sets errno on overflow but never clears it, so a stale value would refuse a good
  // number. The end pointer then refuses trailing text such as "12x".
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(token.c_str(), &end, 10);
  if (errno != 0 || end == token.c_str() || *end != 0) return false;
  *value = v;
  return true;
}

// Splits from offset from onward and never yields an empty word; an offset at or past the end
// gives an empty list.
std::vector<std::string> Words(const std::string& text, size_t from) {
  std::vector<std::string> out;
  size_t p = from;
  const char* separators = " \t\r\n";
  while (p < text.size()) {
    p = text.find_first_not_of(separators, p);
    if (p == std::string::npos) break;
    size_t q = text.find_first_of(separators, p);
    if (q == std::string::npos) q = text.size();
    out.push_back(text.substr(p, q - p));
    p = q;
  }
  return out;
}

// Strips trailing blanks and control bytes. The cast to unsigned keeps bytes of 128 and up, which
// a signed char would compare as below '!' and lose.
std::string TrimRight(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) < '!') s.pop_back();
  return s;
}

// A class line: ":" before any blank, after at least one character.
bool IsClassLine(const std::string& line) {
  // "A: a b" passes, while "A B: c" fails because a blank precedes the colon, and ":a" fails
  // because it has no name.
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  const size_t blank = line.find_first_of(" \t");
  return blank == std::string::npos || blank > colon;
}

// Stops at the first control byte, a tab included, or after 255 bytes. ReadClassText resumes
// tokenizing at exactly this length.
std::string FirstLine(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && n < 255 && static_cast<unsigned char>(text[n]) >= 32) ++n;
  return text.substr(0, n);
}

std::string NameOf(const std::string& classText) {
  char name[256];
  FONT::ClassName(name, sizeof name, classText.c_str());
  return name;
}

}  // namespace

// Dispatches on the first line: the two assistance headers go to their own readers, any other
// first line with a colon is read as a plain list, and the rest answers -1. A class file is then
// read as one stream of words in which line breaks mean nothing.
int FONT::ReadClassText(const std::string& text, MissingGlyphsQuery askMissing, void* context) {
  const std::string first = FirstLine(text);
  if (first.rfind("%%BREVANT CLASSES", 0) != 0) {
    if (first.rfind("%%BREVANT METRICS ASSISTANCE", 0) == 0) return ReadMetricsAssistance(text);
    if (first.rfind("%%BREVANT KERNING ASSISTANCE", 0) == 0) return ReadKerningAssistance(text);
    if (first.find(':') != std::string::npos) return ReadPlainClasses(text);
    return -1;
  }
  // classes, present, kern and metrics run in parallel, one entry per class index, and every
  // change below must touch all four. present holds each class text reduced to the glyphs the font
  // has; classes not named in the file start with their full text.
  std::vector<std::string> present = classes;
  std::vector<KERNCLASSREC> kern;
  std::vector<METRICSCLASSREC> metrics;
  GetKerningClasses(&kern);
  GetMetricsClasses(&metrics);
  std::vector<std::string> missing;

  enum class Section { kNone, kClass, kGlyphs, kKerning, kMetrics, kEnd } section = Section::kNone;
  std::string name, all, have;
  KERNCLASSREC kr;
  METRICSCLASSREC mr;
  int counter = 0;
  // Stores the class gathered so far. It runs only after %%END, so a class without one is dropped.
  // Clearing name at the end makes a second call do nothing.
  auto complete = [&] {
    if (name.empty()) return;
    // Both lists were built with a blank after each glyph, so the last one is removed.
    if (!all.empty()) all.pop_back();
    if (!have.empty()) have.pop_back();
    const std::string classText = name + ": " + all;
    // An empty present text marks a class none of whose glyphs were found; answer 7 below removes
    // such classes.
    const std::string presentText = have.empty() ? std::string() : name + ": " + have;
    char key[256];
    int keyGlyph = -1;
    if (ClassKeyGlyph(key, sizeof key, classText.c_str())) FindGlyphByName(key, &keyGlyph, 0);
    kr.keyGlyph = mr.keyGlyph = keyGlyph;
    // A known name is replaced at its own index, so other classes keep their numbers. A name
    // repeated within the file therefore ends with its last definition.
    const int at = FindClass(name.c_str());
    if (at >= 0) {
      const auto i = static_cast<size_t>(at);
      classes[i] = classText;
      present[i] = presentText;
      kern[i] = kr;
      metrics[i] = mr;
    } else {
      classes.push_back(classText);
      present.push_back(presentText);
      kern.push_back(kr);
      metrics.push_back(mr);
    }
    name.clear();
  };
  // kNone doubles as the answer for a word that is no keyword; such a word is data for the current
  // section.
  auto keyword = [](const std::string& t) {
    if (strcasecmp(t.c_str(), "%%CLASS") == 0) return Section::kClass;
    if (strcasecmp(t.c_str(), "%%GLYPHS") == 0) return Section::kGlyphs;
    if (strcasecmp(t.c_str(), "%%KERNING") == 0) return Section::kKerning;
    if (strcasecmp(t.c_str(), "%%METRICS") == 0) return Section::kMetrics;
    if (strcasecmp(t.c_str(), "%%END") == 0) return Section::kEnd;
    return Section::kNone;
  };
  for (const std::string& token : Words(text, first.size())) {
    const Section k = keyword(token);
    // The class is stored when the word after %%END arrives, before that word can open a new
    // section and reset the records.
    if (section == Section::kEnd) {
      complete();
      section = Section::kNone;
    }
    if (k != Section::kNone) {
      section = k;
      // counter is the position of a data word within its section; the keyword itself is not
      // counted because of the continue.
      counter = 0;
      continue;
    }
    long long v = 0;
    switch (section) {
      case Section::kClass:
        // Each word here starts the class afresh, so the last one before the next keyword gives
        // the name.
        name = token.substr(0, 254);
        all.clear();
        have.clear();
        kr = KERNCLASSREC{};
        mr = METRICSCLASSREC{};
        break;
      case Section::kGlyphs: {
        std::string glyph = token;
        // The lookup and the missing list use the name without a trailing apostrophe, so "A'"
        // searches for "A", while the class text keeps the token as written.
        if (!glyph.empty() && glyph.back() == '\'') glyph.pop_back();
        glyph.resize(std::min<size_t>(glyph.size(), 254));
        int index = -1;
        if (FindGlyphByName(glyph.c_str(), &index, 1) && index >= 0) {
          have += token + ' ';
        } else if (std::find(missing.begin(), missing.end(), glyph) == missing.end()) {
          missing.push_back(glyph);
        }
        all += token + ' ';
        break;
      }
      case Section::kKerning:
        // The first word names the sides, as in "LR"; a later integer is the value, the last one
        // winning.
        if (counter == 0) {
          kr.left = token.find_first_of("Ll") != std::string::npos;
          kr.right = token.find_first_of("Rr") != std::string::npos;
        } else if (TokenInteger(token, &v)) {
          // WriteClasses prints the value unsigned, and this cast turns it back: -50 is written as
          // 65486 and read as -50.
          kr.value = static_cast<int16_t>(v);
        }
        break;
      case Section::kMetrics:
        if (counter == 0) {
          mr.left = token.find_first_of("Ll") != std::string::npos;
          mr.right = token.find_first_of("Rr") != std::string::npos;
          mr.width = token.find_first_of("Ww") != std::string::npos;
          mr.mode = token.find('%') != std::string::npos ? 1 : 0;
        } else if (TokenInteger(token, &v)) {
          // Word 1 is the 32-bit value, clamped to its range; later integers go to the 16-bit
          // value2, which wraps like the kerning value.
          if (counter == 1) {
            mr.value = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
          } else {
            mr.value2 = static_cast<int16_t>(v);
          }
        }
        break;
      default:
        break;
    }
    ++counter;
  }
  // When %%END is the last word of the text, no further word triggers the store in the loop.
  if (section == Section::kEnd) complete();

  if (!missing.empty() && askMissing != nullptr) {
    const int answer = askMissing(missing, context);
    // 7 keeps only glyphs the font has and drops classes left empty; 900 tries to build the
    // missing glyphs. Any other answer, or no callback, leaves the missing names in the class
    // texts.
    if (answer == 7) {
      std::vector<std::string> keptClasses;
      std::vector<KERNCLASSREC> keptKern;
      std::vector<METRICSCLASSREC> keptMetrics;
      for (size_t i = 0; i < classes.size(); ++i) {
        // Text and both records are skipped together so that the indices stay aligned.
        if (present[i].empty()) continue;
        keptClasses.push_back(present[i]);
        keptKern.push_back(kern[i]);
        keptMetrics.push_back(metrics[i]);
      }
      classes = std::move(keptClasses);
      kern = std::move(keptKern);
      metrics = std::move(keptMetrics);
    } else if (answer == 900) {
      for (const std::string& glyphName : missing) {
        GLYPH* glyph = BuildGlyphFromRecipe(glyphName.c_str(), nullptr, 0, 0);
        // A glyph that cannot be built is passed over, and its name stays in the class text.
        if (glyph == nullptr) continue;
        glyph->mark = 245;
        AddGlyph(glyph);
        SetModified(1);
      }
    }
  }
  // Written back only now, when classes has its final length and order, since record i belongs to
  // class i.
  SetKerningClasses(kern);
  SetMetricsClasses(metrics);
  MarkClassGlyphs();
  return 0;
}

namespace {

// The optional class section of an assistance file; answers the line after
// it.  New classes are appended with zeroed records whose key is set.
template <typename Rec>
size_t ReadAssistanceClasses(FONT* font, const std::vector<std::string>& lines, std::vector<Rec>* records) {
  // Without the section, data starts right after the header line, at index 1.
  if (lines.size() < 2 || lines[1] != "%%CLASSES") return 1;
  size_t i = 2;
  for (; i < lines.size(); ++i) {
    if (lines[i] == "%%CLASSES_END") return i + 1;
    if (!IsClassLine(lines[i])) continue;
    const std::string classText = TrimRight(lines[i]);
    // An existing class keeps its text, unlike in ReadClassText, where the file replaces it. As
    // classes grows in this loop, the first of two equal names wins.
    if (font->FindClass(NameOf(classText).c_str()) >= 0) continue;
    font->classes.push_back(classText);
    Rec r{};
    char key[256];
    if (FONT::ClassKeyGlyph(key, sizeof key, classText.c_str())) font->FindGlyphByName(key, &r.keyGlyph, 0);
    // Pushed in step with classes. The caller must resize its other record list afterwards, as
    // only this one grows.
    records->push_back(r);
  }
  // With no %%CLASSES_END this equals the line count, so the caller finds no data lines.
  return i;
}

}  // namespace

int FONT::ReadMetricsAssistance(const std::string& text) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || lines[0].rfind("%%BREVANT METRICS ASSISTANCE", 0) != 0) return -1;
  std::vector<METRICSCLASSREC> metrics;
  std::vector<KERNCLASSREC> kern;
  GetMetricsClasses(&metrics);
  GetKerningClasses(&kern);
  const size_t start = ReadAssistanceClasses(this, lines, &metrics);
  // Classes added by the section gave metrics new records but not kern; this brings kern to the
  // same length.
  kern.resize(classes.size());
  for (size_t i = start; i < lines.size(); ++i) {
    const std::vector<std::string> w = Words(lines[i], 0);
    long long value = 0, flags = 0, value2 = 0;
    // A data line is name, value, flags, value2. Lines that are short or hold a non-number are
    // skipped, and words beyond the fourth are ignored.
    if (w.size() < 4 || !TokenInteger(w[1], &value) || !TokenInteger(w[2], &flags) || !TokenInteger(w[3], &value2)) {
      continue;
    }
    const int c = FindClass(w[0].c_str());
    if (c < 0) continue;
    METRICSCLASSREC& r = metrics[static_cast<size_t>(c)];
    r.value = static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    // Bits 10, 11 and 12 select left, right and width, and the low two bits give the mode plus
    // one, with 0 also meaning mode 0. Flags 7170 = 4096 + 2048 + 1024 + 2 set all three and mode
    // 1.
    r.left = (flags >> 10) & 1;
    r.right = (flags >> 11) & 1;
    r.width = (flags >> 12) & 1;
    r.mode = std::max<int>(0, static_cast<int>(flags & 3) - 1);
    r.value2 = static_cast<int16_t>(value2);
    r.fromAssistance = 1;
    char key[256];
    // Reset first, so a class without a key glyph does not keep an earlier one.
    r.keyGlyph = -1;
    if (ClassKeyGlyph(key, sizeof key, classes[static_cast<size_t>(c)].c_str())) FindGlyphByName(key, &r.keyGlyph, 0);
  }
  SetKerningClasses(kern);
  SetMetricsClasses(metrics);
  MarkClassGlyphs();
  return 0;
}

int FONT::ReadKerningAssistance(const std::string& text) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || lines[0].rfind("%%BREVANT KERNING ASSISTANCE", 0) != 0) return -1;
  std::vector<KERNCLASSREC> kern;
  std::vector<METRICSCLASSREC> metrics;
  GetKerningClasses(&kern);
  GetMetricsClasses(&metrics);
  const size_t start = ReadAssistanceClasses(this, lines, &kern);
  metrics.resize(classes.size());
  for (size_t i = start; i < lines.size(); ++i) {
    const std::vector<std::string> w = Words(lines[i], 0);
    long long flags = 0, value = 0;
    // Here the flags come before the value, the reverse of the metrics file.
    if (w.size() < 3 || !TokenInteger(w[1], &flags) || !TokenInteger(w[2], &value)) continue;
    const int c = FindClass(w[0].c_str());
    if (c < 0) continue;
    KERNCLASSREC& r = kern[static_cast<size_t>(c)];
    // Same side bits as in the metrics file: 1024 is left, 2048 is right, 3072 both.
    r.left = (flags >> 10) & 1;
    r.right = (flags >> 11) & 1;
    r.value = static_cast<int16_t>(value);
  }
  SetKerningClasses(kern);
  SetMetricsClasses(metrics);
  MarkClassGlyphs();
  return 0;
}

int FONT::ReadPlainClasses(const std::string& text) {
  for (const std::string& line : SplitLines(text)) {
    // Tested before the '%' rule below, which would otherwise skip this line as a comment and read
    // on.
    if (line == "%%CLASSES_END") break;
    if (!line.empty() && line[0] == '%') continue;
    // The first line that is neither a comment nor a class ends the list; what was read before it
    // is kept.
    if (!IsClassLine(line)) break;
    classes.push_back(TrimRight(line));
  }
  MarkClassGlyphs();
  return 0;
}

// Writes the form ReadClassText parses. "A: A' B" with left kerning -50 gives "%%CLASS A", its
// %%GLYPHS line, "%%KERNING L 65486" and "%%END".
int FONT::WriteClasses(std::ostream& out) {
  std::vector<KERNCLASSREC> kern;
  std::vector<METRICSCLASSREC> metrics;
  GetKerningClasses(&kern);
  GetMetricsClasses(&metrics);
  out << "%%BREVANT CLASSES\n";
  for (size_t i = 0; i < classes.size(); ++i) {
    const std::string& c = classes[i];
    const size_t colon = c.find(':');
    // Text without a colon has no name to write, so the class is left out.
    if (colon == std::string::npos) continue;
    out << "\n%%CLASS " << c.substr(0, colon) << "\n%%GLYPHS " << c.substr(colon + 1) << "\n";
    const KERNCLASSREC& k = kern[i];
    // A value is written only when a side is set; the side letters must come first because the
    // reader takes word 0 as the sides.
    if (k.left || k.right) {
      out << "%%KERNING " << (k.left ? "L" : "") << (k.right ? "R" : "") << ' ' << static_cast<uint16_t>(k.value)
          << "\n";
    }
    const METRICSCLASSREC& m = metrics[i];
    if (m.left || m.right || m.width) {
      out << "%%METRICS " << (m.left ? "L" : "") << (m.right ? "R" : "") << (m.width ? "W" : "")
          << (m.mode != 0 ? "%" : "") << ' ' << m.value << ' ' << static_cast<uint16_t>(m.value2) << "\n";
    }
    out << "%%END\n";
  }
  return 0;
}

}  // namespace eng
