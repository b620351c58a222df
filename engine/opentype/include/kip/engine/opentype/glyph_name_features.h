// The glyph-name feature generator: an OpenType feature file made from
// nothing but a font's glyph names and code points, following the naming
// conventions (a.smcp the small capital of a, f_i the ligature of f and i,
// a.salt2 an alternate of a with the parameter 2, script and language
// chunks in suffixes such as a.TRK).
//
//   GlyphSet        the font as the generator sees it: records, scripts
//                   found from the code points, languagesystem pairs
//   TagTables       the script, language and feature tags it knows
//   StandardNames   glyph name -> code point, read from a name-table file
//   GlyphAnalyzer   one name -> a GlyphEntry (components, features)
//   FeatureWriter   entries -> lookups and feature blocks
//   Generator       the whole run into a file or a text
//
// Everything is per call: no process-wide state.  Names come from opened
// fonts and the names file from the user's data folder, so both are
// hostile: a name feature syntax cannot carry is left out with one report
// line, a keyword name is written escaped ("\sub"), never renamed; the
// writer only ever names glyphs of the set.  Lines end "\r\n".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OTFeatures {

// A four-character tag packed with its first character in the low byte.
uint32_t TagFromText(std::string_view text);
std::string TagToText(uint32_t tag);
// "%04X" of a code point (at least four upper-case hexadecimal digits).
std::string FormatCodePoint(uint32_t code);
// A code point that names a character: 0 to 0x10FFFF.  −1 ("none") and
// anything beyond Unicode are not code points.
inline bool IsCodePoint(int64_t code) { return code >= 0 && code <= 0x10FFFF; }

// ---- input ----

class GlyphRecord {
 public:
  GlyphRecord() = default;
  GlyphRecord(std::string name, std::vector<int32_t> codes) : name_(std::move(name)), codes_(std::move(codes)) {}
  const std::string& Name() const { return name_; }
  const std::vector<int32_t>& Codes() const { return codes_; }
  bool HasNoCodes() const { return codes_.empty(); }

 private:
  std::string name_;
  std::vector<int32_t> codes_;
};

// Code point -> script tag word: the script of the first range whose last
// code point is at or above it; "unkn" past the table (and for −1, looked
// up as an unsigned number).
class ScriptMap {
 public:
  ScriptMap();
  uint32_t ScriptOf(int32_t code) const;

 private:
  std::map<uint32_t, uint32_t> ranges_;
};

using LanguageSystem = std::pair<std::string, std::string>;  // (script, language)
using LanguageSystems = std::set<LanguageSystem>;             // byte-wise order

class GlyphSet {
 public:
  // Copies the records (null pointers are kept out) and finds the scripts.
  explicit GlyphSet(const std::vector<const GlyphRecord*>& records);
  explicit GlyphSet(std::vector<GlyphRecord> records);

  const std::vector<GlyphRecord>& Records() const { return records_; }
  // "DFLT", "latn", then each other script found, by tag word.
  const std::vector<std::string>& ScriptNames() const { return scriptNames_; }
  const LanguageSystems& LanguageSystemPairs() const { return pairs_; }
  const std::set<uint32_t>& ScriptTags() const { return scriptTags_; }
  // The script names run together ("DFLTlatncyrl").
  const std::string& JoinedScripts() const;
  // Every record's name.
  const std::set<std::string>& GlyphNames() const;

 private:
  void DetectScripts();

  std::vector<GlyphRecord> records_;
  std::set<uint32_t> scriptTags_;
  LanguageSystems pairs_;
  std::vector<std::string> scriptNames_;
  mutable std::optional<std::string> joined_;
  mutable std::optional<std::set<std::string>> names_;
  ScriptMap map_;
};

class TagTables {
 public:
  // Four characters, the first not a digit, a known script ("lao " keeps its blank).
  bool IsScript(std::string_view text) const;
  // Three characters, the first not a digit, or "dflt"; a known language.
  bool IsLanguage(std::string_view text) const;
  // Four characters, the first not a digit, a known feature.
  bool IsFeature(std::string_view text) const;

 private:
  void Fill() const;
  mutable bool filled_ = false;
  mutable std::set<std::string, std::less<>> scripts_, languages_, features_;
};

// The standard glyph names: lines "<hex code> <name>" (an optional "0x"),
// names beginning with "!" in a map of their own.  A line that does not
// start with a number (a header, a comment, a blank line) is skipped; for
// a name listed twice the first code stays.
class StandardNames {
 public:
  // A file that is missing, not a regular file or larger than kMaxBytes
  // loads nothing.
  explicit StandardNames(const std::string& path);
  explicit StandardNames(std::istream& in);
  StandardNames() = default;

  static constexpr size_t kMaxBytes = size_t{64} << 20;

  // The number of names of the main map.
  size_t Load(std::string_view text);
  size_t Count() const { return main_.size() + bang_.size(); }
  // The main map, then the "!" map: appends the code's "%04X" text.
  bool Lookup(const std::string& name, std::vector<std::string>* codes) const;

 private:
  std::map<std::string, uint32_t, std::less<>> main_, bang_;
};

// ---- messages ----

inline constexpr int kWarning = 1;
inline constexpr int kError = 2;

// The generator's messages: a format with "%s" placeholders and its values.
class IErrorHandler {
 public:
  virtual void Report(int severity, const char* format, const std::vector<std::string>& values) = 0;
  virtual ~IErrorHandler() = default;
};

// The message of a report: each "%s" replaced by the next value, made safe
// for a report line (control and non-ASCII bytes as "\xNN", a value cut
// after 80 characters), a trailing line feed dropped.
std::string FormatReport(const char* format, const std::vector<std::string>& values);

// Formats and drops (what analyzer and writer use when given no handler).
class DefaultErrorHandler : public IErrorHandler {
 public:
  void Report(int severity, const char* format, const std::vector<std::string>& values) override;
};

// Keeps every message as (severity, text).
class CollectingErrorHandler : public IErrorHandler {
 public:
  void Report(int severity, const char* format, const std::vector<std::string>& values) override {
    messages.emplace_back(severity, FormatReport(format, values));
  }
  std::vector<std::pair<int, std::string>> messages;
};

// ---- analysis ----

struct FeaturePart {
  std::string text;
  std::optional<std::vector<std::string>> scripts;
  std::optional<std::vector<std::string>> languages;
  std::optional<std::vector<std::pair<std::string, std::string>>> features;  // (tag, parameter)
  LanguageSystems languageSystems;

  // Each stores a copy when the list is not empty, else nothing.
  void SetScripts(const std::vector<std::string>& list);
  void SetLanguages(const std::vector<std::string>& list);
  void SetFeatures(const std::vector<std::pair<std::string, std::string>>& list);
  // With scripts and languages and no pairs yet: every combination.
  void UpdateLanguageSystems();
};

struct SuffixInfo {
  std::string suffix;
  std::string componentSuffix;
  std::optional<FeaturePart> featurePart;
  std::optional<std::vector<std::string>> componentSuffixes;
};

struct GlyphEntry {
  std::string name;
  std::string baseName;
  SuffixInfo suffixInfo;
  std::vector<std::string> components;
  std::vector<std::string> codes;  // "%04X" texts
};

// Answers of GlyphAnalyzer::AnalyzeGlyph.
inline constexpr int kProduced = 0;     // some feature produces the glyph
inline constexpr int kSkipped = 2;      // skipped or not recognised
inline constexpr int kPlain = 6;        // a plain glyph
inline constexpr int kUnreachable = 7;  // neither encoded nor produced

// "uni" + groups of four hexadecimal characters: "uni" + group each.
bool ParseUniName(const std::string& name, std::vector<std::string>* out);
// "u" + n hexadecimal characters (length − 1 a multiple of n): those n.
bool ParseUName(const std::string& name, size_t n, std::string* out);
// Cuts text at every c; each piece whole, or in chunks when chunk > 0
// divides its length.  A text without c: whole when not empty.  Answers the
// number of pieces appended.
size_t SplitAt(const std::string& text, char c, size_t chunk, std::vector<std::string>* out);
// The text whole when n is 0 or does not divide its length, else its chunks.
void SplitChunks(const std::string& text, size_t n, std::vector<std::string>* out);
// A name feature syntax carries ([A-Za-z_.][A-Za-z0-9_.-]*, 63 at most).
bool IsWritableName(std::string_view name);

class GlyphAnalyzer {
 public:
  explicit GlyphAnalyzer(IErrorHandler* handler = nullptr);
  void SetStandardNames(const StandardNames* names) { names_ = names; }
  void SetFontScripts(std::string scripts) { fontScripts_ = std::move(scripts); }
  void SetAcceptableNames(const std::set<std::string>* names) { acceptable_ = names; }

  // Every record in order into entries (those answered kProduced).  A
  // record whose name feature syntax cannot carry is left out with a
  // warning.  Answers 1 when entries is empty, else 0.
  int AnalyzeGlyphs(const GlyphSet& set, std::vector<GlyphEntry>* entries);
  // entry holds the name and the record's code texts on entry.
  int AnalyzeGlyph(const std::string& name, GlyphEntry* entry);

  void ParseSuffix(SuffixInfo* info);
  void ParseFeaturePart(FeaturePart* part);
  bool ParseFeatureTags(const std::string& text, std::vector<std::pair<std::string, std::string>>* out);
  bool ResolveComponents(const std::vector<std::string>& components, const std::vector<std::string>* suffixes,
                         std::vector<std::string>* out);
  const TagTables& Tags() const { return tags_; }

 private:
  bool CheckNames(std::vector<std::string>* names);
  void Report(int severity, const char* format, const std::vector<std::string>& values) {
    handler_->Report(severity, format, values);
  }

  std::unique_ptr<DefaultErrorHandler> ownHandler_;
  IErrorHandler* handler_;
  TagTables tags_;
  const StandardNames* names_ = nullptr;
  std::string fontScripts_ = "DFLT";
  const std::set<std::string>* acceptable_ = nullptr;
};

// ---- output ----

// The statements, each ending "\r\n".  Glyph names go through Name: a
// keyword is escaped.
class FeatureOutput {
 public:
  explicit FeatureOutput(std::ostream* out) : out_(out) {}
  static std::string Name(const std::string& glyph);
  void WriteLanguageSystem(const std::string& script, const std::string& language);
  void WriteSubstLookup(const std::string& name, const std::vector<std::string>& components, const std::string& glyph);
  void WriteAlternateLookup(const std::string& name, const std::string& component, const std::string& glyph);
  void BeginFeature(const std::string& tag);
  void WriteScript(const std::string& script);
  void WriteLanguage(const std::string& language);
  void WriteLookupRef(const std::string& name);
  void EndFeature(const std::string& tag);
  bool IsBad() const;

 private:
  void Line(const std::string& text);
  std::ostream* out_;
};

class FeatureWriter {
 public:
  FeatureWriter(std::ostream* out, IErrorHandler* handler = nullptr);
  // 0 when a feature block was written, 1 when none, 8 when the stream is
  // bad.  Within a feature, ligatures of more components come first, so
  // that f_f_i forms before f_f can take its f f.
  int Write(const std::vector<GlyphEntry>& entries, const LanguageSystems& pairs,
            const std::vector<std::string>& scriptNames);
  // "smcp1", "smcp2" ...; "u" first for a tag beginning with a digit.
  std::string LookupName(const std::string& tag);

 private:
  void WriteEntryFeature(const GlyphEntry& entry, const std::string& tag, const std::string& parameter);

  std::unique_ptr<FeatureOutput> output_;
  std::unique_ptr<DefaultErrorHandler> ownHandler_;
  IErrorHandler* handler_;
  std::map<std::string, int> counters_;
  std::vector<std::string> defaultScripts_;
};

class Generator {
 public:
  // 0 a feature file with at least one feature block, 1 nothing to write,
  // 2 the output did not open (also: not a regular file), 8 writing failed.
  // The file is opened without following into a FIFO or device and
  // truncated only once it is known to be a regular file.
  int GenerateFeatureFile(const std::string& outputPath, const GlyphSet& set, const std::string& namesPath,
                          IErrorHandler* handler);
  // The same text into *text: 0 or 1.
  int GenerateFeatureText(const GlyphSet& set, const std::string& namesPath, IErrorHandler* handler,
                          std::string* text);
};

// A generator for one call; ReleaseGenerator ends it.
std::unique_ptr<Generator> GetGenerator();
void ReleaseGenerator(std::unique_ptr<Generator>& generator);

}  // namespace OTFeatures
