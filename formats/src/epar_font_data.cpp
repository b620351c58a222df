// The font's licence abstract: the store under tag "EPAR" read into and
// written from an epar document, imports into the font, writing into files
// through the licence library's manager, and the working document.
#include "kip/formats/epar_font_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kip/epar/epar_table.h"
#include "kip/epar/manager.h"
#include "kip/epar/ustring.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// The store is a dictionary of four dictionaries. The first three map a section's id to its key,
// value and number; the fourth maps the id to a further dictionary from language to text. The id
// is what ties one section's parts together.
enum StoreEntry : int32_t { kStoreKeys = 1, kStoreValues = 2, kStoreNumbers = 3, kStoreTexts = 4 };

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The negative result lets LegacyTableBytes tell a bad character from the digit 0.
  return -1;
}

// The table bytes of the hexadecimal text older documents keep under the
// tag; false for a text that is not whole hex pairs.
bool LegacyTableBytes(Obj font, std::vector<uint8_t>* bytes) {
  const char* hex = TagDictGetCStr(font, tag::EPAR);
  if (!hex || !*hex) return false;
  const size_t length = std::strlen(hex);
  if (length % 2 != 0) return false;
  // Two characters make one byte: "4C54" gives 0x4C and 0x54. On a bad digit the vector stays
  // partly filled, so its contents count only when the result is true.
  bytes->resize(length / 2);
  for (size_t i = 0; i < bytes->size(); ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*bytes)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

Obj StoreOf(Obj font) {
  if (!font || !TagDictKnown(font, tag::EPAR)) return nullptr;
  Obj store = TagDictGet(font, tag::EPAR);
  // The class test separates the dictionary form from the older hexadecimal text, which sits under
  // the same tag. For that text the result is null, and LoadEPARDocument goes on to its second
  // branch.
  return store && ObjectIsKindOf(store, kClass_LODict) ? store : nullptr;
}

// One of the store's dictionaries when it has the expected class.
Obj StoreDict(Obj store, int32_t entry, ClassIndex kind) {
  if (!LODictKnown(store, entry)) return nullptr;
  Obj d = LODictGet(store, entry);
  return d && ObjectIsKindOf(d, kind) ? d : nullptr;
}

// Carries the target document and the side dictionaries through the single integer argument of the
// dictionary walk. It lives on LoadEPARDocument's stack, so it is valid only during that walk. A
// null dictionary means that no section has that part.
struct LoadWalk {
  epar::Document* document;
  Obj values, numbers, texts;
};

void AddStoredString(int32_t language, Obj text, intptr_t argument, Obj) {
  auto* section = reinterpret_cast<epar::Section*>(argument);
  // The range is checked before the cast to 16 bits, which would otherwise fold a stray 0x10409
  // onto language 0x0409 and overwrite its text.
  if (language < 0 || language > 0xFFFF || !text || !ObjectIsKindOf(text, kClass_MString)) return;
  const char* utf8 = Send<sel::MStrGetPtr_t>(text);
  if (!utf8 || !*utf8) return;
  auto s = epar::UString::FromUtf8(utf8);
  // Catches a text that has bytes but converts to no characters.
  if (s->Length() == 0) return;
  section->SetString(s, static_cast<uint16_t>(language));
}

// Called once for each entry of the key dictionary. The id finds the matching value, number and
// texts; a part that is not stored leaves what CreateWithKey set. The section is complete before
// it joins the document.
void AddStoredSection(int32_t id, int32_t key, intptr_t argument, Obj) {
  const auto* walk = reinterpret_cast<const LoadWalk*>(argument);
  auto section = epar::Section::CreateWithKey(static_cast<uint32_t>(key));
  if (walk->values && LLDictKnown(walk->values, id))
    section->SetValue(static_cast<uint16_t>(LLDictGet(walk->values, id)));
  if (walk->numbers && LLDictKnown(walk->numbers, id))
    section->SetNumber(static_cast<uint32_t>(LLDictGet(walk->numbers, id)));
  if (walk->texts && LODictKnown(walk->texts, id)) {
    Obj languages = LODictGet(walk->texts, id);
    if (languages && ObjectIsKindOf(languages, kClass_LODict))
      Send<sel::LODictForAll_t>(languages, &AddStoredString, reinterpret_cast<intptr_t>(section.Get()), false);
  }
  walk->document->AddSection(section);
}

}  // namespace

Obj NewEPARStore() {
  Obj store = Send<sel::New_t>(kClass_LODict);
  for (int32_t entry : {kStoreKeys, kStoreValues, kStoreNumbers}) {
    // The new dictionary is retained across the put and released after it, so that it ends up held
    // by the store alone. The texts dictionary below follows the same pattern.
    Obj d = ObjectRetain(Send<sel::New_t>(kClass_LLDict));
    LODictPut(store, entry, d);
    ObjectRelease(d);
  }
  Obj texts = ObjectRetain(Send<sel::New_t>(kClass_LODict));
  LODictPut(store, kStoreTexts, texts);
  ObjectRelease(texts);
  return store;
}

void StoreEPARDocument(const epar::SmartPtr<epar::Document>& document, Obj font) {
  if (!font) return;
  // The old entry goes first, whatever form it has. A null or empty document therefore clears the
  // font's abstract instead of leaving the old one in place.
  if (TagDictKnown(font, tag::EPAR)) TagDictRemove(font, tag::EPAR);
  if (!document || document->CountAllSections() == 0) return;
  Obj store = NewEPARStore();
  // The font takes the store over before it is filled; the dictionaries fetched below are the
  // store's own, so later puts show up in the font.
  TagDictPutObj(font, tag::EPAR, kTagPutAdopt, store);
  Obj keys = LODictGet(store, kStoreKeys), values = LODictGet(store, kStoreValues);
  Obj numbers = LODictGet(store, kStoreNumbers), texts = LODictGet(store, kStoreTexts);
  int32_t id = 0;
  for (const epar::Section* section : document->AllSections()) {
    // Ids start at 1 and follow the document's order. They are made anew on each save and mean
    // nothing outside this store.
    ++id;
    // The key is kept as a signed 32-bit number; AddStoredSection casts it back, so keys with the
    // top bit set survive the trip.
    LLDictPut(keys, id, static_cast<int32_t>(section->Key()));
    LLDictPut(values, id, section->GetValue());
    LLDictPut(numbers, id, static_cast<int32_t>(section->GetNumber()));
    Obj languages = nullptr;
    for (const auto& [language, text] : section->Strings()) {
      if (!text) continue;
      const char* utf8 = text->Utf8();
      if (!utf8 || !*utf8) continue;
      // The language dictionary is made at the first usable text, so a section without texts gets
      // no entry under kStoreTexts.
      if (!languages) {
        languages = ObjectRetain(Send<sel::New_t>(kClass_LODict));
        LODictPut(texts, id, languages);
        ObjectRelease(languages);
      }
      Obj s = ObjectRetain(NewMStringValue(utf8));
      LODictPut(languages, language, s);
      ObjectRelease(s);
    }
  }
}

// Adds to whatever the document already holds and does not clear it first, so callers that want
// only the font's abstract pass a new document.
void LoadEPARDocument(Obj font, const epar::SmartPtr<epar::Document>& document) {
  if (!document) return;
  if (Obj store = StoreOf(font)) {
    Obj keys = StoreDict(store, kStoreKeys, kClass_LLDict);
    // A store without its key dictionary yields no sections, and the hexadecimal branch is not
    // tried.
    if (!keys) return;
    const LoadWalk walk{document.Get(), StoreDict(store, kStoreValues, kClass_LLDict),
                        StoreDict(store, kStoreNumbers, kClass_LLDict), StoreDict(store, kStoreTexts, kClass_LODict)};
    Send<sel::LLDictForAll_t>(keys, &AddStoredSection, reinterpret_cast<intptr_t>(&walk), false);
    return;
  }
  std::vector<uint8_t> bytes;
  if (font && TagDictKnown(font, tag::EPAR) && LegacyTableBytes(font, &bytes)) {
    // Each section of the decoded table is wrapped in a smart pointer as it is added, so it can
    // outlive the decoded document, which ends with this statement.
    if (auto old = epar::EPARTable::Decode(bytes.data(), bytes.size()))
      for (epar::Section* section : old->AllSections()) document->AddSection(epar::SmartPtr<epar::Section>(section));
  }
}

// The smart pointer takes a reference of its own for the call and gives it back at the end,
// leaving the caller's count as it was.
void StoreEPARDocumentRaw(epar::Document* document, Obj font) {
  const epar::SmartPtr<epar::Document> held(document);
  StoreEPARDocument(held, font);
}

void LoadEPARDocumentRaw(Obj font, epar::Document* document) {
  const epar::SmartPtr<epar::Document> held(document);
  LoadEPARDocument(font, held);
}

// The result is a document even when the font has no abstract; it is then simply empty.
epar::SmartPtr<epar::Document> LoadEPARDocumentRaw(Obj font) {
  auto doc = epar::Document::Create();
  LoadEPARDocument(font, doc);
  return doc;
}

std::string RemoteEPARURL(const epar::SmartPtr<epar::Document>& document) {
  if (!document) return {};
  auto section = document->GetSection(epar::MakeKey(epar::kInformations, epar::kind::REMOTE_EPAR_URL), 0);
  if (!section) return {};
  auto text = section->GetString(epar::kEnglish);
  const char* utf8 = text ? text->Utf8() : nullptr;
  return utf8 ? std::string(utf8) : std::string();
}

namespace {
// A single sfnt whose table directory has no 'EPAR' entry: answered from the
// directory alone, so that opening an ordinary font never reads it whole
// for its abstract.  False when the file is something else or the
// directory does not read (the library then decides).
bool SfntWithoutAbstract(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[12];
  bool without = false;
  if (std::fread(head, 1, 12, f) == 12) {
    const uint32_t version = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
    // Collections begin with "ttcf" and match none of these, so they are left to the library.
    const bool sfnt = version == 0x00010000 || version == 0x4F54544F /* OTTO */ || version == 0x74727565 /* true */;
    const size_t tables = size_t{head[4]} << 8 | head[5];
    // A directory record takes 16 bytes and begins with the table's tag. A count of 18 means 288
    // bytes, read straight after the 12-byte header.
    std::vector<uint8_t> records(tables * 16);
    if (sfnt && std::fread(records.data(), 1, records.size(), f) == records.size()) {
      // True is reached only after the whole directory was read; a short read leaves it false and
      // passes the file on to the library.
      without = true;
      for (size_t i = 0; i < tables && without; ++i) without = std::memcmp(&records[i * 16], "EPAR", 4) != 0;
    }
  }
  std::fclose(f);
  return without;
}
}  // namespace

int ImportEPARFile(const std::string& path, epar::SmartPtr<epar::Document>* out) {
  if (SfntWithoutAbstract(path)) return epar::kNoEPARTable;
  // The last file's abstract, while the file is unchanged: the warning and
  // the import of one opening read the font once.
  static struct {
    std::string path;
    struct stat st {};
    int code = -1;
    epar::SmartPtr<epar::Document> document;
  } last;
  struct stat st {};
  // Only regular files are remembered, since the size and time of a pipe or device say nothing
  // about its contents.
  const bool known = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // A code of -1 marks an empty slot. Failures are remembered like successes, so a damaged font is
  // not read again either.
  if (known && last.code >= 0 && last.path == path && last.st.st_dev == st.st_dev && last.st.st_ino == st.st_ino &&
      last.st.st_size == st.st_size && last.st.st_mtim.tv_sec == st.st_mtim.tv_sec &&
      last.st.st_mtim.tv_nsec == st.st_mtim.tv_nsec) {
    *out = last.document ? last.document->Clone() : nullptr;
    return last.code;
  }
  const int code = epar::EPARManager::Instance().ImportFile(path.c_str(), out);
  // The slot is emptied before it is refilled, so it never pairs an old result with a new path.
  // The file's state was taken before the import, so a change made during the read normally shows
  // as a mismatch next time.
  last.code = -1;
  if (known) {
    last.path = path;
    last.st = st;
    // The slot keeps a clone, and a hit hands out another, so edits to a returned document cannot
    // reach the remembered one.
    last.document = code == epar::kSuccess && *out ? (*out)->Clone() : nullptr;
    last.code = code;
  }
  return code;
}

int ImportEPARIntoFont(Obj font, const std::string& path) {
  if (!font) return epar::kMissingArgument;
  epar::SmartPtr<epar::Document> document;
  const int code = ImportEPARFile(path, &document);
  // Success without a document is reported as kUnreadable. The font is touched only after this
  // test, so a failed import leaves its present abstract in place.
  if (code != epar::kSuccess || !document) return code != epar::kSuccess ? code : epar::kUnreadable;
  StoreEPARDocument(document, font);
  return epar::kSuccess;
}

namespace {
// While no routine is set, failures are not reported and are seen only in the code
// LoadEPARIntoFont returns.
void (*gReport)(const std::string& line) = nullptr;
}

void SetEPARReportRoutine(void (*report)(const std::string& line)) { gReport = report; }

int LoadEPARIntoFont(Obj font, const std::string& path) {
  const int code = ImportEPARIntoFont(font, path);
  // A font without abstract is the common case; a damaged one is noted and
  // the open goes on.
  if (code != epar::kSuccess && code != epar::kNoEPARTable && gReport)
    gReport("The licence abstract of " + path + " could not be read (code " + std::to_string(code) +
            "); the font opens without it.\n");
  return code;
}

int ImportEPARMemoryIntoFont(Obj font, const void* bytes, size_t size) {
  if (!font || !bytes) return epar::kMissingArgument;
  epar::SmartPtr<epar::Document> document;
  const int code = epar::EPARManager::Instance().ImportMemory(bytes, size, &document);
  if (code != epar::kSuccess || !document) return code != epar::kSuccess ? code : epar::kUnreadable;
  StoreEPARDocument(document, font);
  return epar::kSuccess;
}

void SaveEPARFromFont(Obj font, const std::string& path) {
  if (!font || !TagDictKnown(font, tag::EPAR)) return;
  epar::EPARManager& manager = epar::EPARManager::Instance();
  epar::SmartPtr<epar::Document> doc;
  if (manager.NewDocument(&doc) != epar::kSuccess || !doc) return;
  LoadEPARDocument(font, doc);
  // An entry that yields no sections is not written, and the target file stays untouched.
  if (doc->CountAllSections() == 0) return;
  // The stored hash is the hash the writer checks: a protected abstract
  // goes out as it is.
  epar::SmartPtr<epar::UString> hash;
  // Without a password section the hash stays null and is passed on as null.
  if (auto section = doc->GetSection(epar::kPasswordKey, 0)) hash = section->GetString(epar::kEnglish);
  // An empty file (a temporary made for the export) holds nothing to keep:
  // it is written as a new ".epar" file.
  struct stat st {};
  // All three conditions must hold before the file is removed: a missing path, a directory or a
  // file with contents is left for WriteToFile to deal with.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
  const int code = manager.WriteToFile(path.c_str(), doc, hash);
  if (code != epar::kSuccess) RaiseFailure(kFailBadDocument, code);
}

// ---- the working document ----

epar::SmartPtr<epar::Document>& EPARWorkingDocument() {
  // One slot is shared by the query and edit functions below and by the warning texts. It is
  // returned by reference so that callers can replace the document, and it is null until one is
  // set.
  static epar::SmartPtr<epar::Document> document;
  return document;
}

std::string CutUtf8(const std::string& text, size_t capacity) {
  if (capacity == 0) return {};
  // Capacity counts a terminator, as in a fixed buffer, so a text of exactly capacity bytes is
  // cut. "aé" has 3 bytes; with capacity 3, end starts at 2, lands on the second byte of "é",
  // backs up to 1 and leaves "a".
  if (text.size() < capacity) return text;
  size_t end = capacity - 1;
  // Back up over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

namespace {
epar::SmartPtr<epar::Section> WorkingSection(uint32_t key, uint16_t value) {
  const auto& doc = EPARWorkingDocument();
  if (!doc) return nullptr;
  // Value 0 means no particular value and takes the first section with the key; any other value
  // must be found among the key's sections.
  return value != 0 ? doc->FindSection(key, value, nullptr) : doc->GetSection(key, 0);
}
}  // namespace

bool EPARQuery(uint32_t key, uint16_t value, uint16_t* outValue, uint32_t* outNumber, int32_t* minimum,
               int32_t* maximum, std::string* text) {
  // The range is filled only when both pointers are given, and it does not need a working
  // document.
  if (minimum && maximum) {
    const auto range = epar::EPARManager::Instance().GetNumberRange(key, value);
    *minimum = range.first;
    *maximum = range.second;
  }
  const auto section = WorkingSection(key, value);
  // A missing section gives 0 and an empty text, the same as a section that holds those, so
  // callers need the returned bool to tell them apart.
  if (outValue) *outValue = section ? section->GetValue() : 0;
  if (outNumber) *outNumber = section ? section->GetNumber() : 0;
  if (text) {
    text->clear();
    if (section)
      if (auto english = section->GetString(epar::kEnglish))
        if (const char* utf8 = english->Utf8()) *text = CutUtf8(utf8, kEPARQueryTextSize);
  }
  return static_cast<bool>(section);
}

void EPARRemoveEntry(uint32_t key, uint16_t value, const char* text) {
  const auto& doc = EPARWorkingDocument();
  if (!doc) return;
  epar::SmartPtr<epar::UString> wide;
  if (text) wide = epar::UString::FromUtf8(text);
  // One call removes at most one section. The text, when given, takes part in the search along
  // with key and value.
  if (auto section = doc->FindSection(key, value, wide ? wide->Wide() : nullptr)) doc->RemoveSection(section);
}

void EPARSetEntry(uint32_t key, uint16_t value, uint32_t number, const char* text) {
  auto& doc = EPARWorkingDocument();
  if (!doc) return;
  auto section = WorkingSection(key, value);
  if (!section) {
    section = epar::Section::CreateWithKey(key);
    // The section joins the document before its fields are set; both hold the same object, so the
    // changes below reach the document.
    doc->AddSection(section);
  }
  // Value 0 is the wildcard of WorkingSection, so it is not written over the value of the section
  // it found.
  if (value != 0) section->SetValue(value);
  section->SetNumber(number);
  if (text && *text)
    section->SetString(epar::UString::FromUtf8(text), epar::kEnglish);
  else
    section->RemoveString(epar::kEnglish);
}

}  // namespace kip
