// The sibling editor's binary font file: DejaVuSans and a two-master font
// written and read back, hand-made record sequences for the layout's rules
// and refusals, and a file an independent script writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/bvt.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/testing/oracles.h"
#include "support/test_names.h"

namespace eng {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A file put together record by record.
class Records {
 public:
  Records() {
    bytes = {0x1A, 'W', 'V', 'B', '1', '0', 3, 0, 44, 0, 0, 0};
    bytes.resize(44, 0);
  }
  Records& Raw(uint16_t id, const std::vector<uint8_t>& body, bool longForm = false) {
    if (longForm) {
      Put(id | 0x8000u, 2);
      Put(body.size(), 4);
    } else {
      Put(id, 2);
      Put(body.size(), 2);
    }
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
  Records& Empty(uint16_t id) { return Raw(id, {}); }
  Records& Short(uint16_t id, uint16_t v) { return Raw(id, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
  Records& Text(uint16_t id, const std::string& text) { return Raw(id, std::vector<uint8_t>(text.begin(), text.end())); }
  // A one-master glyph named name with advance x, as record 2001.
  Records& Glyph(const char* name, int16_t advance) {
    GLYPH g(1);
    g.SetName(name, 0);
    g.metrics[0].x = advance;
    BYTESTREAM s;
    s.Allocate(256);
    s.SetGrowable(true);
    WriteGlyphBody(&g, &s);
    return Raw(2001, std::vector<uint8_t>(s.Data(), s.Data() + s.Tell()));
  }
  Records& Start() { return Empty(1).Empty(4); }
  void Put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes;
};

struct Read {
  int ok = 0;
  std::unique_ptr<FONT> first;
  std::unique_ptr<FONT> second;
};
Read ReadBytes(const std::vector<uint8_t>& bytes, int flags = 0) {
  Read r;
  r.ok = ReadBvtFile(bytes.data(), bytes.size(), "test.bvt", &r.first, &r.second, flags);
  return r;
}

std::vector<uint8_t> Compose(const FONT* font, const FONT* second = nullptr) {
  std::vector<uint8_t> out;
  EXPECT_EQ(ComposeBvtFile(font, second, &out), 1);
  return out;
}

TEST(BvtFile, DejaVuSansKeepsWhatTheFileCarriesAndWritesTwiceTheSame) {
  std::string package;
  const std::string path = ::kip::testing::FindFont("DejaVuSans.ttf", &package);
  if (path.empty()) {
    if (::kip::testing::OraclesRequired()) FAIL() << ::kip::testing::MissingText("DejaVuSans.ttf", package);
    GTEST_SKIP();
  }
  bv2kip_transfer_send built;
  ASSERT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &built, TestNameTable()), 0);
  FONT* font = built.get_font();
  ASSERT_NE(font, nullptr);
  // A strike, a background, a mask, a note and a value above 0xFFFF ride
  // on the first glyphs.
  GLYPH* a = font->GetGlyph(font->FindGlyphByUnicode('A'));
  ASSERT_NE(a, nullptr);
  a->AddUnicode(0x1F600);
  a->SetNote("a note");
  a->mark = 3;
  a->background.Allocate(9, 3);
  a->background.SetPixel(1, 1, 1);
  a->backgroundBox.max = SPOINT(900, 300);
  GLYPHBITMAP strike;
  strike.size = 12;
  strike.advance = SPOINT(7, 0);
  strike.image = new IMAGE;
  strike.image->Allocate(5, 7);
  strike.image->SetPixel(2, 3, 1);
  a->bitmaps.Append(&strike);
  a->mask = new CONTOUR(1);
  a->mask->CopyFrom(a);
  a->maskMetrics[0] = SPOINT(1234, 0);

  const std::vector<uint8_t> first = Compose(font);
  Read back = ReadBytes(first);
  ASSERT_EQ(back.ok, 1);
  ASSERT_TRUE(back.first);
  EXPECT_FALSE(back.second);
  // Every field the file carries comes back: a second write is the same bytes.
  EXPECT_TRUE(Compose(back.first.get()) == first);

  FONT* read = back.first.get();
  ASSERT_EQ(read->GlyphCount(), font->GlyphCount());
  EXPECT_STREQ(read->info.fullName, font->info.fullName);
  EXPECT_EQ(read->info.unitsPerEm, font->info.unitsPerEm);
  EXPECT_TRUE(read->tt.Equals(font->tt));
  ASSERT_EQ(read->binaryTables.size(), font->binaryTables.size());
  for (size_t i = 0; i < font->binaryTables.size(); ++i)
    EXPECT_TRUE(SameKeptTable(read->binaryTables[i], font->binaryTables[i])) << i;
  int kerning = 0;
  for (int i = 0; i < font->GlyphCount(); ++i) {
    const GLYPH* want = font->GetGlyph(i);
    const GLYPH* got = read->GetGlyph(i);
    ASSERT_EQ(want == nullptr, got == nullptr) << i;
    if (want == nullptr) continue;
    ASSERT_STREQ(got->GetName(), want->GetName()) << i;
    ASSERT_EQ(got->GetUnicodeCount(), want->GetUnicodeCount()) << i;
    for (int u = 0; u < want->GetUnicodeCount(); ++u) EXPECT_EQ(got->GetUnicode(u), want->GetUnicode(u)) << i;
    EXPECT_EQ(got->metrics[0].x, want->metrics[0].x) << i;
    EXPECT_EQ(got->Count(), want->Count()) << i;
    EXPECT_EQ(got->kernPartners.Count(), want->kernPartners.Count()) << i;
    kerning += got->kernPartners.Count();
  }
  EXPECT_GT(kerning, 0);
  const GLYPH* readA = read->GetGlyph(font->FindGlyphByUnicode('A'));
  EXPECT_GE(readA->FindUnicode(0x1F600), 0);
  EXPECT_STREQ(readA->GetNote(), "a note");
  EXPECT_EQ(readA->mark, 3);
  EXPECT_EQ(readA->background.GetPixel(1, 1), 1);
  EXPECT_EQ(readA->background.GetPixel(0, 0), 0);
  ASSERT_EQ(readA->bitmaps.Count(), 1);
  EXPECT_EQ(readA->bitmaps.At(0)->image->GetPixel(2, 3), 1);
  ASSERT_NE(readA->mask, nullptr);
  EXPECT_EQ(readA->mask->Count(), a->Count());
  EXPECT_EQ(readA->maskMetrics[0].x, 1234);

  // Saved by kind and opened by its ending.
  const std::string target = ::testing::TempDir() + "dejavu_kip.bvt";
  std::ofstream(target) << "previous";
  ASSERT_EQ(SaveFontFile(target.c_str(), kKindBvt, nullptr, nullptr, &built, nullptr), 0);
  EXPECT_TRUE(ReadAll(target) == first);
  bv2kip_transfer_send opened;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, target.c_str(), 0, nullptr, &opened, TestNameTable()), 0);
  ASSERT_NE(opened.get_font(), nullptr);
  EXPECT_EQ(opened.get_font()->GlyphCount(), font->GlyphCount());
}

// Answers choices from a list and counts the fonts it was sent.
class Chooser : public bv2kip_transfer_send {
 public:
  void offer_choices(int32_t count, const char* names) override {
    for (int32_t i = 0; i < count; ++i, names += std::strlen(names) + 1) offered.emplace_back(names);
  }
  bool choice(int32_t index) override { return std::find(chosen.begin(), chosen.end(), index) != chosen.end(); }
  void begin_font(const char* name) override {
    ++fonts;
    bv2kip_transfer_send::begin_font(name);
  }
  std::vector<std::string> offered;
  std::vector<int32_t> chosen;
  int fonts = 0;
};

TEST(BvtFile, TwoMastersArriveAsTheDefaultInstanceOrTheChosenMasters) {
  auto font = std::make_unique<FONT>(1);
  GLYPH* glyph = new GLYPH(1);
  glyph->metrics[0].x = 500;
  glyph->SetName("A", 0);
  font->AppendGlyph(glyph);
  ASSERT_EQ(font->AddAxis("Weight"), 1);
  font->GetGlyph(0)->metrics[1].x = 750;
  AssignString(&font->info.fontName, "NovaMM");
  AssignString(&font->info.familyName, "NovaMM");
  ASSERT_EQ(font->MasterCount(), 2);

  const std::vector<uint8_t> bytes = Compose(font.get());
  Read back = ReadBytes(bytes);
  ASSERT_EQ(back.ok, 1);
  EXPECT_EQ(back.first->MasterCount(), 2);
  EXPECT_EQ(back.first->design->AxisCount(), 1);
  EXPECT_STREQ(back.first->design->Axis(0)->name, "Weight");
  EXPECT_EQ(back.first->GetGlyph(0)->metrics[1].x, 750);
  EXPECT_TRUE(Compose(back.first.get()) == bytes);
  // The reader's flag 8 refuses multiple-master data.
  EXPECT_EQ(ReadBytes(bytes, kBvtRefuseMasters).ok, 0);

  const std::string path = ::testing::TempDir() + "nova_kip.bvt";
  ASSERT_EQ(WriteBvtFile(path.c_str(), font.get(), nullptr), 0);
  {
    Chooser receiver;
    EXPECT_EQ(LoadFontFile(kOpenFromPath | kOpenDefaultInstance, path.c_str(), 0, nullptr, &receiver, TestNameTable()), 0);
    EXPECT_EQ(receiver.fonts, 1);
    ASSERT_NE(receiver.get_font(), nullptr);
    EXPECT_EQ(receiver.get_font()->MasterCount(), 1);
  }
  {
    Chooser receiver;
    receiver.chosen = {1};
    EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &receiver, TestNameTable()), 0);
    EXPECT_EQ(receiver.offered.size(), 2u);
    EXPECT_EQ(receiver.fonts, 1);
    ASSERT_NE(receiver.get_font(), nullptr);
    const FONT* sent = receiver.get_font();
    ASSERT_EQ(sent->GlyphCount(), 1);
    EXPECT_EQ(sent->GetGlyph(0)->metrics[0].x, 750);
    EXPECT_STREQ(sent->info.fullName, receiver.offered[1].c_str());
  }
}

TEST(BvtFile, RecordRulesOfTheLayout) {
  // An empty position between two glyphs keeps the numbering.
  {
    Read r = ReadBytes(Records().Start().Glyph("a", 10).Empty(2006).Glyph("b", 20).Empty(5).Empty(2).bytes);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.first->GlyphCount(), 3);
    EXPECT_EQ(r.first->GetGlyph(1), nullptr);
    EXPECT_STREQ(r.first->GetGlyph(2)->GetName(), "b");
  }
  // A file that simply ends reads what is there; records before the start
  // marks are skipped; a long-form header reads as its id.
  {
    Records f;
    f.Text(1025, "skipped").Start();
    f.Empty(257);
    f.Raw(1025, std::vector<uint8_t>({'F', 'u', 'l', 'l', ' ', 1, 2}), true);
    f.Text(1027, "\x01\x02");
    f.Short(1135, 2048);
    f.Short(2032, 5 * 2048);
    f.Empty(513).Glyph("a", 10);
    Read r = ReadBytes(f.bytes);
    ASSERT_EQ(r.ok, 1);
    EXPECT_STREQ(r.first->info.fullName, "Full ");
    // A text of control characters only leaves no text.
    EXPECT_EQ(r.first->info.familyName, nullptr);
    EXPECT_EQ(r.first->info.reservedMetric, 0);
    EXPECT_EQ(r.first->GlyphCount(), 1);
  }
  // Unicode values: 64 are taken, 65 fail the read; values above 0xFFFF.
  {
    std::vector<uint8_t> values64, values65;
    for (int i = 0; i < 65; ++i) {
      (i < 64 ? values64 : values65).insert((i < 64 ? values64 : values65).end(), {static_cast<uint8_t>(0x41 + i), 0});
    }
    values65.insert(values65.begin(), values64.begin(), values64.end());
    Read ok = ReadBytes(Records().Start().Glyph("a", 10).Raw(1250, values64).bytes);
    ASSERT_EQ(ok.ok, 1);
    EXPECT_EQ(ok.first->GetGlyph(0)->GetUnicodeCount(), 64);
    EXPECT_EQ(ReadBytes(Records().Start().Glyph("a", 10).Raw(1250, values65).bytes).ok, 0);
    // A 65th value from the wide record passes the glyph's limit too.
    EXPECT_EQ(ReadBytes(Records().Start().Glyph("a", 10).Raw(1250, values64).Raw(1253, {0x00, 0xF6, 0x01, 0x00}).bytes).ok, 0);
    Read wide = ReadBytes(Records().Start().Glyph("a", 10).Raw(1253, {0x00, 0xF6, 0x01, 0x00}).bytes);
    ASSERT_EQ(wide.ok, 1);
    EXPECT_EQ(wide.first->GetGlyph(0)->GetUnicode(0), 0x1F600u);
  }
  // The encoding block names slots; a second encoding block makes the
  // second font, whose old-form glyphs arrive there.
  {
    Records f;
    f.Start().Empty(262);
    f.Raw(1500, {65, 0, 'A'});
    f.Empty(518);
    f.Empty(268).Raw(1500, {66, 0, 'B'}).Empty(518);
    f.Empty(1239).Short(1235, 1).Text(1232, "B").Raw(1237, {44, 1}).Empty(1231);
    Read r = ReadBytes(f.bytes);
    ASSERT_EQ(r.ok, 1);
    EXPECT_STREQ(r.first->encoding->NameAt(65), "A");
    ASSERT_TRUE(r.second);
    EXPECT_STREQ(r.second->encoding->NameAt(66), "B");
    ASSERT_EQ(r.second->GlyphCount(), 1);
    EXPECT_EQ(r.second->GetGlyph(0)->metrics[0].x, 300);
  }
}

TEST(BvtFile, DamagedFilesFailClearly) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
  };
  auto withHeaderByte = [](int at, uint8_t value) {
    Records f;
    f.Start();
    f.bytes[static_cast<size_t>(at)] = value;
    return f.bytes;
  };
  const std::vector<Case> cases = {
      {"version byte 2", [&] { return withHeaderByte(6, 2); }},
      {"second letter '1'", [&] { return withHeaderByte(5, '1'); }},
      {"first record past the file", [&] { return withHeaderByte(8, 200); }},
      {"not a bvt file", [] { return std::vector<uint8_t>(100, 'x'); }},
      {"no start marks", [] { return Records().Empty(257).Empty(513).bytes; }},
      {"a start mark with a body", [] { return Records().Raw(1, {0}).Empty(4).bytes; }},
      {"truncated body", [] {
         auto b = Records().Start().Text(1025, "Full name").bytes;
         b.resize(b.size() - 3);
         return b;
       }},
      {"truncated header", [] {
         auto b = Records().Start().bytes;
         b.push_back(1);
         return b;
       }},
      {"length 2^32 - 1", [] {
         Records f;
         f.Start();
         f.Put(0x8000u | 1025u, 2);
         f.Put(0xFFFFFFFFu, 4);
         return f.bytes;
       }},
      {"glyph part without a glyph", [] { return Records().Start().Raw(1250, {0x41, 0}).bytes; }},
      {"units per em 0", [] { return Records().Start().Empty(257).Short(1135, 0).Empty(513).bytes; }},
      {"a u16 field of 3 bytes", [] { return Records().Start().Empty(257).Raw(1135, {1, 2, 3}).Empty(513).bytes; }},
      {"blue count 15", [] { return Records().Start().Empty(257).Short(1530, 15).Empty(513).bytes; }},
      {"stem snap count 13", [] { return Records().Start().Empty(257).Short(1535, 13).Empty(513).bytes; }},
      {"master count 0", [] { return Records().Start().Empty(257).Short(1503, 0).Empty(513).bytes; }},
      {"master count 17", [] { return Records().Start().Empty(257).Short(1503, 17).Empty(513).bytes; }},
      {"kept table under 4 bytes", [] { return Records().Start().Empty(257).Raw(2014, {'a', 'b', 'c'}).Empty(513).bytes; }},
      {"axis name past its field",
       [] { return Records().Start().Empty(271).Short(1513, 1).Text(1514, std::string(40, 'w')).Empty(527).bytes; }},
      {"axis count without its names", [] { return Records().Start().Empty(271).Short(1513, 1).Empty(527).bytes; }},
      {"master name past its field",
       [] { return Records().Start().Empty(271).Text(1504, std::string(40, 'm')).Empty(527).bytes; }},
      {"surplus master record",
       [] {
         Records f;
         f.Start().Empty(271);
         f.Raw(1505, std::vector<uint8_t>(36, 0)).Raw(1505, std::vector<uint8_t>(36, 0));
         return f.Empty(527).bytes;
       }},
      {"surplus master values",
       [] {
         Records f;
         f.Start().Empty(271);
         f.Raw(1536, std::vector<uint8_t>(400, 0)).Raw(1536, std::vector<uint8_t>(400, 0));
         return f.Empty(527).bytes;
       }},
      {"old-form glyph of another first record", [] { return Records().Start().Empty(1236).Text(1232, "a").Empty(1231).bytes; }},
      {"old-form glyph name over 40 bytes",
       [] { return Records().Start().Empty(1236).Short(1235, 1).Text(1232, std::string(41, 'n')).Empty(1231).bytes; }},
      {"damaged glyph body", [] { return Records().Start().Raw(2001, {1, 9, 7, 1, 8, 0xFF}).bytes; }},
      {"guide names without guides", [] { return Records().Start().Raw(1296, {0}).bytes; }},
      // Old-form raw buffers.
      {"node buffer with a bad kind",
       [] { return Records().Start().Empty(1236).Short(1235, 1).Raw(1238, {0x77, 0, 1, 0, 2, 0}).Empty(1231).bytes; }},
      {"node buffer cut inside a node",
       [] { return Records().Start().Empty(1236).Short(1235, 1).Raw(1238, {0x11, 0, 1, 0, 2, 0, 0x23, 0, 5}).Empty(1231).bytes; }},
      {"node buffer of a single byte",
       [] { return Records().Start().Empty(1236).Short(1235, 1).Raw(1238, {0x11}).Empty(1231).bytes; }},
      {"replacement program not of whole entries",
       [] { return Records().Start().Empty(1236).Short(1235, 1).Raw(1520, {1, 0, 0, 0, 0}).Empty(1231).bytes; }},
      {"component with a scale that is not a number",
       [] {
         std::vector<uint8_t> c(324, 0);
         for (int i = 64; i < 72; ++i) c[i] = 0xFF;  // a NaN
         return Records().Start().Empty(1236).Short(1235, 1).Raw(1251, c).Empty(1231).bytes;
       }},
  };
  for (const Case& c : cases) {
    Read r = ReadBytes(c.make());
    EXPECT_EQ(r.ok, 0) << c.what;
  }
  // A stored file that does not read opens nothing: -3.
  const std::string path = ::testing::TempDir() + "damaged_kip.bvt";
  {
    std::ofstream out(path, std::ios::binary);
    const auto bytes = withHeaderByte(6, 2);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  bv2kip_transfer_send receiver;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &receiver, TestNameTable()), kOpenReadFailed);
  EXPECT_EQ(receiver.get_font(), nullptr);
}

// A file written by an independent script from the layout's tables: old-form
// glyphs of both fonts, the encoding and information blocks.
TEST(BvtFile, ScriptWrittenFileReadsToTheScriptsValues) {
  const std::string path = ::testing::TempDir() + "script_kip.bvt";
  bool ran = false;
  const std::string printed =
      ::kip::testing::RunPythonScript(std::string("exec(open('") + KIP_BVT_SCRIPT + "').read())", {path}, &ran);
  ASSERT_TRUE(ran) << printed;
  const std::vector<uint8_t> bytes = ReadAll(path);
  Read r = ReadBytes(bytes);
  ASSERT_EQ(r.ok, 1);
  ASSERT_TRUE(r.second);
  std::istringstream lines(printed);
  std::string kind;
  int checked = 0;
  while (lines >> kind) {
    if (kind == "info") {
      std::string full;
      int em = 0, italic = 0;
      lines >> std::quoted(full) >> em >> italic;
      EXPECT_STREQ(r.first->info.fullName, full.c_str());
      EXPECT_EQ(r.first->info.unitsPerEm, em);
      EXPECT_DOUBLE_EQ(r.first->info.italicAngle, italic);
      ++checked;
    } else if (kind == "code") {
      int code = 0;
      std::string name;
      lines >> code >> name;
      EXPECT_STREQ(r.first->encoding->NameAt(code), name.c_str()) << code;
      ++checked;
    } else if (kind == "glyph") {
      int font = 0, index = 0, advance = 0;
      std::string name;
      lines >> font >> index >> name >> advance;
      const FONT* f = font == 0 ? r.first.get() : r.second.get();
      ASSERT_LT(index, f->GlyphCount());
      const GLYPH* g = f->GetGlyph(index);
      ASSERT_NE(g, nullptr);
      EXPECT_STREQ(g->GetName(), name.c_str());
      EXPECT_EQ(g->metrics[0].x, advance) << name;
      ++checked;
    } else {
      // The raw buffers of the old form.
      int font = 0, index = 0;
      lines >> font >> index;
      const FONT* f = font == 0 ? r.first.get() : r.second.get();
      const GLYPH* g = f->GetGlyph(index);
      ASSERT_NE(g, nullptr) << kind;
      int a = 0, b = 0, c = 0, d = 0;
      if (kind == "node") {
        int type = 0;
        lines >> a >> type >> b >> c;
        const NODE* node = g->GetNode(a);
        ASSERT_NE(node, nullptr) << a;
        EXPECT_EQ(node->Type(), type) << a;
        EXPECT_EQ(node->PointAt(1, 0, 0)->x, b) << a;
        EXPECT_EQ(node->PointAt(1, 0, 0)->y, c) << a;
      } else if (kind == "hstem") {
        lines >> a >> b;
        ASSERT_NE(g->hints, nullptr);
        bool found = false;
        for (int i = 0; i < g->hints->Horizontal().Count(); ++i)
          found |= g->hints->Horizontal().At(i)->position == a && g->hints->Horizontal().At(i)->width == b;
        EXPECT_TRUE(found) << a << " " << b;
      } else if (kind == "vguide") {
        lines >> a;
        ASSERT_NE(g->guides, nullptr);
        ASSERT_EQ(g->guides->Vertical().Count(), 1);
        EXPECT_EQ(g->guides->Vertical().At(0)->position, a);
        EXPECT_EQ(g->guides->Horizontal().Count(), 0);  // the short body was skipped
      } else if (kind == "repl") {
        lines >> a >> b;
        ASSERT_NE(g->hints, nullptr);
        bool found = false;
        for (int i = 0; i < g->hints->Replacement().Count(); ++i)
          found |= g->hints->Replacement().At(i)->kind == a && g->hints->Replacement().At(i)->index == b;
        EXPECT_TRUE(found) << a << " " << b;
      } else if (kind == "component") {
        double sx = 0, sy = 0;
        lines >> a >> b >> c >> sx >> sy;
        ASSERT_NE(g->components, nullptr);
        ASSERT_EQ(g->components->Count(), 1);  // the trailing piece was skipped
        const COMPONENT* k = g->components->At(0);
        EXPECT_EQ(k->glyph, a);
        EXPECT_EQ(k->offset[0], SPOINT(b, c));
        EXPECT_DOUBLE_EQ(k->scale[0][0], sx);
        EXPECT_DOUBLE_EQ(k->scale[0][1], sy);
      } else {
        ADD_FAILURE() << "unknown line " << kind;
      }
      (void)d;
      ++checked;
    }
  }
  EXPECT_GE(checked, 15);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The older file, written by an independent script from its tables.
TEST(BvaFile, ScriptWrittenFileReadsToTheScriptsValues) {
  const std::string path = ::testing::TempDir() + "script_kip.bva";
  bool ran = false;
  const std::string printed =
      ::kip::testing::RunPythonScript(std::string("exec(open('") + KIP_BVA_SCRIPT + "').read())", {path}, &ran);
  ASSERT_TRUE(ran) << printed;
  const std::vector<uint8_t> bytes = ReadAll(path);
  std::unique_ptr<FONT> font;
  ASSERT_EQ(ReadBvaFile(bytes.data(), bytes.size(), path.c_str(), &font), 1);
  std::istringstream lines(printed);
  std::string kind;
  int checked = 0;
  std::vector<int> hintSeen(8, 0);
  while (lines >> kind) {
    ++checked;
    if (kind == "info") {
      std::string full, copyright, description;
      lines >> std::quoted(full) >> std::quoted(copyright) >> std::quoted(description);
      EXPECT_STREQ(font->info.fullName, full.c_str());
      EXPECT_STREQ(font->info.copyright, copyright.c_str());
      EXPECT_STREQ(font->info.notice, description.c_str());
    } else if (kind == "blues") {
      std::string line;
      std::getline(lines, line);
      std::istringstream values(line);
      int v = 0, i = 0;
      while (values >> v) EXPECT_EQ(font->masters.Get(0).blueValues[i++], v);
      EXPECT_EQ(font->info.blueValueCount, i);
    } else if (kind == "snapsH") {
      std::string line;
      std::getline(lines, line);
      std::istringstream values(line);
      int v = 0, i = 0;
      while (values >> v) {
        EXPECT_EQ(font->masters.Get(0).stemSnapH[i], v);
        ASSERT_LT(i, font->tt.stemsH.Count());
        EXPECT_EQ(font->tt.stemsH.At(i)->width, v);
        EXPECT_EQ(std::string(font->tt.stemsH.At(i)->name), "Y: " + std::to_string(v));
        ++i;
      }
    } else if (kind == "glyph") {
      int index = 0, advance = 0, unicode = 0, nodes = 0, hints = 0, components = 0;
      std::string name;
      lines >> index >> name >> advance >> unicode >> nodes >> hints >> components;
      ASSERT_LT(index, font->GlyphCount());
      const GLYPH* g = font->GetGlyph(index);
      EXPECT_STREQ(g->GetName(), name.c_str());
      EXPECT_EQ(g->metrics[0].x, advance) << name;
      if (unicode >= 0) EXPECT_EQ(g->GetUnicode(0), static_cast<uint32_t>(unicode)) << name;
      EXPECT_EQ(g->Count(), nodes) << name;
      EXPECT_EQ(g->hints != nullptr ? g->hints->Horizontal().Count() : 0, hints) << name;
      EXPECT_EQ(g->components != nullptr ? g->components->Count() : 0, components) << name;
    } else if (kind == "node") {
      int glyph = 0, node = 0, x = 0, y = 0;
      lines >> glyph >> node >> x >> y;
      const NODE* n = font->GetGlyph(glyph)->GetNode(node);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->PointAt(1, 0, 0)->x, x) << node;
      EXPECT_EQ(n->PointAt(1, 0, 0)->y, y) << node;
    } else if (kind == "hint") {
      int glyph = 0, position = 0, width = 0;
      lines >> glyph >> position >> width;
      const int at = hintSeen[static_cast<size_t>(glyph)]++;
      const HINT* h = font->GetGlyph(glyph)->hints->Horizontal().At(at);
      EXPECT_EQ(h->position, position);
      EXPECT_EQ(h->width, width);
    } else if (kind == "kern") {
      int left = 0, right = 0, value = 0;
      lines >> left >> right >> value;
      const GLYPH* g = font->GetGlyph(left);
      const int pair = g->FindKernPair(right);
      ASSERT_GE(pair, 0);
      EXPECT_EQ(g->GetKernValue(pair, 0), value);
      EXPECT_EQ(g->KernPairCount(), 1);  // the pair read before the glyphs found none
    }
  }
  EXPECT_GE(checked, 10);
  // The component names its base by index once the glyphs are numbered.
  EXPECT_EQ(font->GetGlyph(1)->components->At(0)->glyph, 0);
  EXPECT_EQ(font->GetGlyph(1)->components->At(0)->offset[0], SPOINT(12, -3));

  // Opened by its ending through the dispatcher.
  bv2kip_transfer_send receiver;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &receiver, TestNameTable()), 0);
  ASSERT_NE(receiver.get_font(), nullptr);
  EXPECT_EQ(receiver.get_font()->GlyphCount(), 3);
}

// Older files put together record by record.
std::vector<uint8_t> Bva(const std::function<void(Records&)>& body, uint8_t version = 1) {
  Records f;
  f.bytes[0] = 0xFF;
  f.bytes[1] = 'N';
  f.bytes[2] = 'V';
  f.bytes[3] = 'S';
  f.bytes[4] = 10;
  f.bytes[5] = 13;
  f.bytes[6] = version;
  f.Start();
  body(f);
  return f.bytes;
}

std::vector<uint8_t> Items(std::initializer_list<std::array<int, 3>> items) {
  std::vector<uint8_t> out;
  for (const auto& [x, y, k] : items) {
    out.insert(out.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                           static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(k)});
  }
  return out;
}

TEST(BvaFile, OutlinesProgramsAndRefusals) {
  auto read = [](const std::vector<uint8_t>& bytes, std::unique_ptr<FONT>* font) {
    return ReadBvaFile(bytes.data(), bytes.size(), "t.bva", font);
  };
  auto glyph = [](Records& f, const std::vector<uint8_t>& outline, const std::vector<uint8_t>& program = {}) {
    f.Empty(259).Empty(1230).Short(1200, 65).Raw(1201, outline);
    if (!program.empty()) f.Raw(1290, program);
    f.Empty(1231).Empty(515);
  };
  auto piece = [](Records& f, uint16_t number, const std::vector<uint8_t>& items) {
    f.Empty(261).Empty(1305).Short(1300, number).Raw(1201, items).Empty(1306).Empty(517);
  };
  // A move, a line and a piece at the current point.
  {
    std::unique_ptr<FONT> font;
    ASSERT_EQ(read(Bva([&](Records& f) {
                piece(f, 0, Items({{5, 5, 0x00}}));
                glyph(f, Items({{10, 0, 0x10}, {20, 0, 0x00}, {0, 10, 0x50}}));
              }),
                   &font),
              1);
    const GLYPH* g = font->GetGlyph(0);
    ASSERT_EQ(g->Count(), 3);
    EXPECT_TRUE(g->GetNode(0)->IsMove());
    EXPECT_EQ(*g->GetNode(2)->PointAt(1, 0, 0), SPOINT(25, 5));
  }
  // Replacement program: {0, -4096} dropped, {0x1000, 3} a horizontal entry 2,
  // {0, -2} the group start at the node of point 2, negated.
  {
    std::unique_ptr<FONT> font;
    const std::vector<uint8_t> program = {0, 0, 0x00, 0xF0, 0x00, 0x10, 3, 0, 0, 0, 0xFE, 0xFF};
    ASSERT_EQ(read(Bva([&](Records& f) { glyph(f, Items({{0, 0, 0x10}, {1, 0, 0x41}, {2, 0, 0x42}, {3, 0, 0x43}}), program); }),
                   &font),
              1);
    const DYNARRAY<HINTREPL>& entries = font->GetGlyph(0)->hints->Replacement();
    ASSERT_EQ(entries.Count(), 2);
    EXPECT_EQ(entries.At(0)->kind, 1);
    EXPECT_EQ(entries.At(0)->index, 2);
    EXPECT_EQ(entries.At(1)->kind, 255);
    EXPECT_EQ(entries.At(1)->index, -1);
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case bad[] = {
      {"version 2", Bva([](Records&) {}, 2)},
      {"a bvt header", Records().Start().bytes},
      {"curve out of order", Bva([&](Records& f) { glyph(f, Items({{1, 0, 0x42}, {2, 0, 0x41}, {3, 0, 0x43}})); })},
      {"curve cut short", Bva([&](Records& f) { glyph(f, Items({{1, 0, 0x41}, {2, 0, 0x42}})); })},
      {"kind byte 0x60", Bva([&](Records& f) { glyph(f, Items({{1, 0, 0x60}})); })},
      {"kind 0x20", Bva([&](Records& f) { glyph(f, Items({{1, 0, 0x20}})); })},
      {"a piece referring to itself", Bva([&](Records& f) {
         piece(f, 3, Items({{3, 0, 0x50}}));
         glyph(f, Items({{3, 0, 0x50}}));
       })},
      {"a piece referring to a piece", Bva([&](Records& f) {
         piece(f, 3, Items({{4, 0, 0x50}}));
         piece(f, 4, Items({{1, 1, 0x00}}));
         glyph(f, Items({{3, 0, 0x50}}));
       })},
      {"piece number 1000", Bva([&](Records& f) { piece(f, 1000, Items({{1, 1, 0x00}})); })},
      {"a piece without a number", Bva([](Records& f) { f.Empty(261).Empty(1305).Raw(1201, {}).Empty(1306).Empty(517); })},
      {"glyph code 640", Bva([](Records& f) { f.Empty(259).Empty(1230).Short(1200, 640).Empty(1231).Empty(515); })},
      {"hint reference past the table",
       Bva([](Records& f) { f.Empty(259).Empty(1230).Short(1208, 1).Empty(1231).Empty(515); })},
      {"15 blue values", Bva([](Records& f) { f.Empty(258).Raw(1100, std::vector<uint8_t>(30, 0)).Empty(514); })},
      {"13 stem snaps", Bva([](Records& f) { f.Empty(258).Raw(1110, std::vector<uint8_t>(52, 0)).Empty(514); })},
      {"a kerning record of 5 bytes", Bva([](Records& f) { f.Raw(1400, {1, 0, 2, 0, 3}); })},
      {"a glyph without its end", Bva([](Records& f) { f.Empty(259).Empty(1230).Short(1200, 65); })},
  };
  for (const Case& c : bad) {
    std::unique_ptr<FONT> font;
    EXPECT_EQ(read(c.bytes, &font), 0) << c.what;
  }
}

}  // namespace
}  // namespace eng
