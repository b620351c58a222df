// Files, folders and file streams on the real file system.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "kip/runtime/stream.h"
#include "kip/runtime/stream_text.h"
#include "stream_test_util.h"

namespace kip {
namespace {

namespace fs = std::filesystem;
using testing::FailureOf;
using testing::kNoFailure;
using testing::ReadAll;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Gives each test its own folder under /tmp. dir_ ends in a slash, so a name is appended directly.
class FileTest : public testing::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // mkdtemp writes the chosen name over the six X characters, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/kip-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw on a file system error, so the base teardown below still
    // runs.
    fs::remove_all(dir_, ec);
    StreamTest::TearDown();
  }

  // Only names a file; nothing is created on disk. The path is already absolute, so no folder is
  // passed. Callers free the result.
  Obj File(const std::string& name) { return Send<sel::NewMFile_t>(kClass_MFile, (dir_ + name).c_str(), nullptr); }

  std::string dir_;
};

TEST_F(FileTest, NewMFileSplitsFolderAndNameAndJoinsThemBack) {
  // The path splits at its last slash, which stays with the folder, so folder and name join again
  // without adding one. The path need not exist.
  Obj file = Send<sel::NewMFile_t>(kClass_MFile, "/fonts/a.kip", nullptr);
  Obj folder = Send<sel::MFileGetDirectory_t>(file);
  EXPECT_EQ(Send<sel::MDirGetName_t>(folder), "/fonts/");
  EXPECT_EQ(Send<sel::MFileGetName_t>(file), "a.kip");
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(file), "/fonts/a.kip");
  ObjectFree(file);

  // A bare name lies in the given folder, or in the current one.
  Obj base = ObjectRetain(Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, "/work/x"));
  file = Send<sel::NewMFile_t>(kClass_MFile, "b.afm", base);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(file), "/work/x/b.afm");
  ObjectFree(file);
  file = Send<sel::NewMFile_t>(kClass_MFile, "sub/c.afm", base);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(file), "/work/x/sub/c.afm");
  ObjectFree(file);
  file = Send<sel::NewMFile_t>(kClass_MFile, "d.afm", nullptr);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(file), fs::current_path().string() + "/d.afm");
  ObjectFree(file);
  ObjectRelease(base);
}

TEST_F(FileTest, NewMDirAddsOneTrailingSlash) {
  Obj base = ObjectRetain(Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, "/A"));
  // Both spellings must give one slash: B gains it, B/ keeps the one it has.
  for (const char* path : {"B", "B/"}) {
    Obj dir = Send<sel::NewMDir_t>(kClass_MDirectory, base, path);
    EXPECT_EQ(Send<sel::MDirGetName_t>(dir), "/A/B/") << path;
    ObjectFree(dir);
  }
  ObjectRelease(base);
  Obj here = Send<sel::New_t>(kClass_MDirectory);
  EXPECT_EQ(Send<sel::MDirGetName_t>(here), fs::current_path().string() + "/");
  ObjectFree(here);
}

TEST_F(FileTest, WriteReadPositionsAndEnd) {
  Obj s = NewFileStreamForPath(dir_ + "data.bin");
  Send<sel::MStreamOpen_t>(s, kOpenWrite);
  // The count goes in as the bytes wanted and comes out as the bytes moved, so it is set again
  // before each call.
  int32_t n = 10;
  StreamWrite(s, &n, "0123456789");
  EXPECT_EQ(n, 10);
  Send<sel::MStreamSetPosition_t>(s, 4);
  EXPECT_EQ(Send<sel::MStreamGetEnd_t>(s), 10);
  EXPECT_EQ(Send<sel::MStreamGetPosition_t>(s), 4);  // GetEnd keeps the position
  Send<sel::MStreamClose_t>(s);
  EXPECT_EQ(Send<sel::MFileGetSize_t>(Send<sel::_MStreamGetFile_t>(s)), 10u);

  Send<sel::MStreamOpen_t>(s, kOpenRead);
  char buffer[16];
  n = 16;
  EXPECT_FALSE(StreamRead(s, &n, buffer));  // a short read is not yet the end
  EXPECT_EQ(n, 10);
  // The first read got 10 of 16 bytes and gave false; this one gets 0 and gives true. A caller
  // must use n, not the result, to know how much of the buffer is filled.
  n = 16;
  EXPECT_TRUE(StreamRead(s, &n, buffer));
  EXPECT_EQ(n, 0);
  Send<sel::MStreamClose_t>(s);
  EXPECT_EQ(FailureOf([&] { Send<sel::MStreamGetPosition_t>(s); }), kFailNoMemory);  // not open
  ObjectFree(s);
}

TEST_F(FileTest, UpdateModeCreatesMissingFilesAndNeverTruncates) {
  Obj s = NewFileStreamForPath(dir_ + "update.bin");
  Send<sel::MStreamOpen_t>(s, kOpenUpdate);  // missing: created
  int32_t n = 6;
  StreamWrite(s, &n, "abcdef");
  Send<sel::MStreamClose_t>(s);

  Send<sel::MStreamOpen_t>(s, kOpenUpdate);  // existing: kept
  char two[2];
  n = 2;
  StreamRead(s, &n, two);
  // The read took ab, so the write must start at offset 2 and cover cd, giving abXYef. Bytes read
  // ahead into a buffer must not move that place, or XY would land after f.
  n = 2;
  StreamWrite(s, &n, "XY");  // switching from reading to writing
  Send<sel::MStreamClose_t>(s);
  ObjectFree(s);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(dir_ + "update.bin", &bytes));
  EXPECT_EQ(bytes, "abXYef");
}

TEST_F(FileTest, OpenFailures) {
  WriteFileBytes(dir_ + "plain", "x");
  ASSERT_TRUE(fs::create_directory(dir_ + "folder"));
  const std::string longName(5000, 'n');
  // Update mode creates a missing file but not its missing folders. A plain file used as a folder
  // and a name of 5000 characters both count as not found, while opening a folder as a file is a
  // denied access.
  struct Case {
    std::string path;
    int32_t mode;
    int16_t failure;
  } cases[] = {
      {dir_ + "missing", kOpenRead, kFailFileNotFound},
      {dir_ + "no/such/folder/f", kOpenWrite, kFailFileNotFound},
      {dir_ + "no/such/folder/f", kOpenUpdate, kFailFileNotFound},
      {dir_ + "folder", kOpenRead, kFailAccessDenied},   // a folder opened as a file
      {dir_ + "folder", kOpenUpdate, kFailAccessDenied},
      {dir_ + "plain/below", kOpenRead, kFailFileNotFound},
      {dir_ + longName, kOpenRead, kFailFileNotFound},  // too long to exist
  };
  for (const Case& c : cases) {
    Obj s = NewFileStreamForPath(c.path);
    EXPECT_EQ(FailureOf([&] { Send<sel::MStreamOpen_t>(s, c.mode); }), c.failure) << c.path.substr(0, 80);
    ObjectFree(s);
  }
  if (::geteuid() != 0) {  // the superuser reads everything
    WriteFileBytes(dir_ + "secret", "x");
    ::chmod((dir_ + "secret").c_str(), 0);
    Obj s = NewFileStreamForPath(dir_ + "secret");
    EXPECT_EQ(FailureOf([&] { Send<sel::MStreamOpen_t>(s, kOpenRead); }), kFailAccessDenied);
    ObjectFree(s);
  }
}

TEST_F(FileTest, PathsLongerThanTheOldBuffersWork) {
  std::string folder = dir_;
  while (folder.size() < 600) folder += std::string(40, 'd') + "/";
  // Each step added 41 characters, so the path reaches 600 in total while a single added name
  // stays at 40, within the usual limit of 255 for one name.
  ASSERT_TRUE(fs::create_directories(folder));
  Obj s = NewFileStreamForPath(folder + "deep.txt");
  Send<sel::MStreamOpen_t>(s, kOpenWrite);
  MStreamPutCString(s, "deep");
  Send<sel::MStreamClose_t>(s);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(Send<sel::_MStreamGetFile_t>(s)), folder + "deep.txt");
  ObjectFree(s);
  EXPECT_TRUE(FileExistsByPath(folder + "deep.txt"));
}

TEST_F(FileTest, CloseReportsDataThatCouldNotBeWritten) {
  // On Linux this device accepts an open and fails writes for lack of space. Five bytes stay in
  // the buffer, so the error first shows when the close flushes them; a close that ignored it
  // would lose the data silently.
  if (!FileExistsByPath("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Obj s = NewFileStreamForPath("/dev/full");
  Send<sel::MStreamOpen_t>(s, kOpenWrite);
  int32_t n = 5;
  StreamWrite(s, &n, "bytes");  // buffered
  EXPECT_EQ(FailureOf([&] { Send<sel::MStreamClose_t>(s); }), kFailShortWrite);
  ObjectFree(s);
}

TEST_F(FileTest, ExistsAsksWithoutTouchingThePath) {
  WriteFileBytes(dir_ + "keep", "precious");
  Obj keep = File("keep");
  Obj missing = File("missing");
  EXPECT_TRUE(Send<sel::MFileExists_t>(keep));
  EXPECT_FALSE(Send<sel::MFileExists_t>(missing));
  EXPECT_FALSE(FileExistsByPath(dir_ + "missing"));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(dir_ + "keep", &bytes));
  EXPECT_EQ(bytes, "precious");
  EXPECT_TRUE(Send<sel::MFileAccessCheck_t>(keep, 1));
  EXPECT_FALSE(Send<sel::MFileAccessCheck_t>(missing, 1));
  ObjectFree(keep);
  ObjectFree(missing);
}

TEST_F(FileTest, CreateDeleteAndRename) {
  Obj f = File("new.txt");
  Send<sel::MFileCreate_t>(f);
  EXPECT_TRUE(FileExistsByPath(dir_ + "new.txt"));
  WriteFileBytes(dir_ + "new.txt", "kept");
  Send<sel::MFileCreate_t>(f);  // exists: nothing happens
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(dir_ + "new.txt", &bytes));
  EXPECT_EQ(bytes, "kept");

  // A bare new name stays in the file's folder.
  Send<sel::MFileRename_t>(f, "renamed.txt");
  // The object's own path follows the rename, so it goes on naming the moved file in the steps
  // below.
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(f), dir_ + "renamed.txt");
  EXPECT_TRUE(FileExistsByPath(dir_ + "renamed.txt"));
  EXPECT_FALSE(FileExistsByPath(dir_ + "new.txt"));

  // Into another folder: the file's folder follows.
  ASSERT_TRUE(fs::create_directory(dir_ + "sub"));
  Send<sel::MFileRename_t>(f, (dir_ + "sub/moved.txt").c_str());
  EXPECT_EQ(Send<sel::MDirGetName_t>(Send<sel::MFileGetDirectory_t>(f)), dir_ + "sub/");
  EXPECT_EQ(Send<sel::MFileGetName_t>(f), "moved.txt");

  // Never over an existing file.
  WriteFileBytes(dir_ + "other.txt", "other");
  // A plain POSIX rename would replace the target without a word. Here it is refused, and both
  // files stay where they were.
  EXPECT_EQ(FailureOf([&] { Send<sel::MFileRename_t>(f, (dir_ + "other.txt").c_str()); }), kFailNoMemory);
  ASSERT_TRUE(ReadFileBytes(dir_ + "other.txt", &bytes));
  EXPECT_EQ(bytes, "other");
  EXPECT_TRUE(FileExistsByPath(dir_ + "sub/moved.txt"));

  Send<sel::MFileDelete_t>(f);
  EXPECT_FALSE(FileExistsByPath(dir_ + "sub/moved.txt"));
  EXPECT_EQ(FailureOf([&] { Send<sel::MFileDelete_t>(f); }), kFailFileNotFound);
  // This MFile names the folder sub; deleting through it is refused, not carried out on the
  // folder.
  Obj folder = File("sub");
  EXPECT_EQ(FailureOf([&] { Send<sel::MFileDelete_t>(folder); }), kFailAccessDenied);
  ObjectFree(folder);
  ObjectFree(f);
}

TEST_F(FileTest, SameFileAndOrderByFullPath) {
  Obj a = File("x/a");
  Obj a2 = File("x/../x/./a");
  // Neither x nor the files exist, so the match comes from reducing the dots in the path:
  // x/../x/./a becomes x/a. Order then follows the paths, a before b.
  Obj b = File("x/b");
  EXPECT_TRUE(Send<sel::MFileIsSameFile_t>(a, a2));
  EXPECT_FALSE(Send<sel::MFileIsSameFile_t>(a, b));
  EXPECT_EQ(ObjectCompare(a, a2), 0);
  EXPECT_EQ(ObjectCompare(a, b), -1);
  EXPECT_EQ(ObjectCompare(b, a), 1);
  Obj clone = Send<sel::Clone_t>(a);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(clone), dir_ + "x/a");
  ObjectFree(clone);
  ObjectFree(a);
  ObjectFree(a2);
  ObjectFree(b);
}

struct Listing {
  // Sets, because a file system gives entries in no fixed order.
  std::set<std::string> files, folders;
  int calls = 0;
  // The call, counted from 1, at which Collect raises; -1 is never reached.
  int stopAfter = -1;
  int16_t raise = 0;
};

void Collect(Obj, const char* name, bool isFolder, intptr_t argument) {
  // The listing passes its last argument through to the callback, which casts it back to the
  // Listing the test owns.
  auto* l = reinterpret_cast<Listing*>(argument);
  (isFolder ? l->folders : l->files).insert(name);
  if (++l->calls == l->stopAfter) RaiseFailure(l->raise, 0);
}

TEST_F(FileTest, DirectoryListing) {
  Obj dir = Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, dir_.c_str());
  Listing empty;
  Send<sel::MDirEach_t>(dir, &Collect, reinterpret_cast<intptr_t>(&empty));
  EXPECT_EQ(empty.folders, (std::set<std::string>{".", ".."}));
  EXPECT_TRUE(empty.files.empty());

  WriteFileBytes(dir_ + "f1", "");
  WriteFileBytes(dir_ + "f2", "");
  ASSERT_TRUE(fs::create_directory(dir_ + "d1"));
  Listing all;
  Send<sel::MDirEach_t>(dir, &Collect, reinterpret_cast<intptr_t>(&all));
  EXPECT_EQ(all.files, (std::set<std::string>{"f1", "f2"}));
  EXPECT_EQ(all.folders, (std::set<std::string>{".", "..", "d1"}));

  Listing stopped;
  stopped.stopAfter = 1;  // failure 0 ends the listing quietly
  EXPECT_EQ(FailureOf([&] { Send<sel::MDirEach_t>(dir, &Collect, reinterpret_cast<intptr_t>(&stopped)); }),
            kNoFailure);
  EXPECT_EQ(stopped.calls, 1);

  Listing failing;
  // The folder now has five entries with . and .., so a second call is sure to come.
  failing.stopAfter = 2;
  failing.raise = kFailNoMemory;  // a real failure reaches the caller
  EXPECT_EQ(FailureOf([&] { Send<sel::MDirEach_t>(dir, &Collect, reinterpret_cast<intptr_t>(&failing)); }),
            kFailNoMemory);
  ObjectFree(dir);

  Obj missing = Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, (dir_ + "nowhere").c_str());
  Listing none;
  // A folder that does not exist lists as empty, without a failure and without . and .. entries.
  Send<sel::MDirEach_t>(missing, &Collect, reinterpret_cast<intptr_t>(&none));
  EXPECT_EQ(none.calls, 0);
  ObjectFree(missing);
}

TEST_F(FileTest, SetCurrentFolder) {
  // The current folder belongs to the whole process, so it is put back before the teardown removes
  // the folder and before other tests resolve bare names.
  const fs::path before = fs::current_path();
  Obj dir = Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, dir_.c_str());
  Send<sel::_MDirSetCurrent_t>(dir);
  EXPECT_EQ(fs::current_path().string() + "/", dir_);
  ObjectFree(dir);
  fs::current_path(before);
  Obj nowhere = Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, (dir_ + "nowhere").c_str());
  EXPECT_EQ(FailureOf([&] { Send<sel::_MDirSetCurrent_t>(nowhere); }), kFailFileNotFound);
  ObjectFree(nowhere);
}

TEST_F(FileTest, PromptsAnswerNullWithoutThePlatformAndFilesWithIt) {
  EXPECT_EQ(Send<sel::MFilePromptOpen_t>(kClass_MFile, nullptr), nullptr);
  // Kind 2 reaches the handler from the folder prompt, and the save prompt gets the file path. The
  // answer /chosen gains the slash that folder names end in.
  SetFilePromptHandler([](int kind, void*, std::string* path) {
    *path = kind == 2 ? "/chosen" : "/chosen/file.pfb";
    return true;
  });
  Obj file = Send<sel::MFilePromptSave_t>(kClass_MFile, 0, nullptr);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(file), "/chosen/file.pfb");
  Obj dir = Send<sel::MFilePromptSaveDir_t>(kClass_MFile, nullptr);
  EXPECT_EQ(Send<sel::MDirGetName_t>(dir), "/chosen/");
  // The handler is process-wide, so it must not outlast the test.
  SetFilePromptHandler(nullptr);
  ObjectFree(file);
  ObjectFree(dir);
}

TEST_F(FileTest, LinesOfFilesWithEachLineEnd) {
  using V = std::vector<std::string>;
  struct Case {
    const char* file;
    V lines;
  } cases[] = {
      {"lines-lf.txt", V{"first", "", "third", "last"}},
      {"lines-cr.txt", V{"first", "", "third", "last"}},
      // CR LF: the CR ends the line, the LF an empty one.
      {"lines-crlf.txt", V{"first", "", "", "", "third", "", "last"}},
  };
  for (const Case& c : cases) {
    Obj s = NewFileStreamForPath(std::string(KIP_TEST_DATA_DIR) + "/" + c.file);
    Send<sel::MStreamOpen_t>(s, kOpenText);
    V lines;
    std::string line;
    bool ended = false;
    // The result is true on the line that meets the end, so last is kept although ended is set,
    // while an empty rest after a final line end is dropped. In the CR LF file, first followed by
    // CR, LF, CR, LF reads as first and three empty lines.
    while (!ended) {
      ended = MStreamReadLine(s, line);
      if (!ended || !line.empty()) lines.push_back(line);  // the last line has no line end
    }
    EXPECT_EQ(lines, c.lines) << c.file;
    ObjectFree(s);
  }
}

TEST_F(FileTest, ResourceStreamsAreStubs) {
  Obj file = File("r");
  // Creation raises, so no stream is returned and only file needs freeing.
  EXPECT_EQ(FailureOf([&] { Send<sel::NewMFileStream_t>(kClass_MResStrm, file); }), kFailNoMemory);
  EXPECT_EQ(FailureOf([&] { Send<sel::NewMFileStream_t>(kClass_MDFResStrm, file); }), kFailNoMemory);
  ObjectFree(file);
}

}  // namespace
}  // namespace kip
