// The manager: importing and writing abstracts in fonts, ".epar" files and
// memory, with real fonts checked by fontTools and OTS, and files that must
// never be overwritten.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kip/epar/manager.h"
#include "kip/epar/password.h"
#include "kip/epar/rules.h"
#include "kip/testing/oracles.h"
#include "test_support.h"

namespace epar {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Describe;
using testing::ReadFile;
using testing::WriteFile;

// Runs the one shared manager on files inside a folder that the fixture makes afresh for each
// test. Add and SampleDocument build abstracts, WriteToFile or WriteToMemory stores them, and an
// import reads them back, with Describe turning both sides into text that can be compared. The
// refusal tests check the status code and also that the bytes on disk did not change. Rewritten
// fonts are judged by outside programs started through RunCommand. Fonts found on the system are
// read or copied into the folder first, and writes go to the copies.
const fs::path kData = KIP_TEST_DATA_DIR;

// Runs a command; its exit status, and its output in `output`.
int RunCommand(const std::string& command, std::string* output = nullptr) {
  // The command goes through a shell, so paths in it must pass through Quote. Joining the error
  // stream to the output lets a failed check show the tool's own message.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  // A shell that did not exit normally gives -1, as a failed popen does, so a caller that compares
  // with 0 fails in both cases.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and shell signs in a path literal. The path itself must hold no single
// quote, which would end the quoting early.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The document keeps a reference to this very section, not a copy, so a caller may go on adding
// texts through the returned pointer after the section is in the document.
SmartPtr<Section> Add(const SmartPtr<Document>& d, uint16_t group, uint16_t kind, uint16_t value,
                      uint32_t number = 0, const char* english = nullptr) {
  SmartPtr<Section> s = Section::Create(group, kind);
  s->SetValue(value);
  s->SetNumber(number);
  if (english != nullptr) s->SetString(UString::FromUtf8(english), kEnglish);
  d->AddSection(s);
  return s;
}

// A valid abstract with texts in several scripts, one beyond the BMP.
SmartPtr<Document> SampleDocument() {
  SmartPtr<Document> d = Document::Create(1);
  Add(d, kPermissions, kind::COMPRESSION, value::NONE);
  Add(d, kPermissions, kind::LICENSING_UNITS, value::UNIT_USERS, 5);
  SmartPtr<Section> site = Add(d, kPermissions, kind::SITE, value::SITE_LAN, 0, "Our office network");
  site->SetString(UString::FromUtf8("R\xC3\xA9seau du bureau"), 1036);
  SmartPtr<Section> url = Add(d, kInformations, kind::FULL_EULA_URL, 0, 0, "https://example.com/eula");
  // Two Han characters and one emoji: ten UTF-8 bytes that become four UTF-16 units, the last two
  // a surrogate pair. A writer that counted characters instead of units would get the length wrong
  // here.
  url->SetString(UString::FromUtf8("\xE4\xBD\xBF\xE7\x94\xA8\xF0\x9F\x98\x80"), 1041);
  Add(d, kRecommendations, 2, 3, FixedFromInt(10));
  return d;
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run at the same time out
    // of each other's folder.
    dir_ = fs::path(::testing::TempDir()) /
           ("epar_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have died before its TearDown; its files would upset
    // ExpectOnly.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Entries can be removed only from a folder its owner may write to and search, so full rights
    // come back before the removal.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  // The folder holds exactly the given names (no temporary file left).
  void ExpectOnly(std::initializer_list<const char*> names) {
    // Names in a folder are distinct, so if each entry is in the list and the counts agree,
    // nothing is missing either. The list must hold no name twice.
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      ++count;
      EXPECT_NE(std::find_if(names.begin(), names.end(),
                             [&](const char* n) { return e.path().filename() == n; }),
                names.end())
          << e.path();
    }
    EXPECT_EQ(count, names.size());
  }

  EPARManager& manager_ = EPARManager::Instance();
  fs::path dir_;
};

TEST_F(ManagerTest, WritesIntoRealFontsCheckedByFontToolsAndOTS) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string ots;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  for (const char* name : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NimbusSans-Regular.otf",
                           "NotoSansWancho-Regular.ttf"}) {
    SCOPED_TRACE(name);
    std::string source;
    KIP_REQUIRE_FONT(source, name);
    const fs::path copy = dir_ / name;
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    SmartPtr<Document> ignored;
    // Shows that the font starts without the table, so the first write has to add one. The second
    // write below then covers replacing it.
    EXPECT_EQ(manager_.ImportFile(copy.c_str(), &ignored), kNoEPARTable);

    SmartPtr<Document> d = SampleDocument();
    ASSERT_EQ(manager_.WriteToFile(copy.c_str(), d, nullptr), kSuccess);
    std::string output;
    EXPECT_EQ(RunCommand(std::string(kip::testing::Python()) + " " + Quote(kData / "check_rewritten.py") + " " +
                      Quote(source) + " " + Quote(copy),
                  &output),
              0)
        << output;
    EXPECT_EQ(RunCommand(Quote(ots) + " " + Quote(copy) + " " + Quote(dir_ / "sanitized")), 0);
    fs::remove(dir_ / "sanitized");

    SmartPtr<Document> back;
    ASSERT_EQ(manager_.ImportFile(copy.c_str(), &back), kSuccess);
    // The comparison is with the normalised form of d, because normalising may drop or move
    // sections and the plain d could then differ from what is read back.
    EXPECT_EQ(Describe(back), Describe(NormalizeDocument(d)));

    // Replacing the table again gives the same bytes.
    const Bytes first = ReadFile(copy);
    // The input is now the abstract just read, so equal bytes also show that an import followed by
    // a write loses nothing and that the old table leaves no remains.
    ASSERT_EQ(manager_.WriteToFile(copy.c_str(), back, nullptr), kSuccess);
    EXPECT_EQ(ReadFile(copy), first);
    fs::remove(copy);
  }
}

TEST_F(ManagerTest, ImportTellsWhatTheFileIs) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  const fs::path epar = kData / "tables" / "eula_url_abc.epar";
  const fs::path text = dir_ / "notes.txt";
  WriteFile(text, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  Bytes broken = ReadFile(font);
  // XOR with a value other than zero is sure to change the byte, while the file's size and the
  // table offsets stay as they were.
  broken[broken.size() / 2] ^= 0x55;  // one table's checksum is now wrong
  WriteFile(dir_ / "broken.ttf", broken);

  SmartPtr<Document> d;
  EXPECT_EQ(manager_.ImportFile(font.c_str(), &d), kNoEPARTable);
  EXPECT_EQ(manager_.ImportFile((kData / "tables" / "mini.ttf").c_str(), &d), kSuccess);
  EXPECT_EQ(d->CountAllSections(), 1u);
  EXPECT_EQ(manager_.ImportFile(epar.c_str(), &d), kSuccess);
  // Group 3 and kind 1 with zeros after them, then language 1033 with its text as hexadecimal
  // units: 61 62 63 is "abc".
  EXPECT_EQ(Describe(d), "version 1\n3 1 0 0\n  1033: 61 62 63\n");
  // This second reference keeps the object alive. Had a failed import let go of it, a new document
  // could otherwise land at the same address and the last check would pass by chance.
  SmartPtr<Document> kept = d;
  EXPECT_EQ(manager_.ImportFile(text.c_str(), &d), kUnreadable);
  EXPECT_EQ(manager_.ImportFile((dir_ / "broken.ttf").c_str(), &d), kUnreadable);
  EXPECT_EQ(manager_.ImportFile((kData / "tables" / "bad_kind0.epar").c_str(), &d), kUnreadable);
  EXPECT_EQ(manager_.ImportFile((dir_ / "missing.epar").c_str(), &d), kFileError);
  EXPECT_EQ(manager_.ImportFile(dir_.c_str(), &d), kFileError);
  // The cast gives the null a type, so the compiler knows which overload is meant.
  EXPECT_EQ(manager_.ImportFile(static_cast<const char*>(nullptr), &d), kMissingArgument);
  EXPECT_EQ(d.Get(), kept.Get());  // failed imports leave the output alone
}

TEST_F(ManagerTest, MemoryAndEparFilesRoundTrip) {
  SmartPtr<Document> d = SampleDocument();
  uint8_t* bytes = nullptr;
  size_t size = 0;
  ASSERT_EQ(manager_.WriteToMemory(&bytes, d, nullptr, &size), kSuccess);
  // The manager hands over a malloc block that the caller must free, so the bytes are copied out
  // before the free below.
  const Bytes memory(bytes, bytes + size);
  std::free(bytes);
  SmartPtr<Document> back;
  ASSERT_EQ(manager_.ImportMemory(memory.data(), memory.size(), &back), kSuccess);
  EXPECT_EQ(Describe(back), Describe(NormalizeDocument(d)));

  // A new path becomes an ".epar" file with the same bytes; a readable
  // ".epar" file may be replaced, keeping its permission bits.
  const fs::path path = dir_ / "licence.epar";
  ASSERT_EQ(manager_.WriteToFile(path.c_str(), d, nullptr), kSuccess);
  EXPECT_EQ(ReadFile(path), memory);
  // Mode 0640 is set by hand so that the check after the next write can tell whether the bits were
  // carried over to the new contents.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  SmartPtr<Document> other = Document::Create(1);
  Add(other, kPermissions, kind::BUNDLE, value::ALLOWED_COND, 0, "with the family");
  ASSERT_EQ(manager_.WriteToFile(path.c_str(), other, nullptr), kSuccess);
  ASSERT_EQ(manager_.ImportFile(path.c_str(), &back), kSuccess);
  EXPECT_EQ(Describe(back), Describe(other));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ExpectOnly({"licence.epar"});

  // Through a symbolic link the file is replaced and the link stays.
  fs::create_symlink(path, dir_ / "link.epar");
  ASSERT_EQ(manager_.WriteToFile((dir_ / "link.epar").c_str(), d, nullptr), kSuccess);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.epar"));
  // The same bytes as the memory image of d, so the write reached the file behind the link.
  EXPECT_EQ(ReadFile(path), memory);
  fs::remove(dir_ / "link.epar");

  // A text too long for the table's 16-bit lengths cannot be written.
  SmartPtr<Document> tooLong = Document::Create(1);
  // 70000 units are more than 65535, the largest 16-bit number, whether units or bytes are
  // counted.
  const std::u16string units(70000, u'x');
  Add(tooLong, kInformations, kind::FULL_EULA_URL, 0)
      ->SetString(UString::FromUnits(units.data(), units.size()), kEnglish);
  EXPECT_EQ(manager_.WriteToMemory(&bytes, tooLong, nullptr, &size), kFileError);
  EXPECT_EQ(manager_.WriteToFile(path.c_str(), tooLong, nullptr), kFileError);
  ExpectOnly({"licence.epar"});

  EXPECT_EQ(manager_.ImportMemory(nullptr, 4, &back), kMissingArgument);
  EXPECT_EQ(manager_.WriteToMemory(nullptr, d, nullptr, &size), kMissingArgument);
  EXPECT_EQ(manager_.CloseDocument(&back), kSuccess);
  EXPECT_TRUE(back.IsNull());
  // The first call emptied the pointer, so closing twice is reported and does no harm.
  EXPECT_EQ(manager_.CloseDocument(&back), kMissingArgument);
}

TEST_F(ManagerTest, RefusesBeforeTouchingTheFile) {
  const fs::path path = dir_ / "licence.epar";
  const Bytes original = ReadFile(kData / "tables" / "eula_url_abc.epar");
  WriteFile(path, original);

  SmartPtr<Document> invalid = Document::Create(1);
  // COMPRESSION with NONE takes no number, so the 5 alone makes the document invalid.
  Add(invalid, kPermissions, kind::COMPRESSION, value::NONE, 5);
  EXPECT_EQ(manager_.WriteToFile(path.c_str(), invalid, nullptr), kInvalidDocument);

  SmartPtr<Document> locked = SampleDocument();
  ASSERT_EQ(SetPassword(locked, UString::FromUtf8("open sesame"), nullptr), kSuccess);
  // Sixteen characters, the length of a real hash, so the refusal comes from the comparison and
  // not from the length.
  EXPECT_EQ(manager_.WriteToFile(path.c_str(), locked, UString::FromUtf8("0123456789abcdef")),
            kPasswordMismatch);
  EXPECT_EQ(manager_.WriteToFile(path.c_str(), locked, nullptr), kPasswordMismatch);
  EXPECT_EQ(manager_.WriteToFile(static_cast<const char*>(nullptr), locked, nullptr), kMissingArgument);
  EXPECT_EQ(ReadFile(path), original);
  // The caller passes the hash, not the password. Success on the same file and document shows that
  // the lock alone caused the two mismatches above.
  EXPECT_EQ(manager_.WriteToFile(path.c_str(), locked, HashPassword(UString::FromUtf8("open sesame"))),
            kSuccess);
}

TEST_F(ManagerTest, NeverOverwritesWhatItCannotRead) {
  std::string font, collection;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(collection, "NotoSansCJK-Regular.ttc");
  const Bytes good = ReadFile(font);
  Bytes badChecksum = good;
  badChecksum[good.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"collection.ttc", ReadFile(collection)},
      {"bad_checksum.ttf", badChecksum},
      {"truncated.ttf", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 3))},
      {"text.txt", Bytes{'n', 'o', 't', 'e', 's'}},
  };
  SmartPtr<Document> d = SampleDocument();
  for (const Case& c : cases) {
    const fs::path path = dir_ / c.name;
    WriteFile(path, c.bytes);
    EXPECT_EQ(manager_.WriteToFile(path.c_str(), d, nullptr), kFileError) << c.name;
    EXPECT_TRUE(ReadFile(path) == c.bytes) << c.name;
    fs::remove(path);
  }

  // A read-only font and a folder.
  const fs::path readOnly = dir_ / "read_only.ttf";
  WriteFile(readOnly, good);
  // On POSIX a rename over a read-only file succeeds if the folder is writable, so a writer that
  // swaps in a new file has to look at the rights of the old one itself.
  fs::permissions(readOnly, fs::perms::owner_read);
  EXPECT_EQ(manager_.WriteToFile(readOnly.c_str(), d, nullptr), kFileError);
  EXPECT_TRUE(ReadFile(readOnly) == good);
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(manager_.WriteToFile((dir_ / "folder").c_str(), d, nullptr), kFileError);
  EXPECT_EQ(manager_.ExportXML((dir_ / "folder").c_str(), d), kFileError);
  ExpectOnly({"read_only.ttf", "folder"});
}

TEST_F(ManagerTest, AFullDiskLeavesTheFontAsItWas) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  const fs::path path = dir_ / "font.ttf";
  fs::copy_file(font, path);
  const Bytes original = ReadFile(path);
  // In a child: files may not grow past 64 KiB, and the signal that would
  // end the process is ignored so that the write fails instead.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit must not touch the test process, hence the child. It leaves by _exit, so no gtest
  // code or fixture clean-up runs twice, and its exit status carries the manager's result to the
  // parent.
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 65536 bytes, less than the font needs, so the write breaks off
    // partway.
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(EPARManager::Instance().WriteToFile(path.c_str(), SampleDocument(), nullptr));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kFileError);
  EXPECT_TRUE(ReadFile(path) == original);
  ExpectOnly({"font.ttf"});
}

}  // namespace
}  // namespace epar
