// The face of the licence-abstract library to the editor: documents made,
// imported from a font, an ".epar" file or memory, written into a font, an
// ".epar" file or memory (after the password check, validation and
// normalisation), and exported as XML.  Operations answer a result code.
//
// Files are replaced safely: the new content is written beside the target
// and renamed over it, so a failure leaves the target as it was.  An
// existing file is rewritten only when it reads as a font (the 'EPAR' table
// is added or replaced, every other table kept byte for byte) or as an
// ".epar" file; anything else, a font that does not read included, is left
// alone with code 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kip/epar/document.h"
#include "kip/epar/font.h"
#include "kip/epar/stream.h"

namespace epar {

enum ResultCode : int32_t {
  kSuccess = 0,
  kMissingArgument = 1,    // path, document, buffer or output place
  kNoEPARTable = 2,        // a font without 'EPAR' table
  kUnreadable = 3,         // neither a readable font nor a readable table
  kPasswordMismatch = 6,
  kInvalidDocument = 7,
  kFileError = 9,          // cannot be opened, read as a font, or written
};

class EPARManager {
 public:
  static EPARManager& Instance();

  int NewDocument(SmartPtr<Document>* out);
  // Paths are UTF-8.
  int ImportFile(const char* path, SmartPtr<Document>* out);
  int ImportFile(const SmartPtr<UString>& path, SmartPtr<Document>* out);
  int ImportMemory(const void* bytes, size_t n, SmartPtr<Document>* out);
  int ReadFontFile(IOStream* stream, SmartPtr<Font>* out);
  int ReadEPAR(IOStream* stream, SmartPtr<Document>* out, bool raw);
  int WriteToFile(const char* path, const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash);
  int WriteToFile(const SmartPtr<UString>& path, const SmartPtr<Document>& document,
                  const SmartPtr<UString>& passwordHash);
  // The bytes handed out are released by the caller with std::free.
  int WriteToMemory(uint8_t** bytes, const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash,
                    size_t* size);
  int ExportXML(const char* path, const SmartPtr<Document>& document);
  // Empties the handle, releasing its reference: 0, or 1 when it held none.
  int CloseDocument(SmartPtr<Document>* handle);

  bool ValidateDocument(const SmartPtr<Document>& document);
  std::pair<int32_t, int32_t> GetNumberRange(uint32_t key, uint16_t value);
  SmartPtr<Section> GetEffectiveSection(const SmartPtr<Document>& document, uint32_t key, uint16_t value);
  SmartPtr<UString> HashPassword(const SmartPtr<UString>& password);
  bool CheckPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash);
  int SetPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& newPassword,
                  const SmartPtr<UString>& oldPasswordHash);

 private:
  EPARManager() = default;
  // Checks, normalises and encodes: the code, and the table on success.
  int Prepare(const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash,
              SmartPtr<FontTable>* table);
};

}  // namespace epar
