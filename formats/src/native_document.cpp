// The native document: the shared filer, reading, and the save of a font's
// document through a temporary file and one rename.
#include "kip/formats/native_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kip/encodings/font_names.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/error_report.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

NativeSaveHooks gHooks;
std::string gKeptTemp;
uint32_t gTempCandidates = kNativeTempCandidates;
int (*gRename)(const char*, const char*) = &std::rename;

constexpr int kProgressDialog = 146;
constexpr int kPrefNamingScheme = 6;
constexpr int32_t kNativeFormat = 8;
constexpr int16_t kFailInUse = -49;
constexpr int32_t kNativeCancelValue = 0x10000;

// Holds one reference for the scope.
struct Held {
  Obj o;
  explicit Held(Obj object) : o(object) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (o) ObjectRelease(o);
  }
};

// The document's file tags are transient: a saved document never stores
// where it was saved.
void ClearTempFile(Obj doc) { TagDictPutObj(doc, tag::tempfile, kTagTransient, nullptr); }

std::string PathOf(Obj file) { return Send<sel::MFileGetPathname_t>(file); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// The file can be replaced: the file itself and its folder (which the rename
// changes) are writable by the current user.
bool CanReplace(const std::string& path) {
  return Paths().PathAccessCheck(path, kPathWrite) && Paths().PathAccessCheck(FolderOf(path), kPathWrite);
}

void FsyncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (folder) return;  // a folder that cannot be opened is synced by the system in time
    RaiseFailure(kFailShortWrite, 0);
  }
  const int r = ::fsync(fd);
  ::close(fd);
  if (r != 0 && !folder) RaiseFailure(kFailShortWrite, 0);
}

int16_t FailureOfErrno(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
      NoteFailureCause(kFailAccessDenied, e);  // the report names the cause
      return kFailAccessDenied;
    case ENOENT:
    case ENOTDIR:
      NoteFailureCause(kFailFileNotFound, e);
      return kFailFileNotFound;
    case ENOMEM:
      return kFailNoMemory;
    default:
      return kFailShortWrite;
  }
}

// What a save decided about its target, for the clean-up of a failure.
struct SaveTarget {
  std::string createdPath;  // a file this save created (the temporary or a new file)
  bool keepCreated = false;  // set when the final rename failed: the file is kept
};

// Makes the temporary file beside `path` (never named as the file itself):
// the first free name, created exclusively so that no other file is ever
// written over.  Answers its name.
std::string MakeTempBeside(const std::string& path, const std::string& ownName) {
  const std::string folder = FolderOf(path);
  for (uint32_t counter = 0; counter < gTempCandidates; ++counter) {
    const std::string name = NativeTempFileName(counter);
    if (name == ownName) continue;
    const std::string candidate = folder + "/" + name;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) RaiseFailure(FailureOfErrno(errno), 0);
  }
  // Every name is taken: writing over the document's own file would destroy
  // it before the new one is complete, so nothing is written.
  RaiseFailure(kFailTempFile, 0);
}

bool AskForFile(Obj font, const std::string& suggested, std::string* chosen) {
  if (gHooks.showSaveFontDialog) return gHooks.showSaveFontDialog(font, suggested, chosen);
  SaveFontPrompt record{suggested};
  Obj file = Send<sel::MFilePromptSave_t>(kClass_MFile, 0, &record);
  if (!file) return false;
  Held hold(ObjectRetain(file));
  *chosen = PathOf(file);
  return true;
}

std::string SuggestedName(Obj font) {
  std::string suggested;
  // The name is a suggestion: a font whose names cannot be composed still saves.
  CatchFailure([&] {
    suggested = MakeFontFileName(FontGetBaseFileName(font), Preferences().PrefGetValue(kPrefNamingScheme),
                                 kNativeFormat);
  });
  return suggested;
}

Obj OpenForWriteImpl(Obj font, bool saveAs, SaveTarget* target) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  if (!doc) RaiseFailure(kFailBadDocument, 0);
  const std::string suggested = SuggestedName(font);
  Obj file = TagDictGet(doc, tag::file);

  if (!file || saveAs) {
    std::string chosen;
    if (!AskForFile(font, suggested, &chosen)) RaiseFailure(kFailStop, 0);
    Obj picked = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, chosen.c_str(), nullptr));
    Held hold(picked);
    if (FindDocByFile(picked, doc)) RaiseFailure(kFailInUse, 0);
    TagDictPutObj(doc, tag::file, kTagTransient, picked);
    file = picked;
    if (gHooks.updateTitle) gHooks.updateTitle(font);
  }

  // A temporary file left by an earlier failed save goes.
  if (Obj stale = TagDictGet(doc, tag::tempfile)) {
    const std::string stalePath = PathOf(stale);
    if (stalePath != PathOf(file) && Exists(stalePath)) ::unlink(stalePath.c_str());
    ClearTempFile(doc);
  }

  const std::string path = PathOf(file);
  Obj targetFile = file;
  if (Exists(path)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RaiseFailureWithCause(kFailAccessDenied, 0, EISDIR);
    const std::string tempName = MakeTempBeside(path, Send<sel::MFileGetName_t>(file));
    Obj temp = ObjectRetain(Send<sel::Clone_t>(file));
    Held hold(temp);
    Send<sel::MFileSetName_t>(temp, tempName.c_str());
    TagDictPutObj(doc, tag::tempfile, kTagTransient, temp);
    targetFile = temp;
    target->createdPath = PathOf(temp);
  } else {
    target->createdPath = path;
  }

  Obj stream = ObjectRetain(Send<sel::NewMFileStream_t>(kClass_MFileStream, targetFile));
  const CaughtFailure f = CatchFailure([&] { Send<sel::MStreamOpen_t>(stream, kOpenWrite); });
  if (f.failed) {
    ObjectRelease(stream);
    RaiseFailure(f.code, f.value);
  }
  return stream;
}

void CommitTempFile(Obj doc, SaveTarget* target) {
  Obj file = TagDictGet(doc, tag::file);
  Obj temp = TagDictGet(doc, tag::tempfile);
  if (file && temp && ObjectCompare(temp, file) != 0 && Exists(PathOf(temp))) {
    const std::string path = PathOf(file), tempPath = PathOf(temp);
    struct stat old {};
    const bool hadFile = ::stat(path.c_str(), &old) == 0;
    if (hadFile && (S_ISDIR(old.st_mode) || !CanReplace(path)))
      RaiseFailureWithCause(kFailAccessDenied, 0, S_ISDIR(old.st_mode) ? EISDIR : EACCES);
    // The new document reaches the disk before it takes the file's place,
    // with the old file's permissions.
    if (hadFile) ::chmod(tempPath.c_str(), old.st_mode & 07777);
    FsyncPath(tempPath, false);
    if (gRename(tempPath.c_str(), path.c_str()) != 0) {
      const int e = errno;
      // The old file is untouched and the temporary holds the new document:
      // it is kept, and the user is told where.
      gKeptTemp = tempPath;
      if (target) target->keepCreated = true;
      Alerts().AlertShow(kAlertCaution, {}, "The document was saved as %@ but could not replace %@.", nullptr,
                         {tempPath, path});
      ClearTempFile(doc);
      RaiseFailure(FailureOfErrno(e), 0);
    }
    FsyncPath(FolderOf(path), true);
  }
  ClearTempFile(doc);
}

}  // namespace

std::string NativeTempFileName(uint32_t counter) {
  char name[32];
  std::snprintf(name, sizeof name, "dbt%lx.tmp", static_cast<unsigned long>(counter));
  return name;
}

Obj InitDocumentFiler() {
  static Obj filer = [] {
    Obj f = ObjectRetain(NewObjectFilter(nullptr));
    Send<sel::FilerSetSignature_t>(f, "Kip4");
    return f;
  }();
  return filer;
}
Obj NativeDocumentFiler() { return InitDocumentFiler(); }

void SetNativeSaveHooks(const NativeSaveHooks& hooks) { gHooks = hooks; }
const NativeSaveHooks& GetNativeSaveHooks() { return gHooks; }
const std::string& NativeSaveKeptTempFile() { return gKeptTemp; }

void SetNativeRenameForTesting(int (*rename)(const char*, const char*)) { gRename = rename ? rename : &std::rename; }

void SetNativeTempCandidatesForTesting(uint32_t count) {
  gTempCandidates = count == 0 ? kNativeTempCandidates : count;
}

Obj FontRW::FontRead(Obj stream) {
  Obj root = nullptr;
  const CaughtFailure f = CatchFailure([&] { root = ModelReadDocument(NativeDocumentFiler(), stream); });
  if (!f.failed) return root;
  if ((f.code == kFailStop && f.value == kNativeCancelValue) || f.code == kFailNoMemory || f.code == -1100)
    RaiseFailure(f.code, f.value);
  return nullptr;
}

bool FontRW::CanRead(Obj stream) {
  Obj root = nullptr;
  const CaughtFailure f = CatchFailure([&] { root = ModelReadDocument(NativeDocumentFiler(), stream); });
  if (f.failed || !root) return false;
  const bool ok = ObjectIsKindOf(root, kClass_KipDoc) || ObjectIsKindOf(root, kClass_OutlineFont);
  ObjectRelease(root);
  return ok;
}

Obj FontRW::OpenForWrite(Obj font, bool saveAs) {
  SaveTarget target;
  return OpenForWriteImpl(font, saveAs, &target);
}

void FontRW::FontWrite(Obj doc, Obj stream, intptr_t) {
  // A document writes its hints: a pass still making them is waited for.
  FontWaitForHints(doc);
  Send<sel::FilerWrite_t>(NativeDocumentFiler(), doc, stream);
}

void DocCommitTempFile(Obj doc) { CommitTempFile(doc, nullptr); }

void FontRW::FontWriteDB(Obj font, bool saveAs) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  if (!doc) RaiseFailure(kFailBadDocument, 0);
  Held holdFont(ObjectRetain(font));
  Held holdDoc(ObjectRetain(doc));
  FontWaitForHints(doc);
  if (Obj file = TagDictGet(doc, tag::file)) {
    const std::string path = PathOf(file);
    if (Exists(path) && !CanReplace(path)) saveAs = true;
  }
  FontInfoApplyAuto(font);

  SaveTarget target;
  Obj stream = OpenForWriteImpl(font, saveAs, &target);
  if (!stream) return;
  bool streamOpen = true;
  const CaughtFailure f = CatchFailure([&] {
    Progress().ProgressBegin(kProgressDialog, 0);
    Progress().ProgressSetText("Writing Kipwriter database...");
    CatchFailure([&] { Send<sel::TrimDict_t>(doc, nullptr); });
    if (gHooks.purgeBitmaps) gHooks.purgeBitmaps(font);
    if (Obj cache = TagDictGet(doc, tag::screenCache); cache && ObjectIsKindOf(cache, kClass_MList))
      Send<sel::MListDelAll_t>(cache);
    if (Obj encoding = TagDictGet(font, tag::Encoding))
      TagDictPutObj(font, tag::OriginalEncoding, kTagPutAdopt, Send<sel::Clone_t>(encoding));
    FontRW::FontWrite(doc, stream, 0);
    streamOpen = false;
    Send<sel::MStreamClose_t>(stream);
    CommitTempFile(doc, &target);
    if (gHooks.refreshCells) gHooks.refreshCells(font);
  });
  if (f.failed) {
    if (gHooks.refreshCells) CatchFailure([&] { gHooks.refreshCells(font); });
    if (streamOpen) CatchFailure([&] { Send<sel::MStreamClose_t>(stream); });
    ObjectRelease(stream);
    if (!target.keepCreated && !target.createdPath.empty() && Exists(target.createdPath))
      ::unlink(target.createdPath.c_str());
    if (Obj temp = TagDictGet(doc, tag::tempfile); temp && !target.keepCreated) ClearTempFile(doc);
    Progress().ProgressEnd();
    Progress().SetBusyCursor(false);
    RaiseFailure(f.code, f.value);
  }
  ObjectRelease(stream);
  DocMakeDirty(doc, false);
  DocMakeSaved(doc);
  if (gHooks.updateTitle) gHooks.updateTitle(font);
  Progress().ProgressEnd();
  Progress().SetBusyCursor(false);
  if (gHooks.appendRecent)
    if (Obj file = TagDictGet(doc, tag::file)) gHooks.appendRecent(PathOf(file));
}

void FontRW::FontPrint(Obj font) {
  if (!gHooks.printFontSample) RaiseFailure(kFailNotAvailable, 0);
  gHooks.printFontSample(font);
}

void InstallNativeSave() {
  InitDocumentFiler();
  SetFontWriteDBRoutine([](Obj font, int32_t ask) { FontRW::FontWriteDB(font, ask != 0); });
  SetFontPrintRoutine([](Obj font) { FontRW::FontPrint(font); });
}

}  // namespace kip
