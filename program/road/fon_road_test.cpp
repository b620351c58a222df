// Windows bitmap fonts in the real program, offscreen: NimbusSans opened
// through File > Open gets strikes of 12 and 16 pixels through Element >
// Bitmap info..., Generate Font Files writes them as "Windows bitmap font
// (.fon)", and FreeType's reading of the file (one face a strike) has the
// strikes' sizes, heights and ascents, a glyph for each code from the first
// to 255, and A, a, g, Q, % and 0 pixel for pixel as the strikes hold them.
// Then File > Import > Bitmaps... of that file into DejaVu Sans, every
// resource checked in Choose Font, gives DejaVu Sans strikes of 12 and 16
// pixels whose glyphs are FreeType's pixels of the file.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include <dirent.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "road/choose_font.h"
#include "road/font_window_drive.h"
#include "road/generate_drive.h"
#include "road/program_run.h"
#include "road/strike_ink.h"
#include "kip/app/file_prompts.h"
#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/platform/window.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct FonRun {
  std::string source, target, work;
  bool finished = false;
};
FonRun* gRun = nullptr;

// One FNT resource of a ".fon" as FreeType reads it (a face each).
class FntFace {
 public:
  FntFace(FT_Library lib, const std::string& path, int index) {
    if (FT_New_Face(lib, path.c_str(), index, &face_) != 0) face_ = nullptr;
    // The resource's own code map (FreeType selects none for a font that
    // is not ANSI-coded).
    if (face_ && (FT_Get_WinFNT_Header(face_, &header_) != 0 || face_->num_fixed_sizes != 1 ||
                  face_->num_charmaps != 1 || FT_Set_Charmap(face_, face_->charmaps[0]) != 0 ||
                  FT_Select_Size(face_, 0) != 0)) {
      FT_Done_Face(face_);
      face_ = nullptr;
    }
  }
  ~FntFace() {
    if (face_) FT_Done_Face(face_);
  }
  FntFace(const FntFace&) = delete;
  FntFace& operator=(const FntFace&) = delete;
  bool ok() const { return face_ != nullptr; }
  FT_Face face() const { return face_; }
  const FT_WinFNT_HeaderRec& header() const { return header_; }
  // The pixels of the glyph of a code, (x, y) y up from the baseline.
  StrikePixels Ink(unsigned code) const {
    StrikePixels out;
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return out;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c)
        if (bm.buffer[r * unsigned(bm.pitch) + c / 8] & (0x80 >> (c % 8)))
          out.insert({face_->glyph->bitmap_left + int(c), face_->glyph->bitmap_top - 1 - int(r)});
    return out;
  }
  // The advance of the glyph of a code in pixels (-1 without a glyph).
  int Advance(unsigned code) const {
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return -1;
    return int(face_->glyph->advance.x >> 6);
  }

 private:
  FT_Face face_ = nullptr;
  FT_WinFNT_HeaderRec header_{};
};

// The strike's ink as the file lays it out: a glyph reaching left of its
// origin starts at column 0.
StrikePixels AsWritten(const StrikePixels& ink) {
  int left = 0;
  for (const auto& p : ink) left = std::min(left, p.first);
  StrikePixels out;
  for (const auto& [x, y] : ink) out.insert({x - left, y});
  return out;
}

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& ending) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        out.push_back(folder + "/" + name);
    }
    ::closedir(d);
  }
  return out;
}

// The strikes of a document by their size in pixels.
std::map<int, Obj> StrikesOf(Obj doc) {
  std::map<int, Obj> out;
  Obj strikes = doc ? TagDictGet(doc, tag::bitmapFonts) : nullptr;
  for (int32_t i = 0; strikes && ObjectIsKindOf(strikes, kClass_MList) && i < MListSize(strikes); ++i)
    out[TagDictGetLong(MListAt(strikes, i), tag::em)] = MListAt(strikes, i);
  return out;
}

void Drive() {
  Application* app = Application::Instance();
  std::vector<Obj> windows = OpenFontThroughPrompt(app, gRun->source);
  ASSERT_EQ(windows.size(), 1u);
  Obj fw = windows.front();
  Obj font = FontWinFont(fw);
  Obj doc = FontWinDoc(fw);

  // Element > Bitmap info...: strikes of 12 and 16 pixels drawn from the
  // outlines.
  bool asked = false;
  SetDialogRunHook([&](int templateNumber) {
    asked = templateNumber == 171;
    DItemSetText(5, "12,16");
    DlgCommand(1);
  });
  Send<sel::MWinOrderFront_t>(fw);
  app->PerformAction("DoBitmapInfo", 370);
  SetDialogRunHook(nullptr);
  ASSERT_TRUE(asked) << "Element > Bitmap info... shows its dialog";
  const std::map<int, Obj> strikes = StrikesOf(doc);
  ASSERT_EQ(strikes.size(), 2u);
  ASSERT_TRUE(strikes.count(12) && strikes.count(16));

  // File > Generate font files...: Windows, "Windows bitmap font (.fon)".
  GenerateChoice choice;
  choice.folder = gRun->work + "/fon";
  choice.configure = [](GenerateFontsWindow* g) {
    EXPECT_TRUE(ChooseByText(g->platformPopup(), "Windows"));
    EXPECT_TRUE(ChooseByText(g->formatPopup(), "Windows bitmap font (.fon)"));
  };
  ASSERT_TRUE(GenerateThroughDialog(choice));
  const std::vector<std::string> written = FilesEndingIn(choice.folder, ".fon");
  ASSERT_EQ(written.size(), 1u) << "one .fon written";
  const std::string fon = written.front();

  // The letters compared, by the code the file gives them: the Windows
  // code of a Windows-encoded font's character, else its number.
  Obj encoding = TagDictGet(font, tag::Encoding);
  const bool windowsEncoded = encoding && EncodingMatches(encoding, EncIdWindows());
  std::vector<std::pair<int32_t, unsigned>> letters;  // character number, code
  for (int32_t u : {'A', 'a', 'g', 'Q', '%', '0'}) {
    const int32_t n = FontCharNumForUnicode(font, u);
    ASSERT_GE(n, 0) << char(u);
    const int32_t code = windowsEncoded ? FontMapCode(font, n, EncIdWindows()) : n;
    ASSERT_TRUE(code >= 32 && code <= 255) << char(u) << " is character " << n << ", code " << code;
    letters.push_back({n, unsigned(code)});
  }

  // FreeType: a face a strike, in the order of the sizes.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  std::map<int, std::map<unsigned, StrikePixels>> filePixels;  // by size, code
  {
    FT_Face probe = nullptr;
    ASSERT_EQ(FT_New_Face(lib, fon.c_str(), -1, &probe), 0) << "FreeType reads " << fon;
    EXPECT_EQ(probe->num_faces, 2) << "a face for each strike";
    FT_Done_Face(probe);
  }
  for (int i = 0; i < 2; ++i) {
    FntFace f(lib, fon, i);
    ASSERT_TRUE(f.ok()) << "face " << i;
    const FT_WinFNT_HeaderRec& h = f.header();
    const int size = h.nominal_point_size;
    ASSERT_TRUE(strikes.count(size)) << "a face of " << size << " pixels";
    Obj strike = strikes.at(size);
    const int ascent = TagDictGetLong(strike, tag::maxAscent), descent = TagDictGetLong(strike, tag::maxDescent);
    std::printf("[ fon ] face %d: %d pixels, height %d, ascent %d, codes %d-%d, charset %d, %ld glyphs\n", i,
                size, int(h.pixel_height), int(h.ascent), int(h.first_char), int(h.last_char), int(h.charset),
                long(f.face()->num_glyphs));
    EXPECT_EQ(h.charset, windowsEncoded ? 0 : 2) << "ANSI for a Windows-encoded font, else symbol";
    EXPECT_EQ(h.version, 0x200);
    EXPECT_EQ(h.pixel_height, ascent + descent) << size;
    EXPECT_EQ(h.ascent, ascent) << size;
    EXPECT_EQ(f.face()->available_sizes[0].height, h.pixel_height + h.external_leading);
    EXPECT_EQ(h.last_char, 255);
    EXPECT_LE(h.first_char, 32);
    // The glyphs from the first code to 255 and FreeType's empty glyph 0.
    EXPECT_EQ(f.face()->num_glyphs, long(h.last_char) - long(h.first_char) + 2);
    for (const auto& [n, code] : letters) {
      const StrikePixels ours = StrikeInk(strike, n);
      const StrikePixels theirs = f.Ink(code);
      EXPECT_FALSE(ours.empty()) << code << " at " << size;
      EXPECT_EQ(AsWritten(ours), theirs) << "code " << code << " at " << size;
      Obj ch = FontGetChar(strike, n, nullptr, 0);
      ASSERT_NE(ch, nullptr);
      EXPECT_EQ(f.Advance(code), FixedRound(TagDictGetMReal(ch, tag::width))) << code << " at " << size;
      filePixels[size][code] = theirs;
    }
  }
  FT_Done_FreeType(lib);

  // File > Import > Bitmaps... of the file into DejaVu Sans, both
  // resources checked.
  windows = OpenFontThroughPrompt(app, gRun->target);
  ASSERT_EQ(windows.size(), 2u);
  Obj tw = windows.front() == fw ? windows.back() : windows.front();
  Obj targetDoc = FontWinDoc(tw);
  ASSERT_TRUE(StrikesOf(targetDoc).empty()) << "DejaVu Sans opens without strikes";
  Send<sel::MWinOrderFront_t>(tw);
  QApplication::processEvents();
  ASSERT_EQ(CurrentFont(), FontWinFont(tw)) << "the target font is the current font";
  const std::string chosen = fon;
  SetFilePromptDriver([chosen](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(chosen));
    d->accept();
  });
  const std::vector<std::string> listed = AnswerChooseFont(
      [&] { app->PerformAction("DoImportBitmaps", 650); }, [](const QString&) { return true; });
  SetFilePromptDriver(nullptr);
  EXPECT_EQ(listed.size(), 2u) << "Choose Font lists both resources";
  const std::map<int, Obj> imported = StrikesOf(targetDoc);
  ASSERT_EQ(imported.size(), 2u) << "both strikes reach DejaVu Sans";
  for (const auto& [size, pixels] : filePixels) {
    ASSERT_TRUE(imported.count(size)) << size;
    for (const auto& [code, ink] : pixels)
      EXPECT_EQ(StrikeInk(imported.at(size), int32_t(code)), ink) << "code " << code << " at " << size;
  }
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterFon, GeneratedFonReadsInFreeTypeAndImportsIntoAnotherFont) {
  std::string source, target;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(target, "DejaVuSans.ttf");
  const std::string dir = MakeProgramFolders("kipfon");
  FonRun run{source, target, dir + "/work"};
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_FON_KEEP", "fon"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
