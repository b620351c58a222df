// Saving native documents: the temporary file beside the document and the one
// rename, reopening what was saved, and every failure leaving the old file as
// it was with no temporary file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kip/formats/epar_font_data.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

// Saves documents into a temporary folder made for each test, then checks what is on disk, which
// failure came back and what the document knows about its file. A hook stands in for the save
// dialog and answers from the globals here, which SetUp resets before each test. A first
// successful save gives the document its file, so later saves write there without asking; tests
// about replacing a file start that way. Reopen and Bytes complete the round trip by reading a
// saved file and writing the result to memory for a byte comparison. Hooks and services are
// global, so they have to be put back before the next test.
std::string gChosen;
bool gCancel = false;
// Counts the times the dialog was asked, cancelled ones included.
int gPrompts = 0;
std::vector<std::string> gRecent;
// Global because the hook that uses it is a lambda without captures; the test has to set it before
// the save runs.
PathService* gReadOnly = nullptr;

// On cancel it returns false and leaves the chosen path unwritten.
bool AnswerSaveDialog(Obj, const std::string&, std::string* chosen) {
  ++gPrompts;
  if (gCancel) return false;
  *chosen = gChosen;
  return true;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty saved
// bytes also fails when the file is gone.
std::string SlurpNativeSave(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names in the folder other than the document files the test made.
std::vector<std::string> TempFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    // A prefix test: rfind from position 0 can match only at the start. A document that is itself
    // named dbt0.tmp is listed as well.
    if (n.rfind("dbt", 0) == 0) names.push_back(n);
  }
  return names;
}

class NativeSaveTest : public FormatsTest {
 protected:
  static void SetUpTestSuite() {
    FormatsTest::SetUpTestSuite();
    InitDocumentFiler();  // lives for the program
  }
  void SetUp() override {
    FormatsTest::SetUp();
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/kipsaveXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    gChosen = dir_ + "/Sample.kip";
    gCancel = false;
    gPrompts = 0;
    gRecent.clear();
    NativeSaveHooks hooks;
    hooks.showSaveFontDialog = &AnswerSaveDialog;
    hooks.appendRecent = [](const std::string& path) { gRecent.push_back(path); };
    // Installed before any save can run, so that no test reaches a real dialog.
    SetNativeSaveHooks(hooks);
    SetModelServices(&services_);
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
  }
  // Undoes each global setting a test may have left behind, including a limit on temporary names,
  // and removes the folder last, with the error-code overload so that a failed removal does not
  // throw.
  void TearDown() override {
    SetNativeSaveHooks({});
    SetNativeTempCandidatesForTesting(0);
    SetModelServices(nullptr);
    ObjectRelease(doc_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    FormatsTest::TearDown();
  }

  // Returns the failure as a value, so that tests can look at the disk after a save that went
  // wrong. With saveAs the dialog is asked even if the document has a file.
  CaughtFailure Save(bool saveAs = false) {
    return CatchFailure([&] { FontRW::FontWriteDB(font_, saveAs); });
  }

  // The root read back from a saved file (retained once).
  static Obj Reopen(const std::string& path) {
    Obj stream = ObjectRetain(NewFileStreamForPath(path));
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    Obj root = FontRW::FontRead(stream);
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(stream);
    // The stream is already closed and released here, so the root has to stand on its own; the
    // caller releases it.
    return root;
  }

  // Writes the document to memory with the plain writer, without temporary file or rename. The
  // bytes are copied into the string before the stream that owns them is released.
  static std::string Bytes(Obj doc) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    FontRW::FontWrite(doc, heap, 0);
    std::string bytes(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
    ObjectRelease(heap);
    return bytes;
  }

  std::string dir_;
  DefaultModelServices services_;
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
};

TEST_F(NativeSaveTest, FirstSaveAsksThenSavesReplaceTheFileThroughATemporary) {
  // A width that can be recognised in the reopened document at the end.
  TagDictPutLong(font_, tag::width, 0, 77);
  DocMakeDirty(doc_, true);
  const CaughtFailure saved = Save();
  ASSERT_FALSE(saved.failed) << saved.code << " " << saved.value;
  EXPECT_EQ(gPrompts, 1) << "a document without a file asks for one";
  const std::string path = gChosen;
  ASSERT_TRUE(fs::exists(path));
  EXPECT_FALSE(DocIsDirty(doc_));
  EXPECT_TRUE(DocIsSaved(doc_));
  EXPECT_EQ(gRecent, std::vector<std::string>{path});
  // The tag that names the temporary file is gone after a successful save; a tag left behind would
  // make the next save delete that file.
  EXPECT_FALSE(TagDictGet(doc_, tag::tempfile));
  const std::string first = SlurpNativeSave(path);

  ::chmod(path.c_str(), 0640);
  struct stat before {};
  ::stat(path.c_str(), &before);
  const CaughtFailure again = Save();
  ASSERT_FALSE(again.failed) << again.code << " " << again.value;
  EXPECT_EQ(gPrompts, 1) << "a saved document is written to its file";
  struct stat after {};
  ::stat(path.c_str(), &after);
  // Writing into the existing file would keep its inode number; a new file renamed over it brings
  // its own.
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a rename, never written in place";
  // The mask leaves out the file type bits that st_mode also carries, so only the permission bits
  // are compared.
  EXPECT_EQ(after.st_mode & 07777, 0640u) << "the old file's mode is kept";
  EXPECT_EQ(SlurpNativeSave(path), first) << "a second save of the same document is byte-identical";
  EXPECT_TRUE(TempFilesIn(dir_).empty());

  // Reopened: the document read equals the one saved.
  Obj root = Reopen(path);
  ASSERT_TRUE(root);
  EXPECT_TRUE(ObjectIsKindOf(root, kClass_KipDoc));
  // Comparing the written bytes covers all that the writer puts out, not just the width checked
  // below.
  EXPECT_EQ(Bytes(root), first);
  EXPECT_EQ(TagDictGetLong(TagDictGet(root, tag::font), tag::width), 77);
  ObjectRelease(root);
}

TEST_F(NativeSaveTest, OriginalEncodingIsACopyOfTheEncoding) {
  ASSERT_FALSE(Save().failed);
  Obj encoding = TagDictGet(font_, tag::Encoding);
  Obj original = TagDictGet(font_, tag::OriginalEncoding);
  ASSERT_TRUE(encoding && original);
  EXPECT_NE(encoding, original) << "its own object: re-encoding the font later leaves it alone";
  int differ = 0;
  for (int32_t code = 0; code < 256; ++code) {
    Obj a = PsOpGet(encoding, code), b = PsOpGet(original, code);
    // A missing name and an empty name count as equal here.
    if ((a ? std::string(MStrView(a)) : "") != (b ? std::string(MStrView(b)) : "")) ++differ;
  }
  EXPECT_EQ(differ, 0) << "with the same names";
}

TEST_F(NativeSaveTest, TemporaryNamesSkipTheFilesOwnNameAndTakenNames) {
  // The number is written in lower-case hex without padding: 10 gives "a" and 16 gives "10".
  EXPECT_EQ(NativeTempFileName(0), "dbt0.tmp");
  EXPECT_EQ(NativeTempFileName(10), "dbta.tmp");
  EXPECT_EQ(NativeTempFileName(16), "dbt10.tmp");
  EXPECT_EQ(NativeTempFileName(0xFFFFE), "dbtffffe.tmp");

  // A document named dbt0.tmp saves through dbt1.tmp.
  gChosen = dir_ + "/dbt0.tmp";
  ASSERT_FALSE(Save().failed);
  // Two candidates, numbers 0 and 1. The first is the document's own name, so the save has exactly
  // one name left, dbt1.tmp, and the rename uses it up again.
  SetNativeTempCandidatesForTesting(2);
  TagDictPutLong(font_, tag::width, 0, 90);
  ASSERT_FALSE(Save().failed);
  EXPECT_EQ(TempFilesIn(dir_), std::vector<std::string>{"dbt0.tmp"});
  const std::string saved = SlurpNativeSave(gChosen);

  // Every name taken: nothing is written, the file is as it was, and the
  // files that held the names are untouched.
  std::ofstream(dir_ + "/dbt1.tmp") << "someone else's";
  TagDictPutLong(font_, tag::width, 0, 91);
  // Now 0 is the document and 1 is taken by another file, so there is no name left and the save
  // fails before writing.
  const CaughtFailure f = Save();
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailTempFile);
  EXPECT_EQ(SlurpNativeSave(gChosen), saved);
  EXPECT_EQ(SlurpNativeSave(dir_ + "/dbt1.tmp"), "someone else's");
}

TEST_F(NativeSaveTest, CancelAndFilesOfOtherDocuments) {
  gCancel = true;
  CaughtFailure f = Save();
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0) << "a cancelled dialog is the silent failure";
  EXPECT_EQ(f.value, 0);
  EXPECT_TRUE(fs::is_empty(dir_));

  // Save As onto the file of another open document: -49, neither changes.
  gCancel = false;
  Obj other = ObjectRetain(NewDocumentWithNewFont());
  // Gives the other document the same path without creating a file, so the refusal comes from the
  // list of open documents and not from something on disk.
  TagDictPutObj(other, tag::file, kTagTransient, Send<sel::NewMFile_t>(kClass_MFile, gChosen.c_str(), nullptr));
  services_.fontWindowDocuments = {other, doc_};
  f = Save(true);
  EXPECT_EQ(f.code, -49);
  // The refused choice must not stick: the document still has no file.
  EXPECT_FALSE(TagDictGet(doc_, tag::file));
  EXPECT_TRUE(fs::is_empty(dir_));
  // Emptied before the other document is released, so that the list does not point to it
  // afterwards.
  services_.fontWindowDocuments.clear();
  ObjectRelease(other);
}

TEST_F(NativeSaveTest, AStaleTemporaryFromAFailedSaveIsDeleted) {
  ASSERT_FALSE(Save().failed);
  const std::string stale = dir_ + "/dbt5.tmp";
  std::ofstream(stale) << "left over";
  // Records the leftover file as a failed save would. Number 5 lies well past the first free name,
  // so its removal comes from this tag and not from the save using the name again.
  TagDictPutObj(doc_, tag::tempfile, kTagTransient, Send<sel::NewMFile_t>(kClass_MFile, stale.c_str(), nullptr));
  ASSERT_FALSE(Save().failed);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(TempFilesIn(dir_).empty());
}

// A path service that answers "not writable" for one path.
class ReadOnlyPath : public DefaultPathService {
 public:
  std::string path;
  // Refuses only write access, alone or combined with other access, and only for exactly this
  // path; files inside a refused folder still get the default answer. Permissions on disk stay as
  // they are.
  bool PathAccessCheck(const std::string& p, PathAccess access) override {
    if (p == path && (access & kPathWrite)) return false;
    return DefaultPathService::PathAccessCheck(p, access);
  }
};

TEST_F(NativeSaveTest, FailuresLeaveTheOldFileAsItWas) {
  // Creates the old file that each failing save below has to leave alone.
  ASSERT_FALSE(Save().failed);
  const std::string path = gChosen;
  const std::string saved = SlurpNativeSave(path);
  // A bigger document, so that writing it runs into the limits below.
  Obj chars = TagDictGet(font_, tag::chars);
  // Adds up to 2968 characters, codes 32 to 2999, each with its own width, so that the new
  // document needs more bytes than the old file has.
  for (int32_t c = 32; c < 3000; ++c) {
    Obj ch = FontGetChar(font_, c, nullptr, 1);
    TagDictPutLong(ch, tag::width, 0, c);
  }
  (void)chars;

  struct Case {
    const char* what;
    std::function<void()> arrange, restore;
    int16_t code;
  };
  rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  ReadOnlyPath readOnly;
  const std::vector<Case> cases = {
      {"the file system refuses to grow the file (RLIMIT_FSIZE)",
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         // The limit is the old file's size, so the larger document hits it part way through. With
         // SIGXFSZ ignored the write returns an error instead of ending the process. Only the soft
         // limit goes down; the hard one stays, which is what allows restore to raise it again.
         rlimit small = old;
         small.rlim_cur = static_cast<rlim_t>(saved.size());
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] { ::setrlimit(RLIMIT_FSIZE, &old); }, kFailShortWrite},
      {"the folder became read-only before the rename",
       [&] {
         readOnly.path = dir_;
         NativeSaveHooks hooks;
         hooks.showSaveFontDialog = &AnswerSaveDialog;
         // The check at the start passes; the folder turns read-only while
         // the document is written.
         hooks.purgeBitmaps = [](Obj) { SetPathService(gReadOnly); };
         SetNativeSaveHooks(hooks);
       },
       [&] {
         SetPathService(nullptr);
         NativeSaveHooks hooks;
         hooks.showSaveFontDialog = &AnswerSaveDialog;
         SetNativeSaveHooks(hooks);
       },
       kFailAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gReadOnly = &readOnly;
    c.arrange();
    const CaughtFailure f = Save();
    // Runs before the checks, since both the file limit and the path service apply to the whole
    // process and would reach into the next case. Save returns its failure, so this line is
    // reached either way.
    c.restore();
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(SlurpNativeSave(path), saved) << "the old file is byte-identical";
    EXPECT_TRUE(TempFilesIn(dir_).empty()) << "no temporary file remains";
    // Neither the file nor the tag naming it is left, so the next save starts clean.
    EXPECT_FALSE(TagDictGet(doc_, tag::tempfile));
  }

  // The file is now a folder: refused with 5, the folder untouched.
  fs::remove(path);
  // A folder now has the document's path, while the document still believes it has a file there.
  fs::create_directory(path);
  std::ofstream(path + "/inside") << "x";
  const CaughtFailure f = Save();
  EXPECT_EQ(f.code, kFailAccessDenied);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(TempFilesIn(dir_).empty());
}

TEST_F(NativeSaveTest, AnUnwritableFileOrFolderTurnsTheSaveIntoSaveAs) {
  ASSERT_FALSE(Save().failed);
  ReadOnlyPath readOnly;
  readOnly.path = dir_;
  // Here the folder is refused from the start, unlike in the failure case above, where it changes
  // during the save; this is why the user is asked and no failure comes back.
  SetPathService(&readOnly);
  gChosen = dir_ + "/Elsewhere.kip";
  const CaughtFailure f = Save();
  SetPathService(nullptr);
  EXPECT_FALSE(f.failed);
  // One prompt from the first save and one from this one.
  EXPECT_EQ(gPrompts, 2) << "the folder cannot take a rename: the user picks another file";
  EXPECT_TRUE(fs::exists(gChosen));
}

TEST_F(NativeSaveTest, ARefusedRenameKeepsTheTemporaryAndSaysSo) {
  ASSERT_FALSE(Save().failed);
  const std::string path = gChosen;
  const std::string saved = SlurpNativeSave(path);
  // Stands in for the system's rename and fails as that does, with -1 and errno set. The new
  // document is completely written by then, which is why its file is kept and not deleted as after
  // a short write.
  SetNativeRenameForTesting([](const char*, const char*) {
    errno = EBUSY;
    return -1;
  });
  TagDictPutLong(font_, tag::width, 0, 55);
  const CaughtFailure f = Save();
  // Put back before the checks, so that no later save meets the failing rename.
  SetNativeRenameForTesting(nullptr);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(SlurpNativeSave(path), saved);
  const std::string kept = NativeSaveKeptTempFile();
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(fs::exists(kept)) << "the only copy of the new document on disk is kept";
  Obj root = Reopen(kept);
  ASSERT_TRUE(root);
  // 55 was set after the first save, so the kept file holds the new document and not a copy of the
  // old one.
  EXPECT_EQ(TagDictGetLong(TagDictGet(root, tag::font), tag::width), 55);
  ObjectRelease(root);
}

TEST_F(NativeSaveTest, ForeignBytesAreNoDocument) {
  // Nothing at all, four characters, and ordinary text: each has to be turned down without a
  // failure being raised, as no catch surrounds the calls.
  for (const std::string& bytes : {std::string(), std::string("Kip4"), std::string("not a document at all")}) {
    Obj heap = ObjectRetain(HeapOf(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    EXPECT_FALSE(FontRW::CanRead(heap));
    // Back to the start, so that FontRead judges the same bytes whatever CanRead consumed.
    Send<sel::MStreamSetPosition_t>(heap, 0);
    EXPECT_EQ(FontRW::FontRead(heap), nullptr);
    ObjectRelease(heap);
  }
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// The font's licence abstract is a store of object-model dictionaries under
// tag "EPAR": a saved and reopened document brings every section back.
TEST_F(NativeSaveTest, AReopenedDocumentKeepsTheLicenceAbstract) {
  auto abstract = epar::Document::Create();
  auto users = epar::Section::CreateWithKey(epar::MakeKey(epar::kPermissions, epar::kind::LICENSING_UNITS));
  // Fills a value, a number and a string in one section, so that each kind of content makes the
  // trip. The string has a non-ASCII letter and is stored under language 1031, the number it is
  // asked for again below.
  users->SetValue(epar::value::UNIT_USERS);
  users->SetNumber(5);
  users->SetString(epar::UString::FromUtf8("Fünf"), 1031);
  abstract->AddSection(users);
  auto url = epar::Section::CreateWithKey(epar::MakeKey(epar::kInformations, epar::kind::FULL_EULA_URL));
  url->SetString(epar::UString::FromUtf8("https://example.org/eula"), epar::kEnglish);
  abstract->AddSection(url);
  // Puts the abstract into the font's dictionary; from there it is saved with the rest of the
  // font.
  StoreEPARDocument(abstract, font_);
  DocMakeDirty(doc_, true);
  ASSERT_FALSE(Save().failed);
  Obj root = Reopen(gChosen);
  ASSERT_TRUE(root);
  auto back = LoadEPARDocumentRaw(TagDictGet(root, tag::font));
  // An ASSERT, because the code below indexes sections 0 and 1. They are expected in the order in
  // which they were added.
  ASSERT_EQ(back->CountAllSections(), 2u);
  auto section = back->AllSections()[0];
  EXPECT_EQ(section->Key(), users->Key());
  EXPECT_EQ(section->GetValue(), epar::value::UNIT_USERS);
  EXPECT_EQ(section->GetNumber(), 5u);
  // Checked for null first, since the next line dereferences it.
  ASSERT_TRUE(section->GetString(1031));
  EXPECT_STREQ(section->GetString(1031)->Utf8(), "Fünf");
  ASSERT_TRUE(back->AllSections()[1]->GetString(epar::kEnglish));
  EXPECT_STREQ(back->AllSections()[1]->GetString(epar::kEnglish)->Utf8(), "https://example.org/eula");
  ObjectRelease(root);
}

}  // namespace
}  // namespace kip::testing
