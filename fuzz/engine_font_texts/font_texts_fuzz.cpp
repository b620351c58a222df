// Fuzzes the text readers of the font model.  Byte 0 picks the reader (0
// name table, 1 INF, 2 notice and names, 3 escapes, 4 and 5 the 8-bit and
// 16-bit text-to-glyph parsers); the rest is the text.  Nothing may read or write outside its buffers (ASan),
// and what the name table accepts must answer consistently both ways.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/font/ttinfo.h"
#include "kip/engine/font/weight_width.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void NameTable(const std::string& text) {
  eng::NAMETABLE table;
  if (!table.ReadText(text)) {
    Check(table.Count() == 0);
    return;
  }
  std::vector<int32_t> codes;
  for (int i = 0; i < table.Count() && i < 2000; ++i) {
    const eng::NAMEENTRY& e = table.Entry(i);
    Check(!e.name.empty() && e.code >= 0 && e.code <= 0x10FFFF);
    table.CodesForName(e.name.c_str(), &codes);
    bool found = false;
    for (int32_t c : codes) found = found || c == e.code;
    Check(found);
    // The name a code maps back to maps to that code (among its others).
    const std::string back = table.NameForUnicode(static_cast<uint32_t>(e.code));
    if (e.code == 0xFFFF) continue;
    table.CodesForName(back.c_str(), &codes);
    found = false;
    for (int32_t c : codes) found = found || c == e.code;
    Check(found);
  }
}

void Names(const std::string& text) {
  const char* s = text.c_str();
  char out[300];
  for (int n : {0, 1, 7, 27, 63, 255}) {
    std::memset(out, 0x55, sizeof out);
    eng::AbbreviateFontName(out, s, n);
    Check(std::strlen(out) <= static_cast<size_t>(n));
    eng::FitNameToLength(out, s, n, n & 1, n & 2);
    Check(std::strlen(out) <= static_cast<size_t>(n));
    eng::TruncateAtWord(out, s, n);
    Check(std::strlen(out) <= static_cast<size_t>(n));
  }
  eng::WeightClassFromName(s);
  eng::WidthClassFromName(s);
  eng::AfmKeywordIndex(s);
}

void Escapes(const std::string& text) {
  std::vector<uint16_t> units(text.size() + 1);
  const int n = eng::UnescapeBytes(text.c_str(), units.data(), static_cast<int>(text.size()));
  Check(n >= 0 && n <= static_cast<int>(text.size()));
  std::vector<uint16_t> wide(text.begin(), text.end());
  wide.push_back(0);
  std::vector<uint16_t> units2(text.size() + 1);
  eng::UnescapeUtf16(wide.data(), units2.data(), static_cast<int>(text.size()));
  for (int platform : {1, 3}) {
    eng::NAMERECORD r;
    r.platformId = static_cast<uint16_t>(platform);
    r.SetTextFromEscaped(text.c_str());
    // A 0 unit ends the escaped text: such texts are not compared.
    if (!r.text || r.text->find(u'\0') != std::u16string::npos) continue;
    // What is read, escaped again, reads back the same (platform 1 keeps
    // the low bytes of its units).
    eng::NAMERECORD back;
    back.platformId = r.platformId;
    back.SetTextFromEscaped(r.GetEscapedText(1 << 20).c_str());
    std::u16string want = *r.text;
    if (platform == 1) {
      for (char16_t& u : want) u = static_cast<char16_t>(u & 0xFF);
    }
    if (want.find(u'\0') != std::u16string::npos) continue;
    Check(back.text.value_or(u"") == want);
  }
  char out[64];
  Check(eng::EscapeUtf16(units.data(), out, 63) <= 63 && std::strlen(out) <= 63);
}

// A small font for the text-to-glyph parser: "A" .. "Z" with their
// Unicode values, a long-named glyph and one above the BMP.
eng::FONT* ParserFont() {
  static eng::FONT* font = [] {
    auto* f = new eng::FONT(1);
    for (int c = 'A'; c <= 'Z'; ++c) {
      auto* g = new eng::GLYPH(1);
      const char name[2] = {static_cast<char>(c), 0};
      g->SetName(name, 0);
      g->AddUnicode(static_cast<uint32_t>(c));
      f->AppendGlyph(g);
    }
    auto* g = new eng::GLYPH(1);
    g->SetName(std::string(39, 'n').c_str(), 0);
    g->AddUnicode(0x1F600);
    f->AppendGlyph(g);
    return f;
  }();
  return font;
}

// Every entry is a glyph of the font, -2 (a line break, 16-bit form only)
// or the @ glyph; offsets rise within the text and end at its length.
void Parse(const std::string& text, bool wide) {
  eng::FONT* font = ParserFont();
  const int atGlyph = text.empty() ? -1 : static_cast<unsigned char>(text[0]) % 3 - 1;
  constexpr int kMax = 64;
  int32_t out[kMax];
  int32_t offsets[kMax + 1];
  int n = 0;
  size_t length = 0;
  if (wide) {
    std::vector<uint16_t> units(text.size() / 2 + 1, 0);
    for (size_t i = 0; i + 1 < text.size(); i += 2) units[i / 2] = static_cast<uint16_t>(static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + 1]) << 8);
    while (units[length] != 0) ++length;
    n = eng::TextToGlyphsUtf16(out, kMax, units.data(), font, offsets, atGlyph, 1);
  } else {
    length = std::strlen(text.c_str());
    n = eng::TextToGlyphs(out, kMax, text.c_str(), font, offsets, atGlyph);
  }
  Check(n >= 0 && n <= kMax);
  for (int i = 0; i < n; ++i) {
    Check((out[i] >= 0 && out[i] < font->GlyphCount()) || out[i] == atGlyph || (wide && out[i] == -2));
    Check(offsets[i] >= 0 && static_cast<size_t>(offsets[i]) < length && (i == 0 || offsets[i] > offsets[i - 1]));
  }
  Check(static_cast<size_t>(offsets[n]) == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0:
      NameTable(text);
      break;
    case 1: {
      eng::FONTINFO info;
      info.styleFlags = 0;
      info.ReadInfText(text);
      break;
    }
    case 2: {
      eng::FONTINFO info;
      eng::AssignString(&info.notice, text.c_str());
      info.CleanNotice();
      Names(text);
      break;
    }
    case 3:
      Escapes(text);
      break;
    case 4:
      Parse(text, false);
      break;
    default:
      Parse(text, true);
      break;
  }
  return 0;
}
