// How a glyph's character is typed on the keyboard, as text ("Shift+a",
// "Alt+0233"), and the compact key-equivalent notation ("C-A", "A0200").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kip {

// Modifier bits of a key found for a character (as the keyboard-scan answer
// of the window system has them).
enum KeyShiftBits : uint16_t {
  kKeyShift = 0x100,
  kKeyCtrl = 0x200,
  kKeyAlt = 0x400,
  kKeyHankaku = 0x800,
};

// A key that produces a character.
struct KeyForCharacter {
  uint16_t shiftBits = 0;  // KeyShiftBits; AltGr counts as Ctrl+Alt
  // 8 Backspace, 9 Tab, 12 Clear (written "Del"), 13 Enter; 0 for a key
  // written by its character.
  uint8_t specialKey = 0;
  char32_t keyCharacter = 0;  // the key's unshifted character
};

// The keyboard layout asked which key produces a character.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  virtual std::optional<KeyForCharacter> FindKey(char32_t character) const = 0;
};

// The layout of the XKB names given (rules, model, layout, variant,
// options; empty ones take the system's defaults, which XKB_DEFAULT_LAYOUT
// and its companions set); null when the keymap cannot be compiled.
std::unique_ptr<KeyboardLayout> MakeXkbKeyboardLayout(const std::string& layout = "",
                                                      const std::string& variant = "");
// The layout in use (the system's default keymap), made on first use; a
// layout that finds no key when no keymap can be compiled.
const KeyboardLayout& CurrentKeyboardLayout();

// What the keystroke text needs of the encodings of the glyph model.
class KeystrokeEncodings {
 public:
  virtual ~KeystrokeEncodings() = default;
  // The Unicode value of the glyph name at a code of the current font's
  // encoding (encoding 1000); none when there is none.
  virtual std::optional<char32_t> UnicodeForCode(int32_t code) const = 0;
  // The Windows encoding's code of a Unicode value; -1 when it has none.
  virtual int32_t WindowsCodeForUnicode(char32_t unicode) const = 0;
};
// Knows no font encoding; the Windows code comes from code page 1252.
const KeystrokeEncodings& DefaultKeystrokeEncodings();

// What the keystroke text reads of a character object: its code (charNum)
// and its Unicode value when it has one.
struct KeystrokeCharacter {
  int32_t charNum = -1;
  std::optional<char32_t> unicode;
};

// Writes how the character (or, without one, the code) is typed.  Nothing
// is written, and the result is false, for a null buffer or a size of 2 or
// less.  The result is false when no key and no Windows code was found for
// the character, or it has no Unicode value.
bool GlyphKeystrokeText(const KeystrokeCharacter* character, int32_t code, char* out, size_t size,
                        const KeyboardLayout& layout = CurrentKeyboardLayout(),
                        const KeystrokeEncodings& encodings = DefaultKeystrokeEncodings());

// The compact notation of a code: 0-31 "C-" and the code + 64, 32-127 the
// character itself, 128-255 "A0" and the code in decimal; -1 is "**";
// anything else "".
std::string KeyEquivalentText(int code);
// True when the low bytes of two key values are equal.
inline bool KeyCharsEqual(int a, int b) { return (a & 0xFF) == (b & 0xFF); }

}  // namespace kip
