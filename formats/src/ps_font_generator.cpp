// PSFontGenerator: routing of the PostScript kinds, the non-breaking space
// and a strike's extremes.
#include "kip/formats/ps_font_generator.h"

#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/engine/font/font.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/formats/font_files.h"
#include "kip/model/bitmap.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/multi_master.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/error_report.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "exclusive_temporary.h"

namespace kip {

namespace {
// The encoding slot made the default while a Type 1 family program is written.
// EnsureNonBreakingSpace also borrows it, registering the font's own encoding there for the length
// of one call.
constexpr int32_t kOutputEncodingId = 1000;

// The request's own path wins; otherwise the installed hook makes a name from the font and file
// type. With neither, failure 5 is raised, so a caller never gets a path made up here.
std::string TargetPath(Obj font, const GenerationRequest& request, int32_t fileType) {
  if (!request.targetPath.empty()) return request.targetPath;
  const FontFileHooks& hooks = GetFontFileHooks();
  if (hooks.makeGeneratedFileName) return hooks.makeGeneratedFileName(font, fileType, 0);
  RaiseFailure(5, 0);
}
// The multiple-master metrics file (".mmm") beside `target`, made from the
// program at `program` read back: the design, every master's widths and
// heights.  Written beside and renamed; an earlier file stays whole when it
// fails.
void WriteMultipleMasterMetrics(const std::string& program, const std::string& target) {
  std::string stem = target;
  const size_t slash = stem.rfind('/'), dot = stem.rfind('.');
  // A dot counts as an extension only after the last slash: "a.b/font.pfb" gives "a.b/font.mmm",
  // while "a.b/font" keeps its folder name and gives the same path.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  const std::string path = stem + ".mmm";
  eng::T1READER reader(program.c_str());
  eng::FONT* raw = new eng::FONT(1);
  const int read = reader.ReadFont(&raw, nullptr, 0);
  // Ownership is taken after ReadFont because that call receives the pointer's address and may
  // change it.
  std::unique_ptr<eng::FONT> font(raw);
  // Starting from the failed result lets an unreadable program, a null font and a font with a
  // single master all end in the same log line and failure below.
  int result = eng::kMetricsFailed;
  if (read != 0 && font && font->MasterCount() > 1) {
    for (int m = 0; m < font->MasterCount(); ++m) font->AutoHeights(m, 15);
    result = eng::WriteMMM(font.get(), path.c_str(), 0);
  }
  if (result != eng::kMetricsWritten) {
    MMLog("The multiple-master metrics file " + path + " could not be written.\n");
    RaiseFailure(kFailNotGenerated, 0);
  }
}

}  // namespace

// Gives the em as a whole number that fits 16 bits, preferring UserEm to em. A stored 16.16 value
// of 65536000 gives 1000; anything that rounds below 1 becomes kDefaultEm, and anything above
// 32767 is capped.
int16_t FontUserEmWhole(Obj font) {
  Fixed em = TagDictKnown(font, tag::UserEm) ? TagDictGetMReal(font, tag::UserEm) : TagDictGetMReal(font, tag::em);
  int32_t whole = static_cast<int32_t>(std::lround(em / 65536.0));
  if (whole < 1) whole = kDefaultEm;
  if (whole > 32767) whole = 32767;
  return static_cast<int16_t>(whole);
}

void PSFontGeneratorFontWrite(Obj font, Obj stream, uint32_t flags) {
  // The program's default encoding is this font's only while it is written.
  struct KeepDefaultEncoding {
    // The id is saved when the guard is built and put back by its destructor, so a failure raised
    // during the write restores it too.
    int32_t id = EncodingGetDefault();
    ~KeepDefaultEncoding() { EncodingSetDefault(id); }
  } keepDefault;
  if (flags & kPSType1Family) {
    // The Type 1 family is set up on a fixed 1000 unit em with the low 24 bits of the flags; the
    // other kinds use the font's own whole em and no flags.
    PSFontOutputSetup(font, 1000, flags & 0x00FFFFFFu);
    EncodingSetDefault(kOutputEncodingId);
  } else {
    PSFontOutputSetup(font, FontUserEmWhole(font), 0);
  }
  PSFontWrite(font, stream, flags);
}

// Routes a request by its flags. Plain Type 1 kinds go to the engine, the two multiple-master
// kinds are built here as text and need an active design, any other Type 1 family kind fails, and
// a request outside that family is written as Type 3.
void PSFontGeneratorGenerateFont(Obj font, const GenerationRequest& request) {
  const uint32_t flags = static_cast<uint32_t>(request.flags);
  const uint32_t kind = flags & kPSKindMask;
  // The line-end mode is shared stream state, so it is saved before any routing and the guard
  // restores it on each way out, failures included.
  const int16_t savedMode = MStreamGetLineEnd();
  struct Restore {
    int16_t mode;
    ~Restore() { MStreamSetLineEnd(mode); }
  } restore{savedMode};
  if (flags & kPSType1Family) {
    if (kind == kPSKindPfb || kind == kPSKindPfa) {
      GenerateType1ThroughEngine(font, request);
      return;
    }
    if (kind != kPSKindMMPfb && kind != kPSKindMMRaw) RaiseFailure(kFailNoMultipleMaster, 0);
    Obj doc = TagDictGet(font, tag::document);
    Obj mm = doc ? TagDictGet(doc, tag::MultiMaster) : nullptr;
    if (!MMIsActive(mm)) RaiseFailure(kFailNoMultipleMaster, 0);
    // Keeps the design object referenced until this branch is left, since it is used again after
    // the program has been built.
    HeldRef hold(mm);
    std::string program;
    {
      // The inner block ends the change of default encoding before the target is chosen and files
      // are written.
      struct KeepDefaultEncoding {
        int32_t id = EncodingGetDefault();
        ~KeepDefaultEncoding() { EncodingSetDefault(id); }
      } keepDefault;
      PSFontOutputSetup(font, 1000, flags & 0x00FFFFFFu);
      EncodingSetDefault(kOutputEncodingId);
      program = PSFontProgram(font, flags);
    }
    const std::string target = TargetPath(font, request, 1);
    MultiMasterOutputBLND(mm, nullptr);
    // Characters the masters disagree on were logged (the glyph, the
    // master and both streams): a program without them is not the font
    // asked for, so nothing is written and the failure says so.
    if (std::string why; MMTakeIncompatible(mm, &why)) {
      // The detail is noted before the raise, so that the reason is on record when the failure
      // reaches the caller.
      if (!why.empty()) NoteFailureDetail(kFailMMIncompatible, 0, "", "the master fonts are not compatible: " + why);
      RaiseFailure(kFailMMIncompatible, 0);
    }
    if (!(request.type1Companions & kType1CompanionPfm)) {
      WriteFileBeside(target, program);
      return;
    }
    // "Create PFM file": one metrics file for the whole design, made from
    // the program written beside its target; the program is renamed in
    // once its metrics file is complete, and removed when either fails.
    const std::string temp =
        WriteExclusiveTemporary(target, reinterpret_cast<const uint8_t*>(program.data()), program.size());
    // Failures are caught here so the temporary file can be removed first; the same code and value
    // are then raised again and the caller still learns the real cause.
    const CaughtFailure caught = CatchFailure([&] {
      WriteMultipleMasterMetrics(temp, target);
      if (::rename(temp.c_str(), target.c_str()) != 0) RaiseFailure(kFailAccessDenied, 0);
    });
    if (caught.failed) {
      ::unlink(temp.c_str());
      RaiseFailure(caught.code, caught.value);
    }
    return;
  }
  PSFontOutputSetup(font, FontUserEmWhole(font), 0, false);
  // The Type 3 bit is added here, so a caller need not set it for kinds outside the Type 1 family.
  const std::string program = PSFontProgram(font, flags | kPSType3);
  WriteFileBeside(TargetPath(font, request, 1), program);
}

// Finds the font's codes for the space and the non-breaking space, Macintosh codes 32 and 202, by
// mapping them through the font's own encoding. If the second has a code but no character, one is
// made with the space's width. Codes come back as -1 when there is no font or no usable mapping.
void EnsureNonBreakingSpace(Obj font, int32_t* spaceCode, int32_t* nbspCode) {
  int32_t space = -1, nbsp = -1;
  if (font) {
    EncodingRegister(kOutputEncodingId, TagDictGet(font, tag::Encoding));
    const int32_t mac = EncIdMacintosh();
    space = EncodingMapCodeAny(mac, kOutputEncodingId, 32);
    nbsp = EncodingMapCodeAny(mac, kOutputEncodingId, 202);
    if (space < 0 || space > 0xFFFF) space = -1;
    if (nbsp < 0 || nbsp > 0xFFFF) nbsp = -1;
    Obj chars = TagDictGet(font, tag::chars);
    const bool haveNbsp = nbsp >= 0 && chars && LODictKnown(chars, nbsp);
    if (!haveNbsp) {
      // The fallback width is one default em in 16.16, used when the space has no code or no
      // character.
      Fixed width = kDefaultEm * 65536;
      bool created = false;
      if (Obj sp = space >= 0 ? FontGetChar(font, space, &created, 1) : nullptr) width = TagDictGetMReal(sp, tag::width);
      if (nbsp >= 0) {
        created = false;
        Obj nb = FontGetChar(font, nbsp, &created, 1);
        // Only a character made by this call gets the width; one that already existed keeps its
        // own.
        if (nb && created) TagDictPutMReal(nb, tag::width, 0, width);
      }
    }
  }
  // The output slot keeps no font's encoding alive past the call.
  if (font) EncodingRegister(kOutputEncodingId, nullptr);
  if (spaceCode) *spaceCode = space;
  if (nbspCode) *nbspCode = nbsp;
}

// Recomputes the strike's largest ascent and descent over its characters, leaving out `except`.
// The search starts from the nominal ascent and descent, so the results can exceed those values
// but never fall inside them.
void BitmapFontUpdateExtremes(Obj strike, Obj except) {
  if (!strike) return;
  Fixed top = TagDictGetLong(strike, tag::ascent) * 65536;
  // Descent is stored as a positive distance below the baseline, while the boxes use upward
  // coordinates, hence the minus sign.
  Fixed bottom = -TagDictGetLong(strike, tag::descent) * 65536;
  struct Box {
    Fixed top, bottom;
    Obj except;
  } box{top, bottom, except};
  if (Obj chars = TagDictGet(strike, tag::chars)) {
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t, Obj ch, intptr_t argument, Obj) {
          // The callback captures nothing, so the running box reaches it as an integer argument
          // and is read back once the loop has returned.
          auto* b = reinterpret_cast<Box*>(argument);
          if (!ch || ch == b->except) return;
          Obj bits = TagDictGet(ch, tag::bits);
          if (!bits) return;
          FixRect r{};
          BMGetBBox(bits, &r, false, false);
          // A blank character has no extent, and its empty box must not take part in the
          // comparison.
          if (BitmapRectEmpty(r)) return;
          b->top = std::max(b->top, r.top);
          b->bottom = std::min(b->bottom, r.bottom);
        },
        reinterpret_cast<intptr_t>(&box), false);
  }
  top = box.top;
  bottom = box.bottom;
  // The shift rounds down, so a bottom of -5.5 becomes -6 and gives a descent of 6, while a top of
  // 12.5 gives 12.
  const int32_t maxAscent = top >> 16;
  const int32_t maxDescent = -(bottom >> 16);
  // The comparison has to come before the two puts, which overwrite the old values. The fact is
  // posted after them, so a listener reads the new ones.
  const bool changed = TagDictGetLong(strike, tag::maxAscent) != maxAscent ||
                       TagDictGetLong(strike, tag::maxDescent) != maxDescent;
  TagDictPutLong(strike, tag::maxAscent, 0, maxAscent);
  TagDictPutLong(strike, tag::maxDescent, 0, maxDescent);
  if (changed) {
    Obj fact = InternMName("DictChanged");
    GetModelServices().PostFact(fact, strike);
    ObjectRelease(fact);
  }
}

void InstallPSFontGenerator() { SetEnsureNonBreakingSpace(&EnsureNonBreakingSpace); }

}  // namespace kip
