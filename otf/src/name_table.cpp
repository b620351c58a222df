// 'name': texts held by their four IDs, decoded and encoded by the
// engine's naming table, Macintosh scripts through their code pages.
#include "kip/otf/name_table.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "engine_codec.h"
#include "kip/engine/truetype/name.h"

namespace otf {
namespace {

// The iconv name of a Macintosh script's code page, or null.
const char* MacScriptCharset(uint16_t encoding) {
  // These cases match the non-zero entries of kPages in MacScriptCodePage. Both callers test that
  // function first, so the null of the default case does not reach iconv_open. A script added here
  // needs its page there too.
  switch (encoding) {
    case 0: return "MACINTOSH";
    case 1: return "CP932";
    case 2: return "CP950";
    case 3: return "CP949";
    case 4: return "CP1256";
    case 5: return "CP1255";
    case 6: return "CP1253";
    case 7: return "CP1251";
    case 21: return "CP874";
    case 25: return "CP936";
    default: return nullptr;
  }
}

// All of in converted; false when the converter is missing or a byte or
// character does not convert.
bool Iconv(const char* to, const char* from, const char* in, size_t count, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four output bytes for each input byte and 16 spare for shift sequences, so 10 bytes get a
  // buffer of 56. Should the result still not fit, iconv reports an error and the text is refused,
  // not cut short.
  std::string result(count * 4 + 16, '\0');
  char* src = const_cast<char*>(in);
  size_t srcLeft = count;
  char* dst = result.data();
  size_t dstLeft = result.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  // Flush any shift state.
  const size_t f = r == static_cast<size_t>(-1) ? r : iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  // The descriptor is closed before the results are tested, so the failing paths release it as
  // well.
  iconv_close(cd);
  // out is assigned only after this test; a failed conversion leaves the caller's string as it
  // was.
  if (r == static_cast<size_t>(-1) || f == static_cast<size_t>(-1) || srcLeft != 0) return false;
  // dstLeft now counts what both calls left unused, so the difference is the number of bytes
  // written, flush included.
  result.resize(result.size() - dstLeft);
  *out = std::move(result);
  return true;
}

// Write drops the names refused here. A Macintosh script below 26 without a code page, such as 8,
// passes this test and is dropped afterwards, when Utf8ToMacScript refuses it.
bool StoredOnPlatform(uint16_t platform, uint16_t encoding) {
  return platform == 0 || platform == 2 || platform == 3 || (platform == 1 && encoding < 26);
}

}  // namespace

// Zero means that the script has no code page, and both conversions below take it as their
// refusal.
int MacScriptCodePage(uint16_t encoding) {
  static constexpr int kPages[26] = {10000, 932, 950, 949, 1256, 1255, 1253, 1251, 0, 0, 0, 0, 0,
                                     0,     0,   0,   0,   0,    0,    0,    0,    874, 0, 0, 0, 936};
  // The table ends at script 25, so the bound is tested before the index is used.
  return encoding < 26 ? kPages[encoding] : 0;
}

bool MacScriptToUtf8(uint16_t encoding, const uint8_t* bytes, size_t count, std::string* text) {
  if (MacScriptCodePage(encoding) == 0) return false;
  if (encoding == 0) {
    // The engine's Macintosh Roman table: every byte has a character.
    eng::TTNameRecord record(1, 0, 0, 0, bytes, static_cast<uint32_t>(count));
    if (record.allocFailed != 0) return false;
    *text = record.text8;
    return true;
  }
  return Iconv("UTF-8", MacScriptCharset(encoding), reinterpret_cast<const char*>(bytes), count, text);
}

bool Utf8ToMacScript(uint16_t encoding, const std::string& text, std::string* bytes) {
  if (MacScriptCodePage(encoding) == 0) return false;
  // The same helper with the charsets swapped. A text it refuses is one that Write then removes
  // from the table.
  return Iconv(MacScriptCharset(encoding), "UTF-8", text.data(), text.size(), bytes);
}

bool IsValidUtf8(const char* text, size_t count) {
  // ICU takes the length as a signed 32-bit number, so a longer text has to be refused before the
  // cast.
  if (count > INT32_MAX) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  // With no buffer and a capacity of 0, ICU only measures the text, checking its form on the way.
  // A well-formed text that is not empty therefore ends in U_BUFFER_OVERFLOW_ERROR, which the next
  // line counts as success; a malformed one gives another error.
  u_strFromUTF8(nullptr, 0, &n, text, static_cast<int32_t>(count), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

bool Cp1252ToUtf8(const char* text, size_t count, std::string* out) {
  // Keeps the buffer size below within the int32_t that ucnv_convert takes: the largest count let
  // through, 536870907, gives 2147483632 bytes, just under INT32_MAX.
  if (count > INT32_MAX / 4 - 4) return false;
  std::string result(count * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_convert("UTF-8", "windows-1252", result.data(), static_cast<int32_t>(result.size()), text,
                                 static_cast<int32_t>(count), &status);
  if (U_FAILURE(status)) return false;
  // n is the length of the UTF-8 text without its terminator, so the padding of the buffer is cut
  // off here.
  result.resize(static_cast<size_t>(n));
  *out = std::move(result);
  return true;
}

void NAMETable::Recount() {
  size_t n = 0;
  for (const auto& [p, encodings] : names_)
    for (const auto& [e, languages] : encodings)
      for (const auto& [l, ids] : languages) n += ids.size();
  // The sum is clamped, not cast: 70000 names count as 65535, where a bare cast would give 4464.
  count_ = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

bool NAMETable::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes)) return false;
  if (bytes.size() < 6) return false;
  const uint16_t format = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  // Only format 0 is read, which is also the one format that Write sets.
  if (format != 0) return false;
  const uint16_t stringOffset = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  auto decoded = std::make_unique<eng::nameTABLE>(nullptr, 0, 0, 0);
  // Damaged records are dropped by the engine and the rest kept; a header
  // whose records pass the table's end leaves none.
  const int32_t error = EngineRead(bytes, decoded.get());
  // An error alone does not fail the read, as long as the engine kept some record. A table without
  // records and without an error reads as an empty one.
  if (error != eng::kTTNoError && decoded->RecordCount() == 0) return false;
  // Nothing below returns false, so a table refused above leaves the earlier names in place.
  names_.clear();
  format_ = format;
  stringOffset_ = stringOffset;
  for (int32_t i = 0; i < decoded->RecordCount(); ++i) {
    const eng::TTNameRecord* r = decoded->Record(i);
    const auto platform = static_cast<uint16_t>(r->platformID);
    std::string text;
    if (platform == 0 || platform == 3) {
      // For these two platforms the engine's own decoded text is used; the other two are decoded
      // from the stored bytes below.
      text = r->text8;
    } else if (platform == 1 || platform == 2) {
      // The stored bytes, which the engine checked against the storage.
      const size_t at = size_t{stringOffset} + r->offset;
      // Record offsets count from the string storage: with stringOffset 30 and a record offset of
      // 12 the text starts at byte 42 of the table. A record that would pass the end is skipped
      // and the loop goes on.
      if (at + r->length > bytes.size()) continue;
      if (platform == 2) {
        // A temporary record labelled platform 3, encoding 1 makes the engine decode platform 2's
        // bytes as UTF-16.
        eng::TTNameRecord utf16(3, 1, 0, 0, bytes.data() + at, r->length);
        text = utf16.text8;
      } else if (!MacScriptToUtf8(r->encodingID, bytes.data() + at, r->length, &text)) {
        continue;
      }
    }
    // Skipping before the map is touched keeps operator[] from creating levels that hold no name.
    if (text.empty()) continue;
    // When two records share all four IDs the later one wins. SetName does the opposite and keeps
    // the name already there.
    names_[platform][r->encodingID][r->languageID][r->nameID] = std::move(text);
  }
  Recount();
  // Has to follow the filling of names_, from which it picks. If no name was kept, the selection
  // stays as it was.
  SelectDefault();
  return true;
}

bool NAMETable::Write(IOStream& stream) {
  // Texts that cannot be stored are dropped before the engine lays out
  // the table.
  auto table = std::make_unique<eng::nameTABLE>(nullptr, 0, 0, 0);
  // The walk erases what cannot be stored, so after a successful Write names_ holds just the names
  // that went into the table. The caller loses the dropped names for good.
  for (auto pit = names_.begin(); pit != names_.end();) {
    auto& encodings = pit->second;
    for (auto eit = encodings.begin(); eit != encodings.end();) {
      auto& languages = eit->second;
      for (auto lit = languages.begin(); lit != languages.end();) {
        auto& ids = lit->second;
        for (auto nit = ids.begin(); nit != ids.end();) {
          const uint16_t platform = pit->first, encoding = eit->first;
          bool keep = StoredOnPlatform(platform, encoding) && IsValidUtf8(nit->second.data(), nit->second.size());
          std::string stored;
          // The encoding doubles as the test: a text with no form in the script's code page is not
          // kept.
          if (keep && platform == 1) keep = Utf8ToMacScript(encoding, nit->second, &stored);
          if (keep) {
            // Platform 2 holds UTF-16 like 0 and 3; the engine encodes the
            // text under platform 3 and the record keeps its own platform.
            eng::TTNameRecord record(static_cast<int16_t>(platform == 2 ? 3 : platform), encoding, lit->first,
                                     nit->first, nit->second.c_str());
            if (platform == 2) {
              // The bytes are taken while the record still carries platform 3, and only then is
              // the ID set back to 2. The order matters, as the text was encoded under platform 3.
              stored = record.StoredBytes();
              record.platformID = 2;
            }
            // Platforms 0 and 3 keep the engine's encoding of the text; for 1 and 2 the bytes
            // prepared above replace it.
            if (platform == 1 || platform == 2) record.SetStoredBytes(std::move(stored));
            // A failure here ends the write before anything reaches the stream, but names already
            // erased stay erased.
            if (record.allocFailed != 0 || table->AppendCopy(record) == nullptr) return false;
            ++nit;
          } else {
            nit = ids.erase(nit);
          }
        }
        // A level that lost its last name goes too. erase returns the next position, so the loop
        // does not step on from a removed entry.
        lit = ids.empty() ? languages.erase(lit) : std::next(lit);
      }
      eit = languages.empty() ? encodings.erase(eit) : std::next(eit);
    }
    pit = encodings.empty() ? names_.erase(pit) : std::next(pit);
  }
  // The walk may have removed names, so the count is taken anew.
  Recount();
  format_ = 0;
  std::vector<uint8_t> bytes;
  if (!EngineEncode(*table, &bytes) || bytes.size() < 6) return false;
  // The engine chose where the string storage begins; bytes 4 and 5 of the header tell.
  stringOffset_ = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool NAMETable::GetName(uint16_t nameID, std::string& text) const {
  if (nameID > kLastNameID || !HasSelection()) return false;
  // text is cleared only once the first test has passed: an ID out of range leaves it untouched,
  // while a name not found leaves it empty.
  text.clear();
  if (names_.empty()) return false;
  // Takes the wanted key, else the fallback, else the first entry. With 3/10/1031 selected and
  // only 3/1/1033 present, encoding 10 falls back to 1 and language 1031 to 1033. The level must
  // not be empty, hence the tests before each call.
  auto pick = [](const auto& level, uint16_t wanted, uint16_t fallback) {
    auto it = level.find(wanted);
    if (it == level.end()) it = level.find(fallback);
    if (it == level.end()) it = level.begin();
    return it;
  };
  const auto p = pick(names_, platform_, 3);
  if (p->second.empty()) return false;
  const auto e = pick(p->second, encoding_, 1);
  if (e->second.empty()) return false;
  const auto l = pick(e->second, language_, 1033);
  // The name ID itself has no fallback: if the chosen language lacks it, other languages are not
  // tried.
  const auto n = l->second.find(nameID);
  if (n != l->second.end()) text = n->second;
  return !text.empty();
}

void NAMETable::SetName(uint16_t nameID, const char* text) {
  if (nameID > kLastNameID || !HasSelection() || text == nullptr || *text == '\0') return;
  const size_t length = std::char_traits<char>::length(text);
  std::string utf8;
  // Text that is not valid UTF-8 is taken as Windows-1252. "Caf" followed by the byte E9 fails the
  // test, since E9 opens a sequence that does not go on, and is converted to "Café".
  if (IsValidUtf8(text, length)) {
    utf8.assign(text, length);
  } else if (!Cp1252ToUtf8(text, length, &utf8)) {
    return;
  }
  if (utf8.empty()) return;
  auto& ids = names_[platform_][encoding_][language_];
  // emplace does not replace, so a second SetName for the same ID changes nothing, and the count
  // grows only for a new name. It stops at 0xFFFF, as in Recount.
  if (ids.emplace(nameID, std::move(utf8)).second && count_ < 0xFFFF) ++count_;
}

void NAMETable::SelectDefault() {
  if (names_.empty()) return;
  // The order of preference is 1, 3, 0, then whatever comes first in the map.
  auto p = names_.find(1);
  if (p == names_.end()) p = names_.find(3);
  if (p == names_.end()) p = names_.find(0);
  if (p == names_.end()) p = names_.begin();
  platform_ = p->first;
  if (p->second.empty()) return;
  auto e = p->second.end();
  // Encoding 0 is preferred on platform 1 and encoding 1 on platform 3. Other platforms leave e at
  // end() and so get their first encoding.
  if (p->first == 1) e = p->second.find(0);
  else if (p->first == 3) e = p->second.find(1);
  if (e == p->second.end()) e = p->second.begin();
  encoding_ = e->first;
  if (e->second.empty()) return;
  // Language 0 is sought on each platform; where it is missing, as with a platform 3 that has only
  // 1033, the first language is taken.
  auto l = e->second.find(0);
  if (l == e->second.end()) l = e->second.begin();
  language_ = l->first;
}

}  // namespace otf
