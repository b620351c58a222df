/*
 * Checks the text that tells a user how to type a character. GlyphKeystrokeText takes the
 * character's Unicode value, or gets one from the font code through the encodings, then asks the
 * layout for a key; with no key it falls back to Alt and the Windows code, and failing that to
 * "**". The first test feeds it table-driven layouts and encodings so that each step can be
 * forced, and the second uses real XKB keymaps. KeyEquivalentText and KeyCharsEqual are checked on
 * their own at the end.
 */
#include "kip/app/keystroke_text.h"

#include <gtest/gtest.h>

#include <map>

namespace kip {
namespace {

// A layout given as a table.
class TableLayout : public KeyboardLayout {
 public:
  std::map<char32_t, KeyForCharacter> keys;
  // An empty result means that no key types the character, which sends the caller on to the
  // Windows code.
  std::optional<KeyForCharacter> FindKey(char32_t c) const override {
    auto it = keys.find(c);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
};

class TableEncodings : public KeystrokeEncodings {
 public:
  std::map<int32_t, char32_t> font;
  std::optional<char32_t> UnicodeForCode(int32_t code) const override {
    auto it = font.find(code);
    if (it == font.end()) return std::nullopt;
    return it->second;
  }
  // Only the font side is a table; Windows codes come from the default encodings, so expectations
  // such as 0128 for the euro sign test the real mapping.
  int32_t WindowsCodeForUnicode(char32_t u) const override {
    return DefaultKeystrokeEncodings().WindowsCodeForUnicode(u);
  }
};

std::string Keystroke(const KeystrokeCharacter* ch, int32_t code, const KeyboardLayout& layout,
                      const KeystrokeEncodings& enc, bool* result = nullptr) {
  char buf[64];
  // The buffer is returned even when the call gives false, since "**" is written in that case too.
  const bool r = GlyphKeystrokeText(ch, code, buf, sizeof buf, layout, enc);
  if (result) *result = r;
  return buf;
}

TEST(GlyphKeystrokeText, PrefixesKeysAndWindowsCodes) {
  TableLayout layout;
  // The entries hold modifiers, a key number and a character. Keys with a name, such as 8 for
  // Backspace or 12 for Del, are given by number; the others have 0 and show their character in
  // lower case, so Shift with 'A' reads "Shift+a".
  layout.keys[U'A'] = {kKeyShift, 0, U'A'};
  layout.keys[U'Ω'] = {kKeyShift | kKeyCtrl | kKeyAlt, 0, U'Q'};
  layout.keys[U'\b'] = {0, 8, U'\b'};
  layout.keys[U'\t'] = {kKeyShift, 9, U'\t'};
  layout.keys[U'\r'] = {0, 13, U'\r'};
  layout.keys[0x0B] = {kKeyCtrl, 12, 0x0B};
  layout.keys[U'ア'] = {kKeyHankaku, 0, U'ア'};
  TableEncodings enc;
  enc.font[65] = U'A';
  enc.font[233] = U'é';
  enc.font[300] = U'日';

  // Text and result are checked separately because "**" comes with either result: U+0000 has
  // Windows code 0 and gives true, while code 300 maps to a character with neither key nor Windows
  // code and gives false.
  struct Case {
    std::optional<char32_t> unicode;
    int32_t code;
    const char* text;
    bool result;
  } cases[] = {
      {U'A', -1, "Shift+a", true},
      {U'Ω', -1, "Shift+Ctrl+Alt+q", true},  // Shift and AltGr
      {U'\b', -1, "Backspace", true},
      {U'\t', -1, "Shift+Tab", true},
      {U'\r', -1, "Enter", true},
      {0x0B, -1, "Ctrl+Del", true},
      {U'ア', -1, "Hnkk+ア", true},
      {U'é', -1, "Alt+0233", true},   // no key: the Windows code
      {U'€', -1, "Alt+0128", true},
      {U'日', -1, "**", false},      // not in the Windows encoding
      {U'\0', -1, "**", true},        // Windows code 0
      {std::nullopt, 65, "Shift+a", true},  // the Unicode value of the font's code
      {std::nullopt, 233, "Alt+0233", true},
      {std::nullopt, 300, "**", false},
      {std::nullopt, 7, "**", false},  // no Unicode value at all
  };
  for (const Case& c : cases) {
    KeystrokeCharacter ch;
    ch.charNum = c.code;
    ch.unicode = c.unicode;
    bool result = false;
    // The 999 has no entry in the table, so the rows without a Unicode value pass only if the
    // object's charNum is used instead of this argument.
    EXPECT_EQ(Keystroke(&ch, 999, layout, enc, &result), c.text) << c.text;
    EXPECT_EQ(result, c.result) << c.text;
  }
  // Without a character object, the code given.
  EXPECT_EQ(Keystroke(nullptr, 65, layout, enc), "Shift+a");

  // "Shift+a" needs 8 bytes with its terminator; 6 leave room for five characters, and the cut
  // text still counts as success.
  char small[6];
  EXPECT_TRUE(GlyphKeystrokeText(nullptr, 65, small, sizeof small, layout, enc));
  EXPECT_STREQ(small, "Shift");  // cut to the buffer
  // A buffer of two bytes is refused outright and keeps its old content; a null one is refused
  // whatever size is claimed.
  char two[2] = "x";
  EXPECT_FALSE(GlyphKeystrokeText(nullptr, 65, two, sizeof two, layout, enc));
  EXPECT_STREQ(two, "x");
  EXPECT_FALSE(GlyphKeystrokeText(nullptr, 65, nullptr, 64, layout, enc));
}

TEST(GlyphKeystrokeText, XkbLayouts) {
  auto us = MakeXkbKeyboardLayout("us");
  ASSERT_TRUE(us) << "no XKB keymap (xkb-data)";
  const KeystrokeEncodings& enc = DefaultKeystrokeEncodings();
  auto typed = [&](const KeyboardLayout& layout, char32_t u) {
    KeystrokeCharacter ch;
    ch.unicode = u;
    return Keystroke(&ch, -1, layout, enc);
  };
  EXPECT_EQ(typed(*us, U'a'), "a");
  EXPECT_EQ(typed(*us, U'A'), "Shift+a");
  EXPECT_EQ(typed(*us, U'!'), "Shift+1");
  EXPECT_EQ(typed(*us, U'\b'), "Backspace");
  EXPECT_EQ(typed(*us, U'\t'), "Tab");
  EXPECT_EQ(typed(*us, U'\r'), "Enter");
  // The US layout has no key for this letter, so its Windows code 0xE9 = 233 is shown in four
  // digits.
  EXPECT_EQ(typed(*us, U'é'), "Alt+0233");

  auto de = MakeXkbKeyboardLayout("de");
  ASSERT_TRUE(de);
  EXPECT_EQ(typed(*de, U'z'), "z");
  EXPECT_EQ(typed(*de, U'@'), "Ctrl+Alt+q");        // AltGr
  EXPECT_EQ(typed(*de, U'Ω'), "Shift+Ctrl+Alt+q");  // Shift and AltGr
  EXPECT_EQ(typed(*de, U'Ä'), "Shift+ä");
  EXPECT_EQ(typed(*de, U'€'), "Ctrl+Alt+e");
}

TEST(KeyEquivalentText, Cases) {
  // Control codes are shown as the character 64 places higher: 1 gives 'A' (65) and 0 gives '@'
  // (64).
  EXPECT_EQ(KeyEquivalentText(1), "C-A");
  EXPECT_EQ(KeyEquivalentText(0), "C-@");
  EXPECT_EQ(KeyEquivalentText(65), "A");
  EXPECT_EQ(KeyEquivalentText(32), " ");
  EXPECT_EQ(KeyEquivalentText(200), "A0200");
  EXPECT_EQ(KeyEquivalentText(-1), "**");
  EXPECT_EQ(KeyEquivalentText(256), "");
  // The two values differ only in bit 8, which the comparison ignores.
  EXPECT_TRUE(KeyCharsEqual(0x141, 0x41));
  EXPECT_FALSE(KeyCharsEqual(0x41, 0x42));
}

}  // namespace
}  // namespace kip
