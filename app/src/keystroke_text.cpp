// Keystroke texts over the XKB keymap.
//
// The window system's question "which key and shift state type this
// character" is answered from an XKB keymap: every key of the first layout
// group is asked for the characters of each of its shift levels and the
// modifiers that select each level.  AltGr (the third-level shift, Mod5 in
// the keymaps) counts as Ctrl+Alt, which is how the keyboard-scan answer
// reports it.
#include "kip/app/keystroke_text.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "code_pages.h"
#include "kip/platform/text_format.h"

namespace kip {

namespace {

// Copies what it needs from the keymap into keys_ at construction and keeps no pointer to it, so
// the caller may drop its reference afterwards. Each character maps to a single key press, the one
// with the fewest modifiers and then the lowest keycode.
class XkbLayout : public KeyboardLayout {
 public:
  explicit XkbLayout(xkb_keymap* keymap) { Build(keymap); }

  std::optional<KeyForCharacter> FindKey(char32_t character) const override {
    auto it = keys_.find(character);
    if (it == keys_.end()) return std::nullopt;
    return it->second.key;
  }

 private:
  struct Candidate {
    KeyForCharacter key;
    // Counts modifiers as the keymap holds them: AltGr is one here, though shiftBits shows it as
    // Ctrl and Alt.
    int modifierCount;
    xkb_keycode_t keycode;
  };

  // The numbers returned are the cases that GlyphKeystrokeText names in words; 0 leaves the key to
  // be shown by its character.
  static uint8_t SpecialKeyOf(xkb_keysym_t sym) {
    switch (sym) {
      case XKB_KEY_BackSpace:
        return 8;
      case XKB_KEY_Tab:
      case XKB_KEY_ISO_Left_Tab:
        return 9;
      case XKB_KEY_Clear:
      case XKB_KEY_KP_Begin:
        return 12;
      case XKB_KEY_Return:
      case XKB_KEY_KP_Enter:
        return 13;
      default:
        return 0;
    }
  }

  void Build(xkb_keymap* keymap) {
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const xkb_mod_index_t ctrl = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    const xkb_mod_index_t alt = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
    const xkb_mod_index_t altGr = xkb_keymap_mod_get_index(keymap, "Mod5");
    // A modifier the keymap lacks gives no bit; shifting by XKB_MOD_INVALID would be undefined.
    auto bit = [](xkb_mod_index_t i) -> xkb_mod_mask_t { return i == XKB_MOD_INVALID ? 0 : (1u << i); };
    const xkb_mod_mask_t usable = bit(shift) | bit(ctrl) | bit(alt) | bit(altGr);

    const xkb_keycode_t lo = xkb_keymap_min_keycode(keymap);
    // Keys above 255 are extra keys (media, launch and the like), not the
    // typing keys a layout is made of.
    const xkb_keycode_t hi = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    for (xkb_keycode_t kc = lo; kc <= hi && kc != 0; ++kc) {
      if (xkb_keymap_num_layouts_for_key(keymap, kc) == 0) continue;
      const xkb_keysym_t* baseSyms = nullptr;
      const int baseCount = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &baseSyms);
      // The unshifted symbol names the key, whatever level is being looked at. Without exactly one
      // symbol at level 0 there is no base character, and the typed character stands in for it
      // below.
      const xkb_keysym_t baseSym = baseCount == 1 ? baseSyms[0] : XKB_KEY_NoSymbol;
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, kc, 0);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, kc, 0, level, &syms) != 1) continue;
        const char32_t ch = xkb_keysym_to_utf32(syms[0]);
        if (ch == 0) continue;
        xkb_mod_mask_t masks[16];
        // One level may be reached by several modifier sets; the smallest usable one wins. An
        // empty mask is the plain key with count 0, which is why best starts at -1 and not at 0.
        const size_t n = xkb_keymap_key_get_mods_for_level(keymap, kc, 0, level, masks, 16);
        int best = -1;
        xkb_mod_mask_t bestMask = 0;
        for (size_t m = 0; m < n; ++m) {
          if (masks[m] & ~usable) continue;  // needs Caps Lock, Num Lock or the like
          const int count = std::popcount(masks[m]);
          if (best < 0 || count < best) {
            best = count;
            bestMask = masks[m];
          }
        }
        if (best < 0) continue;
        Candidate c;
        c.modifierCount = best;
        c.keycode = kc;
        if (bestMask & bit(shift)) c.key.shiftBits |= kKeyShift;
        if (bestMask & bit(ctrl)) c.key.shiftBits |= kKeyCtrl;
        if (bestMask & bit(alt)) c.key.shiftBits |= kKeyAlt;
        if (bestMask & bit(altGr)) c.key.shiftBits |= kKeyCtrl | kKeyAlt;
        c.key.specialKey = SpecialKeyOf(baseSym);
        const char32_t baseChar = xkb_keysym_to_utf32(baseSym);
        // On a US layout "!" sits on level 1 of the "1" key: the mask is Shift, keyCharacter is
        // "1", and the text becomes "Shift+1".
        c.key.keyCharacter = baseChar != 0 ? baseChar : ch;
        auto it = keys_.find(ch);
        // A US layout has "/" on the main block and on the keypad, both without modifiers; the
        // lower keycode, the main one, is kept.
        if (it == keys_.end() || c.modifierCount < it->second.modifierCount ||
            (c.modifierCount == it->second.modifierCount && c.keycode < it->second.keycode))
          keys_[ch] = c;
      }
    }
  }

  std::unordered_map<char32_t, Candidate> keys_;
};

class NoKeyboardLayout : public KeyboardLayout {
 public:
  std::optional<KeyForCharacter> FindKey(char32_t) const override { return std::nullopt; }
};

class Cp1252Encodings : public KeystrokeEncodings {
 public:
  // Knows no mapping from a bare code, so with these encodings GlyphKeystrokeText needs a
  // character with its own unicode to name a key.
  std::optional<char32_t> UnicodeForCode(int32_t) const override { return std::nullopt; }
  int32_t WindowsCodeForUnicode(char32_t unicode) const override {
    std::string bytes;
    if (!text::EncodeCodePage(2, std::u32string_view(&unicode, 1), bytes) || bytes.size() != 1) return -1;
    return static_cast<uint8_t>(bytes[0]);
  }
};

// Size must be at least 1, or size - 1 wraps round.
void CopyCut(const std::string& text, char* out, size_t size) {
  size_t n = text.size();
  if (n + 1 > size) {
    // Steps back over UTF-8 continuation bytes so that no character is cut in half: "Ctrl+é" is 7
    // bytes, and with size 7 the cut at 6 falls inside the é and moves back to 5, leaving "Ctrl+".
    n = size - 1;
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

std::unique_ptr<KeyboardLayout> MakeXkbKeyboardLayout(const std::string& layout, const std::string& variant) {
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!ctx) return nullptr;
  xkb_context_set_log_level(ctx, XKB_LOG_LEVEL_CRITICAL);
  xkb_rule_names names{};
  names.layout = layout.empty() ? nullptr : layout.c_str();
  names.variant = variant.empty() ? nullptr : variant.c_str();
  xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::unique_ptr<KeyboardLayout> result;
  if (keymap) {
    result = std::make_unique<XkbLayout>(keymap);
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(ctx);
  return result;
}

const KeyboardLayout& CurrentKeyboardLayout() {
  // Built at first use and kept for the life of the process, so a later change of layout is not
  // seen. NoKeyboardLayout keeps the reference valid when no keymap can be built.
  static const KeyboardLayout* layout = [] {
    std::unique_ptr<KeyboardLayout> l = MakeXkbKeyboardLayout();
    return l ? l.release() : static_cast<KeyboardLayout*>(new NoKeyboardLayout);
  }();
  return *layout;
}

const KeystrokeEncodings& DefaultKeystrokeEncodings() {
  static const Cp1252Encodings encodings;
  return encodings;
}

bool GlyphKeystrokeText(const KeystrokeCharacter* character, int32_t code, char* out, size_t size,
                        const KeyboardLayout& layout, const KeystrokeEncodings& encodings) {
  // The fallback text "**" needs three bytes with its terminator. On this return out is not
  // written.
  if (!out || size <= 2) return false;
  if (character) code = character->charNum;
  std::optional<char32_t> unicode;
  // The character's own unicode is preferred; the code is looked up only without one, and a
  // negative code is not looked up.
  if (character && character->unicode) unicode = character->unicode;
  else if (code >= 0) unicode = encodings.UnicodeForCode(code);

  std::string text;
  bool result = true;
  const std::optional<KeyForCharacter> key = unicode ? layout.FindKey(*unicode) : std::nullopt;
  if (key) {
    std::string prefix;
    if (key->shiftBits & kKeyShift) prefix += "Shift+";
    if (key->shiftBits & kKeyCtrl) prefix += "Ctrl+";
    if (key->shiftBits & kKeyAlt) prefix += "Alt+";
    if (key->shiftBits & kKeyHankaku) prefix += "Hnkk+";
    switch (key->specialKey) {
      case 8:
        text = FormatText("%sBackspace", {prefix});
        break;
      case 9:
        text = FormatText("%sTab", {prefix});
        break;
      case 12:
        text = FormatText("%sDel", {prefix});
        break;
      case 13:
        text = FormatText("%sEnter", {prefix});
        break;
      default: {
        std::string ch;
        // Shift is told by the prefix alone, so a capital A reads "Shift+a".
        text::AppendUtf8(ch, QChar::toLower(key->keyCharacter));
        text = prefix + ch;
        break;
      }
    }
  } else if (unicode) {
    const int32_t windowsCode = encodings.WindowsCodeForUnicode(*unicode);
    // No key types it: é, code 233, becomes "Alt+0233". Only -1 makes the call return false here.
    text = windowsCode >= 1 ? FormatText("Alt+0%u", {static_cast<uint32_t>(windowsCode)}) : std::string(2, '*');
    result = windowsCode != -1;
  } else {
    text.assign(2, '*');
    result = false;
  }
  CopyCut(text, out, size);
  return result;
}

std::string KeyEquivalentText(int code) {
  if (code == -1) return "**";
  // Adding 64 turns a control code into its letter: 1 gives "C-A", 31 gives "C-_".
  if (code >= 0 && code <= 31) return FormatText("C-%c", {static_cast<char>(code + 64)});
  if (code >= 32 && code <= 127) return std::string(1, static_cast<char>(code));
  if (code >= 128 && code <= 255) return FormatText("A0%d", {code});
  return "";
}

}  // namespace kip
