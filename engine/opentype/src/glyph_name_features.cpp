// The glyph-name feature generator (see glyph_name_features.h).
#include "kip/engine/opentype/glyph_name_features.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include "glyph_name_tables.h"
#include "kip/engine/opentype/feature_text.h"

namespace OTFeatures {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Uppercase only: this is the test for digits in glyph names. HexValue also takes lowercase, for
// the names file.
bool IsHexUpper(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A value of a report line: printable ASCII, cut after 80 characters.
std::string SafeValue(const std::string& value) {
  constexpr size_t kLimit = 80;
  // The value is cut before it is made safe, and the dots come on top of the limit: 81 characters
  // give the first 80 and "...".
  std::string v = eng::CommentSafe(value.size() > kLimit ? std::string_view(value).substr(0, kLimit) : value);
  if (value.size() > kLimit) v += "...";
  return v;
}

}  // namespace

// Packs the first character into the lowest byte, so "latn" becomes 0x6E74616C. Short text is
// filled up with spaces and anything after four characters is ignored. TagToText unpacks in the
// same order, so the two must change together.
uint32_t TagFromText(std::string_view text) {
  uint32_t tag = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(i < text.size() ? text[i] : ' ');
    tag |= static_cast<uint32_t>(c) << (8 * i);
  }
  return tag;
}

std::string TagToText(uint32_t tag) {
  std::string text(4, ' ');
  for (size_t i = 0; i < 4; ++i) text[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
  return text;
}

std::string FormatCodePoint(uint32_t code) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop runs at least once, so that 0 still yields a digit. The result has four digits or
  // more: 0x41 gives "0041" and 0x1F600 gives "1F600".
  do {
    out.insert(out.begin(), kHex[code & 15]);
    code >>= 4;
  } while (code != 0);
  while (out.size() < 4) out.insert(out.begin(), '0');
  return out;
}

// ---- ScriptMap ----

ScriptMap::ScriptMap() {
  // Only the end of each range is kept, as the key; ScriptOf relies on this when it searches.
  for (const tables::ScriptRange& r : tables::kScriptRanges) ranges_.emplace(r.last, TagFromText(r.script));
}

uint32_t ScriptMap::ScriptOf(int32_t code) const {
  // Finds the first range that ends at or after the code. With ranges ending at 0x7F and 0xFF,
  // code 0x80 takes the second. Past the last end the answer is "unkn".
  const auto it = ranges_.lower_bound(static_cast<uint32_t>(code));
  return it == ranges_.end() ? TagFromText("unkn") : it->second;
}

// ---- GlyphSet ----

GlyphSet::GlyphSet(const std::vector<const GlyphRecord*>& records) {
  // Copies the records, leaving out null pointers, so the set does not depend on the caller's
  // objects.
  records_.reserve(records.size());
  for (const GlyphRecord* r : records)
    if (r != nullptr) records_.push_back(*r);
  DetectScripts();
}

GlyphSet::GlyphSet(std::vector<GlyphRecord> records) : records_(std::move(records)) { DetectScripts(); }

void GlyphSet::DetectScripts() {
  // DFLT and latn are entered first, whatever the glyphs contain, so the output has a default
  // language system even for a font without code points.
  pairs_.emplace("DFLT", "dflt");
  pairs_.emplace("latn", "dflt");
  scriptNames_ = {"DFLT", "latn"};
  for (const GlyphRecord& r : records_)
    for (const int32_t code : r.Codes())
      if (IsCodePoint(code)) scriptTags_.insert(map_.ScriptOf(code));
  // "unkn" is no real script, and latn is already in the list; without these two lines they would
  // be appended to scriptNames_ below.
  scriptTags_.erase(TagFromText("unkn"));
  scriptTags_.erase(TagFromText("latn"));
  for (const uint32_t tag : scriptTags_) {
    const std::string text = TagToText(tag);
    scriptNames_.push_back(text);
    pairs_.emplace(text, "dflt");
  }
}

const std::string& GlyphSet::JoinedScripts() const {
  // Built on the first call and then kept. The tags are joined without a separator, for instance
  // "DFLTlatn", which is the form ParseFeaturePart builds to compare with.
  if (!joined_) joined_ = std::accumulate(scriptNames_.begin(), scriptNames_.end(), std::string());
  return *joined_;
}

const std::set<std::string>& GlyphSet::GlyphNames() const {
  // Built once. The returned reference points into this set, and the analyzer keeps its address,
  // so the set must outlive the analyzer.
  if (!names_) {
    names_.emplace();
    for (const GlyphRecord& r : records_) names_->insert(r.Name());
  }
  return *names_;
}

// ---- TagTables ----

void TagTables::Fill() const {
  // The tag tables are loaded on the first question that needs them; the flag stops later calls
  // from inserting them again.
  if (filled_) return;
  scripts_.insert(std::begin(tables::kScriptTags), std::end(tables::kScriptTags));
  languages_.insert(std::begin(tables::kLanguageTags), std::end(tables::kLanguageTags));
  features_.insert(std::begin(tables::kFeatureTags), std::end(tables::kFeatureTags));
  filled_ = true;
}

bool TagTables::IsScript(std::string_view text) const {
  // The cheap tests on length and first character come first, so that text which cannot be a tag
  // does not load the tables.
  if (text.size() != 4 || IsDigit(text[0])) return false;
  Fill();
  return scripts_.find(text) != scripts_.end();
}

bool TagTables::IsLanguage(std::string_view text) const {
  // Languages have three letters here. "dflt" is the one four-letter exception, and even it must
  // be in the table.
  if (!((text.size() == 3 && !IsDigit(text[0])) || text == "dflt")) return false;
  Fill();
  return languages_.find(text) != languages_.end();
}

bool TagTables::IsFeature(std::string_view text) const {
  if (text.size() != 4 || IsDigit(text[0])) return false;
  Fill();
  return features_.find(text) != features_.end();
}

// ---- StandardNames ----

StandardNames::StandardNames(const std::string& path) {
  // Only a regular file, and only a bounded one: a folder, a FIFO or a
  // device loads nothing (and never blocks).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Any failure to open or accept the file leaves both maps empty, which the generator notices by
  // the count of 0.
  if (fd < 0) return;
  struct stat st {};
  // The size is checked before the buffer is allocated, so the limit also bounds the memory used.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxBytes) {
    ::close(fd);
    return;
  }
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    // A read interrupted by a signal has transferred nothing and is repeated. A result of 0 means
    // that the file ended earlier than its size promised.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // Cuts the buffer to what was really read; otherwise Load would see the zero bytes left over
  // from resize.
  text.resize(done);
  Load(text);
}

StandardNames::StandardNames(std::istream& in) {
  if (!in.good()) return;
  std::string text;
  char buffer[65536];
  // The last, shorter block puts the stream into a failed state but still delivers bytes, so the
  // loop goes by gcount and not by the stream's state.
  while (text.size() < kMaxBytes && in.read(buffer, sizeof buffer).gcount() > 0)
    text.append(buffer, static_cast<size_t>(in.gcount()));
  // Whole blocks are appended, so the text can pass the limit by part of a block; the surplus is
  // cut off here.
  if (text.size() > kMaxBytes) text.resize(kMaxBytes);
  Load(text);
}

// The file is read as a stream of words: a number (hexadecimal, "0x"
// allowed), then a name, which may stand on a later line; a word that is
// not a number has the rest of its line skipped.
size_t StandardNames::Load(std::string_view text) {
  size_t p = 0;
  const size_t n = text.size();
  auto skipLine = [&] {
    const size_t lf = text.find('\n', p);
    p = lf == std::string_view::npos ? n : lf + 1;
  };
  while (p < n) {
    while (p < n && IsBlank(text[p])) ++p;
    if (p >= n) break;
    // The number.
    size_t q = p;
    if (text[q] == '+') ++q;
    // The prefix is skipped only when a hexadecimal digit follows it. In "0xG" the number is
    // therefore just 0 and the name is "xG".
    if (q + 1 < n && text[q] == '0' && (text[q + 1] == 'x' || text[q + 1] == 'X') && q + 2 < n && HexValue(text[q + 2]) >= 0)
      q += 2;
    uint64_t value = 0;
    size_t digits = 0;
    bool overflow = false;
    while (q < n && HexValue(text[q]) >= 0) {
      value = value * 16 + static_cast<uint64_t>(HexValue(text[q]));
      // The flag is set as soon as the value leaves 32 bits and is not cleared again, so a longer
      // run of digits that wraps the 64-bit value is still refused.
      if (value > 0xFFFFFFFFu) overflow = true;
      ++q;
      ++digits;
    }
    p = q;
    // A line such as "# text" has no digits at its start and is skipped, and so is a number too
    // large for 32 bits.
    if (digits == 0 || overflow) {
      skipLine();
      continue;
    }
    // The name.
    while (p < n && IsBlank(text[p])) ++p;
    const size_t start = p;
    while (p < n && !IsBlank(text[p])) ++p;
    // Reached only at the end of the text: a last number without a name is dropped.
    if (p == start) break;
    const std::string_view word = text.substr(start, p - start);
    // Names beginning with '!' are kept apart, with the mark still in the key. They do not add to
    // the returned count.
    auto& map = word[0] == '!' ? bang_ : main_;
    // The first entry for a name wins; later ones are ignored.
    if (map.find(word) == map.end()) map.emplace(std::string(word), static_cast<uint32_t>(value));
  }
  return main_.size();
}

// Appends to codes and leaves what is already there, so that AnalyzeGlyph can gather the codes of
// several components in one list. With a null codes it only tells whether the name is known.
bool StandardNames::Lookup(const std::string& name, std::vector<std::string>* codes) const {
  auto it = main_.find(name);
  if (it == main_.end()) {
    it = bang_.find(name);
    if (it == bang_.end()) return false;
  }
  if (codes != nullptr) codes->push_back(FormatCodePoint(it->second));
  return true;
}

// ---- messages ----

std::string FormatReport(const char* format, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (const char* f = format != nullptr ? format : ""; *f != '\0'; ++f) {
    // Only %s is replaced; any other text, including other % sequences, is copied as it stands. A
    // %s without a value left prints nothing, and surplus values are ignored.
    if (f[0] == '%' && f[1] == 's') {
      if (next < values.size()) out += SafeValue(values[next++]);
      ++f;
    } else {
      out += *f;
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void DefaultErrorHandler::Report(int, const char* format, const std::vector<std::string>& values) {
  (void)FormatReport(format, values);
}

// ---- names ----

bool ParseUniName(const std::string& name, std::vector<std::string>* out) {
  // Each group of four digits becomes a name of its own with the prefix restored: "uni00410042"
  // gives "uni0041" and "uni0042". All digits are checked before anything is appended, so a
  // refusal leaves out unchanged.
  if (name.size() <= 3 || name.compare(0, 3, "uni") != 0 || (name.size() - 3) % 4 != 0) return false;
  for (size_t i = 3; i < name.size(); ++i)
    if (!IsHexUpper(name[i])) return false;
  for (size_t i = 3; i < name.size(); i += 4) out->push_back("uni" + name.substr(i, 4));
  return true;
}

bool ParseUName(const std::string& name, size_t n, std::string* out) {
  // The digits after 'u' must fill whole groups of n. "u1F600" is accepted with n = 5 and gives
  // "1F600"; with n = 6 it is too short.
  if (n == 0 || name.size() < 1 + n || name[0] != 'u' || (name.size() - 1) % n != 0) return false;
  for (size_t i = 1; i <= n; ++i)
    if (!IsHexUpper(name[i])) return false;
  *out = name.substr(1, n);
  return true;
}

size_t SplitAt(const std::string& text, char c, size_t chunk, std::vector<std::string>* out) {
  // Text without the separator comes back as one piece, whatever chunk says, and empty text yields
  // none.
  if (text.find(c) == std::string::npos) {
    if (text.empty()) return 0;
    out->push_back(text);
    return 1;
  }
  size_t count = 0;
  size_t start = 0;
  while (true) {
    // Empty pieces between separators are kept, because position matters to the callers: "_sc"
    // gives "" and "sc", so the second suffix stays with the second component.
    const size_t at = text.find(c, start);
    const std::string piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // A chunk above 0 also cuts each piece whose length is a multiple of it: with chunk 2,
    // "abcd_e" gives "ab", "cd" and "e". A chunk of 0 leaves the pieces whole.
    if (chunk > 0 && !piece.empty() && piece.size() % chunk == 0) {
      for (size_t i = 0; i < piece.size(); i += chunk) {
        out->push_back(piece.substr(i, chunk));
        ++count;
      }
    } else {
      out->push_back(piece);
      ++count;
    }
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return count;
}

void SplitChunks(const std::string& text, size_t n, std::vector<std::string>* out) {
  // Text that does not divide evenly is returned whole and will then usually match no tag. Empty
  // text divides evenly and yields no chunks at all, so callers must test for it themselves.
  if (n == 0 || text.size() % n != 0) {
    out->push_back(text);
    return;
  }
  for (size_t i = 0; i < text.size(); i += n) out->push_back(text.substr(i, n));
}

bool IsWritableName(std::string_view name) { return eng::IsValidFeatureName(name); }

// ---- FeaturePart ----

void FeaturePart::SetScripts(const std::vector<std::string>& list) {
  // An empty list leaves the optional unset. Unset is what tells the writer to use the font's
  // scripts, so an empty value must not be stored in its place.
  if (!list.empty()) scripts = list;
}
void FeaturePart::SetLanguages(const std::vector<std::string>& list) {
  if (!list.empty()) languages = list;
}
void FeaturePart::SetFeatures(const std::vector<std::pair<std::string, std::string>>& list) {
  if (!list.empty()) features = list;
}

void FeaturePart::UpdateLanguageSystems() {
  // Needs both lists and runs only once. Scripts latn and cyrl with language TRK give two pairs.
  if (!scripts || !languages || !languageSystems.empty()) return;
  for (const std::string& s : *scripts)
    for (const std::string& l : *languages) languageSystems.emplace(s, l);
}

// ---- GlyphAnalyzer ----

GlyphAnalyzer::GlyphAnalyzer(IErrorHandler* handler) : handler_(handler) {
  // Substituting a handler of its own keeps handler_ from being null, so reports need no check.
  if (handler_ == nullptr) {
    ownHandler_ = std::make_unique<DefaultErrorHandler>();
    handler_ = ownHandler_.get();
  }
}

int GlyphAnalyzer::AnalyzeGlyphs(const GlyphSet& set, std::vector<GlyphEntry>* entries) {
  // Only a warning: without the table CheckNames takes every writable name as known.
  if (acceptable_ == nullptr || acceptable_->empty()) Report(kWarning, "Acceptable names table is not set", {});
  for (const GlyphRecord& r : set.Records()) {
    const std::string& name = r.Name();
    // These glyphs are dropped by AnalyzeGlyph in any case, so they should not cause a warning
    // about their names.
    const bool skippedAnyway = name == ".notdef" || (!name.empty() && name[0] == '_');
    if (!skippedAnyway && !IsWritableName(name)) {
      Report(kWarning, "The glyph name %s cannot be written in a feature file; the glyph is left out.", {name});
      continue;
    }
    GlyphEntry entry;
    entry.name = name;
    // −1 (and anything outside Unicode) is no code point.
    for (const int32_t code : r.Codes())
      if (IsCodePoint(code)) entry.codes.push_back(FormatCodePoint(static_cast<uint32_t>(code)));
    // Only glyphs that lead to a feature are passed on. The other results, plain encoded glyphs
    // among them, end here.
    if (AnalyzeGlyph(name, &entry) == kProduced) entries->push_back(std::move(entry));
  }
  // Returns 0 when the list holds at least one entry and 1 when it is empty.
  return entries->empty() ? 1 : 0;
}

// Splits the name at its first dot into base and suffix, the base into components, and derives the
// feature from the suffix. For "f_i.liga" the components are f and i and the suffix is "liga".
int GlyphAnalyzer::AnalyzeGlyph(const std::string& name, GlyphEntry* entry) {
  if (name == ".notdef" || (!name.empty() && name[0] == '_')) return kSkipped;
  const size_t dot = name.find('.');
  entry->baseName = name.substr(0, dot);
  std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::vector<std::string> components;
  // A well-formed "uni" name is divided by its digits; any other base is divided at its
  // underscores.
  if (!ParseUniName(entry->baseName, &components)) SplitAt(entry->baseName, '_', 0, &components);

  if (suffix.empty()) {
    if (components.size() >= 2) {
      for (const std::string& c : components) {
        // Components with a standard name add that name's code; the others may still spell one out
        // as 'u' with five or six digits.
        if (names_ != nullptr && names_->Lookup(c, &entry->codes)) continue;
        std::string code;
        if (ParseUName(c, 5, &code) || ParseUName(c, 6, &code)) entry->codes.push_back(code);
      }
    }
    // With no suffix, no code of its own and none from its components, nothing in the text could
    // reach the glyph.
    if (entry->codes.empty()) {
      Report(kError,
             "The glyph %s may never be accessed because it is not encoded and not accessible through any OpenType "
             "Layout feature.",
             {name});
      return kUnreachable;
    }
    // More than one code marks a ligature. "f_i" without a code of its own collects 0066 and 0069
    // from the names table and is then treated as if its suffix were ".liga".
    if (entry->codes.size() > 1) suffix = ".liga";
  }

  SuffixInfo info;
  info.suffix = suffix;
  const bool parsed = !suffix.empty();
  if (parsed) ParseSuffix(&info);
  entry->suffixInfo = std::move(info);

  entry->components.clear();
  // Taken from the entry after the move above; a pointer into the local info would refer to the
  // emptied object.
  const std::vector<std::string>* perComponent =
      entry->suffixInfo.componentSuffixes ? &*entry->suffixInfo.componentSuffixes : nullptr;
  if (!ResolveComponents(components, perComponent, &entry->components)) {
    Report(kError, "Glyph %s is not recognized", {name});
    return kSkipped;
  }
  return parsed ? kProduced : kPlain;
}

// Separates suffixes for the components from the text that names the feature. "smcp" is all
// feature; "sc..smcp" gives the component suffix "sc" and the feature text ".smcp"; "sc_sc.liga"
// gives "sc_sc" and "liga".
void GlyphAnalyzer::ParseSuffix(SuffixInfo* info) {
  const std::string& d = info->suffix;
  std::string componentText;
  std::string featureText;
  if (d.find('_') == std::string::npos) {
    const size_t dots = d.find("..");
    if (dots != std::string::npos) {
      componentText = d.substr(0, dots);
      // One of the two dots stays in front of the feature text. It only produces an empty piece,
      // which ParseFeaturePart passes over.
      featureText = d.substr(dots + 1);
    } else {
      featureText = d;
    }
  } else {
    const size_t dot = d.find('.');
    if (dot != std::string::npos) {
      componentText = d.substr(0, dot);
      featureText = d.substr(dot + 1);
    } else {
      componentText = d;
      // Underscored suffixes without a feature belong to a ligature, so "f_i._sc" is a liga
      // substitution of f and i.sc.
      featureText = ".liga";
    }
  }
  if (!componentText.empty()) {
    info->componentSuffix = componentText;
    std::vector<std::string> pieces;
    if (SplitAt(componentText, '_', 0, &pieces) > 0) info->componentSuffixes = std::move(pieces);
  }
  FeaturePart part;
  part.text = featureText;
  ParseFeaturePart(&part);
  info->featurePart = std::move(part);
}

void GlyphAnalyzer::ParseFeaturePart(FeaturePart* part) {
  std::vector<std::string> pieces;
  SplitAt(part->text, '.', 0, &pieces);
  std::string scriptText = "DFLT";
  std::string languageText = "dflt";
  std::string featureText;
  // Each piece is tried as scripts, then as languages, and otherwise taken as the feature text,
  // where the last such piece wins. Scripts and languages can each be set once; after that, a
  // similar piece goes on to the next test.
  for (const std::string& piece : pieces) {
    if (!part->scripts) {
      std::vector<std::string> chunks;
      SplitChunks(piece, 4, &chunks);
      // One piece can hold several tags in a row, such as "latncyrl", and all of them must be
      // known. The test for an empty piece is needed because all_of is true for an empty list.
      if (!piece.empty() && std::all_of(chunks.begin(), chunks.end(), [&](const std::string& c) { return tags_.IsScript(c); })) {
        part->SetScripts(chunks);
        scriptText = std::accumulate(chunks.begin(), chunks.end(), std::string());
        continue;
      }
    }
    if (!part->languages) {
      std::vector<std::string> chunks;
      SplitChunks(piece, 3, &chunks);
      if (!piece.empty() &&
          std::all_of(chunks.begin(), chunks.end(), [&](const std::string& c) { return tags_.IsLanguage(c); })) {
        part->SetLanguages(chunks);
        languageText = std::accumulate(chunks.begin(), chunks.end(), std::string());
        continue;
      }
    }
    part->UpdateLanguageSystems();
    featureText = piece;
  }
  // A suffix that restricts the script or language but names no feature is taken as a localized
  // form.
  if (featureText.empty() && (languageText != "dflt" || scriptText != fontScripts_)) featureText = "locl";
  std::vector<std::pair<std::string, std::string>> features;
  // When no tag is recognized, features stays unset, and the writer then skips the entry.
  if (ParseFeatureTags(featureText, &features)) part->SetFeatures(features);
}

// Reads four-character tags, each with an optional number after it. "salt2smcp" gives salt with
// parameter "2" and then smcp without one. Unknown tags are reported and skipped, and the result
// tells whether at least one was known.
bool GlyphAnalyzer::ParseFeatureTags(const std::string& text, std::vector<std::pair<std::string, std::string>>* out) {
  bool any = false;
  size_t p = 0;
  while (p < text.size()) {
    const std::string tag = text.substr(p, 4);
    p += 4;
    std::string parameter;
    const size_t window = std::min(text.size(), p + 4);
    size_t q = p;
    while (q < window && !IsDigit(text[q])) ++q;
    if (q < window) {
      size_t e = q;
      while (e < text.size() && IsDigit(text[e])) ++e;
      parameter = text.substr(q, e - q);
      p = e;
    }
    if (tags_.IsFeature(tag)) {
      out->emplace_back(tag, parameter);
      any = true;
    } else {
      Report(kWarning, "Unrecognized feature tag: %s\n", {tag});
    }
  }
  return any;
}

bool GlyphAnalyzer::ResolveComponents(const std::vector<std::string>& components,
                                      const std::vector<std::string>* suffixes, std::vector<std::string>* out) {
  out->clear();
  if (!components.empty()) {
    if (suffixes != nullptr) {
      // Suffixes are paired with components by position, so the counts must agree. If they differ,
      // out stays empty and the glyph is reported as not recognized.
      if (suffixes->size() == components.size()) {
        for (size_t i = 0; i < components.size(); ++i)
          out->push_back((*suffixes)[i].empty() ? components[i] : components[i] + "." + (*suffixes)[i]);
      } else {
        Report(kWarning, "Numbers of base and compound elements are not equal.", {});
      }
    } else {
      *out = components;
    }
  }
  // The return value can be ignored, since a failed check empties the list and the next line tests
  // for that.
  CheckNames(out);
  return !out->empty();
}

// Every name must be a glyph of the font (when the set is known) and one
// feature syntax carries: the writer names nothing else.
bool GlyphAnalyzer::CheckNames(std::vector<std::string>* names) {
  for (const std::string& n : *names) {
    const bool known = acceptable_ == nullptr || acceptable_->empty() || acceptable_->count(n) != 0;
    if (!known || !IsWritableName(n)) {
      Report(kError, "Glyph name %s is not found in font.", {n});
      names->clear();
      return false;
    }
  }
  return true;
}

// ---- FeatureOutput ----

std::string FeatureOutput::Name(const std::string& glyph) {
  // A glyph whose name is also a word of the feature language needs a backslash, or the parser
  // would read the keyword.
  return eng::IsFeatureKeyword(glyph) ? "\\" + glyph : glyph;
}

// Every line of the output passes through here, so the CR LF ending is decided in this one place.
void FeatureOutput::Line(const std::string& text) {
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  out_->write("\r\n", 2);
}

void FeatureOutput::WriteLanguageSystem(const std::string& script, const std::string& language) {
  Line("languagesystem " + script + " " + language + ";");
}

// For the name liga1 with components f and i and glyph f_i, the middle line reads "sub f i by
// f_i;".
void FeatureOutput::WriteSubstLookup(const std::string& name, const std::vector<std::string>& components,
                                     const std::string& glyph) {
  Line("lookup " + name + " {");
  std::string sub = "\tsub ";
  for (const std::string& c : components) sub += Name(c) + " ";
  Line(sub + "by " + Name(glyph) + ";");
  Line("} " + name + ";");
}

void FeatureOutput::WriteAlternateLookup(const std::string& name, const std::string& component,
                                         const std::string& glyph) {
  Line("lookup " + name + " {");
  Line("\tsub " + Name(component) + " from [ " + Name(glyph) + " ];");
  Line("} " + name + ";");
}

void FeatureOutput::BeginFeature(const std::string& tag) { Line("feature " + tag + " {"); }
void FeatureOutput::WriteScript(const std::string& script) { Line("\tscript " + script + ";"); }
// exclude_dflt keeps the script's default lookups out of this language, so the lookup has to be
// referenced again under each language.
void FeatureOutput::WriteLanguage(const std::string& language) { Line("\tlanguage " + language + " exclude_dflt;"); }
void FeatureOutput::WriteLookupRef(const std::string& name) { Line("\tlookup " + name + ";"); }
void FeatureOutput::EndFeature(const std::string& tag) { Line("} " + tag + ";"); }
bool FeatureOutput::IsBad() const { return out_ == nullptr || !out_->good(); }

// ---- FeatureWriter ----

FeatureWriter::FeatureWriter(std::ostream* out, IErrorHandler* handler)
    : output_(out != nullptr ? std::make_unique<FeatureOutput>(out) : nullptr), handler_(handler) {
  if (handler_ == nullptr) {
    ownHandler_ = std::make_unique<DefaultErrorHandler>();
    handler_ = ownHandler_.get();
  }
}

std::string FeatureWriter::LookupName(const std::string& tag) {
  // Numbers run separately for each tag: liga1, liga2, smcp1. A tag that starts with a digit gets
  // a "u" in front, because a lookup name may not begin with one.
  const int n = ++counters_[tag];
  return (!tag.empty() && IsDigit(tag[0]) ? "u" : "") + tag + std::to_string(n);
}

int FeatureWriter::Write(const std::vector<GlyphEntry>& entries, const LanguageSystems& pairs,
                         const std::vector<std::string>& scriptNames) {
  // Answers 0 when at least one feature was written, 1 when there was none or no stream, and 8
  // when the stream has failed.
  if (!output_) return 1;
  if (output_->IsBad()) {
    handler_->Report(kError, "Feature stream is bad", {});
    return 8;
  }
  int answer = 1;
  // The languagesystem statements have to stand before the first feature block.
  for (const LanguageSystem& p : pairs) output_->WriteLanguageSystem(p.first, p.second);
  defaultScripts_ = scriptNames;
  // Lookups apply in the order they are defined: a ligature of more
  // components is defined before a shorter one that shares its start.
  std::vector<const GlyphEntry*> order;
  order.reserve(entries.size());
  for (const GlyphEntry& e : entries) order.push_back(&e);
  // The sort is stable, so glyphs with equally many components keep the order of the font, and the
  // numbering of lookups stays repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [](const GlyphEntry* a, const GlyphEntry* b) { return a->components.size() > b->components.size(); });
  for (const GlyphEntry* e : order) {
    const std::optional<FeaturePart>& part = e->suffixInfo.featurePart;
    if (!part || !part->features || e->components.empty()) continue;
    for (const auto& [tag, parameter] : *part->features) {
      if (tag.empty()) continue;
      WriteEntryFeature(*e, tag, parameter);
      answer = 0;
    }
  }
  // Single writes are not checked; a failed stream stays failed, so one test at the end covers
  // them.
  if (output_->IsBad()) {
    handler_->Report(kError, "Feature stream is bad", {});
    return 8;
  }
  return answer;
}

// Defines the lookup on its own first and then opens a feature block that refers to it by name,
// once for each script and language.
void FeatureWriter::WriteEntryFeature(const GlyphEntry& entry, const std::string& tag, const std::string& parameter) {
  const std::string name = LookupName(tag);
  // A number after the tag selects the alternate form, which replaces one glyph, so only the first
  // component is used. Write has already left out entries without components.
  if (parameter.empty())
    output_->WriteSubstLookup(name, entry.components, entry.name);
  else
    output_->WriteAlternateLookup(name, entry.components.front(), entry.name);
  const FeaturePart& part = *entry.suffixInfo.featurePart;
  std::vector<std::string> scripts = part.scripts ? *part.scripts : defaultScripts_;
  const std::vector<std::string> languages = part.languages ? *part.languages : std::vector<std::string>();
  if (!languages.empty()) {
    const auto dflt = std::find(scripts.begin(), scripts.end(), "DFLT");
    // In feature syntax the DFLT script goes only with the dflt language. With the scripts DFLT
    // and latn and the language TRK, only latn is written.
    if (dflt != scripts.end()) scripts.erase(dflt);
  }
  output_->BeginFeature(tag);
  for (const std::string& s : scripts) {
    output_->WriteScript(s);
    if (languages.empty()) {
      output_->WriteLookupRef(name);
      continue;
    }
    for (const std::string& l : languages) {
      if (!l.empty()) output_->WriteLanguage(l);
      output_->WriteLookupRef(name);
    }
  }
  output_->EndFeature(tag);
}

// ---- Generator ----

int Generator::GenerateFeatureText(const GlyphSet& set, const std::string& namesPath, IErrorHandler* handler,
                                   std::string* text) {
  DefaultErrorHandler dropping;
  if (handler == nullptr) handler = &dropping;
  // The names and the set are handed to the analyzer by address, so both must live until the
  // analysis is finished.
  StandardNames names(namesPath);
  if (names.Count() == 0) handler->Report(kWarning, "Failed to load standard names table at %s", {namesPath});
  GlyphAnalyzer analyzer(handler);
  // All three settings must be in place before AnalyzeGlyphs, which consults them for each glyph.
  analyzer.SetFontScripts(set.JoinedScripts());
  analyzer.SetStandardNames(names.Count() != 0 ? &names : nullptr);
  analyzer.SetAcceptableNames(&set.GlyphNames());
  std::vector<GlyphEntry> entries;
  int answer = analyzer.AnalyzeGlyphs(set, &entries);
  if (!entries.empty()) {
    std::ostringstream out;
    FeatureWriter writer(&out, handler);
    // The writer's answer replaces the analyzer's. Without entries the analyzer's 1 is returned
    // and *text is left as the caller had it.
    answer = writer.Write(entries, set.LanguageSystemPairs(), set.ScriptNames());
    *text = out.str();
  }
  return answer;
}

int Generator::GenerateFeatureFile(const std::string& outputPath, const GlyphSet& set, const std::string& namesPath,
                                   IErrorHandler* handler) {
  DefaultErrorHandler dropping;
  if (handler == nullptr) handler = &dropping;
  // Non-blocking, so that a FIFO without a reader fails at once instead of
  // waiting; anything but a regular file is refused before it is touched.
  const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  // The answer 2 stands for an output that cannot be opened, is not a regular file or cannot be
  // emptied.
  if (fd < 0) return 2;
  struct stat st {};
  // The file is emptied here and not by a flag to open, so that its type is known first. Old
  // content is gone from this point on, even if no feature text results.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return 2;
  }
  std::string text;
  const int answer = GenerateFeatureText(set, namesPath, handler, &text);
  size_t done = 0;
  bool failed = false;
  // One write may take only part of the text, so the loop goes on from the bytes already stored.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(fd) != 0) failed = true;
  if (failed) {
    handler->Report(kError, "Feature stream is bad", {});
    return 8;
  }
  return answer;
}

std::unique_ptr<Generator> GetGenerator() { return std::make_unique<Generator>(); }
// Resetting leaves the caller's pointer null, so a second call does nothing.
void ReleaseGenerator(std::unique_ptr<Generator>& generator) { generator.reset(); }

}  // namespace OTFeatures
