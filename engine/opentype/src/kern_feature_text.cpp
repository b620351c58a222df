// The 'kern' feature block from a font's glyph kerning and kerning classes,
// and the 'vert' block from vertical substitution pairs.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"

namespace eng {

namespace {

// A class of the font's class list as the kern feature sees it.
struct KernClass {
  std::string name;                 // the text before ':'
  std::vector<std::string> members;  // glyph names, the key mark removed
  std::string key;                  // the glyph marked "'", else the first
  bool left = false;                // kerns as the first glyph of a pair
  bool right = false;               // kerns as the second
  int keyGlyph = -1;
  std::vector<int> glyphs;          // members the font has, in order
  bool kerning() const { return !name.empty() && name[0] == '_'; }
};

// "name: a b' c" (a text without ':' is a name without glyphs).
KernClass ParseClassText(const std::string& text) {
  KernClass c;
  const size_t colon = text.find(':');
  c.name = text.substr(0, colon);
  while (!c.name.empty() && (c.name.back() == ' ' || c.name.back() == '\t')) c.name.pop_back();
  if (colon == std::string::npos) return c;
  size_t i = colon + 1;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    const size_t b = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i == b) break;
    std::string word = text.substr(b, i - b);
    if (word.back() == '\'') {
      word.pop_back();
      if (c.key.empty()) c.key = word;
    }
    if (!word.empty()) c.members.push_back(word);
  }
  if (c.key.empty() && !c.members.empty()) c.key = c.members[0];
  return c;
}

// The kerning-class flag block of the font: class name -> {left, right}.
std::unordered_map<std::string, std::pair<bool, bool>> ClassFlags(const FONT& font) {
  std::unordered_map<std::string, std::pair<bool, bool>> flags;
  if (font.classFlagsA.empty()) return flags;
  BYTESTREAM s;
  s.Attach(font.classFlagsA.data(), static_cast<int>(font.classFlagsA.size()));
  const int count = s.GetInt();
  for (int i = 0; i < count && !s.PastEnd(); ++i) {
    std::string name = s.GetString();
    const int bits = s.GetInt();
    s.GetInt();
    if (s.PastEnd()) break;
    flags[name] = {(bits & 1024) != 0, (bits & 2048) != 0};
  }
  return flags;
}

// Rule text beyond this many bytes compiles to more subtable data than
// 16-bit offsets reach (a pair rule is about 20 bytes of text and at most
// 12 bytes of table).
constexpr size_t kExtensionRuleBytes = 64 * 1024;

uint64_t PairKey(int left, int right) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) | static_cast<uint32_t>(right);
}

}  // namespace

std::unique_ptr<OT_FEATURE_INFO> BuildKernFeatureInfo(FONT* font, int master) {
  if (font == nullptr) return nullptr;
  OT_DATA names;  // the text's renamings
  const int glyphCount = font->GlyphCount();
  // Names as written, empty for a glyph that is missing, unnamed or whose
  // name the syntax cannot carry (its pairs are left out: a renamed glyph
  // would not be the font's).
  std::vector<std::string> glyphName(static_cast<size_t>(glyphCount));
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph != nullptr && glyph->GetName() != nullptr && IsValidFeatureName(glyph->GetName()))
      glyphName[static_cast<size_t>(g)] = names.TextGlyphName(glyph->GetName());
  }
  auto named = [&](int g) { return g >= 0 && g < glyphCount && !glyphName[static_cast<size_t>(g)].empty(); };
  // Class members are found through the name order (a CJK font's classes
  // hold tens of thousands of members: a scan each would be quadratic).
  font->BuildNameOrder();

  const auto flags = ClassFlags(*font);
  std::vector<KernClass> classes;
  classes.reserve(font->classes.size());
  for (const std::string& text : font->classes) {
    KernClass c = ParseClassText(text);
    const auto it = flags.find(c.name);
    if (it != flags.end()) {
      c.left = it->second.first;
      c.right = it->second.second;
    }
    if ((c.left || c.right) && !c.key.empty()) {
      int index = -1;
      if (font->FindGlyphByName(c.key.c_str(), &index, 1) == 0) index = -1;
      c.keyGlyph = index;
    }
    for (const std::string& m : c.members) {
      int index = -1;
      if (font->FindGlyphByName(m.c_str(), &index, 1) != 0 && named(index)) c.glyphs.push_back(index);
    }
    classes.push_back(std::move(c));
  }
  std::vector<uint8_t> leftKey(static_cast<size_t>(glyphCount), 0), rightKey(leftKey.size(), 0);
  for (const KernClass& c : classes) {
    if (!c.kerning() || c.keyGlyph < 0 || c.keyGlyph >= glyphCount) continue;
    if (c.left) leftKey[static_cast<size_t>(c.keyGlyph)] = 1;
    if (c.right) rightKey[static_cast<size_t>(c.keyGlyph)] = 1;
  }
  const BLENDVECTOR* blend = master < 0 && font->MasterCount() > 1 ? &font->defaultBlend : nullptr;
  auto value = [&](const GLYPH* glyph, int k) {
    return blend != nullptr ? glyph->GetKernValue(k, -1, blend) : glyph->GetKernValue(k, master < 0 ? 0 : master);
  };

  OT_TEXT text;
  text.reserve(16384);
  text += "feature kern {\n";
  // The classes the rules name are defined in the block itself.
  std::vector<bool> defined(classes.size(), false);
  std::string definitions;
  auto className = [&](size_t c) {
    const std::string n = names.TextClassName(classes[c].name.c_str());
    if (!defined[c]) {
      defined[c] = true;
      definitions += "   @" + n + " = [";
      for (size_t i = 0; i < classes[c].glyphs.size(); ++i) {
        if (i > 0) definitions += ' ';
        definitions += glyphName[static_cast<size_t>(classes[c].glyphs[i])];
      }
      definitions += "];\n";
    }
    return n;
  };
  OT_TEXT rules;
  std::unordered_set<uint64_t> written;
  written.reserve(10000);
  int count = 0;
  auto breakAt = [&](int limit, int added) {
    if (count > limit) {
      rules += "   subtable;\n";
      count = added;
    }
  };

  // Pass 1: glyph against glyph.
  bool wroteGlyphRule = false;
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || !named(g) || leftKey[static_cast<size_t>(g)]) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int r = *glyph->kernPartners.At(k);
      const int v = value(glyph, k);
      if (r < 0 || r >= glyphCount || rightKey[static_cast<size_t>(r)] || v == 0 || !named(r)) continue;
      ++count;
      if (wroteGlyphRule) breakAt(KERN_RULES_PER_SUBTABLE, 1);
      rules += "   pos " + glyphName[static_cast<size_t>(g)] + " " + glyphName[static_cast<size_t>(r)] + " ";
      AppendNumber(rules, v);
      rules += ";\n";
      written.insert(PairKey(g, r));
      wroteGlyphRule = true;
    }
  }
  // The members of a class rule not written before (recorded now); partial
  // when some were.
  auto remaining = [&](const KernClass& c, int other, bool classLeft, bool* partial) {
    std::vector<int> left;
    *partial = false;
    for (const int m : c.glyphs) {
      const uint64_t key = classLeft ? PairKey(m, other) : PairKey(other, m);
      if (written.count(key) != 0) {
        *partial = true;
        continue;
      }
      written.insert(key);
      left.push_back(m);
    }
    return left;
  };
  auto memberList = [&](const std::vector<int>& members) {
    std::string list;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) list += ' ';
      list += glyphName[static_cast<size_t>(members[i])];
    }
    return list;
  };

  // Pass 2: left class against glyph.
  bool found = false;
  for (size_t c = 0; c < classes.size(); ++c) {
    const KernClass& kc = classes[c];
    if (!kc.left || !kc.kerning() || kc.keyGlyph < 0) continue;
    const GLYPH* key = font->GetGlyph(kc.keyGlyph);
    if (key == nullptr) continue;
    for (int k = 0; k < key->KernPairCount(); ++k) {
      const int r = *key->kernPartners.At(k);
      const int v = value(key, k);
      if (r < 0 || r >= glyphCount || rightKey[static_cast<size_t>(r)] || v == 0 || !named(r)) continue;
      found = true;
      bool partial = false;
      const std::vector<int> members = remaining(kc, r, true, &partial);
      const int n = static_cast<int>(members.size());
      if (n == 0) continue;
      count += n;
      breakAt(KERN_RULES_PER_SUBTABLE, n);
      if (partial)
        rules += n == 1 ? "   pos " + memberList(members) + " " : "   enum pos [" + memberList(members) + "] ";
      else
        rules += "   enum pos @" + className(c) + " ";
      rules += glyphName[static_cast<size_t>(r)] + " ";
      AppendNumber(rules, v);
      rules += ";\n";
    }
  }
  if (found) rules += "   subtable;\n";

  // Pass 3: glyph against right class.
  found = false;
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || !named(g) || leftKey[static_cast<size_t>(g)]) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int r = *glyph->kernPartners.At(k);
      const int v = value(glyph, k);
      if (v == 0) continue;
      for (size_t c = 0; c < classes.size(); ++c) {
        const KernClass& kc = classes[c];
        if (!kc.kerning() || !kc.right || kc.keyGlyph != r) continue;
        found = true;
        bool partial = false;
        const std::vector<int> members = remaining(kc, g, false, &partial);
        const int n = static_cast<int>(members.size());
        if (n == 0) continue;
        count += n;
        breakAt(KERN_RULES_PER_SUBTABLE, n);
        const std::string& gn = glyphName[static_cast<size_t>(g)];
        if (partial)
          rules += n == 1 ? "   pos " + gn + " " + memberList(members) + " "
                          : "   enum pos " + gn + " [" + memberList(members) + "] ";
        else
          rules += "   enum pos " + gn + " @" + className(c) + " ";
        AppendNumber(rules, v);
        rules += ";\n";
      }
    }
  }
  if (found) rules += "   subtable;\n";

  // Pass 4: class against class; breaks only where a new left class starts.
  count = 0;
  for (size_t c = 0; c < classes.size(); ++c) {
    const KernClass& kc = classes[c];
    if (!kc.left || !kc.kerning() || kc.keyGlyph < 0 || kc.glyphs.empty()) continue;
    const GLYPH* key = font->GetGlyph(kc.keyGlyph);
    if (key == nullptr) continue;
    bool sameLeft = false;
    for (int k = 0; k < key->KernPairCount(); ++k) {
      const int r = *key->kernPartners.At(k);
      const int v = value(key, k);
      if (v == 0) continue;
      for (size_t d = 0; d < classes.size(); ++d) {
        const KernClass& rc = classes[d];
        if (!rc.right || rc.keyGlyph != r || rc.glyphs.empty()) continue;
        ++count;
        if (count > KERN_CLASS_RULES_PER_SUBTABLE && !sameLeft) {
          rules += "   subtable;\n";
          count = 1;
        }
        rules += "   pos @" + className(c) + " @" + className(d) + " ";
        AppendNumber(rules, v);
        rules += ";\n";
        sameLeft = true;
      }
    }
  }
  // Renamed classes are noted, then defined, then the rules.
  for (const std::string& note : names.renameNotes) text += note + "\n";
  text += definitions;
  if (rules.size() > kExtensionRuleBytes) {
    // A lookup this large overflows the 16-bit offsets from the lookup to
    // its later subtables: the compilers place it behind extension records.
    text += "   lookup kip_kern_extension useExtension {\n";
    text += rules;
    text += "   } kip_kern_extension;\n";
  } else {
    text += rules;
  }
  text += "} kern;\n";
  return std::make_unique<OT_FEATURE_INFO>(OT_TAG("kern"), text.c_str());
}

void WriteKernFeature(FONT* font, OT_TEXT& out) {
  if (font == nullptr || font->CountKerningPairs(0) == 0) return;
  const int selected = font->GetSelectedMaster();
  std::unique_ptr<OT_FEATURE_INFO> info;
  try {
    font->SetSelectedMaster(0);
    info = BuildKernFeatureInfo(font, -1);
  } catch (...) {
    font->SetSelectedMaster(selected);
    throw;
  }
  // The master the user works on is kept.
  font->SetSelectedMaster(selected);
  if (info != nullptr && info->Name() != nullptr) {
    out += info->Name();
    out += '\n';
  }
}

void OT_DATA::BuildVertFeature(FONT* font, const std::vector<std::pair<int32_t, int32_t>>* pairs) {
  if (font == nullptr || pairs == nullptr || pairs->empty() || FindFeatureInfo("vert") >= 0) return;
  std::string text = "feature vert {\n # vertical substitutions\n";
  for (const auto& [from, to] : *pairs) {
    if (from == 0xFFFF || to == 0xFFFF || from == to) continue;
    if (font->GetGlyph(from) == nullptr || font->GetGlyph(to) == nullptr) continue;
    const OT_GLYPHREF a(font, from), b(font, to);
    text += "    sub " + TextGlyphName(a.name) + " by " + TextGlyphName(b.name) + ";\n";
  }
  text += "} vert;\n";
  AddFeatureInfo("vert", text.c_str());
}

}  // namespace eng
