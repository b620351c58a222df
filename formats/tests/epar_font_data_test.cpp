// The font's licence abstract: the tag round-trips a document, an empty
// document removes it, a damaged tag reads as no abstract; SaveEPARFromFont
// writes nothing for a font without abstract, a new or empty file becomes
// an ".epar" file the licence library imports, and a file that is neither a
// font nor an ".epar" file is refused and left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kip/epar/manager.h"
#include "kip/formats/epar_font_data.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

class EPARFontDataTest : public FormatsTest {
 protected:
  void SetUp() override {
    FormatsTest::SetUp();
    dir_ = fs::temp_directory_path() / ("kip_epar_font_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    FormatsTest::TearDown();
  }
  static epar::SmartPtr<epar::Document> Abstract() {
    auto doc = epar::Document::Create();
    auto bold = epar::Section::Create(epar::kRecommendations, 2);
    bold->SetValue(3);
    bold->SetNumber(5 << 16);
    doc->AddSection(bold);
    auto url = epar::Section::Create(epar::kInformations, epar::kind::FULL_EULA_URL);
    url->SetString(epar::UString::FromUtf8("https://example.org/eula"), epar::kEnglish);
    doc->AddSection(url);
    return doc;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

void ExpectAbstract(const epar::SmartPtr<epar::Document>& doc) {
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->CountAllSections(), 2u);
  auto bold = doc->GetSection(epar::MakeKey(epar::kRecommendations, 2), 0);
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->GetValue(), 3);
  EXPECT_EQ(bold->GetNumber(), 5u << 16);
  auto url = doc->GetSection(epar::MakeKey(epar::kInformations, epar::kind::FULL_EULA_URL), 0);
  ASSERT_TRUE(url && url->GetString(epar::kEnglish));
  EXPECT_STREQ(url->GetString(epar::kEnglish)->Utf8(), "https://example.org/eula");
}

TEST_F(EPARFontDataTest, TheTagHoldsTheAbstract) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  EXPECT_EQ(LoadEPARDocumentRaw(font)->CountAllSections(), 0u);
  StoreEPARDocumentRaw(font, Abstract().Get());
  ExpectAbstract(LoadEPARDocumentRaw(font));
  StoreEPARDocumentRaw(font, epar::Document::Create().Get());
  EXPECT_FALSE(TagDictKnown(font, tag::EPAR)) << "no sections, no abstract";
  for (const char* damaged : {"ZZ12", "455", "00000000", "4G"}) {
    TagDictPutPSString(font, tag::EPAR, 0, damaged);
    EXPECT_EQ(LoadEPARDocumentRaw(font)->CountAllSections(), 0u) << damaged;
  }
  ObjectRelease(font);
}

TEST_F(EPARFontDataTest, SavingWritesTheAbstractOrRefusesClearly) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  FailFrame frame;
  // No abstract: nothing is written.
  SaveEPARFromFont(font, (dir_ / "none.epar").string());
  EXPECT_FALSE(fs::exists(dir_ / "none.epar"));
  StoreEPARDocumentRaw(font, Abstract().Get());
  // A new file and an empty one become ".epar" files.
  std::ofstream(dir_ / "empty.tmp").close();
  for (const char* name : {"new.epar", "empty.tmp"}) {
    SaveEPARFromFont(font, (dir_ / name).string());
    epar::SmartPtr<epar::Document> back;
    ASSERT_EQ(epar::EPARManager::Instance().ImportFile((dir_ / name).c_str(), &back), epar::kSuccess) << name;
    ExpectAbstract(back);
  }
  // Some other file: refused with the library's code, left alone.
  std::ofstream(dir_ / "notes.txt") << "not a font";
  const CaughtFailure f = CatchFailure([&] { SaveEPARFromFont(font, (dir_ / "notes.txt").string()); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailBadDocument);
  EXPECT_EQ(f.value, epar::kFileError);
  EXPECT_EQ(Slurp(dir_ / "notes.txt"), "not a font");
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip::testing
