// The licence warnings' texts from the abstract, the choice of warning and
// the fonts already considered: the texts of a table of abstracts, the
// warning of a real font copy with an 'EPAR' table (made by the road's
// fixture script), damaged tables warn nothing, glyph warnings once per font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kip/epar/manager.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/epar_warnings.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;
using epar::MakeKey;

// One section of an abstract as the tests write it. A null english leaves the section without any
// string, which is not the same as giving it an empty one.
struct Entry {
  uint32_t key;
  uint16_t value;
  uint32_t number;
  const char* english;
};

// Sections are added in the order of the entries and keys may repeat, so one abstract can carry
// two licensing units or several conversions; that order is also the order in which such repeated
// kinds appear in the text.
epar::SmartPtr<epar::Document> DocumentOf(const std::vector<Entry>& entries) {
  auto doc = epar::Document::Create();
  for (const Entry& e : entries) {
    auto s = epar::Section::CreateWithKey(e.key);
    s->SetValue(e.value);
    s->SetNumber(e.number);
    if (e.english) s->SetString(epar::UString::FromUtf8(e.english), epar::kEnglish);
    doc->AddSection(s);
  }
  return doc;
}

constexpr uint32_t P(uint16_t kind) { return MakeKey(epar::kPermissions, kind); }
constexpr uint32_t I(uint16_t kind) { return MakeKey(epar::kInformations, kind); }
namespace k = epar::kind;
namespace v = epar::value;

class EPARWarningsTest : public FormatsTest {
 protected:
  // Both accessors hand out references to state that outlives a test. The last test leaves the
  // warnings switched off and a failed assertion can leave a working document behind, so both are
  // put back here before the base class tears down.
  void TearDown() override {
    EPARWorkingDocument() = nullptr;
    EULAWarningsEnabled() = true;
    FormatsTest::TearDown();
  }
};

TEST_F(EPARWarningsTest, TheFontWarningTextFollowsTheAbstract) {
  const std::string refs = "Please consult the full EULA (U) for details.\n";
  // Blank lines belong to the layout: with only a EULA address the text still opens with two line
  // ends, and a licence sentence brings two more. A count of 0xFFFFFFFF gives no sentence, and a
  // missing address leaves two spaces after "EULA". In the last case the first unconditional ALL
  // ends the conversions without a line of its own, and sharing is printed before transfer
  // although the table has them the other way round.
  const std::vector<std::pair<std::vector<Entry>, std::string>> cases = {
      {{{I(k::FULL_EULA_URL), 0, 0, "U"}}, "\n\n" + refs},
      {{{P(k::LICENSING_UNITS), v::UNIT_USERS, 5, nullptr},
        {P(k::LICENSING_UNITS), v::UNIT_WORKSTATIONS, 1, nullptr},
        {P(k::SITE), v::SITE_ORGANIZATION, 0, "O"},
        {I(k::FULL_EULA_URL), 0, 0, "U"}},
       "This font is licensed for 5 users, 1 workstation at O.\n\n\n\n" + refs},
      {{{P(k::LICENSING_UNITS), v::UNIT_SERVERS, 0xFFFFFFFF, nullptr}, {I(k::FULL_EULA_URL), 0, 0, "U"}},
       "\n\n" + refs},
      {{{P(k::SITE), v::SITE_ADDRESS, 0, "Main Street"}},
       "This font is licensed for Main Street.\n\n\n\nPlease consult the full EULA  for details.\n"},
      {{{P(k::DOCUMENT_EMBEDDING), v::NONE, 0, nullptr},
        {P(k::VIDEO_EMBEDDING), v::EMBED_PRINT_AND_REVIEW, 0, nullptr},
        {P(k::CONVERSION), v::ALLOWED_COND, 0, "Type 1"},
        {P(k::CONVERSION), v::NONE, 0, "bitmaps"},
        {P(k::CONVERSION), v::ALL, 0, nullptr},
        {P(k::CONVERSION), v::ALL, 0, "never reached"},
        {P(k::MODIFICATION), v::DISALLOWED_COND, 0, nullptr},
        {P(k::LICENSE_TRANSFER), v::ALL, 0, nullptr},
        {P(k::SHARING), v::NONE, 0, nullptr},
        {I(k::FULL_EULA_URL), 0, 0, "U"},
        {I(k::LICENSE_UPGRADE_URL), 0, 0, "V"}},
       "No embedding is allowed for Document.\nPrint/Preview embedding is allowed for Video.\n\n"
       "This font may with conditions be converted to Type 1.\nThis font may not be converted to bitmaps.\n\n"
       "This font may not with conditions be modified.\nThis font may not be shared.\n"
       "The license for this font may be transferred.\n\n"
       "Please consult the full EULA (U) for details and (V) for license upgrade information.\n"},
  };
  // FontWarningText takes no argument and reads the working document, so each case has to put its
  // own there first.
  for (const auto& [entries, expected] : cases) {
    EPARWorkingDocument() = DocumentOf(entries);
    EXPECT_EQ(FontWarningText(), expected);
  }
  // The glyph text looks at the modification permission and says "edited" where the font text says
  // "modified".
  EPARWorkingDocument() = DocumentOf({{P(k::MODIFICATION), v::NONE, 0, nullptr}, {I(k::FULL_EULA_URL), 0, 0, "U"}});
  EXPECT_EQ(GlyphWarningText(), "This font may not be edited.\n\n" + refs);
  // Without a modification section the glyph text is empty even though a EULA address is present;
  // the font text would still print the reference.
  EPARWorkingDocument() = DocumentOf({{I(k::FULL_EULA_URL), 0, 0, "U"}});
  EXPECT_EQ(GlyphWarningText(), "");
  // No document at all gives an empty string, not the bare line ends of an abstract with nothing
  // to say.
  EPARWorkingDocument() = nullptr;
  EXPECT_EQ(FontWarningText(), "");
}

TEST_F(EPARWarningsTest, GlyphWarningsComeOncePerFontUntilItsWindowIsFreed) {
  Obj restricted = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  Obj open = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  // Here the abstract is stored with the font instead of being set as the working document;
  // PrepareLicenceWarning has to find it from the font.
  StoreEPARDocument(DocumentOf({{P(k::MODIFICATION), v::ALLOWED_COND, 0, nullptr}}), restricted);
  StoreEPARDocument(DocumentOf({{P(k::MODIFICATION), v::ALL, 0, nullptr}}), open);
  LicenceWarning w;
  // This refused call must come first: the success after it shows that a window of another kind
  // does not use up the font's one glyph warning.
  EXPECT_FALSE(PrepareLicenceWarning(restricted, "", false, false, &w)) << "not a glyph window";
  EXPECT_TRUE(PrepareLicenceWarning(restricted, "", false, true, &w));
  // Templates are compared by address, so the warning must point at the shared template and not at
  // a copy.
  EXPECT_EQ(w.layout, &GlyphWarningTemplate());
  EXPECT_EQ(w.text, "This font may with conditions be edited.\n\nPlease consult the full EULA  for details.\n");
  EXPECT_TRUE(w.caption.empty());
  EXPECT_FALSE(PrepareLicenceWarning(restricted, "", false, true, &w)) << "the second glyph";
  // A font that allows all modification gives no warning, yet it is recorded like one that did, so
  // its abstract need not be looked at for the next glyph.
  EXPECT_FALSE(PrepareLicenceWarning(open, "", false, true, &w));
  EXPECT_TRUE(WarnedFontsContain(open)) << "considered once";
  EXPECT_FALSE(EPARWorkingDocument()) << "reset after every warning";
  ForgetWarnedFont(restricted);
  ForgetWarnedFont(open);
  EXPECT_TRUE(PrepareLicenceWarning(restricted, "", false, true, &w)) << "again after its window was freed";
  // The call above recorded the font again, so the record is removed before the test gives up its
  // reference.
  ForgetWarnedFont(restricted);
  ObjectRelease(restricted);
  ObjectRelease(open);
}

TEST_F(EPARWarningsTest, OpeningALicensedCopyWarnsWithItsTextAndCaption) {
  std::string dejavu, nimbus;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const ::kip::testing::TempFolder folder("kip_epar_warn_");
  ASSERT_TRUE(folder.ok());
  const fs::path dir = folder.path();
  bool made = false;
  RunCommand(std::string(Python()) + " '" KIP_SOURCE_DIR "/program/road/make_licensed_fonts.py' '" + dir.string() +
                 "' '" + dejavu + "' '" + nimbus + "'",
             &made);
  // Stops here if the script failed, since everything below reads the files it makes.
  ASSERT_TRUE(made);
  const std::string text =
      "This font is licensed for 5 users, 1 workstation at O.\n\n\nThis font may not be modified.\n\n"
      "Please consult the full EULA (https://example.org/eula) for details.\n";
  // The TrueType and the OpenType copy must give the same text. No font object is passed, so the
  // abstract comes from the file at the path.
  for (const char* name : {"DejaVuSans-Licensed.ttf", "NimbusSans-Licensed.otf"}) {
    LicenceWarning w;
    ASSERT_TRUE(PrepareLicenceWarning(nullptr, (dir / name).string(), true, false, &w)) << name;
    EXPECT_EQ(w.layout, &FontWarningTemplate());
    EXPECT_EQ(w.text, text) << name;
    EXPECT_FALSE(EPARWorkingDocument());
  }
  LicenceWarning w;
  ASSERT_TRUE(PrepareLicenceWarning(nullptr, (dir / "DejaVuSans-Licensed.ttf").string(), true, false, &w));
  EXPECT_EQ(w.caption,
            "DejaVu Sans,  Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved.\nCopyright (c) 2006 by "
            "Tavmjong Bah. All Rights Reserved.\nDejaVu changes are in public domain\n");
  // Damaged tables, a font without abstract and dropped files warn nothing.
  std::ifstream in(dir / "DejaVuSans-Licensed.ttf", std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  const size_t at = bytes.find("EPAR");
  ASSERT_NE(at, std::string::npos);
  // The directory record's length: cut to 10 bytes, then one past the file.
  for (uint32_t length : {10u, 0x7FFFFFF0u}) {
    // Each pass starts from the intact bytes, so only one length is wrong at a time.
    std::string damaged = bytes;
    // An sfnt directory record holds tag, checksum, offset and length, four bytes each, so the
    // length starts 12 bytes after the tag. It is big-endian: 10 is written as 00 00 00 0A and
    // 0x7FFFFFF0 as 7F FF FF F0.
    for (int i = 0; i < 4; ++i) damaged[at + 12 + i] = static_cast<char>(length >> (24 - 8 * i));
    // The unnamed stream closes at the end of the statement, so the whole file is on disk before
    // the next line reads it.
    std::ofstream(dir / "damaged.ttf", std::ios::binary) << damaged;
    EXPECT_FALSE(PrepareLicenceWarning(nullptr, (dir / "damaged.ttf").string(), true, false, &w)) << length;
  }
  EXPECT_FALSE(PrepareLicenceWarning(nullptr, dejavu, true, false, &w));
  // The same file warned above, so only the switch can make the difference.
  EULAWarningsEnabled() = false;
  EXPECT_FALSE(PrepareLicenceWarning(nullptr, (dir / "DejaVuSans-Licensed.ttf").string(), true, false, &w));

  // The caption's notice: the word is not given twice.
  std::string name, notice;
  // 40 bytes hold the 12-byte sfnt header, one 16-byte record and 12 bytes of the next, so the
  // directory breaks off just before a length and the read must fail.
  EXPECT_FALSE(SfntNameAndNotice(reinterpret_cast<const uint8_t*>(bytes.data()), 40, &name, &notice));
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  TagDictPutPSString(font, tag::name, 0, "Sample");
  // Without a notice the caption is the bare name, with no comma.
  EXPECT_EQ(FontWarningCaption(font, ""), "Sample");
  Obj copyright = Send<sel::New_t>(kClass_LODict);
  TagDictPutObj(font, tag::Copyright, kTagPutAdopt, copyright);
  Obj s = ObjectRetain(NewMStringValue("2026 Someone"));
  // The dictionary is filled after it went into the font, so the caption below sees the notice
  // only if the font holds this very object.
  LODictPut(copyright, 2, s);
  ObjectRelease(s);
  EXPECT_EQ(FontWarningCaption(font, ""), "Sample, copyright 2026 Someone");
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip::testing
