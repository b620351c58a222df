// Blending two fonts into a third.
#include "kip/encodings/blend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kip/model/char_edit.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/path_match.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Makes a destination font by interpolating between two source fonts, glyph by glyph and then kern
// pair by kern pair. BlendFontsExecute drives a run: it settles the three fonts, registers their
// encodings, pairs characters through MapCode and hands each pair to BlendGlyph, which checks deep
// clones and lets InterpolateGlyph write the result. The encodings have to be registered before
// the first MapCode, because the glyph loops, the component references and the kerning rely on the
// same three ids. BlendJob carries the settings, the undo choice, the document manager and a
// counter that decides how many characters are tidied. Failures inside the loops are caught, so
// tidying and closing the progress still happen before the failure is raised again.
constexpr int kBlendProgressDialog = 146;
constexpr const char* kBlendMessage = "Blending between fonts...";

BlendServices& Services() {
  static BlendServices services;
  return services;
}
// Never holds null: it starts as the built-in check, and SetBlendOutlineCheck turns a null into
// that check, so BlendGlyph can call the result directly.
BlendOutlineCheck& Check() {
  static BlendOutlineCheck check = &BlendOutlinesMatch;
  return check;
}

// The entries are copied out before the caller acts on them, so a caller may add or remove
// characters of the same font while it walks the result. The objects are not retained here.
std::vector<std::pair<int32_t, Obj>> CharEntries(Obj font) {
  std::vector<std::pair<int32_t, Obj>> out;
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars) return out;
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t key, Obj value, intptr_t data, Obj) {
        if (value) reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(data)->emplace_back(key, value);
      },
      reinterpret_cast<intptr_t>(&out), true);
  return out;
}

// A character without an outline gives null, which ListSize counts as 0. Two blank characters
// therefore match with 0 paths each, and their widths are still blended.
Obj PathListOf(Obj ch) {
  Obj path = ch ? TagDictGet(ch, tag::path) : nullptr;
  return path ? Send<sel::GetPathList_t>(path) : nullptr;
}
int32_t ListSize(Obj list) { return list ? MListSize(list) : 0; }
bool IsComponent(Obj member) { return member && ObjectIsKindOf(member, kClass_CharCompPath); }

std::string FontNameText(Obj font) {
  Obj n = font ? TagDictGet(font, tag::name) : nullptr;
  if (!n || !ObjectIsKindOf(n, kClass_MString)) return {};
  std::string s(MStrView(n));
  if (s.size() > 259) s.resize(259);
  return s;
}

Obj DocOf(Obj font) { return font ? TagDictGet(font, tag::document) : nullptr; }

void Log(const std::string& text) {
  if (Services().log) Services().log(text);
}

std::string Format(const char* format, long a, long b, int path) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b, path);
  return buffer;
}

// A firstError of 0 means that nothing has been logged in this run, so the heading is written
// once; the code is stored after the line, which keeps the test valid for the first call. It is
// stored even when no log service is set.
void LogIncompatible(Obj a, Obj b, int16_t code, int32_t path, BlendJob* job, Obj blendFont, Obj withFont) {
  if (job->firstError == 0) {
    Log("\n");
    Log("**** Interpolation Errors from (1) " + FontNameText(blendFont) + " and (2) " + FontNameText(withFont) +
        " ****\n");
    Log("(1) character #\t\t(2) character #\t\tPath #\tError\n");
    Log("---------------\t\t---------------\t\t------\t-----\n");
  }
  const long na = TagDictGetLong(a, tag::charNum), nb = TagDictGetLong(b, tag::charNum);
  const char* format = nullptr;
  switch (code) {
    case kBlendDifferentPathCount:
      format = "%ld\t\t\t\t\t%ld\t\t\t\t\t\t\tdifferent # of paths\n";
      break;
    case kBlendDifferentPathKind:
      format = "%ld\t\t\t\t\t%ld\t\t\t\t\t%d\t\tdifferent type of paths\n";
      break;
    case kBlendDifferentPointCount:
      format = "%ld\t\t\t\t\t%ld\t\t\t\t\t%d\t\tdifferent # of points\n";
      break;
    default:
      format = "%ld\t\t\t\t\t%ld\t\t\t\t\t\t\tcouldn't reencode composite path\n";
      break;
  }
  // The formats without a path column ignore the third argument.
  Log(Format(format, na, nb, static_cast<int>(path)));
  if (job->firstError == 0) job->firstError = code;
}

// A failed mapping stays -1 when it is passed on to a second mapping, and a negative code never
// reaches the registry.
int32_t MapCode(int32_t from, int32_t to, int32_t code) { return code < 0 ? -1 : EncodingMapCodeAny(from, to, code); }

// Components ordered by referenced character (contours stay in place): a
// smaller number after a larger one is swapped with it and the walk starts
// again.
void SortComponents(Obj list) {
  const int32_t n = ListSize(list);
  bool swapped = true;
  while (swapped) {
    swapped = false;
    int32_t previous = -1, previousNumber = -1;
    for (int32_t i = 0; i < n; ++i) {
      Obj m = MListAt(list, i);
      if (!IsComponent(m)) continue;
      const int32_t number = Send<sel::GetCharNum_t>(m);
      // Components at 0 and 2 that refer to 65 and 40, with a contour at 1, are exchanged and the
      // contour keeps its place. The strict comparison leaves equal numbers alone, and each swap
      // removes one inversion, so the restarts come to an end. A swap exchanges two components, so
      // the kind at each index stays as the outline check saw it.
      if (previous >= 0 && number < previousNumber) {
        Send<sel::MListSwap_t>(list, previous, i);
        swapped = true;
        break;
      }
      previous = i;
      previousNumber = number;
    }
  }
}

// Rounds halves away from zero: 1.5 gives 98304, and half of the smallest step gives 1. The limits
// are tested before the cast because casting an out-of-range double to an integer is undefined.
Fixed FixedOfReal(double v) {
  const double r = v * 65536.0;
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483647.0) return -INT32_MAX;
  return static_cast<Fixed>(r < 0 ? r - 0.5 : r + 0.5);
}

// The blended component of a's and b's references.
Obj BlendComponent(Obj ma, Obj mb, Fixed t, Obj destination, const BlendSettings& s, bool* unmappable) {
  Matrix m, mo;
  Send<sel::GetMatrix_t>(ma, &m, nullptr);
  Send<sel::GetMatrix_t>(mb, &mo, nullptr);
  // The offsets in single precision, stored in the transform's own form.
  const float tf = static_cast<float>(FixedToDouble(t));
  // The matrix starts as ma's and just entries 4 and 5 move, so entries 0 to 3 come from the Blend
  // font whatever the amount. With t = 0.5, offsets of 100 and 140 give 120.
  for (int i = 4; i < 6; ++i) {
    const float va = static_cast<float>(m.real(i)), vb = static_cast<float>(mo.real(i));
    const float r = va + tf * (vb - va);
    if (m.isFloat()) m.setFl(i, r);
    else m.setFx(i, FixedOfReal(r));
  }
  MatrixSetFlags(&m, false);
  int32_t number = Send<sel::GetCharNum_t>(ma);
  if (s.reencode) {
    const int32_t mapped = MapCode(kBlendEncodingId, kDestinationEncodingId, number);
    // An unmappable reference does not stop the glyph: the component keeps ma's number, and
    // InterpolateGlyph answers 11509 after the destination character has been written.
    if (mapped < 0) *unmappable = true;
    else number = mapped;
  }
  return NewCharCompPath(destination, m, number);
}

// A style like the character's own (a new one when it has none) with the
// stroke width.
Obj StyleWithStroke(Obj ch, Fixed stroke) {
  // Works on a clone so that the character's own style stays unchanged until the undo command is
  // performed. A character without a style gives null, and the caller then records no style.
  Obj style = TagDictGet(ch, tag::style);
  if (!style) return nullptr;
  Obj copy = Send<sel::Clone_t>(style);
  TagDictPutMReal(copy, tag::strokeWidth, 0, stroke);
  return copy;
}

// A blended count of 0 means no limit; the caller sets it to 0 after a full run. After a cancel
// that follows 12 characters the count is 12 and the list holds those 12. The tidying pass
// finishes before the first announcement, so listeners are told about outlines in their final
// state.
void TidyAndAnnounce(const std::vector<Obj>& characters, Obj font, BlendJob* job) {
  const int32_t limit = job->blended;
  job->visited = 0;
  for (Obj ch : characters) {
    if (limit != 0 && job->visited >= limit) break;
    ++job->visited;
    // A component cycle read from a file is left as it is; the tidy of the
    // other characters goes on.
    if (Obj path = TagDictGet(ch, tag::path)) CatchFailure([&] { PathTidy(path, font); });
  }
  job->visited = 0;
  for (Obj ch : characters) {
    if (limit != 0 && job->visited >= limit) break;
    ++job->visited;
    if (job->docMan) Send<sel::DMDictChanged_t>(job->docMan, ch, nullptr, 2);
  }
}

// A file choice is replaced in its slot by the font opened from it, so the next run finds an open
// font there. When no font comes back the slot becomes null, and the run ends at the test for
// missing fonts.
Obj ResolveFont(Obj* slot) {
  Obj chosen = *slot;
  if (chosen && ObjectIsKindOf(chosen, kClass_MFile)) {
    Obj font = Services().openFontFile ? Services().openFontFile(chosen) : nullptr;
    BlendSetChoice(slot, font);
  }
  return *slot;
}

}  // namespace

void BlendSettingsInit(BlendSettings* settings) { *settings = BlendSettings{}; }

// The bytes are copied with memcpy because the record need not be aligned for 32-bit access. An
// amount of 300 % comes back as 200 %, a nonzero flag byte as 1, and a glyph choice other than 18
// as 17.
void BlendSettingsFromRecord(const uint8_t* record, BlendSettings* settings) {
  BlendSettings s;
  Fixed amount = 0;
  int16_t glyphs = 0;
  std::memcpy(&amount, record, 4);
  std::memcpy(&glyphs, record + 8, 2);
  s.amount = std::clamp<Fixed>(amount, -(100 << 16), 200 << 16);
  s.insertPoints = record[4] ? 1 : 0;
  s.correctDirections = record[5] ? 1 : 0;
  s.reencode = record[6] ? 1 : 0;
  s.glyphs = glyphs == kBlendSelectedGlyphs ? kBlendSelectedGlyphs : kBlendAllGlyphs;
  *settings = s;
}

void BlendSettingsToRecord(const BlendSettings& settings, uint8_t* record) {
  std::memcpy(record, &settings.amount, 4);
  record[4] = settings.insertPoints;
  record[5] = settings.correctDirections;
  record[6] = settings.reencode;
  // The spare byte is written too, so equal settings give equal records.
  record[7] = 0;
  std::memcpy(record + 8, &settings.glyphs, 2);
}

BlendChoices& BlendRemembered() {
  static BlendChoices choices;
  return choices;
}

// The new value is retained before the old one is released, so storing the object a slot already
// holds cannot free it in between.
void BlendSetChoice(Obj* slot, Obj value) {
  Obj old = *slot;
  *slot = value ? ObjectRetain(value) : nullptr;
  if (old) ObjectRelease(old);
}

void BlendForgetChoices() {
  BlendChoices& c = BlendRemembered();
  BlendSetChoice(&c.blend, nullptr);
  BlendSetChoice(&c.with, nullptr);
  BlendSetChoice(&c.destination, nullptr);
  c.blendName.clear();
  c.withName.clear();
  c.destinationName.clear();
}

void SetBlendServices(BlendServices services) { Services() = std::move(services); }
const BlendServices& GetBlendServices() { return Services(); }
void SetBlendOutlineCheck(BlendOutlineCheck check) { Check() = check ? check : &BlendOutlinesMatch; }

// 50 % is 3276800, which gives 32768, exactly one half. 100 % gives exactly 65536, so the With
// font's values are reached without a rounding error. The division truncates towards zero, so
// -0.75 % gives -491.
Fixed BlendFactor(Fixed amount) { return amount / 100; }

Fixed BlendValue(Fixed v, Fixed w, Fixed t) {
  // Widened before subtracting, since the difference of two 32-bit values can need 33 bits.
  const int64_t d = static_cast<int64_t>(w) - v;
  const int64_t p = d * t;  // |d| < 2^33, |t| < 2^31
  // Rounding the magnitude and restoring the sign afterwards sends halves away from zero in both
  // directions. In raw units with t = 32768, going from 10 to 13 adds 2 and gives 12, and going
  // from 13 to 10 subtracts 2 and gives 11.
  const int64_t m = p < 0 ? -p : p;
  const int64_t q = (m + 0x8000) >> 16;
  const int64_t r = static_cast<int64_t>(v) + (p < 0 ? -q : q);
  // The lower bound is -INT32_MAX rather than INT32_MIN, so a result can always be negated without
  // overflow.
  return static_cast<Fixed>(std::clamp<int64_t>(r, -INT32_MAX, INT32_MAX));
}

int16_t BlendOutlinesMatch(Obj characters, int32_t flags, int32_t* index, int32_t* path) {
  *index = 0;
  *path = 0;
  const int32_t count = ListSize(characters);
  if (count < 2) return 0;
  // Directions are corrected in the whole list before the path lists are read and compared, so the
  // comparison and the point insertion below work on corrected contours.
  if (flags & 2) {
    for (int32_t i = 0; i < count; ++i) {
      if (Obj p = TagDictGet(MListAt(characters, i), tag::path)) PathCorrectDirection(p);
    }
  }
  Obj first = PathListOf(MListAt(characters, 0));
  const int32_t n = ListSize(first);
  for (int32_t i = 1; i < count; ++i) {
    Obj other = PathListOf(MListAt(characters, i));
    if (ListSize(other) != n) {
      *index = i;
      return kBlendDifferentPathCount;
    }
    for (int32_t k = 0; k < n; ++k) {
      Obj a = MListAt(first, k), b = MListAt(other, k);
      *path = k + 1;
      *index = i;
      // After this test both members have the same class, so asking a alone whether it is a
      // component is enough. Components have no points to compare and need only stand at the same
      // index.
      if (!a || !b || ObjectGetClass(a) != ObjectGetClass(b)) return kBlendDifferentPathKind;
      if (IsComponent(a)) continue;
      if (Send<sel::PathCountTriples_t>(a) == Send<sel::PathCountTriples_t>(b)) continue;
      // The insertion can change both contours, the reference character's included, which is why
      // BlendGlyph passes clones. The counts are taken again afterwards, and a pair that still
      // differs is refused.
      if (flags & 1) ContoursEqualizeByLength(a, b);
      if (Send<sel::PathCountTriples_t>(a) != Send<sel::PathCountTriples_t>(b)) return kBlendDifferentPointCount;
    }
  }
  *index = 0;
  *path = 0;
  return 0;
}

void InterpolateContour(Obj c, Obj o, Fixed t) {
  const int32_t n = Send<sel::PathCountTriples_t>(c);
  // Contours with different triple counts are left untouched. From BlendGlyph with the built-in
  // check such a pair does not get here.
  if (n < 0 || Send<sel::PathCountTriples_t>(o) != n) return;
  for (int32_t i = 0; i < n; ++i) {
    PathTriple a, b;
    Send<sel::PathGetTriple_t>(c, i, &a);
    Send<sel::PathGetTriple_t>(o, i, &b);
    // The pairs hold pointers into a and b, so the loop writes the blended values straight into a.
    // Each coordinate moves on its own: with t = 0.5, anchors (100, 0) and (200, 50) give (150,
    // 25).
    for (auto [p, q] : {std::pair{&a.in, &b.in}, std::pair{&a.anchor, &b.anchor}, std::pair{&a.out, &b.out}}) {
      p->x = BlendValue(p->x, q->x, t);
      p->y = BlendValue(p->y, q->y, t);
    }
    Send<sel::PathSetTriple_t>(c, i, &a);
  }
  // A contour closed onto a repeat of its first anchor holds records past
  // its triples: the repeated anchor's control (and, in some contours, the
  // repeat itself); a lone point holds no triple at all.  They are blended
  // too, or the closing curve would bend towards the first font's start
  // point (and, once a clean-up drops the repeated anchor, keep it as the
  // first triple's incoming control), and a lone point would stay put.
  // The last record is the first triple's incoming control, blended above.
  const int32_t records = Send<sel::PhysPointCount_t>(c);
  // With 4 triples the range starts at record 11. A contour of 12 records has nothing left to
  // blend, one of 13 has record 11, and one of 14 has records 11 and 12. Without triples the range
  // covers all records.
  const int32_t first = n > 0 ? 3 * n - 1 : 0, end = n > 0 ? records - 1 : records;
  if (first >= end || Send<sel::PhysPointCount_t>(o) != records) return;
  std::vector<PathPoint> r(static_cast<size_t>(records)), q(static_cast<size_t>(records));
  // Read after the triples have been stored, so the entries of r outside the range already hold
  // blended positions and can serve as anchors for the kind test below.
  Send<sel::GetPoints_t>(c, 0, records, r.data());
  Send<sel::GetPoints_t>(o, 0, records, q.data());
  for (int32_t i = first; i < end; ++i) {
    PathPoint& p = r[static_cast<size_t>(i)];
    p.x = BlendValue(p.x, q[static_cast<size_t>(i)].x, t);
    p.y = BlendValue(p.y, q[static_cast<size_t>(i)].y, t);
  }
  // Needs its own pass, because an incoming control compares itself with the record after it. In
  // the contour of 14 records, record 11 looks at record 12, which has its final position only
  // when the loop above is done.
  for (int32_t i = first; i < end; ++i) {
    PathPoint& p = r[static_cast<size_t>(i)];
    if (i % 3 == 0 || i + 1 >= records) continue;  // an anchor
    // A control lies on a straight segment when it sits on its anchor: the
    // next record for an incoming control (3k + 2), else the previous.
    const PathPoint& anchor = r[static_cast<size_t>(i % 3 == 2 ? i + 1 : i - 1)];
    p.kind = (p.x == anchor.x && p.y == anchor.y) ? kPointLine : kPointCubic;
  }
  for (int32_t i = first; i < end; ++i) Send<sel::SetPhysPoint_t>(c, i, &r[static_cast<size_t>(i)]);
}

// The new members, the width and the stroke are worked out in full before d is changed. They then
// go into d either through one undo command or directly, when the destination is new or has no
// document manager.
int16_t InterpolateGlyph(Obj a, Obj b, Obj d, BlendJob* job) {
  const BlendSettings& s = *job->settings;
  const Fixed t = BlendFactor(s.amount);
  Obj la = PathListOf(a), lb = PathListOf(b);
  // Members are paired by index below, so ordering both lists by referenced character makes the
  // same components meet even when the two fonts list them in a different order. This depends on
  // the direction setting.
  if (s.correctDirections) {
    SortComponents(la);
    SortComponents(lb);
  }
  Obj destination = TagDictGet(d, tag::font);
  bool unmappable = false;
  Obj members = Send<sel::NewMList_t>(kClass_MList);
  HeldRef holdMembers(members);
  for (int32_t i = 0, n = ListSize(la); i < n; ++i) {
    Obj ma = MListAt(la, i), mb = MListAt(lb, i);
    if (!ma || !mb) continue;
    if (IsComponent(ma)) {
      Obj comp = BlendComponent(ma, mb, t, destination, s, &unmappable);
      HeldRef hold(comp);
      MListInsLast(members, comp);
    } else {
      Obj clone = Send<sel::Clone_t>(ma);
      HeldRef hold(clone);
      InterpolateContour(clone, mb, t);
      MListInsLast(members, clone);
    }
  }
  const Fixed width = BlendValue(TagDictGetMReal(a, tag::width), TagDictGetMReal(b, tag::width), t);
  Obj sa = TagDictGet(a, tag::style), sb = TagDictGet(b, tag::style);
  // Stroke widths are blended when both sources have a style; otherwise the destination character
  // keeps its own.
  const bool strokes = sa && sb;
  const Fixed stroke =
      strokes ? BlendValue(TagDictGetMReal(sa, tag::strokeWidth), TagDictGetMReal(sb, tag::strokeWidth), t) : 0;

  if (job->undoable && job->docMan) {
    // One undo step for the character: the new outline, width and style
    // recorded on a command and performed on its history.
    Obj command = NewECharCmd(d, job->docMan, kBlendCommandNumber);
    HeldRef hold(command);
    // A separate outline is filled, so d's present outline is left alone until the command is
    // performed.
    Obj outline = NewCompPathObject();
    HeldRef holdOutline(outline);
    for (int32_t i = 0, n = MListSize(members); i < n; ++i) CompPathAppend(outline, MListAt(members, i));
    TagDictPutObj(command, tag::path, 0, outline);
    TagDictPutMReal(command, tag::width, 0, width);
    if (strokes) {
      if (Obj style = StyleWithStroke(d, stroke)) {
        HeldRef holdStyle(style);
        TagDictPutObj(command, tag::style, 0, style);
      }
    }
    Send<sel::PerformIt_t>(command);
  } else {
    Obj path = TagDictGet(d, tag::path);
    if (!path) {
      path = NewCompPathObject();
      TagDictPutObj(d, tag::path, 0, path);
    }
    // The old members are removed before the new ones are appended, or the blended outline would
    // be added to what the character already held.
    if (Obj list = Send<sel::GetPathList_t>(path)) Send<sel::MListDelAll_t>(list);
    for (int32_t i = 0, n = MListSize(members); i < n; ++i) CompPathAppend(path, MListAt(members, i));
    TagDictPutMReal(d, tag::width, 0, width);
    if (strokes) {
      if (Obj style = TagDictGet(d, tag::style)) TagDictPutMReal(style, tag::strokeWidth, 0, stroke);
    }
  }
  return unmappable ? kBlendUnmappableComponent : 0;
}

void BlendGlyph(Obj a, Obj b, Obj d, BlendJob* job, Obj blendFont, Obj withFont) {
  const BlendSettings& s = *job->settings;
  const int32_t flags = (s.insertPoints ? 1 : 0) | (s.correctDirections ? 2 : 0);
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  HeldRef holdList(list);
  // The check may insert points and turn contours, and InterpolateGlyph may reorder components.
  // Clones keep those changes out of the source fonts.
  Obj ca = CharCloneDeep(a);
  MListInsLast(list, ca);
  Obj cb = CharCloneDeep(b);
  MListInsLast(list, cb);
  Obj docA = DocOf(blendFont), docB = DocOf(withFont);
  // The state is noted so that it can be put back after the work: a source document that was clean
  // ends up clean, and one with unsaved changes keeps its mark.
  const bool dirtyA = docA && DocIsDirty(docA), dirtyB = docB && DocIsDirty(docB);
  int32_t index = 0, path = 0;
  int16_t result = Check()(list, flags, &index, &path);
  if (result == 0) result = InterpolateGlyph(ca, cb, d, job);
  if (docA && !dirtyA) DocMakeDirty(docA, false);
  if (docB && !dirtyB) DocMakeDirty(docB, false);
  // Passes the original characters rather than the clones, so the log shows the numbers of the
  // source fonts' own characters.
  if (result != 0) LogIncompatible(a, b, result, path, job, blendFont, withFont);
  // Counts incompatible characters too. The callers add d to their touched list after each return,
  // so the count and that list agree when a failure ends the loop.
  ++job->blended;
}

// Walks the Blend font's pairs, so a pair known just to the With font adds nothing to the
// destination. Without kerning in the Blend font the destination's kerning stays as it is.
void BlendKerning(BlendJob* job, Obj blendFont, Obj withFont, Obj destination) {
  const BlendSettings& s = *job->settings;
  Obj from = TagDictGet(blendFont, tag::kernPairs);
  if (!from) return;
  Obj with = TagDictGet(withFont, tag::kernPairs);
  Obj to = TagDictGet(destination, tag::kernPairs);
  if (!to) {
    to = NewKerning();
    TagDictPutObj(destination, tag::kernPairs, 0, to);
  }
  struct Pair {
    int32_t l, r;
    Fixed v;
  };
  std::vector<Pair> pairs;
  Send<sel::PairForAll_t>(
      // The first character arrives sign-extended (0xF001 as -4095).
      from, [](int32_t l, int32_t r, Fixed v, void* data, Obj) { static_cast<std::vector<Pair>*>(data)->push_back({l & 0xFFFF, r, v}); },
      &pairs, false);
  const Fixed t = BlendFactor(s.amount);
  for (Pair p : pairs) {
    int32_t l = p.l, r = p.r;
    if (s.reencode) {
      // The codes go to the With font's encoding first, because its kerning is looked up next, and
      // from there to the destination's. A glyph name missing from either encoding drops the pair.
      l = MapCode(kBlendEncodingId, kWithEncodingId, l);
      r = MapCode(kBlendEncodingId, kWithEncodingId, r);
    }
    if (l < 0 || r < 0) continue;
    // A pair the With font does not know counts as 0, so a Blend value of -40 at 50 % becomes -20.
    const Fixed w = with && Send<sel::PairKnown_t>(with, l, r) ? Send<sel::GetPair_t>(with, l, r) : 0;
    // t w + (1 - t) v, each product rounded as FixedMul rounds, the sum
    // saturated.
    const int64_t sum = static_cast<int64_t>(BlendValue(0, w, t)) + BlendValue(0, p.v, kFixedOne - t);
    // At 200 % with w = 10 and v = -20 the two products are 20 and 20, which gives 40, the same as
    // -20 + 2 * 30. Near the limits the sum can exceed 32 bits, so it is formed in 64.
    const Fixed value = static_cast<Fixed>(std::clamp<int64_t>(sum, -INT32_MAX, INT32_MAX));
    if (s.reencode) {
      l = MapCode(kWithEncodingId, kDestinationEncodingId, l);
      r = MapCode(kWithEncodingId, kDestinationEncodingId, r);
    }
    // Pairs take character numbers up to 0xFFFF.
    if (l < 0 || r < 0 || l > 0xFFFF || r > 0xFFFF) continue;
    Send<sel::PutPair_t>(to, l, r, value);
  }
}

void BlendFontsExecute(BlendJob* job) {
  BlendChoices& c = BlendRemembered();
  const BlendSettings& s = *job->settings;
  Obj blendFont = ResolveFont(&c.blend);
  Obj withFont = ResolveFont(&c.with);
  Obj destination = c.destination;
  bool isNew = false;
  // A document is made only once both sources are there, so a source file that fails to open
  // leaves no empty new font behind.
  if (!destination && blendFont && withFont) {
    Obj doc = Services().newFontDocument ? Services().newFontDocument() : nullptr;
    if (doc) {
      destination = TagDictGet(doc, tag::font);
      // Remembering the new font means that a later run with the same choices blends into it as an
      // existing font, with undo steps.
      BlendSetChoice(&c.destination, destination);
      DocMakeDirty(doc, true);
      isNew = true;
    }
  }
  if (!blendFont || !withFont || !destination) return;
  // The run keeps its own hold on the three fonts, so they stay alive even if a service called
  // below changes the remembered choices.
  HeldRef holdBlend(blendFont), holdWith(withFont), holdDestination(destination);
  job->docMan = Services().docManOf ? Services().docManOf(destination) : nullptr;
  job->undoable = !isNew;
  if (!InterpLinksFind(blendFont, withFont, destination)) InterpLinksAdd(blendFont, withFont, destination);
  if (s.reencode) {
    EncodingRegister(kBlendEncodingId, TagDictGet(blendFont, tag::Encoding));
    EncodingRegister(kWithEncodingId, TagDictGet(withFont, tag::Encoding));
    EncodingRegister(kDestinationEncodingId, TagDictGet(destination, tag::Encoding));
  }
  ProgressService& progress = Progress();
  std::vector<Obj> touched;
  CaughtFailure failed;
  // A new font has no selection to work from, so it takes the all-glyphs way whatever the setting
  // says.
  if (isNew || s.glyphs != kBlendSelectedGlyphs) {
    if (isNew) {
      Obj encB = TagDictGet(blendFont, tag::Encoding), encW = TagDictGet(withFont, tag::Encoding);
      const int32_t lb = encB ? PsOpLength(encB) : 0, lw = encW ? PsOpLength(encW) : 0;
      // With lengths 300 for Blend and 256 for With the With font's encoding is taken; equal
      // lengths take the Blend font's. If that choice is null, EncodingCopy(-1) supplies the
      // encoding.
      Obj shorter = lw < lb ? encW : encB;
      Obj clone = shorter ? Send<sel::Clone_t>(shorter) : EncodingCopy(-1);
      HeldRef holdClone(clone);
      // Replaces the registration made above, which still refers to the encoding the new document
      // came with. Without this, codes would be mapped into an encoding the font no longer uses.
      if (s.reencode) EncodingRegister(kDestinationEncodingId, clone);
      for (const auto& [code, ch] : CharEntries(destination)) FontAddDelChar(destination, ch, false);
      TagDictPutObj(destination, tag::Encoding, 0, clone);
      TagDictPutObj(destination, tag::OriginalEncoding, 0, clone);
      TagDictPutLong(destination, tag::maxChars, 0, PsOpLength(clone));
      if (Services().refreshFontWindow) Services().refreshFontWindow(destination);
    }
    // The destination's length, once for the run, from its own encoding.
    Obj destinationEncoding = TagDictGet(destination, tag::Encoding);
    // Codes at or beyond this length are skipped in the loop: with 256 entries, 0 to 255 are
    // blended and 300 is not.
    const int32_t length = destinationEncoding ? PsOpLength(destinationEncoding) : 0;
    const std::vector<std::pair<int32_t, Obj>> sources = CharEntries(blendFont);
    progress.ProgressBegin(kBlendProgressDialog, static_cast<int32_t>(sources.size()));
    progress.ProgressSetText(kBlendMessage);
    // Advancing the progress can raise the user's cancel, so the loop runs under CatchFailure.
    // Tidying, closing the progress and closing the log then still take place.
    failed = CatchFailure([&] {
      for (const auto& [code, a] : sources) {
        int32_t ccode = code;
        if (s.reencode) ccode = MapCode(kBlendEncodingId, kWithEncodingId, ccode);
        // A source character without a partner in the With font is passed over, and the
        // destination keeps what it had at that place.
        Obj b = ccode >= 0 ? FontGetChar(withFont, ccode, nullptr, 0) : nullptr;
        if (b) {
          if (s.reencode) ccode = MapCode(kWithEncodingId, kDestinationEncodingId, ccode);
          if (ccode >= 0 && ccode < length) {
            Obj d = FontGetChar(destination, ccode, nullptr, 1);
            if (d) {
              BlendGlyph(a, b, d, job, blendFont, withFont);
              touched.push_back(d);
            }
          }
        }
        // Advances for skipped characters as well, since the maximum was set to the number of
        // source characters.
        progress.ProgressAdvance(0, 1);
      }
    });
    // Zero tells TidyAndAnnounce to take the whole list. After a complete run this field is
    // therefore not the number of blended characters.
    if (!failed.failed) job->blended = 0;
    std::vector<Obj> all;
    for (const auto& [code, ch] : CharEntries(destination)) all.push_back(ch);
    // After a failure only the characters blended so far are tidied.
    TidyAndAnnounce(failed.failed ? touched : all, destination, job);
  } else {
    // Without a selection service the list is empty, and the run goes on to the kerning alone.
    const std::vector<Obj> selected = Services().selection ? Services().selection(destination) : std::vector<Obj>{};
    progress.ProgressBegin(kBlendProgressDialog, static_cast<int32_t>(selected.size()));
    progress.ProgressSetText(kBlendMessage);
    progress.SetBusyCursor(true);
    failed = CatchFailure([&] {
      for (Obj d : selected) {
        const int32_t code = TagDictGetLong(d, tag::charNum);
        // Here the walk starts from the destination, so its code is mapped outwards to each source
        // separately. The other branch starts from the Blend font and maps through the With font.
        const int32_t ca = s.reencode ? MapCode(kDestinationEncodingId, kBlendEncodingId, code) : code;
        const int32_t cb = s.reencode ? MapCode(kDestinationEncodingId, kWithEncodingId, code) : code;
        Obj a = ca >= 0 ? FontGetChar(blendFont, ca, nullptr, 0) : nullptr;
        Obj b = cb >= 0 ? FontGetChar(withFont, cb, nullptr, 0) : nullptr;
        if (a && b) {
          BlendGlyph(a, b, d, job, blendFont, withFont);
          touched.push_back(d);
        }
        progress.ProgressAdvance(0, 1);
      }
    });
    if (!failed.failed) job->blended = 0;
    TidyAndAnnounce(failed.failed ? touched : selected, destination, job);
    progress.SetBusyCursor(false);
  }
  if (!failed.failed) {
    // Kerning is skipped after a failed or cancelled glyph loop. Its own failure is caught as
    // well, so the progress is closed before the failure is passed on.
    failed = CatchFailure([&] { BlendKerning(job, blendFont, withFont, destination); });
  }
  progress.ProgressEnd();
  if (Services().closeLog) Services().closeLog();
  if (failed.failed) RaiseFailure(failed.code, failed.value);
}

// ---- interpolation links ----
namespace {

// Gives null for a font without a document, even when create is set, so callers test the result.
Obj LinksOf(Obj font, bool create) {
  Obj doc = DocOf(font);
  if (!doc) return nullptr;
  Obj links = TagDictGet(doc, tag::InterpLinks);
  if (!links && create) {
    links = Send<sel::NewMList_t>(kClass_MList);
    TagDictPutObj(doc, tag::InterpLinks, kTagTransient, links);
  }
  return links;
}

bool Has(Obj group, Obj font) { return Send<sel::MListIndex_t>(group, font) != -1; }

}  // namespace

// Looking in the Blend font's list is enough, because InterpLinksAdd puts a group into the list of
// each member that has a document. The roles are not compared: the same three fonts linked in
// another arrangement also count as found.
bool InterpLinksFind(Obj blendFont, Obj withFont, Obj destination) {
  Obj links = LinksOf(blendFont, false);
  for (int32_t i = ListSize(links) - 1; i >= 0; --i) {
    Obj group = MListAt(links, i);
    if (group && Has(group, blendFont) && Has(group, withFont) && Has(group, destination)) return true;
  }
  return false;
}

// One group object is shared by the members' lists, which lets InterpLinksRemove delete it from
// each list by identity.
void InterpLinksAdd(Obj blendFont, Obj withFont, Obj destination) {
  Obj group = Send<sel::NewMList_t>(kClass_MList);
  HeldRef hold(group);
  MListInsLast(group, destination);
  MListInsLast(group, blendFont);
  MListInsLast(group, withFont);
  for (Obj font : {blendFont, withFont, destination}) {
    if (Obj links = LinksOf(font, true)) MListInsLast(links, group);
  }
}

void InterpLinksRemove(Obj font) {
  Obj links = LinksOf(font, false);
  if (!links) return;
  // The closing font is normally a member of its own groups, so the loop can take this very list
  // out of the document when it becomes empty. The hold keeps it valid for the rest of the walk.
  HeldRef holdLinks(links);
  Obj fact = InternMName("UpdateInterpLink");
  HeldRef holdFact(fact);
  ObjectRelease(fact);
  // Runs from the end because groups are deleted from this same list on the way: removing group 2
  // leaves groups 1 and 0 where they were.
  for (int32_t g = ListSize(links) - 1; g >= 0; --g) {
    Obj group = MListAt(links, g);
    if (!group) continue;
    // Each deletion below takes the group out of one more list, so without this hold it could be
    // freed while its members are still being walked.
    HeldRef holdGroup(group);
    for (int32_t m = ListSize(group) - 1; m >= 0; --m) {
      Obj member = MListAt(group, m);
      if (!member) continue;
      Obj memberLinks = LinksOf(member, false);
      if (!memberLinks) continue;
      Send<sel::MListDelItem_t>(memberLinks, group);
      PostFact(fact, member);
      // An emptied list is removed from the document, so a document without links has no list at
      // all, and LinksOf makes a new one when a link is added.
      if (ListSize(memberLinks) == 0) {
        if (Obj doc = DocOf(member)) TagDictPutObj(doc, tag::InterpLinks, kTagTransient, nullptr);
      }
    }
  }
  // Posted after the last group has gone, so whoever handles the fact without a member sees the
  // finished lists.
  PostFact(fact, nullptr);
}

}  // namespace kip
