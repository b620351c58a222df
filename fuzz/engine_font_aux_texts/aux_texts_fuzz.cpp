// Fuzzes the class texts and support files of the font model.  Byte 0
// picks the input: 0 a class list (one class text a line) over a small font
// whose glyphs are named a .. h, with kerning on every glyph; 1 a
// kerning-class block; 2 a metrics-class block; 3 an encoding file; 4 an
// alias file; 5 a group file; 6 a neighbour file; 7 line ends scanned and
// normalized; 8 a character-set specification; 9 a recipe; 10 a class,
// assistance or plain class file (missing glyphs answered 7 or 900).  Nothing may read or write outside its buffers
// (ASan); flattened pairs name glyphs of the font, once each.
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/line_separators.h"
#include "kip/engine/font/support_files.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::unique_ptr<eng::FONT> SmallFont() {
  auto font = std::make_unique<eng::FONT>(0);
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (const char* n : names) {
    auto* g = new eng::GLYPH(1);
    g->SetName(n, 0);
    font->AppendGlyph(g);
  }
  // Since 3 and 8 share no factor, each glyph is the partner of exactly one other and none of
  // itself: a pairs with b at -10, b with e at -20, and h with g at -80.
  for (int g = 0; g < 8; ++g) font->GetGlyph(g)->SetKernPair((g * 3 + 1) % 8, -10 * (g + 1), 0, 1);
  return font;
}

void Classes(const std::string& text) {
  auto font = SmallFont();
  std::vector<eng::KERNCLASSREC> records;
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  // At most 64 lines become classes. The two low bits of the line number choose the sides, so four
  // lines in a row give neither, left, right and both.
  while (std::getline(lines, line) && n < 64) {
    font->classes.push_back(line);
    eng::KERNCLASSREC r;
    r.left = n & 1;
    r.right = (n >> 1) & 1;
    records.push_back(r);
    ++n;
  }
  font->SetKerningClasses(records);
  std::vector<eng::KERNCLASSREC> back;
  font->GetKerningClasses(&back);
  // There must be one record for each class text, even when the text is malformed.
  Check(back.size() == font->classes.size());
  eng::DYNARRAY<int32_t> members;
  for (const std::string& c : font->classes) {
    const int key = font->ClassKey(&members, c.c_str());
    // The key is an index into members, so with no members only a negative answer passes.
    Check(key < members.Count());
    // A line can be far longer than 64 bytes, so both calls must cut what they write to the size
    // they are given.
    char name[64];
    eng::FONT::ClassKeyGlyph(name, sizeof name, c.c_str());
    eng::FONT::ClassName(name, sizeof name, c.c_str());
  }
  font->MarkClassGlyphs();
  std::ostringstream fea;
  font->WriteClassDefinitions(fea);
  eng::DYNARRAY<eng::FLATKERNPAIR> pairs;
  font->FlattenKerning(&pairs, 0, 0, nullptr, 0);
  std::set<std::pair<int, int>> seen;
  for (int i = 0; i < pairs.Count(); ++i) {
    const eng::FLATKERNPAIR& p = *pairs.At(i);
    Check(p.left >= 0 && p.left < 8 && p.right >= 0 && p.right < 8);
    // emplace answers false for a pair already in the set, so a pair listed twice stops the run.
    Check(seen.emplace(p.left, p.right).second);
  }
  font->ClassMembershipFlags(nullptr);
  font->CompactClassKerning(n & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder picks the case, but the whole byte stays in use: cases 9 and 10 take further
  // choices from its high bits.
  switch (data[0] % 11) {
    case 0:
      Classes(rest);
      break;
    case 3: {
      eng::ENCODING e;
      // Any text at all must read successfully and leave at least 256 names.
      Check(e.ReadText(rest) == 1);
      Check(e.names.Count() >= 256 && e.names.Count() <= 0x10000);
      eng::ENCODINGFILE header;
      eng::ReadEncodingHeaderText(&header, rest);
      Check(header.name.size() < 80 && header.group.size() < 64);
      break;
    }
    case 4: {
      eng::ALIASLIST aliases;
      aliases.ReadText(rest);
      break;
    }
    case 5: {
      eng::GROUPLIST groups;
      if (groups.ReadText(rest)) {
        int position = 0;
        // Only membership is checked, not which group is found, since a glyph may be named in more
        // than one.
        for (const auto& g : groups.groups) Check(!g.empty() && groups.FindGroupOf(g[0].c_str(), &position) >= 0);
        groups.Text();
      }
      break;
    }
    case 6: {
      eng::NEIGHBORLIST neighbours;
      if (neighbours.ReadText(rest)) {
        Check(neighbours.left.size() == neighbours.glyphs.size() && neighbours.right.size() == neighbours.glyphs.size());
        neighbours.Text();
      }
      break;
    }
    case 7: {
      const std::string separator = eng::FindLineSeparator(rest).Scan(-1);
      Check(separator.size() < 15);
      const auto normal = eng::NormalizeLineEnds(rest, "\r\n");
      // Text is normalized exactly when a separator was found; without one there must be no
      // result.
      Check(normal.has_value() == !separator.empty());
      break;
    }
    case 9: {
      auto font = SmallFont();
      font->classes.clear();
      // Bit 4 and the top two bits vary the arguments: 20 selects this case with the flag set and
      // a last argument of 0. The result may be null here, whereas the named build below must give
      // a glyph.
      std::unique_ptr<eng::GLYPH> g(font->BuildGlyphFromRecipe(rest.c_str(), nullptr, data[0] & 0x10, data[0] >> 6));
      std::unique_ptr<eng::GLYPH> named(font->BuildGlyphFromRecipe(rest.c_str(), "new", 1, 1));
      Check(named != nullptr);
      break;
    }
    case 10: {
      auto font = SmallFont();
      // The lambda captures nothing and gets its answer through context, which points at choice;
      // choice therefore has to outlive the ReadClassText call.
      auto answer = [](const std::vector<std::string>& missing, void* context) {
        Check(!missing.empty());
        return *static_cast<const int*>(context);
      };
      // Both answers are reachable: a first byte of 10 gives 7, and 131, which also leaves
      // remainder 10, gives 900.
      const int choice = (data[0] & 0x80) ? 900 : 7;
      const int result = font->ReadClassText(rest, answer, const_cast<int*>(&choice));
      Check(result == 0 || result == -1);
      std::ostringstream out;
      font->WriteClasses(out);
      break;
    }
    case 8:
      // Ranges can expand, so the result is bounded by 256 entries for each byte of text rather
      // than by the length itself.
      Check(eng::ParseCharacterSet(rest).size() <= rest.size() * 256);
      eng::StripLineBreaks(rest);
      break;
    default: {
      auto font = SmallFont();
      font->classes = {"_a: a' b", ".c: c' d", "_e: e f g'", "x"};
      // Remainder 1 fills classFlagsB and 2 fills classFlagsA. The reference makes the assignment
      // below change the font itself, so the getters then read the raw input.
      std::vector<uint8_t>& block = data[0] % 11 == 1 ? font->classFlagsB : font->classFlagsA;
      block.assign(rest.begin(), rest.end());
      std::vector<eng::KERNCLASSREC> k;
      font->GetKerningClasses(&k);
      std::vector<eng::METRICSCLASSREC> m;
      font->GetMetricsClasses(&m);
      // The count follows the four class texts, not the block, so an empty, short or overlong
      // block must still give four records.
      Check(k.size() == 4 && m.size() == 4);
      eng::DYNARRAY<eng::FLATKERNPAIR> pairs;
      font->FlattenKerning(&pairs, 0x12, 3, nullptr, 0);
      // The 3 passed above limits the list, although the font has eight kerned glyphs before
      // classes add more.
      Check(pairs.Count() <= 3);
      break;
    }
  }
  return 0;
}
