// Preparing an engine font for output: the one-master instance of a
// multiple-master font and the glyphs and values a generated font needs.
#include <strings.h>

#include <initializer_list>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/autohint_hooks.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/processors.h"

namespace eng {

namespace {

// The span of two values as a zone: position the first, width the rest.
bool Spans(const ZONE& z, int32_t first, int32_t second) {
  return z.hint.position == first && z.hint.position + z.hint.width == second;
}

void SetSpan(ZONE* z, int32_t first, int32_t second) {
  z->hint.position = static_cast<int16_t>(first);
  z->hint.width = static_cast<int16_t>(second - first);
}

// Named stems follow the blended stem snaps when they were made from them.
void BlendNamedStems(DYNARRAY<TTSTEM>* target, const DYNARRAY<TTSTEM>& source, const int32_t* sourceSnaps,
                     int32_t snapCount, const int32_t* blendedSnaps, int em, char axis) {
  // The target stays as copied unless the counts agree and the source widths equal the source
  // snaps one by one.
  if (source.Count() != snapCount || target->Count() != snapCount) return;
  for (int k = 0; k < snapCount; ++k) {
    if (source.At(k)->width != sourceSnaps[k]) return;
  }
  for (int k = 0; k < snapCount; ++k) {
    const TTSTEM& old = *source.At(k);
    char defaultName[32];
    std::snprintf(defaultName, sizeof defaultName, "%c: %d", axis, static_cast<int>(old.width));
    // A name that is just the default for the old width is rewritten for the new one: "Y: 80"
    // blended to 95 becomes "Y: 95". Other names are carried over.
    const bool defaultNamed = std::strcmp(old.name, defaultName) == 0;
    TTSTEM stem(blendedSnaps[k] < 0 ? 0 : blendedSnaps[k], em);
    if (defaultNamed) {
      std::snprintf(stem.name, sizeof stem.name, "%c: %d", axis, static_cast<int>(stem.width));
    } else {
      std::memcpy(stem.name, old.name, sizeof stem.name);
    }
    *target->At(k) = stem;
  }
}

}  // namespace

// Makes the one-master font at the given blend. A null *result receives a new font, handed over at
// the end so that an exception frees it; an existing font is overwritten in place. With copyGlyphs
// 0 the target's glyph list is left as it is.
void FONT::MakeInstance(FONT** result, const BLENDVECTOR& blend, int copyGlyphs) {
  if (result == nullptr) return;
  std::unique_ptr<FONT> made;
  if (*result == nullptr) made = std::make_unique<FONT>(0);
  FONT& t = made ? *made : **result;
  const FONT& s = *this;
  t.nameTable = s.nameTable;

  // The weight name is settled on the source (the one change it sees).
  AssignString(&info.weightName, WeightNameForDisplay(blend).c_str());

  t.info = s.info;
  // The copied info brought along the source's blend, but the result has one master.
  t.info.blend = BLENDVECTOR(1);
  AssignString(&t.extraText1, s.extraText1);
  AssignString(&t.extraText2, s.extraText2);
  t.layout.reset();
  if (s.layout) {
    t.layout = NewLayoutData();
    t.layout->CopyFeatureTexts(s.layout.get());
  }
  t.extraBytes = s.extraBytes;
  t.exportOptions.reset();
  if (s.exportOptions) t.exportOptions = std::make_unique<EXPORTOPTIONS>(*s.exportOptions);
  t.exportFlags = s.exportFlags;
  t.classes = s.classes;

  t.encoding.reset();
  if (s.encoding) {
    t.encoding = std::make_unique<ENCODING>();
    t.encoding->Assign(s.encoding.get());
  }
  t.savedEncoding.reset();
  if (s.savedEncoding) {
    t.savedEncoding = std::make_unique<ENCODING>();
    t.savedEncoding->Assign(s.savedEncoding.get());
  }
  t.encodingId = s.encodingId;
  t.encodingKind = s.encodingKind;
  t.fontType = s.fontType;
  t.sourceFormat = s.sourceFormat;
  t.matrixSlant = s.matrixSlant;
  s.masters.Blend(&t.masters.Get(0), blend);
  t.tt.CopyFrom(s.tt, 0x1FF);
  t.guides.reset();
  if (s.guides) t.guides.reset(GLYPHSTEMS::MakeInstance(*s.guides, -1, &blend));

  // The TrueType zones and stems were copied unblended. With full weight on master 0 they stay so;
  // otherwise they follow the blend where the source's agree with the values of its master 0.
  if (s.MasterCount() > 1 && blend.weightsX[0] != 1.0) {
    const MASTERINFO& sm = s.masters.Get(0);
    const MASTERINFO& tm = t.masters.Get(0);
    const int nTop = s.tt.topZones.Count();
    // The first blue pair belongs to the bottom zones, so top zone 0 answers to values 2 and 3,
    // and 3 top zones need a count of 8. One mismatch leaves the top zones as copied.
    bool match = s.info.blueValueCount == 2 * nTop + 2 && t.tt.topZones.Count() == nTop;
    for (int i = 0; match && i < nTop; ++i) {
      match = 2 * (i + 1) + 1 < 14 && Spans(*s.tt.topZones.At(i), sm.blueValues[2 * (i + 1)], sm.blueValues[2 * (i + 1) + 1]);
    }
    for (int i = 0; match && i < nTop; ++i) {
      SetSpan(t.tt.topZones.At(i), tm.blueValues[2 * (i + 1)], tm.blueValues[2 * (i + 1) + 1]);
    }
    const int nBottom = s.tt.bottomZones.Count();
    // Bottom zone 0 answers to the first blue pair, zone i to pair i - 1 of the other blues, so 3
    // zones need 4 other blues. This test starts afresh: top and bottom zones can follow the blend
    // independently.
    match = nBottom > 0 && 2 * nBottom == s.info.otherBlueCount + 2 && t.tt.bottomZones.Count() == nBottom &&
            Spans(*s.tt.bottomZones.At(0), sm.blueValues[0], sm.blueValues[1]);
    for (int i = 1; match && i < nBottom; ++i) {
      match = 2 * (i - 1) + 1 < 10 && Spans(*s.tt.bottomZones.At(i), sm.otherBlues[2 * (i - 1)], sm.otherBlues[2 * (i - 1) + 1]);
    }
    if (match) {
      SetSpan(t.tt.bottomZones.At(0), tm.blueValues[0], tm.blueValues[1]);
      for (int i = 1; i < nBottom; ++i) SetSpan(t.tt.bottomZones.At(i), tm.otherBlues[2 * (i - 1)], tm.otherBlues[2 * (i - 1) + 1]);
    }
    const int em = t.info.unitsPerEm;
    BlendNamedStems(&t.tt.stemsH, s.tt.stemsH, sm.stemSnapH, s.info.stemSnapHCount, tm.stemSnapH, em, 'Y');
    BlendNamedStems(&t.tt.stemsV, s.tt.stemsV, sm.stemSnapV, s.info.stemSnapVCount, tm.stemSnapV, em, 'X');
  }

  if (copyGlyphs) {
    // The list holds owning pointers, so the glyphs of a reused target are deleted before the list
    // is emptied.
    for (int i = 0; i < t.glyphs.Count(); ++i) {
      delete *t.glyphs.At(i);
      *t.glyphs.At(i) = nullptr;
    }
    t.glyphs.SetCount(0);
    t.DiscardNameOrder();
    if (s.unicodeMap) {
      t.unicodeMap = std::make_unique<uint16_t[]>(65536);
      std::memcpy(t.unicodeMap.get(), s.unicodeMap.get(), 65536 * sizeof(uint16_t));
    }
    t.supplementaryUnicodeMap = s.supplementaryUnicodeMap;
    t.slots.Assign(&s.slots);
    t.codeMapKind = s.codeMapKind;
    t.codeMapValid = s.codeMapValid;
    t.encodedSlotCount = s.encodedSlotCount;
    t.lastSlot = s.lastSlot;
    t.rangeFirst = s.rangeFirst;
    t.rangeLast = s.rangeLast;
    t.codePageValues = s.codePageValues;
    t.classes = s.classes;
    t.glyphs.Reserve(s.GlyphCount());
    for (int i = 0; i < s.GlyphCount(); ++i) {
      GLYPH* g = s.GetGlyph(i);
      // Null glyphs are appended too, so that an index means the same glyph in both fonts.
      if (g == nullptr) {
        t.glyphs.Append(&g);
        continue;
      }
      // A glyph showing its alternate outline is blended from its own one.
      const bool shown = g->maskShown != 0;
      // This changes the source glyph for a moment, so the swap is undone on both ways out, the
      // exception included.
      if (shown) g->SwapAlternateOutline(0);
      std::unique_ptr<GLYPH> one;
      try {
        one = std::make_unique<GLYPH>(g, -1, &blend);
      } catch (...) {
        if (shown) g->SwapAlternateOutline(0);
        throw;
      }
      if (shown) g->SwapAlternateOutline(0);
      GLYPH* raw = one.release();
      t.glyphs.Append(&raw);
    }
  }
  if (made) *result = made.release();
}

namespace {

// The names are in order of preference: the first one present in the font wins, wherever its glyph
// stands.
int FindByNames(FONT* font, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    int index = -1;
    if (font->FindGlyphByName(name, &index, 1)) return index;
  }
  return -1;
}

bool IsBlank(const GLYPH* g) { return g != nullptr && g->Count() == 0 && (g->components == nullptr || g->components->Count() == 0); }

}  // namespace

// Changes the font in place and returns how many glyphs had overlapping stems left after step 9.
// Flag bits: 1 alignment zones, 2 heights, 4 autohinting, 8 a space glyph, 0x10 average widths,
// 0x20 font box, 0x40 TrueType order, 0x80 leaves out the .notdef step. Glyphs are added and moved
// first, so the hint and master steps work on the final list.
int FONT::PrepareForOutput(int flags) {
  const int masters = MasterCount();
  // 1. The PostScript name keeps only the bytes 33 .. 127.
  if (info.fontName != nullptr) {
    char* w = info.fontName;
    // Filtering in place works because the write position cannot pass the read position: "My Font"
    // becomes "MyFont".
    for (const char* p = info.fontName; *p != 0; ++p) {
      const unsigned char ch = static_cast<unsigned char>(*p);
      if (ch >= 33 && ch <= 127) *w++ = static_cast<char>(ch);
    }
    *w = 0;
  }
  const bool symbol = encodingKind == 2;
  const uint32_t spaceCode = symbol ? 0xF020 : 0x20;

  // 2. Space widths.
  int16_t spaceWidths[16];
  // Half an em stands in when the font has no space. The widths are settled before glyphs move,
  // because an added .notdef or CR takes them.
  for (int m = 0; m < 16; ++m) spaceWidths[m] = static_cast<int16_t>(info.unitsPerEm / 2);
  {
    int s = FindByNames(this, {"space"});
    if (s < 0) s = FindGlyphByUnicode(spaceCode);
    if (s < 0) s = FindByNames(this, {"nbspace"});
    if (s < 0) s = FindGlyphByUnicode(symbol ? 0xF0A0 : 0xA0);
    if (const GLYPH* g = GetGlyph(s)) {
      for (int m = 0; m < masters; ++m) spaceWidths[m] = g->Metrics(m).x;
    }
  }
  int space = -1;
  auto moveTo = [&](int from, int to) {
    // The two glyphs change places, and the index in space has to follow in either direction: with
    // the space at 1, moveTo(5, 1) leaves it at 5.
    if (from == to || from < 0) return;
    SwapGlyphs(from, to);
    DiscardNameOrder();
    if (space == to) {
      space = from;
    } else if (space == from) {
      space = to;
    }
  };
  auto sameAsSpace = [&](const GLYPH* g) {
    for (int m = 0; m < masters; ++m) {
      if (g->Metrics(m).x != spaceWidths[m]) return false;
    }
    return true;
  };

  // 3. .notdef first.
  if ((flags & 0x80) == 0) {
    int n = FindByNames(this, {".notdef"});
    if (n < 0) n = AddGlyphNamed(".notdef", spaceWidths);
    moveTo(n, 0);
  }
  // 4. The space glyph.
  space = FindByNames(this, {"space", "uni0020", "nbspace", "u0020"});
  if (space < 0) space = FindGlyphByUnicode(0x20);
  if (space < 0) space = FindGlyphByUnicode(0xF020);

  // 5. TrueType order: the null glyph at 1, the carriage return at 2.
  if ((flags & 0x40) != 0) {
    const GLYPH* g1 = GetGlyph(1);
    // Glyph 1 is kept whatever its name if it is blank and 0 wide in the masters; otherwise a null
    // glyph is found by name or added, then swapped in.
    bool keep1 = IsBlank(g1);
    for (int m = 0; keep1 && m < masters; ++m) keep1 = g1->Metrics(m).x == 0;
    if (!keep1) {
      int n = FindByNames(this, {".null", "NULL", "NUL"});
      if (n < 0) {
        const int16_t zero[16] = {};
        n = AddGlyphNamed("NULL", zero);
      }
      moveTo(n, 1);
    }
    const GLYPH* g2 = GetGlyph(2);
    bool keep2 = false;
    if (g2 != nullptr) {
      const char* name = g2->GetName() != nullptr ? g2->GetName() : "";
      for (const char* known : {"CR", "cr", "carriagereturn", "nonmarkingreturn", ".002"}) {
        if (std::strcmp(name, known) == 0) keep2 = true;
      }
      // A blank glyph as wide as the space will do as carriage return, unless it is the space
      // itself, which still has to move to 3.
      if (!keep2 && space != 2 && IsBlank(g2) && sameAsSpace(g2)) keep2 = true;
    }
    if (!keep2) {
      int n = FindByNames(this, {"nonmarkingreturn", "CR", "cr", "carriagereturn"});
      if (n < 0) n = AddGlyphNamed("CR", spaceWidths);
      moveTo(n, 2);
    }
  }
  // 6. A space glyph when asked for.
  if ((flags & 8) != 0 && space < 0) {
    int16_t half[16];
    for (int m = 0; m < 16; ++m) half[m] = static_cast<int16_t>(info.unitsPerEm / 2);
    space = AddGlyphNamed("space", half);
    GetGlyph(space)->AddUnicode(spaceCode);
  }
  // 7. The space at 3 in TrueType order.
  if ((flags & 0x40) != 0 && space >= 0) moveTo(space, 3);
  // 8. Alignment zones.
  if ((flags & 1) != 0) AutoAlignmentZones(0);
  // 9. Hint status; overlapping stems get a replacement program from the
  // builder the hinting library installs (counted when none can be built).
  int overlapping = 0;
  const FixHintOverlapsHook fixOverlaps = GetFixHintOverlapsHook();
  // Each glyph's status and program are its own (the builder reads and
  // changes only the glyph it is given): a large font's glyphs are settled
  // several at once.  A failure is thrown again after them, the first in
  // glyph order; the glyphs after it may then have been settled too.
  const auto settle = [fixOverlaps](GLYPH* glyph) {
    // The overlap flag is read from the status, so that is refreshed first. The flag is read again
    // after the hook: a glyph counts unless the hook has cleared it.
    glyph->UpdateHintStatus();
    if ((glyph->status & kGlyphHintsOverlap) != 0 && fixOverlaps != nullptr) fixOverlaps(glyph);
    return (glyph->status & kGlyphHintsOverlap) != 0;
  };
  const int glyphCount = GlyphCount();
  if (SpreadGlyphs(static_cast<size_t>(glyphCount))) {
    // Bytes rather than vector<bool>, whose packed bits would make neighbouring glyphs share
    // memory between threads. With one slot per glyph here and in failures, no lock is needed.
    std::vector<uint8_t> over(static_cast<size_t>(glyphCount), 0);
    std::vector<std::exception_ptr> failures(static_cast<size_t>(glyphCount));
    RunInParallel(static_cast<size_t>(glyphCount), 32, [&](size_t from, size_t to) {
      for (size_t g = from; g < to; ++g) {
        GLYPH* glyph = GetGlyph(static_cast<int>(g));
        if (glyph == nullptr || glyph->hints == nullptr) continue;
        // The exception is kept for later, so the remaining glyphs of the range are still settled.
        try {
          over[g] = settle(glyph) ? 1 : 0;
        } catch (...) {
          failures[g] = std::current_exception();
        }
      }
    });
    for (const std::exception_ptr& failure : failures)
      if (failure) std::rethrow_exception(failure);
    for (const uint8_t o : over) overlapping += o;
  } else {
    for (int g = 0; g < glyphCount; ++g) {
      GLYPH* glyph = GetGlyph(g);
      if (glyph == nullptr || glyph->hints == nullptr) continue;
      if (settle(glyph)) ++overlapping;
    }
  }
  // 10. Per master, one autohint run for all of them.
  std::unique_ptr<GlyphAutoHintRun> hinter;
  // When no hinter can be started the call throws, and the changes of the steps above stay in the
  // font.
  if ((flags & 4) != 0) {
    hinter = StartGlyphAutoHintRun(this);
    if (hinter == nullptr) Throw(kErrNotAvailable);
  }
  for (int m = 0; m < masters; ++m) {
    if ((flags & 2) != 0) AutoHeights(m, 15);
    if ((flags & 4) != 0) {
      int32_t parameters[ENGINEPREFS::kAutohintParameters] = {};
      for (int i = 0; i < ENGINEPREFS::kAutohintParameters; ++i) {
        // Parameters in the font's own export options win over the engine preferences.
        parameters[i] = exportOptions ? exportOptions->AutohintParameter(i)
                                      : EnginePrefs().autohintParameters[i];
      }
      for (int g = 0; g < GlyphCount(); ++g) {
        GLYPH* glyph = GetGlyph(g);
        if (glyph == nullptr) continue;
        if (glyph->Count() == 0) {
          // The pointer is cleared after the delete because hints is tested against null
          // elsewhere, as in step 9.
          delete glyph->hints;
          glyph->hints = nullptr;
          continue;
        }
        // A glyph that has stems or links by now keeps them and is not hinted.
        if (glyph->HasParts(kPartHorizontalStems | kPartVerticalStems | kPartHorizontalLinks | kPartVerticalLinks)) {
          continue;
        }
        hinter->HintGlyph(glyph, m, parameters);
        // New hints outdate the status set in step 9. The overlap count is not taken again, so it
        // describes the font before autohinting.
        glyph->UpdateHintStatus();
      }
    }
    if ((flags & 0x10) != 0) ComputeAverageWidths(m);
    if ((flags & 0x20) != 0) ComputeFontBox(m, 1, 1);
  }
  return overlapping;
}

}  // namespace eng
