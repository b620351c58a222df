// Layout to feature-file text: names, glyph lists, feature blocks with their
// script and language walk, lookups, the prolog and the 'aalt' feature.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

// --- numbers, names, comments -------------------------------------------------------------

void AppendNumber(OT_TEXT& out, int64_t value) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room here and its error code needs no test. It writes no terminator, hence the append by
  // range.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

namespace {

// Matched exactly, case included. A glyph whose name is in this list keeps its name and gains a
// backslash in WrittenGlyphName; it is not renamed.
constexpr std::string_view kKeywords[] = {
    "anchor", "anchorDef", "anon", "anonymous", "by", "contour", "contourpoint", "cursive", "device", "enum",
    "enumerate", "exclude", "excludeDFLT", "exclude_dflt", "feature", "from", "ignore", "IgnoreBaseGlyphs",
    "IgnoreLigatures", "IgnoreMarks", "include", "includeDFLT", "include_dflt", "language", "languagesystem",
    "lookup", "lookupflag", "mark", "MarkAttachmentType", "markClass", "nameid", "NULL", "parameters", "pos",
    "position", "required", "reversesub", "RightToLeft", "rsub", "script", "sub", "substitute", "subtable",
    "table", "useExtension", "UseMarkFilteringSet", "valueRecordDef", "base", "ligature", "ligComponent",
    "sizemenuname", "featureNames", "cvParameters", "FeatUILabelNameID", "FeatUITooltipTextNameID",
    "SampleTextNameID", "ParamUILabelNameID", "Character", "ElidedFallbackName", "ElidedFallbackNameID",
    "conditionset", "variation",
};

// Plain range tests do not depend on the locale and, unlike isalpha, are defined for negative char
// values. Digits and '-' are accepted by NameChar only, so they cannot start a name.
bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.'; }
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

bool IsFeatureKeyword(std::string_view word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

bool IsValidFeatureName(std::string_view name) {
  // The empty test has to come before name[0] is read. A name of 63 characters passes, one of 64
  // does not.
  if (name.empty() || name.size() > 63 || !NameStart(name[0])) return false;
  return std::all_of(name.begin(), name.end(), NameChar);
}

// Makes text fit to stand after '#' on one line: a raw line break would end the comment and leave
// the rest to be parsed as statements. Bytes outside printable ASCII become \xHH, so a line feed
// is written as \x0A.
std::string CommentSafe(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Where char is signed, a byte of 0x80 or more would be negative, and the shift below would
    // then index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Gives one lasting replacement per original. Callers put "glyph " or "class " before the
// original, so a glyph and a class of the same name get separate entries. Numbering starts from
// the size of the map: with two entries already stored, the first name tried is prefix + "3", and
// the loop moves on while a name is taken.
std::string OT_DATA::RenameForText(const std::string& original, const char* prefix) {
  const auto it = textNames_.find(original);
  if (it != textNames_.end()) return it->second;
  std::string name;
  for (int n = static_cast<int>(textNames_.size()) + 1;; ++n) {
    name = prefix + std::to_string(n);
    // The insert both tests the name and reserves it, so two originals cannot receive the same
    // replacement.
    if (textNamesTaken_.insert(name).second) break;
  }
  textNames_.emplace(original, name);
  // Reached only when the original is first met, so each renaming is noted once. WriteFeature
  // compares the length of renameNotes before and after its work to find the notes that belong to
  // its block.
  renameNotes.push_back("# \"" + CommentSafe(original) + "\" written as " + name);
  return name;
}

std::string OT_DATA::TextGlyphName(const char* name) { return WrittenGlyphName(name); }

const std::string& OT_DATA::WrittenGlyphName(const char* name) {
  // A null name is handled as an empty one, which is not a valid name and so receives a
  // replacement.
  const std::string_view key = name != nullptr ? name : "";
  if (const auto found = writtenGlyphNames_.find(key); found != writtenGlyphNames_.end()) return found->second;
  const std::string n(key);
  std::string written;
  if (!IsValidFeatureName(n)) {
    written = RenameForText("glyph " + n, "kip_glyph");
  } else {
    // Reserving a valid name makes RenameForText step past it later: once a real "kip_glyph3" has
    // been recorded, the counter goes on to 4.
    textNamesTaken_.insert(n);
    // The backslash tells the compiler to read the word as a glyph name: a glyph called "mark" is
    // written as \mark.
    written = IsFeatureKeyword(n) ? "\\" + n : n;
  }
  return writtenGlyphNames_.emplace(n, std::move(written)).first->second;
}

std::string OT_DATA::TextClassName(const char* name) {
  const std::string n = name != nullptr ? name : "";
  // Stricter than for glyphs, as a hyphen also forces a replacement. Keywords need no backslash
  // because callers write '@' in front of the result, which is returned without it.
  if (!IsValidFeatureName(n) || n.find('-') != std::string::npos) return RenameForText("class " + n, "kip_class");
  return n;
}

// Returns a tag in a form the syntax accepts. With keepBlanks a valid tag keeps its padding, so
// "DEU " stays four characters long; otherwise trailing blanks are dropped. Only trailing blanks
// are tolerated: one inside the tag, a leading digit or an all-blank tag leads to a replacement.
std::string OT_DATA::TextTag(OT_TAG tag, bool keepBlanks) {
  const std::array<char, 5> t = tag.Text();
  std::string text(t.data());
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  bool valid = !trimmed.empty();
  for (const char c : trimmed)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
      valid = false;
  if (valid && (trimmed[0] >= '0' && trimmed[0] <= '9')) valid = false;
  if (valid) return keepBlanks ? text : trimmed;
  // A tag the syntax cannot carry: one four-character replacement per tag.
  const std::string key = "tag " + std::string(reinterpret_cast<const char*>(&tag.value), 4);
  const auto it = textNames_.find(key);
  if (it != textNames_.end()) return it->second;
  std::string name;
  for (int n = static_cast<int>(textNames_.size());; ++n) {
    // The number stays within 100 to 999, which keeps the replacement at four characters: with
    // five entries in the map the first try is z105. The "tag " prefix in the taken set keeps tags
    // from competing with glyph and class names.
    name = "z" + std::to_string(100 + n % 900);
    if (textNamesTaken_.insert("tag " + name).second) break;
  }
  textNames_.emplace(key, name);
  renameNotes.push_back("# tag \"" + CommentSafe(std::string_view(reinterpret_cast<const char*>(&tag.value), 4)) +
                        "\" written as " + name);
  return name;
}

// --- glyph lists, anchors and values ------------------------------------------------------

void OT_DATA::WriteGlyphList(OT_TEXT& out, const OT_COVERAGE& c, int first, int count, int mode) {
  // A coverage tied to a named class is written as a whole by its name, and only for the slice
  // starting at 0. Later slices add nothing, so a caller writing piece by piece does not repeat
  // the class.
  if (c.classIndex >= 0 && c.classIndex < classes.Count()) {
    if (first == 0) out += "@" + TextClassName(classes.At(c.classIndex)->name);
    return;
  }
  // A negative count means up to the last glyph, and a slice reaching past the end is cut there.
  // With 5 glyphs, first 1 and count 3 write glyphs 1 to 3; first 3 and count 4 write glyphs 3 and
  // 4.
  int end = c.Count();
  if (count >= 0 && first + count <= end) end = first + count;
  if (first < 0 || first >= end) return;
  // Mode 0 leaves the list bare, mode 2 brackets even a single glyph, and other modes bracket only
  // two or more.
  const bool brackets = mode != 0 && (end - first > 1 || mode == 2);
  if (brackets) out += '[';
  for (int i = first; i < end; ++i) {
    if (i > first) out += ' ';
    out += WrittenGlyphName(c.NameAt(i));
  }
  if (brackets) out += ']';
}

void WriteAnchor(const ANCHOR& a, OT_TEXT& out) {
  // The x index doubles as a marker: -2 stands for a null anchor, 0 and above is a contour point
  // number, and other negative values mean coordinates alone.
  if (a.x.index == -2) {
    out += "<anchor NULL>";
    return;
  }
  out += "<anchor ";
  AppendNumber(out, a.x.value);
  out += ' ';
  AppendNumber(out, a.y.value);
  if (a.x.index >= 0) {
    out += " contourpoint ";
    AppendNumber(out, a.x.index);
  }
  out += '>';
}

void WriteValueRecord(const OT_VALUE& v, OT_TEXT& out) {
  out += '<';
  // The enumerator order is the order of the numbers in the text, and the separator test relies on
  // the first enumerator being 0. Reordering them would change what the written record means.
  for (int f = OT_VALUE::kXPlacement; f <= OT_VALUE::kYAdvance; ++f) {
    if (f > 0) out += ' ';
    AppendNumber(out, v.values[f]);
  }
  out += '>';
}

// Uses the single-number form when nothing but the x advance can be non-zero. An x advance of -40
// with the rest 0 gives "-40", and an all-zero record gives "0" instead of four zeros.
void WriteValueCompact(const OT_VALUE& v, OT_TEXT& out) {
  if (v.values[OT_VALUE::kXPlacement] == 0 && v.values[OT_VALUE::kYPlacement] == 0 &&
      v.values[OT_VALUE::kYAdvance] == 0) {
    AppendNumber(out, v.values[OT_VALUE::kXAdvance]);
  } else {
    WriteValueRecord(v, out);
  }
}

// --- lookup flags --------------------------------------------------------------------------

namespace {
// Whether lookup text holds a rule: a line other than the block's opening,
// its flag word, a subtable break or a comment.
bool HasRuleStatement(std::string_view text) {
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // For a last line without a line break this lands one past the size, which ends the loop.
    at = end + 1;
    const size_t lead = line.find_first_not_of(" \t\r");
    if (lead == std::string_view::npos) continue;
    line.remove_prefix(lead);
    // Only the first non-blank line may be the block's opening. A later line starting with "lookup
    // " counts as a rule, as does anything else not recognised below, so a block is judged empty
    // only when it holds nothing but these known lines.
    const bool opening = first && line.starts_with("lookup ");
    first = false;
    if (opening || line.starts_with("#") || line.starts_with("lookupflag") || line.starts_with("subtable;")) continue;
    return true;
  }
  return false;
}
}  // namespace

void OT_DATA::WriteLookupFlag(OT_TEXT& out, uint16_t flags, bool force) {
  // The comparison uses the full flag word, including the bit that is masked out below. Lookups
  // with 0x0008 and 0x0018 therefore each state their flag, although both are written as
  // IgnoreMarks.
  if (flags == lastLookupFlags && !force) return;
  lastLookupFlags = flags;
  // The mark filtering set is not kept by the layout model: the flag goes.
  uint16_t written = flags & ~uint16_t{0x0010};
  out += "lookupflag";
  if (written == 0) {
    out += " 0";
  } else if ((written & ~uint16_t{0x000F}) != 0) {
    // A mark attachment type (or other high bits): the number keeps it.
    out += ' ';
    AppendNumber(out, written);
  } else {
    if (written & 0x2) out += " IgnoreBaseGlyphs";
    if (written & 0x4) out += " IgnoreLigatures";
    if (written & 0x8) out += " IgnoreMarks";
    if (written & 0x1) out += " RightToLeft";
  }
  out += ';';
  if (flags & 0x0010) out += " # UseMarkFilteringSet left out: the filtering set is not kept";
  out += '\n';
}

// --- feature blocks ------------------------------------------------------------------------

namespace {

// A null language, a script index out of range and an empty script slot all count as script DFLT.
OT_TAG ScriptOf(const OT_DATA& data, const OT_LANGUAGE* language) {
  if (language == nullptr) return OT_TAG("DFLT");
  const int s = language->script;
  const OT_SCRIPT* script = s >= 0 && s < data.scripts.Count() ? *data.scripts.At(s) : nullptr;
  return script != nullptr ? script->tag : OT_TAG("DFLT");
}

bool IsClassPairSubtable(const OT_LOOKUP& lookup, const OT_LOOKUP_SUBTABLE* s) {
  // GPOS lookup type 2 is pair adjustment, in which format 1 lists glyph pairs; the remaining
  // format works by classes.
  return lookup.tableKind == OT_LOOKUP::kGPOS && lookup.lookupType == 2 && s != nullptr && s->format != 1;
}

}  // namespace

// Writes one feature block. The sorted language-system pairs are walked in order, lookups collect
// in pending, and flush writes them whenever the script or language changes. Everything is built
// in a local block, so that a lookup can be cut out again, notes can be inserted near the top, and
// out stays untouched if the block is dropped.
void OT_DATA::WriteFeature(OT_TEXT& out, int index, const char* tagOverride) {
  OT_FEATURE_INFO* info = index >= 0 && index < featureInfos.Count() ? *featureInfos.At(index) : nullptr;
  if (info == nullptr) return;
  // A non-null Name() holds finished text for the whole block, stored by BuildFeatureInfo or
  // BuildAaltFeature, and is copied as it stands. A tag override bypasses it, since the stored
  // text carries the feature's own tag.
  if (info->Name() != nullptr && tagOverride == nullptr) {
    out += info->Name();
    return;
  }
  const int pairCount = info->languageSystems.Count();
  if (pairCount == 0) return;
  OT_TAG writtenTag = tagOverride != nullptr ? OT_TAG(tagOverride) : info->tag;
  // Taken from the feature's own tag, so kern data keeps its two-pass layout even when written
  // under another tag. The test on the next line uses the written tag instead, so an override of
  // "kern" also turns into "KERN" while kernComment is set.
  const bool isKern = info->tag.Equals("kern") != 0;
  if (writtenTag.Equals("kern") && kernComment != 0) writtenTag = OT_TAG("KERN");
  const bool isAalt = writtenTag.Equals("aalt") != 0;
  const bool commented = writtenTag.Equals("KERN") && kernComment != 0;

  // Has to be counted before TextTag runs below, because that call may itself add a note.
  const size_t notesBefore = renameNotes.size();
  OT_TEXT block;
  const std::string tag = TextTag(writtenTag);
  block += "feature " + tag + " {";
  char display[65];
  if (TagDisplayName(writtenTag, 3, display, 64)) {
    block += " # " + CommentSafe(display);
    if (info->Note() != nullptr) block += "\n # " + CommentSafe(info->Note());
  } else if (info->Note() != nullptr) {
    block += " # " + CommentSafe(info->Note());
  }
  block += '\n';
  const size_t headerEnd = block.size();

  // pending holds the lookups of the current script and language; written holds those already
  // defined as named blocks in this feature, which can be called by name from then on.
  std::vector<int32_t> pending, written;
  bool forceFlag = false;
  auto flush = [&] {
    if (pending.empty()) return;
    // Blocks get names so that later languages can refer to them. For a liga feature, pending
    // lookups 4 and 7 are written as blocks liga4 and liga7, and a later language using 4 gets
    // just "lookup liga4;". A lone lookup outside kern is written inline, is not recorded in
    // written, and is spelled out again where it recurs.
    const bool named = !isAalt && (isKern || pending.size() >= 2);
    for (const int32_t k : pending) {
      std::string name = tag;
      AppendNumber(name, k);
      if (std::find(written.begin(), written.end(), k) != written.end()) {
        block += "lookup " + name + ";\n";
        continue;
      }
      OT_LOOKUP* lookup = k >= 0 && k < lookups.Count() ? *lookups.At(k) : nullptr;
      if (lookup == nullptr) continue;
      // These lists are per lookup; clearing them keeps entries of one lookup from reaching the
      // next one's WriteLookupBases call.
      lookupMarks.clear();
      lookupBases.clear();
      lookupBaseIndex.clear();
      // The block length and both flag states are saved so that a lookup that turns out to have no
      // rules can be undone completely.
      const size_t lookupStart = block.size();
      const uint16_t flagsBefore = lastLookupFlags;
      const bool forceBefore = forceFlag;
      if (named) {
        block += "lookup " + name + " {\n";
        written.push_back(k);
      }
      // A named block states its flag word whenever it or the one in force
      // is not 0, and the lookup after a named block always states its own:
      // the compilers differ in how far a flag reaches past a block.
      WriteLookupFlag(block, lookup->lookupFlags,
                      forceFlag || (named && (lookup->lookupFlags != 0 || lastLookupFlags != 0)));
      // Captured by reference, so it also carries over to the first lookup of the next flush.
      forceFlag = named;
      auto writeOne = [&](OT_LOOKUP_SUBTABLE* s) {
        // Set only while this subtable writes itself and then cleared, so the mark does not stay
        // in the layout data.
        s->commentedOut = commented ? 1 : 0;
        s->WriteFeatureText(block, *this);
        s->commentedOut = 0;
      };
      if (isKern) {
        // Glyph pairs (and anything else) first, then each class-pair
        // subtable once, separated by subtable breaks.
        for (int s = 0; s < lookup->subtables.Count(); ++s) {
          OT_LOOKUP_SUBTABLE* sub = *lookup->subtables.At(s);
          if (sub != nullptr && !IsClassPairSubtable(*lookup, sub)) writeOne(sub);
        }
        bool first = true;
        for (int s = 0; s < lookup->subtables.Count(); ++s) {
          OT_LOOKUP_SUBTABLE* sub = *lookup->subtables.At(s);
          if (sub == nullptr || !IsClassPairSubtable(*lookup, sub)) continue;
          // The break separates class-pair subtables from each other; none is written before the
          // first, even if glyph pairs precede it.
          if (!first) block += "   subtable;\n";
          first = false;
          writeOne(sub);
        }
      } else {
        for (int s = 0; s < lookup->subtables.Count(); ++s) {
          OT_LOOKUP_SUBTABLE* sub = *lookup->subtables.At(s);
          if (sub != nullptr) writeOne(sub);
        }
      }
      WriteLookupBases(block);
      if (named && !HasRuleStatement(std::string_view(block).substr(lookupStart))) {
        // A lookup none of whose subtables could be written (kinds the
        // layout model does not keep): an empty block is a syntax error to
        // the compilers, so it is named in a comment only.
        block.resize(lookupStart);
        block += "# lookup " + name + ": no rules kept\n";
        // The index was pushed in this same iteration, so it is the last entry. Leaving it in
        // would make a later language refer to a lookup that has no definition in the text.
        written.pop_back();
        // The flag statement was cut away with the block, so the state returns to what the
        // remaining text says.
        lastLookupFlags = flagsBefore;
        forceFlag = forceBefore;
        continue;
      }
      if (named) block += "} " + name + ";\n";
    }
    pending.clear();
  };

  // Placeholders that make the first pair count as a change of both script and language, which
  // gets its script statement written.
  OT_TAG currentScript("....");
  OT_TAG currentLanguage("....");
  int scriptsSeen = 0, defaultCount = 0, defaultStart = 0;
  // This member keeps its value between calls, while a new feature block starts from flag 0.
  lastLookupFlags = 0;
  bool stopped = false;
  // The pairs in walking order: script "DFLT" first (makeotfexe takes its
  // statement only before any other script's), then as sorted.
  std::vector<OT_LANGSYSREF> refs;
  refs.reserve(static_cast<size_t>(pairCount));
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < pairCount; ++i) {
      const OT_LANGSYSREF& r = *info->languageSystems.At(i);
      if (ScriptOf(*this, r.language).Equals("DFLT") == (pass == 0)) refs.push_back(r);
    }
  for (int i = 0; i < pairCount && !stopped; ++i) {
    const OT_LANGSYSREF ref = refs[static_cast<size_t>(i)];
    const OT_TAG script = ScriptOf(*this, ref.language);
    const OT_TAG language = ref.language != nullptr ? ref.language->tag : OT_TAG("DFLT");
    if (script != currentScript) {
      lastLookupFlags = 0;
      flush();
      currentScript = script;
      // Every script is stated, the first one too: lookups before any
      // script statement would land under every language system of the
      // prolog, and makeotfexe then refuses a later "script DFLT".  'aalt'
      // keeps only the lookups of its first script's default language.
      if (isAalt && scriptsSeen > 0) {
        stopped = true;
        break;
      }
      if (!isAalt) {
        block += " script " + TextTag(script) + ";";
        if (TagDisplayName(script, 1, display, 64)) block += " # " + CommentSafe(display);
        block += '\n';
      }
      ++scriptsSeen;
      currentLanguage = OT_TAG("....");
      defaultCount = 0;
      defaultStart = i;
    }
    // Counts the current script's default-language pairs. Together with defaultStart it describes
    // them as one run, which holds only if they lead their script in the sorted list.
    if (language.Equals("DFLT")) ++defaultCount;
    if (language != currentLanguage) {
      flush();
      currentLanguage = language;
      // Both compilers start every language from flag 0.
      if (!language.Equals("DFLT")) lastLookupFlags = 0;
      if (!language.Equals("DFLT")) {
        if (isAalt) {
          stopped = true;
          break;
        }
        block += " language " + TextTag(language, true);
        // A language inherits if its first pairs repeat the default language's lookups in the same
        // order. Take defaults 3, 5: a language with 3, 5, 8 matches and only 8 is left to write,
        // whereas one with 3, 8 differs at the second place, gets exclude_dflt and lists both. The
        // bounds test keeps i + j inside refs, and the language comparison stops the run from
        // crossing into the next language. Without default pairs the answer is no.
        bool inherits = defaultCount > 0 && i + defaultCount <= pairCount;
        for (int j = 0; inherits && j < defaultCount; ++j) {
          const OT_LANGSYSREF& here = refs[static_cast<size_t>(i + j)];
          const OT_LANGSYSREF& dflt = refs[static_cast<size_t>(defaultStart + j)];
          if (here.language != ref.language || here.lookup != dflt.lookup) inherits = false;
        }
        if (!inherits) block += " exclude_dflt";
        block += ';';
        const int req = ref.language != nullptr ? ref.language->requiredFeature : -1;
        // The index is checked before use, as a language may have no required feature. The result
        // is only a remark in the text, not a statement.
        if (req >= 0 && req < features.Count() && *features.At(req) != nullptr &&
            (*features.At(req))->tag == writtenTag)
          block += " # required";
        if (TagDisplayName(language, 2, display, 64)) block += " # " + CommentSafe(display);
        block += '\n';
        if (inherits) {
          // Skips the inherited pairs; the loop's own increment supplies the last step. With two
          // defaults, i moves on by two in total.
          i += defaultCount - 1;
          continue;
        }
      }
    }
    // Only collected here. The script or language statement is already in the block by now, so the
    // lookups land under it when flush runs.
    pending.push_back(ref.lookup);
  }
  // The last group has no following change of script or language to trigger its flush.
  flush();
  // An 'aalt' block without statements is not written (an empty block is
  // a syntax error).
  if (isAalt && block.size() == headerEnd) return;
  block += "} " + tag + ";\n";
  // Renamings first met in this block are noted under its first line.
  if (renameNotes.size() > notesBefore) {
    std::string notes;
    for (size_t n = notesBefore; n < renameNotes.size(); ++n) notes += renameNotes[n] + "\n";
    // Inserted last, because headerEnd is an offset and earlier insertion would shift the
    // positions flush relies on.
    block.insert(headerEnd, notes);
  }
  out += block;
}

void OT_DATA::WriteClassDefinitions(OT_TEXT& out) {
  if (prologText != nullptr) {
    out += prologText.get();
    return;
  }
  for (int c = 0; c < classes.Count(); ++c) {
    const OT_NAMEDCLASS& named = *classes.At(c);
    // Classes without users or glyphs are left out, which also avoids writing an empty bracket
    // pair.
    if (named.useCount <= 0 || named.coverage == nullptr || named.coverage->Count() == 0) continue;
    OT_COVERAGE plain(*named.coverage);
    // With the index still set, WriteGlyphList would write the class by its own name, giving "@c =
    // @c" instead of the glyphs. The copy leaves the stored coverage unchanged.
    plain.classIndex = -1;
    out += "@" + TextClassName(named.name) + " = ";
    // Always bracketed: "@c = a;" is not a class definition.
    WriteGlyphList(out, plain, 0, -1, 2);
    out += ";\n";
  }
}

void OT_DATA::WriteLanguageSystems(OT_TEXT& out) {
  if (languageSystemText != nullptr) {
    out += languageSystemText.get();
    return;
  }
  std::vector<OT_SCRIPTLANG> systems;
  for (int s = 0; s < scripts.Count(); ++s) {
    const OT_SCRIPT* script = *scripts.At(s);
    if (script == nullptr) continue;
    // The default language has no entry in the languages list, so it is added here under the tag
    // "dflt".
    if (script->defaultLanguage) systems.emplace_back(script->tag, OT_TAG("dflt"));
    for (int l = 0; l < script->languages.Count(); ++l) {
      const OT_LANGUAGE* language = *script->languages.At(l);
      if (language != nullptr) systems.emplace_back(script->tag, language->tag);
    }
  }
  std::stable_sort(systems.begin(), systems.end());
  for (const OT_SCRIPTLANG& system : systems)
    out += "languagesystem " + TextTag(system.script) + " " + TextTag(system.language, true) + ";\n";
}

// Builds the "name: glyph glyph" form, with names as stored and not passed through the renaming.
// If the class name starts with '_', the first glyph is marked with an apostrophe, as in "_A: A'
// Aacute". Null coverage yields null, while empty coverage yields the name and colon alone.
std::unique_ptr<char[]> OT_DATA::ClassDefinitionText(const OT_NAMEDCLASS& named) {
  if (named.coverage == nullptr) return nullptr;
  std::string text = std::string(named.name) + ": ";
  for (int i = 0; i < named.coverage->Count(); ++i) {
    if (i > 0) text += ' ';
    text += named.coverage->NameAt(i);
    if (i == 0 && named.name[0] == '_') text += '\'';
  }
  return CopyText(text.c_str());
}

// --- the feature-info list -----------------------------------------------------------------

void OT_DATA::BuildFeatureInfo(int generate) {
  // The list holds owning raw pointers, so the objects are freed before the count drops to 0.
  for (int i = 0; i < featureInfos.Count(); ++i) delete *featureInfos.At(i);
  featureInfos.SetCount(0);
  for (int f = 0; f < features.Count(); ++f) {
    const OT_FEATURE* feature = *features.At(f);
    if (feature == nullptr) continue;
    const int found = FindFeatureInfo(feature->tag.Text().data());
    OT_FEATURE_INFO* info = nullptr;
    // Features sharing a tag are merged into one entry, which keeps the note of the first. The
    // full tag is compared again because the search was made by C string.
    if (found >= 0 && (*featureInfos.At(found))->tag == feature->tag) {
      info = *featureInfos.At(found);
    } else {
      info = new OT_FEATURE_INFO(feature->tag);
      info->SetNote(feature->Note());
      try {
        featureInfos.Append(&info);
      } catch (...) {
        // Until Append succeeds nothing else owns the new object.
        delete info;
        throw;
      }
    }
    // Each language is paired with each lookup: 2 languages and 3 lookups add 6 pairs. A feature
    // lacking either adds none, and WriteFeature writes no block for an entry without pairs.
    for (int l = 0; l < feature->languages.Count(); ++l)
      for (int k = 0; k < feature->lookups.Count(); ++k) {
        OT_LANGSYSREF ref;
        ref.language = *feature->languages.At(l);
        ref.lookup = *feature->lookups.At(k);
        info->languageSystems.Append(&ref);
      }
  }
  // WriteFeature detects changes between neighbouring pairs, so the pairs of one script and
  // language have to be adjacent before any text is generated.
  for (int i = 0; i < featureInfos.Count(); ++i) SortLangSysRefs(*this, &(*featureInfos.At(i))->languageSystems);
  if (generate == 0) return;
  for (int i = 0; i < featureInfos.Count(); ++i) {
    OT_FEATURE_INFO* info = *featureInfos.At(i);
    // With a name still set, WriteFeature would hand back the stored text instead of building it.
    info->SetName(nullptr);
    OT_TEXT text;
    WriteFeature(text, i, nullptr);
    info->SetName(text.c_str());
  }
  OT_TEXT prolog;
  WriteClassDefinitions(prolog);
  prologText = CopyText(prolog.c_str());
  OT_TEXT systems;
  // Without the reset, WriteLanguageSystems would copy the old text. The class definitions differ:
  // a prologText that is already set is carried over as it stands.
  languageSystemText.reset();
  WriteLanguageSystems(systems);
  languageSystemText = CopyText(systems.c_str());
}

void OT_DATA::BuildAaltFeature() {
  std::vector<OT_TAG> taken;
  for (int f = 0; f < features.Count(); ++f) {
    const OT_FEATURE* feature = *features.At(f);
    if (feature == nullptr || feature->tag.Equals("aalt") || feature->languages.Count() == 0 ||
        feature->lookups.Count() == 0)
      continue;
    bool eligible = true;
    for (int k = 0; k < feature->lookups.Count() && eligible; ++k) {
      const int32_t index = *feature->lookups.At(k);
      const OT_LOOKUP* lookup = index >= 0 && index < lookups.Count() ? *lookups.At(index) : nullptr;
      // One unsuitable lookup rules the feature out. Only GSUB lookups qualify, and of those not
      // type 2 (one glyph to several) or type 4 (ligatures).
      eligible = lookup != nullptr && lookup->tableKind == OT_LOOKUP::kGSUB && lookup->lookupType != 2 &&
                 lookup->lookupType != 4;
    }
    if (eligible && std::find(taken.begin(), taken.end(), feature->tag) == taken.end()) taken.push_back(feature->tag);
  }
  int at = FindFeatureInfo("aalt");
  // With no feature to refer to, the block would be empty, so 'aalt' is removed from both the info
  // list and the features themselves.
  if (taken.empty()) {
    if (at >= 0) {
      delete *featureInfos.At(at);
      featureInfos.Delete(at, 1);
    }
    const int f = FindFeature("aalt");
    if (f >= 0) {
      delete *features.At(f);
      features.Delete(f, 1);
    }
    return;
  }
  std::string text = "feature aalt{\n";
  for (const OT_TAG t : taken) text += "  feature " + TextTag(t) + ";\n";
  text += "} aalt;\n";
  OT_FEATURE_INFO* info = nullptr;
  if (at >= 0) {
    info = *featureInfos.At(at);
    // Removes only the slot; the object lives on in info and is put back at the front, so that
    // WriteFeatureText writes 'aalt' before the other features.
    featureInfos.Delete(at, 1);
  } else {
    info = new OT_FEATURE_INFO(OT_TAG("aalt"));
  }
  info->SetName(text.c_str());
  try {
    featureInfos.Insert(&info, 0, 1);
  } catch (...) {
    // Correct for a reused entry too, since its slot has already been removed and info is the sole
    // owner.
    delete info;
    throw;
  }
}

void OT_DATA::WriteFeatureText(std::string* out, const char* skipTag) {
  if (out == nullptr) return;
  // The caller's string may already hold text; the search below must see only what is added here.
  const size_t start = out->size();
  WriteClassDefinitions(*out);
  // The statements compile only under language systems: write them unless
  // the stored prolog already states them.
  {
    // A terminated, writable copy for FindToken, which takes a raw pointer and not a length.
    std::string probe = out->substr(start);
    probe.push_back('\0');
    if (FindToken(probe.data(), "languagesystem", kFeatureWordDelimiters) == nullptr) WriteLanguageSystems(*out);
  }
  *out += "\r\n";
  const OT_TAG skip(skipTag != nullptr ? skipTag : "");
  for (int i = 0; i < featureInfos.Count(); ++i) {
    const OT_FEATURE_INFO* info = *featureInfos.At(i);
    if (info == nullptr) continue;
    // A null or empty skipTag leaves out nothing.
    if (skipTag != nullptr && skipTag[0] != '\0' && info->tag == skip) continue;
    WriteFeature(*out, i, nullptr);
    *out += "\r\n";
  }
}

}  // namespace eng
