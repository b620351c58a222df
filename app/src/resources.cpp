// Resource access, the STRINGS, LIST and STR formats, and the caches over
// them.
#include "kip/app/resources.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "kip/app/text_convert.h"

// Registers the program's compiled-in resources (the resource file lives in a
// static library, so nothing would pull its registration in otherwise).
static void InitAppResources() { Q_INIT_RESOURCE(app_resources); }

namespace kip {

namespace {

// The result of the latest resource call, shared by the whole process. A load on another thread
// can overwrite it, so read it directly after the call it belongs to.
std::atomic<int16_t> gResError{0};
std::atomic<bool> gFeedbackSounds{false};

void EnsureResourcesRegistered() {
  static std::once_flag once;
  std::call_once(once, [] { InitAppResources(); });
}

QString UpperName(QString s) { return s.toUpper(); }

// The path of a resource, or "" when a name cannot name one.
QString ResourcePath(const QString& type, QString name) {
  // Resource files carry upper-case names with underscores, so type "LIST" and name "my list" give
  // ":/resources/LIST/MY_LIST". A slash is refused because it would lead into another directory.
  name.replace(QChar(' '), QChar('_'));
  if (type.isEmpty() || name.isEmpty() || type.contains('/') || name.contains('/')) return {};
  return QStringLiteral(":/resources/") + UpperName(type) + QChar('/') + UpperName(name);
}

std::optional<std::vector<uint8_t>> ReadResource(const QString& path) {
  EnsureResourcesRegistered();
  // An empty path is ResourcePath's sign for an unusable name, and isFile() rules out directories.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = f.readAll();
  return std::vector<uint8_t>(data.begin(), data.end());
}

QString QStringFromWide(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Clears the error first, so success leaves kResNoError. An empty resource still gives a handle,
// with size 0; only a failed read gives null.
ResHandle LoadPath(const QString& path, size_t* size) {
  gResError.store(kResNoError);
  auto bytes = ReadResource(path);
  if (!bytes) {
    gResError.store(kResNotFound);
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = bytes->size();
  return std::make_unique<Resource>(std::move(*bytes));
}

QString FourCharType(std::string_view type) {
  // Uses at most four characters and drops padding at the end, so "STR " becomes "STR".
  std::string t(type.substr(0, std::min<size_t>(4, type.size())));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
  return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
}

// ---- the STRINGS parser ----

class StringsParser {
 public:
  explicit StringsParser(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size() / 2;  // the byte length rounded down to even
    units_.reserve(n);
    // Joins two bytes, low byte first: 0x41 0x00 gives U+0041. An odd last byte is ignored.
    for (size_t i = 0; i < n; ++i) units_ += static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }

  void Parse(StringsTable& table) {
    // The text must open with a byte order mark; without it the table stays empty.
    if (units_.empty() || units_[0] != 0xFEFF) return;
    pos_ = 1;
    while (true) {
      SkipBlanks();
      if (AtEnd()) return;
      const char16_t c = units_[pos_];
      if (c == u'/') {
        if (!SkipComment()) return;
      } else if (c == u'"') {
        std::u16string key, value;
        // Parsing stops at the first malformed entry. Entries read before it stay in the table,
        // and the broken one is not added.
        if (!ReadEntry(key, value)) return;
        // When a key occurs twice, the later value wins.
        table[std::move(key)] = std::move(value);
      } else {
        return;
      }
    }
  }

 private:
  bool AtEnd() const { return pos_ >= units_.size(); }

  void SkipBlanks() {
    while (!AtEnd()) {
      const char16_t c = units_[pos_];
      if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return;
      ++pos_;
    }
  }

  // At "/": a "//" or "/*" comment; false for anything else.
  bool SkipComment() {
    if (pos_ + 1 >= units_.size()) return false;
    const char16_t next = units_[pos_ + 1];
    if (next == u'/') {
      pos_ += 2;
      while (!AtEnd() && units_[pos_] != u'\n' && units_[pos_] != u'\r') ++pos_;
      return true;
    }
    if (next == u'*') {
      const size_t end = units_.find(u"*/", pos_ + 2);
      // A comment without its end swallows the rest of the text, which then ends the parse
      // normally.
      pos_ = end == std::u16string::npos ? units_.size() : end + 2;
      return true;
    }
    return false;
  }

  // At a quote: a quoted text with its escapes.
  bool ReadQuoted(std::u16string& out) {
    ++pos_;
    while (!AtEnd()) {
      char16_t c = units_[pos_++];
      if (c == u'"') return true;
      if (c == u'\\') {
        if (AtEnd()) return false;
        c = units_[pos_++];
        if (c == u'n') c = u'\n';
        else if (c == u'r') c = u'\r';
        else if (c == u't') c = u'\t';
      }
      out += c;
    }
    return false;
  }

  // Expects "key" = "value"; with blanks allowed between the parts, but not comments.
  bool ReadEntry(std::u16string& key, std::u16string& value) {
    if (!ReadQuoted(key)) return false;
    SkipBlanks();
    if (AtEnd() || units_[pos_] != u'=') return false;
    ++pos_;
    SkipBlanks();
    if (AtEnd() || units_[pos_] != u'"') return false;
    if (!ReadQuoted(value)) return false;
    SkipBlanks();
    if (AtEnd() || units_[pos_] != u';') return false;
    ++pos_;
    return true;
  }

  std::u16string units_;
  size_t pos_ = 0;
};

// ---- the process-wide caches ----

struct ResourceCaches {
  // Guards the other members. It is not recursive, so code holding it must not call a function
  // that locks it again, such as LocStringLookup.
  std::mutex mutex;
  StringsCache strings{[](std::u16string_view table) {
    return ReadResource(ResourcePath(QStringLiteral("STRINGS"), QStringFromWide(table)));
  }};
  std::map<std::string, std::vector<std::string>> lists;  // by upper-case name
  // The STR position cache.
  bool strValid = false;
  int16_t strNumber = 0;
  // The number of the string that begins at strNextOffset, kept as int so that adding 1 to the
  // largest int16_t does not overflow.
  int strNextIndex = 0;
  size_t strNextOffset = 0;
};

ResourceCaches& Caches() {
  static ResourceCaches* caches = new ResourceCaches;  // lives until exit
  return *caches;
}

std::u16string WideFromUtf8(std::string_view s) {
  std::u16string w;
  // Text that cannot be converted as UTF-8 is taken as Latin-1, one unit per byte, instead of
  // being dropped.
  if (!Utf8ToWide(s, w)) w = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
  return w;
}

void CopyBytesCut(const std::string& text, char* out, size_t size) {
  // size must be at least 1, or the subtraction wraps around; the callers check this. The cut
  // counts bytes, not characters.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// ---- raw access ----

int16_t ResError() { return gResError.load(); }
void ResClearError() { gResError.store(kResNoError); }

ResHandle ResLoadNamed(std::u16string_view type, std::u16string_view name, size_t* size) {
  return LoadPath(ResourcePath(QStringFromWide(type), QStringFromWide(name)), size);
}

ResHandle ResLoadNamed(std::string_view type, std::string_view name, size_t* size) {
  return ResLoadNamed(WideFromUtf8(type), WideFromUtf8(name), size);
}

ResHandle ResLoad(std::string_view type, int32_t number) {
  if (number == 0) {
    gResError.store(kResNotFound);
    return nullptr;
  }
  return LoadPath(ResourcePath(FourCharType(type), QString::number(number)), nullptr);
}

size_t ResGetSize(std::string_view type, int32_t number) {
  ResHandle h = ResLoad(type, number);
  // Unlike ResLoad, treats an empty resource as not found.
  if (!h || h->size() == 0) {
    gResError.store(kResNotFound);
    return 0;
  }
  return h->size();
}

const uint8_t* ResLock(const ResHandle& handle) {
  if (!handle) {
    gResError.store(kResLockFailed);
    return nullptr;
  }
  // The pointer belongs to the handle and is valid only until that is freed.
  return handle->data();
}

void ResFree(ResHandle& handle) {
  handle.reset();
  gResError.store(kResNoError);
}

bool LoadDialogTemplate(std::string_view name, ResHandle* out) {
  if (!out) return false;
  *out = ResLoadNamed("DIALOG", name);
  return *out != nullptr;
}

// ---- STRINGS tables ----

StringsTable ParseStringsTable(std::span<const uint8_t> bytes) {
  StringsTable table;
  StringsParser(bytes).Parse(table);
  return table;
}

StringsCache::StringsCache(Loader loader) : loader_(std::move(loader)) {}

// Returns false only when the table cannot be loaded. A missing key in a loaded table gives true
// and the key itself as text, so callers get something to display. It does no locking;
// LocStringLookup holds the mutex around it.
bool StringsCache::Lookup(std::u16string_view table, std::u16string_view key, std::u16string& out) {
  // Table names match without regard to case; the common ASCII names are
  // upper-cased without a detour through QString.
  const std::u16string_view given = table.empty() ? std::u16string_view(u"Localizable") : table;
  std::u16string name(given);
  bool ascii = true;
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    else if (c >= 0x80) ascii = false;
  }
  // Starts again from the given name, because the loop has already changed its ASCII letters.
  if (!ascii) name = QStringFromWide(given).toUpper().toStdU16String();
  auto it = tables_.find(name);
  if (it == tables_.end()) {
    auto bytes = loader_(name);
    if (!bytes) return false;  // looked for again on the next request
    it = tables_.emplace(name, ParseStringsTable(*bytes)).first;
  }
  const auto entry = it->second.find(key);
  if (entry == it->second.end()) out.assign(key);
  else out = entry->second;
  return true;
}

// ---- localized strings ----

bool LocStringLookup(std::u16string_view table, std::u16string_view key, std::u16string& out) {
  ResourceCaches& c = Caches();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.strings.Lookup(table, key, out);
}

std::unique_ptr<char16_t[]> LocStringDup(const char16_t* table, const char16_t* key) {
  if (!key) return nullptr;
  std::u16string text;
  // A null table is passed on as an empty name, for which Lookup uses "Localizable".
  if (!LocStringLookup(table ? std::u16string_view(table) : std::u16string_view(), key, text)) return nullptr;
  auto copy = std::make_unique<char16_t[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), copy.get());
  copy[text.size()] = 0;
  return copy;
}

void LocStringCopyW(char16_t* out, size_t size, const char16_t* table, const char16_t* key) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!key) return;
  std::u16string text;
  if (!LocStringLookup(table ? std::u16string_view(table) : std::u16string_view(), key, text)) return;
  size_t n = std::min(text.size(), size - 1);
  // Avoids ending on half a surrogate pair. With size 4 and a text of two letters and one pair, n
  // starts at 3, the unit before it is a high surrogate, and n becomes 2.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

void LocStringCopyUTF8(char* out, size_t size, const char16_t* table, const char16_t* key) {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (!key) return;
  std::u16string text;
  if (!LocStringLookup(table ? std::u16string_view(table) : std::u16string_view(), key, text)) return;
  WideToUtf8Buf(text.c_str(), out, size);
}

void LocStringCopyUTF8(char* out, size_t size, const char* table, const char* key) {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (!key) return;
  const std::string text = LocStringUtf8(table ? table : "", key);
  if (text.size() + 1 > size) {
    // The cut length is asked for size - 1 bytes, which leaves room for the NUL.
    const size_t n = Utf8CutLength(text, size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  } else {
    std::memcpy(out, text.c_str(), text.size() + 1);
  }
}

std::string LocStringUtf8(std::string_view table, std::string_view key) {
  std::u16string text;
  if (!LocStringLookup(WideFromUtf8(table), WideFromUtf8(key), text)) return {};
  std::string utf8;
  WideToUtf8(text, utf8);
  return utf8;
}

bool LocStringTableExists(std::string_view table) {
  std::u16string ignored;
  // The empty key does not matter, since the result depends only on whether the table loads. A
  // table found this way stays in the cache.
  return LocStringLookup(WideFromUtf8(table), u"", ignored);
}

// ---- lists ----

std::vector<std::string> SplitListLines(std::span<const uint8_t> bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Runs one step past the end so that a last line without a line break is added too.
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n') {
      // Empty lines are dropped, which also makes a CR LF pair count as one break: "a\r\n\r\nb"
      // gives just "a" and "b".
      if (i > start) lines.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      start = i + 1;
    }
  }
  return lines;
}

std::string ResListLine(std::string_view listName, int n) {
  // Lines are numbered from 1, counting only the non-empty ones.
  if (n <= 0) return {};
  const QString qname = QString::fromUtf8(listName.data(), static_cast<qsizetype>(listName.size()));
  const std::string key = qname.toUpper().toStdString();
  ResourceCaches& c = Caches();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.lists.find(key);
  if (it == c.lists.end()) {
    ResHandle h = ResLoadNamed(u"LIST", qname.toStdU16String());
    // A missing or empty list is not cached, so the next request tries to load it again.
    if (!h) return {};
    std::vector<std::string> lines = SplitListLines(h->bytes());
    if (lines.empty()) return {};
    it = c.lists.emplace(key, std::move(lines)).first;
  }
  if (static_cast<size_t>(n) > it->second.size()) return {};
  return it->second[n - 1];
}

void ResListString(char* out, size_t size, const char* listName, int n) {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (!listName) return;
  CopyBytesCut(ResListLine(listName, n), out, size);
}

std::optional<std::string> LoadListResource(std::string_view listName) {
  ResHandle h = ResLoadNamed("LIST", listName);
  if (!h) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(h->data()), h->size());
}

std::optional<std::vector<std::string>> LoadListLines(std::string_view listName) {
  ResHandle h = ResLoadNamed("LIST", listName);
  if (!h) return std::nullopt;
  return SplitListLines(h->bytes());
}

// ---- numbered strings ----

std::optional<std::pair<std::string, size_t>> FindIndString(std::span<const uint8_t> bytes, int first,
                                                            size_t offset, int n) {
  if (n < first || offset > bytes.size()) return std::nullopt;
  int index = first;
  size_t p = offset;
  while (p < bytes.size()) {
    // Walks the NUL-separated strings, with index as the number of the one at p. For "one", NUL,
    // "two", NUL and n = 2 from first 1 and offset 0, the first step moves p to 4; the second
    // returns "two" with 8 as the next offset.
    const auto* start = bytes.data() + p;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(start, 0, bytes.size() - p));
    // The last string may lack its NUL and then runs to the end of the data.
    const size_t len = nul ? static_cast<size_t>(nul - start) : bytes.size() - p;
    if (len == 0) return std::nullopt;  // an empty string ends the list
    const size_t next = p + len + (nul ? 1 : 0);
    if (index == n) return std::make_pair(std::string(reinterpret_cast<const char*>(start), len), next);
    ++index;
    p = next;
  }
  return std::nullopt;
}

std::string ResIndString(int16_t strNumber, int16_t n) {
  ResourceCaches& c = Caches();
  std::lock_guard<std::mutex> lock(c.mutex);
  ResHandle h = ResLoad("STR", strNumber);
  if (!h || n <= 0) {
    gResError.store(kResNotFound);
    c.strValid = false;
    return {};
  }
  int first = 1;
  size_t offset = 0;
  // Reading strings in order resumes where the last call stopped, so each is found in one step.
  // After string 1 of the "one", "two" example, the cache holds index 2 and offset 4. Other
  // requests start from the beginning.
  if (c.strValid && c.strNumber == strNumber && c.strNextIndex == n) {
    first = n;
    offset = c.strNextOffset;
  }
  auto found = FindIndString(h->bytes(), first, offset, n);
  if (!found) {
    gResError.store(kResNotFound);
    // A failed request also forgets the position, so the next one searches from the first string.
    c.strValid = false;
    return {};
  }
  c.strValid = true;
  c.strNumber = strNumber;
  c.strNextIndex = n + 1;
  c.strNextOffset = found->second;
  return found->first;
}

void ResGetIndString(char* out, size_t size, int16_t strNumber, int16_t n) {
  if (!out || size == 0) return;
  out[0] = '\0';
  CopyBytesCut(ResIndString(strNumber, n), out, size);
}

// ---- sounds ----

void EnableFeedbackSounds() { gFeedbackSounds.store(true); }
bool FeedbackSoundsEnabled() { return gFeedbackSounds.load(); }

}  // namespace kip
