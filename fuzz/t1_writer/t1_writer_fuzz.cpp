// Fuzzes the Type 1 writer.  The input builds a FONT through the engine's
// byte stream: option word, texts, em, angles, zones and stem snaps, a
// design (axes and map points), then glyph bodies (ReadGlyphBody).  The font
// is written by WriteFont and, with several masters, by WriteMMFont, as PFB
// and PFA into memory.  The PFB segments must chain to the end marker, the
// PFA must hold its trailer, and the Type 1 reader reads both back without
// leaving the data (ASan) -- whatever it makes of them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/engine/truetype/streams.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void CheckPfb(const std::vector<uint8_t>& b) {
  size_t pos = 0;
  int segments = 0;
  while (true) {
    Check(pos + 2 <= b.size() && b[pos] == 0x80);
    const int type = b[pos + 1];
    if (type == 3) {
      Check(pos + 2 == b.size() && segments == 3);
      return;
    }
    Check(type == (segments == 1 ? 2 : 1) && pos + 6 <= b.size());
    const uint32_t len = b[pos + 2] | b[pos + 3] << 8 | b[pos + 4] << 16 | static_cast<uint32_t>(b[pos + 5]) << 24;
    pos += 6;
    Check(len <= b.size() - pos);
    pos += len;
    ++segments;
  }
}

void ReadBack(std::vector<uint8_t> bytes) {
  eng::TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  eng::T1READER reader(&stream);
  eng::FONT* font = nullptr;
  reader.ReadFont(&font, nullptr, 0);
  delete font;
}

void WriteAll(eng::FONT* font, uint32_t options, bool selection) {
  const bool mm = font->MasterCount() > 1;
  for (int entry = 0; entry < (mm ? 2 : 1); ++entry) {
    for (int flavour : {eng::kT1Pfb, eng::kT1Pfa}) {
      std::vector<uint8_t> out;
      eng::T1ESTREAM w(&out, flavour);
      if (selection) {
        const int32_t picks[] = {2, 0, -1, 70000, 1, 1};
        w.SetSelection(picks);
      }
      const int r = entry == 0 ? w.WriteFont(font, options) : w.WriteMMFont(font, options);
      if (r != 1) continue;
      if (flavour == eng::kT1Pfb) {
        CheckPfb(out);
      } else {
        static const char kEnd[] = "cleartomark\n";  // a PFA ends its lines with LF
        Check(out.size() > sizeof kEnd && std::memcmp(out.data() + out.size() - (sizeof kEnd - 1), kEnd, sizeof kEnd - 1) == 0);
      }
      ReadBack(std::move(out));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  eng::BYTESTREAM s;
  s.Attach(data, static_cast<int>(size));
  try {
    const int flags = s.GetInt();
    const auto options = static_cast<uint32_t>(s.GetInt());
    auto font = std::make_unique<eng::FONT>(1);
    eng::FONTINFO& info = font->info;
    char** texts[] = {&info.fontName, &info.fullName, &info.familyName, &info.notice,
                      &info.version,  &info.weightName, &info.copyright, &info.preferredFamily};
    for (char** t : texts) {
      const std::string text = s.GetString();
      if (!text.empty()) eng::AssignString(t, text.c_str());
    }
    info.unitsPerEm = static_cast<uint16_t>(s.GetInt());
    info.italicAngle = s.GetInt() / 100.0;
    info.reservedAngle = (flags & 8) ? NAN : s.GetInt() / 100.0;
    info.uniqueId = s.GetInt();
    info.reservedVersion = static_cast<int16_t>(s.GetInt());
    for (int& v : info.idValues) v = s.GetInt();
    font->tt.embedding = s.GetInt();
    font->encodingId = s.GetInt();
    font->codeMapKind = s.GetInt();
    info.blueValueCount = s.GetInt();
    info.otherBlueCount = s.GetInt();
    info.stemSnapHCount = s.GetInt();
    info.stemSnapVCount = s.GetInt();
    eng::MASTERINFO& m0 = font->masters.Get(0);
    for (int& v : m0.blueValues) v = s.GetInt();
    for (int& v : m0.stemSnapH) v = s.GetInt();
    for (int& v : m0.stemSnapV) v = s.GetInt();
    m0.blueShift = s.GetInt();
    m0.blueScale = s.GetInt() / 1e6;
    // The design: axes with their maps.
    const int axes = Clamp(s.GetInt(), 0, 4);
    static const char* const kAxes[] = {"Weight", "Width", "OpticalSize", "Serif"};
    for (int a = 0; a < axes; ++a) font->design->AddAxis(kAxes[a]);
    for (int a = 0; a < axes; ++a) {
      const int k = Clamp(s.GetInt(), 0, 10);
      for (int i = 0; i < k; ++i) {
        font->design->designMap[a][i].design = s.GetInt();
        font->design->designMap[a][i].normalised = s.GetInt() / 1000.0;
      }
      if (k > 0) font->design->mapCount[a] = k;
    }
    const int masters = font->MasterCount();
    for (int m = 1; m < masters; ++m) font->masters.Get(m) = m0;
    info.blend = eng::BLENDVECTOR(masters);
    for (int m = 0; m < masters; ++m) info.blend.weightsX[m] = info.blend.weightsY[m] = s.GetInt() / 1000.0;
    // Glyph bodies of the font's master count.
    const int glyphs = Clamp(s.GetInt(), 0, 64);
    for (int i = 0; i < glyphs; ++i) {
      auto g = std::make_unique<eng::GLYPH>(1);
      if (eng::ReadGlyphBody(g.get(), &s) != 1) break;
      if (g->Masters() != masters) continue;
      font->AppendGlyph(g.release());
    }
    WriteAll(font.get(), options, (flags & 4) != 0);
  } catch (const eng::Error&) {
    // Engine failures (a glyph the engine refuses) are answers, not faults.
  }
  return 0;
}
