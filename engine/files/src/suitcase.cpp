// Macintosh font suitcases: families ('FOND'), bitmap strikes ('NFNT'), the
// member list and the MacBinary suitcase with its printer font files.
#include "kip/engine/files/suitcase.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "kip/engine/font/font_compute.h"
#include "kip/engine/glyph.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/image.h"
#include "kip/engine/truetype/mac_file.h"

namespace eng {
namespace {

// The resource types this code asks a suitcase for. 'FOND', 'NFNT' and 'sfnt' come from the
// suitcase itself, while 'POST' is looked for in the separate printer font files.
constexpr uint32_t kFOND = MacCode("FOND");
constexpr uint32_t kNFNT = MacCode("NFNT");
constexpr uint32_t kSfnt = MacCode("sfnt");
constexpr uint32_t kPOST = MacCode("POST");

// Big-endian reads inside [0, size): false past the end.
struct Bytes {
  const uint8_t* d;
  size_t n;
  // Compares len with what is left after `at` instead of adding the two, so a huge offset taken
  // from the data cannot wrap around and pass. A zero length at exactly n is accepted.
  bool Has(size_t at, size_t len) const { return at <= n && len <= n - at; }
  // On failure *v keeps its earlier value. Callers that ignore the result have checked the whole
  // range with Has beforehand.
  bool U16(size_t at, uint16_t* v) const {
    if (!Has(at, 2)) return false;
    *v = uint16_t((d[at] << 8) | d[at + 1]);
    return true;
  }
  bool S16(size_t at, int16_t* v) const {
    uint16_t u = 0;
    if (!U16(at, &u)) return false;
    *v = int16_t(u);
    return true;
  }
  bool U32(size_t at, uint32_t* v) const {
    uint16_t hi = 0, lo = 0;
    if (!U16(at, &hi) || !U16(at + 2, &lo)) return false;
    *v = (uint32_t(hi) << 16) | lo;
    return true;
  }
  // A length-prefixed string at `at`; *next past it.
  bool PString(size_t at, std::string* s, size_t* next) const {
    // The length byte has to be inside the data before it can be used to test the text after it.
    // On failure neither *s nor *next changes, so the caller's position stays where it was.
    if (!Has(at, 1) || !Has(at + 1, d[at])) return false;
    s->assign(reinterpret_cast<const char*>(d + at + 1), d[at]);
    *next = at + 1 + d[at];
    return true;
  }
};

// A Macintosh string has one length byte, so names are held to 255 bytes here too. Longer ones
// lose their tail.
std::string Cut255(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

const char* const kStyleWords[] = {"bold", "italic", "underline", "outline", "shadow", "condense", "extend"};

// Tells whether a member stands for the given font. TrueType members match by 'sfnt' id alone, cut
// to 16 bits. PostScript members match by the printer file name their font names lead to, so two
// spellings that give the same file count as one font.
bool SameFont(const COutlineFamilyFont& m, bool isPostScript, const std::string& fontName, int sfntID) {
  if ((m.isPostScript != 0) != isPostScript) return false;
  if (!isPostScript) return m.sfntID == int16_t(sfntID);
  return PrinterFontFileName(m.fontName, true) == PrinterFontFileName(fontName, true);
}

}  // namespace

// --- names ----------------------------------------------------------------------

std::string PrinterFontFileName(const std::string& name, bool skipUnderscore) {
  std::string out;
  // Up to five characters of the first word are kept. Each later capital starts a new piece of
  // itself plus at most two more characters, and spaces and hyphens are dropped:
  // "Helvetica-BoldOblique" gives "HelveBolObl".
  int allowance = 5;
  for (size_t i = 0; i < name.size() && out.size() < 255; ++i) {
    const char c = name[i];
    if (c == ' ' || c == '-') continue;
    if (c == '_') {
      // An underscore either ends the name or is passed over: "Foo_Bar" gives "Foo" when
      // skipUnderscore is false and "FooBar" when it is true.
      if (!skipUnderscore) break;
      continue;
    }
    // The first character is left out of this test, so a leading capital uses up one of the five
    // places instead of cutting the allowance to two.
    if (i != 0 && c >= 'A' && c <= 'Z') {
      out += c;
      allowance = 2;
    } else if (allowance > 0) {
      out += c;
      --allowance;
    }
  }
  return out;
}

int ScriptOfFamilyID(int id) {
  // The id is read as a signed 16-bit number, so everything below 0x4000, negative ids included,
  // is script 0. Above that, 512 ids share a script: 0x41FF gives 1, 0x4200 gives (0x200 >> 9) + 1
  // = 2, and 0x7FFF gives 32.
  const int v = int16_t(id);
  return v < 0x4000 ? 0 : ((v - 0x4000) >> 9) + 1;
}

namespace {
// One script's character codes as Unicode values. ImportFamilyBitmaps takes 0xFFFF as a code
// without a character.
struct ScriptTable {
  int script;
  uint16_t map[256];
};
const ScriptTable kScriptTables[] = {
#include "mac_script_maps.inc"
};
}  // namespace

// Gives null for a script that has no table, and ImportFamilyBitmaps then imports nothing for the
// family.
const uint16_t* ScriptMap(int script) {
  for (const ScriptTable& t : kScriptTables)
    if (t.script == script) return t.map;
  return nullptr;
}

// Family values count 4096 to the em. The ceiling of x - 0.5 rounds to the nearest whole
// thousandth with exact halves going down: 2048 gives 500, and 256, which is 62.5 thousandths,
// gives 62.
int FondThousandths(int v) { return int(std::ceil(v / 4096.0 * 1000.0 - 0.5)); }

// Works from the already rounded thousandths and then cuts toward zero, so the result can differ
// from a direct conversion: 256 at 2048 units per em is 62 * 2.048 = 126.976, giving 126, where
// direct scaling would give 128.
int FondUnits(int v, int em) { return int(FondThousandths(v) * (em / 1000.0)); }

// --- style table ----------------------------------------------------------------------

std::string CFONDStyleTable::Name(int s) const {
  std::string name = baseName;
  if (s < 0 || s >= 48) return name;
  // The index byte is a string number counted from 1: 1 is the base name and 2 is suffixes[0].
  // Read as signed, a byte of 128 or more turns negative and leaves the plain base name, as 0 and
  // 1 do.
  const int k = int8_t(indexes[size_t(s)]);
  auto str = [&](int n, std::string* out) {
    if (n == 1) {
      *out = baseName;
      return true;
    }
    if (n < 2 || size_t(n - 2) >= suffixes.size()) return false;
    *out = suffixes[size_t(n - 2)];
    return true;
  };
  std::string list;
  // The string found through the index is not text but a list of further string numbers, one per
  // byte, whose strings are appended in turn. With index 3, suffixes[1] holding the single byte 4
  // and suffixes[2] being "Bold", the result is the base name followed by "Bold".
  if (k >= 2 && str(k, &list)) {
    for (unsigned char b : list) {
      std::string piece;
      if (str(b, &piece)) name += piece;  // strings beyond the count are absent
    }
  }
  return Cut255(name);
}

// Many of the 48 styles can lead to the same name. The first, lowest style of a name is kept, so
// Parse adds at most one printer font member per name.
void CFONDStyleTable::BuildNames() {
  names.clear();
  for (int s = 0; s < 48; ++s) {
    std::string n = Name(s);
    if (std::none_of(names.begin(), names.end(), [&](const StyleName& e) { return e.name == n; }))
      names.push_back({uint16_t(s), std::move(n)});
  }
}

// Looks the code up by its low byte; the first entry for a code wins, and def comes back when the
// table has none.
std::string CFONDStyleTable::GlyphNameFor(int code, const std::string& def) const {
  for (const GlyphName& g : glyphNames)
    if (g.code == uint8_t(code)) return g.name;
  return def;
}

// --- FOND ---------------------------------------------------------------------------

CMacFOND::CMacFOND(CMacSuit* father, int id, const uint8_t* data, size_t size, bool loadStrikes)
    : father_(father), id_(int16_t(id)) {
  // A null record gives -2 without a warning. A damaged one gives -2 with a warning and leaves
  // whatever was read before the damage in the object.
  status = int16_t(Parse(data, size, id, loadStrikes));
}

CMacFOND::~CMacFOND() = default;

// The pointer leads into the vector itself, so it holds only until the associations change.
const CFONDAssocItem* CMacFOND::GetAssociation(int i) const {
  return i >= 0 && i < CountAssociations() ? &associations_[size_t(i)] : nullptr;
}

const COutlineFamilyFont* CMacFOND::GetMember(int i) const {
  return i >= 0 && i < CountMembers() ? &members_[size_t(i)] : nullptr;
}

// Stopping at the first larger style relies on the tables standing in ascending style order. Parse
// keeps them in the order of the record and does not sort. The match is exact: no other style is
// tried in its place.
const CFONDWidthItem* CMacFOND::FindWidthTable(int style) const {
  for (const CFONDWidthItem& w : widths_) {
    if (w.style == style) return &w;
    if (w.style > style) break;
  }
  return nullptr;
}

const CFONDKernItem* CMacFOND::FindKernTable(int style) const {
  for (const CFONDKernItem& k : kerns_) {
    if (k.style == style) return &k;
    if (k.style > style) break;
  }
  return nullptr;
}

// Keeps associations sorted by size, then style, with one entry per pair. A repeated pair takes
// over the id, data and flags of the newcomer in the entry already held. The returned pointer is
// good until the next call, since inserting and sorting move the entries.
CFONDAssocItem* CMacFOND::AddAssociation(CFONDAssocItem item) {
  for (CFONDAssocItem& held : associations_) {
    if (held.size == item.size && held.style == item.style) {
      held.id = item.id;
      held.fNFNT = std::move(item.fNFNT);
      held.flags = item.flags;
      return &held;
    }
  }
  associations_.push_back(std::move(item));
  std::stable_sort(associations_.begin(), associations_.end(), [](const CFONDAssocItem& a, const CFONDAssocItem& b) {
    return a.size != b.size ? a.size < b.size : a.style < b.style;
  });
  // The sort has moved the new entry to an unknown place, so it is found again by its key, which
  // the loop above made unique.
  for (CFONDAssocItem& held : associations_)
    if (held.size == item.size && held.style == item.style) return &held;
  return nullptr;
}

int CMacFOND::Parse(const uint8_t* data, size_t size, int id, bool loadStrikes) {
  if (data == nullptr) return -2;
  const Bytes b{data, size};
  // Notes the reason and gives -2 without undoing anything: associations and members read before a
  // damaged width table, for instance, stay in the family.
  auto fail = [&](const std::string& what) {
    warnings.push_back("family " + std::to_string(id_) + ": " + what);
    // Members of a family with a style table carry its base name.
    if (styleTable_)
      for (COutlineFamilyFont& m : members_)
        if (!m.isPostScript) m.familyName = styleTable_->baseName;
    return -2;
  };
  FONDHeader& h = header_;
  int16_t count = 0;
  // All numbers are big-endian at fixed offsets. Bytes 28 to 45 are passed over, and the
  // association count at 52 ends the header, so the entries begin at 54.
  if (!b.U16(0, &h.ffFlags) || !b.S16(2, &h.ffFamID) || !b.S16(4, &h.ffFirstChar) || !b.S16(6, &h.ffLastChar) ||
      !b.S16(8, &h.ffAscent) || !b.S16(10, &h.ffDescent) || !b.S16(12, &h.ffLeading) || !b.S16(14, &h.ffWidMax) ||
      !b.U32(16, &h.ffWTabOff) || !b.U32(20, &h.ffKernOff) || !b.U32(24, &h.ffStylOff) || !b.U16(46, &h.ffIntl[0]) ||
      !b.U16(48, &h.ffIntl[1]) || !b.U16(50, &h.ffVersion) || !b.S16(52, &count))
    return fail("the family record runs past the data");
  // An id of -1 asks for the id written in the record. It has to be settled before the name is
  // looked up, because the resource is found by this id.
  if (id == -1) id = h.ffFamID;
  id_ = int16_t(id);
  if (father_ != nullptr) {
    std::string name;
    uint16_t attributes = 0;
    if (father_->GetResourceInfo(kFOND, id, &name, &attributes) == 0) {
      name_ = Cut255(name);
      attributes_ = attributes;
    }
  }
  if (count < -1) return fail("negative association count");
  // The stored count is the index of the last entry, so -1 means an empty table and 2 means three
  // entries. Three entries of six bytes end at 54 + 18 = 72.
  const size_t entries = size_t(count + 1);
  if (!b.Has(54, entries * 6)) return fail("the association table runs past the data");
  for (size_t i = 0; i < entries; ++i) {
    CFONDAssocItem item;
    uint16_t style = 0;
    // The results of these reads can be ignored because the Has test above covers the whole table.
    b.S16(54 + 6 * i, &item.size);
    b.U16(56 + 6 * i, &style);
    b.S16(58 + 6 * i, &item.id);
    item.style = style;
    item.flags = item.size != 0 ? kAssocMissing : (kAssocOutline | kAssocMissing);
    CFONDAssocItem* held = AddAssociation(std::move(item));
    // Copied out because the id is needed for the lookups while the entry's other fields are being
    // filled.
    const int16_t rid = held->id;
    // A point size means a bitmap strike, looked up as 'NFNT'; size 0 means an outline, looked up
    // as 'sfnt'. An outline found becomes a TrueType member, while strikes only get their flags
    // and, if asked for, their data.
    if (held->size != 0) {
      held->flags = kAssocMissing;
      if (father_ != nullptr && father_->GetResourceInfo(kNFNT, rid, &held->name, &held->attributes) == 0) {
        held->flags = kAssocFound;
        // The strike's data comes with the family, so a strike import finds it.
        if (loadStrikes && father_->GetResource(kNFNT, rid, &held->fNFNT) == 0) held->flags |= kAssocLoaded;
      }
    } else {
      held->flags = kAssocOutline;
      if (father_ != nullptr && father_->GetResourceInfo(kSfnt, rid, &held->name, &held->attributes) == 0) {
        held->flags |= kAssocFound;
        COutlineFamilyFont m;
        m.kind = 1;
        m.isPostScript = 0;
        m.fontStyle = held->style;
        m.familyID = id_;
        m.sfntID = rid;
        // The family resource's name serves for now. A style table read further on replaces
        // familyName with its base name but leaves fondName alone.
        m.familyName = m.fondName = name_;
        if (!held->name.empty()) {
          m.fontName = Cut255(held->name);
        } else {
          std::string n = name_;
          // An outline resource without a name gets the family name with its style words: style 3
          // gives " (bold, italic)" after the name, and style 0 adds nothing. The resize takes off
          // the last comma and space.
          if ((held->style & 0x7F) != 0) {
            n += " (";
            for (int bit = 0; bit < 7; ++bit)
              if (held->style & (1 << bit)) n += std::string(kStyleWords[bit]) + ", ";
            n.resize(n.size() - 2);
            n += ")";
          }
          m.fontName = Cut255(n);
        }
        members_.push_back(std::move(m));
      }
    }
  }
  const size_t p = 54 + entries * 6;
  // A record that stops right after its associations counts as failed, although the members found
  // so far stay.
  if (p >= size) return fail("nothing after the association table");

  // Offset table and bounding boxes.
  if (h.ffVersion > 1 && (h.ffWTabOff == 0 || p < h.ffWTabOff) && (h.ffKernOff == 0 || p < h.ffKernOff)) {
    // m is again the index of the last offset, so m + 1 offsets of four bytes follow the count.
    // Offsets count from p, the start of this table: with p at 72 and a first offset of 6, the
    // bounding boxes are read at 78.
    int16_t m = 0;
    uint32_t first = 0;
    if (!b.S16(p, &m) || m < 0 || !b.U32(p + 2, &first) || p + 2 + 4 * size_t(m) + 4 >= size ||
        uint64_t(p) + first >= size)
      return fail("damaged offset table");
    const size_t at = p + first;
    int16_t c = 0;
    if (!b.S16(at, &c) || c < -1) return fail("damaged bounding-box table");
    // Here too the count is the last index. An entry is ten bytes, a style and four box edges, in
    // the order left, bottom, right, top.
    for (int i = 0; i <= c; ++i) {
      const size_t e = at + 2 + 10 * size_t(i);
      CFONDBBoxItem box;
      if (!b.U16(e, &box.style) || !b.S16(e + 2, &box.left) || !b.S16(e + 4, &box.bottom) ||
          !b.S16(e + 6, &box.right) || !b.S16(e + 8, &box.top))
        return fail("the bounding-box table runs past the data");
      boxes_.push_back(box);
    }
  }

  // An offset of zero or one beyond the data means the family has no such table and is not an
  // error. The kerning and style tables are treated the same way; only a table that starts inside
  // the data and is damaged fails the record.
  if (h.ffWTabOff != 0 && h.ffWTabOff < size) {
    const size_t at = h.ffWTabOff;
    // Each style has a width for every code from first to last plus two more words: codes 0 to 255
    // give 258. A range that makes this zero or negative is refused before it is used as a size.
    const int widthsPer = h.ffLastChar - h.ffFirstChar + 3;
    int16_t c = 0;
    if (!b.S16(at, &c) || c < -1 || widthsPer <= 0) return fail("damaged width table");
    size_t e = at + 2;
    for (int i = 0; i <= c; ++i) {
      CFONDWidthItem w;
      if (!b.U16(e, &w.style) || !b.Has(e + 2, size_t(widthsPer) * 2))
        return fail("the width table runs past the data");
      w.widths.resize(size_t(widthsPer));
      for (int q = 0; q < widthsPer; ++q) b.S16(e + 2 + 2 * size_t(q), &w.widths[size_t(q)]);
      e += 2 + 2 * size_t(widthsPer);
      widths_.push_back(std::move(w));
    }
  }

  if (h.ffKernOff != 0 && h.ffKernOff < size) {
    const size_t at = h.ffKernOff;
    int16_t c = 0;
    if (!b.S16(at, &c) || c < -1) return fail("damaged kerning table");
    size_t e = at + 2;
    for (int i = 0; i <= c; ++i) {
      CFONDKernItem k;
      int16_t pairs = 0;
      // The pair count is checked for its sign before it becomes a size, and the whole run of
      // four-byte pairs is tested at once, so the loop below can read data directly.
      if (!b.U16(e, &k.style) || !b.S16(e + 2, &pairs) || pairs < 0 || !b.Has(e + 4, size_t(pairs) * 4))
        return fail("the kerning table runs past the data");
      k.pairs.resize(size_t(pairs));
      for (int q = 0; q < pairs; ++q) {
        const size_t x = e + 4 + 4 * size_t(q);
        k.pairs[size_t(q)].first = data[x];
        k.pairs[size_t(q)].second = data[x + 1];
        b.S16(x + 2, &k.pairs[size_t(q)].value);
      }
      e += 4 + 4 * size_t(pairs);
      kerns_.push_back(std::move(k));
    }
  }

  if (h.ffStylOff != 0 && h.ffStylOff < size) {
    const size_t at = h.ffStylOff;
    // The table is built aside and moved into the family only when its names have been read, so a
    // failure among the names leaves the family without a style table rather than with half of
    // one.
    auto table = std::make_unique<CFONDStyleTable>();
    int16_t c = 0;
    if (!b.U16(at, &table->fontClass) || !b.U32(at + 2, &table->subtableOffset) || !b.Has(at + 10, 48) ||
        !b.S16(at + 58, &c))
      return fail("the style-mapping table runs past the data");
    std::memcpy(table->indexes.data(), data + at + 10, 48);
    // The strings start after the 10-byte head, the 48 style indexes and the 2-byte count.
    size_t e = at + 60;
    for (int i = 0; i < c; ++i) {
      std::string s;
      if (!b.PString(e, &s, &e)) return fail("the style names run past the data");
      // String 1 is the base name and the rest follow from number 2, the numbering that Name
      // relies on.
      if (i == 0) table->baseName = s;
      else table->suffixes.push_back(std::move(s));
    }
    // The offset counts from the start of the style table, not of the record. Damage in this
    // subtable costs only the glyph names: the family still loads, with a warning.
    if (table->subtableOffset != 0 && uint64_t(at) + table->subtableOffset < size) {
      size_t g = at + table->subtableOffset;
      uint16_t n = 0;
      if (b.U16(g, &n)) {
        g += 2;
        for (int i = 0; i < n; ++i) {
          CFONDStyleTable::GlyphName entry;
          if (!b.Has(g, 1) || !b.PString(g + 1, &entry.name, &g)) {
            table->glyphNames.clear();
            warnings.push_back("family " + std::to_string(id_) + ": the glyph-name subtable runs past the data");
            break;
          }
          // PString has already moved g past the entry, so the code is found by stepping back over
          // the text, its length byte and the code byte. An entry at 100 with a three-letter name
          // leaves g at 105, and 105 - 3 - 2 is 100 again.
          entry.code = data[g - entry.name.size() - 2];
          table->glyphNames.push_back(std::move(entry));
        }
      }
    }
    table->BuildNames();
    styleTable_ = std::move(table);
    if (father_ != nullptr) {
      // A style name becomes a PostScript member only if the suitcase finds its printer font file.
      // The names come from BuildNames, so they must be built before this loop.
      for (const CFONDStyleTable::StyleName& sn : styleTable_->names) {
        if (father_->FindPrinterFontFile(PrinterFontFileName(sn.name, true)) == 0) continue;
        COutlineFamilyFont m;
        m.kind = 1;
        m.isPostScript = 1;
        m.fontStyle = sn.style;
        m.familyID = id_;
        m.familyName = styleTable_->baseName;
        m.fontName = sn.name;
        m.fondName = name_;
        members_.push_back(std::move(m));
      }
    }
  }
  // The outline members were made before the style table was read and carry the resource name
  // until this point.
  if (styleTable_)
    for (COutlineFamilyFont& m : members_)
      if (!m.isPostScript) m.familyName = styleTable_->baseName;
  return 0;
}

// --- the suitcase -------------------------------------------------------------------

CMacSuit::~CMacSuit() { ClearLists(); }

CMacFOND* CMacSuit::GetFamily(int i) const {
  return i >= 0 && i < CountFamilies() ? families_[size_t(i)].get() : nullptr;
}

// Ids are compared as 16-bit values, the form in which a family keeps its own; the first family
// with the id wins.
CMacFOND* CMacSuit::FindFamily(int id) const {
  for (const auto& f : families_)
    if (f->GetID() == int16_t(id)) return f.get();
  return nullptr;
}

const COutlineFamilyFont* CMacSuit::GetMember(int i) const {
  return i >= 0 && i < CountMembers() ? &members_[size_t(i)] : nullptr;
}

bool CMacSuit::HasMember(bool isPostScript, const std::string& fontName, int sfntID) const {
  return std::any_of(members_.begin(), members_.end(),
                     [&](const COutlineFamilyFont& m) { return SameFont(m, isPostScript, fontName, sfntID); });
}

int CMacSuit::BuildMemberList() {
  const int n = CountFamilies();
  // A suitcase without families is reported as -1, not as an empty list.
  if (n == 0) return status = -1;
  struct Sort {
    int position, members;
    uint8_t c1, c2;
  };
  std::vector<Sort> order;
  for (int i = 0; i < n; ++i) {
    const std::string& name = families_[size_t(i)]->GetName();
    order.push_back({i, families_[size_t(i)]->CountMembers(), uint8_t(name.size() > 0 ? name[0] : 0),
                     uint8_t(name.size() > 1 ? name[1] : 0)});
  }
  // Adjacent exchanges, as the Macintosh orders a suitcase's families: "%M"
  // names first, larger families first, and of two names that share their
  // first two characters the later one first.
  for (int j = 0; j < n - 1; ++j) {
    // The test below can ask for a swap in both orders of the same pair: with equal first
    // characters, an earlier family of five members and a later one of two swap either way round.
    // That is no valid ordering for std::sort, and the outcome depends on this exact sequence of
    // passes.
    for (int q = 0; q <= n - j - 2; ++q) {
      const Sort& a = order[size_t(q)];
      const Sort& b = order[size_t(q) + 1];
      const bool swap = (b.c1 == '%' && b.c2 == 'M' && a.c1 != '%' && a.c2 != 'M') || b.members > a.members ||
                        (a.position < b.position && a.c1 == b.c1 && a.c2 == b.c2);
      if (swap) std::swap(order[size_t(q)], order[size_t(q) + 1]);
    }
  }
  for (const Sort& s : order) {
    const CMacFOND* family = families_[size_t(s.position)].get();
    for (int k = 0; k < family->CountMembers(); ++k) {
      const COutlineFamilyFont& m = *family->GetMember(k);
      // Several families may refer to one font. It is listed once, at the place of the first
      // family in the order above; a repeated call also passes over fonts already held.
      if (HasMember(m.isPostScript != 0, m.fontName, m.sfntID)) continue;
      COutlineFamilyFont copy = m;
      for (const auto& f : families_) {
        for (int r = 0; r < f->CountMembers(); ++r) {
          const COutlineFamilyFont& o = *f->GetMember(r);
          // Of all the members for the same font, the one with the highest style number supplies
          // style, family id and family name. The strict comparison keeps the earlier one when
          // styles are equal.
          if (SameFont(o, m.isPostScript != 0, m.fontName, m.sfntID) && o.fontStyle > copy.fontStyle) {
            copy.fontStyle = o.fontStyle;
            copy.familyID = o.familyID;
            copy.fondName = o.fondName;
          }
        }
      }
      members_.push_back(std::move(copy));
    }
  }
  return status = 0;
}

// Pointers from GetFamily, FindFamily and both GetMember functions are dead after this.
void CMacSuit::ClearLists() {
  members_.clear();
  families_.clear();
}

// --- the MacBinary suitcase -------------------------------------------------------

CWinSuitcase::CWinSuitcase(const std::string& path) {
  status = int16_t(Open(path));
  // Families are read only once the file is open, because parsing one calls back into this
  // suitcase for names, strikes and printer font files.
  if (status == 0) status = int16_t(LoadFamilies());
}

CWinSuitcase::CWinSuitcase(TTF_FILE* stream) {
  status = int16_t(Open(stream));
  if (status == 0) status = int16_t(LoadFamilies());
}

CWinSuitcase::~CWinSuitcase() {
  ClearLists();
  CloseFile();
}

namespace {
// Opens a MacBinary file by `open` and reads its resource map: the file
// and its fork, or null (the reader throws on a bad file).
std::unique_ptr<CMacFile> OpenMacFile(const std::function<void(CMacFile*)>& open, CResourceFork** fork) {
  // The reader's exceptions end here and become a null file, so Open can answer with a status. The
  // fork belongs to the file and is usable only as long as the returned file lives.
  try {
    auto file = std::make_unique<CMacFile>();
    open(file.get());
    *fork = file->GetResourceFork();
    return file;
  } catch (...) {
    *fork = nullptr;
    return nullptr;
  }
}
}  // namespace

int CWinSuitcase::Open(const std::string& path) {
  CloseFile();
  path_ = path;
  file_ = OpenMacFile([&](CMacFile* f) { f->Open(path.c_str()); }, &fork_);
  return file_ ? status : (status = -1);
}

int CWinSuitcase::Open(TTF_FILE* stream) {
  CloseFile();
  // Without a path there is no folder to search, so a suitcase read from a stream finds no printer
  // font files and its families get no PostScript members.
  path_.clear();
  file_ = OpenMacFile([&](CMacFile* f) { f->Open(stream); }, &fork_);
  return file_ ? status : (status = -1);
}

int CWinSuitcase::CloseFile() {
  // The fork pointer leads into the file, so it is cleared before the file goes and cannot be left
  // dangling.
  fork_ = nullptr;
  file_.reset();
  return 0;
}

int CWinSuitcase::LoadFamilies() {
  if (fork_ == nullptr) return status = -1;
  const int n = CountResources(kFOND);
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> data;
    int16_t id = 0;
    // A family resource that cannot be read is passed over, and the others still load.
    if (GetIndResource(kFOND, i, &data, &id) != 0) continue;
    // The family copies what it keeps during parsing, so the buffer may go at the end of this
    // turn. A family whose record failed is handed over as well, with its own status telling so.
    AddFamily(std::make_unique<CMacFOND>(this, id, data.data(), data.size()));
  }
  return status = 0;
}

int CWinSuitcase::CountResources(uint32_t type) { return fork_ != nullptr ? fork_->CountResources(type) : 0; }

namespace {
// Reads the resource if its data is not in memory and copies it out. A null resource or an
// exception gives -2 with an empty vector; a resource without bytes gives 0 with an empty vector.
int CopyResource(CResource* r, std::vector<uint8_t>* data) {
  data->clear();
  if (r == nullptr) return -2;
  try {
    if (r->GetData() == nullptr) {
      r->LoadData();
      r->DataLoaded();
    }
    const uint8_t* bytes = r->GetData();
    if (bytes != nullptr) data->assign(bytes, bytes + r->GetSize());
    // The fork forgets the data: each fetch reads it again.
    r->ReleaseData();
  } catch (...) {
    data->clear();
    return -2;
  }
  return 0;
}
}  // namespace

int CWinSuitcase::GetIndResource(uint32_t type, int index, std::vector<uint8_t>* data, int16_t* id) {
  CResource* r = fork_ != nullptr ? fork_->GetIndResource(type, index) : nullptr;
  const int result = CopyResource(r, data);
  // A zero result implies that r is not null, since CopyResource refuses null.
  if (result == 0 && id != nullptr) *id = int16_t(r->GetID());
  return result;
}

int CWinSuitcase::GetResource(uint32_t type, int id, std::vector<uint8_t>* data) {
  return CopyResource(fork_ != nullptr ? fork_->GetResource(type, id) : nullptr, data);
}

int CWinSuitcase::GetResourceInfo(uint32_t type, int id, std::string* name, uint16_t* attributes) {
  CResource* r = fork_ != nullptr ? fork_->GetResource(type, id) : nullptr;
  // For a missing resource the outputs are left as they were, and Parse relies on the result alone
  // to tell found from missing.
  if (r == nullptr) return -2;
  *name = Cut255(r->GetName());
  *attributes = r->GetAttributes();
  return 0;
}

namespace {
// True when path is a MacBinary file with at least one 'POST' resource.
bool HoldsPostScript(const std::string& path) {
  try {
    CMacFile file;
    file.Open(path.c_str());
    CResourceFork* fork = file.GetResourceFork();
    return fork != nullptr && fork->CountResources(kPOST) > 0;
  } catch (...) {
    return false;
  }
}
}  // namespace

std::string CWinSuitcase::PrinterFontPath(const std::string& name) const {
  // Names come from the family record: one path component only.
  if (path_.empty() || name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos)
    return {};
  // The printer font is looked for beside the suitcase, first with the suitcase's own ending. A
  // dot at the very start marks a hidden file, not an ending.
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  const size_t dot = base.rfind('.');
  const std::string ending = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
  std::vector<std::string> names;
  for (const std::string& e : {ending, std::string("."), std::string(".mbin"), std::string(".bin"),
                               std::string(".hqx")}) {
    // "." stands for no ending at all. For a suitcase "Helv.bin" and the name "HelveBol" the order
    // is HelveBol.bin, HelveBol, HelveBol.mbin, HelveBol.hqx, the second .bin being dropped as a
    // repeat.
    std::string candidate = name + (e == "." ? std::string() : e);
    if (std::find(names.begin(), names.end(), candidate) == names.end()) names.push_back(candidate);
  }
  for (const std::string& n : names) {
    const std::string full = folder + n;
    if (HoldsPostScript(full)) return full;
  }
  // Files copied from a Macintosh often differ in case: look through the
  // folder once.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::vector<std::string> entries;
  while (const dirent* e = ::readdir(dir)) entries.emplace_back(e->d_name);
  ::closedir(dir);
  // The system lists a folder in no fixed order; sorting makes the choice among several spellings
  // repeatable.
  std::sort(entries.begin(), entries.end());
  for (const std::string& n : names) {
    for (const std::string& entry : entries) {
      // An exact match was already tried above and failed, so only spellings that differ in case
      // are opened. Candidate names form the outer loop, which keeps their order of preference.
      if (entry == n || ::strcasecmp(entry.c_str(), n.c_str()) != 0) continue;
      const std::string full = folder + entry;
      if (HoldsPostScript(full)) return full;
    }
  }
  return {};
}

int CWinSuitcase::FindPrinterFontFile(const std::string& name) { return PrinterFontPath(name).empty() ? 0 : 1; }

// --- family metrics -------------------------------------------------------------

uint32_t CWinSuitcase::ApplyFamilyMetrics(const CMacFOND* family, FONTINFO* info, int style, uint32_t flags) {
  // Bit 0x2 replaces the font's kerning and bit 0x4 adds to it, with 0x2 winning if both are set.
  // The result is the merge flag for MergeFontInfo, or 0 when there is nothing to merge, including
  // when the style has no kerning table of its own.
  if ((flags & 0x6) == 0 || family == nullptr || info == nullptr) return 0;
  const CFONDKernItem* table = family->FindKernTable(style);
  if (table == nullptr) return 0;
  const uint32_t result = (flags & 0x2) != 0 ? kMergeReplaceKerning : kMergeKerning;
  // Replacing: the pairs the information took from the font go first.
  if (result == kMergeReplaceKerning)
    for (auto& entry : info->glyphMetrics) entry->kernPairs.pairs.RemoveAll();
  const CFONDStyleTable* styles = family->GetStyleTable();
  // Turns a character code into a glyph name through the font's encoding, with the family's own
  // glyph names taking precedence. A code the encoding does not name gives an empty string, even
  // if the family names it, and its pairs are dropped.
  auto nameOf = [&](int code) -> std::string {
    const char* n = info->encoding ? info->encoding->NameAt(code) : nullptr;
    if (n == nullptr || *n == 0) return {};
    std::string name = Cut255(n);
    return styles != nullptr ? styles->GlyphNameFor(code, name) : name;
  };
  // Entries by name, the first of a name winning as FindGlyphMetrics finds
  // it: one look-up per pair side rather than a walk of every entry.
  std::unordered_map<std::string_view, int> entryOf;
  entryOf.reserve(info->glyphMetrics.size());
  for (size_t i = 0; i < info->glyphMetrics.size(); ++i) {
    const GLYPHMETRICS* entry = info->glyphMetrics[i].get();
    // The keys are views of the entries' own names, so those names must stay in place while the
    // map is used. emplace leaves an existing key alone, which is what lets the first entry win.
    if (entry != nullptr && entry->name != nullptr) entryOf.emplace(entry->name, int(i));
  }
  for (const FONDKernPair& pair : table->pairs) {
    const std::string a = nameOf(pair.first), b = nameOf(pair.second);
    if (a.empty() || b.empty()) continue;
    const auto ia = entryOf.find(a), ib = entryOf.find(b);
    if (ia == entryOf.end() || ib == entryOf.end()) continue;
    // A pair is stored with the left glyph and refers to the right one by its index. A value of
    // -205 is -50 thousandths, which at 2048 units per em becomes -102.
    info->glyphMetrics[size_t(ia->second)]->kernPairs.Set(ib->second, FondUnits(pair.value, info->unitsPerEm));
  }
  return result;
}

int CWinSuitcase::ApplyFamilyToFont(const CMacFOND* family, FONT* font, int style, int master, uint32_t flags) {
  status = 0;
  if (family == nullptr || font == nullptr) return status;
  FONTINFO info;
  // The family's values are scaled by this em, so the information has to carry the font's own em
  // before they are converted.
  info.unitsPerEm = font->info.unitsPerEm;
  info.FillFromFont(font, nullptr, 0);
  // Kerning goes into a copy of the font's information, and the font itself changes only in the
  // merge below. Bits 0x30 add the ascender and descender from the family header.
  uint32_t merge = ApplyFamilyMetrics(family, &info, style, flags);
  const bool metrics = (flags & 0x30) != 0;
  if (metrics) {
    merge |= kMergeMetrics;
    info.metrics.ascender = FondUnits(family->GetHeader().ffAscent, info.unitsPerEm);
    info.metrics.descender = FondUnits(family->GetHeader().ffDescent, info.unitsPerEm);
  }
  font->MergeFontInfo(&info, merge, 0.1, master >= 0 ? master : 0);
  if (metrics) {
    // After the merge, which puts back the font's earlier line gap.
    const int t = FondThousandths(family->GetHeader().ffLeading);
    // Rounds to the nearest unit where FondUnits would cut: a leading of 410 is 100 thousandths,
    // or 204.8 at 2048 units per em, and gives 205 instead of 204.
    font->tt.typoLineGap = int16_t(std::ceil(t * double(font->tt.unitsPerEm) / 1000.0 - 0.5));
  }
  return status;
}

// --- NFNT -----------------------------------------------------------------------------

CMacNFNT::CMacNFNT(const uint8_t* data, size_t size) { status = int16_t(Parse(data, size)); }

// Needs the glyphs in ascending code order, which the sort at the end of Parse provides. Code -1
// gives the strike's missing-character glyph.
const CMacNFNTGlyph* CMacNFNT::GetGlyph(int code) const {
  const int16_t c = int16_t(code);
  for (const CMacNFNTGlyph& g : glyphs_) {
    if (g.code == c) return &g;
    if (g.code > c) break;
  }
  return nullptr;
}

int CMacNFNT::Parse(const uint8_t* data, size_t size) {
  const Bytes b{data, size};
  if (data == nullptr || size < 26) return -2;
  int16_t* words[] = {&firstChar, &lastChar, &widMax, &kernMax, &nDescent, &fRectWidth, &fRectHeight};
  b.U16(0, &fontType);
  for (int i = 0; i < 7; ++i) b.S16(2 + 2 * size_t(i), words[i]);
  b.U16(16, &owTLoc);
  b.S16(18, &ascent);
  b.S16(20, &descent);
  b.S16(22, &leading);
  b.S16(24, &rowWords);
  // The copy loop below reads one bit per pixel. Strikes with either of these bits set are turned
  // away with -1, apart from the -2 for damaged data.
  if ((fontType & 0x000C) != 0) return -1;
  if (firstChar < 0 || firstChar > lastChar || rowWords < 0 || fRectHeight < 0 || ascent + descent != fRectHeight)
    return -2;
  const size_t rowBytes = 2 * size_t(rowWords);
  const size_t strike = rowBytes * size_t(fRectHeight);
  // The location table needs two entries more than there are codes: one for the missing-character
  // glyph that follows the last code, and one to mark where that glyph ends.
  const size_t count = size_t(lastChar - firstChar + 1);
  const size_t locAt = 26 + strike;
  // The offset counts 16-bit words from its own field at byte 16, and a positive nDescent supplies
  // its high half. With owTLoc at 500 and nDescent at 0 the table starts at 16 + 1000 = 1016.
  const size_t owAt = 16 + 2 * (size_t(owTLoc) + (nDescent > 0 ? size_t(nDescent) << 16 : 0));
  if (!b.Has(26, strike) || !b.Has(locAt, 2 * (count + 2)) || !b.Has(owAt, 2 * (count + 1))) return -2;
  const int columns = 16 * rowWords;
  auto location = [&](size_t i) {
    uint16_t v = 0;
    b.U16(locAt + 2 * i, &v);
    return int(v);
  };
  std::vector<CMacNFNTGlyph> glyphs;
  for (size_t i = 0; i <= count; ++i) {
    uint16_t w = 0;
    b.U16(owAt + 2 * i, &w);
    const int16_t code = i == count ? int16_t(-1) : int16_t(firstChar + int(i));
    CMacNFNTGlyph g;
    g.code = code;
    // 0xFFFF marks a code without a glyph. It is left out, so GetGlyph gives null for it, but the
    // missing-character entry is kept even when empty.
    if (w == 0xFFFF) {
      if (i == count) glyphs.push_back(std::move(g));
      continue;
    }
    const int left = location(i), right = location(i + 1);
    if (left > columns || right > columns) return -2;
    // A glyph's pixels are the strike's columns from its own location up to the next one. Equal
    // locations mean no image: a space, for example, still gets its advance below.
    if (left < right) {
      const int width = right - left;
      g.top = int16_t(-ascent);
      g.bottom = descent;
      g.right = int16_t(width);
      // Rows are padded to four bytes: width 9 takes 4 bytes and width 33 takes 8. The 0x8000 bit
      // is added on top of the count, so sizes are taken from RowBytes() and not from this field.
      g.rowBytes = uint16_t(4 * ((width + 31) / 32)) | 0x8000;
      const size_t rb = size_t(g.RowBytes());
      g.bits.assign(rb * size_t(fRectHeight), 0);
      for (int r = 0; r < fRectHeight; ++r) {
        const uint8_t* row = data + 26 + size_t(r) * rowBytes;
        uint8_t* out = g.bits.data() + size_t(r) * rb;
        for (int x = 0; x < width; ++x) {
          const int sx = left + x;
          // The highest bit is the leftmost pixel. Column 13 of the strike is in byte 1 under the
          // mask 0x04, and it lands at x = 13 - left in the glyph's own rows.
          if (row[sx >> 3] & (0x80 >> (sx & 7))) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
      }
    }
    // The high byte is the offset, shifted by kernMax, and the low byte is the advance: 0x0207
    // with a kernMax of -1 gives offset 1 and advance 7.
    g.imageOffset = int16_t((w >> 8) + kernMax);
    g.advance = int16_t(w & 0xFF);
    glyphs.push_back(std::move(g));
  }
  // The missing-character glyph was added last but has code -1, so it has to move to the front for
  // GetGlyph's early stop to work.
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const CMacNFNTGlyph& a, const CMacNFNTGlyph& c) { return a.code < c.code; });
  glyphs_ = std::move(glyphs);
  return 0;
}

int ImportFamilyBitmaps(CMacSuit* suitcase, FONT* font, int familyID, int style) {
  if (suitcase == nullptr || font == nullptr) return 0;
  const CMacFOND* family = suitcase->FindFamily(familyID);
  if (family == nullptr) return 0;
  // The family id decides which script's character set its codes belong to.
  const uint16_t* map = ScriptMap(ScriptOfFamilyID(family->GetID()));
  if (map == nullptr) return 0;
  const CFONDStyleTable* styles = family->GetStyleTable();
  int added = 0;
  for (int a = 0; a < family->CountAssociations(); ++a) {
    const CFONDAssocItem* item = family->GetAssociation(a);
    // Outline entries have size 0 and drop out here, as do strikes whose data did not come with
    // the family. The style has to match exactly.
    if (item->size < 1 || (item->flags & kAssocLoaded) == 0 || (item->flags & (0x10 | kAssocOutline)) != 0 ||
        item->fNFNT.empty() || item->style != style)
      continue;
    CMacNFNT strike(item->fNFNT.data(), item->fNFNT.size());
    // A strike that does not parse is left out, and the other sizes are still imported.
    if (strike.status != 0) continue;
    for (int c = 0; c < 256; ++c) {
      const CMacNFNTGlyph* g = strike.GetGlyph(c);
      if (g == nullptr || g->Width() <= 0 || g->Height() <= 0 || map[c] == 0xFFFF) continue;
      // The glyph the font's own encoding names at the code (the family's
      // glyph-name table first): a printer font carries the family's
      // encoding; else the glyph of the code's Unicode value.
      int index = -1;
      const char* encoded = font->encoding ? font->encoding->NameAt(c) : nullptr;
      std::string name = encoded != nullptr ? encoded : "";
      if (styles != nullptr) name = styles->GlyphNameFor(c, name);
      // Codes named ".notdef" go to the Unicode lookup; otherwise the strike's images for them
      // would pile up on that one glyph.
      if (name.empty() || name == ".notdef" || !font->FindGlyphByName(name.c_str(), &index, 0) || index < 0)
        index = font->FindGlyphByUnicode(map[c]);
      GLYPH* glyph = index >= 0 ? font->GetGlyph(index) : nullptr;
      if (glyph == nullptr) continue;
      auto image = std::make_unique<IMAGE>();
      image->Allocate(g->Width(), g->Height());
      image->Fill(0);
      // The two images may pad their rows differently, so only the shorter row length is copied;
      // the rest of the target stays at the zero it was filled with.
      const size_t copy = std::min<size_t>(size_t(image->RowBytes()), size_t(g->RowBytes()));
      // The strike runs from the top down and the image from the bottom up, so rows are reversed:
      // in a strike 12 rows high, row 0 goes to row 11.
      for (int j = 0; j < g->Height(); ++j)
        std::memcpy(image->Bits() + size_t(g->Height() - 1 - j) * size_t(image->RowBytes()),
                    g->bits.data() + size_t(j) * size_t(g->RowBytes()), copy);
      GLYPHBITMAP record;
      record.size = item->size;
      // The image is placed by its lower edge, and the strike measures downward: a bottom of 3
      // becomes -3, three pixels below the baseline.
      record.offset = SPOINT(g->imageOffset, int16_t(-g->bottom));
      record.advance = SPOINT(g->advance, 0);
      // Releasing keeps the image alive past this turn of the loop, as the record now points to
      // it.
      record.image = image.release();
      glyph->bitmaps.Append(&record);
      ++added;
    }
  }
  return added;
}

}  // namespace eng
