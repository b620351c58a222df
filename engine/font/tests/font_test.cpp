// FONT: construction, notifications, encodings, look-up by index, name and
// Unicode, the Unicode maps, Unicode values from names, masters and axes,
// zones, instances and kept tables.
#include <cstring>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <unordered_map>
#include <vector>

#include "font_oracles.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/text_rules.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

// The value is a directory, not a font: Agl() appends "/agl.nam" to it.
const std::string kDataFont = KIP_TEST_DATA_DIR;

// The name table is read on the first call and then shared. Static storage matters because fonts
// are given its address as their nameTable, so it has to outlive every font built in the tests.
const NAMETABLE& Agl() {
  static const NAMETABLE table = [] {
    NAMETABLE t;
    t.Read((kDataFont + "/agl.nam").c_str());
    return t;
  }();
  return table;
}

// Returns a raw pointer that the tests hand to AppendGlyph and do not delete themselves. Without
// the optional list the glyph carries no Unicode value, so a look-up can reach it by name or index
// but not by code.
GLYPH* NamedGlyph(const char* name, std::initializer_list<uint32_t> unicodes = {}, int masters = 1) {
  auto* g = new GLYPH(masters);
  g->SetName(name, 0);
  for (uint32_t u : unicodes) g->AddUnicode(u);
  return g;
}

// A font holding the glyphs of an installed font, named as fontTools reads
// them, without Unicode values.
std::unique_ptr<FONT> FontOfNames(const std::vector<std::string>& names) {
  auto font = std::make_unique<FONT>(0);
  font->glyphs.Reserve(static_cast<int>(names.size()));
  // Appending in list order makes the glyph index equal the position in names. The installed-font
  // tests depend on this, since they compare indices directly with the glyph numbers in the cmaps.
  for (const std::string& n : names) font->AppendGlyph(NamedGlyph(n.c_str()));
  return font;
}

TEST(Font, ConstructionAndEncodingSelection) {
  // The count is taken as a baseline rather than assumed to be zero. The fonts live in an inner
  // scope so that their destructors have run before the final check compares the count with it.
  const int live = FONT::LiveCount();
  {
    FONT bare(0, &Agl());
    EXPECT_EQ(FONT::LiveCount(), live + 1);
    // A first argument of 0 leaves the encoding vector unset although encodingId already reads 1,
    // so a null encoding has to be tested by pointer and not by id.
    EXPECT_EQ(bare.encoding, nullptr);
    EXPECT_EQ(bare.encodingId, 1);
    EXPECT_EQ(bare.modified, 0);
    EXPECT_EQ(bare.MasterCount(), 1);
    EXPECT_EQ(bare.tt.unitsPerEm, 1000);  // reset for the font's em
    EXPECT_EQ(bare.tt.typoAscender, 750);

    FONT font(1, &Agl());
    ASSERT_NE(font.encoding, nullptr);
    EXPECT_EQ(font.encodingId, 1);
    EXPECT_STREQ(font.encoding->NameAt(0x41), "A");
    EXPECT_STREQ(font.encoding->NameAt(0x80), "Euro");
    EXPECT_STREQ(font.encoding->NameAt(0x8E), "uni008E");  // maps to itself; no AGL name
    // Selecting the id that is already active reports 0, meaning nothing changed; the switches to
    // another id below return 1.
    EXPECT_EQ(font.SetEncodingId(1), 0);

    // Custom: a copy of the vector is kept; a standard id refills; back to
    // custom restores the copy.
    font.encoding->SetName(0x41, "Custom");
    // Leaving id 1 for id 0 is the moment the edited vector is copied to savedEncoding. The edit
    // at 0x41 must therefore be made before this call, or the copy would hold "A".
    EXPECT_EQ(font.SetEncodingId(0), 1);
    ASSERT_NE(font.savedEncoding, nullptr);
    EXPECT_STREQ(font.savedEncoding->NameAt(0x41), "Custom");
    // Refilling for id 3 overwrites the live vector, so "Custom" survives only in savedEncoding
    // until id 0 is chosen again two lines down.
    EXPECT_EQ(font.SetEncodingId(3), 1);
    EXPECT_STREQ(font.encoding->NameAt(0x41), "A");
    EXPECT_EQ(font.SetEncodingId(0), 1);
    EXPECT_STREQ(font.encoding->NameAt(0x41), "Custom");

    // Names: the known three; an unknown name changes nothing and says so.
    EXPECT_EQ(font.SetEncodingByName("symbolencoding"), 1);
    EXPECT_EQ(font.encodingId, 7);
    // A refused name returns 0 and leaves the id of the last accepted one, here 7. A null name is
    // refused in the same way instead of being dereferenced.
    EXPECT_EQ(font.SetEncodingByName("MacRomanEncoding"), 0);
    EXPECT_EQ(font.encodingId, 7);
    EXPECT_EQ(font.SetEncodingByName(nullptr), 0);
    EXPECT_EQ(font.SetEncodingByName("ISOLatin1Encoding"), 1);
    EXPECT_EQ(font.encodingId, 3);
  }
  EXPECT_EQ(FONT::LiveCount(), live);
}

// What the two callbacks report: changes holds (kind, value) pairs in order of arrival, modified
// counts the calls of the modified callback.
struct Recorded {
  std::vector<std::pair<int, intptr_t>> changes;
  int modified = 0;
};
// The callbacks capture nothing, so they reach the running test's record through this pointer. It
// must be set before the first notification and stay valid until the font is destroyed, because
// destruction notifies too.
Recorded* gRecorded = nullptr;

TEST(Font, CallbacksReachTheOwner) {
  Recorded r;
  gRecorded = &r;
  {
    FONT font(0);
    font.AppendGlyph(NamedGlyph("a"));
    // An empty slot is added on purpose: its removal must be reported like that of a real glyph.
    // Both appends come before the callback is installed and so leave no record.
    font.AppendGlyph(nullptr);
    font.changeCallback = [](int kind, FONT* f, void* arg) {
      intptr_t value = reinterpret_cast<intptr_t>(arg);
      // For a move, arg points to two 32-bit integers, which are packed into one number: (3, 7)
      // becomes 3 * 100 + 7 = 307. For other kinds arg itself is the value, not a pointer to
      // follow.
      if (kind == kGlyphMoved) value = static_cast<int32_t*>(arg)[0] * 100 + static_cast<int32_t*>(arg)[1];
      if (kind == kGlyphMoved) {
        // The pair is storage inside the font, so an owner that wants the two indices later has to
        // copy them during the callback.
        EXPECT_EQ(arg, f->movedPair);
      }
      gRecorded->changes.emplace_back(kind, value);
    };
    font.modifiedCallback = [](FONT*) { ++gRecorded->modified; };
    font.SetModified(1);
    font.SetModified(1);
    font.SetModified(0);
    // Three SetModified calls give two notifications, so an owner cannot count calls by counting
    // callbacks.
    EXPECT_EQ(r.modified, 2);
    font.GlyphMoved(3, 7);
  }
  // The first entry is the explicit move. The two entries of kind 1, with values 0 and 1, arrive
  // when the font goes out of scope, one for each of its two slots, which is why the check stands
  // after the inner block.
  EXPECT_EQ(r.changes, (std::vector<std::pair<int, intptr_t>>{{2, 307}, {1, 0}, {1, 1}}));
  gRecorded = nullptr;
}

TEST(Font, LookUpByNameBothWays) {
  FONT font(0);
  EXPECT_EQ(font.GetGlyph(-1), nullptr);
  // Starting from 5 shows that a failed search writes -1 to the index. The null-name case further
  // down differs: it returns 0 and leaves the caller's 9 untouched.
  int index = 5;
  EXPECT_EQ(font.FindGlyphByName("a", &index, 1), 0);
  EXPECT_EQ(index, -1);
  // "a" is stored twice, at 1 and 3. The scan (last argument 0) must give the lower index, while
  // the ordered search (last argument 1) may land on either, as equal names have no fixed rank in
  // it.
  for (const char* n : {"b", "a", "c", "a"}) font.AppendGlyph(NamedGlyph(n));
  font.AppendGlyph(nullptr);
  // The null slot and the unnamed glyph sit at 4 and 5, so both kinds of search have to pass over
  // entries without a name. They also make 6 the first index out of range.
  font.AppendGlyph(new GLYPH(1));  // unnamed
  EXPECT_EQ(font.GetGlyph(6), nullptr);
  EXPECT_EQ(font.FindGlyphByName("a", &index, 0), 1);
  EXPECT_EQ(index, 1);  // scanning: the lower index
  EXPECT_EQ(font.FindGlyphByName("a", &index, 1), 1);
  EXPECT_TRUE(index == 1 || index == 3);
  EXPECT_EQ(font.FindGlyphByName("c", &index, 1), 1);
  EXPECT_EQ(index, 2);
  index = 9;
  EXPECT_EQ(font.FindGlyphByName(nullptr, &index, 1), 0);
  EXPECT_EQ(index, 9);
  // Renamed without discarding the order: the ordered search may miss it.
  font.GetGlyph(2)->SetName("zz", 0);
  // The earlier ordered searches may have left an order in which glyph 2 still stands as "c". Code
  // that renames a glyph has to drop that order before it searches by name again.
  font.DiscardNameOrder();
  EXPECT_EQ(font.FindGlyphByName("zz", &index, 1), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(font.GlyphByExactName("b"), font.GetGlyph(0));
  EXPECT_EQ(font.GlyphByExactName("nope"), nullptr);
}

TEST(Font, FindSameShapeFindsAShiftedCopy) {
  FONT font(0);
  // Builds a 100-unit square moved by (dx, dy). With turned set the corners are taken from last to
  // first, so the outline covers the same points but starts at (0, 100) and runs the other way
  // round.
  auto square = [](int dx, int dy, bool turned) {
    GLYPH* g = NamedGlyph("sq");
    const SPOINT corners[4] = {SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 100), SPOINT(0, 100)};
    for (int k = 0; k < 4; ++k) {
      SPOINT pts[48];
      const SPOINT c = corners[turned ? 3 - k : k];
      pts[0] = SPOINT(static_cast<int16_t>(c.x + dx), static_cast<int16_t>(c.y + dy));
      NODE node(1, k == 0 ? kNodeMove : kNodeLine, pts);
      g->AppendNode(&node);
    }
    return g;
  };
  font.AppendGlyph(NamedGlyph("empty"));
  font.AppendGlyph(square(0, 0, true));   // 1: same points, other order
  font.AppendGlyph(square(30, -20, false));  // 2: the shifted copy
  font.AppendGlyph(square(5, 7, false));     // 3: the glyph itself
  const GLYPH* self = font.GetGlyph(3);
  SPOINT offsets[1];
  // The second argument is an index to leave out, here the glyph's own. Glyph 1 has the same
  // points in another order and does not match, so the order of nodes is part of the shape and the
  // search goes on to 2.
  EXPECT_EQ(font.FindSameShape(self, 3, offsets), 2);
  // The offset leads from the found glyph to the one asked about: (5, 7) minus (30, -20) gives
  // (-25, 27). Adding it to glyph 2 reproduces glyph 3.
  EXPECT_EQ(offsets[0].x, 5 - 30);
  EXPECT_EQ(offsets[0].y, 7 + 20);
  // With 2 left out instead, the search reaches glyph 3 and matches it with itself, so callers
  // looking for a duplicate must pass the glyph's own index. Offsets may be null when they are not
  // wanted.
  EXPECT_EQ(font.FindSameShape(self, 2, nullptr), 3);  // itself when not skipped
  // A glyph without nodes matches nothing; otherwise blank glyphs such as spaces would all count
  // as copies of one another.
  EXPECT_EQ(font.FindSameShape(font.GetGlyph(0), -1, nullptr), -1);  // no nodes
  EXPECT_EQ(font.FindSameShape(nullptr, -1, nullptr), -1);
}

TEST(Font, UnicodeMapsAndValues) {
  FONT font(0);
  for (int i = 0; i < 8; ++i) font.AppendGlyph(NamedGlyph(("g" + std::to_string(i)).c_str()));
  // Two glyphs claim U+0041, so the scan has a choice and must settle on the lower index, 3. Glyph
  // 7 is used for the map entry later, which makes it visible which of the two sources answered.
  font.GetGlyph(3)->AddUnicode(0x41);
  font.GetGlyph(7)->AddUnicode(0x41);
  int index = -2;
  EXPECT_EQ(font.FindGlyphHavingUnicode(0x41, &index), 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(font.FindGlyphByUnicode(0x41), 3);  // kind 1 scans

  font.codeMapKind = kCodeMapUnicode;
  EXPECT_EQ(font.GlyphForUnicodeValue(0x41), -1);  // no map yet
  // The value is dropped because there is no map to hold it. The -1 after EnsureUnicodeMap proves
  // that, and also that a new map starts empty rather than being filled from the glyphs' own
  // values.
  font.SetUnicodeGlyph(0x41, 7);                   // nothing without a map
  font.EnsureUnicodeMap();
  EXPECT_EQ(font.FindGlyphByUnicode(0x41), -1);  // the map is trusted
  font.SetUnicodeGlyph(0x41, 7);
  font.SetUnicodeGlyph(0x42, 2);
  font.SetUnicodeGlyph(0xFFFF, 1);
  EXPECT_EQ(font.FindGlyphByUnicode(0x41), 7);
  // FindGlyphHavingUnicode looks at the values stored in the glyphs whatever the code-map kind, so
  // it still says 3 while FindGlyphByUnicode, which asks the map, says 7.
  EXPECT_EQ(font.FindGlyphHavingUnicode(0x41, &index), 1);
  EXPECT_EQ(index, 3);  // never the map
  // Values from 0xFFFF0000 up carry a glyph index in their low 16 bits and need no map entry:
  // 0xFFFF0005 is glyph 5. In 0xFFFFFFFF the low half is 0xFFFF, which stands for no glyph.
  EXPECT_EQ(font.GlyphForUnicodeValue(0xFFFF0005u), 5);
  // U+FFFF is not usable as a code: the entry set above with glyph 1 is not found again.
  EXPECT_EQ(font.GlyphForUnicodeValue(0xFFFF), -1);
  EXPECT_EQ(font.GlyphForUnicodeValue(0xFFFFFFFFu), -1);
  // Codes above U+FFFF go to a separate list of pairs. They are inserted out of order here so that
  // the sortedness check below means something; new entries have to be placed by code, not
  // appended.
  for (uint32_t c : {0x1F600u, 0x10000u, 0x10FFFFu, 0x20000u}) font.SetUnicodeGlyph(c, static_cast<int>(c & 7));
  // A second value for the same code replaces the pair instead of adding one, which is why the
  // size below is 4 after five insertions.
  font.SetUnicodeGlyph(0x1F600, 3);
  EXPECT_EQ(font.FindGlyphByUnicode(0x1F600), 3);
  EXPECT_EQ(font.FindGlyphByUnicode(0x1F601), -1);
  ASSERT_EQ(font.supplementaryUnicodeMap.size(), 4u);
  EXPECT_TRUE(std::is_sorted(font.supplementaryUnicodeMap.begin(), font.supplementaryUnicodeMap.end(),
                             [](const UNICODEPAIR& a, const UNICODEPAIR& b) { return a.code < b.code; }));
  // Setting -1 takes the pair out of the list, leaving 3 of 4. The 0xFFFF set for U+30000 counts
  // as no glyph as well and must not leave an empty pair behind.
  font.SetUnicodeGlyph(0x1F600, -1);
  EXPECT_EQ(font.FindGlyphByUnicode(0x1F600), -1);
  font.SetUnicodeGlyph(0x30000, 0xFFFF);  // none: nothing inserted
  EXPECT_EQ(font.supplementaryUnicodeMap.size(), 3u);

  font.SetUnicodeGlyph(0x43, 2);
  // Removing glyph 2 does two things to the map: codes that pointed to it (0x42 and 0x43) become
  // unmapped, and higher indices drop by one, so 7 becomes 6. Both the table for low codes and the
  // list for high ones need this.
  font.RemoveGlyphFromUnicodeMap(2);
  EXPECT_EQ(font.FindGlyphByUnicode(0x42), -1);
  EXPECT_EQ(font.FindGlyphByUnicode(0x43), -1);
  EXPECT_EQ(font.FindGlyphByUnicode(0x41), 6);
  EXPECT_EQ(font.FindGlyphByUnicode(0x10FFFF), 6);  // glyph 7 moved down
}

TEST(Font, CharacterCodes) {
  FONT font(0, &Agl());
  font.AppendGlyph(NamedGlyph("A", {0x41}));
  // This glyph has no Unicode value, so code 0x80 can reach it by name alone.
  font.AppendGlyph(NamedGlyph("Euro"));  // found by its name-table name
  font.AppendGlyph(NamedGlyph("sym", {0xF041}));
  font.AppendGlyph(NamedGlyph("ohm", {0x2126}));
  EXPECT_EQ(font.GlyphForCode(0x41), 0);
  EXPECT_EQ(font.GlyphForCode(0x80), 1);
  EXPECT_EQ(font.GlyphForCode(0x2126), 3);
  EXPECT_EQ(font.GlyphForCode(0x99), -1);
  font.info.windowsCharset = 2;
  // With the symbol character set, byte codes are moved into the private range: 65 is 0x41, and
  // 0xF000 + 0x41 = 0xF041, which is glyph 2. Glyph 0, which holds plain U+0041, is no longer the
  // answer.
  EXPECT_EQ(font.GlyphForCode(65), 2);  // symbol: U+F041
  // A code-map kind that is not known finds nothing rather than falling back to Unicode.
  font.codeMapKind = 9;
  EXPECT_EQ(font.GlyphForCode(65), -1);
  // The name is tried first and the code serves as the fallback: "nope" fails, then 0x41 finds
  // glyph 0. If neither matches, the result is null.
  EXPECT_EQ(font.GlyphByNameOrUnicode("nope", 0x41), font.GetGlyph(0));
  EXPECT_EQ(font.GlyphByNameOrUnicode("ohm", 0), font.GetGlyph(3));
  EXPECT_EQ(font.GlyphByNameOrUnicode("nope", 0x5000), nullptr);
}

TEST(Font, EncodingSlotsAndEncodingsFromGlyphs) {
  FONT font(0);
  for (const char* n : {"space", "exclam", "quotedbl"}) font.AppendGlyph(NamedGlyph(n));
  STRINGLIST names;
  // One slot is named, so slot 33 resolves through its name to glyph 1. A slot without a name, an
  // index outside the list on either side and a missing list all give -1.
  names.SetName(33, "exclam");
  EXPECT_EQ(font.FindGlyphForEncodingSlot(33, &names), 1);
  EXPECT_EQ(font.FindGlyphForEncodingSlot(34, &names), -1);
  EXPECT_EQ(font.FindGlyphForEncodingSlot(257, &names), -1);
  EXPECT_EQ(font.FindGlyphForEncodingSlot(-1, &names), -1);
  EXPECT_EQ(font.FindGlyphForEncodingSlot(33, nullptr), -1);
  // Without a slot table the glyphs fill consecutive slots from the first argument on: glyph 0
  // goes to 32 and glyph 2 to 34. Slot 35 has no glyph left and gets a made-up name, its decimal
  // number padded to four digits. The caller owns the returned encoding.
  std::unique_ptr<ENCODING> e(font.MakeEncodingFromGlyphs(32, 0, nullptr));
  EXPECT_STREQ(e->NameAt(32), "space");
  EXPECT_STREQ(e->NameAt(34), "quotedbl");
  EXPECT_STREQ(e->NameAt(35), "_0035");
  // The table maps slot to glyph index, with -1 for none. An index the font lacks, such as 99 in a
  // font of three glyphs, leaves the slot unnamed instead of reading past the glyph list.
  std::vector<int32_t> slots(256, -1);
  slots[65] = 2;
  slots[66] = 99;
  e.reset(font.MakeEncodingFromGlyphs(0, 0, slots.data()));
  EXPECT_STREQ(e->NameAt(65), "quotedbl");
  EXPECT_EQ(e->NameAt(66), nullptr);
  // The index counts from the space character, so 7 is 32 + 7 = 39, the straight quote, and 63 is
  // 95, the underscore. From 64 on the result is null, which callers have to expect.
  EXPECT_STREQ(AsciiGlyphName(0), "space");
  EXPECT_STREQ(AsciiGlyphName(7), "quotesingle");
  EXPECT_STREQ(AsciiGlyphName(63), "underscore");
  EXPECT_EQ(AsciiGlyphName(64), nullptr);
}

TEST(Font, AssignUnicodesFromNamesRules) {
  NAMETABLE table;
  // The table is built to bring out the conflicts: 0x41 has two names, and B has a second code,
  // 0x43, through an entry marked with "!".
  ASSERT_EQ(table.ReadText("%%BREVANT NAMETABLE\n0x41 A\n0x41 Alpha\n0x42 B\n0x43 !B\n"), 1);
  FONT font(0, &table);
  font.AppendGlyph(NamedGlyph(".notdef"));
  font.AppendGlyph(new GLYPH(1));
  font.AppendGlyph(NamedGlyph("Alpha"));
  font.AppendGlyph(NamedGlyph("A"));
  font.AppendGlyph(NamedGlyph("B"));
  font.AppendGlyph(NamedGlyph("uni0416"));
  font.AppendGlyph(NamedGlyph("x", {0xE000}));
  font.AppendGlyph(NamedGlyph("y"));
  // Bit 1 of the flags hands out private-use values from U+E000 to glyphs whose names yield
  // nothing. Bit 0 is clear, so existing values are dropped first; that frees x's own U+E000,
  // which then goes to glyph 1, followed by glyphs 2, 6 and 7 with E001 to E003.
  font.AssignUnicodesFromNames(2, nullptr);
  auto codes = [&](int i) {
    std::vector<uint32_t> v;
    for (int k = 0; k < font.GetGlyph(i)->GetUnicodeCount(); ++k) v.push_back(font.GetGlyph(i)->GetUnicode(k));
    return v;
  };
  EXPECT_EQ(codes(0), std::vector<uint32_t>{});               // .notdef gets nothing
  EXPECT_EQ(codes(3), std::vector<uint32_t>{0x41});           // first in table order
  // Glyph 2 comes before glyph 3 in the font and still loses U+0041, because the order of the
  // table decides and not the order of the glyphs.
  EXPECT_EQ(codes(2), std::vector<uint32_t>{0xE001});         // a code met first by A
  EXPECT_EQ(codes(4), (std::vector<uint32_t>{0x42, 0x43}));   // secondary names count by name
  EXPECT_EQ(codes(5), std::vector<uint32_t>{0x416});
  EXPECT_EQ(codes(1), std::vector<uint32_t>{0xE000});         // unnamed: the first free private value
  EXPECT_EQ(codes(6), std::vector<uint32_t>{0xE002});         // bit 0 clear: cleared, then private
  EXPECT_EQ(codes(7), std::vector<uint32_t>{0xE003});
  EXPECT_EQ(font.modified, 1);

  // A selection keeps the values of the unselected glyphs as used.
  uint32_t selection[1] = {1u << 2};
  font.GetGlyph(3)->ClearUnicodes();
  font.GetGlyph(3)->AddUnicode(0x41);
  font.AssignUnicodesFromNames(0, selection);
  EXPECT_EQ(codes(2), std::vector<uint32_t>{});
  EXPECT_EQ(codes(3), std::vector<uint32_t>{0x41});

  GLYPH* g = font.GetGlyph(7);
  g->AddUnicode(0x99);
  // The version for one glyph also clears first. "y" is not in the table, so its earlier values go
  // and nothing replaces them.
  font.AssignUnicodeFromName(g);
  EXPECT_EQ(g->GetUnicodeCount(), 0);
  // The table has no entry for uni0416; the code is read from the hexadecimal digits in the name
  // itself.
  font.AssignUnicodeFromName(font.GetGlyph(5));
  EXPECT_EQ(codes(5), std::vector<uint32_t>{0x416});

  font.nameTable = nullptr;
  font.GetGlyph(5)->ClearUnicodes();
  // Without a table the call returns before any name is examined, so even the self-describing
  // uni0416 stays without a value.
  font.AssignUnicodesFromNames(0, nullptr);  // nothing without a table
  EXPECT_EQ(codes(5), std::vector<uint32_t>{});
}

// AssignUnicodesFromNames on DejaVuSans' glyph names agrees with its
// (3,1) and (3,10) cmaps for every glyph whose name the AGL knows.
TEST(FontWithInstalledFonts, UnicodesFromNamesAgreeWithDejaVuCmaps) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  const testsupport::FontFacts facts = testsupport::ReadFontFacts(path);
  ASSERT_GT(facts.glyphNames.size(), 5000u);
  auto font = FontOfNames(facts.glyphNames);
  font->nameTable = &Agl();
  font->AssignUnicodesFromNames(0, nullptr);
  // Turns the cmaps round, from code to glyph into glyph to set of codes, merged over all tables
  // read. Sets make the comparison independent of order and of codes that occur in more than one
  // table.
  std::vector<std::set<uint32_t>> cmapCodes(facts.glyphNames.size());
  for (const auto& [key, map] : facts.cmaps) {
    for (const auto& [code, glyph] : map) cmapCodes[static_cast<size_t>(glyph)].insert(code);
  }
  int compared = 0;
  std::vector<std::string> mismatches;
  for (size_t i = 0; i < facts.glyphNames.size(); ++i) {
    // Names the AGL lacks are left out, as they would test the rules for derived names and not
    // agreement with the table.
    if (Agl().SearchNameIndex(facts.glyphNames[i].c_str()) < 0) continue;
    ++compared;
    const GLYPH* g = font->GetGlyph(static_cast<int>(i));
    std::set<uint32_t> ours;
    for (int k = 0; k < g->GetUnicodeCount(); ++k) ours.insert(g->GetUnicode(k));
    if (ours != cmapCodes[i]) mismatches.push_back(facts.glyphNames[i]);
  }
  std::string list;
  for (const std::string& m : mismatches) list += m + " ";
  // Guards against an empty comparison: if the names or the table failed to load, the loop could
  // skip every glyph and the check on mismatches would have little meaning.
  EXPECT_GT(compared, 600);
  // Names the AGL gives other or further code points than DejaVu's cmap:
  // Omega (U+03A9 and U+2126 in the AGL), dotlessj (U+F6BE in the AGL,
  // U+0237 in DejaVu) and the capital accents Dieresis, Acute, Grave,
  // Caron and Hungarumlaut (private-use codes in the AGL).
  EXPECT_EQ(mismatches.size(), 7u) << list;
}

// Every glyph name of a font is found at the same index by the ordered and
// the scanning search; with code-map kind 2 the Unicode maps filled
// through SetUnicodeGlyph reproduce every cmap mapping.
void CheckLookUps(const std::string& file, int fontNumber, int scanStride) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  // The font number selects one member of a collection file such as a .ttc.
  const testsupport::FontFacts facts = testsupport::ReadFontFacts(path, fontNumber);
  ASSERT_FALSE(facts.glyphNames.empty());
  auto font = FontOfNames(facts.glyphNames);
  // emplace keeps the first index when a name repeats. The ordered search is held to that same
  // index, although it may return any of several equal names, so the check expects a font whose
  // glyph names are unique.
  std::unordered_map<std::string, int> first;
  for (size_t i = 0; i < facts.glyphNames.size(); ++i) first.emplace(facts.glyphNames[i], static_cast<int>(i));
  int failures = 0;
  for (size_t i = 0; i < facts.glyphNames.size(); ++i) {
    int ordered = -1;
    const char* name = facts.glyphNames[i].c_str();
    if (!font->FindGlyphByName(name, &ordered, 1) || ordered != first[name]) ++failures;
    // The scanning search is quadratic over a whole font: a stride of the
    // glyphs checks it against the ordered one.
    if (i % static_cast<size_t>(scanStride) == 0) {
      int scanned = -1;
      EXPECT_EQ(font->FindGlyphByName(name, &scanned, 0), 1);
      EXPECT_EQ(scanned, ordered) << name;
    }
  }
  EXPECT_EQ(failures, 0) << file;

  font->codeMapKind = kCodeMapUnicode;
  font->EnsureUnicodeMap();
  size_t mappings = 0;
  // All mappings are written before any is read back. A later write that disturbed an earlier
  // entry, or two cmaps that disagree on a code, would therefore show up as a failure in the
  // second pass.
  for (const auto& [key, map] : facts.cmaps) {
    for (const auto& [code, glyph] : map) font->SetUnicodeGlyph(code, glyph);
  }
  for (const auto& [key, map] : facts.cmaps) {
    for (const auto& [code, glyph] : map) {
      ++mappings;
      if (font->FindGlyphByUnicode(code) != glyph) ++failures;
      // GlyphForCode treats codes up to 255 as character codes with rules of their own, as the
      // CharacterCodes test shows, so the cmap value is compared with it only above that range.
      if (code > 255 && font->GlyphForCode(code) != glyph) ++failures;
    }
  }
  EXPECT_GT(mappings, 1000u);
  EXPECT_EQ(failures, 0) << file;
}

TEST(FontWithInstalledFonts, DejaVuLookUps) { CheckLookUps("DejaVuSans.ttf", 0, 1); }
// The stride of 97 limits the slow scan to about one glyph in a hundred of this large font; the
// ordered search still runs for every name.
TEST(FontWithInstalledFonts, NotoCjkLookUps) { CheckLookUps("NotoSansCJK-Regular.ttc", 0, 97); }

// Makes the masters distinguishable: master m has its points moved right by m and its width raised
// by 10 * m, so with size 100 master 2 starts at x 2 and has width 120. At most 16 masters fit in
// pts.
GLYPH* Square(int masters, int size) {
  auto* g = new GLYPH(masters);
  SPOINT pts[16];
  const SPOINT corners[4] = {{0, 0}, {static_cast<int16_t>(size), 0}, {static_cast<int16_t>(size), static_cast<int16_t>(size)}, {0, static_cast<int16_t>(size)}};
  for (int k = 0; k < 4; ++k) {
    for (int m = 0; m < masters; ++m) pts[m] = SPOINT(static_cast<int16_t>(corners[k].x + m), corners[k].y);
    NODE node(masters, k == 0 ? kNodeMove : kNodeLine, pts);
    g->AppendNode(&node);
  }
  for (int m = 0; m < masters; ++m) g->Metrics(m) = SPOINT(static_cast<int16_t>(size + 10 * m), 0);
  g->SetName("square", 0);
  return g;
}

TEST(Font, AddAxisUpToSixteenMasters) {
  FONT font(0);
  // The font starts with one master and a glyph that carries outline, metrics, kerning and hints,
  // to show that doubling the masters takes all of them along.
  font.AppendGlyph(Square(1, 100));
  font.GetGlyph(0)->SetKernPair(0, -30, 0, 1);
  font.GetGlyph(0)->hints = new GLYPHHINTS(1);
  const HINT stem{10, 80};
  font.GetGlyph(0)->hints->Horizontal().Append(&stem);
  font.guides = std::make_unique<GLYPHSTEMS>(1);
  const HINT guide{120, 0};
  font.guides->Horizontal().Append(&guide);
  font.masters.Get(0).stdHW = 77;
  // Each axis doubles the masters: 1, 2, 4, 8. The new half is a copy of the old one, so the
  // design looks the same at both ends of a new axis until someone edits it.
  for (const char* axis : {"Weight", "Width", "Optical"}) ASSERT_EQ(font.AddAxis(axis), 1) << axis;
  EXPECT_EQ(font.MasterCount(), 8);
  EXPECT_EQ(font.info.weightClass, 0);
  EXPECT_STREQ(font.info.weightName, "All");
  EXPECT_STREQ(font.info.widthName, "All");
  // Gives master 3 a value of its own, so the next doubling can be told from a plain copy of
  // master 0. Copying i to i + 8 must put 33 at master 11.
  font.masters.Get(3).stdHW = 33;
  font.modified = 0;

  ASSERT_EQ(font.AddAxis("serif"), 1);
  EXPECT_EQ(font.MasterCount(), 16);
  EXPECT_EQ(font.modified, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(font.masters.Get(i + 8).stdHW, font.masters.Get(i).stdHW) << i;
  EXPECT_EQ(font.masters.Get(11).stdHW, 33);
  const GLYPH* g = font.GetGlyph(0);
  ASSERT_EQ(g->Masters(), 16);
  EXPECT_EQ(g->Count(), 4);
  EXPECT_STREQ(g->GetName(), "square");
  // The glyph began with a single master, so all 16 must repeat its values: width 100, second node
  // at x 100 and kerning -30.
  for (int m = 0; m < 16; ++m) {
    EXPECT_EQ(g->Metrics(m).x, 100) << m;
    EXPECT_EQ(g->GetNode(1)->PointAt(16, m, 0)->x, 100) << m;
    EXPECT_EQ(g->GetKernValue(0, m), -30) << m;
  }
  ASSERT_NE(g->hints, nullptr);
  EXPECT_EQ(g->hints->Masters(), 16);
  // One hint record holds an entry per master. Index 13 lies in the half added last and must still
  // show the original width of 80.
  EXPECT_EQ(g->hints->Horizontal().At(0)[13].width, 80);
  EXPECT_EQ(font.guides->Masters(), 16);
  EXPECT_EQ(font.guides->Horizontal().At(0)[15].position, 120);
  // The blend stays on the first master.
  EXPECT_DOUBLE_EQ(font.info.blend.weightsX[0], 1.0);
  EXPECT_DOUBLE_EQ(font.info.blend.weightsX[8], 0.0);

  // Anchors and strikes travel; TrueType data, which the doubled glyph
  // cannot carry, refuses the axis and changes nothing.
  FONT withParts(0);
  withParts.AppendGlyph(Square(1, 10));
  GLYPH* part = withParts.GetGlyph(0);
  part->anchors = new MMDATA();
  ANCHOR top;
  // The first index of positions is the master. After the axis is added, master 1 has to show the
  // same 250.
  top.positions[0][0] = 250;
  part->anchors->anchorList.Append(&top);
  GLYPHBITMAP strike;
  strike.size = 12;
  part->bitmaps.Append(&strike);
  ASSERT_EQ(withParts.AddAxis("Weight"), 1);
  ASSERT_NE(withParts.GetGlyph(0)->anchors, nullptr);
  EXPECT_EQ(withParts.GetGlyph(0)->anchors->anchorList.At(0)->positions[1][0], 250);
  EXPECT_EQ(withParts.GetGlyph(0)->FindBitmap(12), 0);
  FONT withTrueType(0);
  withTrueType.AppendGlyph(Square(1, 10));
  withTrueType.GetGlyph(0)->ttData = new GLYPHTTDATA();
  // The refusal has to come before anything is doubled: the font and the glyph both stay at one
  // master, so their counts cannot drift apart.
  EXPECT_EQ(withTrueType.AddAxis("Weight"), 0);
  EXPECT_EQ(withTrueType.MasterCount(), 1);
  EXPECT_EQ(withTrueType.GetGlyph(0)->Masters(), 1);

  // At 16 masters (and for any count from 9 on) nothing is doubled.
  EXPECT_EQ(font.AddAxis("more"), 0);
  // Nine masters doubled would be 18, beyond the limit of 16, so the refusal starts at 9 and not
  // at 16. The count is set directly here, without axes, to reach numbers that doubling from 1
  // does not give.
  for (int n = 9; n <= 16; ++n) {
    FONT other(0);
    other.AppendGlyph(Square(n, 50));
    other.design->masterCount = n;
    EXPECT_EQ(other.AddAxis("Weight"), 0) << n;
    EXPECT_EQ(other.MasterCount(), n);
    EXPECT_EQ(other.GetGlyph(0)->Masters(), n);
    EXPECT_EQ(other.design->AxisCount(), 0);
  }
}

TEST(Font, ReorderMastersSwapsRecordsAndGlyphs) {
  FONT font(0);
  font.AppendGlyph(Square(1, 100));
  ASSERT_EQ(font.AddAxis("Weight"), 1);
  // After AddAxis both masters are equal, so master 1 is changed in the glyph and in the font's
  // record; without that a swap could not be seen.
  font.GetGlyph(0)->Metrics(1) = SPOINT(300, 0);
  font.masters.Get(1).stdVW = 99;
  const int order[2] = {1, 0};
  // Glyph data and master records have to be permuted together. A swap is its own inverse, so this
  // test does not tell whether order lists old positions or new ones.
  font.ReorderMasters(order);
  EXPECT_EQ(font.GetGlyph(0)->Metrics(0).x, 300);
  EXPECT_EQ(font.GetGlyph(0)->Metrics(1).x, 100);
  EXPECT_EQ(font.masters.Get(0).stdVW, 99);
}

TEST(Font, AlignmentZonesFromTheMasterValues) {
  FONT font(0);
  MASTERINFO& m = font.masters.Get(0);
  // The values are read in pairs: (-15, 0), (700, 715) and (500, 510). The tops are deliberately
  // not in ascending order, and the zones keep the order of the pairs.
  const int blues[] = {-15, 0, 700, 715, 500, 510, 999};
  std::copy(std::begin(blues), std::end(blues), m.blueValues);
  m.otherBlues[0] = -250;
  m.otherBlues[1] = -240;
  font.info.blueValueCount = 7;  // odd: the last value is ignored
  font.info.otherBlueCount = 2;
  font.BuildAlignmentZones();
  ASSERT_EQ(font.tt.bottomZones.Count(), 2);
  ASSERT_EQ(font.tt.topZones.Count(), 2);
  auto zone = [](const ZONE* z) { return std::make_tuple(std::string(z->name), z->hint.position, z->hint.width); };
  // A zone stores its flat edge and a positive width. The first blue pair is the baseline zone,
  // with edge 0 and width 0 - (-15) = 15. The pair from otherBlues joins the bottom list after it,
  // and names are numbered separately for each list.
  EXPECT_EQ(zone(font.tt.bottomZones.At(0)), std::make_tuple(std::string("b: 0"), int16_t{0}, int16_t{15}));
  EXPECT_EQ(zone(font.tt.topZones.At(0)), std::make_tuple(std::string("t: 0"), int16_t{700}, int16_t{15}));
  EXPECT_EQ(zone(font.tt.topZones.At(1)), std::make_tuple(std::string("t: 1"), int16_t{500}, int16_t{10}));
  EXPECT_EQ(zone(font.tt.bottomZones.At(1)), std::make_tuple(std::string("b: 1"), int16_t{-240}, int16_t{10}));
  HINT pairs[12];
  int count = 0;
  // This form stores the overshoot edge and a signed width leading to the flat edge: 715 with -15
  // gives 700, and -250 with 10 gives -240. The sign therefore tells top zones from bottom ones.
  font.GetMasterZones(pairs, &count, 0);
  ASSERT_EQ(count, 4);
  const std::pair<int, int> want[] = {{-15, 15}, {715, -15}, {510, -10}, {-250, 10}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::make_pair(int{pairs[i].position}, int{pairs[i].width}), want[i]) << i;
  font.info.blueValueCount = 99;  // counts from files are bounded
  font.info.otherBlueCount = 99;
  // The caller's array has room for 12 pairs, so the counts must be limited before use; 99 and 99
  // taken literally would write far past its end.
  font.GetMasterZones(pairs, &count, 0);
  EXPECT_LE(count, 12);
}

TEST(Font, HintValuesFillAndCompare) {
  FONT a(0);
  FONT b(0);
  b.info.blueValueCount = 2;
  b.masters.Get(0).blueValues[1] = 10;
  a.info.stemSnapHCount = 1;
  a.masters.Get(0).stemSnapH[0] = 88;
  // The comparison looks at what the left font defines, so a font without hint values agrees with
  // any other of the same em. It is not symmetric.
  EXPECT_EQ(FONT(0).SameHintValues(&b), 1);  // nothing of its own to compare
  // Filling works per group: the blue values are taken over because a has none, while its own stem
  // snap of 88 stays.
  a.FillMissingHintValues(&b);
  EXPECT_EQ(a.info.blueValueCount, 2);
  EXPECT_EQ(a.masters.Get(0).blueValues[1], 10);
  EXPECT_EQ(a.masters.Get(0).stemSnapH[0], 88);
  EXPECT_EQ(a.SameHintValues(&b), 0);  // b has no stem snaps
  b.info.stemSnapHCount = 1;
  b.masters.Get(0).stemSnapH[0] = 88;
  EXPECT_EQ(a.SameHintValues(&b), 1);
  // The hint values still match; the different em alone makes the answer 0, since equal numbers
  // then mean different sizes.
  b.info.unitsPerEm = 2048;
  EXPECT_EQ(a.SameHintValues(&b), 0);
  EXPECT_EQ(a.SameHintValues(nullptr), 0);
}

TEST(Font, TablesInstancesAndFlags) {
  FONT font(0);
  EXPECT_EQ(font.HasPanose(), 0);
  font.info.panose[0] = 2;
  EXPECT_EQ(font.HasPanose(), 1);
  EXPECT_EQ(font.LayoutTables(1), 0);
  KEPTTABLE t;
  t.SetTag("GPOS");
  font.binaryTables.push_back(t);
  t.SetTag("cvt");
  font.binaryTables.push_back(t);
  EXPECT_EQ(font.FindBinaryTable("cvt"), 1);
  // With 1 the call just reports whether layout tables are kept; with 0 it also removes them. That
  // is why the second call with 0 finds none, and "cvt" is the one table left.
  EXPECT_EQ(font.LayoutTables(1), 1);
  EXPECT_EQ(font.LayoutTables(0), 1);
  EXPECT_EQ(font.LayoutTables(0), 0);
  EXPECT_EQ(font.binaryTables.size(), 1u);
  EXPECT_EQ(font.HasLayoutData(), 0);
  // The font asks its layout through the interface.
  struct Layout : OT_LAYOUT {
    int infos = 0;
    int HasLayoutData() const override { return infos > 0; }
    int FeatureInfoCount() const override { return infos; }
    std::string FeatureInfoTag(int) const override { return ""; }
    const char* FeatureInfoText(int) const override { return nullptr; }
    void AddFeatureInfo(const char*, const char*) override { ++infos; }
    void CopyFeatureTexts(const OT_LAYOUT*) override {}
    void WriteFeatureText(std::string*, const char*) override {}
    int ParseFeatureText(const char*, size_t) override { return 0; }
    void GenerateGlyphNames(FONT*, void (*)(int, int)) override {}
  };
  font.layout = std::make_unique<Layout>();
  // Having a layout object is not enough: the font passes the question on, and the stub says no
  // until a feature has been added.
  EXPECT_EQ(font.HasLayoutData(), 0);
  font.layout->AddFeatureInfo("liga", "");
  EXPECT_EQ(font.HasLayoutData(), 1);
  EXPECT_STREQ(font.GetDisplayName(), nullptr);
  AssignString(&font.info.fontName, "Foo-Bold");
  EXPECT_STREQ(font.GetDisplayName(), "Foo-Bold");
  // "all" is the name AddAxis gives a font that spans weights, so it is not shown as a weight, in
  // either case of letters. The first master's forceBold decides between "Normal" and "Bold"; a
  // real name such as "Light" wins even with forceBold set.
  AssignString(&font.info.weightName, "all");
  BLENDVECTOR blend;
  EXPECT_EQ(font.WeightNameForDisplay(blend), "Normal");
  font.masters.Get(0).forceBold = 1;
  EXPECT_EQ(font.WeightNameForDisplay(blend), "Bold");
  AssignString(&font.info.weightName, "Light");
  EXPECT_EQ(font.WeightNameForDisplay(blend), "Light");

  INSTANCE i;
  std::strcpy(i.name, "Bold");
  i.coordinates[0] = 700;
  font.instances = {i, i};
  BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  EXPECT_EQ(font.WriteInstances(&s), 1);
  const std::vector<uint8_t> bytes(s.Data(), s.Data() + s.Tell());
  FONT back(0);
  BYTESTREAM r;
  r.Attach(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(back.ReadInstances(&r), 1);
  ASSERT_EQ(back.instances.size(), 2u);
  EXPECT_DOUBLE_EQ(back.instances[1].coordinates[0], 700);
  // An instance count of 2^31 - 1 over a few bytes: refused at once.
  BYTESTREAM huge;
  huge.Allocate(16);
  huge.SetGrowable(true);
  // The count comes first in the data and must be checked against the bytes that remain before
  // memory is reserved for it. The failed read also empties the two instances that back held
  // before.
  huge.PutInt(0x7FFFFFFF);
  huge.PutInt(0);
  const std::vector<uint8_t> hb(huge.Data(), huge.Data() + huge.Tell());
  BYTESTREAM hr;
  hr.Attach(hb.data(), static_cast<int>(hb.size()));
  EXPECT_EQ(back.ReadInstances(&hr), 0);
  EXPECT_TRUE(back.instances.empty());
}

TEST(Font, TrueTypeDataAndSettings) {
  FONT font(0);
  font.AppendGlyph(NamedGlyph("a"));
  EXPECT_EQ(font.HasTrueTypeHints(nullptr), 0);
  GLYPH* g = font.GetGlyph(0);
  g->ttData = new GLYPHTTDATA();
  const uint8_t code[] = {0xB0, 1};
  // The test does not free this buffer, it leaves it to the glyph data; hence the engine's
  // MemAlloc and not new.
  g->ttData->instructions = static_cast<uint8_t*>(MemAlloc(2));
  std::memcpy(g->ttData->instructions, code, 2);
  g->ttData->instructionLength = 2;
  EXPECT_EQ(font.HasTrueTypeHints(nullptr), 1);
  // A null list means the whole font. A list holding just 0 covers no glyph, while {1, 0} covers
  // glyph 0, the one with instructions.
  const int32_t none[] = {0};
  EXPECT_EQ(font.HasTrueTypeHints(none), 0);
  const int32_t list[] = {1, 0};
  EXPECT_EQ(font.HasTrueTypeHints(list), 1);
  font.tt.programs[0] = {1};
  font.ResetTrueTypeData();
  EXPECT_EQ(g->ttData, nullptr);
  EXPECT_TRUE(font.tt.programs[0].empty());
  EXPECT_EQ(font.modified, 1);
  font.tt.unitsPerEm = 1000;
  font.ResetTrueTypeSettings();
  // The plain reset goes to 2048, whereas a newly built font shows 1000, so the constructor
  // adjusts the settings to the font's em afterwards.
  EXPECT_EQ(font.tt.unitsPerEm, 2048);
}

TEST(ReadTrimmedLine, SkipsLeadingBlanksAndOneLineEnd) {
  std::istringstream in("  abc\r\ndef");
  char buffer[16];
  ReadTrimmedLine(in, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abc");
  // Exactly one line-end character is consumed, here the carriage return, so with CR LF the line
  // feed is what the next read meets.
  EXPECT_EQ(in.peek(), '\n');
  std::istringstream longLine(std::string(100, 'x'));
  ReadTrimmedLine(longLine, buffer, sizeof buffer);
  // A line longer than the buffer is cut to leave room for the terminator: 16 bytes hold 15
  // characters.
  EXPECT_EQ(std::strlen(buffer), 15u);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

TEST(MmDesign, AxesMastersAndMappings) {
  MMDESIGN d;
  EXPECT_EQ(d.MasterCount(), 1);
  EXPECT_STREQ(d.masters[0].name, "Untitled");
  ASSERT_TRUE(d.AddAxis("Weight"));
  EXPECT_STREQ(d.Axis(0)->tag, "Wt");
  EXPECT_EQ(d.MasterCount(), 2);
  // Master names are put together from axis tag and position, one part per axis with a trailing
  // space. Adding the first axis replaces "Untitled".
  EXPECT_STREQ(d.masters[0].name, "Wt0 ");
  EXPECT_STREQ(d.masters[1].name, "Wt1 ");
  const double design[4] = {250, 0, 0, 0};
  BLENDVECTOR w;
  d.DesignToWeights(design, &w);
  // A new axis runs from 0 to 1000, so 250 is a quarter of the way: master 1 gets 0.25 and master
  // 0 the remaining 0.75.
  EXPECT_DOUBLE_EQ(w.weightsX[0], 0.75);
  EXPECT_DOUBLE_EQ(w.weightsX[1], 0.25);
  double back[4];
  EXPECT_EQ(d.WeightsToDesign(w, back), 1);
  EXPECT_DOUBLE_EQ(back[0], 250);
  // The result is rounded to three decimals, so values passed through an axis do not come back
  // exactly.
  EXPECT_DOUBLE_EQ(d.MapThroughAxis(0, 0.1234), 0.123);
  EXPECT_DOUBLE_EQ(d.NormalToDesign(0, 1.5), 1500);  // beyond the last point: extrapolated
  ASSERT_TRUE(d.AddAxis("width"));
  EXPECT_EQ(d.MasterCount(), 4);
  // The bits of a master's index give its place on the axes, the first axis being the lowest bit:
  // 3 is binary 11, the far end of both Weight and Width.
  EXPECT_STREQ(d.masters[3].name, "Wt1 Wd1 ");
  EXPECT_EQ(d.FindAxis("WIDTH"), 1);
  ASSERT_TRUE(d.AddAxis("opticalsize"));
  ASSERT_TRUE(d.AddAxis("serif"));  // 8 -> 16 masters
  EXPECT_STREQ(d.Axis(3)->tag, "Sr");
  EXPECT_FALSE(d.AddAxis("fifth"));  // a fifth axis (and 32 masters) refused
  EXPECT_EQ(d.MasterCount(), 16);
  EXPECT_EQ(d.AxisCount(), 4);
}

TEST(Font, SlotsOfTheCodeMap) {
  FONT font(0);
  for (int i = 0; i < 3; ++i) font.AppendGlyph(NamedGlyph(("g" + std::to_string(i)).c_str()));
  EXPECT_EQ(font.GlyphAtSlotIndex(0), -1);  // no valid map
  font.codeMapValid = 1;
  // For this code-map kind a slot holds a glyph index directly, with 0xFFFF for an empty slot.
  // Before codeMapValid is set, slots are not consulted at all.
  for (int32_t v : {2, 0xFFFF, 1}) font.slots.Append(&v);
  EXPECT_EQ(font.GlyphAtSlotIndex(0), 2);
  EXPECT_EQ(font.GlyphAtSlotIndex(1), -1);
  EXPECT_EQ(font.GlyphAtSlotIndex(3), -1);
  EXPECT_EQ(font.GlyphAtSlotIndex(-1), -1);
  font.codeMapKind = kCodeMapCodePage;
  // For the code-page kind a slot holds a Unicode value that still has to go through the Unicode
  // map, so without that map nothing is found.
  EXPECT_EQ(font.GlyphForCode(0), -1);  // kind 3 without a Unicode map
  font.EnsureUnicodeMap();
  *font.slots.At(0) = 0x41;
  font.SetUnicodeGlyph(0x41, 1);
  *font.slots.At(2) = static_cast<int32_t>(kPlaceholderBase + 2);
  EXPECT_EQ(font.GlyphForCode(0), 1);
  // A slot at kPlaceholderBase plus an index names the glyph directly and bypasses the map, which
  // lets a glyph without a Unicode value keep its slot.
  EXPECT_EQ(font.GlyphAtSlotIndex(2), 2);
  font.codeMapKind = 7;
  EXPECT_EQ(font.GlyphAtSlotIndex(0), -1);
}

}  // namespace
}  // namespace eng
