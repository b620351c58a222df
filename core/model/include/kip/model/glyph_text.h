// Glyph text ("/name", "\hex", "\uhex", "//", "\\" and plain characters)
// split into glyph references against a font, the glyph sinks and the name
// providers they use.
//
// The font look-ups these need (the number of characters, the glyph name of
// a code, the glyph of a Unicode value) are the model's: InstallAppServices
// installs them (ModelGlyphFontHooks) with SetGlyphFontHooks.  Until then
// every font has no names and no glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kip {

struct ObjectRec;
using Obj = ObjectRec*;

// ---- the font look-ups ----

struct GlyphFontHooks {
  int32_t (*charCount)(Obj font) = nullptr;                              // maxChars
  bool (*charName)(Obj font, int32_t code, std::string& name) = nullptr;  // the encoding's name
  int32_t (*charNumByUnicode)(Obj font, uint32_t unicode) = nullptr;     // -1 when none
};
void SetGlyphFontHooks(const GlyphFontHooks& hooks);
// The font model's: "maxChars", the name at the code in the font's own
// "Encoding" vector (never through a shared registry slot, so each font
// answers its own names), and FontGetCharNumByUnicode.
GlyphFontHooks ModelGlyphFontHooks();
// The glyph of a Unicode value through the installed look-ups; -1 when none.
int32_t GlyphFontCharByUnicode(Obj font, uint32_t unicode);

// ---- name providers ----

class NameProvider {
 public:
  virtual ~NameProvider() = default;
  virtual int32_t Count() = 0;
  virtual const char* NameAt(int32_t index) = 0;
};

// The glyph names of one font.  Each provider reads its own font.
class FontNameProvider : public NameProvider {
 public:
  explicit FontNameProvider(Obj font);
  int32_t Count() override { return count_; }
  const char* NameAt(int32_t index) override;

 private:
  Obj font_;
  int32_t count_ = 0;
  std::string name_;
};

// ---- glyph sinks ----

class glyphID_interface {
 public:
  virtual ~glyphID_interface() = default;
  virtual int32_t GlyphForName(std::u16string_view name);
  virtual int32_t GlyphForCharacter(char32_t character);
  virtual int32_t GlyphForUnicode(uint32_t value);
  virtual void Emit(int32_t glyph, size_t position, size_t length);
  NameProvider* provider = nullptr;
};

class glyphID_kip : public glyphID_interface {
 public:
  using Callback = void (*)(int32_t glyph, size_t position, size_t length, void* userData);
  glyphID_kip(Callback callback, Obj font, void* userData) : userData_(userData), callback_(callback), font_(font) {}
  // Exact, case-sensitive; a name with characters above 0x7E matches nothing.
  int32_t GlyphForName(std::u16string_view name) override;
  int32_t GlyphForCharacter(char32_t character) override { return GlyphForUnicode(character); }
  int32_t GlyphForUnicode(uint32_t value) override;
  void Emit(int32_t glyph, size_t position, size_t length) override;

 protected:
  void* userData_;

 private:
  Callback callback_;
  Obj font_;
};

class glyphID_kip_source : public glyphID_kip {
 public:
  using SourceCallback = void (*)(int32_t glyph, std::u16string_view source, size_t position, size_t length,
                                  void* userData);
  glyphID_kip_source(SourceCallback callback, std::u16string_view source, Obj font, void* userData)
      : glyphID_kip(nullptr, font, userData), source_(source), sourceCallback_(callback) {}
  void Emit(int32_t glyph, size_t position, size_t length) override;

 private:
  std::u16string_view source_;
  SourceCallback sourceCallback_;
};

// ---- glyph text ----

// Splits UTF-16 text into glyph references ("/name", "\hex", "\uhex",
// "//", "\\", "\n" when allowNewline, plain characters) and emits each with
// its position and length in UTF-16 units.  A character outside the basic
// plane is one glyph of length 2.
void GlyphTextTokenize(std::u16string_view text, glyphID_interface* sink, NameProvider* provider,
                       bool allowNewline);

using GlyphTextCallback = glyphID_kip::Callback;
// UTF-8 text (invalid sequences become U+FFFD) through the tokenizer against
// a font, line breaks not recognised.
void ParseGlyphText(std::string_view text, GlyphTextCallback callback, Obj font, void* userData);
void ParseGlyphTextWithSource(std::string_view text, glyphID_kip_source::SourceCallback callback, Obj font,
                              void* userData);

}  // namespace kip
