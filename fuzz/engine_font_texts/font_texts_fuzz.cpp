// Fuzzes the text readers of the font model.  Byte 0 picks the reader; the
// rest is the text.  Nothing may read or write outside its buffers (ASan),
// and what the name table accepts must answer consistently both ways.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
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
    default:
      Escapes(text);
      break;
  }
  return 0;
}
