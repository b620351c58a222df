// TTF_BUILDER: set-up, glyph order and the order of the build's steps.
#include "kip/engine/generation/tt_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kip/engine/dispose.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/font.h"
#include "kip/engine/numeric.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

// Clamps after rounding, because converting a double outside the int32_t range is undefined
// behaviour. ScaleRound(1001, 0.5) rounds 500.5 down to 500; a product of 3e9 comes back as
// 2147483647.
int32_t ScaleRound(double v, double s) {
  const double r = RoundHalfDown(v * s);
  if (r > 2147483647.0) return 2147483647;
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would have a
  // wider type.
  if (r < -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(r);
}

// Level indexes the prefix table: level 1 with "x" gives "[WARNING] x" and a line feed. A level
// outside 0 .. 3 gets no prefix, and a null text leaves only the prefix and the line feed.
std::string ReportLine(int32_t level, const char* text) {
  static const char* const kPrefix[] = {"[NOTE] ", "[WARNING] ", "[ERROR] ", "[FATAL] "};
  std::string line = level >= 0 && level <= 3 ? kPrefix[level] : "";
  line += text != nullptr ? text : "";
  line += '\n';
  return line;
}

TTF_BUILDER::TTF_BUILDER(TTF_FILE* stream) { Reset(stream); }

TTF_BUILDER::TTF_BUILDER(const char* path) {
  // A null path or a failed allocation both give a null stream, which Reset turns into
  // kTtBuildStreamFailed instead of an exception from the constructor.
  TTF_FILE* stream = path != nullptr ? new (std::nothrow) TTF_FILE_PC(path, kOpenWrite) : nullptr;
  Reset(stream);
  // Set after Reset, which leaves ownership alone; the destructor deletes the stream only when
  // this flag is set.
  ownsOutput = stream != nullptr ? 1 : 0;
}

TTF_BUILDER::~TTF_BUILDER() {
  if (ownsOutput) delete output;
}

// Prepares the builder for one build. Build itself does not set status back to kTtBuildOk, so a
// failed status lasts until the next Reset and makes the guarded steps of a later Build skip.
void TTF_BUILDER::Reset(TTF_FILE* stream) {
  output = stream;
  status = stream == nullptr || stream->state < 0 ? kTtBuildStreamFailed : kTtBuildOk;
  scale = 1.0;
  glyphCount = 0;
  order.clear();
  inverse.clear();
  privateArea.clear();
  privateGlyphs = 0;
  devicePpems.clear();
  codePage = nullptr;
  errors = warnings = 0;
  hintedGlyphs = 0;
}

// Levels 2 and 3 both count as errors, level 0 counts as neither. Counting does not change status:
// a step that must stop the build has to set status or throw as well.
void TTF_BUILDER::Message(int32_t level, const std::string& text) {
  if (level == 1) ++warnings;
  if (level >= 2) ++errors;
  if (messageSink) messageSink("tt builder", level, text);
}

// ---------------------------------------------------------------------------
// Glyph order

namespace {

// The FONT's glyph for a byte code of its own encoding, -1 when none.
int GlyphOfEncodedCode(FONT* font, int code) {
  // Goes from code to glyph through the encoding's name for the code. An unnamed code and .notdef
  // both count as no glyph, so that unused codes do not all resolve to the .notdef glyph.
  if (font->encoding == nullptr) return -1;
  const char* name = font->encoding->NameAt(code);
  int index = -1;
  if (name == nullptr || *name == 0 || std::strcmp(name, ".notdef") == 0) return -1;
  return font->FindGlyphByName(name, &index, 1) != 0 ? index : -1;
}

// The highest code of the FONT's code map (its encoding), -1 without one.
int HighestCode(const FONT* font) {
  if (font->encoding == nullptr || font->codeMapKind != kCodeMapEncoding) return -1;
  return 255;
}

}  // namespace

// Fills order (output index to FONT index, -1 for an empty place), inverse (the other way round)
// and the private-area map. Needs glyphCount, leadingCount and run.unicodeToCode set beforehand.
void BuildGlyphOrder(BuildRun& run) {
  TTF_BUILDER& b = *run.builder;
  FONT* font = run.font;
  const int32_t fontCount = font->GlyphCount();
  b.order.assign(static_cast<size_t>(b.glyphCount), -1);
  const bool listed = run.glyphList != nullptr || run.spacer;
  if (listed || (run.options & (TTB_KEEP_ORDER | TTB_PRIVATE_AREA)) != 0) {
    for (int32_t i = 0; i < b.glyphCount; ++i) {
      // Entry 0 of the list is its length, so {3, 5, 9, 2} gives the order 5, 9, 2. An index
      // outside the FONT becomes -1 but keeps its place, so the later output numbers do not shift.
      int32_t g = run.glyphList != nullptr ? run.glyphList[1 + i] : i;
      b.order[static_cast<size_t>(i)] = g >= 0 && g < fontCount ? g : -1;
    }
  } else {
    // The leading glyphs keep their places; a front list of at most 256
    // entries follows, then the rest in FONT order.
    std::vector<uint8_t> taken(static_cast<size_t>(fontCount), 0);
    std::vector<int32_t> list;
    // The leading glyphs are marked as taken first, so neither the front list nor the tail can
    // place them again.
    const int32_t lead = std::min(b.leadingCount, fontCount);
    for (int32_t i = 0; i < lead; ++i) {
      list.push_back(i);
      taken[static_cast<size_t>(i)] = 1;
    }
    // Ignores out-of-range and already placed glyphs, so each glyph enters the list once. The cap
    // of 256 includes the leading glyphs.
    auto add = [&](int32_t g) {
      if (g < 0 || g >= fontCount || taken[static_cast<size_t>(g)] || list.size() >= 256) return;
      taken[static_cast<size_t>(g)] = 1;
      list.push_back(g);
    };
    if ((run.options & TTB_UNICODE) && (run.options & TTB_CODEPAGE)) {
      for (int32_t g = 0; g < fontCount && list.size() < 256; ++g) {
        const GLYPH* glyph = font->GetGlyph(g);
        if (glyph == nullptr) continue;
        for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
          uint32_t value = glyph->GetUnicode(u);
          // Symbol fonts may hold their codes at 0xF000 and up: 0xF041 is looked up as 0x41.
          if (run.symbol && value >= 0xF000 && !b.preferences.keepSymbolCodes) value -= 0xF000;
          // The range test must come first, since it keeps the index inside the 65,536 entries of
          // unicodeToCode.
          if (value < 0xFFFF && run.unicodeToCode[value] >= 0) {
            add(g);
            break;
          }
        }
      }
    } else if (HighestCode(font) >= 0) {
      for (int c = 0; c <= std::min(255, HighestCode(font)); ++c) {
        const int g = GlyphOfEncodedCode(font, c);
        // Glyphs 0 and 1 are not pulled forward. When only glyph 0 leads, glyph 1 is placed by the
        // tail loop below.
        if (g > 1) add(g);
      }
    }
    // Appends what is left without the cap. With 5 glyphs, one leading and glyph 3 in the front
    // list, the order is 0, 3, 1, 2, 4.
    for (int32_t g = lead; g < fontCount; ++g)
      if (!taken[static_cast<size_t>(g)]) list.push_back(g);
    for (int32_t i = 0; i < b.glyphCount && i < static_cast<int32_t>(list.size()); ++i)
      b.order[static_cast<size_t>(i)] = list[static_cast<size_t>(i)];
  }
  b.inverse.assign(static_cast<size_t>(fontCount), -1);
  for (int32_t i = 0; i < b.glyphCount; ++i) {
    const int32_t g = b.order[static_cast<size_t>(i)];
    // A glyph listed twice maps back to its first output place: order {5, 5} gives inverse[5] = 0.
    // FONT glyphs that are not output stay at -1.
    if (g >= 0 && b.inverse[static_cast<size_t>(g)] < 0) b.inverse[static_cast<size_t>(g)] = i;
  }
  // The private use area: every code gets a glyph, new empty ones after
  // the last output glyph.
  b.privateGlyphs = 0;
  b.privateArea.clear();
  if (run.options & TTB_PRIVATE_AREA) {
    // One slot for each of the 6,400 codes 0xE000 .. 0xF8FF, holding an output index. The first
    // glyph that claims a code keeps it.
    b.privateArea.assign(0xF8FF - 0xE000 + 1, -1);
    for (int32_t g = 0; g < fontCount; ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || b.inverse[static_cast<size_t>(g)] < 0) continue;
      for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
        const uint32_t value = glyph->GetUnicode(u);
        if (value >= 0xE000 && value <= 0xF8FF && b.privateArea[value - 0xE000] < 0)
          b.privateArea[value - 0xE000] = b.inverse[static_cast<size_t>(g)];
      }
    }
    // Unclaimed codes get consecutive new indices: with glyphCount 100 the first gets 100, the
    // next 101. privateGlyphs ends as the number of extra slots Build must create.
    for (int32_t& slot : b.privateArea)
      if (slot < 0) slot = b.glyphCount + b.privateGlyphs++;
  }
}

// ---------------------------------------------------------------------------
// Build

namespace {

// Builds the byte-to-Unicode table and its reverse. BuildGlyphOrder reads the reverse table, so
// this has to run before it.
void SetUpCodePage(BuildRun& run) {
  FONT* font = run.font;
  TTF_BUILDER& b = *run.builder;
  const STDCODEPAGE* page = nullptr;
  // Choices from 2 up select a table by number less 2, so choice 2 is table 0. Lower choices, or a
  // table that is not found, fall back to standard page 9.
  if (b.codePageChoice >= 2) page = CodePageTable(b.codePageChoice - 2, 0);
  if (page == nullptr) page = GetStandardCodePage(9);
  run.macCodePage.assign(256, -1);
  if (page != nullptr) std::copy(std::begin(page->unicode), std::end(page->unicode), run.macCodePage.begin());
  b.codePage = run.macCodePage.data();
  run.unicodeToCode.assign(0x10000, -1);
  // The FONT's own encoding replaces the code page only in the reverse table; macCodePage keeps
  // the page's values.
  const bool ownEncoding = !(run.options & TTB_CODEPAGE) && font->encoding != nullptr && font->info.encodingKind == 3;
  for (int c = 0; c < 256; ++c) {
    int32_t u = run.macCodePage[static_cast<size_t>(c)];
    if (ownEncoding) {
      // The FONT's own encoding: the Unicode value of the glyph it names.
      const int g = GlyphOfEncodedCode(font, c);
      const GLYPH* glyph = g >= 0 ? font->GetGlyph(g) : nullptr;
      u = glyph != nullptr && glyph->GetUnicodeCount() > 0 ? static_cast<int32_t>(glyph->GetUnicode(0)) : -1;
    }
    // The lowest code wins when several share a Unicode value: if 0x20 and 0xCA both gave U+0020,
    // the entry would stay 0x20.
    if (u >= 0 && u < 0xFFFF && run.unicodeToCode[static_cast<size_t>(u)] < 0)
      run.unicodeToCode[static_cast<size_t>(u)] = static_cast<int16_t>(c);
  }
}

// The hinting switches and the pre-pass over the output glyphs.
void DeriveHinting(BuildRun& run) {
  TTF_BUILDER& b = *run.builder;
  const uint32_t o = run.options;
  run.hinting = (o & (TTB_HINTING | TTB_SPACER_MODE)) != 0;
  run.keep = run.hinting && (o & TTB_KEEP_INSTRUCTIONS);
  run.visual = run.hinting && (o & (TTB_SPACER_MODE | TTB_VISUAL_HINTS));
  run.autohint = run.hinting && (o & TTB_AUTOHINT);
  bool anyKept = false, anyVisual = false, allCovered = true;
  for (int32_t k = 0; k < b.glyphCount; ++k) {
    const GLYPH* g = run.font->GetGlyph(b.order[static_cast<size_t>(k)]);
    if (g == nullptr) continue;
    const bool kept = g->ttData != nullptr && g->ttData->instructionLength > 0;
    const bool visual = g->ttProgram != nullptr && g->ttProgramSize > 0;
    anyKept = anyKept || kept;
    anyVisual = anyVisual || visual;
    // Glyphs whose Count() is 1 or less need no program, so they do not keep autohinting on.
    if (g->Count() > 1 && !kept && !visual) allCovered = false;
  }
  // Kept programs alone (a font whose glyphs have none) still keep.
  const TTINFO& tt = run.font->tt;
  // Dropping keep also changes the output's em: Build then uses the FONT's em instead of the
  // TrueType record's.
  if (!anyKept && tt.programs[0].empty() && tt.programs[1].empty() && tt.programs[2].empty()) run.keep = false;
  if (!anyVisual) run.visual = false;
  if (allCovered) run.autohint = false;
}

// Unwinds to Build's handler, which reports the text as an error and sets kTtBuildRefused.
void Refuse(const std::string& text) { throw BuildRefusal{text}; }

}  // namespace

// Runs the steps in a fixed order and returns status. Steps report failure by throwing or by
// setting status, which is tested between the phases. Exceptions of the kinds caught below become
// a message and a status, and the output is closed in those cases too.
int32_t TTF_BUILDER::Build(FONT* font, TtProgressCallback progress, void* progressContext, uint32_t optionWord,
                           const int32_t* codeList, const int32_t* glyphList) {
  options = optionWord;
  if (font == nullptr) {
    Message(2, "no font to build");
    // A stream failure found by Reset is kept rather than overwritten.
    if (status == kTtBuildOk) status = kTtBuildRefused;
    if (output != nullptr) output->Close();
    return status;
  }
  BuildRun run;
  run.builder = this;
  run.font = font;
  run.progress = progress;
  run.progressContext = progressContext;
  run.codeList = codeList;
  run.glyphList = glyphList;
  std::unique_ptr<TTF> ttf;
  try {
    // Export options: the FONT's own block when it is valid, else defaults.
    EXPORTOPTIONS defaults;
    const EXPORTOPTIONS& eo = font->exportOptions != nullptr && (font->exportFlags & 1) ? *font->exportOptions : defaults;
    nameMode = eo.NameRecordMode();
    codePageChoice = eo.MacCharacterMapCodePage();
    // Only choice 1 leaves the caller's TTB_CODEPAGE bit as it was. run.options is copied
    // afterwards so that the steps see the final word.
    if (codePageChoice != 1) options |= TTB_CODEPAGE;
    run.options = options;
    run.spacer = (options & TTB_SPACER_MODE) != 0;
    run.symbol = font->info.windowsCharset == 2;

    run.fontEm = font->info.unitsPerEm;
    // Also guarantees a nonzero divisor when scale is computed below.
    if (run.fontEm < 16 || run.fontEm > 16384) Refuse("the font's em (" + std::to_string(run.fontEm) + ") lies outside 16 .. 16,384");
    run.ttEm = font->tt.unitsPerEm;
    if (run.ttEm < 16 || run.ttEm > 16384) {
      // Zero means the FONT has no TrueType em of its own, so the fallback is silent; other bad
      // values are reported.
      if (run.ttEm != 0)
        Message(1, "the TrueType em (" + std::to_string(run.ttEm) + ") lies outside 16 .. 16,384: the font's em is used");
      run.ttEm = run.fontEm;
    }

    ttf.reset(new TTF(0));
    run.ttf = ttf.get();
    auto* head = dynamic_cast<headTABLE*>(ttf->head());
    auto* hhea = dynamic_cast<hheaTABLE*>(ttf->hhea());
    if (head == nullptr || hhea == nullptr) Throw(kErrNoMemory);
    head->unitsPerEm = static_cast<uint16_t>(run.ttEm);
    hhea->Init();

    const int32_t listed = glyphList != nullptr ? glyphList[0] : font->GlyphCount();
    if (listed < 0) Refuse("a negative glyph count");
    glyphCount = listed;
    // With a generated order, this many first glyphs keep their places.
    leadingCount = (options & TTB_PRIVATE_AREA) || !(font->tt.flags & kTtFourStandardGlyphs) ? 1 : 4;

    SetUpCodePage(run);
    BuildGlyphOrder(run);
    run.totalGlyphs = glyphCount + privateGlyphs + (run.spacer ? 1 : 0);
    // Checked once the private-area glyphs are known: 60,000 glyphs plus 6,400 new private ones
    // would be refused.
    if (run.totalGlyphs > 65535)
      Refuse("the font would have " + std::to_string(run.totalGlyphs) + " glyphs; a TrueType font holds at most 65,535");
    if (glyphCount == 0) Refuse("the font has no glyphs");

    // The callback receives the address of this local array, so it must not keep the pointer.
    int32_t range[2] = {0, glyphCount};
    if (progress != nullptr) progress(progressContext, 2, reinterpret_cast<intptr_t>(range));

    DeriveHinting(run);
    // Kept programs work in the TrueType record's em, so that em stays only with them. With a FONT
    // em of 1000 and a TrueType em of 2048, scale is 2.048 when programs are kept and 1.0
    // otherwise.
    if (!run.keep) head->unitsPerEm = static_cast<uint16_t>(run.fontEm);
    run.unitsPerEm = head->unitsPerEm;
    scale = static_cast<double>(run.unitsPerEm) / run.fontEm;

    SetUpPrograms(run);
    SetUpDeviceRecords(run);
    if (status == kTtBuildOk) StartLayoutStep(run);

    if (status == kTtBuildOk) {
      // Slots for the FONT's glyphs and the new private ones are made together, before the glyph
      // loop. The spacer is appended after the loop and so takes the last index.
      if (!CreateGlyphSlots(ttf.get(), glyphCount + privateGlyphs, static_cast<uint16_t>(run.unitsPerEm)))
        Throw(kErrNoMemory);
      RunGlyphLoop(run);
    }
    if (status == kTtBuildOk && run.spacer) {
      BuiltGlyph spacerGlyph;
      spacerGlyph.name = "._bv_spacer";
      spacerGlyph.hasName = true;
      spacerGlyph.advanceWidth = 4096;
      if (AppendGlyphSlot(ttf.get(), spacerGlyph) < 0) Throw(kErrNoMemory);
    }
    if (status == kTtBuildOk) {
      BuildBitmaps(run);
      FinishGlyphBounds(ttf.get(), run.keptSideBearing);
      RecomputeGlyphTables(ttf.get());
      // Kept programs keep their source's instruction size limit.
      if (run.keep && run.hint == nullptr && font->tt.keptMaxSizeOfInstructions >= 0)
        if (auto* maxp = dynamic_cast<maxpTABLE*>(ttf->maxp())) maxp->maxSizeOfInstructions = static_cast<uint16_t>(font->tt.keptMaxSizeOfInstructions);
      BuildNames(run);
      if ((options & TTB_KERN) && !run.spacer) BuildKern(font, ttf.get());
      BuildHeaderTables(run);
      BuildOs2First(run);
      BuildHheaLines(run);
      BuildGasp(run);
      FinishDeviceTables(run);
      BuildCharacterMap(run);
      // Kept apart from BuildOs2First so that it runs after the character map is built.
      BuildOs2Ranges(run);
      BuildVerticalStep(run);
      BuildVdmx(run);
      BuildLayoutStep(run);
      // Must follow BuildGasp, whose table it may replace.
      CarrySourceTablesStep(run);
    }
    if (status == kTtBuildOk) {
      // Runs after the layout step, so that generatedTables is filled before stored tables are
      // copied.
      CopyStoredTables(run);
      head->clock = nullptr;
      head->Compute();
      if (ttf->WriteTo(output) == 0 || output->state < 0) {
        Message(2, std::string("the font could not be written: ") +
                       (TTErrorName(ttf->errorCode) != nullptr ? TTErrorName(ttf->errorCode) : "write failed"));
        status = kTtBuildWriteFailed;
      }
    }
  } catch (const BuildRefusal& r) {
    Message(2, r.text);
    status = kTtBuildRefused;
  } catch (const Error& e) {
    Message(2, std::string("the font could not be built: ") + e.what());
    status = kTtBuildWriteFailed;
  } catch (const std::bad_alloc&) {
    Message(2, "the font could not be built: out of memory");
    status = kTtBuildWriteFailed;
  }
  // Closing can still fail after a good write. That failure is reported only if nothing went wrong
  // earlier, so the first cause stays in status.
  if (output != nullptr && output->Close() != 0 && status == kTtBuildOk) {
    Message(2, "the font could not be written: the file refused the bytes");
    status = kTtBuildWriteFailed;
  }
  // The built tables are freed beside what follows.
  DisposeLater(std::move(ttf));
  return status;
}

// Builds into a work file next to the target and renames it over the target only after success, so
// a failed build leaves an existing target as it was.
int32_t BuildFontFile(TTF_BUILDER* builder, const char* path, FONT* font, TtProgressCallback progress,
                      void* progressContext, uint32_t options, const int32_t* codeList, const int32_t* glyphList) {
  std::string work;
  // CreateWorkFileBeside answers an open descriptor (or -1): the stream
  // writes through it and it is closed after the build.
  const int fd = builder != nullptr && path != nullptr ? CreateWorkFileBeside(path, &work) : -1;
  if (fd < 0) {
    if (builder != nullptr) builder->Message(2, "no work file could be made beside the target");
    return kTtBuildWriteFailed;
  }
  int32_t result = kTtBuildWriteFailed;
  {
    // The inner block ends the stream's life before its descriptor is closed.
    TTF_FILE_BUFFERED stream(fd, kOpenWrite);
    builder->Reset(&stream);
    // The stream lives on the stack, so the builder's destructor must not delete it.
    builder->ownsOutput = 0;
    result = builder->Build(font, progress, progressContext, options, codeList, glyphList);
    // The builder outlives the stream, so the pointer is cleared before it would dangle.
    builder->output = nullptr;
  }
  // Closed before the rename, so that an error reported by close still stops the target from being
  // replaced.
  if (::close(fd) != 0 && result == kTtBuildOk) result = kTtBuildWriteFailed;
  if (result == kTtBuildOk && RenameFile(work.c_str(), path) != 0) {
    builder->Message(2, "the work file could not replace the target");
    result = kTtBuildWriteFailed;
  }
  // Covers every failure after the work file was made, a failed rename included.
  if (result != kTtBuildOk) std::remove(work.c_str());
  return result;
}

}  // namespace eng
