/*
 * Ties the document, font and table classes together into calls that mostly report a status code.
 * Imports open a stream and go through ReadEPAR, which looks for an EPAR table inside a font or
 * reads a bare table. Writes go through Prepare for the password, the rules and normalization,
 * then build the whole output in a memory stream before a file is replaced. The methods at the end
 * forward to the functions in namespace epar.
 */
#include "kip/epar/manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kip/epar/epar_table.h"
#include "kip/epar/password.h"
#include "kip/epar/rules.h"
#include "kip/epar/xml.h"
#include "save_file.h"

namespace epar {
namespace {

// The whole content of a memory stream as a file.
int ReplaceWith(const char* path, IOMStream* content) {
  return internal::ReplaceFile(path, content->Data(), content->DataSize()) ? kSuccess : kFileError;
}

}  // namespace

EPARManager& EPARManager::Instance() {
  static EPARManager manager;
  return manager;
}

int EPARManager::NewDocument(SmartPtr<Document>* out) {
  if (out == nullptr) return kMissingArgument;
  *out = Document::Create(1);
  return kSuccess;
}

// *out is set before the read, so on kFileError it holds a font that may be only partly filled;
// use it only after kSuccess.
int EPARManager::ReadFontFile(IOStream* stream, SmartPtr<Font>* out) {
  if (stream == nullptr || out == nullptr) return kMissingArgument;
  SmartPtr<Font> font = Font::Create();
  // Only 'head' and 'EPAR' are interpreted; every other table stays bytes.
  font->Selection().Clear();
  font->EnableTable(kTagHead);
  font->EnableTable(kTagEPAR);
  *out = font;
  return font->Read(stream) ? kSuccess : kFileError;
}

int EPARManager::ReadEPAR(IOStream* stream, SmartPtr<Document>* out, bool raw) {
  if (stream == nullptr || out == nullptr) return kMissingArgument;
  if (!raw) {
    SmartPtr<Font> font;
    if (ReadFontFile(stream, &font) == kSuccess) {
      // A font that reads well but has no usable EPAR table ends here; it is not tried again as a
      // bare table.
      auto* table = dynamic_cast<EPARTable*>(font->GetTable(kTagEPAR).Get());
      if (table == nullptr || !table->GetDocument()) return kNoEPARTable;
      *out = table->GetDocument();
      return kSuccess;
    }
  }
  SmartPtr<EPARTable> table = EPARTable::Create();
  if (!stream->Seek(0) || !table->Read(stream)) return kUnreadable;
  *out = table->GetDocument();
  return kSuccess;
}

int EPARManager::ImportFile(const char* path, SmartPtr<Document>* out) {
  if (path == nullptr || *path == '\0' || out == nullptr) return kMissingArgument;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return kFileError;
  SmartPtr<IOFStream> stream = IOFStream::CreateForPath(path, 0);
  if (!stream || !stream->Open()) return kFileError;
  SmartPtr<Document> document;
  const int code = ReadEPAR(stream.Get(), &document, false);
  if (code == kSuccess) *out = document;
  return code;
}

int EPARManager::ImportFile(const SmartPtr<UString>& path, SmartPtr<Document>* out) {
  return ImportFile(path ? path->Utf8() : nullptr, out);
}

int EPARManager::ImportMemory(const void* bytes, size_t n, SmartPtr<Document>* out) {
  if (bytes == nullptr || out == nullptr) return kMissingArgument;
  // The bytes must be a bare EPAR table, since ReadEPAR is called with raw set and tries no font.
  // A size above 32 bits is refused before the cast below could cut it: 0x100000001 would become
  // 1.
  if (n == 0 || n > std::numeric_limits<uint32_t>::max()) return kUnreadable;
  // The stream only refers to the caller's bytes and never writes them.
  SmartPtr<IOMStream> stream = IOMStream::CreateAttached(const_cast<void*>(bytes), static_cast<uint32_t>(n));
  SmartPtr<Document> document;
  const int code = ReadEPAR(stream.Get(), &document, true);
  if (code == kSuccess) *out = document;
  return code;
}

// Checks in a fixed order: password, rules, then a table from the normalized clone, so the
// caller's document stays as it was. *table is set only on kSuccess.
int EPARManager::Prepare(const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash,
                         SmartPtr<FontTable>* table) {
  if (!epar::CheckPassword(document, passwordHash)) return kPasswordMismatch;
  if (!epar::ValidateDocument(document)) return kInvalidDocument;
  *table = EPARTable::CreateFor(NormalizeDocument(document));
  return kSuccess;
}

// Handles three cases: a new path gets a bare table, a readable font gets its EPAR table replaced
// and is written out again, and a readable bare table is replaced. A failure before ReplaceWith
// leaves the file untouched.
int EPARManager::WriteToFile(const char* path, const SmartPtr<Document>& document,
                             const SmartPtr<UString>& passwordHash) {
  if (path == nullptr || *path == '\0' || !document) return kMissingArgument;
  SmartPtr<FontTable> table;
  if (const int code = Prepare(document, passwordHash, &table); code != kSuccess) return code;

  SmartPtr<IOMStream> content = IOMStream::CreateEmpty();
  struct stat st {};
  if (::stat(path, &st) != 0) {
    // A new path becomes an ".epar" file.
    if (errno != ENOENT) return kFileError;
    return table->Write(content.Get()) ? ReplaceWith(path, content.Get()) : kFileError;
  }
  // The mode bits are tested as well as access(), because access() grants root a file that has no
  // write bit.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(path, W_OK) != 0) return kFileError;

  SmartPtr<IOFStream> source = IOFStream::CreateForPath(path, 0);
  if (!source || !source->Open()) return kFileError;
  SmartPtr<Font> font;
  if (ReadFontFile(source.Get(), &font) == kSuccess) {
    font->SetTable(table);
    if (!font->Write(content.Get())) return kFileError;
  } else {
    // Only a readable ".epar" file may be replaced by the bare table: a
    // font that fails to read, or any other file, is never overwritten.
    SmartPtr<EPARTable> existing = EPARTable::Create();
    if (!source->Seek(0) || !existing->Read(source.Get())) return kFileError;
    if (!table->Write(content.Get())) return kFileError;
  }
  // content already holds the complete new file, so the source can be closed before its path is
  // replaced.
  source->Close();
  return ReplaceWith(path, content.Get());
}

int EPARManager::WriteToFile(const SmartPtr<UString>& path, const SmartPtr<Document>& document,
                             const SmartPtr<UString>& passwordHash) {
  return WriteToFile(path ? path->Utf8() : nullptr, document, passwordHash);
}

int EPARManager::WriteToMemory(uint8_t** bytes, const SmartPtr<Document>& document,
                               const SmartPtr<UString>& passwordHash, size_t* size) {
  if (bytes == nullptr || !document || size == nullptr) return kMissingArgument;
  SmartPtr<FontTable> table;
  if (const int code = Prepare(document, passwordHash, &table); code != kSuccess) return code;
  SmartPtr<IOMStream> stream = IOMStream::CreateEmpty();
  if (!table->Write(stream.Get())) return kFileError;
  *bytes = stream->Data();
  *size = stream->DataSize();
  // The pointer and size are taken first; ReleaseBuffer then parts the buffer from the stream, so
  // that it outlives the stream and belongs to the caller.
  stream->ReleaseBuffer();
  return kSuccess;
}

int EPARManager::ExportXML(const char* path, const SmartPtr<Document>& document) {
  if (path == nullptr || *path == '\0') return kFileError;
  // Exports into memory first, so the target file is touched only once the exporter has finished.
  SmartPtr<IOMStream> content = IOMStream::CreateEmpty();
  SmartPtr<XMLFilter> filter = XMLFilter::Create(SmartPtr<IOStream>(content));
  EPARXMLExporter::Create()->Export(document, filter);
  return ReplaceWith(path, content.Get());
}

int EPARManager::CloseDocument(SmartPtr<Document>* handle) {
  if (handle == nullptr || !*handle) return kMissingArgument;
  *handle = nullptr;
  return kSuccess;
}

// The epar:: prefix is needed here and below: without it the name would find the member itself and
// recurse without end.
bool EPARManager::ValidateDocument(const SmartPtr<Document>& document) { return epar::ValidateDocument(document); }

std::pair<int32_t, int32_t> EPARManager::GetNumberRange(uint32_t key, uint16_t value) {
  return epar::GetNumberRange(key, value);
}

SmartPtr<Section> EPARManager::GetEffectiveSection(const SmartPtr<Document>& document, uint32_t key,
                                                   uint16_t value) {
  return epar::GetEffectiveSection(document, key, value);
}

SmartPtr<UString> EPARManager::HashPassword(const SmartPtr<UString>& password) {
  return epar::HashPassword(password);
}

bool EPARManager::CheckPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash) {
  return epar::CheckPassword(document, passwordHash);
}

int EPARManager::SetPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& newPassword,
                             const SmartPtr<UString>& oldPasswordHash) {
  return epar::SetPassword(document, newPassword, oldPasswordHash);
}

}  // namespace epar
