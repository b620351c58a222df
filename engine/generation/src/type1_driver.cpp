// The Type 1 generation driver and the autohinting that works on engine
// glyphs (the PostScript pre-pass and the autohint transfer's outline),
// both through engine/hinting's driver.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/engine/postscript/t1_writer.h"

namespace eng {
namespace {

// Writes a FONT as a Type 1 program with its metrics companions, and runs the autohinter on engine
// glyphs. GenerateType1Font prepares the font, hints it through PrepareHintsForGeneration if
// asked, writes the program to a work file and replaces the target only after the writer succeeds;
// the companions come last. Messages on the way collect in one GenerationReport that is stored
// beside the target. AutohintOutline is a separate entry: it turns a caller's outline into a
// temporary glyph, hints it and sends the resulting stems to the transfer.
bool HasAlignmentZones(const FONT& font) {
  return font.info.blueValueCount > 0 || font.info.otherBlueCount > 0;
}

}  // namespace

// Puts .notdef first, then the encoded glyphs in code order, each index once. A font without an
// encoding gives an empty list.
std::vector<int32_t> EncodedGlyphSubset(FONT* font) {
  std::vector<int32_t> list;
  if (font == nullptr || font->encoding == nullptr) return list;
  std::vector<uint8_t> added(static_cast<size_t>(font->GlyphCount()), 0);
  // Returns true only for a new entry, so a glyph under two codes is neither listed nor has its
  // components looked at twice.
  auto add = [&](int index) {
    if (index < 0 || index >= font->GlyphCount() || added[static_cast<size_t>(index)] != 0) return false;
    added[static_cast<size_t>(index)] = 1;
    list.push_back(index);
    return true;
  };
  font->BuildNameOrder();
  int index = -1;
  if (font->FindGlyphByName(".notdef", &index, 1) != 0) add(index);
  for (int code = 0; code < 256; ++code) {
    const char* name = font->encoding->NameAt(code);
    if (name == nullptr || name[0] == '\0' || font->FindGlyphByName(name, &index, 1) == 0) continue;
    if (!add(index)) continue;
    const GLYPH* glyph = font->GetGlyph(index);
    // Type 1 composes an accented character from exactly two glyphs, a base and an accent, and
    // both must be in the font. An encoded Aacute made of A and acute therefore brings both along,
    // even if neither has a code.
    if (glyph != nullptr && glyph->components != nullptr && glyph->components->Count() == 2) {
      for (int c = 0; c < 2; ++c) add(glyph->components->At(c)->glyph);
    }
  }
  return list;
}

// Returns 0 on success, -1 without a font, -2 without a target path or work folder, -4 when
// preparation, the work file or the stream fails, -7 when the writer reports nothing written, 1
// when the target could not be replaced, and kType1CompanionFailed when only a companion failed.
// Exceptions from the writer pass through to the caller.
int GenerateType1Font(const char* target, GenerationProgress progress, bv2kip_transfer* transfer,
                      FontSaveParams* params) {
  FONT* font = transfer != nullptr ? transfer->get_font() : nullptr;
  if (font == nullptr) return -1;
  FontSaveParams defaults;
  const FontSaveParams& p = params != nullptr ? *params : defaults;
  const std::string targetPath = target != nullptr ? target : "";
  std::string folder, base;
  SplitTargetPath(targetPath, &folder, &base);
  GenerationReport report(progress.messages);
  // The report goes beside the target whatever the result, when the run
  // had messages.
  auto finish = [&](int result) {
    // A report that cannot be written is only announced through the message callback; the result
    // stays what the caller of finish passed in.
    if (report.Empty() || targetPath.empty()) return result;
    std::string error;
    if (WriteFileReplacing(ReportPathFor(targetPath), WithLf(report.Text()), &error) != 0 && progress.messages)
      progress.messages("generation", 1, error);
    return result;
  };
  try {
    font->PrepareForOutput(0x80 | 0x20 | 0x10 | (p.addSpaceGlyph != 0 ? 8 : 0));
  } catch (const Error& e) {
    report.Add(2, (std::string("the font could not be prepared: ") + e.what()).c_str());
    return finish(-4);
  }
  if (p.autohintType1 != 0) PrepareHintsForGeneration(font, &report);

  const uint16_t savedKind = font->encodingKind;
  const double savedAngle = font->info.italicAngle;
  // Puts both values back on every way out from here, including a throw. They are captured after
  // preparation and autohinting, so changes those steps made to them stay.
  struct Restore {
    FONT* font;
    uint16_t kind;
    double angle;
    ~Restore() {
      font->encodingKind = kind;
      font->info.italicAngle = angle;
    }
  } restore{font, savedKind, savedAngle};

  uint32_t options = static_cast<uint32_t>(p.type1Encoding) & T1_ENCODING_MASK;
  // Compares the whole word, so it must run before other option bits are added below.
  if (options == 3 && font->info.encodingKind == 1) options = 2;

  GenerationWorkFolder work;
  if (targetPath.empty() || work.Create() != 0) return finish(-2);
  const std::string workPath = work.PathFor(base, ".~t1");
  {
    // Creates the work file and closes it again, because T1ESTREAM takes a path and not a
    // descriptor.
    const int fd = work.OpenNew(workPath);
    if (fd < 0) return finish(-4);
    ::close(fd);
  }
  if (font->flexFlag != 0 && (p.multipleMaster == 0 || font->MasterCount() == 1)) options |= T1_FULL_OTHERSUBRS;
  // The sense is inverted: a mode of 0 sets the skip bit.
  if (p.flaggedContourMode == 0) options |= T1_SKIP_FLAGGED_CONTOURS;
  options |= T1_ALT_FAMILY;
  if (p.sortGlyphs != 0) options |= T1_SORT_GLYPHS;
  if (p.type1NameOption != 0) options |= T1_ALT_COPYRIGHT;

  int programWritten = 0;
  {
    // The stream lives in this inner block so that it is destroyed before the work file replaces
    // the target.
    T1ESTREAM stream(workPath.c_str(), p.pfaOutput != 0 ? kT1Pfa : kT1Pfb);
    if (!stream.Good()) return finish(-4);
    stream.SetMessageSink(report.Sink());
    // An italic font with no angle is written with -12 degrees. Restore undoes this only when the
    // function returns, so the companions are made with the same angle as the program.
    if (font->info.italicAngle == 0 && (font->info.styleFlags & 1) != 0) font->info.italicAngle = -12.0;
    if (p.encodedGlyphsOnly != 0 && font->encoding != nullptr) {
      const std::vector<int32_t> subset = EncodedGlyphSubset(font);
      stream.SetSelection(subset);
    }
    T1WriterProgress relay;
    if (progress.callback != nullptr) {
      // Captures progress by value and passes on only the kind and the first value; the callback
      // has no place for the third argument.
      relay = [progress](int kind, int64_t value, int64_t) {
        return progress.callback(progress.context, kind, static_cast<intptr_t>(value));
      };
    }
    try {
      // Both calls share options and relay; a return of 0 ends in -7 below, before the target is
      // touched.
      programWritten = p.multipleMaster != 0 ? stream.WriteMMFont(font, options, relay) : stream.WriteFont(font, options, relay);
    } catch (...) {
      // The writer has put the reason in the report; the failure goes on
      // to the caller as before.
      finish(0);
      throw;
    }
  }
  if (programWritten == 0) return finish(-7);
  std::string error;
  if (ReplaceTargetWithWorkFile(workPath, targetPath, &error) != 0) {
    report.Add(2, error.c_str());
    return finish(1);
  }
  // These flags travel in the upper 16 bits of the word passed below, with the low 16 bits of
  // options beneath them, so each flag has to fit in 16 bits.
  uint32_t companions = 0;
  if (p.writePfm != 0 && p.macintoshOutput == 0) companions |= kCompanionPfm;
  if (p.writeAfm != 0) companions |= kCompanionAfm;
  // A negative flag: it is set for Macintosh output or when no INF was asked for.
  if (p.macintoshOutput != 0 || p.writeInf == 0) companions |= kCompanionNoInf;
  if (p.multipleMaster == 0) companions |= kCompanionSingleMaster;
  // A companion that could not be written fails the generation (the font
  // program stays in place); each failure is reported by file name.
  const int written = GenerateMetricsCompanions(
      font, targetPath.c_str(), (companions << 16) | (options & 0xFFFF), -1, report.Sink());
  return finish(written == 1 ? kType1CompanionFailed : 0);
}

// Works in place and in order: alignment zones if the font has none, then glyph hints, then stem
// snaps. A glyph that fails is counted and the loop goes on, so the caller gets one warning with
// the total and no error.
void PrepareHintsForGeneration(FONT* font, GenerationReport* report) {
  if (font == nullptr) return;
  if (!HasAlignmentZones(*font)) font->AutoAlignmentZones(0);
  // One driver for the whole font: one psautohint helper serves it.
  CAutoHint driver(PreferredAutohintFlags(), font);
  if (report != nullptr) driver.report = [report](int level, const std::string& text) { report->Add(level, text.c_str()); };
  int failed = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    if (glyph->HasParts(1) == 0) {
      delete glyph->hints;
      glyph->hints = nullptr;
      continue;
    }
    // Glyphs with any of these parts are passed over with their hints as they are.
    if (glyph->HasParts(0x306) != 0) continue;
    if (driver.AutohintGlyph(0, glyph) != 0) ++failed;
  }
  if (failed > 0 && report != nullptr)
    report->Add(1, (std::to_string(failed) + " glyphs could not be autohinted and stay unhinted").c_str());
  // Snaps are derived only when both lists are empty; one stored value in either direction keeps
  // the font's own. Failing here costs just a warning, and generation continues.
  if (font->info.stemSnapHCount == 0 && font->info.stemSnapVCount == 0) {
    try {
      font->AutoStemSnaps(0, 2, 2, 0);
    } catch (const Error& e) {
      if (report != nullptr) report->Add(1, (std::string("no stem snaps were derived: ") + e.what()).c_str());
    }
  }
}

// A record without points gives an empty glyph, while an unknown point kind or a curve cut short
// gives null, so callers can tell nothing to hint from malformed input.
std::unique_ptr<GLYPH> GlyphFromAutohintOutline(const AutohintOutlineRecord& record) {
  auto glyph = std::make_unique<GLYPH>(1);
  if (record.points == nullptr || record.count <= 0) return glyph;
  // Keeps the low 16 bits of each coordinate as a signed value: 65534 becomes -2.
  auto point = [&](int i) {
    return SPOINT(static_cast<int16_t>(record.points[i].x & 0xFFFF), static_cast<int16_t>(record.points[i].y & 0xFFFF));
  };
  for (int i = 0; i < record.count; ++i) {
    SPOINT pts[48];
    uint16_t type = 0;
    switch (record.points[i].kind) {
      case kAutohintMove:
        type = kNodeMove;
        pts[0] = point(i);
        break;
      case kAutohintLine:
        type = kNodeLine;
        pts[0] = point(i);
        break;
      case kAutohintCurve:
        if (i + 2 >= record.count) return nullptr;
        type = kNodeCurve;
        // A curve takes three records, two controls and then the end point, but a node keeps its
        // end point in slot 0 and the controls in 1 and 2. A move followed by three curve records
        // thus makes two nodes, and the extra step of 2 skips the records already used.
        pts[1] = point(i);
        pts[2] = point(i + 1);
        pts[0] = point(i + 2);
        i += 2;
        break;
      default:
        return nullptr;
    }
    NODE node(1, type, pts);
    glyph->AppendNode(&node);
  }
  return glyph;
}

// Returns the number of stems found, 0 when there is nothing to hint or no hints came out, -1 for
// a null or malformed record or a failed run, and kAutohintOutlineTooLarge when the driver returns
// 1. Stems are counted even without a transfer to receive them.
int AutohintOutline(const AutohintOutlineRecord* record, bv2kip_transfer* transfer) {
  if (record == nullptr) return -1;
  if (record->count == 0 || record->points == nullptr) return 0;
  std::unique_ptr<GLYPH> glyph = GlyphFromAutohintOutline(*record);
  if (glyph == nullptr) return -1;
  AUTOHINTREQUEST request;
  request.unitsPerEm = record->em;
  // The clamp bounds reads of the record to 12 entries, and a negative count reads none.
  for (int i = 0; i < std::clamp(record->hStemCount, 0, 12); ++i) request.stemSnapH.push_back(record->hStems[i]);
  for (int i = 0; i < std::clamp(record->vStemCount, 0, 12); ++i) request.stemSnapV.push_back(record->vStems[i]);
  // Zone pairs: the first is the baseline's; pairs below it are other
  // blues.
  const int pairs = std::clamp(record->zoneCount, 0, 24) / 2;
  // zoneCount counts single values, so 5 gives two pairs and the odd one is dropped.
  for (int i = 0; i < pairs; ++i) {
    const std::pair<int32_t, int32_t> z{std::min(record->zones[2 * i], record->zones[2 * i + 1]),
                                        std::max(record->zones[2 * i], record->zones[2 * i + 1])};
    // With pairs -15/0, 700/715 and -220/-205, the first two become blue values; the third ends at
    // -205, below the first zone's -15, and goes to the other blues.
    if (i > 0 && !request.blueValues.empty() && z.second < request.blueValues[0].first) request.otherBlues.push_back(z);
    else request.blueValues.push_back(z);
  }
  // One outline at a time (the editor's Autohint): the thread's helper
  // serves them all rather than one helper process per outline.
  CKipAutohint driver(PreferredAutohintFlags(), request);
  driver.sharedHelper = &ThreadPsautohintHelper();
  const int hinted = driver.AutohintGlyph(0, glyph.get());
  if (hinted == 1) return kAutohintOutlineTooLarge;
  if (hinted != 0) return -1;
  if (glyph->hints == nullptr) return 0;
  const DYNARRAY<HINT>& h = glyph->hints->Horizontal();
  const DYNARRAY<HINT>& v = glyph->hints->Vertical();
  // The editor's stems are real stems from edge to edge: ghost hints (the
  // 20- and 21-unit edge marks) are not sent, other stems go lower edge
  // first.
  int sent = 0;
  for (int i = 0; i < h.Count(); ++i) {
    // A copy, so reversing it leaves the glyph's own hint alone. A stem at 700 with width -50 is
    // sent as 650 with width 50.
    HINT s = *h.At(i);
    if (s.width == -20 || s.width == -21) continue;
    if (s.width < 0) s.Reverse();
    if (transfer != nullptr) transfer->add_hstem(s.position, s.width);
    ++sent;
  }
  // Vertical stems get no ghost test: each one is sent, whatever its width.
  for (int i = 0; i < v.Count(); ++i) {
    HINT s = *v.At(i);
    if (s.width < 0) s.Reverse();
    if (transfer != nullptr) transfer->add_vstem(s.position, s.width);
    ++sent;
  }
  return sent;
}

}  // namespace eng
