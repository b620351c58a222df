// The 'name' table: records read with every string checked against the
// storage, texts converted with ICU (UTF) and the Macintosh encodings,
// the table written sorted as format 0.
#include "kip/engine/truetype/name.h"

#include <iconv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <new>
#include <vector>

#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/table_bytes.h"

namespace eng {
namespace {

// Mac OS Roman bytes 0x80 to 0xFF.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Converts in two passes: the first call, with no buffer, gives the length in n, the second fills
// a string of exactly that size. Unpaired surrogates come out as U+FFFD instead of failing the
// conversion. Empty text returns early, and a failed second pass gives an empty string.
std::string ToUtf8(const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8WithSub(nullptr, 0, &n, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  // The sizing call reports a buffer overflow by design, and ICU functions do nothing when entered
  // with a failure status, so the status must be reset before the second call. That call fills the
  // buffer exactly and leaves a "not terminated" warning, which U_FAILURE does not count as an
  // error.
  status = U_ZERO_ERROR;
  out.resize(static_cast<size_t>(n));
  u_strToUTF8WithSub(out.data(), n, &n, reinterpret_cast<const UChar*>(text.data()),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

// The counterpart of ToUtf8, with the same two passes. Here n counts UTF-16 units, so a four-byte
// UTF-8 character adds 2 to it. Malformed sequences become U+FFFD.
std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8WithSub(nullptr, 0, &n, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  out.resize(static_cast<size_t>(n));
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), n, &n, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

// The iconv name of a Macintosh script other than Roman, or null.
const char* MacCharset(uint16_t encoding) {
  // A null result sends both SetFromBytes and StoredBytes to the Mac Roman path, so a script added
  // here changes reading and writing together.
  switch (encoding) {
    case 1: return "SHIFT_JIS";
    case 2: return "BIG5";
    case 3: return "EUC-KR";
    case 7: return "MAC-CYRILLIC";
    case 25: return "GB2312";
    case 29: return "MAC-CENTRALEUROPE";
    default: return nullptr;
  }
}

// Converts all of in with iconv; false when the converter is missing or
// a character has no form in the target.
bool Iconv(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // The room is reserved up front because iconv is called once and is not resumed when the buffer
  // fills. Three input bytes get 3 * 4 + 16 = 28 bytes of output.
  out->assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out->data();
  size_t dstLeft = out->size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // An error, including an incomplete sequence at the end, makes the whole conversion fail. At
  // that point out still has its oversized length and perhaps partial text, so callers must not
  // use it after false.
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
  // dstLeft is what iconv left unused; cutting it off removes the zero padding from the assign
  // above.
  out->resize(out->size() - dstLeft);
  return true;
}

// Bytes below 0x80 are ASCII and map to themselves; the others index the table from 0x80, so 0x80
// gives U+00C4 and 0xDB gives entry 91, U+20AC. One byte makes one unit, and no byte can fail.
std::u16string MacRomanDecode(const uint8_t* bytes, uint32_t count) {
  std::u16string out(count, u'\0');
  for (uint32_t i = 0; i < count; ++i) out[i] = bytes[i] < 0x80 ? bytes[i] : kMacRoman[bytes[i] - 0x80];
  return out;
}

// The reverse of MacRomanDecode by linear search: U+20AC is found at index 91 and becomes 0x80 +
// 91 = 0xDB. A character missing from the table becomes '?', so the result can lose text;
// MacRomanCanHold tells beforehand whether it would.
std::string MacRomanEncode(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t* hit = std::find(std::begin(kMacRoman), std::end(kMacRoman), c);
    out += hit != std::end(kMacRoman) ? static_cast<char>(0x80 + (hit - kMacRoman)) : '?';
    // A high surrogate has already produced its '?', so the unit after it is skipped. The pair
    // D83D DE00 gives one '?' and not two.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) ++i;  // one '?' per character
  }
  return out;
}

}  // namespace

// True when MacRomanEncode would keep the text without substitutions. Surrogates are not in the
// table, so a character beyond the BMP makes this false; empty text is true.
bool MacRomanCanHold(const std::u16string& text) {
  for (char16_t c : text)
    if (c >= 0x80 && std::find(std::begin(kMacRoman), std::end(kMacRoman), c) == std::end(kMacRoman)) return false;
  return true;
}

bool MacRomanCanHold8(const char* text8) {
  // A temporary record does the UTF-8 to UTF-16 conversion. Malformed UTF-8 turns into U+FFFD
  // there, which the table lacks, so such text is reported as not fitting. Null counts as fitting.
  return text8 == nullptr || MacRomanCanHold(TTNameRecord(1, 0, 0, 0, text8).text);
}

// Swaps the bytes of up to count units, so 0x0041 becomes 0x4100, and fills the rest with zeros
// after the source's terminator. count is in units, not bytes. A source with count or more units
// before its terminator leaves the destination without one.
void SwapCopyUtf16(char16_t* destination, const char16_t* source, size_t count) {
  size_t i = 0;
  for (; i < count; ++i) {
    const char16_t c = source[i];
    destination[i] = static_cast<char16_t>((c >> 8) | (c << 8));
    // Leaving before the increment keeps i on the terminator, so the fill below starts there and
    // the source is not read past its end.
    if (c == 0) break;
  }
  for (; i < count; ++i) destination[i] = 0;
}

// The same bounded copy as SwapCopyUtf16, without the byte swap: the terminator stops reading, the
// remainder is zeroed, and a source that fills count units gets no terminator.
void CopyUtf16Bounded(char16_t* destination, const char16_t* source, size_t count) {
  size_t i = 0;
  for (; i < count; ++i) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  for (; i < count; ++i) destination[i] = 0;
}

// ---- TTNameRecord -----------------------------------------------------------

TTNameRecord::TTNameRecord() = default;

TTNameRecord::TTNameRecord(int16_t p, uint16_t e, uint16_t l, uint16_t n, const char16_t* value)
    : platformID(p), encodingID(e), languageID(l), nameID(n) {
  SetText(value);
}

TTNameRecord::TTNameRecord(int16_t p, uint16_t e, uint16_t l, uint16_t n, const char* value)
    : platformID(p), encodingID(e), languageID(l), nameID(n) {
  SetText8(value);
}

// The IDs must be set before the bytes are decoded, because SetFromBytes picks the encoding from
// platformID and encodingID.
TTNameRecord::TTNameRecord(int16_t p, uint16_t e, uint16_t l, uint16_t n, const uint8_t* bytes, uint32_t count)
    : platformID(p), encodingID(e), languageID(l), nameID(n) {
  SetFromBytes(bytes, count);
}

TTNameRecord::TTNameRecord(const TTNameRecord& other) : TTObject() { TTNameRecord::CopyFrom(other); }

// The base part is copied from any TTObject, the name fields just when other is a TTNameRecord.
// Running out of memory does not throw; it sets allocFailed, which callers such as AppendCopy must
// test, since the texts may then be partly copied.
void TTNameRecord::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  const auto* o = dynamic_cast<const TTNameRecord*>(&other);
  if (o == nullptr) return;
  platformID = o->platformID;
  encodingID = o->encodingID;
  languageID = o->languageID;
  nameID = o->nameID;
  length = o->length;
  offset = o->offset;
  // Copied before the strings, so a source that already failed passes its failure on, and a
  // failure below can still raise the flag.
  allocFailed = o->allocFailed;
  try {
    text = o->text;
    text8 = o->text8;
    hasText = o->hasText;
    preset = o->preset;
    hasPreset = o->hasPreset;
  } catch (const std::bad_alloc&) {
    allocFailed = 1;
  }
}

// Keeps the two forms of the text in step: text is the source here and text8 is derived from it.
// hasText tells a null value from an empty string, as both leave the strings empty.
void TTNameRecord::SetText(const char16_t* value) {
  status = kTTModified;
  // Drops the preset bytes, because StoredBytes prefers them and would otherwise write the old
  // string.
  hasPreset = false;
  try {
    hasText = value != nullptr;
    text = value != nullptr ? value : u"";
    text8 = ToUtf8(text);
  } catch (const std::bad_alloc&) {
    allocFailed = 1;
  }
}

// The mirror of SetText: the UTF-8 is kept exactly as given and text is derived. Malformed input
// therefore stays in text8 while text holds U+FFFD in its place.
void TTNameRecord::SetText8(const char* value) {
  status = kTTModified;
  hasPreset = false;
  try {
    hasText = value != nullptr;
    text8 = value != nullptr ? value : "";
    text = FromUtf8(text8);
  } catch (const std::bad_alloc&) {
    allocFailed = 1;
  }
}

// Decodes stored bytes by platform: 0 and 3 are UTF-16BE, the rest take a Macintosh charset. The
// bytes themselves are not kept, so a later StoredBytes encodes the text anew.
void TTNameRecord::SetFromBytes(const uint8_t* bytes, uint32_t count) {
  status = kTTModified;
  hasPreset = false;
  try {
    std::u16string decoded;
    if (platformID == 0 || platformID == 3) {
      // UTF-16BE; an odd last byte has no unit and is ignored.
      decoded.resize(count / 2);
      // Units are built from single bytes, so the result does not depend on the host's byte order:
      // 0x00 0x41 gives U+0041. With count 5, two units are decoded.
      for (uint32_t i = 0; i < count / 2; ++i)
        decoded[i] = static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    } else {
      std::string utf16;
      // Encoding 0 is Roman and goes to the built-in table. The same table is the fallback when
      // iconv lacks the charset or rejects the bytes, so a record still gets some text.
      const char* charset = encodingID == 0 ? nullptr : MacCharset(encodingID);
      // The target names its byte order explicitly, so iconv writes no byte order mark and the
      // loop below can join low byte first.
      if (charset != nullptr &&
          Iconv("UTF-16LE", charset, std::string(reinterpret_cast<const char*>(bytes), count), &utf16)) {
        decoded.resize(utf16.size() / 2);
        for (size_t i = 0; i < decoded.size(); ++i)
          decoded[i] = static_cast<char16_t>(uint8_t(utf16[2 * i]) | (uint8_t(utf16[2 * i + 1]) << 8));
      } else {
        decoded = MacRomanDecode(bytes, count);
      }
    }
    text = std::move(decoded);
    text8 = ToUtf8(text);
    hasText = true;
  } catch (const std::bad_alloc&) {
    allocFailed = 1;
  }
}

// The inverse of SetFromBytes, with the same choice of encoding: preset bytes first as they stand,
// then UTF-16BE for platforms 0 and 3, then the Macintosh charset.
std::string TTNameRecord::StoredBytes() const {
  if (hasPreset) return preset;
  std::string out;
  if (platformID == 0 || platformID == 3) {
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
      out += static_cast<char>(c >> 8);
      out += static_cast<char>(c & 0xFF);
    }
    return out;
  }
  const char* charset = encodingID == 0 ? nullptr : MacCharset(encodingID);
  if (charset != nullptr && Iconv(charset, "UTF-8", text8, &out)) return out;
  // Reached for Roman, for scripts without a charset and when iconv could not convert the text;
  // whatever Mac Roman lacks then becomes '?'.
  return MacRomanEncode(text);
}

// ---- nameTABLE ----------------------------------------------------------------

nameTABLE::nameTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("name"), owner, length, checksum, offset) {}

nameTABLE::nameTABLE(const nameTABLE& other) : TTF_TABLE(other) {
  format = other.format;
  stringOffset = other.stringOffset;
}

void nameTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTF_TABLE::CopyFrom(other);
  if (const auto* o = dynamic_cast<const nameTABLE*>(&other)) {
    format = o->format;
    stringOffset = o->stringOffset;
  }
}

int32_t nameTABLE::Init() {
  TTF_TABLE::Init();
  ClearChildren();
  format = 0;
  return 1;
}

// A linear search that returns the first record in child order with all four IDs equal. Unlike in
// Matches, -1 is no wildcard here. The pointer refers to a record the table owns and must not be
// deleted by the caller.
TTNameRecord* nameTABLE::FindRecord(int platform, int encoding, int language, int name) const {
  for (int32_t i = 0; i < childCount; ++i) {
    TTNameRecord* r = Record(i);
    if (r->platformID == platform && r->encodingID == encoding && r->languageID == language && r->nameID == name)
      return r;
  }
  return nullptr;
}

const char16_t* nameTABLE::GetText(int platform, int encoding, int language, int name) const {
  const TTNameRecord* r = FindRecord(platform, encoding, language, name);
  return r != nullptr ? r->GetText() : nullptr;
}

const char* nameTABLE::GetText8(int platform, int encoding, int language, int name) const {
  const TTNameRecord* r = FindRecord(platform, encoding, language, name);
  return r != nullptr ? r->GetText8() : nullptr;
}

// Encoding and language are ignored, so among several languages the first child wins. Write sorts
// the children, which can change which one that is.
const char16_t* nameTABLE::FindText(int name, int platform) const {
  for (int32_t i = 0; i < childCount; ++i)
    if (Record(i)->nameID == name && Record(i)->platformID == platform) return Record(i)->GetText();
  return nullptr;
}

const char* nameTABLE::FindText8ForLanguage(int language, int name, int platform) const {
  for (int32_t i = 0; i < childCount; ++i) {
    const TTNameRecord* r = Record(i);
    // A negative language accepts any language; 0 and above must match exactly.
    if (r->nameID == name && r->platformID == platform && (language < 0 || r->languageID == language))
      return r->GetText8();
  }
  return nullptr;
}

// Adds without looking for a record with the same IDs, so duplicates are possible;
// AddOrReplaceRecord is the entry that avoids them. Returns the table's own copy, or null on
// failure.
TTNameRecord* nameTABLE::AppendCopy(const TTNameRecord& record) {
  status = kTTModified;
  auto* copy = new (std::nothrow) TTNameRecord(record);
  if (copy == nullptr || copy->allocFailed != 0) {
    delete copy;
    Fail(kTTNoMemory);
    return nullptr;
  }
  copy->parent = nullptr;
  // Ownership passes to the table when AddChild succeeds. If it fails, the copy still belongs to
  // this method and is deleted here.
  if (AddChild(copy) == 0) {
    delete copy;
    return nullptr;
  }
  return copy;
}

TTNameRecord* nameTABLE::AddOrReplaceRecord(const TTNameRecord& record) {
  status = kTTModified;
  TTNameRecord* same = FindRecord(record.platformID, record.encodingID, record.languageID, record.nameID);
  // The caller may pass a record that already lives in this table; copying it onto itself is not
  // needed.
  if (same == &record) return same;
  if (same == nullptr) return AppendCopy(record);
  // Overwriting in place keeps the record's position and leaves pointers to it valid.
  same->CopyFrom(record);
  if (same->allocFailed != 0) Fail(kTTNoMemory);
  return same;
}

TTNameRecord* nameTABLE::SetRecordText8(int platform, int encoding, int language, int name, const char* text8) {
  const TTNameRecord record(static_cast<int16_t>(platform), static_cast<uint16_t>(encoding),
                            static_cast<uint16_t>(language), static_cast<uint16_t>(name), text8);
  return AddOrReplaceRecord(record);
}

namespace {
// The filter shared by RemoveRecords and CopyRecords: -1 in a field accepts any value, so four
// times -1 selects all records.
bool Matches(const TTNameRecord* r, int platform, int encoding, int language, int name) {
  return (platform == -1 || r->platformID == platform) && (encoding == -1 || r->encodingID == encoding) &&
         (language == -1 || r->languageID == language) && (name == -1 || r->nameID == name);
}
}  // namespace

void nameTABLE::RemoveRecords(int platform, int encoding, int language, int name) {
  status = kTTModified;
  // Runs from the end because a removal shifts the later children down; the indexes still to be
  // visited stay valid.
  for (int32_t i = childCount - 1; i >= 0; --i)
    if (Matches(Record(i), platform, encoding, language, name)) RemoveChildren(i, i);
}

// Replaces the selected set rather than merging it: matching records here go away even if other
// has none to offer. A failed append ends the loop and leaves the records copied so far.
void nameTABLE::CopyRecords(const nameTABLE& other, int platform, int encoding, int language, int name) {
  RemoveRecords(platform, encoding, language, name);
  for (int32_t i = 0; i < other.childCount; ++i)
    if (Matches(other.Record(i), platform, encoding, language, name) && AppendCopy(*other.Record(i)) == nullptr)
      return;
}

int32_t nameTABLE::Read() {
  TableInput bytes(this);
  if (!bytes.ok) return 0;
  ClearChildren();
  BytesIn v = bytes.View();
  format = v.U16(0);
  const uint16_t count = v.U16(2);
  stringOffset = v.U16(4);
  // The header takes 6 bytes and each record 12, so 3 records need 42 bytes. The 64-bit product
  // cannot overflow. Checking all records at once lets the loop read them without further tests.
  if (!v.ok || !v.Has(6, 12ull * count) || stringOffset > v.Size()) return Fail(kTTShortTransfer);
  BytesIn storage = v.Sub(stringOffset, v.Size() - stringOffset);
  bool damaged = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = 6 + 12ull * i;
    const auto platform = static_cast<int16_t>(v.U16(at));
    if (platform > 16) continue;  // not a platform of this format
    const uint16_t encoding = v.U16(at + 2), language = v.U16(at + 4), name = v.U16(at + 6);
    const uint16_t length = v.U16(at + 8), offset = v.U16(at + 10);
    // String offsets count from the storage area, not from the table's start. A string outside it
    // costs just its own record: the others are still loaded, and the failure is reported after
    // the loop.
    if (!storage.Has(offset, length)) {
      damaged = true;
      continue;
    }
    auto* r = new (std::nothrow) TTNameRecord(platform, encoding, language, name, storage.Data() + offset, length);
    if (r == nullptr || r->allocFailed != 0) {
      delete r;
      return Fail(kTTNoMemory);
    }
    r->length = length;
    r->offset = offset;
    // Must follow the constructor, since decoding the bytes marks the record as modified.
    r->status = kTTRead;
    if (AddChild(r) == 0) {
      delete r;
      return 0;
    }
  }
  return damaged ? Fail(kTTShortTransfer) : 1;
}

int32_t nameTABLE::Write() {
  // A refusal without an error code counts as success; with one it is a failure.
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  if (childCount > 0xFFFF / 12) return Fail(kTTBadArgument);
  std::vector<TTNameRecord*> records;
  std::vector<std::string> stored;
  try {
    for (int32_t i = 0; i < childCount; ++i) records.push_back(Record(i));
    // Orders by platform, encoding, language, then name ID. Records with all four equal keep their
    // child order, because the sort is stable.
    std::stable_sort(records.begin(), records.end(), [](const TTNameRecord* a, const TTNameRecord* b) {
      if (a->platformID != b->platformID) return a->platformID < b->platformID;
      if (a->encodingID != b->encodingID) return a->encodingID < b->encodingID;
      if (a->languageID != b->languageID) return a->languageID < b->languageID;
      return a->nameID < b->nameID;
    });
    // Encoding all strings before the table is touched means that running out of memory leaves the
    // children in their old order. stored[i] belongs to records[i] from here on.
    for (const TTNameRecord* r : records) stored.push_back(r->StoredBytes());
  } catch (const std::bad_alloc&) {
    return Fail(kTTNoMemory);
  }
  // Children follow the written order.
  for (int32_t i = 0; i < childCount; ++i) children[i] = records[static_cast<size_t>(i)];
  format = 0;  // language-tag records are not kept
  stringOffset = StringOffset();
  BytesOut sink;
  sink.U16(format);
  sink.U16(static_cast<uint32_t>(childCount));
  sink.U16(stringOffset);
  uint32_t at = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    TTNameRecord* r = records[i];
    const size_t n = stored[i].size();
    // The start of a string must fit 16 bits, but its end may lie beyond. Strings of 10 and 20
    // bytes get offsets 0 and 10, and at ends as 30.
    if (n > 0xFFFF || at > 0xFFFF) return Fail(kTTBadArgument);  // past what 16-bit offsets reach
    r->length = static_cast<uint16_t>(n);
    r->offset = static_cast<uint16_t>(at);
    sink.U16(static_cast<uint16_t>(r->platformID));
    sink.U16(r->encodingID);
    sink.U16(r->languageID);
    sink.U16(r->nameID);
    sink.U16(r->length);
    sink.U16(r->offset);
    at += static_cast<uint32_t>(n);
  }
  // Must follow the order of the record loop, since the offsets were summed in it. Equal strings
  // are stored once per record, not shared.
  for (const std::string& s : stored) sink.Bytes(s.data(), static_cast<uint32_t>(s.size()));
  return WriteBytes(this, sink);
}

}  // namespace eng
