// The editor font as an engine FONT: a font opened through the engine and
// converted back matches the engine's own read; required glyphs lead;
// values round as floor(x + 0.5).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/support_files.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/layout.h"
#include "kip/engine/glyph.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/guidelines.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// What a FONT says of itself when sent.
struct Sent : eng::bv2kip_transfer {
  struct Glyph {
    std::string name;
    int32_t unicode = -1;
    int32_t advance = 0;
    int32_t contours = 0;
  };
  std::vector<Glyph> glyphs;
  int32_t kerning = 0;
  int32_t userEm = 0;
  void set_metric(int32_t kind, double v) override {
    if (kind == 1) userEm = static_cast<int32_t>(v);
  }
  void set_value(int32_t kind, int32_t v) override { set_metric(kind, v); }
  void begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance, int32_t, int32_t) override {
    glyphs.push_back({name ? name : "", count > 0 ? values[0] : -1, advance, 0});
  }
  void move_to(int32_t, int32_t, int32_t) override { ++glyphs.back().contours; }
  void add_kerning(int32_t, int32_t, int32_t) override { ++kerning; }
};

std::unique_ptr<Sent> SendOf(eng::FONT* font) {
  auto s = std::make_unique<Sent>();
  eng::SendFontToTransfer(4, 0, font, s.get(), 0, nullptr);
  return s;
}

using EngineConvertTest = FormatsTest;

TEST_F(EngineConvertTest, RoundsHalvesUpward) {
  const Fixed em = 125 << 16;
  EXPECT_EQ(EditorToFontUnits(DoubleToFixed(-2.3), 125, em), -2);
  EXPECT_EQ(EditorToFontUnits(DoubleToFixed(2.5), 125, em), 3);
  EXPECT_EQ(EditorToFontUnits(DoubleToFixed(-2.5), 125, em), -2);
  EXPECT_EQ(EditorToFontUnits(DoubleToFixed(-2.6), 125, em), -3);
  // 4000/65536 internal units are one unit at 2048 units per em.
  EXPECT_EQ(EditorToFontUnits(4000 * 7, 2048, em), 7);
}

TEST_F(EngineConvertTest, DejaVuSansRoundTripsThroughTheEditor) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  auto engineFont = eng::testsupport::LoadTestFont(path);
  ASSERT_TRUE(engineFont);
  const auto directHeld = SendOf(engineFont.get());
  const Sent& direct = *directHeld;

  BV2KipTransfer receiver;
  receiver.begin_reading(4);
  eng::SendFontToTransfer(4, 0, engineFont.get(), &receiver, 0, nullptr);
  Obj font = receiver.GetResult();
  ASSERT_TRUE(font);

  TransferOptions options;
  InitTransferOptions(&options);
  options.trueTypeOrder = 1;
  std::unique_ptr<Kip2BVTransfer> transfer = BuildKip2BVTransfer(font, options);
  ASSERT_TRUE(transfer);
  ASSERT_TRUE(transfer->get_font());
  const auto backHeld = SendOf(transfer->get_font());
  const Sent& back = *backHeld;
  EXPECT_EQ(back.userEm, 2048);
  ASSERT_GE(back.glyphs.size(), 4u);
  EXPECT_EQ(back.glyphs[0].name, ".notdef");
  // DejaVu Sans has a glyph under a candidate name of each: none is made.
  EXPECT_EQ(back.glyphs[1].name, ".null");
  EXPECT_EQ(back.glyphs[2].name, "carriagereturn");  // before "nonmarkingreturn" in the candidates
  EXPECT_EQ(back.glyphs[3].name, "space");
  EXPECT_EQ(back.glyphs.size(), direct.glyphs.size());
  std::map<std::string, const Sent::Glyph*> byName;
  for (const Sent::Glyph& g : back.glyphs) byName[g.name] = &g;
  int bad = 0;
  for (const Sent::Glyph& g : direct.glyphs) {
    auto it = byName.find(g.name);
    if (it == byName.end()) {
      if (++bad < 5) ADD_FAILURE() << "missing " << g.name;
      continue;
    }
    const Sent::Glyph& b = *it->second;
    if (std::abs(b.advance - g.advance) > 1 || b.unicode != g.unicode || b.contours != g.contours) {
      if (++bad < 5) ADD_FAILURE() << g.name << " " << b.advance << "/" << g.advance << " " << b.unicode << "/"
                                   << g.unicode << " " << b.contours << "/" << g.contours;
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(back.kerning, direct.kerning);
  ReleaseOpenResult(font);
}

// Missing NULL and CR are made empty; a made CR takes the advance of the
// space.
TEST_F(EngineConvertTest, MissingTrueTypeGlyphsAreMadeWithTheSpaceAdvance) {
  BV2KipTransfer receiver;
  receiver.begin_reading(4);
  receiver.begin_font("Few");
  receiver.set_metric(1, 2048);
  ASSERT_TRUE(receiver.reserve_glyphs(2));
  const int32_t sp = 0x20, a = 0x41;
  receiver.begin_glyph("space", &sp, 1, 651, 0, 0);
  receiver.end_glyph();
  receiver.begin_glyph("A", &a, 1, 1401, 0, 0);
  receiver.end_glyph();
  receiver.end_font();
  Obj font = receiver.GetResult();
  ASSERT_TRUE(font);
  TransferOptions options;
  options.trueTypeOrder = 1;
  auto transfer = BuildKip2BVTransfer(font, options);
  const auto held = SendOf(transfer->get_font());
  const Sent& back = *held;
  ASSERT_EQ(back.glyphs.size(), 5u);
  EXPECT_EQ(back.glyphs[0].name, ".notdef");
  EXPECT_EQ(back.glyphs[0].advance, 1024);
  EXPECT_EQ(back.glyphs[1].name, "NULL");
  EXPECT_EQ(back.glyphs[1].advance, 0);
  EXPECT_EQ(back.glyphs[2].name, "CR");
  EXPECT_EQ(back.glyphs[2].unicode, 13);
  EXPECT_EQ(back.glyphs[2].advance, 651);
  EXPECT_EQ(back.glyphs[3].name, "space");
  EXPECT_EQ(back.glyphs[3].advance, 651);
  EXPECT_EQ(back.glyphs[4].advance, 1401);
  ReleaseOpenResult(font);
}

TEST_F(EngineConvertTest, MissingNotdefIsBoxedAndSpaceIsAQuarterEm) {
  BV2KipTransfer receiver;
  receiver.begin_reading(7);
  receiver.begin_font("Few");
  receiver.set_metric(1, 1000);
  receiver.set_metric(2, 800);
  ASSERT_TRUE(receiver.reserve_glyphs(1));
  const int32_t a = 0x41;
  receiver.begin_glyph("A", &a, 1, 600, 0, 0);
  receiver.end_glyph();
  receiver.end_font();
  Obj font = receiver.GetResult();
  ASSERT_TRUE(font);
  TransferOptions options;
  options.notdefSpaceFirst = 1;
  auto transfer = BuildKip2BVTransfer(font, options);
  const auto backHeld = SendOf(transfer->get_font());
  const Sent& back = *backHeld;
  ASSERT_EQ(back.glyphs.size(), 3u);
  EXPECT_EQ(back.glyphs[0].name, ".notdef");
  EXPECT_EQ(back.glyphs[0].advance, 500);
  EXPECT_EQ(back.glyphs[0].contours, 2);
  EXPECT_EQ(back.glyphs[1].name, "space");
  EXPECT_EQ(back.glyphs[1].advance, 250);
  EXPECT_EQ(back.glyphs[2].name, "A");
  EXPECT_EQ(back.glyphs[2].advance, 600);
  ReleaseOpenResult(font);
}

// The glyph-name table is found in the data folders, never the current
// folder; the shipped one reads in the engine as fontTools' list.
TEST_F(EngineConvertTest, StandardNamesComeFromTheDataFolders) {
  const std::string shipped = GetStandardNamPath();
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(shipped.rfind(ShippedFormatsDataDir(), 0), 0u);
  eng::NAMETABLE table;
  ASSERT_EQ(table.Read(shipped.c_str()), 1);
  EXPECT_EQ(table.CodeForName("A"), 0x41);
  EXPECT_EQ(table.CodeForName("nonbreakingspace"), 0xA0);
  char folder[] = "/tmp/kipnamXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string mapping = std::string(folder) + "/Mapping";
  ::mkdir(mapping.c_str(), 0700);
  { std::ofstream(mapping + "/standard.nam") << "%%BREVANT NAMETABLE\n0x41 A\n"; }
  SetSupportDataFolders({"Relative", folder});
  EXPECT_EQ(GetStandardNamPath(), mapping + "/standard.nam");
  SetSupportDataFolders({});
  std::remove((mapping + "/standard.nam").c_str());
  ::rmdir(mapping.c_str());
  ::rmdir(folder);
}

// A font of two glyphs with a vertical pair, one glyph named outside the
// feature-file grammar.
Obj VerticalPairFont(const char* secondName) {
  BV2KipTransfer r;
  r.begin_reading(7);
  r.begin_font("V");
  r.set_metric(1, 1000);
  r.reserve_glyphs(3);
  const int32_t u[] = {0x41, 0x42, 0x43};
  r.begin_glyph("A", &u[0], 1, 500, 0, 0);
  r.end_glyph();
  r.begin_glyph("B", &u[1], 1, 500, 0, 0);
  r.end_glyph();
  r.begin_glyph(secondName, &u[2], 1, 500, 0, 0);
  r.end_glyph();
  r.add_vkerning(1, 2, -40);
  r.add_vkerning(1, 1, -30);
  r.end_font();
  return r.GetResult();
}

// The glyph-name feature work file: created beside the target, never over
// a file already there, removed with the transfer; without features none
// is left.
TEST_F(EngineConvertTest, FeatureWorkFileIsExclusiveAndRemovedAfter) {
  char folder[] = "/tmp/kipfeaXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/Out.otf";
  const std::string work = target + ".~fea";
  Obj font = VerticalPairFont("A.smcp");
  TransferOptions options;
  options.wantFeatureFile = 1;
  options.targetPath = target;
  struct stat st {};
  {
    // Not asked for: no work file, the wish is cleared.
    auto t = BuildKip2BVTransfer(font, options);
    EXPECT_TRUE(t->FeatureWorkFile().empty());
    EXPECT_EQ(t->Options().wantFeatureFile, 0);
  }
  options.glyphNameLayout = 1;
  {
    auto t = BuildKip2BVTransfer(font, options);
    ASSERT_EQ(t->FeatureWorkFile(), work);
    ASSERT_TRUE(t->FeatureFile());
    EXPECT_EQ(std::string(t->FeatureFile()), work);
    EXPECT_EQ(t->Options().wantFeatureFile, 1);
    std::ifstream in(work, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\tsub A by A.smcp;\r\n"), std::string::npos) << text;
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_NE(::stat(work.c_str(), &st), 0) << "removed with the transfer";
  {
    // Nothing to write: no work file, and the generator's warning noted.
    Obj plain = VerticalPairFont("C");
    auto t = BuildKip2BVTransfer(plain, options);
    EXPECT_TRUE(t->FeatureWorkFile().empty());
    EXPECT_EQ(t->Options().wantFeatureFile, 0);
    EXPECT_NE(::stat(work.c_str(), &st), 0);
    ReleaseOpenResult(plain);
  }
  // A file already under that name is never overwritten.
  { std::ofstream(work) << "mine"; }
  const CaughtFailure f = CatchFailure([&] { (void)BuildKip2BVTransfer(font, options); });
  EXPECT_TRUE(f.failed);
  std::ifstream in(work);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "mine");
  std::remove(work.c_str());
  ::rmdir(folder);
  ReleaseOpenResult(font);
}

// Layout data that keeps its feature texts (the layout library is not
// linked here).
struct TextLayout final : eng::OT_LAYOUT {
  std::vector<std::pair<std::string, std::string>> infos;
  int HasLayoutData() const override { return infos.empty() ? 0 : 1; }
  int FeatureInfoCount() const override { return static_cast<int>(infos.size()); }
  std::string FeatureInfoTag(int i) const override { return infos.at(static_cast<size_t>(i)).first; }
  const char* FeatureInfoText(int i) const override { return infos.at(static_cast<size_t>(i)).second.c_str(); }
  void AddFeatureInfo(const char* tag, const char* text) override { infos.emplace_back(tag, text); }
  void CopyFeatureTexts(const OT_LAYOUT*) override {}
  void WriteFeatureText(std::string*, const char*) override {}
  int ParseFeatureText(const char*, size_t) override { return 0; }
  void GenerateGlyphNames(eng::FONT*, void (*)(int, int)) override {}
};

TEST_F(EngineConvertTest, VerticalKerningBecomesVkrnTextWithoutBadNames) {
  struct Scope {
    eng::LayoutFactory previous = eng::SetLayoutFactory([] { return std::unique_ptr<eng::OT_LAYOUT>(new TextLayout); });
    ~Scope() { eng::SetLayoutFactory(previous); }
  } scope;
  Obj font = VerticalPairFont("C@bad");
  TransferOptions options;
  options.verticalKerning = 1;
  // The converter calls the protocol on the transfer itself; a log chained
  // behind the builder sees the feature text.
  std::unique_ptr<Kip2BVTransfer> t;
  {
    t = BuildKip2BVTransfer(font, options);
  }
  ASSERT_TRUE(t);
  EXPECT_EQ(t->SkippedNames(), (std::vector<std::string>{"C@bad"}));
  ASSERT_TRUE(t->get_font());
  ASSERT_TRUE(t->get_font()->layout);
  EXPECT_STREQ(t->get_font()->layout->FeatureInfoText(0),
               "languagesystem DFLT dflt;\nlanguagesystem kana dflt;\nlanguagesystem hani dflt;\n"
               "languagesystem latn dflt;\nfeature vkrn {\n\n   pos B B <0 0 0 -30>;\n} vkrn;\n");
  ReleaseOpenResult(font);
  // Without bad names the text holds both pairs.
  font = VerticalPairFont("C");
  t = BuildKip2BVTransfer(font, options);
  EXPECT_TRUE(t->SkippedNames().empty());
  const std::string text = t->get_font()->layout->FeatureInfoText(0);
  EXPECT_NE(text.find("   pos B C <0 0 0 -40>;\n"), std::string::npos) << text;
  ReleaseOpenResult(font);
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// Strikes of 9 and 18 pixels cross into the editor's strikes and back into
// an engine FONT exactly: size, offset, advance and every pixel; a mask
// outline lands in the glyph's background character; the encoding names
// sent take their codes.
TEST_F(EngineConvertTest, StrikesRoundTripExactlyAndMasksLandInTheBackground) {
  struct Strike {
    int32_t ppem, x, y, advance, width, height;
  };
  const Strike strikes[] = {{9, 1, -2, 6, 5, 9}, {18, -1, 0, 11, 13, 17}};
  // A pattern whose every row differs: bottom row first, padded rows.
  auto pixels = [](const Strike& s) {
    const int32_t stride = (s.width + 7) / 8 + 1;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * s.height, 0xA5);
    for (int32_t r = 0; r < s.height; ++r)
      for (int32_t c = 0; c < s.width; ++c) {
        const bool on = (r * 7 + c * 3) % 5 < 2;
        uint8_t& byte = bits[static_cast<size_t>(r) * stride + c / 8];
        byte = on ? byte | (0x80 >> (c % 8)) : byte & ~(0x80 >> (c % 8));
      }
    return std::make_pair(stride, bits);
  };
  BV2KipTransfer receiver;
  receiver.begin_reading(4);
  receiver.begin_font("Strikes");
  receiver.set_metric(1, 1000);
  receiver.set_font_type(0);
  ASSERT_TRUE(receiver.reserve_glyphs(2));
  const int32_t sp = 0x20, a = 0x41;
  receiver.begin_glyph("space", &sp, 1, 250, 0, 0);
  receiver.end_glyph();
  receiver.begin_glyph("A", &a, 1, 600, 0, 0);
  receiver.move_to(0, 0, 0);
  receiver.line_to(500, 0);
  receiver.line_to(250, 700);
  receiver.end_outline();
  receiver.begin_mask();
  receiver.move_to(10, 10, 0);
  receiver.line_to(490, 10);
  receiver.line_to(250, 690);
  receiver.end_outline();
  for (const Strike& s : strikes) {
    auto [stride, bits] = pixels(s);
    eng::TRANSFER_IMAGE image{s.width, s.height, stride, bits.data()};
    receiver.add_bitmap(&image, s.ppem, s.x, s.y, s.advance);
  }
  // Rows shorter than the width: refused, nothing kept.
  const uint8_t shortRow[1] = {0xFF};
  eng::TRANSFER_IMAGE bad{20, 1, 1, shortRow};
  receiver.add_bitmap(&bad, 30, 0, 0, 5);
  receiver.end_glyph();
  receiver.set_encoding_name(32, "space");
  receiver.set_encoding_name(65, "A");
  receiver.set_encoding_name(66, "B");  // no such glyph: no code
  receiver.end_font();
  Obj font = receiver.GetResult();
  ASSERT_TRUE(font);
  // The glyphs sit at their codes; the mask is A's background outline.
  Obj chars = TagDictGet(font, tag::chars);
  ASSERT_TRUE(LODictKnown(chars, 65));
  ASSERT_TRUE(LODictKnown(chars, 32));
  Obj doc = TagDictGet(font, tag::document);
  Obj background = TagDictGet(doc, tag::background);
  ASSERT_TRUE(background && LODictKnown(background, 65));
  EXPECT_GT(Send<sel::GetPointCount_t>(TagDictGet(LODictGet(background, 65), tag::path)), 0);
  EXPECT_EQ(MListSize(TagDictGet(doc, tag::bitmapFonts)), 2);

  TransferOptions options;
  InitTransferOptions(&options);
  auto transfer = BuildKip2BVTransfer(font, options);
  ASSERT_TRUE(transfer && transfer->get_font());
  const eng::GLYPH* g = transfer->get_font()->GlyphByExactName("A");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->bitmaps.Count(), 2);
  for (const Strike& s : strikes) {
    const int at = g->FindBitmap(s.ppem);
    ASSERT_GE(at, 0) << s.ppem;
    const eng::GLYPHBITMAP* b = g->bitmaps.At(at);
    EXPECT_EQ(b->offset, eng::SPOINT(s.x, s.y)) << s.ppem;
    EXPECT_EQ(b->advance.x, s.advance) << s.ppem;
    ASSERT_EQ(b->image->Width(), s.width) << s.ppem;
    ASSERT_EQ(b->image->Height(), s.height) << s.ppem;
    auto [stride, bits] = pixels(s);
    int wrong = 0;
    for (int32_t r = 0; r < s.height; ++r)
      for (int32_t c = 0; c < s.width; ++c) {
        const bool want = (bits[static_cast<size_t>(r) * stride + c / 8] & (0x80 >> (c % 8))) != 0;
        // Engine images keep the bottom row first, as sent.
        if ((b->image->GetPixel(c, r) != 0) != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << s.ppem;
  }
  ASSERT_TRUE(transfer->get_font()->encoding);
  EXPECT_STREQ(transfer->get_font()->encoding->NameAt(65), "A");
  EXPECT_STREQ(transfer->get_font()->encoding->NameAt(32), "space");
  transfer.reset();
  ReleaseOpenResult(font);
}

// Guides and a background image through the bridge both ways: an engine
// glyph's guides reach the document's guides at their positions, its
// background image the background character (one pixel per font unit, the
// image stretched), and the converter sends the image back over its box.
TEST_F(EngineConvertTest, GuidesAndBackgroundImagesCrossTheBridge) {
  // A 10 x 8 image, bottom row first, every row different.
  const int32_t w = 10, h = 8, stride = 3;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * h, 0);
  auto on = [](int32_t c, int32_t r) { return (c * 3 + r * 5) % 4 == 0; };
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      if (on(c, r)) bits[static_cast<size_t>(r) * stride + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  eng::bv2kip_transfer_send builder;
  builder.begin_reading(4);
  builder.begin_font("Guides");
  builder.set_metric(1, 1000);
  ASSERT_TRUE(builder.reserve_glyphs(1));
  const int32_t a = 0x41;
  builder.begin_glyph("A", &a, 1, 600, 0, 0);
  builder.move_to(0, 0, 0);
  builder.line_to(500, 0);
  builder.line_to(250, 700);
  builder.end_outline();
  builder.add_hguide(500);
  builder.add_hguide(-120);
  builder.add_vguide(-30);
  eng::TRANSFER_IMAGE image{w, h, stride, bits.data()};
  builder.set_background(&image, -20, 40, 80, 120);  // 100 x 80 units
  builder.end_glyph();
  builder.set_encoding_name(65, "A");
  builder.end_font();
  ASSERT_NE(builder.get_font(), nullptr);

  BV2KipTransfer receiver;
  eng::SendFontToTransfer(4, 0, builder.get_font(), &receiver, 0, nullptr);
  Obj font = receiver.GetResult();
  ASSERT_TRUE(font);
  Obj doc = TagDictGet(font, tag::document);
  Obj lines = TagDictGet(TagDictGet(doc, tag::guides), tag::guidelines);
  ASSERT_TRUE(lines);
  ASSERT_EQ(GLHCount(lines), 2);
  ASSERT_EQ(GLVCount(lines), 1);
  EXPECT_EQ(GLIndex(lines, 0).y, receiver.Scale(500));
  EXPECT_EQ(GLIndex(lines, 1).y, receiver.Scale(-120));
  EXPECT_EQ(GLIndex(lines, 2).x, receiver.Scale(-30));

  Obj background = TagDictGet(doc, tag::background);
  ASSERT_TRUE(background && LODictKnown(background, 65));
  Obj list = TagDictGet(LODictGet(background, 65), tag::bits);
  ASSERT_EQ(MListSize(list), 1);
  Obj bitmap = MListAt(list, 0);
  EXPECT_EQ(BitmapRowCount(bitmap), 80);
  FixRect box;
  BMGetBBox(bitmap, &box, true, false);
  EXPECT_EQ(box.left, receiver.Scale(-20));
  // The image's scale is a 16.16 quotient: its top within 1/256 unit.
  EXPECT_NEAR(box.top, receiver.Scale(120), 256);
  int wrong = 0;
  for (int32_t r = 0; r < 80; ++r)      // editor rows, top first
    for (int32_t c = 0; c < 100; ++c) {
      const uint8_t* row = ObjectGetElements(bitmap) + static_cast<size_t>(r) * BitmapRowBytes(bitmap);
      const bool got = (row[c / 8] & (0x80 >> (c % 8))) != 0;
      if (got != on(c / 10, h - 1 - r / 10)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);

  TransferOptions options;
  InitTransferOptions(&options);
  auto transfer = BuildKip2BVTransfer(font, options);
  ASSERT_TRUE(transfer && transfer->get_font());
  const eng::GLYPH* g = transfer->get_font()->GlyphByExactName("A");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->backgroundBox.min, eng::SPOINT(-20, 40));
  EXPECT_EQ(g->backgroundBox.max, eng::SPOINT(80, 120));
  ASSERT_EQ(g->background.Width(), 100);
  ASSERT_EQ(g->background.Height(), 80);
  wrong = 0;
  for (int32_t r = 0; r < 80; ++r)
    for (int32_t c = 0; c < 100; ++c)
      if ((g->background.GetPixel(c, r) != 0) != on(c / 10, r / 10)) ++wrong;
  EXPECT_EQ(wrong, 0);

  // Rectangles past 4,096 units a side or empty are not kept.
  BV2KipTransfer other;
  other.begin_reading(4);
  other.begin_font("Big");
  other.set_metric(1, 1000);
  ASSERT_TRUE(other.reserve_glyphs(1));
  other.begin_glyph("A", &a, 1, 600, 0, 0);
  other.set_background(&image, 0, 0, 5000, 10);
  other.set_background(&image, 0, 0, 0, 10);
  other.end_glyph();
  other.end_font();
  Obj big = other.GetResult();
  ASSERT_TRUE(big);
  Obj bigBackground = TagDictGet(TagDictGet(big, tag::document), tag::background);
  EXPECT_TRUE(!LODictKnown(bigBackground, 65) ||
              MListSize(TagDictGet(LODictGet(bigBackground, 65), tag::bits)) == 0);
  transfer.reset();
  ReleaseOpenResult(big);
  ReleaseOpenResult(font);
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// A space glyph under a name of its own goes out as "space" in the
// TrueType order; its kerning and the font's feature text follow the new
// name (else the pair is dropped and the feature compiler refuses every
// feature that names the glyph), while tags, labels, class names, comments
// and strings keep their words.
TEST_F(EngineConvertTest, ARenamedRequiredGlyphKeepsItsKerningAndFeatureText) {
  struct Scope {
    eng::LayoutFactory previous = eng::SetLayoutFactory([] { return std::unique_ptr<eng::OT_LAYOUT>(new TextLayout); });
    ~Scope() { eng::SetLayoutFactory(previous); }
  } scope;
  BV2KipTransfer r;
  r.begin_reading(7);
  r.begin_font("R");
  r.set_metric(1, 1000);
  r.reserve_glyphs(4);
  const int32_t u[] = {0x20, 0x41, 0x42, -1};
  r.begin_glyph(".notdef", &u[3], 1, 500, 0, 0);
  r.end_glyph();
  r.begin_glyph("cid1", &u[0], 1, 250, 0, 0);
  r.end_glyph();
  r.begin_glyph("A", &u[1], 1, 500, 0, 0);
  r.end_glyph();
  r.begin_glyph("cid1.alt", &u[2], 1, 500, 0, 0);
  r.end_glyph();
  r.add_kerning(2, 1, -40);
  r.end_font();
  Obj font = r.GetResult();
  ASSERT_TRUE(font);
  const std::vector<std::pair<std::string, std::string>> features = {
      {"aalt", "feature aalt {\n    sub cid1 from [A \\cid1.alt];\n} aalt;\n"},
      {"fwid", "feature fwid {\n script cid1;\n    sub [cid1 A]' by [A cid1]; # cid1 stays\n} fwid;\n"},
      {"ss01", "lookup cid1 {\n  sub @cid1 by cid1;\n} cid1;\nfeature ss01 {\n  lookup cid1;\n"
               "  featureNames { name \"cid1\"; };\n} ss01;\n"}};
  LayoutTexts texts;
  texts.features = features;
  FontSetLayoutTexts(font, texts);

  TransferOptions options;
  InitTransferOptions(&options);
  const std::vector<std::string> expected = {
      "feature aalt {\n    sub space from [A \\cid1.alt];\n} aalt;\n",
      "feature fwid {\n script cid1;\n    sub [space A]' by [A space]; # cid1 stays\n} fwid;\n",
      "lookup cid1 {\n  sub @cid1 by space;\n} cid1;\nfeature ss01 {\n  lookup cid1;\n"
      "  featureNames { name \"cid1\"; };\n} ss01;\n"};
  for (const bool trueTypeOrder : {true, false}) {
    options.trueTypeOrder = trueTypeOrder ? 1 : 0;
    auto t = BuildKip2BVTransfer(font, options);
    ASSERT_TRUE(t && t->get_font() && t->get_font()->layout);
    const auto held = SendOf(t->get_font());
    std::vector<std::string> names;
    for (const Sent::Glyph& g : held->glyphs) names.push_back(g.name);
    EXPECT_EQ(held->kerning, 1) << trueTypeOrder;
    const eng::OT_LAYOUT& layout = *t->get_font()->layout;
    ASSERT_EQ(layout.FeatureInfoCount(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(layout.FeatureInfoText(i), trueTypeOrder ? expected[static_cast<size_t>(i)] : features[i].second);
    if (trueTypeOrder) {
      EXPECT_EQ(names, (std::vector<std::string>{".notdef", "NULL", "CR", "space", "A", "cid1.alt"}));
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"", "cid1", "A", "cid1.alt"}));  // .notdef goes out unnamed
    }
  }
  ReleaseOpenResult(font);
}

}  // namespace
}  // namespace kip::testing
