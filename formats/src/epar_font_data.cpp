// The font's licence abstract: the hexadecimal text under tag "EPAR" read
// into and written from an epar document, and written into files through
// the licence library's manager.
#include "kip/formats/epar_font_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kip/epar/epar_table.h"
#include "kip/epar/manager.h"
#include "kip/epar/ustring.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The table bytes the tag holds; false for a text that is not whole hex pairs.
bool StoredTableBytes(Obj font, std::vector<uint8_t>* bytes) {
  const char* hex = font ? TagDictGetCStr(font, tag::EPAR) : nullptr;
  if (!hex || !*hex) return false;
  const size_t length = std::strlen(hex);
  if (length % 2 != 0) return false;
  bytes->resize(length / 2);
  for (size_t i = 0; i < bytes->size(); ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*bytes)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

epar::SmartPtr<epar::Document> LoadEPARDocumentRaw(Obj font) {
  std::vector<uint8_t> bytes;
  if (StoredTableBytes(font, &bytes)) {
    if (auto doc = epar::EPARTable::Decode(bytes.data(), bytes.size())) return doc;
  }
  return epar::Document::Create();
}

void StoreEPARDocumentRaw(Obj font, epar::Document* doc) {
  if (!doc || doc->CountAllSections() == 0) {
    TagDictRemove(font, tag::EPAR);
    return;
  }
  std::vector<uint8_t> bytes;
  if (!epar::EPARTable::Encode(doc, &bytes)) RaiseFailure(kFailBadDocument, 0);
  std::string hex;
  hex.reserve(bytes.size() * 2);
  static const char kDigits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) hex += kDigits[b >> 4], hex += kDigits[b & 15];
  TagDictPutPSString(font, tag::EPAR, 0, hex.c_str());
}

void SaveEPARFromFont(Obj font, const std::string& path) {
  if (!font || !TagDictKnown(font, tag::EPAR)) return;
  epar::EPARManager& manager = epar::EPARManager::Instance();
  epar::SmartPtr<epar::Document> doc = LoadEPARDocumentRaw(font);
  if (doc->CountAllSections() == 0) return;
  // The stored hash is the hash the writer checks: a protected abstract
  // goes out as it is.
  epar::SmartPtr<epar::UString> hash;
  if (auto section = doc->GetSection(epar::kPasswordKey, 0)) hash = section->GetString(epar::kEnglish);
  // An empty file (a temporary made for the export) holds nothing to keep:
  // it is written as a new ".epar" file.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
  const int code = manager.WriteToFile(path.c_str(), doc, hash);
  if (code != epar::kSuccess) RaiseFailure(kFailBadDocument, code);
}

}  // namespace kip
