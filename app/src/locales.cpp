// The register of languages.
#include "kip/app/locales.h"

#include <charconv>
#include <cstdio>

namespace kip::Locales {

namespace {

// The id field: hexadecimal digits only, 32 bits; 0 when it is anything else.
uint32_t ParseId(const std::string& field) {
  uint32_t id = 0;
  const char* first = field.data();
  const char* last = field.data() + field.size();
  auto r = std::from_chars(first, last, id, 16);
  // The whole field must be used up: "409" gives 0x409, while "0x409" stops at the x and gives 0,
  // as do an empty field and a value over 32 bits. 0 thus serves as "no language".
  if (r.ec != std::errc() || r.ptr != last) return 0;
  return id;
}

}  // namespace

Storage& Storage::Instance() {
  static Storage* storage = new Storage;  // lives until exit
  return *storage;
}

uint32_t Storage::idAt(size_t position) const {
  return position < languages_.size() ? languages_[position]->id() : 0;
}

uint32_t Storage::idForName(const std::string& firstName) const {
  auto it = byName_.find(firstName);
  return it == byName_.end() ? 0 : languages_[it->second]->id();
}

// Entries are held by unique_ptr, so the pointer stays good when languages_ grows.
const Language* Storage::find(uint32_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : languages_[it->second].get();
}

// One line without its LF; ended tells whether an LF followed it.
void Storage::AddLine(const std::string& line, bool ended) {
  std::vector<std::string> fields;
  std::vector<bool> fieldEnded;
  size_t start = 0;
  while (fields.size() < 3) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      fields.push_back(line.substr(start));
      fieldEnded.push_back(ended);
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    fieldEnded.push_back(true);
    start = tab + 1;
  }
  const uint32_t id = fields.empty() ? 0 : ParseId(fields[0]);
  const std::string first = fields.size() > 1 ? fields[1] : "";
  // Only the second name needs its end: when the last line holds an id, a first and a second name
  // but no LF, the id and first name stand and the second name is read as empty. Text after a
  // third tab is ignored.
  const std::string second = fields.size() > 2 && fieldEnded[2] ? fields[2] : "";
  if (id == 0 || first.empty()) return;  // an invalid language is discarded
  if (languages_.empty()) languages_.reserve(256);
  languages_.push_back(std::make_unique<Language>(id, first, second));
  const size_t position = languages_.size() - 1;
  // Each map points to the latest entry: when an id or name comes twice, lookups find the later
  // one, while the earlier keeps its position for idAt().
  byId_[id] = position;
  byName_[first] = position;
}

void Storage::LoadText(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The limit counts the LF and also a CR, which is removed only afterwards.
    if (line.size() + (ended ? 1 : 0) > kMaxLine) continue;  // an over-long line is skipped whole
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AddLine(line, ended);
  }
}

// Adds to what is already registered; a null path or a file that cannot be opened leaves the
// register as it was.
void Storage::Load(const char* path) {
  if (!path) return;
  FILE* f = std::fopen(path, "rb");
  if (!f) return;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  LoadText(text);
}

}  // namespace kip::Locales

namespace kip {

using Locales::Storage;

uint32_t LocalesDefaultLanguage() { return Storage::Instance().defaultLanguage(); }
size_t LocalesCount() { return Storage::Instance().count(); }
uint32_t LocalesIdAt(size_t position) { return Storage::Instance().idAt(position); }
uint32_t LocalesIdForName(const char* firstName) {
  return firstName ? Storage::Instance().idForName(firstName) : 0;
}
const char* LocalesFirstName(uint32_t id) {
  const auto* l = Storage::Instance().find(id);
  return l ? l->firstName().c_str() : nullptr;
}
// Null means the id is unknown; a language without a second name gives an empty string.
const char* LocalesSecondName(uint32_t id) {
  const auto* l = Storage::Instance().find(id);
  return l ? l->secondName().c_str() : nullptr;
}
void LocalesLoad(const char* path) { Storage::Instance().Load(path); }

}  // namespace kip
