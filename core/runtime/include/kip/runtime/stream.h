// The stream protocol of the editor core, file streams, files and folders.
//
// Every read and write of the core goes through stream objects: class
// MStream introduces seven selectors that files, memory buffers, filters and
// the token scanner implement alike.  Positions and counts are signed 32-bit.
//
//   MStreamRead(stream, &count, buffer) -> end flag.  Reads up to count bytes;
//     count becomes the number read.  The end flag says no more bytes will
//     come (fewer bytes came than asked at the end of the data).
//   MStreamWrite(stream, &count, bytes).  count becomes the number written;
//     a short count means the medium is full.
//
// Files and folders are objects too: an MFile names a file inside an
// MDirectory, and an MFileStream opens a C library file for an MFile.  Names
// and paths are kept at any length (a folder name always ends with '/' when it
// is not empty).  File system failures raise: 2 the file or folder was not
// found, 5 access denied (also a folder opened as a file), -108 anything
// else; -201 a read that failed or came short where a whole value was needed;
// -202 a write that failed or came short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// ---- the stream selectors (class MStream, all EmptyMethod there) ----
KIP_SELECTOR(MStreamClose, 173, void(Obj))
KIP_SELECTOR(MStreamGetEnd, 174, int32_t(Obj))
KIP_SELECTOR(MStreamGetPosition, 175, int32_t(Obj))
KIP_SELECTOR(MStreamOpen, 176, intptr_t(Obj, int32_t))
KIP_SELECTOR(MStreamRead, 177, bool(Obj, int32_t*, void*))
KIP_SELECTOR(MStreamSetPosition, 178, void(Obj, int32_t))
KIP_SELECTOR(MStreamWrite, 179, void(Obj, int32_t*, const void*))

// Open modes of file streams.
enum StreamOpenMode : int32_t {
  kOpenRead = 0,    // "rb"
  kOpenWrite = 1,   // "wb": create or truncate
  kOpenUpdate = 2,  // read and write; created when missing, never truncated
  kOpenText = 3,    // any other value: text reading ("r")
};

// Routine called for each entry of a folder listing.  Raising failure 0
// ends the listing early.
using MDirEachRoutine = void (*)(Obj dir, const char* name, bool isFolder, intptr_t argument);

// ---- MDirectory (class 23) ----
// New (class method): the current folder.  NewMDir(class, base, path): the
// base folder's name followed by the path (an absolute path stands alone),
// with a trailing '/'.  MDirEach lists every entry, "." and ".." included,
// in the system's order; a folder that cannot be listed lists nothing.
KIP_SELECTOR(MDirEach, 180, void(Obj, MDirEachRoutine, intptr_t))
KIP_SELECTOR(MDirGetName, 181, std::string(Obj))
KIP_SELECTOR(NewMDir, 182, Obj(ClassIndex, Obj, const char*))
KIP_SELECTOR(_MDirSetCurrent, 183, void(Obj))

// ---- MFile (class 24) ----
// NewMFile(class, path, folder): the text up to the last '/' names the
// folder (relative to the given one), the rest the file; a bare name lies in
// the given folder or the current one.  MFileRename never replaces an
// existing file; a bare new name stays in the file's folder.  MFileExists
// only asks the file system.  The prompt selectors take the platform's
// dialog record, passed through to the installed FilePromptHandler.
KIP_SELECTOR(MFileAccessCheck, 184, bool(Obj, int))
KIP_SELECTOR(MFileCreate, 185, void(Obj))
KIP_SELECTOR(MFileDelete, 186, void(Obj))
KIP_SELECTOR(MFileExists, 187, bool(Obj))
KIP_SELECTOR(MFileGetDirectory, 188, Obj(Obj))
KIP_SELECTOR(MFileGetName, 189, std::string(Obj))
KIP_SELECTOR(MFileGetPathname, 190, std::string(Obj))
KIP_SELECTOR(MFileGetSize, 191, uint32_t(Obj))
KIP_SELECTOR(MFileIsSameFile, 192, bool(Obj, Obj))
KIP_SELECTOR(MFileOpenCFile, 193, FILE*(Obj, const char*))
KIP_SELECTOR(MFilePromptOpen, 194, Obj(ClassIndex, void*))
KIP_SELECTOR(MFilePromptSave, 195, Obj(ClassIndex, intptr_t, void*))
KIP_SELECTOR(MFilePromptSaveDir, 196, Obj(ClassIndex, void*))
KIP_SELECTOR(MFileRename, 197, void(Obj, const char*))
KIP_SELECTOR(MFileSetName, 198, void(Obj, const char*))
KIP_SELECTOR(NewMFile, 199, Obj(ClassIndex, const char*, Obj))

// ---- MFileStream (class 25) ----
KIP_SELECTOR(NewMFileStream, 200, Obj(ClassIndex, Obj))
KIP_SELECTOR(_MStreamGetFile, 201, Obj(Obj))

// ---- resource streams (classes 134 MResStrm and 135 MDFResStrm) ----
// Declared for callers; every method raises -108 ("Unimplemented").
KIP_SELECTOR(MStreamEachRes, 729, void(Obj, intptr_t, intptr_t))
KIP_SELECTOR(MStreamGetNamedRes, 730, Obj(Obj, uint32_t, const char*))
KIP_SELECTOR(MStreamGetRes, 731, Obj(Obj, uint32_t, int16_t))
KIP_SELECTOR(MStreamPutRes, 732, void(Obj, uint32_t, int16_t, Obj))
KIP_SELECTOR(MStreamResCount, 733, int32_t(Obj, uint32_t))
KIP_SELECTOR(MStreamReset, 734, void(Obj))
KIP_SELECTOR(MStreamResExists, 735, bool(Obj, uint32_t, int16_t))
KIP_SELECTOR(_MStreamPutResHandle, 736, void(Obj, uint32_t, int16_t, void*))

// Installs the methods of every stream, file, folder and filter class and of
// the token scanner.  Idempotent; start-up and tests call it.
void InstallStreamClasses();

// ---- convenience wrappers over the selectors ----
inline bool StreamRead(Obj s, int32_t* count, void* buffer) {
  return Send<sel::MStreamRead_t>(s, count, buffer);
}
inline void StreamWrite(Obj s, int32_t* count, const void* bytes) {
  Send<sel::MStreamWrite_t>(s, count, bytes);
}

// ---- reading in place ----
// The bytes a memory stream holds from its position on, seen through any
// plain filters above it, so a scanner can read them without a call a byte;
// *holder is that memory stream.  False for every other stream (and for
// filters that change the bytes): read those through StreamRead.  The bytes
// stay valid until the stream is written, moved or read; before anything
// else reads it, StreamSkipInPlace(holder, n) moves the position past the
// n used, so that it finds the stream where a byte by byte reader would
// have left it (holder must be the one StreamBytesInPlace gave).
bool StreamBytesInPlace(Obj s, const uint8_t** bytes, int32_t* count, Obj* holder);
void StreamSkipInPlace(Obj holder, int32_t n);

// ---- number routines on any stream ----
// Raw: little-endian, the byte order of the stored formats that use it,
// whatever the host.  BE: big-endian.  Writers raise -202 when the stream takes fewer
// bytes; readers raise -201 when fewer bytes arrive.
void MStreamWriteShortRaw(Obj s, int16_t value);
void MStreamWriteLongRaw(Obj s, int32_t value);
void MStreamWriteShortsRaw(Obj s, int32_t n, const int16_t* array);
void MStreamWriteLongsRaw(Obj s, int32_t n, const int32_t* array);
void MStreamWriteBEShort(Obj s, int16_t value);
void MStreamWriteBELong(Obj s, int32_t value);
void MStreamWriteBEShorts(Obj s, int32_t n, const int16_t* array);
void MStreamWriteBELongs(Obj s, int32_t n, const int32_t* array);

// Reads exactly n bytes; raises -201 when fewer arrive.
void MStreamReadExact(Obj s, int32_t n, void* buffer);
int16_t MStreamReadShortRaw(Obj s);
int32_t MStreamReadLongRaw(Obj s);
int16_t MStreamReadBEShort(Obj s);
int32_t MStreamReadBELong(Obj s);
void MStreamReadShortsRaw(Obj s, int32_t n, int16_t* array);
void MStreamReadLongsRaw(Obj s, int32_t n, int32_t* array);
void MStreamReadBEShorts(Obj s, int32_t n, int16_t* array);
void MStreamReadBELongs(Obj s, int32_t n, int32_t* array);

// ---- files and folders ----
// Whether the file system reports the path as existing.
bool FileExistsByPath(const std::string& path);

// The platform's open, save and folder dialogs.  kind: 0 open, 1 save,
// 2 choose a folder.  Answers true and the chosen path when the user
// confirmed.  Until the platform installs one, every prompt answers null.
using FilePromptHandler = bool (*)(int kind, void* record, std::string* chosenPath);
void SetFilePromptHandler(FilePromptHandler handler);

// Creates a file stream for a path (a new MFile in the current folder when
// the path has no folder); the stream is closed.  Count 0, like any new object.
Obj NewFileStreamForPath(const std::string& path);

}  // namespace kip
