// OTF_READER::Import: an sfnt font into the engine FONT and its layout into
// an OT_DATA, step by step (see otf_reader.h).
#include "kip/engine/opentype/otf_reader.h"

#include <algorithm>
#include <array>
#include <set>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/kern_table.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "kip/engine/opentype/variations.h"
#include "kip/engine/points.h"
#include "kip/engine/postscript/cff_reader.h"
#include "kip/engine/rects.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/ttf_converter.h"

namespace eng {

namespace {

// One comment line per feature and lookup whose kind the layout model does
// not keep ("# not kept: GPOS feature 'mkmk' lookup 6 (mark-to-mark)"): it
// travels with the feature text, so generation can name what it leaves out.
std::string NotKeptLines(const OT_DATA& data) {
  static const char* const kGpos[] = {"", "single positioning", "pair positioning", "cursive attachment",
                                      "mark-to-base", "mark-to-ligature", "mark-to-mark", "contextual positioning",
                                      "chained contextual positioning", "extension positioning"};
  static const char* const kGsub[] = {"", "single substitution", "multiple substitution", "alternate substitution",
                                      "ligature substitution", "contextual substitution",
                                      "chained contextual substitution", "extension substitution",
                                      "reverse chaining substitution"};
  // Each lookup's reason and number within its own table, found once.
  const int count = data.lookups.Count();
  std::vector<std::string> whyOf(static_cast<size_t>(count));
  std::vector<int> numberOf(static_cast<size_t>(count), 0);
  int numbers[2] = {0, 0};
  for (int index = 0; index < count; ++index) {
    const OT_LOOKUP* lookup = *data.lookups.At(index);
    if (lookup == nullptr) continue;
    const bool gpos = lookup->tableKind == OT_LOOKUP::kGPOS;
    numberOf[static_cast<size_t>(index)] = numbers[gpos ? 1 : 0]++;
    std::string& why = whyOf[static_cast<size_t>(index)];
    if (SubtableKindFor(lookup->tableKind, lookup->lookupType) == SubtableKind::kNone) {
      const unsigned t = lookup->lookupType;
      why = gpos ? (t < 10 ? kGpos[t] : "unknown kind") : (t < 9 ? kGsub[t] : "unknown kind");
    } else {
      for (int s = 0; s < lookup->subtables.Count() && why.empty(); ++s) {
        const auto* chained = dynamic_cast<const OT_LSS_CHAINED_CONTEXT*>(*lookup->subtables.At(s));
        if (chained != nullptr && dynamic_cast<const OT_LSS_CONTEXT*>(chained) == nullptr &&
            (chained->substFormat == 1 || chained->substFormat == 2))
          why = "chained contextual substitution of format " + std::to_string(chained->substFormat);
      }
    }
  }
  std::vector<std::string> lines;
  std::set<std::string> written;
  for (int f = 0; f < data.features.Count(); ++f) {
    const OT_FEATURE* feature = *data.features.At(f);
    if (feature == nullptr) continue;
    const int32_t* ids = feature->lookups.Data();
    for (int k = 0; k < feature->lookups.Count(); ++k) {
      const int32_t index = ids[k];
      if (index < 0 || index >= count || whyOf[static_cast<size_t>(index)].empty()) continue;
      const OT_LOOKUP* lookup = *data.lookups.At(index);
      const std::string& why = whyOf[static_cast<size_t>(index)];
      const bool gpos = lookup->tableKind == OT_LOOKUP::kGPOS;
      std::string tag = feature->tag.Text().data();
      while (!tag.empty() && tag.back() == ' ') tag.pop_back();
      std::string line = std::string("# not kept: ") + (gpos ? "GPOS" : "GSUB") + " feature '";
      for (char c : tag) line += (c >= 0x20 && c < 0x7F) ? c : '?';
      line += "' lookup " + std::to_string(numberOf[static_cast<size_t>(index)]) + " (" + why + ")\n";
      if (written.insert(line).second) lines.push_back(std::move(line));
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}


// The converter's progress into the import's callback.
int ConverterProgress(void* client, int32_t kind, intptr_t value) {
  auto* progress = static_cast<OT_PROGRESS*>(client);
  if (progress == nullptr || *progress == nullptr) return 0;
  static thread_local int total = 0;
  if (kind == 2 && value != 0) {
    total = reinterpret_cast<const int32_t*>(value)[1];
    (*progress)(0, total);
  } else if (kind == 1) {
    (*progress)(static_cast<int>(value), total);
  }
  return 0;
}

CffProgress CffProgressFor(OT_PROGRESS progress) {
  if (progress == nullptr) return nullptr;
  return [progress, total = 0](int kind, intptr_t value) mutable {
    if (kind == 2 && value != 0) {
      total = reinterpret_cast<const int32_t*>(value)[1];
      progress(0, total);
    } else if (kind == 1) {
      progress(static_cast<int>(value), total);
    }
    return 0;
  };
}

bool Contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

// The glyph names of a coverage joined by blanks.
std::string GlyphNames(const OT_COVERAGE& coverage) {
  std::string out;
  for (int i = 0; i < coverage.Count(); ++i) {
    if (i > 0) out += ' ';
    out += coverage.NameAt(i);
  }
  return out;
}

// The glyph classes GDEF gave the glyphs (step 9) as a GlyphClassDef
// statement for the layout prolog: the feature text of a generated font
// states them again (generation leaves out the glyphs the font no longer
// has).  Without it the compiler guesses the classes from the rules, or
// writes none for a font without mark attachment, and a mark such as
// Carlito's U+02DE keeps its advance in shaping.  Empty when no glyph has a
// class.  The ligature carets GDEF gave the glyphs follow in the same
// block, one statement per ligature: "LigatureCaretByIndex" with the contour
// points when every caret of the glyph was given by a point, else
// "LigatureCaretByPos" with the x positions.  Empty when no glyph has a class
// or a caret.
std::string GlyphClassStatement(FONT* font) {
  std::string members[4];
  std::string carets;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    const MMDATA* data = glyph != nullptr ? glyph->anchors : nullptr;
    const char* name = glyph != nullptr ? glyph->GetName() : nullptr;
    if (data == nullptr || name == nullptr || name[0] == 0) continue;
    if (data->glyphClass >= 1 && data->glyphClass <= 4) {
      std::string& list = members[data->glyphClass - 1];
      if (!list.empty()) list += ' ';
      list += name;
    }
    if (data->carets.Count() == 0) continue;
    bool byIndex = true;
    for (int k = 0; k < data->carets.Count(); ++k) byIndex = byIndex && data->carets.At(k)->index >= 0;
    carets += byIndex ? "  LigatureCaretByIndex " : "  LigatureCaretByPos ";
    carets += name;
    for (int k = 0; k < data->carets.Count(); ++k) {
      const IndexedValue* caret = data->carets.At(k);
      carets += ' ' + std::to_string(byIndex ? caret->index : caret->value);
    }
    carets += ";\n";
  }
  const bool anyClass = !members[0].empty() || !members[1].empty() || !members[2].empty() || !members[3].empty();
  if (!anyClass && carets.empty()) return "";
  std::string statement = "table GDEF {\n";
  if (anyClass) {
    statement += "  GlyphClassDef ";
    for (int c = 0; c < 4; ++c) {
      if (c > 0) statement += ", ";
      if (!members[c].empty()) statement += "[" + members[c] + "]";
    }
    statement += ";\n";
  }
  return statement + carets + "} GDEF;\n";
}

// The prolog lines (kFeaturelessSystemMark) of the language systems a GSUB
// or GPOS lists with neither features nor a required feature; "" for a
// table whose script list does not read.
std::string FeaturelessSystemLines(const char* table, const std::vector<uint8_t>& bytes) {
  const auto u16 = [&bytes](size_t at) -> int32_t {
    return at + 2 <= bytes.size() ? (bytes[at] << 8 | bytes[at + 1]) : -1;
  };
  const auto tag = [&bytes](size_t at) {
    std::string t(reinterpret_cast<const char*>(bytes.data()) + at, 4);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  const int32_t list = u16(4);
  const int32_t scripts = list > 0 ? u16(static_cast<size_t>(list)) : -1;
  if (scripts <= 0) return "";
  std::string out;
  const auto featureless = [&](size_t at) { return u16(at + 2) == 0xFFFF && u16(at + 4) == 0; };
  for (int32_t i = 0; i < scripts; ++i) {
    const size_t record = static_cast<size_t>(list) + 2 + 6 * static_cast<size_t>(i);
    const int32_t offset = u16(record + 4);
    if (offset < 0 || record + 6 > bytes.size()) return out;
    const size_t script = static_cast<size_t>(list) + static_cast<size_t>(offset);
    const std::string scriptTag = tag(record);
    const int32_t defaultOffset = u16(script), languages = u16(script + 2);
    if (defaultOffset < 0 || languages < 0) continue;
    if (defaultOffset > 0 && featureless(script + static_cast<size_t>(defaultOffset)))
      out += std::string(kFeaturelessSystemMark) + table + " " + scriptTag + " dflt\n";
    for (int32_t k = 0; k < languages; ++k) {
      const size_t langRecord = script + 4 + 6 * static_cast<size_t>(k);
      const int32_t langOffset = u16(langRecord + 4);
      if (langOffset <= 0 || langRecord + 6 > bytes.size()) break;
      if (featureless(script + static_cast<size_t>(langOffset)))
        out += std::string(kFeaturelessSystemMark) + table + " " + scriptTag + " " + tag(langRecord) + "\n";
    }
  }
  return out;
}

}  // namespace

OTF_READER::OTF_READER(OT_DATA* data) : layoutData(data) {}

OTF_READER::~OTF_READER() = default;

void OTF_READER::Warn(const char* table, const char* what, int code) {
  char line[160];
  // Passes over the whole layout report as "layout: ...".
  const std::string where = table != nullptr ? std::string("'") + table + "'" : std::string("layout");
  if (code != 0) {
    const char* name = ErrorName(code);
    std::snprintf(line, sizeof line, "%s: %s (engine error %d%s%s)", where.c_str(), what, code,
                  name != nullptr ? ", " : "", name != nullptr ? name : "");
  } else {
    std::snprintf(line, sizeof line, "%s: %s", where.c_str(), what);
  }
  warnings.emplace_back(line);
}

std::vector<uint8_t> OTF_READER::LoadTable(const OTF_TABLE* table) {
  if (table == nullptr) return {};
  if (source == nullptr) Throw(kErrNoSourceStream);
  std::vector<uint8_t> bytes(table->length);
  if (source->Seek(table->offset, kSeekSet) != int64_t{table->offset} ||
      (table->length > 0 && source->Read(bytes.data(), table->length) != int64_t{table->length}))
    Throw(kErrRange);
  return bytes;
}

bool OTF_READER::TrueTypePoints(int glyph, std::vector<SPOINT>* points) {
  if (!converter_ || converter_->Container() == nullptr) return false;
  auto* tt = dynamic_cast<TTGLYPH*>(converter_->Container()->Glyph(glyph));
  if (tt == nullptr) return false;
  TTPOINT* raw = nullptr;
  uint16_t* ends = nullptr;
  int32_t count = 0, contours = 0;
  const int32_t ok = tt->Flatten(&raw, &count, &ends, &contours);
  const double scale = converter_->scale;
  if (ok) {
    points->reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const double x = raw[i].x * scale, y = raw[i].y * scale;
      points->emplace_back(static_cast<int16_t>(x < 0 ? x - 0.5 : x + 0.5),
                           static_cast<int16_t>(y < 0 ? y - 0.5 : y + 0.5));
    }
  }
  MemFree(raw);
  MemFree(ends);
  return ok != 0;
}

int OTF_READER::ReadOutlines(FONT* font, OT_PROGRESS progress, int extra, uint32_t flags) {
  const OTF_TABLE* cff = FindTable("CFF ");
  if (cff != nullptr) {
    cffOutlines_ = true;
    CFF_READER reader;
    if (const auto* head = dynamic_cast<const TABLE_HEAD*>(FindTable("head")))
      reader.SetUnitsPerEm(head->unitsPerEm);
    (void)extra;  // the CFF reader takes no extra word
    if (reader.ReadCffFont(source, cff->offset, cff->length, font, CffProgressFor(progress)) != 0)
      return kImportFailed;
    for (const std::string& note : reader.Warnings()) warnings.push_back("'CFF ': " + note);
    if (const OTF_TABLE* mmfx = FindTable("MMFX")) {
      if (reader.ReadMMFX(source, mmfx->offset, mmfx->length, font) != 0) return kImportFailed;
    } else {
      ReadHorizontalAdvances(font);
    }
    // The TrueType side: names, metrics, the character map, kerning and
    // the raw tables; the glyphs stay the CFF reader's.
    {
      source->Seek(0, kSeekSet);
      TTF_CONVERTER converter(source);
      converter.font_offset = fontOffset;
      FONT* target = font;
      if (converter.status != 0) {
        Warn("cmap", "the TrueType-side tables could not be read", 0);
      } else if (converter.Convert(&target, (flags & kImportCffSideMask) | kConvertKeepGlyphs) != 0) {
        Warn("head", "the TrueType-side tables did not convert", 0);
      }
    }
    font->BuildCodeMap();
    font->tt.Cluster();
    ReadVerticalMetrics(font);
    return 0;
  }
  source->Seek(0, kSeekSet);
  converter_ = std::make_unique<TTF_CONVERTER>(source);
  converter_->font_offset = fontOffset;
  // A converter that cannot use the stream would leave an empty font:
  // that is a failure, never a successful import.
  if (converter_->status != 0) return kImportNoOutlines;
  FONT* target = font;
  const int result = converter_->Convert(&target, ConverterProgress, &progress, flags);
  for (const std::string& note : converter_->notes) warnings.push_back("'glyf': " + note);
  // Vertical metrics of its own, as for CFF outlines: kept by generating.
  if (result == 0 && FindTable("vhea") != nullptr && FindTable("vmtx") != nullptr)
    font->tt.flags |= kTtHasVerticalMetrics;
  return result;
}

// The advances 'hmtx' stores, over the CFF's widths where the two differ:
// shapers and rasterisers take 'hmtx', so a font whose CFF width says
// otherwise (the URW symbol fonts' .notdef: 1000 in the CFF, 278 in
// 'hmtx') keeps the advance it is set with.  A width 'hmtx' holds as its
// 16 bits (a negative CFF width, 65,528 for -8) stays as the CFF gives it.
void OTF_READER::ReadHorizontalAdvances(FONT* font) {
  const OTF_TABLE* hhea = FindTable("hhea");
  const OTF_TABLE* hmtx = FindTable("hmtx");
  if (hhea == nullptr || hmtx == nullptr) return;
  try {
    const std::vector<uint8_t> head = LoadTable(hhea);
    if (head.size() < 36) return;
    const uint32_t longMetrics = (static_cast<uint32_t>(head[34]) << 8) | head[35];
    if (longMetrics == 0) return;
    const std::vector<uint8_t> bytes = LoadTable(hmtx);
    const int count = font->GlyphCount();
    uint32_t advance = 0;
    for (int g = 0; g < count; ++g) {
      const size_t at = 4 * static_cast<size_t>(std::min<uint32_t>(static_cast<uint32_t>(g), longMetrics - 1));
      if (at + 2 > bytes.size()) break;
      advance = (static_cast<uint32_t>(bytes[at]) << 8) | bytes[at + 1];
      GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr) continue;
      const int32_t width = glyph->Metrics(0).x;
      if ((static_cast<uint32_t>(width) & 0xFFFF) == advance) continue;
      glyph->Metrics(0).x = static_cast<decltype(glyph->Metrics(0).x)>(
          advance > 32767 ? static_cast<int32_t>(advance) - 65536 : static_cast<int32_t>(advance));
    }
  } catch (const Error& e) {
    Warn("hmtx", "cut short; the glyphs keep the CFF's widths", e.code());
  }
}

void OTF_READER::ReadVerticalMetrics(FONT* font) {
  const OTF_TABLE* vhea = FindTable("vhea");
  if (vhea == nullptr) return;
  uint32_t longMetrics = 0;
  try {
    const std::vector<uint8_t> bytes = LoadTable(vhea);
    OT_BUFFER in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    longMetrics = in.ReadU16(34);
  } catch (const Error& e) {
    Warn("vhea", "too short; vertical metrics skipped", e.code());
    return;
  }
  const OTF_TABLE* vmtx = FindTable("vmtx");
  if (vmtx == nullptr) return;
  // The font has vertical metrics of its own, even when every glyph shares
  // one: generating keeps its vertical tables.
  font->tt.flags |= kTtHasVerticalMetrics;
  try {
    const std::vector<uint8_t> bytes = LoadTable(vmtx);
    OT_BUFFER in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GLYPH* const* glyphs = font->glyphs.Data();
    const int count = font->GlyphCount();
    uint32_t values = 0;
    int advance = 0;
    for (int g = 0; g < count && 2 * values < in.Size(); ++g) {
      if (static_cast<uint32_t>(g) < longMetrics) {
        advance = static_cast<int>(in.ReadU16());
        ++values;
      }
      const int tsb = in.ReadS16();
      ++values;
      GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->HasParts(kPartNodes | kPartComponents) == 0) continue;
      if (advance == 0) {
        glyph->Metrics(0).y = 0;
        glyph->VerticalEnd(0) = 0;
        continue;
      }
      SRECT box;
      glyph->GetExactBounds(0, &box, glyphs, count, 0.0, 0);
      const int origin = tsb + box.max.y;
      glyph->Metrics(0).y = static_cast<int16_t>(std::clamp(origin, -32768, 32767));
      glyph->VerticalEnd(0) = static_cast<int16_t>(std::clamp(origin - advance, -32768, 32767));
    }
  } catch (const Error& e) {
    Warn("vmtx", "cut short; the glyphs after the cut keep no vertical metrics", e.code());
  }
}

void OTF_READER::ReadMasters(FONT* font) {
  const OTF_TABLE* fvarEntry = FindTable("fvar");
  MMDESIGN& design = *font->design;
  for (int a = 0; a < MMDESIGN::kMaxAxes; ++a) {
    design.axes[a].reset();
    design.mapCount[a] = 0;
  }
  design.axisCount = 0;
  try {
    FVAR_TABLE fvar;
    fvar.tag = fvarEntry->tag;
    fvar.offset = fvarEntry->offset;
    fvar.length = fvarEntry->length;
    fvar.owner = this;
    fvar.font = font;
    fvar.Read(nullptr);
  } catch (const Error& e) {
    Warn("fvar", "axes not read", e.code());
    return;
  }
  const OTF_TABLE* gvarEntry = FindTable("gvar");
  if (gvarEntry == nullptr) return;
  try {
    GVAR_TABLE gvar;
    gvar.tag = gvarEntry->tag;
    gvar.offset = gvarEntry->offset;
    gvar.length = gvarEntry->length;
    gvar.owner = this;
    gvar.font = font;
    gvar.pointMaps = converter_ ? &converter_->pointMaps : nullptr;
    gvar.Read(nullptr);
    masterMap_.assign(static_cast<size_t>(font->MasterCount()), 0);
    for (size_t k = 0; k < gvar.masterOfTuple.size(); ++k) {
      const int m = gvar.masterOfTuple[k];
      if (m >= 1 && static_cast<size_t>(m) < masterMap_.size()) masterMap_[static_cast<size_t>(m)] = static_cast<int32_t>(k);
    }
    if (gvar.skippedTuples > 0)
      warnings.push_back("'gvar': " + std::to_string(gvar.skippedTuples) +
                         " variations away from the design's corners were not kept");
  } catch (const Error& e) {
    Warn("gvar", "masters not read", e.code());
  }
}

void OTF_READER::ReadLayout(FONT* font, OT_PROGRESS progress) {
  OT_DATA& data = *layoutData;
  const ENGINEPREFS& prefs = EnginePrefs();
  // Step 8: fonts whose version names "Core" store chained backtracks in
  // the other order.
  if (Contains(font->info.versionRecord, "Core ") || Contains(font->info.versionRecord, "Core;") ||
      Contains(font->info.version, "Core ") || Contains(font->info.version, "Core;"))
    data.flags |= OT_BUFFER::kReverseBacktrack;

  // Step 9: GDEF into the glyphs.  A broken GDEF keeps what it gave and the
  // import goes on with the other tables.
  if (const OTF_TABLE* gdef = FindTable("GDEF")) {
    try {
      const std::vector<uint8_t> bytes = LoadTable(gdef);
      OT_BUFFER in(bytes.data(), static_cast<uint32_t>(bytes.size()));
      GdefPointSource points;
      if (!cffOutlines_) points = [this](int g, std::vector<SPOINT>* out) { return TrueTypePoints(g, out); };
      ImportGdef(in, font, points);
    } catch (const Error& e) {
      Warn("GDEF", "cut short; later glyphs keep no classes, anchors or carets", e.code());
    } catch (const std::exception&) {
      Warn("GDEF", "not read", kErrNoMemory);
    }
  }
  // The attachment points were the converter's last use.
  converter_.reset();

  // Steps 10 and 11: GPOS, then GSUB, into the layout data.  A font with
  // large contextual lookups registers tens of thousands of class records:
  // the list grows in large steps, not one record at a time.
  data.classes.SetStep(4096);
  for (int kind : {1, 2}) {
    const char* tag = kind == 1 ? "GPOS" : "GSUB";
    const OTF_TABLE* table = FindTable(tag);
    if (table == nullptr) continue;
    std::vector<uint8_t> bytes;
    try {
      bytes = LoadTable(table);
      featurelessSystems += FeaturelessSystemLines(tag, bytes);
      data.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
      const int answer = data.ReadLayoutTable(kind, font);
      if (answer != 0) Warn(tag, "partly read", answer);
      if (kind == 1 && prefs.kerningFromLayout != 0) data.ImportKerningFeatures(font, nullptr, nullptr);
    } catch (const Error& e) {
      Warn(tag, "not read", e.code());
    }
    data.Attach(nullptr, 0);
  }

  // Step 12: the 'kern' table.
  if (const OTF_TABLE* kern = FindTable("kern")) {
    hadKernTable = true;
    try {
      const std::vector<uint8_t> bytes = LoadTable(kern);
      AATKerningReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
      int converted = 0;
      reader.ReadKernTable(font, &data, hasFvar_ ? 1 : 0, &converted);
      if ((hasFvar_ || converted != 0) && prefs.kerningFromLayout != 0) {
        DYNARRAY<int32_t> map;
        for (int32_t k : masterMap_) map.Append(&k);
        data.ImportKerningFeatures(font, &reader, masterMap_.empty() ? nullptr : &map);
      }
    } catch (const Error& e) {
      Warn("kern", "not read", e.code());
    }
  }
  masterMap_.clear();

  // Steps 13 and 14: classes merged, substituted glyphs named (nothing to
  // do without lookups).
  const bool anyLookups = data.lookups.Count() > 0;
  if (anyLookups) {
    try {
      data.MergeClasses();
    } catch (const Error& e) {
      Warn(nullptr, "classes not merged", e.code());
    }
  }
  if (anyLookups && prefs.nameSubstitutedGlyphs != 0) {
    try {
      data.NameSubstitutedGlyphs(font, progress);
    } catch (const Error& e) {
      Warn(nullptr, "glyphs reached by substitutions not named", e.code());
    }
  }
  FinishLayout(font, progress);
}

// Steps 15 to 21: feature infos, the class list, the prolog, the font
// kerning and the end of the layout lists.
void OTF_READER::FinishLayout(FONT* font, OT_PROGRESS) {
  OT_DATA& data = *layoutData;
  const ENGINEPREFS& prefs = EnginePrefs();

  // Step 15: one feature info per feature, with its language systems and
  // its feature text, made while the lookups still exist: a 'kern' table
  // clears them below, and the texts are what the editor keeps.
  try {
    data.BuildFeatureInfo(1);
  } catch (const Error& e) {
    Warn(nullptr, "feature texts not written", e.code());
    data.BuildFeatureInfo(0);
  }

  // Step 16: the classes in use into the font's class list, sorted by
  // their bytes.
  std::string classDefinitions;
  for (int c = 0; c < data.classes.Count(); ++c) {
    const OT_NAMEDCLASS& named = *data.classes.At(c);
    if (named.useCount <= 0 || named.coverage == nullptr || named.name[0] == '\0') continue;
    const std::string names = GlyphNames(*named.coverage);
    font->classes.push_back(std::string(named.name) + ": " + names);
    classDefinitions += "@" + std::string(named.name) + " = [" + names + "];\n";
  }
  const std::string glyphClasses = GlyphClassStatement(font);
  std::sort(font->classes.begin(), font->classes.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });

  // Step 17: the prolog: class definitions (unless left out), then one
  // "languagesystem" statement per script and language.
  std::vector<OT_SCRIPTLANG> systems;
  for (int s = 0; s < data.scripts.Count(); ++s) {
    const OT_SCRIPT* script = *data.scripts.At(s);
    if (script == nullptr) continue;
    if (script->defaultLanguage) systems.emplace_back(script->tag, OT_TAG("dflt"));
    for (int l = 0; l < script->languages.Count(); ++l) {
      const OT_LANGUAGE* language = *script->languages.At(l);
      if (language != nullptr) systems.emplace_back(script->tag, language->tag);
    }
  }
  std::stable_sort(systems.begin(), systems.end());
  systems.erase(std::unique(systems.begin(), systems.end(),
                            [](const OT_SCRIPTLANG& a, const OT_SCRIPTLANG& b) {
                              return a.script == b.script && a.language == b.language;
                            }),
                systems.end());
  std::string prolog;
  if (prefs.omitClassDefinitions == 0 && !classDefinitions.empty()) prolog += classDefinitions + "\r\n";
  // Tags are written without the blanks that pad them to four characters.
  auto tagText = [](OT_TAG tag) {
    std::string text = tag.Text().data();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  // The first language system is the one the feature compilers start every
  // feature in: a feature that later names its script again is refused
  // ("script behavior already specified").  DFLT, which no feature of the
  // text names after another script, comes first, stated when the font has
  // none.
  bool hasDflt = false;
  for (const OT_SCRIPTLANG& system : systems) hasDflt = hasDflt || tagText(system.script) == "DFLT";
  if (!systems.empty()) {
    if (!hasDflt) prolog += "languagesystem DFLT dflt;\n";
    for (int pass = 0; pass < 2; ++pass)
      for (const OT_SCRIPTLANG& system : systems)
        if ((tagText(system.script) == "DFLT") == (pass == 0))
          prolog += "languagesystem " + tagText(system.script) + " " + tagText(system.language) + ";\n";
  }
  if (!systems.empty()) prolog += "\r\n";
  if (!glyphClasses.empty()) prolog += glyphClasses + "\r\n";
  if (!hadKernTable && data.FindFeature("kern") >= 0) prolog += kNoKernTableMark;
  prolog += featurelessSystems;
  prolog += NotKeptLines(data);
  data.languageSystemText.reset();
  data.prologText = prolog.empty() ? nullptr : CopyText(prolog.c_str());

  // Step 18: the 'kern' feature's class pairs become the font's kerning.
  if (prefs.kerningFromLayout != 0 && data.FindFeature("kern") >= 0) {
    try {
      data.KernFeatureToFontKerning(font, 1);
    } catch (const Error& e) {
      Warn(nullptr, "kerning classes not kept", e.code());
    }
  }
  // Step 19: with a 'kern' table the kerning lives in the glyphs; the
  // lookups go, the feature texts and the prolog stay.
  if (hadKernTable) data.ClearLayout();
  // Step 20: the class records point into the lookups' coverages.
  data.classes.SetCount(0);
}

int OTF_READER::Import(TTF_FILE* stream, FONT* font, OT_PROGRESS progress, int extra, uint32_t flags) {
  warnings.clear();
  hadKernTable = false;
  featurelessSystems.clear();
  hasFvar_ = cffOutlines_ = false;
  masterMap_.clear();
  if (font == nullptr) return kImportFailed;
  // Step 1: the directory.
  source = stream;
  try {
    ReadDirectory();
  } catch (const Error& e) {
    return -e.code() - 1;
  } catch (const std::exception&) {
    return kImportFailed;
  }
  try {
    // Step 3: the axes of a variation font.
    if (const OTF_TABLE* fvar = FindTable("fvar")) {
      CFF_READER axes;
      if (axes.ReadFvar(source, fvar->offset, fvar->length, font) != 0) return kImportFailed;
      hasFvar_ = true;
    }
    // Steps 4 and 5: the outlines.
    const int outlines = ReadOutlines(font, progress, extra, flags);
    if (outlines != 0) {
      converter_.reset();
      return outlines;
    }
    // Step 6: the masters, from the font's own quadratic outlines.
    if ((flags & kImportNoMastersMask) == 0 && FindTable("fvar") != nullptr) ReadMasters(font);
  } catch (const Error& e) {
    converter_.reset();
    Warn("glyf", "outlines not read", e.code());
    return kImportFailed;
  }
  // Step 7: outlines only.
  const ENGINEPREFS& prefs = EnginePrefs();
  if (layoutData == nullptr || prefs.importLayout == 0 || prefs.importLayoutTables == 0) {
    converter_.reset();
    masterMap_.clear();
    return 0;
  }
  try {
    ReadLayout(font, progress);
  } catch (const std::exception&) {
    Warn(nullptr, "import stopped", kErrNoMemory);
  }
  converter_.reset();
  for (std::string& w : layoutData->warnings) warnings.push_back(std::move(w));
  layoutData->warnings.clear();
  // Step 21: at most 65,535 kerning pairs in the first master.
  font->LimitKerningPairs(kReadKerningPairLimit, 0);
  return 0;
}

}  // namespace eng
