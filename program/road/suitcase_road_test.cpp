// Macintosh suitcases in the real program, offscreen: File > Open of
// FontForge's FFIL suitcase of NimbusSans (its LWFN beside it under the
// 5-3-3 name) lists the member in Choose Font and opens it with the
// family's kerning, its a, g and Å drawn as FreeType draws the LWFN's
// outlines, its strikes of 12 and 24 pixels equal to FontForge's BDF of
// them and its ascender, descender and line gap those of the family record
// (set by the test); File > Open of the TrueType suitcase opens DejaVu Sans.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "road/character_render.h"
#include "road/choose_font.h"
#include "road/program_run.h"
#include "road/strike_ink.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/model/bitmap.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "support/freetype_render.h"

namespace kip::testing {
namespace {

struct SuitcaseRun {
  std::string work;
  bool finished = false;
};
SuitcaseRun* gRun = nullptr;

std::vector<Obj> FontWindows() { return WindowsOf(kClass_FontWin); }

using Pixels = StrikePixels;  // (x, y), y up from the baseline

// A BDF file as FreeType reads it; Ink answers a glyph's pixels by the
// file's (Mac OS Roman) code.
class FreeTypeBitmapFont {
 public:
  explicit FreeTypeBitmapFont(const std::string& path) {
    if (FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path.c_str(), 0, &face_) == 0 && face_->num_charmaps > 0)
      FT_Set_Charmap(face_, face_->charmaps[0]);
  }
  ~FreeTypeBitmapFont() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FreeTypeBitmapFont(const FreeTypeBitmapFont&) = delete;
  FreeTypeBitmapFont& operator=(const FreeTypeBitmapFont&) = delete;
  bool ok() const { return face_ != nullptr; }
  Pixels Ink(unsigned long code) {
    Pixels out;
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return out;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c)
        if (bm.buffer[r * unsigned(bm.pitch) + c / 8] & (0x80 >> (c % 8)))
          out.insert({face_->glyph->bitmap_left + int(c), face_->glyph->bitmap_top - 1 - int(r)});
    return out;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

std::string FontName(Obj font) {
  Obj n = TagDictGet(font, tag::name);
  return n && ObjectIsKindOf(n, kClass_MString) ? std::string(MStrView(n)) : "?";
}

// File > Open of path; a Choose Font dialog, when one comes, is answered
// with every member checked.  Answers the names it listed.
std::vector<std::string> OpenChoosingAll(const std::string& path) {
  return AnswerChooseFont(
      [&] {
        SetFilePromptDriver([path](FilePromptDialog* d) {
          d->selectFile(QString::fromStdString(path));
          d->accept();
        });
        Application::Instance()->PerformAction("DoOpenFont", 20);
        SetFilePromptDriver(nullptr);
      },
      [](const QString&) { return true; });
}

void Drive() {
  OpenChoosingAll(gRun->work + "/NimbusSans.bmap.bin");
  std::vector<Obj> windows = FontWindows();
  ASSERT_EQ(windows.size(), 1u) << "the suitcase's PostScript member opens in a font window";
  Obj font = FontWinFont(windows[0]);
  EXPECT_NE(FontName(font).find("Nimbus Sans"), std::string::npos) << FontName(font);
  const int32_t a = FontCharNumForUnicode(font, 'A'), v = FontCharNumForUnicode(font, 'V');
  ASSERT_GE(a, 0);
  ASSERT_GE(v, 0);
  ASSERT_GE(FontCharNumForUnicode(font, 'g'), 0);
  ASSERT_GE(FontCharNumForUnicode(font, 0xC5), 0);
  // The family's kerning arrives (its values against the AFM are checked
  // in engine/files' tests).
  const Fixed kernAV = Send<sel::GetPair_t>(TagDictGet(font, tag::kernPairs), a, v);
  EXPECT_LT(kernAV, 0) << "the FOND kerns A and V";
  // The family record's ascent, descent and leading (4.12 fractions of the
  // em, set by the test: 3154, -942 and 410) are the font's ascender,
  // descender and line gap: 770, 230 and 100 per 1000.
  {
    const double internalEm = FixedToDouble(TagDictGetMReal(font, tag::em));
    const double userEm = TagDictGetLong(font, tag::UserEm);
    ASSERT_GT(internalEm, 0);
    auto user = [&](uint16_t t) { return FixedToDouble(TagDictGetMReal(font, t)) * userEm / internalEm; };
    EXPECT_EQ(userEm, 1000);
    EXPECT_NEAR(user(tag::ascent), 770, 0.01);
    EXPECT_NEAR(user(tag::descent), 230, 0.01);
    EXPECT_NEAR(user(tag::leading), 100, 0.01) << "the FOND's ffLeading of 410 / 4096 em";
  }
  // The outlines come from the LWFN beside the suitcase: a, g and Å as
  // FreeType draws the LWFN's Type 1 font, at 128 pixels to the em.
  FreeTypeFace face(gRun->work + "/NimbuSanReg.pfb");
  ASSERT_TRUE(face.ok());
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  for (unsigned long c : {0x61ul, 0x67ul, 0xC5ul}) {
    Obj ch = FontGetChar(font, FontCharNumForUnicode(font, static_cast<int32_t>(c)), nullptr, 0);
    ASSERT_NE(ch, nullptr) << c;
    const std::vector<uint8_t> want = face.Render(face.GlyphOf(c), 128.0 / 1000, 32, 64, 192, 256);
    const std::vector<uint8_t> got = RenderCharacterContours(ch, 128.0 / em, 32, 64, 192, 256);
    ASSERT_GT(std::count_if(want.begin(), want.end(), [](uint8_t v) { return v > 128; }), 500) << c;
    const double iou = InkIoU(got, want);
    std::printf("[ suitcase ] U+%04lX drawn against FreeType's LWFN: IoU %.4f\n", c, iou);
    EXPECT_GE(iou, 0.97) << "U+" << std::hex << c;
  }
  // The family's strikes of 12 and 24 pixels arrive as the document's
  // bitmap fonts, pixel for pixel as FreeType reads FontForge's BDF of
  // them (letters that stay inside the strike's ascent and descent).
  Obj strikes = TagDictGet(TagDictGet(font, tag::document), tag::bitmapFonts);
  ASSERT_TRUE(strikes && ObjectIsKindOf(strikes, kClass_MList));
  std::vector<int> sizes;
  int compared = 0;
  for (int32_t i = 0; i < MListSize(strikes); ++i) {
    Obj strike = MListAt(strikes, i);
    const int ppem = TagDictGetLong(strike, tag::em);
    sizes.push_back(ppem);
    FreeTypeBitmapFont bdf(gRun->work + "/NimbusSans-" + std::to_string(ppem) + ".bdf");
    ASSERT_TRUE(bdf.ok()) << ppem;
    for (const auto& [unicode, macCode] : {std::pair{'a', 0x61}, {'g', 0x67}, {'A', 0x41}, {'V', 0x56}, {'z', 0x7A},
                                           {'0', 0x30}}) {
      const Pixels ours = StrikeInk(strike, FontCharNumForUnicode(font, unicode));
      EXPECT_FALSE(ours.empty()) << unicode << " at " << ppem;
      EXPECT_EQ(ours, bdf.Ink(macCode)) << unicode << " at " << ppem;
      ++compared;
    }
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{12, 24}));
  EXPECT_EQ(compared, 12);

  OpenChoosingAll(gRun->work + "/DejaVuSans.ttf.bin");
  windows = FontWindows();
  ASSERT_EQ(windows.size(), 2u) << "the TrueType suitcase's member opens";
  bool dejavu = false;
  std::string names;
  for (Obj w : windows) {
    names += FontName(FontWinFont(w)) + "; ";
    dejavu |= FontName(FontWinFont(w)).find("DejaVu") != std::string::npos;
  }
  EXPECT_TRUE(dejavu) << names;
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterSuitcase, FileOpenListsAndOpensTheMembers) {
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  std::string t1, ttf;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  const std::string dir = MakeProgramFolders("kipsuitcase");
  SuitcaseRun run{dir + "/work"};
  bool ran = false;
  const std::string printed =
      RunPythonScript(std::string("exec(open('") + KIP_SUITCASE_SCRIPT + "').read())", {run.work}, &ran);
  ASSERT_TRUE(ran) << printed;
  // The family record's ffAscent, ffDescent and ffLeading (bytes 8-13 of
  // each FOND, 4.12 fractions of the em) set to values of the test's own,
  // found through the suitcase's resource map.
  const std::string fond = RunPythonScript(
      "import struct, sys\n"
      "path = sys.argv[1]\n"
      "data = bytearray(open(path, 'rb').read())\n"
      "dataLength = struct.unpack('>I', data[83:87])[0]\n"
      "fork = 128 + (dataLength + 127) // 128 * 128\n"
      "dataStart, mapStart = struct.unpack('>II', data[fork:fork + 8])\n"
      "m = fork + mapStart\n"
      "types = m + struct.unpack('>H', data[m + 24:m + 26])[0]\n"
      "patched = 0\n"
      "for i in range(struct.unpack('>H', data[types:types + 2])[0] + 1):\n"
      "    e = types + 2 + 8 * i\n"
      "    count, refs = struct.unpack('>HH', data[e + 4:e + 8])\n"
      "    if bytes(data[e:e + 4]) != b'FOND': continue\n"
      "    for k in range(count + 1):\n"
      "        r = types + refs + 12 * k\n"
      "        at = fork + dataStart + int.from_bytes(data[r + 5:r + 8], 'big') + 4\n"
      "        data[at + 8:at + 14] = struct.pack('>hhh', 3154, -942, 410)\n"
      "        patched += 1\n"
      "open(path, 'wb').write(data)\n"
      "print(patched)\n",
      {run.work + "/NimbusSans.bmap.bin"}, &ran);
  ASSERT_TRUE(ran) << fond;
  EXPECT_EQ(fond.substr(0, 1), "1") << fond;
  // The LWFN's POST resources, in order, as a PFB for FreeType (fontTools
  // reads the resource fork out of the MacBinary file; runs of text or
  // binary resources become one segment each).
  const std::string pfb = RunPythonScript(
      "import io, struct, sys\n"
      "from fontTools.misc.macRes import ResourceReader\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "dataLength, forkLength = struct.unpack('>II', data[83:91])\n"
      "start = 128 + (dataLength + 127) // 128 * 128\n"
      "posts = sorted(ResourceReader(io.BytesIO(data[start:start + forkLength]))['POST'], key=lambda r: r.id)\n"
      "segments = []\n"
      "for r in posts:\n"
      "    kind = r.data[0]\n"
      "    if kind == 5: break\n"
      "    if kind not in (1, 2): continue\n"
      "    if segments and segments[-1][0] == kind: segments[-1][1] += r.data[2:]\n"
      "    else: segments.append([kind, bytearray(r.data[2:])])\n"
      "out = b''.join(bytes([0x80, k]) + struct.pack('<I', len(d)) + bytes(d) for k, d in segments)\n"
      "open(sys.argv[2], 'wb').write(out + b'\\x80\\x03')\n"
      "print(len(posts))\n",
      {run.work + "/NimbuSanReg.bin", run.work + "/NimbuSanReg.pfb"}, &ran);
  ASSERT_TRUE(ran) << pfb;
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_SUITCASE_KEEP", "suitcase"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
