// The licence warnings' choice and texts.
#include "kip/formats/epar_warnings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "kip/epar/manager.h"
#include "kip/formats/epar_font_data.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

const char* (*gLocalize)(const char*) = nullptr;

// The keys are the English texts themselves, so without a localizer, or when it returns null, the
// key is shown as it is. The text is copied at once, so the localizer may reuse its buffer.
std::string L(const char* key) {
  const char* text = gLocalize ? gLocalize(key) : nullptr;
  return text ? std::string(text) : std::string(key);
}

// A localized format with its %s and %d directives replaced in order by
// the arguments (already texts); "%%" is a percent sign.
std::string Fmt(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  // Only the format is scanned, never an inserted argument, so a "%s" inside a font's own text
  // stays as it is. "%s: %d%%" with "a" and "5" gives "a: 5%".
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char d = format[i + 1];
      if (d == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (d == 's' || d == 'd') {
        // Both directives take the next text. One with no argument left vanishes, and arguments
        // left over are ignored.
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    // An unknown directive such as "%x", or a percent sign at the very end, is copied unchanged.
    out += format[i];
  }
  return out;
}

constexpr uint32_t Key(uint16_t group, uint16_t kind) { return epar::MakeKey(group, kind); }
constexpr uint32_t kUnitsKey = Key(epar::kPermissions, epar::kind::LICENSING_UNITS);
constexpr uint32_t kSiteKey = Key(epar::kPermissions, epar::kind::SITE);
constexpr uint32_t kConversionKey = Key(epar::kPermissions, epar::kind::CONVERSION);
constexpr uint32_t kModificationKey = Key(epar::kPermissions, epar::kind::MODIFICATION);
constexpr uint32_t kSharingKey = Key(epar::kPermissions, epar::kind::SHARING);
constexpr uint32_t kTransferKey = Key(epar::kPermissions, epar::kind::LICENSE_TRANSFER);
constexpr uint32_t kFullEULAKey = Key(epar::kInformations, epar::kind::FULL_EULA_URL);
constexpr uint32_t kUpgradeKey = Key(epar::kInformations, epar::kind::LICENSE_UPGRADE_URL);

bool Word(const char* key, std::string* word) {
  if (!key) return false;
  *word = L(key);
  // An empty translation counts as no word. EmbeddingLevelWord passes this on, so a localizer can
  // suppress an embedding line by returning "".
  return !word->empty();
}

// Fonts are remembered by pointer and are not retained. ForgetWarnedFont has to run when a font
// goes away, or a new font at the same address would count as already warned.
std::vector<Obj>& WarnedFonts() {
  static std::vector<Obj> fonts;
  return fonts;
}

// A missing section and a section without English text both give an empty string. The text comes
// through EPARQuery, so it is cut to kEPARQueryTextSize.
std::string EnglishText(uint32_t key, uint16_t value) {
  std::string text;
  EPARQuery(key, value, nullptr, nullptr, nullptr, nullptr, &text);
  return text;
}

// Neither reader checks bounds; callers must have made sure that 2 or 4 bytes are there.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t U32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Shifts bind tighter than the or, so 0xC0 | c >> 6 shifts first. For 0xE9 this gives 0xC3, then
// 0xA9.
void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | c >> 18);
    *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A name record's text as UTF-8: UTF-16BE (lone surrogates and NUL become
// U+FFFD) or single bytes (Latin-1).
std::string RecordText(const uint8_t* p, size_t n, bool wide) {
  std::string out;
  if (!wide) {
    for (size_t i = 0; i < n; ++i) AppendUtf8(p[i] ? p[i] : 0xFFFD, &out);
    return out;
  }
  // A single byte left over at the end is ignored.
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint32_t c = U16(p + i);
    // The test i + 3 < n keeps the look at the second unit inside the text. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n && U16(p + i + 2) >= 0xDC00 && U16(p + i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (U16(p + i + 2) - 0xDC00);
      // Steps over the low surrogate; the loop adds the other two bytes.
      i += 2;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

// Names 4 and 0 of a 'name' table; Windows Unicode English first, then any
// Windows Unicode record, then Macintosh Roman.
bool ParseNameTable(const uint8_t* t, size_t n, std::string* name, std::string* notice) {
  if (n < 6) return false;
  const size_t count = U16(t + 2), storage = U16(t + 4);
  // The sums are made in size_t from 16-bit fields, so they cannot wrap. Record texts are checked
  // one by one below, because a single bad record should not lose the others.
  if (6 + count * 12 > n || storage > n) return false;
  for (int wanted : {4, 0}) {
    std::string* out = wanted == 4 ? name : notice;
    // Rank 0 marks a record that is not usable, so best starts there. An output for which no
    // record qualifies keeps its old contents, and the function still returns true.
    int best = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* r = t + 6 + i * 12;
      const uint16_t platform = U16(r), encoding = U16(r + 2), language = U16(r + 4), id = U16(r + 6);
      const size_t length = U16(r + 8), offset = U16(r + 10);
      if (id != wanted || storage + offset + length > n) continue;
      int rank = 0;
      if (platform == 3 && (encoding == 1 || encoding == 10)) rank = language == 0x409 ? 3 : 2;
      else if (platform == 1 && encoding == 0) rank = 1;
      // Only a strictly better record replaces the last, so the first of equals wins. A Windows
      // record in language 0x407 (rank 2) gives way to a later one in 0x409 (rank 3), which
      // nothing can displace.
      if (rank <= best) continue;
      best = rank;
      *out = CutUtf8(RecordText(t + storage + offset, length, platform == 3), 260);
    }
  }
  return true;
}

// The 'name' table's place in an sfnt directory (the first member of a
// collection): false when the directory does not read.
bool FindNameTable(const uint8_t* d, size_t n, size_t* offset, size_t* length, size_t* directoryEnd) {
  if (n < 12) return false;
  size_t base = 0;
  if (std::memcmp(d, "ttcf", 4) == 0) {
    // A collection's first member offset lies in bytes 12 to 15, so four more bytes are needed
    // than for a single font.
    if (n < 16) return false;
    base = U32(d + 12);
    // Written as a subtraction so that a huge offset cannot wrap the sum and pass.
    if (base > n || n - base < 12) return false;
  }
  const size_t tables = U16(d + base + 4);
  *directoryEnd = base + 12 + tables * 16;
  if (*directoryEnd > n) return false;
  for (size_t i = 0; i < tables; ++i) {
    const uint8_t* r = d + base + 12 + i * 16;
    // The first matching record decides. Its offset counts from the start of the file, in a
    // collection too, and is not compared with n, because FileNameAndNotice passes only the
    // leading part of the file. Callers check the range themselves.
    if (std::memcmp(r, "name", 4) != 0) continue;
    *offset = U32(r + 8);
    *length = U32(r + 12);
    return true;
  }
  return false;
}

bool FileNameAndNotice(const std::string& path, std::string* name, std::string* notice) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The directory first (a collection's header, then its first member's).
  std::vector<uint8_t> head(16);
  if (!in.read(reinterpret_cast<char*>(head.data()), 16)) return false;
  size_t need = 12;
  // need is the end of the 12-byte header that counts the tables. For a single font that is 12;
  // for a collection whose first member starts at 32 it is 44.
  if (std::memcmp(head.data(), "ttcf", 4) == 0) need = size_t{U32(head.data() + 12)} + 12;
  // The offset comes from the file, so it is capped before it becomes a buffer size.
  if (need > (1u << 30)) return false;
  head.resize(need);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(need))) return false;
  // The table count sits 4 bytes into the header, which is 8 bytes before its end: byte 4 when
  // need is 12, byte 36 when it is 44.
  const size_t tables = U16(head.data() + need - 8);
  head.resize(need + tables * 16);
  // The stream stands right after the header just read, so no seek is needed. Growing the buffer
  // keeps the header in front of the records, as FindNameTable expects.
  if (!in.read(reinterpret_cast<char*>(head.data() + need), static_cast<std::streamsize>(tables * 16))) return false;
  size_t offset = 0, length = 0, end = 0;
  if (!FindNameTable(head.data(), head.size(), &offset, &length, &end)) return false;
  // At most 1 MiB is read. Records whose text lies beyond the cut fail ParseNameTable's range test
  // and are skipped.
  if (length > (1u << 20)) length = 1u << 20;
  std::vector<uint8_t> table(length);
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(length))) return false;
  return ParseNameTable(table.data(), table.size(), name, notice);
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  // The casts matter: std::tolower is undefined for negative values, which plain char can give for
  // UTF-8 bytes.
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

void SetEPARWarningLocalizer(const char* (*localize)(const char* key)) { gLocalize = localize; }

bool& EULAWarningsEnabled() {
  // Returned by reference, so the same function reads and sets the switch that
  // PrepareLicenceWarning tests first.
  static bool enabled = true;
  return enabled;
}

const WarningTemplate& FontWarningTemplate() {
  // A static object, so the pointer PrepareLicenceWarning stores in out->layout stays valid after
  // the call.
  static const WarningTemplate t{"EULAFontWarning", 7.0f, 400, 400, 300, 300, 0, 280};
  return t;
}

const WarningTemplate& GlyphWarningTemplate() {
  static const WarningTemplate t{"EULAGlyphWarning", 5.0f, 300, 300, 200, 200, 0, 0};
  return t;
}

bool PermissionModalWord(uint16_t value, std::string* word) {
  switch (value) {
    case epar::value::NONE: return Word("may not", word);
    case epar::value::ALLOWED_COND: return Word("may with conditions", word);
    case epar::value::DISALLOWED_COND: return Word("may not with conditions", word);
    // Any value not listed above, plain permission included, reads as "may".
    default: return Word("may", word);
  }
}

bool EmbeddingTargetWord(uint16_t kind, std::string* word) {
  switch (kind) {
    case epar::kind::DOCUMENT_EMBEDDING: return Word("Document", word);
    case epar::kind::VIDEO_EMBEDDING: return Word("Video", word);
    case epar::kind::APPLICATION_EMBEDDING: return Word("Application", word);
    // An unknown kind leaves word untouched; FontWarningText skips the line in that case.
    default: return false;
  }
}

bool EmbeddingLevelWord(uint16_t value, std::string* word) {
  switch (value) {
    case epar::value::NONE: return Word("No", word);
    case epar::value::EMBED_DISPLAY: return Word("Displayable", word);
    case epar::value::EMBED_EDITABLE: return Word("Editable", word);
    case epar::value::EMBED_INSTALLABLE: return Word("Installable", word);
    case epar::value::EMBED_PRINT_AND_DISPLAY: return Word("Print/Display", word);
    case epar::value::EMBED_PRINT_AND_REVIEW: return Word("Print/Preview", word);
    default: return false;
  }
}

bool LicensingUnitWord(uint16_t value, std::string* word) {
  switch (value) {
    case epar::value::UNIT_DEVICES: return Word("device", word);
    case epar::value::UNIT_PRINTERS: return Word("printer", word);
    case epar::value::UNIT_SERVERS: return Word("server", word);
    case epar::value::UNIT_USERS: return Word("user", word);
    case epar::value::UNIT_WORKSTATIONS: return Word("workstation", word);
    default: return false;
  }
}

std::string AppendPluralS(const std::string& word) { return word + "s"; }

bool AppendLicensingSentence(std::string* text) {
  if (!text || !EPARWorkingDocument()) return false;
  std::string items;
  // The loop runs over the numeric range between the two constants; a value in it that is not a
  // known unit is dropped by LicensingUnitWord below.
  for (uint16_t value = epar::value::UNIT_DEVICES; value <= epar::value::UNIT_WORKSTATIONS; ++value) {
    uint32_t number = 0;
    std::string word;
    if (!EPARQuery(kUnitsKey, value, nullptr, &number, nullptr, nullptr, nullptr)) continue;
    if (number == 0xFFFFFFFFu || !LicensingUnitWord(value, &word)) continue;  // unlimited units are not listed
    const int32_t n = static_cast<int32_t>(number);
    if (!items.empty()) items += ", ";
    // The plural starts at 2, so 5 devices and 1 printer give "5 devices, 1 printer".
    items += std::to_string(n) + " " + (n > 1 ? AppendPluralS(word) : word);
  }
  // The organization's name is preferred; the address is used only when that name is missing or
  // empty.
  std::string place = EnglishText(kSiteKey, epar::value::SITE_ORGANIZATION);
  if (place.empty()) place = EnglishText(kSiteKey, epar::value::SITE_ADDRESS);
  if (!items.empty() && !place.empty()) {
    *text += Fmt(L("This font is licensed for %s"), {items}) + L(" at") + " " + place + ".\n\n";
  } else if (!items.empty()) {
    *text += Fmt(L("This font is licensed for %s"), {items}) + ".\n\n";
  } else if (!place.empty()) {
    *text += L("This font is licensed for") + " " + place + ".\n\n";
  }
  // The result tells whether units were listed. A sentence that names only the place is appended
  // too, yet the result is then false.
  return !items.empty();
}

bool AppendEULAReferences(std::string* text) {
  if (!text || !EPARWorkingDocument()) return false;
  const std::string full = EnglishText(kFullEULAKey, 0), upgrade = EnglishText(kUpgradeKey, 0);
  *text += Fmt(L("Please consult the full EULA %s for details"), {full.empty() ? "" : "(" + full + ")"});
  if (!upgrade.empty()) *text += Fmt(L(" and %s for license upgrade information"), {"(" + upgrade + ")"});
  *text += ".\n";
  return true;
}

// With a working document the text is never empty, since the blank lines and the EULA reference
// are added whatever the sections hold. Only a missing document gives an empty text.
std::string FontWarningText() {
  const auto& doc = EPARWorkingDocument();
  if (!doc) return {};
  std::string text;
  AppendLicensingSentence(&text);
  for (uint16_t kind : {epar::kind::DOCUMENT_EMBEDDING, epar::kind::VIDEO_EMBEDDING, epar::kind::APPLICATION_EMBEDDING}) {
    std::string target, level;
    uint16_t value = 0;
    if (!EmbeddingTargetWord(kind, &target)) continue;
    // Value 0 asks for the first section of the kind, and its value then chooses the level word. A
    // kind without a section gets no line.
    if (!EPARQuery(Key(epar::kPermissions, kind), 0, &value, nullptr, nullptr, nullptr, nullptr)) continue;
    if (EmbeddingLevelWord(value, &level)) text += Fmt(L("%s embedding is allowed for %s.\n"), {level, target});
  }
  text += "\n";
  // The count is tested before the list is dereferenced, so KeySections is used only for a key
  // that has sections.
  if (doc->CountSections(kConversionKey) != 0) {
    for (const epar::Section* s : *doc->KeySections(kConversionKey)) {
      auto english = s->GetString(epar::kEnglish);
      const char* utf8 = english ? english->Utf8() : nullptr;
      if (!utf8) break;
      std::string modal;
      PermissionModalWord(s->GetValue(), &modal);
      text += Fmt(L("This font %s be converted to %s.\n"), {modal, CutUtf8(utf8, 260)});
    }
    text += "\n";
  }
  const std::pair<uint32_t, const char*> restrictions[] = {
      {kModificationKey, "This font %s be modified.\n"},
      {kSharingKey, "This font %s be shared.\n"},
      {kTransferKey, "The license for this font %s be transferred.\n"}};
  // Whole sentences are localized before the modal word goes in, so a translation can place the
  // word where its grammar needs it.
  for (const auto& [key, format] : restrictions) {
    if (auto s = doc->GetSection(key, 0)) {
      std::string modal;
      PermissionModalWord(s->GetValue(), &modal);
      text += Fmt(L(format), {modal});
    }
  }
  text += "\n";
  AppendEULAReferences(&text);
  return text;
}

std::string GlyphWarningText() {
  const auto& doc = EPARWorkingDocument();
  if (!doc) return {};
  std::string text;
  // Without a modification section the text stays empty, which PrepareLicenceWarning reports as
  // nothing to show.
  if (auto s = doc->GetSection(kModificationKey, 0)) {
    std::string modal;
    PermissionModalWord(s->GetValue(), &modal);
    text += Fmt(L("This font %s be edited.\n"), {modal}) + "\n";
    AppendEULAReferences(&text);
  }
  return text;
}

bool SfntNameAndNotice(const uint8_t* bytes, size_t size, std::string* name, std::string* notice) {
  size_t offset = 0, length = 0, end = 0;
  if (!bytes || !FindNameTable(bytes, size, &offset, &length, &end)) return false;
  // FindNameTable does not check the table's own range, so it is checked here before the pointer
  // is moved. The subtraction cannot wrap, since offset <= size is tested first.
  if (offset > size || length > size - offset) return false;
  return ParseNameTable(bytes + offset, length, name, notice);
}

std::string FontWarningCaption(Obj font, const std::string& path) {
  std::string name, notice;
  // An open font answers from its own dictionaries, and the file is read only when there is no
  // font. What cannot be found stays empty and is left out of the caption.
  if (font) {
    if (const char* n = TagDictGetCStr(font, tag::name)) name = CutUtf8(n, 260);
    Obj copyright = TagDictGet(font, tag::Copyright);
    if (copyright && ObjectIsKindOf(copyright, kClass_LODict) && LODictKnown(copyright, 2)) {
      Obj s = LODictGet(copyright, 2);
      if (s && ObjectIsKindOf(s, kClass_MString))
        if (const char* text = Send<sel::MStrGetPtr_t>(s)) notice = CutUtf8(text, 260);
    }
  } else if (!path.empty()) {
    FileNameAndNotice(path, &name, &notice);
  }
  std::string caption = name;
  if (!notice.empty()) {
    const std::string word = L("copyright");
    caption += Fmt(L(", %s %s"), {StartsWithIgnoringCase(notice, word) ? std::string() : word, notice});
  }
  return caption;
}

bool WarnedFontsContain(Obj font) {
  const auto& fonts = WarnedFonts();
  return std::find(fonts.begin(), fonts.end(), font) != fonts.end();
}

void MarkFontWarned(Obj font) {
  // Keeps each font in the list once and ignores null.
  if (font && !WarnedFontsContain(font)) WarnedFonts().push_back(font);
}

void ForgetWarnedFont(Obj font) {
  auto& fonts = WarnedFonts();
  fonts.erase(std::remove(fonts.begin(), fonts.end(), font), fonts.end());
}

bool GlyphWarningApplies(Obj font, bool isGlyphWindow) {
  if (!font || !isGlyphWindow || !EPARWorkingDocument()) return false;
  // Tested before the query, so a font gets the glyph warning at most once until ForgetWarnedFont
  // is called.
  if (WarnedFontsContain(font)) return false;
  uint16_t value = 0;
  const bool found = EPARQuery(kModificationKey, 0, &value, nullptr, nullptr, nullptr, nullptr);
  // The font is marked whatever the query found, so one without restrictions is not looked up
  // again when its next glyph window opens.
  MarkFontWarned(font);
  return found && (value == epar::value::NONE || value == epar::value::ALLOWED_COND ||
                   value == epar::value::DISALLOWED_COND);
}

bool PrepareLicenceWarning(Obj font, const std::string& path, bool isMainWindow, bool isGlyphWindow,
                           LicenceWarning* out) {
  if (!out || !EULAWarningsEnabled()) return false;
  // Stands before the working document is replaced below and lasts until the return, covering the
  // text functions that read it.
  EPARWorkingDocumentScope scope;
  epar::EPARManager& manager = epar::EPARManager::Instance();
  // An abstract held in the font wins over the one in the file, so changes made since the file was
  // opened are what the warning shows.
  if (font && TagDictKnown(font, tag::EPAR)) {
    epar::SmartPtr<epar::Document> doc;
    if (manager.NewDocument(&doc) != epar::kSuccess) return false;
    LoadEPARDocument(font, doc);
    EPARWorkingDocument() = doc;
  } else if (path.empty()) {
    return false;
  } else {
    // Only the file's own abstract: a remote one is never fetched here.
    epar::SmartPtr<epar::Document> doc;
    if (ImportEPARFile(path, &doc) != epar::kSuccess || !doc) return false;
    EPARWorkingDocument() = doc;
  }
  // The main window is tested first and neither consults nor marks the list of warned fonts, so
  // its warning does not use up the one for glyph windows.
  if (isMainWindow) {
    out->layout = &FontWarningTemplate();
    out->text = FontWarningText();
    out->caption = FontWarningCaption(font, path);
  } else if (GlyphWarningApplies(font, isGlyphWindow)) {
    out->layout = &GlyphWarningTemplate();
    out->text = GlyphWarningText();
    out->caption.clear();
  } else {
    return false;
  }
  // An empty text means no warning, though layout and caption may be filled by then; callers
  // should use out only when the result is true.
  return !out->text.empty();
}

}  // namespace kip
