// Files, folders and file streams on the C library and POSIX calls, and the
// resource-stream stubs.
//
// Folder and file names are kept as the indexed bytes of their objects, so
// paths have no length limit of their own; the system refuses what it cannot
// handle (a name too long to exist is "not found").
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "kip/runtime/error_report.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "stream_private.h"

namespace kip {
namespace {

using streams::ElementText;
using streams::FullPathOf;
using streams::RaiseErrno;
using streams::SetElementText;

// ---- layouts ----
constexpr size_t kFileDirectory = 2;   // MFile: handle of the folder
// Byte offsets into the data of the object. They follow from the field sizes: the handle at 2
// takes 4 bytes, the pointer at 6 takes 8, and the flag at 14 takes 2, which puts the last
// operation at 16. Changing one size moves those behind it.
constexpr size_t kStreamFile = 2;      // MFileStream: handle of the MFile
constexpr size_t kStreamHandle = 6;    // FILE*, 8 bytes (never stored)
constexpr size_t kStreamOpenFlag = 14;
constexpr size_t kStreamLastOp = 16;   // 0 none, 1 read, 2 write

enum LastOp : uint16_t { kOpNone = 0, kOpRead = 1, kOpWrite = 2 };

// While this is null, the prompts return null, just as they do when the handler returns false.
FilePromptHandler gPromptHandler = nullptr;

// A null folder gives an empty name, and a path built on it is then relative to the current
// folder.
std::string FolderName(const ObjectRec* dir) { return dir ? ElementText(dir) : std::string(); }

// Folder names are kept with a closing slash so that a file path is a plain concatenation. An
// empty name stays empty, because a lone slash would turn it into the root folder.
std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// ---- MDirectory ----
Obj MakeDirectory(ClassIndex cls, const std::string& name) {
  Obj dir = ObjectNew(cls, 0);
  try {
    SetElementText(dir, WithTrailingSlash(name));
  } catch (...) {
    ObjectDispose(dir);
    throw;
  }
  return dir;
}

// The current folder is read once, here; a later change of the current folder does not alter this
// object.
Obj DirNew(ClassIndex cls) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) RaiseErrno(ec.value());
  return MakeDirectory(cls, here.string());
}

// A relative path is put behind the base, an absolute one ignores it, and an empty one stands for
// the base itself. With base "/a/" the path "b" gives "/a/b/". Without a base the text is kept as
// given, even when relative.
Obj DirNewMDir(ClassIndex cls, Obj base, const char* path) {
  std::string name = path ? path : "";
  if (base && !name.empty() && name.front() != '/') name = FolderName(base) + name;
  else if (base && name.empty()) name = FolderName(base);
  return MakeDirectory(cls, name);
}

std::string DirGetName(Obj dir) { return FolderName(dir); }

void DirSetCurrent(Obj dir) {
  const std::string name = FolderName(dir);
  // An empty name means the current folder, but chdir refuses an empty string, so "." is passed
  // instead.
  if (::chdir(name.empty() ? "." : name.c_str()) != 0) RaiseErrno(errno);
}

// The type in the directory entry usually answers without another system call. Unknown types and
// symbolic links need stat, which follows the link: a link to a folder counts as a folder, and a
// broken link does not.
bool EntryIsFolder(const std::string& folder, const dirent* entry) {
#ifdef DT_DIR
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
#endif
  struct stat st;
  const std::string path = folder + entry->d_name;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entries are passed on just as readdir gives them, including "." and "..", so the routine has to
// skip those itself if it descends. The name pointer belongs to the listing and may be overwritten
// by the next readdir.
void DirEach(Obj dir, MDirEachRoutine routine, intptr_t argument) {
  const std::string name = FolderName(dir);
  DIR* listing = ::opendir(name.empty() ? "." : name.c_str());
  if (!listing) return;  // nothing to list
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{listing};
  // Without this frame, a routine that raises to stop the listing would end the program when the
  // caller has no frame.
  FailFrame frame;
  try {
    while (dirent* entry = ::readdir(listing)) {
      if (routine) routine(dir, entry->d_name, EntryIsFolder(name, entry), argument);
    }
  } catch (const Failure& f) {
    // The routine stops the listing early by raising 0; any other failure
    // is the caller's to handle.
    if (f.code() != kFailStop) throw;
    // A stop is a normal end here, so the remembered failure is cleared as well.
    FailureSetLast(0, 0);
  }
}

// An object of another kind is ordered by address, which gives a stable order but no meaning.
// Folders are compared by their stored text, without FullPathOf, so a relative and an absolute
// name of one folder differ.
int DirCompare(Obj dir, Obj other) {
  if (!ObjectIsKindOf(other, kClass_MDirectory)) return dir == other ? 0 : (dir < other ? -1 : 1);
  const int c = FolderName(dir).compare(FolderName(other));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- MFile ----
Obj FileDirectory(const ObjectRec* file) { return GetObjField(file->data, kFileDirectory); }

// No separator is added, since the folder name ends in a slash or is empty.
std::string FilePath(Obj file) { return FolderName(FileDirectory(file)) + ElementText(file); }

// Splits the path at its last slash. With directory "/d/" the path "a/b.txt" gives folder "/d/a/"
// and name "b.txt". A path starting with a slash ignores the directory. Without a slash the given
// directory object itself is shared, or the current folder is used if there is none.
Obj FileNew(ClassIndex cls, const char* pathText, Obj directory) {
  const std::string path = pathText ? pathText : "";
  Obj folder = nullptr;
  std::string name;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    const std::string folderPart = path.substr(0, slash + 1);
    folder = Send<sel::NewMDir_t>(kClass_MDirectory, folderPart.front() == '/' ? nullptr : directory,
                                  folderPart.c_str());
    name = path.substr(slash + 1);
  } else {
    folder = directory ? directory : Send<sel::New_t>(kClass_MDirectory);
    name = path;
  }
  // This is the reference the file holds on its folder; FileFree gives it back, and so does the
  // catch block below if the file cannot be completed.
  ObjectRetain(folder);
  Obj file = nullptr;
  try {
    file = ObjectNew(cls, 0);
    SetObjField(file->data, kFileDirectory, folder);
    SetElementText(file, name);
  } catch (...) {
    if (file) ObjectDispose(file);
    ObjectRelease(folder);
    throw;
  }
  return file;
}

Obj FileClone(Obj file) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, file);
  // The copy refers to the same folder object, and each of the two files releases it in its own
  // FileFree, so the copy needs its own reference.
  ObjectRetain(FileDirectory(copy));
  return copy;
}

void FileFree(Obj file) {
  Obj folder = FileDirectory(file);
  // The field is emptied before the release, so the file does not point to a folder that may just
  // have gone.
  SetObjField(file->data, kFileDirectory, nullptr);
  ObjectRelease(folder);
  ObjectDispose(file);
}

// Kind 0 is open, 1 is save and 2 chooses a folder. Kind 2 therefore returns an MDirectory rather
// than an MFile. Null means there is no handler or it returned false.
Obj FilePrompt(int kind, void* record) {
  std::string chosen;
  if (!gPromptHandler || !gPromptHandler(kind, record, &chosen)) return nullptr;
  if (kind == 2) return Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, chosen.c_str());
  return Send<sel::NewMFile_t>(kClass_MFile, chosen.c_str(), nullptr);
}
Obj FilePromptOpen(ClassIndex, void* record) { return FilePrompt(0, record); }
Obj FilePromptSave(ClassIndex, intptr_t, void* record) { return FilePrompt(1, record); }
Obj FilePromptSaveDir(ClassIndex, void* record) { return FilePrompt(2, record); }

std::string FileGetPathname(Obj file) { return FilePath(file); }

std::string FileGetName(Obj file) {
  const std::string name = ElementText(file);
  if (name.empty()) return name;
  return std::filesystem::path(FullPathOf(name)).filename().string();
}

Obj FileGetDirectory(Obj file) { return FileDirectory(file); }

void FileSetName(Obj file, const char* name) { SetElementText(file, name ? name : ""); }

uint32_t FileGetSize(Obj file) {
  struct stat st;
  if (::stat(FilePath(file).c_str(), &st) != 0) RaiseErrno(errno);
  return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

void FileCreate(Obj file) {
  // O_EXCL keeps an existing file untouched, and the EEXIST it causes counts as success below. The
  // mode 0666 is reduced by the process umask.
  const int fd = ::open(FilePath(file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST) RaiseErrno(errno);
}

// Opens a path with a C library mode.  A folder is refused as access denied.
FILE* OpenPath(const std::string& path, const char* mode, bool createForUpdate) {
  FILE* f = nullptr;
  if (createForUpdate) {
    // Read and write, creating the file when it is missing and never
    // truncating one that exists.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) RaiseErrno(errno);
    f = ::fdopen(fd, "r+b");
    if (!f) {
      // close may change errno, so the value is saved before it.
      const int err = errno;
      ::close(fd);
      RaiseErrno(err);
    }
  } else {
    f = std::fopen(path.c_str(), mode);
    if (!f) RaiseErrno(errno);
  }
  struct stat st;
  // The C library can open a folder for reading and fail only at the first read, so the check is
  // made on the open handle. The noted EISDIR lets the report say that it is a folder.
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    RaiseFailureWithCause(kFailAccessDenied, 0, EISDIR);
  }
  return f;
}

FILE* FileOpenCFile(Obj file, const char* mode) { return OpenPath(FilePath(file), mode ? mode : "rb", false); }

void FileDelete(Obj file) {
  if (::unlink(FilePath(file).c_str()) != 0) RaiseErrno(errno);
}

// Moves a file without replacing an existing one.
bool MoveNoReplace(const std::string& from, const std::string& to, int* err) {
  // The test for an existing target and the move are one step in the kernel, so no other process
  // can create the target in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  *err = errno;
  // link also fails when the target exists, so this way keeps the rule as well. Between the two
  // calls the file has both names.
  if (*err == EINVAL || *err == ENOSYS) {
    // The file system cannot rename without replacing: link, then unlink.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    *err = errno;
  }
  return false;
}

// Moves a file to another file system: a copy beside the target, moved into
// place, then the source removed.
bool CopyAcross(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An error while looking counts as a refusal, because it leaves open whether the target exists.
  if (fs::exists(to, ec) || ec) return false;
  // The copy lies in the folder of the target, so the final move stays within one file system and
  // an incomplete copy does not appear under the target name.
  const std::string temp = to + ".~mv";
  if (!fs::copy_file(from, temp, fs::copy_options::none, ec)) return false;
  int err = 0;
  if (!MoveNoReplace(temp, to, &err)) {
    // The target appeared meanwhile or the move failed; the source is still in place, so only the
    // copy is removed.
    fs::remove(temp, ec);
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

void FileRename(Obj file, const char* newPathText) {
  const std::string newPath = newPathText ? newPathText : "";
  const size_t slash = newPath.rfind('/');
  // A new path without a folder names the file anew in its own folder.
  const std::string target =
      slash == std::string::npos ? FolderName(FileDirectory(file)) + newPath : newPath;
  const std::string from = FilePath(file);
  int err = 0;
  // For an empty new path err stays 0, which is not EXDEV, so it raises without trying a copy.
  // Only a move between file systems goes on to CopyAcross.
  if (newPath.empty() || !MoveNoReplace(from, target, &err)) {
    if (err != EXDEV || !CopyAcross(from, target)) RaiseFailure(kFailNoMemory, 0);
  }
  // The object is changed only after the move on disk succeeded, so a failed rename leaves it
  // naming the old file.
  if (slash != std::string::npos) {
    Obj folder = Send<sel::NewMDir_t>(kClass_MDirectory, nullptr, newPath.substr(0, slash + 1).c_str());
    Obj old = FileDirectory(file);
    // The new folder is retained before the old one is released, so the file refers to a valid
    // folder throughout.
    SetObjField(file->data, kFileDirectory, ObjectRetain(folder));
    ObjectRelease(old);
    Send<sel::MFileSetName_t>(file, newPath.substr(slash + 1).c_str());
  } else {
    Send<sel::MFileSetName_t>(file, newPath.c_str());
  }
}

bool FileExists(Obj file) {
  // Asks the file system without touching the path.
  struct stat st;
  const std::string path = FilePath(file);
  if (::stat(path.c_str(), &st) == 0) return true;
  // These three mean that no such file can be there. Other errors, except a refused access, say
  // nothing about that, and the file is reported as present.
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return false;
    case EACCES:
      // This raises, so control does not fall into the default case.
      RaiseFailureWithCause(kFailAccessDenied, 0, EACCES);
    default:
      return true;
  }
}

// Two nulls are the same and a single null differs. Otherwise the full path texts decide, so two
// hard links to one file count as different files.
bool FileIsSameFile(Obj a, Obj b) {
  if (!a || !b) return a == b;
  return FullPathOf(FilePath(a)) == FullPathOf(FilePath(b));
}

bool FileAccessCheck(Obj file, int access) { return Paths().PathAccessCheck(FilePath(file), static_cast<PathAccess>(access)); }

int FileCompare(Obj file, Obj other) {
  if (!ObjectIsKindOf(other, kClass_MFile)) return file == other ? 0 : (file < other ? -1 : 1);
  const int c = FullPathOf(FilePath(file)).compare(FullPathOf(FilePath(other)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- MFileStream ----
FILE* Handle(const ObjectRec* s) { return GetField<FILE*>(s->data, kStreamHandle); }
// Both the flag and the handle are required; StreamClose resets the two together.
bool IsOpen(const ObjectRec* s) { return GetField<uint16_t>(s->data, kStreamOpenFlag) != 0 && Handle(s); }

FILE* OpenHandle(Obj s) {
  if (!IsOpen(s)) RaiseFailure(kFailNoMemory, 0);
  return Handle(s);
}

// The C library needs a seek between reading and writing on one handle.
void SwitchTo(Obj s, FILE* f, LastOp op) {
  // A seek by zero keeps the position but allows the change of direction. For example, a write
  // after a read seeks, while a second read does not. After an open or a positioning call the last
  // operation is none, and no seek is needed.
  const auto last = GetField<uint16_t>(s->data, kStreamLastOp);
  if (last != kOpNone && last != op) std::fseek(f, 0, SEEK_CUR);
  SetField<uint16_t>(s->data, kStreamLastOp, op);
}

Obj StreamNew(ClassIndex cls, Obj file) {
  Obj s = ObjectNew(cls, 0);
  // The stream holds its own reference on the file until StreamFree.
  SetObjField(s->data, kStreamFile, ObjectRetain(file));
  return s;
}

void StreamClose(Obj s) {
  FILE* f = Handle(s);
  // The fields are reset before fclose, which ends the handle even when it fails. The stream is
  // thus already closed when the failure is raised, and the handle cannot be closed twice.
  SetField<uint16_t>(s->data, kStreamOpenFlag, 0);
  SetField<FILE*>(s->data, kStreamHandle, nullptr);
  SetField<uint16_t>(s->data, kStreamLastOp, kOpNone);
  // Data still buffered is written now; a failure to do so is a short write.
  if (f && std::fclose(f) != 0) RaiseFailure(kFailShortWrite, 0);
}

intptr_t StreamOpen(Obj s, int32_t mode) {
  // Opening an open stream closes it first, so a failure to write its buffered data is raised
  // here, before the file is opened anew.
  if (Handle(s)) StreamClose(s);
  Obj file = GetObjField(s->data, kStreamFile);
  if (!file) RaiseFailure(kFailNoMemory, 0);
  FILE* f = nullptr;
  switch (mode) {
    case kOpenRead:
      f = Send<sel::MFileOpenCFile_t>(file, "rb");
      break;
    case kOpenWrite:
      f = Send<sel::MFileOpenCFile_t>(file, "wb");
      break;
    case kOpenUpdate:
      // Update mode needs the variant that creates a missing file without truncating, which
      // MFileOpenCFile does not offer, so OpenPath is called directly.
      f = OpenPath(FilePath(file), "r+b", true);
      break;
    default:
      f = Send<sel::MFileOpenCFile_t>(file, "r");
      break;
  }
  SetField<FILE*>(s->data, kStreamHandle, f);
  SetField<uint16_t>(s->data, kStreamOpenFlag, 1);
  SetField<uint16_t>(s->data, kStreamLastOp, kOpNone);
  return reinterpret_cast<intptr_t>(f);
}

// On return count holds the bytes read, and the result is true only when nothing was read at the
// end of the file. With 10 bytes left, a request for 16 gives count 10 and false; the next gives
// count 0 and true. A request for 0 bytes returns false even at the end.
bool StreamReadBytes(Obj s, int32_t* count, void* buffer) {
  FILE* f = OpenHandle(s);
  if (!count || *count < 0 || (*count > 0 && !buffer)) RaiseFailure(kFailNoMemory, 0);
  const int32_t asked = *count;
  SwitchTo(s, f, kOpRead);
  const size_t got = asked > 0 ? std::fread(buffer, 1, static_cast<size_t>(asked), f) : 0;
  *count = static_cast<int32_t>(got);
  if (std::ferror(f)) {
    // A failing read (a bad disk, a folder) is not the end of the data.
    std::clearerr(f);
    RaiseFailure(kFailShortInput, 0);
  }
  return got < static_cast<size_t>(asked) && got == 0 && std::feof(f);
}

// A short write is not raised but shows in count, which the caller must compare with what it asked
// for. Buffered data may still fail later, in StreamClose.
void StreamWriteBytes(Obj s, int32_t* count, const void* buffer) {
  FILE* f = OpenHandle(s);
  if (!count || *count < 0 || (*count > 0 && !buffer)) RaiseFailure(kFailNoMemory, 0);
  SwitchTo(s, f, kOpWrite);
  const size_t put = *count > 0 ? std::fwrite(buffer, 1, static_cast<size_t>(*count), f) : 0;
  *count = static_cast<int32_t>(put);
}

// Positions are 32-bit for the callers, so one beyond INT32_MAX raises instead of wrapping to a
// negative number.
int32_t TellChecked(FILE* f) {
  const long p = std::ftell(f);
  if (p < 0 || p > INT32_MAX) RaiseFailure(kFailNoMemory, 0);
  return static_cast<int32_t>(p);
}

int32_t StreamGetPosition(Obj s) { return TellChecked(OpenHandle(s)); }

void StreamSetPosition(Obj s, int32_t position) {
  FILE* f = OpenHandle(s);
  if (position < 0 || std::fseek(f, position, SEEK_SET) != 0) RaiseFailure(kFailNoMemory, 0);
  // fseek has just satisfied the rule between reading and writing, so either may come next.
  SetField<uint16_t>(s->data, kStreamLastOp, kOpNone);
}

int32_t StreamGetEnd(Obj s) {
  FILE* f = OpenHandle(s);
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) RaiseFailure(kFailNoMemory, 0);
  const long end = std::ftell(f);
  // The old position is restored before the size is checked, so a file that is too large raises
  // without having moved the stream.
  std::fseek(f, here, SEEK_SET);
  SetField<uint16_t>(s->data, kStreamLastOp, kOpNone);
  if (end < 0 || end > INT32_MAX) RaiseFailure(kFailNoMemory, 0);
  return static_cast<int32_t>(end);
}

Obj StreamGetFile(Obj s) { return GetObjField(s->data, kStreamFile); }

void StreamFree(Obj s) {
  // StreamClose is not used here because it may raise, and the file reference and the object would
  // then not be released.
  if (FILE* f = Handle(s)) std::fclose(f);  // nobody is left to hear of a failure
  Obj file = GetObjField(s->data, kStreamFile);
  SetObjField(s->data, kStreamFile, nullptr);
  ObjectRelease(file);
  ObjectDispose(s);
}

// ---- resource streams: stubs ----
template <typename R, typename... A>
R Unimplemented(A...) {
  // This raises, so no result is needed whatever the return type is.
  RaiseUnimplemented("Unimplemented");
}

// The result type is given explicitly, and the cast to the method's function type lets the
// compiler deduce the parameters, so one template serves methods of different signatures.
template <typename S>
void SetStub(ClassIndex cls) {
  using Fn = typename S::Sig::Fn;
  SetMethod<S>(cls, static_cast<Fn>(&Unimplemented<typename S::Sig::Result>));
}

}  // namespace

// True for folders too. Any stat error gives false, whereas FileExists raises on a refused access.
bool FileExistsByPath(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void SetFilePromptHandler(FilePromptHandler handler) { gPromptHandler = handler; }

// If the stream cannot be made, the file object has no other owner, so it is freed before the
// exception goes on.
Obj NewFileStreamForPath(const std::string& path) {
  Obj file = Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr);
  try {
    return Send<sel::NewMFileStream_t>(kClass_MFileStream, file);
  } catch (...) {
    ObjectFree(file);
    throw;
  }
}

namespace streams {

// These functions reach one another through Send, as FileNew does for its folder and StreamOpen
// for its file, so the table has to be filled before the first object is made.
void InstallFileClasses() {
  constexpr ClassIndex dir = kClass_MDirectory;
  SetMethod<sel::New_t>(dir, &DirNew);
  SetMethod<sel::NewMDir_t>(dir, &DirNewMDir);
  SetMethod<sel::MDirGetName_t>(dir, &DirGetName);
  SetMethod<sel::_MDirSetCurrent_t>(dir, &DirSetCurrent);
  SetMethod<sel::MDirEach_t>(dir, &DirEach);
  SetMethod<sel::_Compare_t>(dir, &DirCompare);

  constexpr ClassIndex file = kClass_MFile;
  SetMethod<sel::NewMFile_t>(file, &FileNew);
  SetMethod<sel::Clone_t>(file, &FileClone);
  SetMethod<sel::Free_t>(file, &FileFree);
  SetMethod<sel::MFilePromptOpen_t>(file, &FilePromptOpen);
  SetMethod<sel::MFilePromptSave_t>(file, &FilePromptSave);
  SetMethod<sel::MFilePromptSaveDir_t>(file, &FilePromptSaveDir);
  SetMethod<sel::MFileGetPathname_t>(file, &FileGetPathname);
  SetMethod<sel::MFileGetName_t>(file, &FileGetName);
  SetMethod<sel::MFileGetDirectory_t>(file, &FileGetDirectory);
  SetMethod<sel::MFileSetName_t>(file, &FileSetName);
  SetMethod<sel::MFileGetSize_t>(file, &FileGetSize);
  SetMethod<sel::MFileCreate_t>(file, &FileCreate);
  SetMethod<sel::MFileOpenCFile_t>(file, &FileOpenCFile);
  SetMethod<sel::MFileDelete_t>(file, &FileDelete);
  SetMethod<sel::MFileRename_t>(file, &FileRename);
  SetMethod<sel::MFileExists_t>(file, &FileExists);
  SetMethod<sel::MFileIsSameFile_t>(file, &FileIsSameFile);
  SetMethod<sel::MFileAccessCheck_t>(file, &FileAccessCheck);
  SetMethod<sel::_Compare_t>(file, &FileCompare);

  constexpr ClassIndex fs = kClass_MFileStream;
  SetMethod<sel::NewMFileStream_t>(fs, &StreamNew);
  SetMethod<sel::_MStreamGetFile_t>(fs, &StreamGetFile);
  SetMethod<sel::MStreamOpen_t>(fs, &StreamOpen);
  SetMethod<sel::MStreamClose_t>(fs, &StreamClose);
  SetMethod<sel::MStreamRead_t>(fs, &StreamReadBytes);
  SetMethod<sel::MStreamWrite_t>(fs, &StreamWriteBytes);
  SetMethod<sel::MStreamGetPosition_t>(fs, &StreamGetPosition);
  SetMethod<sel::MStreamSetPosition_t>(fs, &StreamSetPosition);
  SetMethod<sel::MStreamGetEnd_t>(fs, &StreamGetEnd);
  SetMethod<sel::Free_t>(fs, &StreamFree);

  // Sending one of these to a resource stream raises through RaiseUnimplemented.
  constexpr ClassIndex res = kClass_MResStrm;
  SetStub<sel::Free_t>(res);
  SetStub<sel::MStreamClose_t>(res);
  SetStub<sel::MStreamGetEnd_t>(res);
  SetStub<sel::MStreamGetPosition_t>(res);
  SetStub<sel::MStreamOpen_t>(res);
  SetStub<sel::MStreamRead_t>(res);
  SetStub<sel::MStreamSetPosition_t>(res);
  SetStub<sel::MStreamWrite_t>(res);
  SetStub<sel::NewMFileStream_t>(res);
  SetStub<sel::MStreamEachRes_t>(res);
  SetStub<sel::MStreamGetNamedRes_t>(res);
  SetStub<sel::MStreamGetRes_t>(res);
  SetStub<sel::MStreamPutRes_t>(res);
  SetStub<sel::MStreamResCount_t>(res);
  SetStub<sel::MStreamReset_t>(res);
  SetStub<sel::MStreamResExists_t>(res);
  SetStub<sel::_MStreamPutResHandle_t>(res);
  SetStub<sel::MStreamOpen_t>(kClass_MDFResStrm);
}

}  // namespace streams
}  // namespace kip
