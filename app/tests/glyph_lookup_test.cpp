#include "kip/app/glyph_lookup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace kip {
namespace {

// A font stand-in: glyph names in glyph order and a character map, read
// from the tables dumped with ttx (make_glyph_tables.py).
struct StandInFont {
  std::vector<std::string> names;
  std::map<uint32_t, int32_t> cmap;
};

StandInFont* FontOf(Obj font) { return reinterpret_cast<StandInFont*>(font); }
Obj AsFont(StandInFont& f) { return reinterpret_cast<Obj>(&f); }

StandInFont Load(const std::string& file) {
  StandInFont f;
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/glyph_text/" + file);
  std::string kind, a, b;
  while (in >> kind >> a >> b) {
    if (kind == "g")
      f.names.push_back(b);
    else
      f.cmap[std::stoul(a, nullptr, 16)] = std::stoi(b);
  }
  return f;
}

class GlyphLookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GlyphFontHooks hooks;
    hooks.charCount = [](Obj font) { return static_cast<int32_t>(FontOf(font)->names.size()); };
    hooks.charName = [](Obj font, int32_t code, std::string& name) {
      name = FontOf(font)->names.at(code);
      return true;
    };
    hooks.charNumByUnicode = [](Obj font, uint32_t u) {
      auto it = FontOf(font)->cmap.find(u);
      return it == FontOf(font)->cmap.end() ? -1 : it->second;
    };
    SetGlyphFontHooks(hooks);
  }
  static void TearDownTestSuite() { SetGlyphFontHooks({}); }
};

using Glyphs = std::vector<std::tuple<int32_t, size_t, size_t>>;

Glyphs Parse(const std::string& text, StandInFont& font) {
  Glyphs out;
  ParseGlyphText(
      text,
      [](int32_t glyph, size_t position, size_t length, void* user) {
        static_cast<Glyphs*>(user)->emplace_back(glyph, position, length);
      },
      AsFont(font), &out);
  return out;
}

TEST_F(GlyphLookupTest, GlyphTextAgainstDejaVuSans) {
  StandInFont dejavu = Load("dejavu.txt");
  ASSERT_EQ(dejavu.names.at(68), "a");
  const int32_t space = dejavu.cmap.at(0x20), replacement = dejavu.cmap.count(0xFFFD) ? dejavu.cmap[0xFFFD] : -1;
  const std::string longName = "/" + std::string(200, 'a');
  const std::vector<std::pair<std::string, Glyphs>> cases = {
      {"a/b", {{68, 0, 1}, {69, 1, 2}}},
      {"\\u00E9 x", {{171, 0, 7}, {91, 7, 1}}},
      {"\\u00E9 /b", {{171, 0, 6}, {space, 6, 1}, {69, 7, 2}}},  // the blank before a slash stays
      {"//", {{18, 0, 1}}},
      {"\\\\", {{63, 0, 2}}},
      {"/agrave", {{162, 0, 7}}},
      {"\\00E0", {{162, 0, 5}}},
      {"\\0x00E0", {{162, 0, 7}}},  // "%x" takes a 0x prefix
      {"\\x00E0", {}},
      {"/A/a", {{36, 0, 2}, {68, 2, 2}}},
      {"/Lslash", {{259, 0, 7}}},
      {"/\xC5\x81", {}},  // "/Ł": names above 0x7E match nothing
      {longName + " b", {{69, 202, 1}}},  // cut to 127 characters: no such name
      {"\\uFFFFFFFFFF a", {{68, 13, 1}}},
      {"\\110000", {}},
      {"\\n", {}},
      {"\\zz", {}},
      {"\\", {}},
      {"/", {}},
      {"\xED\xA0\x80", {{replacement, 0, 1}, {replacement, 1, 1}, {replacement, 2, 1}}},  // a lone surrogate
      {"\xFF" "a", {{replacement, 0, 1}, {68, 1, 1}}},
  };
  for (const auto& [text, expected] : cases) {
    Glyphs want;
    for (auto g : expected)
      if (std::get<0>(g) != -1) want.push_back(g);
    EXPECT_EQ(Parse(text, dejavu), want) << text;
  }
}

TEST_F(GlyphLookupTest, ACharacterBeyondTheBasicPlaneIsOneGlyphOfLengthTwo) {
  StandInFont cjk = Load("cjk.txt");
  ASSERT_EQ(cjk.cmap.size(), 1u);
  const auto [code, glyph] = *cjk.cmap.begin();
  std::u32string one(1, static_cast<char32_t>(code));
  std::string utf8;
  // U+2000B and its kin: four UTF-8 bytes.
  utf8 += static_cast<char>(0xF0 | (code >> 18));
  utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  utf8 += static_cast<char>(0x80 | (code & 0x3F));
  EXPECT_EQ(Parse(utf8 + utf8, cjk), (Glyphs{{glyph, 0, 2}, {glyph, 2, 2}}));
  std::ostringstream hex;
  hex << "\\u" << std::hex << code;
  EXPECT_EQ(Parse(hex.str(), cjk), (Glyphs{{glyph, 0, hex.str().size()}}));
}

TEST_F(GlyphLookupTest, ProvidersReadTheirOwnFonts) {
  StandInFont one{{"a", "b"}, {}}, two{{"b", "a"}, {}};
  FontNameProvider p1(AsFont(one)), p2(AsFont(two));
  EXPECT_STREQ(p1.NameAt(0), "a");
  EXPECT_STREQ(p2.NameAt(0), "b");
  EXPECT_STREQ(p1.NameAt(5), "");
  EXPECT_EQ(FontNameProvider(nullptr).Count(), 0);
  // The source sink gets the UTF-16 text too.
  std::vector<std::u16string> sources;
  ParseGlyphTextWithSource(
      "/b", [](int32_t, std::u16string_view source, size_t, size_t, void* user) {
        static_cast<std::vector<std::u16string>*>(user)->emplace_back(source);
      },
      AsFont(two), &sources);
  EXPECT_EQ(sources, std::vector<std::u16string>{u"/b"});
}

TEST_F(GlyphLookupTest, TypeAhead) {
  StandInFont font{{".notdef", "a", "agrave", "b"}, {{'3', 22}, {0xE9, 9}, {'a', 1}}};
  uint64_t now = 1000;
  SetTypeAheadClock([&] { return now; });
  Obj view = reinterpret_cast<Obj>(0x10), other = reinterpret_cast<Obj>(0x20);
  auto type = [&](Obj v, char32_t key, uint64_t after = 100) {
    now += after;
    return TypeAheadGlyph(v, key, AsFont(font));
  };
  EXPECT_EQ(type(view, 'a'), 1);
  EXPECT_EQ(type(view, 'g'), 2);
  EXPECT_EQ(type(view, 'r'), 2);
  EXPECT_EQ(type(view, '3', 600), 22);  // a digit cannot start a name: by Unicode
  EXPECT_EQ(type(view, '.', 600), 0);  // ".": a prefix of .notdef
  EXPECT_EQ(type(view, 'n'), 0);
  EXPECT_EQ(type(view, U'\u00E9', 600), 9);  // outside 32-128: by Unicode, buffer emptied
  EXPECT_EQ(type(view, 'b'), 3);
  // Views keep their own names; a pause of more than 500 ms starts afresh.
  EXPECT_EQ(type(view, 'a', 600), 1);
  EXPECT_EQ(type(other, 'b'), 3);
  EXPECT_EQ(type(view, 'g'), 2);
  EXPECT_EQ(type(view, 'r', 501), -1);  // "r" alone
  // A name grows to 30 characters; the 31st key empties it and looks up by
  // Unicode.
  now += 600;
  for (int i = 0; i < 30; ++i) EXPECT_EQ(type(view, 'a', 1), 1);
  EXPECT_EQ(type(view, 'a', 1), 1);  // by Unicode now
  EXPECT_EQ(type(view, 'g', 1), -1);  // a fresh "g": no name starts with it
  TypeAheadForget(view);
  TypeAheadForget(other);
  SetTypeAheadClock(nullptr);
}

TEST(Notifications, AddedTwiceNotifiedOnceDefaultsAndRemovalDuringPost) {
  static std::vector<std::pair<std::string, int32_t>> seen;
  seen.clear();
  Observer* first = NewObserver([](const char* name, void*, int32_t v) { seen.emplace_back(name, v); }, 7);
  Observer* second = NewObserver([](const char*, void*, int32_t v) { seen.emplace_back("second", v); }, 9);
  ObserveNotification(first, "NotificationItemAdded");
  ObserveNotification(first, "NotificationItemAdded");
  ObserveNotification(second, "NotificationItemAdded");
  ObserveNotification(nullptr, "NotificationItemAdded");
  PostNotification("NotificationItemRemoved", nullptr);  // nobody listens
  PostNotification("NotificationItemAdded", nullptr);
  NotificationCenter::Instance().Post("NotificationItemAdded", nullptr, 3);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{
                      {"NotificationItemAdded", 7}, {"second", 9}, {"NotificationItemAdded", 3}, {"second", 3}}));

  // An observer that removes itself while notified: the next one still runs.
  struct SelfRemoving : Observer {
    SelfRemoving() : Observer(nullptr, 1) {}
    void Notify(const char* name, void*, int32_t) override {
      ++calls;
      StopObserving(this, name);
    }
    int calls = 0;
  } self;
  StopObserving(first, nullptr);
  StopObserving(second, nullptr);
  ObserveNotification(&self, "NotificationItemDataChanged");
  ObserveNotification(second, "NotificationItemDataChanged");
  seen.clear();
  PostNotification("NotificationItemDataChanged", nullptr);
  PostNotification("NotificationItemDataChanged", nullptr);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(seen.size(), 1u);  // second was moved up by the removal and skipped once, then run
  StopObserving(second, nullptr);
  DeleteObserver(first);
  DeleteObserver(second);
  DeleteObserver(nullptr);
}

}  // namespace
}  // namespace kip
