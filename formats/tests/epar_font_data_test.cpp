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
#include "kip/formats/epar_flat.h"
#include "kip/formats/epar_font_data.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each one gets its own temp_ folder and
// the tests can use the same file names without meeting each other's files.
class EPARFontDataTest : public FormatsTest {
 protected:
  // The base class is set up first. A failed ASSERT in SetUp makes GoogleTest skip the test body,
  // so no test runs with an unusable folder in dir_.
  void SetUp() override {
    FormatsTest::SetUp();
    ASSERT_TRUE(temp_.ok());
    dir_ = temp_.path();
  }
  void TearDown() override {
    FormatsTest::TearDown();
  }
  // ExpectAbstract checks these same two sections figure by figure, so the two functions must
  // change together. Tests that add one more section to this document count on a total of 3.
  static epar::SmartPtr<epar::Document> Abstract() {
    auto doc = epar::Document::Create();
    auto bold = epar::Section::Create(epar::kRecommendations, 2);
    bold->SetValue(3);
    // 5 << 16 is 327680, whose low 16 bits are all zero, so a number cut to 16 bits on the way
    // would come back as 0 and be noticed.
    bold->SetNumber(5 << 16);
    doc->AddSection(bold);
    auto url = epar::Section::Create(epar::kInformations, epar::kind::FULL_EULA_URL);
    url->SetString(epar::UString::FromUtf8("https://example.org/eula"), epar::kEnglish);
    doc->AddSection(url);
    return doc;
  }
  // Binary mode keeps the bytes as they are on disk, which an exact comparison needs. A file that
  // cannot be opened gives an empty string, not an error.
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const ::kip::testing::TempFolder temp_{"kip_epar_font_"};
  fs::path dir_;
};

// The ASSERTs return from this helper only. After a fatal failure here the calling test still goes
// on with its next statement.
void ExpectAbstract(const epar::SmartPtr<epar::Document>& doc) {
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->CountAllSections(), 2u);
  auto bold = doc->GetSection(epar::MakeKey(epar::kRecommendations, 2), 0);
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->GetValue(), 3);
  EXPECT_EQ(bold->GetNumber(), 5u << 16);
  auto url = doc->GetSection(epar::MakeKey(epar::kInformations, epar::kind::FULL_EULA_URL), 0);
  // The document and its sections are checked before they are followed: url must exist before its
  // text is asked for, and the text must exist before Utf8() is called on it.
  ASSERT_TRUE(url && url->GetString(epar::kEnglish));
  EXPECT_STREQ(url->GetString(epar::kEnglish)->Utf8(), "https://example.org/eula");
}

TEST_F(EPARFontDataTest, TheTagHoldsTheAbstract) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  // A font without the tag must give an empty document, not a null one, since the result is used
  // at once.
  EXPECT_EQ(LoadEPARDocumentRaw(font)->CountAllSections(), 0u);
  // Get() passes a bare pointer to a temporary document, which stays alive only until the end of
  // this statement.
  StoreEPARDocumentRaw(font, Abstract().Get());
  ExpectAbstract(LoadEPARDocumentRaw(font));
  StoreEPARDocumentRaw(font, epar::Document::Create().Get());
  EXPECT_FALSE(TagDictKnown(font, tag::EPAR)) << "no sections, no abstract";
  // Each round puts its string under the same tag and must get back a document with no sections,
  // not a null pointer or a failure.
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
  // new.epar does not exist yet, while empty.tmp exists with no bytes and has another extension.
  // Both must import, so it is the lack of content that decides, not the name.
  for (const char* name : {"new.epar", "empty.tmp"}) {
    SaveEPARFromFont(font, (dir_ / name).string());
    epar::SmartPtr<epar::Document> back;
    ASSERT_EQ(epar::EPARManager::Instance().ImportFile((dir_ / name).c_str(), &back), epar::kSuccess) << name;
    ExpectAbstract(back);
  }
  // Some other file: refused with the library's code, left alone.
  std::ofstream(dir_ / "notes.txt") << "not a font";
  // CatchFailure turns the failure into a value that can be inspected: code holds the general kind
  // of failure, value the licence library's own result.
  const CaughtFailure f = CatchFailure([&] { SaveEPARFromFont(font, (dir_ / "notes.txt").string()); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailBadDocument);
  EXPECT_EQ(f.value, epar::kFileError);
  // The exact old content proves that the file was not truncated or partly written before it was
  // refused.
  EXPECT_EQ(Slurp(dir_ / "notes.txt"), "not a font");
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

constexpr uint32_t kUnits = epar::MakeKey(epar::kPermissions, epar::kind::LICENSING_UNITS);
constexpr uint32_t kFullURL = epar::MakeKey(epar::kInformations, epar::kind::FULL_EULA_URL);
constexpr uint32_t kRemoteURL = epar::MakeKey(epar::kInformations, epar::kind::REMOTE_EPAR_URL);

// The store's layout: four dictionaries, texts only for sections that have
// a non-empty one; loading gives the same sections in document order.
TEST_F(EPARFontDataTest, TheStoreHoldsEverySectionAndDropsEmptyTexts) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  auto doc = epar::Document::Create();
  // Each Row is both the input and the expected result. Its position matters: rows[i] is stored
  // under id i + 1 and must come back as section i.
  struct Row { uint32_t key; uint16_t value; uint32_t number; std::vector<std::pair<uint16_t, std::string>> texts; };
  // The rows cover no text at all, only an empty text, a text with a four-byte UTF-8 character,
  // and a filled text beside an empty one. 0xFFFFFFFF checks that a number keeps all 32 bits, even
  // if it passes through a signed type.
  const std::vector<Row> rows = {
      {kUnits, epar::value::UNIT_USERS, 5, {}},
      {kUnits, epar::value::UNIT_SERVERS, 0xFFFFFFFF, {{epar::kEnglish, ""}}},
      {kFullURL, 0, 0, {{epar::kEnglish, "https://example.org/eula"}, {1031, "Lizenz für \xF0\x9F\x98\x80"}}},
      {epar::MakeKey(epar::kRecommendations, 5), 3, 0x28000, {{1036, "é"}, {1041, ""}}},
  };
  for (const Row& r : rows) {
    auto section = epar::Section::CreateWithKey(r.key);
    section->SetValue(r.value);
    section->SetNumber(r.number);
    for (const auto& [language, text] : r.texts) section->SetString(epar::UString::FromUtf8(text.c_str()), language);
    doc->AddSection(section);
  }
  // The document comes first here and the font second, the reverse of StoreEPARDocumentRaw.
  StoreEPARDocument(doc, font);
  Obj store = TagDictGet(font, tag::EPAR);
  ASSERT_TRUE(store && ObjectIsKindOf(store, kClass_LODict));
  // Entry 4 of the store maps a section id to a dictionary of texts by language. Entry 1 maps the
  // same ids to the section keys, and entry 3 to the numbers.
  Obj texts = LODictGet(store, 4);
  std::vector<int32_t> withTexts;
  for (int32_t id = 1; id <= 4; ++id) {
    EXPECT_EQ(static_cast<uint32_t>(LLDictGet(LODictGet(store, 1), id)), rows[id - 1].key);
    if (LODictKnown(texts, id)) withTexts.push_back(id);
  }
  // Section 1 has no text and section 2 only an empty one, so neither has an entry. Section 4 has
  // one because of its French text, although its other text is empty.
  EXPECT_EQ(withTexts, (std::vector<int32_t>{3, 4}));
  EXPECT_FALSE(LODictKnown(LODictGet(texts, 4), 1041)) << "an empty text is not stored";

  auto back = LoadEPARDocumentRaw(font);
  // This has to be fatal, because the loop below indexes AllSections() by the rows' positions.
  ASSERT_EQ(back->CountAllSections(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const epar::Section* s = back->AllSections()[i];
    EXPECT_EQ(s->Key(), rows[i].key) << i;
    EXPECT_EQ(s->GetValue(), rows[i].value) << i;
    EXPECT_EQ(s->GetNumber(), rows[i].number) << i;
    size_t nonEmpty = 0;
    for (const auto& [language, text] : rows[i].texts) {
      if (text.empty()) continue;
      ++nonEmpty;
      ASSERT_TRUE(s->GetString(language)) << i << " " << language;
      EXPECT_EQ(std::string(s->GetString(language)->Utf8()), text);
    }
    // Comparing the count catches a language that should not be there, which the look-ups above
    // cannot see. The last row has two texts, one of them empty, so it must come back with 1.
    EXPECT_EQ(s->Strings().size(), nonEmpty) << i;
  }
  StoreEPARDocument(epar::Document::Create(), font);
  EXPECT_FALSE(TagDictKnown(font, tag::EPAR)) << "no sections, no store";
  ObjectRelease(font);
}

// A store the native document brings back damaged: each entry of the wrong
// class is skipped, the rest reads.
TEST_F(EPARFontDataTest, ADamagedStoreIsReadEntryByEntry) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  auto doc = epar::Document::Create();
  for (uint16_t value : {epar::value::UNIT_USERS, epar::value::UNIT_PRINTERS}) {
    auto s = epar::Section::CreateWithKey(kUnits);
    s->SetValue(value);
    s->SetNumber(value);
    s->SetString(epar::UString::FromUtf8("text"), epar::kEnglish);
    doc->AddSection(s);
  }
  StoreEPARDocument(doc, font);
  Obj store = TagDictGet(font, tag::EPAR);
  // One object serves as both wrong entries. The test gives up its reference after the second put,
  // yet the load below still reads the entries, so it relies on the dictionaries keeping the
  // object alive.
  Obj wrong = ObjectRetain(NewMStringValue("not a dictionary"));
  LODictPut(LODictGet(store, 4), 1, wrong);  // the first section's texts
  // This replaces the whole dictionary of numbers, not one entry, so the second section reads
  // number 0 although it was stored with UNIT_PRINTERS. Its value and text lie in other
  // dictionaries and survive.
  LODictPut(store, 3, wrong);                // every number
  ObjectRelease(wrong);
  auto back = LoadEPARDocumentRaw(font);
  ASSERT_EQ(back->CountAllSections(), 2u);
  EXPECT_FALSE(back->AllSections()[0]->HasStrings());
  EXPECT_TRUE(back->AllSections()[1]->GetString(epar::kEnglish));
  EXPECT_EQ(back->AllSections()[1]->GetValue(), epar::value::UNIT_PRINTERS);
  EXPECT_EQ(back->AllSections()[1]->GetNumber(), 0u);
  // Without its section list the store holds nothing.
  LODictRemove(store, 1);
  EXPECT_EQ(LoadEPARDocumentRaw(font)->CountAllSections(), 0u);
  ObjectRelease(font);
}

// Imports: an ".epar" file replaces the abstract (its remote address is
// only kept, never fetched); a font without abstract, a text file, an
// empty file and a missing one leave the font's abstract and answer why.
TEST_F(EPARFontDataTest, ImportsReplaceTheAbstractOrLeaveItWithACode) {
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  auto remote = Abstract();
  auto url = epar::Section::CreateWithKey(kRemoteURL);
  url->SetString(epar::UString::FromUtf8("http://127.0.0.1:9/none.epar"), epar::kEnglish);
  remote->AddSection(url);
  const std::string epar = (dir_ / "remote.epar").string();
  // The local string epar has the same name as the namespace. This compiles because a name before
  // :: is looked up among namespaces, types and templates only; the plain epar in the import call
  // below is the string.
  ASSERT_EQ(epar::EPARManager::Instance().WriteToFile(epar.c_str(), remote, nullptr), epar::kSuccess);
  EXPECT_EQ(ImportEPARIntoFont(font, epar), 0);
  auto stored = LoadEPARDocumentRaw(font);
  EXPECT_EQ(stored->CountAllSections(), 3u);
  EXPECT_EQ(RemoteEPARURL(stored), "http://127.0.0.1:9/none.epar");

  std::ofstream(dir_ / "notes.txt") << "plain text";
  std::ofstream(dir_ / "empty.epar").close();
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  // A path converts to std::string without a call to string() only where its native characters are
  // char, as on POSIX systems.
  const std::string font_without = dir_ / "plain.ttf";
  fs::copy_file(dejavu, font_without);
  for (const std::string& path : {(dir_ / "notes.txt").string(), (dir_ / "empty.epar").string(),
                                  (dir_ / "missing.epar").string(), font_without}) {
    EXPECT_NE(ImportEPARIntoFont(font, path), 0) << path;
    // The count must still be 3 after each refused file, so the old abstract may not be cleared
    // before the new one has been read successfully.
    EXPECT_EQ(LoadEPARDocumentRaw(font)->CountAllSections(), 3u) << path;
  }
  EXPECT_EQ(ImportEPARIntoFont(font, font_without), epar::kNoEPARTable);
  // Opened fonts: a damaged abstract is one report line, none for a font without one.
  static std::vector<std::string> lines;
  // The list is static so that the lambda can use it without a capture. It therefore outlives the
  // test and has to be emptied in case the test runs again in the same process.
  lines.clear();
  SetEPARReportRoutine([](const std::string& line) { lines.push_back(line); });
  EXPECT_NE(LoadEPARIntoFont(font, (dir_ / "notes.txt").string()), 0);
  // This call also answers a nonzero code but must add no line, so a report cannot depend on the
  // code being nonzero alone.
  EXPECT_EQ(LoadEPARIntoFont(font, font_without), epar::kNoEPARTable);
  // Without this reset, later loads in the same process would go on adding lines to this test's
  // list.
  SetEPARReportRoutine(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("notes.txt could not be read"), std::string::npos);
  ObjectRelease(font);
}

// The working document's look-ups and edits.
TEST_F(EPARFontDataTest, QuerySetAndRemoveWorkOnTheWorkingDocument) {
  EPARWorkingDocumentScope scope;
  // EPARWorkingDocument() gives something that can be assigned to. The query, set and remove calls
  // below take no document and work on the one placed here, so this must come first.
  EPARWorkingDocument() = epar::Document::Create();
  uint16_t value = 9;
  uint32_t number = 9;
  int32_t minimum = 0, maximum = 0;
  std::string text = "x";
  // The variables start with values that differ from the expected ones, so the checks prove that a
  // miss clears value, number and text. The limits are filled in even though no section was found.
  EXPECT_FALSE(EPARQuery(kUnits, epar::value::UNIT_USERS, &value, &number, &minimum, &maximum, &text));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(text, "");
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(maximum, 64000);

  EPARSetEntry(kUnits, epar::value::UNIT_USERS, 25, "twenty-five");
  EPARSetEntry(kFullURL, 0, 0, "https://example.org/eula");
  // 300 bytes of two-byte characters: cut before 260 at a character boundary.
  std::string long_text;
  for (int i = 0; i < 150; ++i) long_text += "\xC3\xA9";
  EPARSetEntry(kRemoteURL, 0, 0, long_text.c_str());
  EXPECT_TRUE(EPARQuery(kUnits, epar::value::UNIT_USERS, &value, &number, nullptr, nullptr, &text));
  EXPECT_EQ(value, epar::value::UNIT_USERS);
  EXPECT_EQ(number, 25u);
  EXPECT_EQ(text, "twenty-five");
  EXPECT_TRUE(EPARQuery(kRemoteURL, 0, nullptr, nullptr, nullptr, nullptr, &text));
  // CutUtf8 leaves room for a terminator, so a limit of 260 allows at most 259 bytes. Byte 259
  // would be the first half of a two-byte character, so the cut moves back to 258 bytes, which is
  // 129 characters.
  EXPECT_EQ(text.size(), 258u);
  EXPECT_EQ(text, long_text.substr(0, 258));

  EPARSetEntry(kFullURL, 0, 0, "");
  auto url = EPARWorkingDocument()->GetSection(kFullURL, 0);
  ASSERT_TRUE(url) << "an empty text keeps the section";
  EXPECT_FALSE(url->GetString(epar::kEnglish));
  // The text takes part in the match: the same key and value with another text remove nothing.
  EPARRemoveEntry(kUnits, epar::value::UNIT_USERS, "other text");
  EXPECT_EQ(EPARWorkingDocument()->CountSections(kUnits), 1u);
  EPARRemoveEntry(kUnits, epar::value::UNIT_USERS, "twenty-five");
  EXPECT_EQ(EPARWorkingDocument()->CountSections(kUnits), 0u);

  EXPECT_EQ(CutUtf8("abc", 4), "abc");
  EXPECT_EQ(CutUtf8("abcd", 4), "abc");
  // The string has 6 bytes and a limit of 5 allows 4. That would keep two of the last character's
  // four bytes, so the whole character goes and "ab" remains.
  EXPECT_EQ(CutUtf8("ab\xF0\x9F\x98\x80", 5), "ab");
  EXPECT_EQ(CutUtf8("x", 0), "");
}

// user carries the address of the caller's int, so that int must live until the enumeration has
// returned.
bool CountTexts(epar::Section*, uint16_t, const char16_t*, intptr_t user) {
  ++*reinterpret_cast<int*>(user);
  return true;
}

// The plain-function face and the embedding conversions.
TEST_F(EPARFontDataTest, FlatFunctionsAnswerTheirCodes) {
  epar::Document* doc = nullptr;
  ASSERT_EQ(EPARNewDocument(&doc), 0);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->RefCount(), 1u);
  // Kind 5 comes twice so that the counts and the look-up by index below have two sections under
  // one key.
  for (uint16_t kind : {5, 5, 6}) {
    epar::Section* section = nullptr;
    ASSERT_EQ(EPARCreateSection(epar::MakeKey(epar::kRecommendations, kind), &section), 0);
    EXPECT_EQ(EPARSetValue(section, kind), 0);
    EXPECT_EQ(EPARSetString(section, u"0123456789", epar::kEnglish), 0);
    EXPECT_EQ(EPARAddSection(doc, section), 0);
    EXPECT_EQ(EPARAddSection(doc, section), 8) << "already held";
    // This gives up the caller's reference and clears the pointer. The section is still found
    // through the document later, so the document holds its own reference.
    EXPECT_EQ(EPARReleaseSection(&section), 0);
    EXPECT_EQ(section, nullptr);
  }
  uint32_t count = 0;
  // A key whose low 16 bits are zero counts every kind in its group: kinds 5, 5 and 6 make 3. With
  // 0x20005 only the two of kind 5 count, and a key of 0, used further down, counts the whole
  // document.
  EXPECT_EQ(EPARCountSections(doc, 0x20000, &count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(EPARCountSections(doc, 0x20005, &count), 0);
  EXPECT_EQ(count, 2u);
  epar::Section* found = nullptr;
  EXPECT_EQ(EPARGetSection(doc, &found, 0x20005, 1), 0);
  // The buffer starts without a zero, so the terminator has to come from the call. Of the ten
  // characters three fit beside it, and the shortened text still answers 0.
  char16_t buffer[4] = {1, 1, 1, 1};
  EXPECT_EQ(EPARGetString(found, buffer, 4, epar::kEnglish), 0);
  EXPECT_EQ(std::u16string(buffer), u"012");
  EXPECT_EQ(EPARGetString(found, buffer, 4, 1031), 1);
  // A missing language gives different codes: 1 when its text is read, 5 when it is removed.
  EXPECT_EQ(EPARRemoveString(found, 1031), 5);
  int texts = 0;
  EXPECT_EQ(EPAREnumerateStrings(found, &CountTexts, reinterpret_cast<intptr_t>(&texts)), 0);
  EXPECT_EQ(texts, 1);
  // A kind that is not there and an index past the two sections of kind 5 both answer 4, while a
  // null document or section answers 1.
  EXPECT_EQ(EPARFindSection(doc, &found, 0x20007, 0), 4);
  EXPECT_EQ(EPARGetSection(doc, &found, 0x20005, 5), 4);
  EXPECT_EQ(EPARGetSection(nullptr, &found, 0x20005, 0), 1);
  EXPECT_EQ(EPARSetNumber(nullptr, 1), 1);
  EXPECT_EQ(EPARRemoveAllSections(doc, 0x20005), 0);
  EXPECT_EQ(EPARCountSections(doc, 0, &count), 0);
  EXPECT_EQ(count, 1u);
  uint8_t* bytes = nullptr;
  size_t size = 0;
  EXPECT_EQ(EPARWriteMemory(&bytes, doc, nullptr, &size), 0);
  epar::Document* copy = nullptr;
  EXPECT_EQ(EPARImportMemory(bytes, size, &copy), 0);
  // The buffer comes from EPARWriteMemory and goes back with its size, only after the import has
  // read it. The call clears the pointer, and the copy is still used afterwards.
  EXPECT_EQ(EPARFreeBuffer(reinterpret_cast<void**>(&bytes), size), 0);
  EXPECT_EQ(bytes, nullptr);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->CountAllSections(), 1u);
  EXPECT_EQ(EPARReleaseDocument(&copy), 0);
  EXPECT_EQ(EPARReleaseDocument(&doc), 0);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(EPARReleaseDocument(nullptr), 1);

  // Bit 0x0002 wins over 0x0004, so 0x0006 gives 4 just as 0x0002 does. In 0x10000 the only set
  // bit lies above the low 16 and is ignored, so it gives 3 like 0.
  const std::vector<std::pair<uint32_t, int32_t>> choices = {
      {0x0006, 4}, {0x0100, 1}, {0x0004, 1}, {0x0008, 2}, {0x0000, 3}, {0x0002, 4}, {0x10000, 3}};
  for (const auto& [fsType, choice] : choices) EXPECT_EQ(FsTypeToEmbeddingChoice(fsType), choice) << fsType;
  // Choices outside 1 to 4 give 0, the same as choice 3. The way back does not restore every
  // fsType: 0x0006 becomes choice 4 and then 2, and 0x0100 becomes choice 1 and then 4.
  const std::vector<std::pair<int32_t, uint16_t>> bits = {{1, 4}, {2, 8}, {3, 0}, {4, 2}, {0, 0}, {5, 0}};
  for (const auto& [choice, fsType] : bits) EXPECT_EQ(EmbeddingChoiceToFsType(choice), fsType) << choice;
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// The abstract as the generators put it into a finished TrueType and
// OpenType-CFF font: fontTools loads the result with its checksums checked,
// every other table is byte-identical to the font without abstract, OTS
// accepts it, and the licence library imports the stored document.
TEST_F(EPARFontDataTest, AFinishedFontGetsTheAbstractAndKeepsEveryOtherTable) {
  std::string dejavu, nimbus, ots;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  auto abstract = Abstract();
  auto units = epar::Section::CreateWithKey(kUnits);
  units->SetValue(epar::value::UNIT_USERS);
  units->SetNumber(25);
  units->SetString(epar::UString::FromUtf8("Benutzer"), 1031);
  abstract->AddSection(units);
  StoreEPARDocument(abstract, font);
  for (const std::string& source : {dejavu, nimbus}) {
    // Keeping the source's extension gives the TrueType and the CFF result separate files.
    const std::string out = (dir_ / ("out" + fs::path(source).extension().string())).string();
    // Only the copy is changed. The source has to stay as it was, because the script compares the
    // two files.
    fs::copy_file(source, out, fs::copy_options::overwrite_existing);
    SaveEPARFromFont(font, out);
    epar::SmartPtr<epar::Document> back;
    ASSERT_EQ(epar::EPARManager::Instance().ImportFile(out.c_str(), &back), epar::kSuccess) << source;
    ASSERT_EQ(back->CountAllSections(), 3u);
    auto users = back->FindSection(kUnits, epar::value::UNIT_USERS, nullptr);
    ASSERT_TRUE(users && users->GetString(1031));
    EXPECT_STREQ(users->GetString(1031)->Utf8(), "Benutzer");
    bool same = false;
    // Bytes 8 to 11 of head are left out because they hold the checksum adjustment for the whole
    // file, which changes when a table is added. GlyphOrder is skipped because fontTools makes it
    // up and the file has no such table. A failed assert ends the script with an error, and its
    // output is shown as the reason.
    const std::string answer = RunPythonScript(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "a = TTFont(sys.argv[1], checkChecksums=2)\n"
        "b = TTFont(sys.argv[2], checkChecksums=2)\n"
        "assert 'EPAR' in b and 'EPAR' not in a\n"
        "for tag in a.keys():\n"
        "    if tag == 'GlyphOrder': continue\n"
        "    if tag == 'head':\n"
        "        x, y = a.reader['head'], b.reader['head']\n"
        "        assert x[:8] + x[12:] == y[:8] + y[12:], tag\n"
        "    else:\n"
        "        assert a.reader[tag] == b.reader[tag], tag\n"
        "print('same')\n",
        {source, out}, &same);
    EXPECT_TRUE(same) << answer;
    bool sane = false;
    // Only the checker's verdict and messages matter, so the font it writes goes to /dev/null.
    const std::string said = RunCommand(ots + " '" + out + "' /dev/null", &sane);
    EXPECT_TRUE(sane) << said;
  }
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip::testing
