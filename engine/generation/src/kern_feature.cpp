// The "kern" feature text written from a FONT's pairs, and the probe for a
// kern feature in existing feature text.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/feature_text.h"
#include "kit_internal.h"

namespace eng {
namespace {

struct KernPairRecord {
  int32_t left;
  int32_t right;
  int32_t value;
};

// Words of feature syntax that a glyph name must escape with "\".
constexpr std::string_view kKeywords[] = {
    "anchor", "anchorDef", "anon", "anonymous", "by", "contour", "cursive", "device", "enum", "enumerate",
    "exclude", "excludeDFLT", "exclude_dflt", "feature", "from", "ignore", "IgnoreBaseGlyphs",
    "IgnoreLigatures", "IgnoreMarks", "include", "includeDFLT", "include_dflt", "language", "languagesystem",
    "lookup", "lookupflag", "mark", "MarkAttachmentType", "markClass", "nameid", "NULL", "parameters", "pos",
    "position", "required", "reversesub", "RightToLeft", "rsub", "script", "sub", "substitute", "subtable",
    "table", "useExtension", "UseMarkFilteringSet", "valueRecordDef", "base", "ligature", "ligComponent",
    "sizemenuname", "featureNames", "cvParameters", "FeatUILabelNameID", "FeatUITooltipTextNameID",
    "SampleTextNameID", "ParamUILabelNameID", "Character", "ElidedFallbackName", "ElidedFallbackNameID",
    "conditionset", "variation",
};

// Longest glyph name the compilers take.
constexpr size_t kMaxFeatureName = 63;

bool IsKeyword(std::string_view name) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

// A glyph name as feature text writes it, or empty when the syntax cannot
// carry it.
std::string FeatureName(const char* name) {
  if (name == nullptr || name[0] == '\0') return {};
  const std::string_view n(name);
  if (n.size() > kMaxFeatureName) return {};
  if (n != ".notdef") {
    const char c = n[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.')) return {};
  }
  for (const char c : n) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
          c == '-'))
      return {};
  }
  return IsKeyword(n) ? "\\" + std::string(n) : std::string(n);
}

bool SizeOrder(const KernPairRecord& a, const KernPairRecord& b) {
  const int32_t va = std::abs(a.value), vb = std::abs(b.value);
  if (va != vb) return va < vb;
  if (a.right != b.right) return static_cast<uint32_t>(a.right) < static_cast<uint32_t>(b.right);
  return static_cast<uint32_t>(a.left) < static_cast<uint32_t>(b.left);
}

bool TextOrder(const KernPairRecord& a, const KernPairRecord& b) {
  if (a.left != b.left) return a.left < b.left;
  if (a.right != b.right) return a.right < b.right;
  return a.value < b.value;
}

// The number of pairs from `first` that fit one lookup's estimate (at
// least one, so that every lookup makes progress).
size_t FillLookup(const std::vector<KernPairRecord>& pairs, size_t first, std::vector<uint8_t>* seen) {
  std::fill(seen->begin(), seen->end(), 0);
  int64_t estimate = 32;
  size_t i = first;
  for (; i < pairs.size(); ++i) {
    const size_t left = static_cast<size_t>(pairs[i].left);
    const int64_t next = estimate + 4 + ((*seen)[left] == 0 ? 6 : 0);
    if (next > kKernLookupBytes && i > first) break;
    (*seen)[left] = 1;
    estimate = next;
  }
  return i - first;
}

}  // namespace

int32_t WritePairKernFeature(FONT* font, std::ostream& out, int32_t pairCount, GenerationReport* report) {
  if (font == nullptr || pairCount <= 0) return 0;
  // Names as the text writes them, by glyph index (empty: not writable).
  const int glyphCount = font->GlyphCount();
  std::vector<std::string> names(static_cast<size_t>(glyphCount));
  std::set<std::string> refused;
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || glyph->GetName() == nullptr) continue;
    names[static_cast<size_t>(g)] = FeatureName(glyph->GetName());
  }
  std::vector<KernPairRecord> pairs;
  pairs.reserve(static_cast<size_t>(pairCount));
  for (int g = 0; g < glyphCount; ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || glyph->GetName() == nullptr) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int value = static_cast<int16_t>(glyph->GetKernValue(k, 0));
      if (value == 0) continue;
      const int32_t right = *glyph->kernPartners.At(k);
      const GLYPH* partner = font->GetGlyph(right);
      if (partner == nullptr || partner->GetName() == nullptr) continue;
      if (names[static_cast<size_t>(g)].empty() || names[static_cast<size_t>(right)].empty()) {
        for (const char* n : {glyph->GetName(), partner->GetName()}) {
          if (FeatureName(n).empty()) refused.insert(n);
        }
        continue;
      }
      pairs.push_back({g, right, value});
    }
  }
  if (report != nullptr) {
    for (const std::string& n : refused)
      report->Add(1, ("kerning pairs of the glyph \"" + n + "\" were left out of the kern feature: feature syntax "
                      "cannot name it").c_str());
  }
  if (out.tellp() <= 0) out << "languagesystem latn dflt;\n";
  out << "feature kern {\n";
  std::vector<uint8_t> seen(static_cast<size_t>(glyphCount), 0);
  auto writePair = [&](const KernPairRecord& r) {
    out << "pos " << names[static_cast<size_t>(r.left)] << ' ' << names[static_cast<size_t>(r.right)] << ' '
        << r.value << ";\n";
  };
  if (!pairs.empty()) {
    std::sort(pairs.begin(), pairs.end(), SizeOrder);
    const size_t firstCount = FillLookup(pairs, 0, &seen);
    std::sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(firstCount), TextOrder);
    out << "lookup kern0 {\n";
    for (size_t i = 0; i < firstCount; ++i) writePair(pairs[i]);
    out << "} kern0;\n";
    std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(firstCount), pairs.end(), TextOrder);
    size_t at = firstCount;
    for (int lookup = 1; at < pairs.size(); ++lookup) {
      const size_t n = FillLookup(pairs, at, &seen);
      out << "lookup kern" << lookup << " useExtension {\n";
      for (size_t i = at; i < at + n; ++i) writePair(pairs[i]);
      out << "} kern" << lookup << ";\n";
      at += n;
    }
  }
  out << "} kern;\n";
  out.flush();
  return static_cast<int32_t>(pairs.size());
}

bool FeatureTextHasKern(const std::string& text) {
  // Tokens outside comments and strings: "feature" "kern" then "{" or
  // "useExtension" opens a kern feature block.
  std::vector<std::string> last;
  size_t i = 0;
  const size_t n = text.size();
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  auto isPunct = [](char c) {
    return c == '{' || c == '}' || c == ';' || c == '[' || c == ']' || c == '(' || c == ')' || c == '<' ||
           c == '>' || c == ',' || c == '\'' || c == '=' || c == '@';
  };
  while (i < n) {
    const char c = text[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '#') {
      while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') ++i;
      ++i;
      last.assign({"\""});
    } else {
      std::string token;
      if (isPunct(c)) {
        token.assign(1, c);
        ++i;
      } else {
        while (i < n && !isSpace(text[i]) && !isPunct(text[i]) && text[i] != '#' && text[i] != '"') token += text[i++];
      }
      if (last.size() == 2 && last[0] == "feature" && last[1] == "kern" && (token == "{" || token == "useExtension"))
        return true;
      last.push_back(std::move(token));
      if (last.size() > 2) last.erase(last.begin());
    }
  }
  return false;
}

bool FeatureTextHasKern(std::istream& in) {
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FeatureTextHasKern(text);
}

bool AppendKernFeature(FONT* font, std::string* text, GenerationReport* report) {
  const size_t before = text->size();
  std::string kern;
  WriteKernFeature(font, kern);
  if (kern.empty()) return false;
  // Feature blocks come after the language systems: a text that states
  // none gets the default ones first, as both feature compilers expect.
  if (text->find("languagesystem") == std::string::npos) *text += "languagesystem DFLT dflt;\nlanguagesystem latn dflt;\n";
  *text += kern;
  if (report != nullptr) {
    std::set<std::string> refused;
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->GetName() == nullptr) continue;
      for (int k = 0; k < glyph->KernPairCount(); ++k) {
        const GLYPH* partner = font->GetGlyph(*glyph->kernPartners.At(k));
        if (partner == nullptr || partner->GetName() == nullptr) continue;
        for (const char* n : {glyph->GetName(), partner->GetName()})
          if (!IsValidFeatureName(n)) refused.insert(n);
      }
    }
    for (const std::string& n : refused)
      report->Add(1, ("kerning pairs of the glyph \"" + n +
                      "\" were left out of the kern feature: feature syntax cannot name it").c_str());
  }
  return text->size() > before;
}

namespace {

// "@name" references outside comments and strings, and the classes the text
// defines itself ("@name =").
void ClassReferences(const std::string& text, std::vector<std::string>* used, std::set<std::string>* defined) {
  std::set<std::string> seen;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') {
      const size_t end = text.find('\n', i);
      i = end == std::string::npos ? text.size() : end;
      continue;
    }
    if (c == '"') {
      const size_t end = text.find('"', i + 1);
      i = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    if (c != '@') {
      ++i;
      continue;
    }
    size_t e = i + 1;
    while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_' || text[e] == '.' ||
                               text[e] == '-'))
      ++e;
    const std::string name = text.substr(i + 1, e - i - 1);
    size_t after = e;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (!name.empty()) {
      if (after < text.size() && text[after] == '=') defined->insert(name);
      if (seen.insert(name).second) used->push_back(name);
    }
    i = e;
  }
}

// Definitions of the classes the layout text names but does not define:
// an opened font keeps its layout classes in its class list ("name: a b'
// c"), not in the text.  Members the font lacks or feature syntax cannot
// name are left out; the others keep their order and repeats.
std::string FontClassDefinitions(FONT* font, const std::string& own, const std::string& before) {
  std::vector<std::string> used;
  std::set<std::string> defined;
  ClassReferences(before, &used, &defined);
  used.clear();
  ClassReferences(own, &used, &defined);
  std::string out;
  for (const std::string& name : used) {
    if (defined.count(name) != 0) continue;
    const int c = font->FindClass(name.c_str());
    if (c < 0 || static_cast<size_t>(c) >= font->classes.size()) continue;
    const std::string& classText = font->classes[static_cast<size_t>(c)];
    const size_t colon = classText.find(':');
    std::string members;
    size_t at = colon == std::string::npos ? classText.size() : colon + 1;
    while (at < classText.size()) {
      const size_t start = classText.find_first_not_of(" \t\r\n", at);
      if (start == std::string::npos) break;
      const size_t end = classText.find_first_of(" \t\r\n", start);
      std::string glyph = classText.substr(start, end == std::string::npos ? std::string::npos : end - start);
      at = end == std::string::npos ? classText.size() : end;
      if (!glyph.empty() && glyph.back() == '\'') glyph.pop_back();  // the key glyph's mark
      int index = -1;
      if (!IsValidFeatureName(glyph) || font->FindGlyphByName(glyph.c_str(), &index, 1) == 0 || index < 0) continue;
      // Repeats stay: a substitution's replacement class pairs with its
      // target class member by member.
      if (!members.empty()) members += ' ';
      members += IsFeatureKeyword(glyph) ? "\\" + glyph : glyph;
    }
    out += "@" + name + " = [" + members + "];\n";
  }
  return out;
}

// The GlyphClassDef statements of the text ("GlyphClassDef [a b], , [m],
// ;", as the import writes the font's glyph classes) with only the glyphs
// the font has and feature syntax can name, each escaped: a glyph deleted
// since the font was read leaves its class, and a class left empty keeps its
// place.
std::string GlyphClassDefOfTheFont(FONT* font, std::string text) {
  static const std::string kStatement = "GlyphClassDef";
  for (size_t at = text.find(kStatement); at != std::string::npos; at = text.find(kStatement, at + 1)) {
    const size_t end = text.find(';', at);
    if (end == std::string::npos) break;
    // Only lists of glyphs in brackets; class names stay as they are.
    bool lists = true;
    for (size_t k = at + kStatement.size(), depth = 0; k < end && lists; ++k) {
      const char c = text[k];
      if (c == '[' || c == ']') depth = c == '[' ? depth + 1 : 0;
      else if (depth == 0 && c != ',' && c != ' ' && c != '\t' && c != '\r' && c != '\n') lists = false;
    }
    if (!lists) continue;
    std::string statement = kStatement + " ";
    size_t i = at + kStatement.size();
    while (i < end) {
      const size_t open = text.find_first_of("[,", i);
      if (open == std::string::npos || open >= end) break;
      if (text[open] == ',') {
        statement += ", ";
        i = open + 1;
        continue;
      }
      const size_t close = text.find(']', open);
      if (close == std::string::npos || close > end) break;
      std::string kept;
      std::istringstream names(text.substr(open + 1, close - open - 1));
      for (std::string name; names >> name;) {
        if (!name.empty() && name[0] == '\\') name.erase(0, 1);
        int index = -1;
        // The compilers take no name that starts with a period here (".null")
        // but .notdef, and an escaped name is never read as a word of the
        // syntax ("caret").
        if (name.empty() || (name[0] == '.' && name != ".notdef") || !IsValidFeatureName(name) ||
            font->FindGlyphByName(name.c_str(), &index, 1) == 0 || index < 0)
          continue;
        kept += (kept.empty() ? "\\" : " \\") + name;
      }
      if (!kept.empty()) statement += "[" + kept + "]";
      i = close + 1;
    }
    // Four places, commas between them; the rest of the statement as it was.
    text.replace(at, end - at, statement);
    at += statement.size();
  }
  return text;
}

// The LigatureCaretByPos and LigatureCaretByIndex statements of the text
// (as the import writes the font's ligature carets beside its glyph classes)
// with the glyph escaped; a statement whose glyph the font no longer has, or
// feature syntax cannot name, goes with its line.
std::string LigatureCaretsOfTheFont(FONT* font, std::string text) {
  static const std::string kStatement = "LigatureCaretBy";
  for (size_t at = text.find(kStatement); at != std::string::npos; at = text.find(kStatement, at)) {
    const size_t end = text.find(';', at);
    if (end == std::string::npos) break;
    std::istringstream words(text.substr(at, end - at));
    std::string keyword, name;
    words >> keyword >> name;
    if (keyword != "LigatureCaretByPos" && keyword != "LigatureCaretByIndex") {
      at = end;
      continue;
    }
    if (!name.empty() && name[0] == '\\') name.erase(0, 1);
    int index = -1;
    if (name.empty() || name[0] == '.' || !IsValidFeatureName(name) ||
        font->FindGlyphByName(name.c_str(), &index, 1) == 0 || index < 0) {
      // The statement goes, and with it its line when it stood alone there.
      size_t start = at;
      while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
      size_t stop = end + 1;
      if (start == 0 || text[start - 1] == '\n') {
        if (stop < text.size() && text[stop] == '\r') ++stop;
        if (stop < text.size() && text[stop] == '\n') ++stop;
      } else {
        start = at;
      }
      text.erase(start, stop - start);
      at = start;
      continue;
    }
    std::string statement = keyword + " \\" + name;
    for (std::string value; words >> value;) statement += " " + value;
    text.replace(at, end - at, statement);
    at += statement.size() + 1;
  }
  return text;
}

}  // namespace

bool AppendLayoutFeatureText(FONT* font, std::string* text, const char* skipTag, GenerationReport* report) {
  if (font == nullptr || text == nullptr || !font->layout || font->HasLayoutData() == 0) return false;
  std::string own;
  try {
    font->layout->WriteFeatureText(&own, skipTag != nullptr ? skipTag : "");
  } catch (const Error& e) {
    if (report != nullptr) report->Add(1, (std::string("the font's layout features could not be written: ") + e.what()).c_str());
    return false;
  }
  const std::string notes = own;  // what the import could not keep, in its comments
  own = LigatureCaretsOfTheFont(font, GlyphClassDefOfTheFont(font, WithoutEmptyFeatures(own)));
  if (own.find_first_not_of(" \t\r\n") == std::string::npos) return false;
  // Language systems come before every feature block: text that states
  // none gets the default ones first (a kern feature appended later then
  // adds none of its own).
  if (text->find("languagesystem") == std::string::npos && own.find("languagesystem") == std::string::npos)
    *text += "languagesystem DFLT dflt;\nlanguagesystem latn dflt;\n";
  *text += FontClassDefinitions(font, own, *text);
  *text += own;
  // What the import could not keep is named in the text's comments: the
  // report names each feature and lookup left out.
  if (report != nullptr) {
    for (size_t at = notes.find("# not kept: "); at != std::string::npos; at = notes.find("# not kept: ", at + 1)) {
      const size_t end = notes.find_first_of("\r\n", at);
      report->Add(1, ("layout left out, of a kind the editor does not keep: " +
                      notes.substr(at + 12, end == std::string::npos ? std::string::npos : end - at - 12))
                         .c_str());
    }
  }
  if (!text->empty() && text->back() != '\n') *text += '\n';
  return true;
}

}  // namespace eng
