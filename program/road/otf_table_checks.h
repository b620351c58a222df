// What the built-in OpenType-CFF reader puts in a document and what the
// built-in writer puts in a file, against fontTools' reading of the same
// files: names, OS/2 and post values, the character map, the CFF charset
// and GPOS pair kerning; HarfBuzz applies a written pair.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace kip::testing {

// fontTools' reading of an OpenType-CFF file, one fact per line.
struct OtfFacts {
  bool read = false;
  std::string family, postScriptName;
  int weight = -1, fsType = -1, unitsPerEm = 0;
  // The CFF Top DICT's underline values when it has them, else post's; and
  // post's own.
  double underlinePosition = 0, underlineThickness = 0;
  double postUnderlinePosition = 0, postUnderlineThickness = 0;
  std::map<int32_t, std::string> cmap;            // the best Unicode map
  std::vector<std::string> charset;               // CFF glyph names in glyph order
  std::map<std::pair<std::string, std::string>, int> kern;  // 'kern' pairs, first subtable wins
  std::string messages;
};

inline constexpr const char* kOtfFactsScript = R"PY(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
out = []
name = f['name']
out.append('family\t' + (name.getDebugName(1) or ''))
out.append('psname\t' + (name.getDebugName(6) or ''))
out.append('weight\t%d' % f['OS/2'].usWeightClass)
out.append('fstype\t%d' % f['OS/2'].fsType)
top = f['CFF '].cff.topDictIndex[0]
post = f['post']
out.append('upem\t%d' % f['head'].unitsPerEm)
out.append('ulpos\t%s' % top.rawDict.get('UnderlinePosition', post.underlinePosition))
out.append('ulthick\t%s' % top.rawDict.get('UnderlineThickness', post.underlineThickness))
out.append('postulpos\t%s' % post.underlinePosition)
out.append('postulthick\t%s' % post.underlineThickness)
for code, glyph in sorted(f.getBestCmap().items()):
    out.append('cmap\t%d\t%s' % (code, glyph))
for glyph in top.charset:
    out.append('glyph\t' + glyph)
seen = set()
if 'GPOS' in f:
    table = f['GPOS'].table
    lookups = []
    for record in table.FeatureList.FeatureRecord:
        if record.FeatureTag == 'kern':
            for i in record.Feature.LookupListIndex:
                if i not in lookups:
                    lookups.append(i)
    order = f.getGlyphOrder()
    for i in sorted(lookups):
        lookup = table.LookupList.Lookup[i]
        for sub in lookup.SubTable:
            if lookup.LookupType == 9:
                sub = sub.ExtSubTable
            if sub.Format == 1:
                for first, pairs in zip(sub.Coverage.glyphs, sub.PairSet):
                    for r in pairs.PairValueRecord:
                        key = (first, r.SecondGlyph)
                        if key in seen:
                            continue
                        seen.add(key)
                        v = getattr(r.Value1, 'XAdvance', 0) if r.Value1 else 0
                        out.append('kern\t%s\t%s\t%d' % (first, r.SecondGlyph, v))
            elif sub.Format == 2:
                c1 = sub.ClassDef1.classDefs
                c2 = sub.ClassDef2.classDefs
                seconds = {}
                for g in order:
                    seconds.setdefault(c2.get(g, 0), []).append(g)
                for first in sub.Coverage.glyphs:
                    row = sub.Class1Record[c1.get(first, 0)]
                    for k, rec in enumerate(row.Class2Record):
                        v = getattr(rec.Value1, 'XAdvance', 0) if rec.Value1 else 0
                        if v == 0:
                            continue
                        for second in seconds.get(k, []):
                            key = (first, second)
                            if key in seen:
                                continue
                            seen.add(key)
                            out.append('kern\t%s\t%s\t%d' % (first, second, v))
print('\n'.join(out))
)PY";

inline OtfFacts ReadOtfFacts(const std::string& path) {
  OtfFacts facts;
  bool ran = false;
  const std::string printed = RunPythonScript(kOtfFactsScript, {path}, &ran);
  if (!ran) {
    facts.messages = printed;
    return facts;
  }
  facts.read = true;
  std::istringstream lines(printed);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream words(line);
    for (std::string w; std::getline(words, w, '\t');) f.push_back(w);
    if (f.size() < 2) continue;
    if (f[0] == "family") facts.family = f[1];
    else if (f[0] == "psname") facts.postScriptName = f[1];
    else if (f[0] == "weight") facts.weight = std::atoi(f[1].c_str());
    else if (f[0] == "fstype") facts.fsType = std::atoi(f[1].c_str());
    else if (f[0] == "ulpos") facts.underlinePosition = std::strtod(f[1].c_str(), nullptr);
    else if (f[0] == "ulthick") facts.underlineThickness = std::strtod(f[1].c_str(), nullptr);
    else if (f[0] == "postulpos") facts.postUnderlinePosition = std::strtod(f[1].c_str(), nullptr);
    else if (f[0] == "postulthick") facts.postUnderlineThickness = std::strtod(f[1].c_str(), nullptr);
    else if (f[0] == "upem") facts.unitsPerEm = std::atoi(f[1].c_str());
    else if (f[0] == "cmap" && f.size() == 3) facts.cmap[std::atoi(f[1].c_str())] = f[2];
    else if (f[0] == "glyph") facts.charset.push_back(f[1]);
    else if (f[0] == "kern" && f.size() == 4) facts.kern[{f[1], f[2]}] = std::atoi(f[3].c_str());
  }
  return facts;
}

inline std::string FontText(Obj font, uint16_t t) {
  Obj s = TagDictGet(font, t);
  return s ? std::string(MStrView(s)) : std::string();
}

// The glyph name the font's encoding gives a character number ("" when none).
inline std::string CharacterName(Obj font, int32_t number) {
  Obj encoding = TagDictGet(font, tag::Encoding);
  if (!encoding || number < 0 || number >= PsOpLength(encoding)) return {};
  Obj name = EncodingObjGetName(encoding, number);
  return name ? std::string(MStrView(name)) : std::string();
}

// Every character of the font: (number, name, Unicode value or -1).
struct DocumentCharacter {
  int32_t number;
  std::string name;
  int32_t unicode;
};
inline std::vector<DocumentCharacter> DocumentCharacters(Obj font) {
  std::vector<std::pair<int32_t, Obj>> all;
  if (Obj chars = TagDictGet(font, tag::chars)) {
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t key, Obj value, intptr_t arg, Obj) {
          reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(key, value);
        },
        reinterpret_cast<intptr_t>(&all), false);
  }
  std::vector<DocumentCharacter> out;
  for (const auto& [number, ch] : all) {
    if (!ch) continue;
    out.push_back({number, CharacterName(font, number),
                   TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1});
  }
  return out;
}

// Internal units of the document to the user's (the file's) units: the
// document keeps its outlines and values at the program's em scale.
inline double UserScale(Obj font, int unitsPerEm) {
  return unitsPerEm / FixedToDouble(TagDictGetMReal(font, tag::em));
}
inline double UserValue(Obj font, int unitsPerEm, Fixed value) {
  return FixedToDouble(value) * UserScale(font, unitsPerEm);
}

// The document's pair kerning by glyph names, in user units.
inline std::map<std::pair<std::string, std::string>, int> DocumentKerning(Obj font, int unitsPerEm) {
  struct Walk {
    Obj font;
    double scale;
    std::map<std::pair<std::string, std::string>, int> pairs;
  } walk{font, UserScale(font, unitsPerEm), {}};
  if (Obj kerning = TagDictGet(font, tag::kernPairs)) {
    Send<sel::PairForAll_t>(
        kerning,
        [](int32_t l, int32_t r, Fixed v, void* data, Obj) {
          auto* w = static_cast<Walk*>(data);
          w->pairs[{CharacterName(w->font, l), CharacterName(w->font, r)}] =
              static_cast<int>(std::lround(FixedToDouble(v) * w->scale));
        },
        &walk, false);
  }
  return walk.pairs;
}

// The font names, OS/2 and post values, the character map, the charset and
// the pair kerning of an opened file, as the document holds them.
inline void ExpectDocumentHoldsTheFile(Obj font, const OtfFacts& file) {
  ASSERT_TRUE(file.read) << file.messages;
  EXPECT_EQ(FontText(font, tag::FamilyName), file.family);
  // The PostScript name, "Regular" cut off the end (name ID 6 rule).
  std::string wantName = file.postScriptName;
  if (wantName.size() > 7 && wantName.compare(wantName.size() - 7, 7, "Regular") == 0) wantName.resize(wantName.size() - 7);
  EXPECT_EQ(FontText(font, tag::name), wantName);
  EXPECT_EQ(TagDictGetLong(font, tag::Weight), file.weight);
  EXPECT_EQ(TagDictGetLong(font, tag::Embedding), file.fsType);
  const int upem = file.unitsPerEm;
  ASSERT_GT(upem, 0);
  EXPECT_NEAR(UserValue(font, upem, TagDictGetMReal(font, tag::UnderlinePosition)), file.underlinePosition, 0.01);
  EXPECT_NEAR(UserValue(font, upem, TagDictGetMReal(font, tag::UnderlineThickness)), file.underlineThickness, 0.01);

  // Every glyph of the charset is a character of that name, and each
  // character's Unicode value is a code the file maps to that glyph.
  const std::vector<DocumentCharacter> characters = DocumentCharacters(font);
  std::set<std::string> names;
  int unicodeChecked = 0;
  for (const DocumentCharacter& c : characters) {
    names.insert(c.name);
    if (c.unicode < 0) continue;
    const auto it = file.cmap.find(c.unicode);
    ASSERT_NE(it, file.cmap.end()) << c.name << " U+" << std::hex << c.unicode << " is not in the file's cmap";
    EXPECT_EQ(it->second, c.name) << "U+" << std::hex << c.unicode;
    ++unicodeChecked;
  }
  for (const std::string& g : file.charset) {
    if (g != ".notdef") EXPECT_TRUE(names.count(g)) << "glyph " << g << " has no character";
  }
  std::set<int32_t> codes;
  for (const DocumentCharacter& c : characters) codes.insert(c.unicode);
  for (const auto& [code, glyph] : file.cmap) EXPECT_TRUE(codes.count(code)) << "U+" << std::hex << code << " (" << glyph << ") has no character";
  EXPECT_GT(unicodeChecked, 0);

  EXPECT_EQ(DocumentKerning(font, upem), file.kern) << "the document's pairs are the GPOS pairs";
}

// A file the built-in writer made from the document: fontTools reads the
// document's names, OS/2 values, codes, glyph names and pairs back, tx
// dumps its CFF, and HarfBuzz applies the document's strongest pair.
inline void ExpectFileHoldsTheDocument(Obj font, const std::string& path) {
  const OtfFacts file = ReadOtfFacts(path);
  ASSERT_TRUE(file.read) << file.messages;
  EXPECT_EQ(file.family, FontText(font, tag::FamilyName));
  EXPECT_EQ(file.weight, TagDictGetLong(font, tag::Weight));
  EXPECT_EQ(file.fsType, TagDictGetLong(font, tag::Embedding));
  const int upem = file.unitsPerEm;
  ASSERT_GT(upem, 0);
  EXPECT_NEAR(file.postUnderlinePosition, UserValue(font, upem, TagDictGetMReal(font, tag::UnderlinePosition)), 0.5);
  EXPECT_NEAR(file.postUnderlineThickness, UserValue(font, upem, TagDictGetMReal(font, tag::UnderlineThickness)), 0.5);
  const std::vector<DocumentCharacter> characters = DocumentCharacters(font);
  const std::map<std::pair<std::string, std::string>, int> pairs = DocumentKerning(font, upem);
  std::set<std::string> charset(file.charset.begin(), file.charset.end());
  for (const DocumentCharacter& c : characters) {
    EXPECT_TRUE(charset.count(c.name)) << c.name << " is missing from the written charset";
    if (c.unicode < 0) continue;
    const auto it = file.cmap.find(c.unicode);
    if (it == file.cmap.end()) {
      ADD_FAILURE() << "U+" << std::hex << c.unicode << " (" << c.name << ") is not in the written cmap";
      continue;
    }
    EXPECT_EQ(it->second, c.name);
  }
  EXPECT_EQ(file.kern, pairs) << "the written GPOS holds the document's pairs";

  std::string tx;
  if (!(tx = FindTool("tx")).empty()) {
    bool ok = false;
    const std::string dump = RunCommand("'" + tx + "' -dcf '" + path + "'", &ok);
    EXPECT_TRUE(ok) << "tx -dcf reads the written CFF: " << dump.substr(0, 400);
    EXPECT_NE(dump.find("CharStrings"), std::string::npos) << dump.substr(0, 400);
  } else {
    KIP_ORACLE_MISSING("tx", "afdko-bin");
  }

  // The pair with the largest adjustment between two encoded characters.
  std::map<std::string, int32_t> unicodeOf;
  std::map<std::string, int32_t> numberOf;
  for (const DocumentCharacter& c : characters) {
    numberOf[c.name] = c.number;
    if (c.unicode > 0) unicodeOf[c.name] = c.unicode;
  }
  std::pair<std::string, std::string> best;
  int bestValue = 0;
  for (const auto& [pair, value] : pairs) {
    if (unicodeOf.count(pair.first) && unicodeOf.count(pair.second) && std::abs(value) > std::abs(bestValue)) {
      best = pair;
      bestValue = value;
    }
  }
  ASSERT_NE(bestValue, 0) << "the document has a pair between encoded characters";
  const std::string hb = FindTool("hb-shape");
  if (hb.empty()) {
    KIP_ORACLE_MISSING("hb-shape", "libharfbuzz-bin");
    return;
  }
  char codes[64];
  std::snprintf(codes, sizeof codes, "U+%04X,U+%04X", unicodeOf[best.first], unicodeOf[best.second]);
  bool ok = false;
  const std::string shaped = RunCommand("'" + hb + "' --unicodes=" + codes + " --no-glyph-names --no-clusters '" + path + "'", &ok);
  ASSERT_TRUE(ok) << shaped;
  // "[g1+a1|g2+a2]": the first glyph's advance carries the pair.
  const size_t plus = shaped.find('+');
  ASSERT_NE(plus, std::string::npos) << shaped;
  const int advance = std::atoi(shaped.c_str() + plus + 1);
  Obj first = FontGetChar(font, numberOf[best.first], nullptr, 0);
  ASSERT_NE(first, nullptr);
  const int width = static_cast<int>(std::lround(UserValue(font, upem, TagDictGetMReal(first, tag::width))));
  EXPECT_EQ(advance, width + bestValue) << best.first << " " << best.second << ": " << shaped;
}

}  // namespace kip::testing
