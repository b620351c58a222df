// Class operations on a FONT: member lists, copying classes, feature-file
// class definitions, class kerning flattened into glyph pairs and compacted
// back onto key glyphs, and per-glyph membership flags.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font.h"

namespace eng {

namespace {

// The kerning row of pair k of a glyph's first list, n masters (zeros for a
// glyph without a value table).
void KernRow(const GLYPH* glyph, int k, int n, int32_t* out) {
  // Slots from n to 15 are zeroed as well, so a row can be copied whole with memcpy and carries
  // nothing over from the row before.
  for (int m = 0; m < 16; ++m) out[m] = m < n ? glyph->GetKernValue(k, m) : 0;
}

// A pair counts as kerning when one of its first n masters is non-zero: {0, 0, -20} counts with n
// = 3 but not with n = 2.
bool AnyNonZero(const int32_t* values, int n) {
  for (int m = 0; m < n; ++m) {
    if (values[m] != 0) return true;
  }
  return false;
}

// The third key serves the search in FlattenKerning: a probe with the lowest possible values[0]
// sorts no later than the records of its glyph pair, so lower_bound lands on the first of them.
bool ByLeftRightFirst(const FLATKERNPAIR& a, const FLATKERNPAIR& b) {
  if (a.left != b.left) return a.left < b.left;
  if (a.right != b.right) return a.right < b.right;
  return a.values[0] < b.values[0];
}

// Feature-file glyph and class names: a letter, "_" or "." first, then
// letters, digits, "_" and "."; at most 63 characters.  Anything else could
// end or change the definition it is written into.
bool IsFeatureName(const char* s, size_t n) {
  if (n == 0 || n > 63) return false;
  // The cast keeps bytes above 0x7F from reaching isalpha as negative numbers, for which its
  // behaviour is undefined.
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (!(std::isalpha(c0) || c0 == '_' || c0 == '.')) return false;
  for (size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!(std::isalnum(c) || c == '_' || c == '.')) return false;
  }
  return true;
}

}  // namespace

// Answers the position of the key within members, not a glyph index; callers read the glyph as
// members[key]. The answer is -1 for a text without a colon, for one that starts with neither "_"
// nor ".", and for one that yields no glyphs. "_A: A Aacute' Agrave" gives 1 when the font has
// these glyphs.
int FONT::ClassKey(DYNARRAY<int32_t>* members, const char* text) {
  members->RemoveAll();
  const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
  if (colon == nullptr) return -1;
  const int marked = ParseGlyphList(members, colon + 1);
  // The test comes after the parse, so members is filled even when the first character makes the
  // answer -1.
  if (text[0] != '_' && text[0] != '.') return -1;
  // ParseGlyphList answers 0 for an empty member text, which would look like a key at position 0;
  // the count tells the two apart.
  return members->Count() > 0 ? marked : -1;
}

void FONT::CopyClassesFrom(const FONT* other) {
  classFlagsA.clear();
  classFlagsB.clear();
  classes.clear();
  if (other == nullptr || other == this || other->classes.empty()) return;
  for (const std::string& text : other->classes) {
    // Blanks and control characters are cut at both ends, so that text[0] is the first character
    // of the name, which the class functions test for "_" or ".".
    size_t a = 0, b = text.size();
    while (a < b && static_cast<unsigned char>(text[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(text[b - 1]) <= ' ') --b;
    classes.push_back(text.substr(a, b - a));
  }
  // The blocks can be copied as they are because their entries refer to classes by name, not by
  // index.
  classFlagsA = other->classFlagsA;
  classFlagsB = other->classFlagsB;
}

// A class that is written becomes one line such as "@_A=[A  Aacute];", and the answer is the
// number of lines. Rejected names go to skipped when the caller passes a list; a class without a
// colon is passed over unreported.
int FONT::WriteClassDefinitions(std::ostream& out, std::vector<std::string>* skipped) const {
  int lines = 0;
  const bool metrics = EnginePrefs().writeMetricsClasses != 0;
  for (const std::string& text : classes) {
    if (text.empty() || (text[0] == '.' && !metrics)) continue;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = text.substr(0, std::min<size_t>(colon, 511));
    if (!IsFeatureName(name.data(), name.size())) {
      if (skipped != nullptr) skipped->push_back(name);
      continue;
    }
    // Members: apostrophes become spaces; a token that is no feature-file
    // glyph name is left out (and reported) rather than written.
    std::string members;
    size_t p = colon + 1;
    while (p < text.size() && static_cast<unsigned char>(text[p]) < '!') ++p;
    bool first = true;
    while (p < text.size()) {
      // One turn takes a token and the separator run after it. A character either is a separator
      // or is not, so q ends beyond p and the loop moves on even when the text starts with an
      // apostrophe.
      size_t q = p;
      while (q < text.size() && !std::strchr(" ,;\t\r\n'", text[q])) ++q;
      if (q > p) {
        if (IsFeatureName(text.data() + p, q - p)) {
          if (!first) members += ' ';
          members.append(text, p, q - p);
          first = false;
        } else if (skipped != nullptr) {
          skipped->push_back(text.substr(p, q - p));
        }
      }
      // The separator run; an apostrophe reads as a space, so a key glyph
      // is followed by two.
      size_t spaces = 0;
      while (q < text.size() && std::strchr(" ,;\t\r\n'", text[q])) {
        if (text[q] == '\'') ++spaces;
        ++q;
      }
      // In "A' B" the run after A holds one apostrophe, so one space is added here and another
      // before B, giving "A  B". A run that reaches the end of the text adds nothing.
      if (spaces > 0 && !first && q < text.size()) members += ' ';
      p = q;
    }
    // A class left without a writable name would give an empty pair of brackets, so it gets no
    // line and is not counted.
    if (members.empty()) continue;
    out << '@' << name << "=[" << members << "];\n";
    ++lines;
  }
  return lines;
}

// Pairs of key glyphs are expanded over their classes, the glyphs' own pairs are laid over the
// result, duplicates and zero rows are dropped, and the list is cut to maxPairs if asked. The
// output is ordered by left, then right glyph, unless the cut took place; then it runs from the
// largest to the smallest first-master value by magnitude.
void FONT::FlattenKerning(DYNARRAY<FLATKERNPAIR>* pairs, int flags, int maxPairs, const uint32_t* unicodes,
                          int unicodeCount) {
  pairs->RemoveAll();
  pairs->SetStep(5000);
  // Rows have 16 slots, so n is held to that and to at least one master.
  const int n = std::clamp(MasterCount(), 1, 16);
  std::vector<uint32_t> sortedCodes;
  const bool filter = (flags & kFlattenUnicodeFilter) != 0 && unicodes != nullptr && unicodeCount > 0;
  if (filter) {
    sortedCodes.assign(unicodes, unicodes + unicodeCount);
    std::sort(sortedCodes.begin(), sortedCodes.end());
  }

  // Classes with their members and keys; which glyph keys which class.
  std::vector<KERNCLASSREC> records;
  GetKerningClasses(&records);
  const int glyphCount = GlyphCount();
  // These hold class indexes, or -1 for a glyph that keys no class on that side, so the expansion
  // loop finds a glyph's class without a search.
  std::vector<int32_t> leftOf(glyphCount, -1), rightOf(glyphCount, -1);
  std::vector<std::vector<int32_t>> members(classes.size());
  DYNARRAY<int32_t> list;
  for (size_t c = 0; c < classes.size(); ++c) {
    if (!records[c].left && !records[c].right) continue;
    const int key = ClassKey(&list, classes[c].c_str());
    if (key < 0) continue;
    // The next ClassKey call refills list, so the members are copied out here.
    members[c].assign(list.Data(), list.Data() + list.Count());
    const int32_t k = members[c][key];
    records[c].keyGlyph = k;
    // When a glyph keys several classes on the same side, the first in class order keeps it and
    // the later ones are not expanded.
    if (records[c].left && leftOf[k] < 0) leftOf[k] = static_cast<int32_t>(c);
    if (records[c].right && rightOf[k] < 0) rightOf[k] = static_cast<int32_t>(c);
  }

  std::vector<FLATKERNPAIR> out;
  out.reserve(10000);
  FLATKERNPAIR rec;
  auto add = [&](int32_t a, int32_t b, const int32_t* values) {
    rec.left = a;
    rec.right = b;
    std::memcpy(rec.values, values, sizeof rec.values);
    out.push_back(rec);
  };
  int32_t row[16];
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    const int L = leftOf[g];
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int32_t r = *glyph->kernPartners.At(k);
      KernRow(glyph, k, n, row);
      // A key pair that is zero in the font's masters has nothing to spread over the class. It
      // still takes part below as the glyph's own pair.
      if (!AnyNonZero(row, n)) continue;
      // A partner index outside the font is treated as a glyph without a class instead of being
      // used to index rightOf.
      const int R = r >= 0 && r < glyphCount ? rightOf[r] : -1;
      if (L >= 0 && R >= 0) {
        // Class by class.
        for (int32_t a : members[L]) {
          for (int32_t b : members[R]) {
            // With A keying {A, Aacute} on the left and V keying {V, W} on the right, the pair A V
            // adds A W, Aacute V and Aacute W. A V itself is left out because the pass over own
            // pairs brings it in.
            if (a != g || b != r) add(a, b, row);
          }
        }
      } else if (L < 0 && R >= 0) {
        // Glyph by class.
        if (glyph->GetName() == nullptr || glyph->GetName()[0] == 0) continue;
        for (int32_t b : members[R]) {
          if (b != r) add(g, b, row);
        }
      } else if (L >= 0) {
        // Class by glyph.
        for (int32_t a : members[L]) {
          if (a != g) add(a, r, row);
        }
      }
    }
  }

  // The glyphs' own pairs (zero values included) take over the expanded
  // pair of the same glyphs, and win over it below by their higher order.
  for (size_t i = 0; i < out.size(); ++i) out[i].order = static_cast<int32_t>(i);
  // The order numbers were given before this sort, so they still tell which of two expansions of
  // the same pair was made later; the later one wins in the final pass.
  std::sort(out.begin(), out.end(), ByLeftRightFirst);
  const size_t expanded = out.size();
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int32_t r = *glyph->kernPartners.At(k);
      KernRow(glyph, k, n, row);
      FLATKERNPAIR probe;
      probe.left = g;
      probe.right = r;
      probe.values[0] = INT32_MIN;
      // The search stops at expanded because the own pairs that this loop appends behind it are
      // not in sorted order.
      auto it = std::lower_bound(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expanded), probe,
                                 ByLeftRightFirst);
      if (it != out.begin() + static_cast<std::ptrdiff_t>(expanded) && it->left == g && it->right == r) {
        // The record changes in place. Its glyph pair stays the same and probes carry INT32_MIN,
        // so the new values do not disturb later searches.
        std::memcpy(it->values, row, sizeof row);
        // Expanded records were numbered from 0 to expanded - 1 and out.size() is at least
        // expanded, so this record now ranks above other expansions of the same pair.
        it->order = static_cast<int32_t>(out.size());
      } else {
        add(g, r, row);
        out.back().order = static_cast<int32_t>(out.size() - 1);
      }
    }
  }

  // One record per glyph pair: the highest order wins, then a winner that
  // is zero in every master (or, with the filter, names a glyph outside the
  // code page) is dropped.  The first record is tested like every other.
  std::sort(out.begin(), out.end(), [](const FLATKERNPAIR& a, const FLATKERNPAIR& b) {
    if (a.left != b.left) return a.left < b.left;
    if (a.right != b.right) return a.right < b.right;
    return a.order > b.order;
  });
  // One matching Unicode value is enough for a glyph to pass; a glyph without Unicode values
  // fails.
  auto inPage = [&](int32_t g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) return false;
    for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
      if (std::binary_search(sortedCodes.begin(), sortedCodes.end(), glyph->GetUnicode(u))) return true;
    }
    return false;
  };
  size_t kept = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Duplicates are skipped before the zero test, so a zero winner does not let a loser back in:
    // if the class gives Aacute V -80 and the glyph's own pair is 0, neither reaches the output.
    // As kept does not run ahead of i, out[i - 1] still holds the record read last.
    if (i > 0 && out[i].left == out[i - 1].left && out[i].right == out[i - 1].right) continue;
    if (!AnyNonZero(out[i].values, n)) continue;
    if (filter && (!inPage(out[i].left) || !inPage(out[i].right))) continue;
    out[kept++] = out[i];
  }
  out.resize(kept);

  if ((flags & kFlattenLimit) != 0 && maxPairs >= 0 && out.size() > static_cast<size_t>(maxPairs)) {
    // Only the first master ranks the pairs, so one with kerning in other masters alone goes to
    // the end. With maxPairs 2, the values -10, 40 and -80 leave -80 and 40; equal magnitudes stay
    // in glyph order.
    std::stable_sort(out.begin(), out.end(), [](const FLATKERNPAIR& a, const FLATKERNPAIR& b) {
      return std::abs(a.values[0]) > std::abs(b.values[0]);
    });
    out.resize(static_cast<size_t>(maxPairs));
  }
  if (!out.empty()) pairs->Append(out.data(), static_cast<int>(out.size()));
}

void FONT::ClassesWithGlyph(DYNARRAY<int32_t>* keyOf, int glyph, DYNARRAY<int32_t>* memberOf, char kind) {
  keyOf->RemoveAll();
  if (memberOf != nullptr) memberOf->RemoveAll();
  if (glyph < 0) return;
  DYNARRAY<int32_t> list;
  for (size_t c = 0; c < classes.size(); ++c) {
    // kind is the first character of the class text. ClassKey answers -1 for texts starting with
    // neither "_" nor ".", so another kind leaves the lists empty.
    if (classes[c].empty() || classes[c][0] != kind) continue;
    const int key = ClassKey(&list, classes[c].c_str());
    if (key < 0 || *list.At(key) != glyph) continue;
    const int32_t index = static_cast<int32_t>(c);
    keyOf->Append(&index);
    if (memberOf == nullptr) continue;
    for (int i = 0; i < list.Count(); ++i) {
      if (i != key && *list.At(i) == glyph) memberOf->Append(&index);
    }
  }
}

// The reverse of the expansion: a member loses a pair when the key glyph of its class has one with
// the same partner. Left classes are worked on the glyphs themselves, right classes on a table of
// pairs from which the font's kerning is then rebuilt. With bit 0 of flags set, a member keeps a
// pair whose values differ from the key's; without it the partner alone decides.
void FONT::CompactClassKerning(int flags) {
  const int n = std::clamp(MasterCount(), 1, 16);
  const bool strict = (flags & 0x01) != 0;
  std::vector<KERNCLASSREC> records;
  GetKerningClasses(&records);
  const int glyphCount = GlyphCount();
  auto keyOf = [&](size_t c) {
    char name[128];
    int index = -1;
    if (!ClassKeyGlyph(name, sizeof name, classes[c].c_str())) return -1;
    return FindGlyphByName(name, &index, 1) ? index : -1;
  };
  auto rowsDiffer = [&](const int32_t* a, const int32_t* b) {
    for (int m = 0; m < n; ++m) {
      if (a[m] != b[m]) return true;
    }
    return false;
  };
  DYNARRAY<int32_t> list;
  int32_t keyRow[16], row[16];

  // Left classes: members lose the pairs their key already has.
  for (size_t c = 0; c < classes.size(); ++c) {
    if (!records[c].left) continue;
    const int k = keyOf(c);
    const GLYPH* key = GetGlyph(k);
    if (key == nullptr || key->KernPairCount() == 0) continue;
    const int position = ClassKey(&list, classes[c].c_str());
    for (int p = 0; p < key->KernPairCount(); ++p) {
      const int32_t partner = *key->kernPartners.At(p);
      KernRow(key, p, n, keyRow);
      for (int i = 0; i < list.Count(); ++i) {
        const int32_t m = *list.At(i);
        GLYPH* member = GetGlyph(m);
        // The key must keep its pairs: position covers its place in the list and m == k a second
        // mention of the same glyph. This also keeps the key's pair list unchanged while the outer
        // loop walks it.
        if (i == position || m == k || member == nullptr) continue;
        const int q = member->FindKernPair(partner);
        if (q < 0) continue;
        KernRow(member, q, n, row);
        // With a key pair of -80 and a member pair of -60, strict mode keeps the -60 as an
        // exception; otherwise it is removed and the class value stands for it.
        if (strict && rowsDiffer(row, keyRow)) continue;
        member->RemoveKernPair(partner);
        if (member->KernPairCount() == 0 && member->kernValues != nullptr) {
          delete member->kernValues;
          member->kernValues = nullptr;
        }
      }
    }
  }

  // Right classes, through the table of pairs by right glyph.
  struct Entry {
    int32_t left;
    std::array<int32_t, 16> values;
  };
  // Built after the left pass, so it holds the pairs that survived it. Kerning is stored with the
  // left glyph; keying by the right one makes the pairs against a class member a single lookup.
  std::map<int32_t, std::vector<Entry>> byRight;
  for (int g = 0; g < glyphCount; ++g) {
    const GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int p = 0; p < glyph->KernPairCount(); ++p) {
      Entry e{g, {}};
      KernRow(glyph, p, n, e.values.data());
      byRight[*glyph->kernPartners.At(p)].push_back(e);
    }
  }
  for (size_t c = 0; c < classes.size(); ++c) {
    if (!records[c].right) continue;
    const int k = keyOf(c);
    auto keyList = byRight.find(k);
    if (k < 0 || keyList == byRight.end()) continue;
    const int position = ClassKey(&list, classes[c].c_str());
    const std::vector<Entry> keyEntries = keyList->second;
    for (const Entry& e : keyEntries) {
      for (int i = 0; i < list.Count(); ++i) {
        const int32_t m = *list.At(i);
        if (i == position || m == k) continue;
        // Looked up afresh on each turn, because the erase below may have removed this member's
        // whole list for an earlier entry.
        auto it = byRight.find(m);
        if (it == byRight.end()) continue;
        auto& entries = it->second;
        for (size_t j = 0; j < entries.size(); ++j) {
          if (entries[j].left != e.left) continue;
          if (!(strict && rowsDiffer(entries[j].values.data(), e.values.data()))) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(j));
          }
          break;
        }
        if (entries.empty()) byRight.erase(it);
      }
    }
  }

  // The glyphs are emptied only once the table is final, since the loop below restores their pairs
  // from it.
  ClearAllKerning();
  int16_t values16[16];
  for (const auto& [right, entries] : byRight) {
    for (const Entry& e : entries) {
      GLYPH* glyph = GetGlyph(e.left);
      if (glyph == nullptr) continue;
      for (int m = 0; m < 16; ++m) values16[m] = static_cast<int16_t>(e.values[m]);
      glyph->SetKernPair(right, values16[0], 0, 0, values16);
    }
  }
}

// Answers one byte per glyph, owned by the caller, in which a glyph collects the flags of its
// classes. For the left class "_A: A' Aacute", A gets kKeyOfLeft and Aacute kMemberOfLeft. Null
// means there are no classes or, when records is null, no stored kerning block.
std::unique_ptr<uint8_t[]> FONT::ClassMembershipFlags(const std::vector<KERNCLASSREC>* records) {
  if (classes.empty()) return nullptr;
  std::vector<KERNCLASSREC> own;
  if (records == nullptr) {
    if (classFlagsB.empty()) return nullptr;
    GetKerningClasses(&own);
    records = &own;
  }
  const int glyphCount = GlyphCount();
  auto flagsOut = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(glyphCount, 1)));
  std::memset(flagsOut.get(), 0, static_cast<size_t>(std::max(glyphCount, 1)));
  DYNARRAY<int32_t> list;
  char name[128];
  // Bounded by both lengths, because the caller's records may be shorter than the class list.
  for (size_t c = 0; c < classes.size() && c < records->size(); ++c) {
    const KERNCLASSREC& r = (*records)[c];
    if (!r.left && !r.right) continue;
    int k = -1;
    if (ClassKeyGlyph(name, sizeof name, classes[c].c_str())) FindGlyphByName(name, &k, 1);
    if (k >= 0 && k < glyphCount) flagsOut[k] |= (r.left ? kKeyOfLeft : 0) | (r.right ? kKeyOfRight : 0);
    const int position = ClassKey(&list, classes[c].c_str());
    for (int i = 0; i < list.Count(); ++i) {
      const int32_t m = *list.At(i);
      if (i == position || m < 0 || m >= glyphCount) continue;
      flagsOut[m] |= (r.left ? kMemberOfLeft : 0) | (r.right ? kMemberOfRight : 0);
    }
  }
  return flagsOut;
}

}  // namespace eng
