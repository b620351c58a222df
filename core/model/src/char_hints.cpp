// A character's hints (CharHint), the autohinter transfer, and the
// bookkeeping that keeps a font's width statistics equal to the widths of
// its characters' current hints.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kip/model/autohint.h"
#include "kip/model/clusters.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "model_private.h"

namespace kip {

// Stores a character's stem and serif hints, makes them from the outline through a replaceable
// autohinter, and keeps the font's width clusters in step. FontUpdateAllHints walks the characters
// and calls CharEnsureHints for those not marked current; that function builds a new CharHint,
// puts it in the character, and moves the statistics from the old widths to the new. The current
// mark in the character's flags is written last, so an interrupted run is repeated. The autohinter
// is one setting shared by the whole process.
void InstallHintListClasses();  // hints.cpp

namespace {

// The state takes two bytes at 14 and the word starts right after it at 16, so neither can be
// widened in place.
constexpr size_t kStateOffset = 14;
constexpr size_t kWordOffset = 16;
constexpr int kProgressDialog = 146;
constexpr const char* kUpdatingHintsKey = "Updating glyph hints...";

// A null object or a negative count is read as no elements.
int32_t Elements(const ObjectRec* hints) { return hints ? std::max(ArrayGetCount(hints), 0) : 0; }

// The list is returned without a reference for the caller.
Obj ElementAt(Obj hints, int32_t i) { return GetObjField(ArrayElementAt(hints, i), 0); }

void SetElement(Obj hints, int32_t i, Obj list) {
  Obj old = ElementAt(hints, i);
  // The new list is retained before the old one is released, so storing the list already there
  // does not free it. The element must exist.
  SetObjField(ArrayElementAt(hints, i), 0, ObjectRetain(list));
  ObjectRelease(old);
}

// Types 0 and 1 are stem lists, the rest serif lists. The type is not checked here; callers keep
// it in range.
ClassIndex ListClassOfType(int32_t type) { return type < 2 ? kClass_StemHint : kClass_SerifHint; }

// ---- CharHint methods ----
Obj GetHintOfTypeMethod(Obj hints, int32_t type, int32_t flags) {
  if (type < 0 || type >= kHintTypeCount) return nullptr;
  if (type >= Elements(hints)) ArrayEnsureIndex(hints, type);
  Obj list = ElementAt(hints, type);
  // Bit 0 of flags means look only: a missing list then gives null instead of being created,
  // though the array may already have grown to reach the type.
  if (list || (flags & 0x1)) return list;
  list = Send<sel::New_t>(ListClassOfType(type));
  SetElement(hints, type, list);
  return list;
}

uint16_t GetFlagsMethod(Obj hints) { return GetField<uint16_t>(hints->data, kStateOffset); }
void SetFlagsMethod(Obj hints, uint16_t state) { SetField<uint16_t>(hints->data, kStateOffset, state); }
int32_t GetDefaultsMethod(Obj hints) { return GetField<int32_t>(hints->data, kWordOffset); }
void SetDefaultsMethod(Obj hints, int32_t word) { SetField<int32_t>(hints->data, kWordOffset, word); }

// The copy owns copies of the lists.
Obj CharHintClone(Obj hints) {
  Obj copy = SendAs<sel::Clone_t>(kClass_OidArray, hints);
  try {
    FailFrame frame;
    for (int32_t i = 0; i < Elements(copy); ++i) {
      // SetElement releases the entry it replaces, so this relies on the inherited clone having
      // retained the lists it shares.
      if (Obj list = ElementAt(copy, i)) SetElement(copy, i, Send<sel::Clone_t>(list));
    }
  } catch (...) {
    ObjectFree(copy);
    throw;
  }
  return copy;
}

Obj FontOfChar(Obj character) { return TagDictGet(character, tag::font); }

Obj HintsFromCharacterMethod(ClassIndex cls, Obj character, int32_t word) {
  return CharHintsFromOutline(cls, character, word, nullptr);
}

// A CharHint read from a document keeps at most the four typed lists, each
// of the class its type takes; anything else is dropped.
Obj CharHintPostRead(Obj hints) {
  const int32_t n = Elements(hints);
  for (int32_t i = 0; i < n; ++i) {
    Obj list = ElementAt(hints, i);
    if (list && (i >= kHintTypeCount || !ObjectIsClass(list, ListClassOfType(i)))) SetElement(hints, i, nullptr);
  }
  // The lists past the fourth were released above by storing null, so only bare slots are cut: 6
  // entries give a shift of -2 at index 4.
  if (n > kHintTypeCount) ArrayShift(hints, kHintTypeCount, -(n - kHintTypeCount));
  return hints;
}

void Install() {
  InstallHintListClasses();
  const ClassIndex c = kClass_CharHint;
  SetMethod<sel::GetHintOfType_t>(c, &GetHintOfTypeMethod);
  SetMethod<sel::GetCharHintFlags_t>(c, &GetFlagsMethod);
  SetMethod<sel::SetCharHintFlags_t>(c, &SetFlagsMethod);
  SetMethod<sel::GetCharHintDefaults_t>(c, &GetDefaultsMethod);
  SetMethod<sel::SetCharHintDefaults_t>(c, &SetDefaultsMethod);
  SetMethod<sel::HintsFromCharacter_t>(c, &HintsFromCharacterMethod);
  SetMethod<sel::Clone_t>(c, &CharHintClone);
  SetMethod<sel::PostRead_t>(c, &CharHintPostRead);
  SetNullMethod<sel::ApplyHintDefaults_t>(c);
}

// ---- autohinter ----
class NoAutohinter : public Autohinter {
 public:
  // Used while no autohinter is set: it finds nothing, so the hint lists stay empty and
  // AutohintCharacter answers false.
  bool FindStems(Obj, std::vector<AutohintStem>*, AutohintRefusal*) override { return false; }
};
// Not owned here. Whoever sets an autohinter must keep it alive until it is replaced.
Autohinter* gAutohinter = nullptr;

// A user-unit coordinate held to what a 16.16 number carries.
Fixed UserCoordinate(int64_t v) { return FixedFromInt(static_cast<int>(std::clamp<int64_t>(v, -32767, 32767))); }

// Statistics bookkeeping over the lists of one CharHint.
template <typename Fn>
void ForEachCountedWidth(Obj hints, Fn&& fn) {
  // Adding and removing share this walk, so the widths taken out follow the same rule as those put
  // in; a filter in only one of them would make the clusters drift.
  for (int32_t t = 0; t < kHintTypeCount; ++t) {
    Obj list = CharHintList(hints, t);
    for (int32_t i = 0; i < HintListCount(list); ++i) {
      // Horizontal stems carrying 0x0100 take no part in the statistics,
      // neither when added nor when removed.
      if (t == kHintHStem && (Send<sel::HintNdxFlags_t>(list, i) & kHintStoredMark)) continue;
      fn(Send<sel::HintNdxWidth_t>(list, i), t);
    }
  }
}

bool HintsCurrent(Obj character) { return (TagDictGetLong(character, tag::flags) & kCharHintsCurrent) != 0; }

}  // namespace

void InstallHintClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

Obj CharHintsFromOutline(ClassIndex cls, Obj character, int32_t word, AutohintRefusal* refusal) {
  // The stems are converted with the em scale, so the font's own em must be in force until the
  // hints are finished.
  FontEmScope em(FontOfChar(character));
  Obj hints = Send<sel::New_t>(cls);
  try {
    FailFrame frame;
    SetFlagsMethod(hints, kHintStateFromOutline);
    // This word lasts only for a character without an outline; AutohintCharacter writes its own
    // default word over it.
    SetDefaultsMethod(hints, word);
    Obj path = TagDictGet(character, tag::path);
    // A missing or empty outline is no failure: the character gets hints that carry a state but no
    // stems.
    if (path && ObjectIsKindOf(path, kClass_GenericPath) && Send<sel::PathCountTriples_t>(path) > 0) {
      AutohintCharacter(character, hints, refusal);
    }
  } catch (...) {
    ObjectFree(hints);
    throw;
  }
  return hints;
}

Autohinter* SetAutohinter(Autohinter* autohinter) {
  // The former autohinter goes back to the caller, who can set it again later. Null returns to the
  // one that finds nothing.
  Autohinter* old = gAutohinter;
  gAutohinter = autohinter;
  return old;
}

Autohinter& CurrentAutohinter() {
  static NoAutohinter none;
  return gAutohinter ? *gAutohinter : none;
}

bool AutohintCharacter(Obj character, Obj hints, AutohintRefusal* refusal) {
  if (!character || !hints) return false;
  SetDefaultsMethod(hints, kHintDefaultWord);
  // Flags of 0 create the lists, so both exist even when no stem is found.
  Obj horizontal = GetHintOfTypeMethod(hints, kHintHStem, 0);
  Obj vertical = GetHintOfTypeMethod(hints, kHintVStem, 0);
  std::vector<AutohintStem> stems;
  bool ok = false;
  try {
    FailFrame frame;
    ok = CurrentAutohinter().FindStems(character, &stems, refusal);
  } catch (const Failure&) {
    // A failing autohinter does not stop the caller; it only turns the answer to false. Stems it
    // delivered before failing are still added below.
    ok = false;
  } catch (const std::exception&) {
    ok = false;
  }
  for (const AutohintStem& s : stems) {
    // Widened to 64 bits so the sum below cannot overflow before it is limited: position 32000 and
    // width 1000 give 33000, which is held to 32767.
    const int64_t p = s.position;
    StemRecord r;
    r.flags = s.vertical ? kHintVertical : kHintHorizontal;
    r.e1 = EmScaleFromUser(UserCoordinate(p));
    r.e2 = EmScaleFromUser(UserCoordinate(p + s.width));
    AddStem(s.vertical ? vertical : horizontal, nullptr, 0, r);
  }
  return ok;
}

void CommonStemWidths(Obj font, int32_t horizontal[6], int32_t vertical[6]) {
  // Both arrays must have room for six; places without a width stay 0.
  std::fill(horizontal, horizontal + 6, 0);
  std::fill(vertical, vertical + 6, 0);
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars) return;
  FontEmScope em(font);
  std::map<int32_t, int32_t> counts[2];  // width -> count: 0 horizontal, 1 vertical
  for (int32_t i = 0; i < DictCount(chars); ++i) {
    Obj ch = DictValueAt(chars, i);
    if (!ObjectIsKindOf(ch, kClass_GenericCharacter)) continue;
    Obj hints = CharGetHints(ch);
    for (int32_t d = 0; d < 2; ++d) {
      Obj list = CharHintList(hints, d == 0 ? kHintHStem : kHintVStem);
      for (int32_t k = 0; k < HintListCount(list); ++k) {
        // Rounded to whole user units first, so widths that differ only by a fraction count as
        // one. Zero and negative widths are left out.
        const int32_t w = EmScaleToUserRounded(Send<sel::HintNdxWidth_t>(list, k));
        if (w > 0) ++counts[d][w];
      }
    }
  }
  for (int32_t d = 0; d < 2; ++d) {
    std::vector<std::pair<int32_t, int32_t>> byCount(counts[d].begin(), counts[d].end());
    // The map delivers widths in ascending order and the sort is stable, so the smaller width wins
    // a tie: 40 three times, 60 five times and 80 three times give 60, 40, 80.
    std::stable_sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    int32_t* out = d == 0 ? horizontal : vertical;
    for (size_t k = 0; k < byCount.size() && k < 6; ++k) out[k] = byCount[k].first;
  }
}

// ---- CharHint access ----
Obj NewCharHintObject() { return Send<sel::New_t>(kClass_CharHint); }

uint16_t CharHintState(const ObjectRec* hints) { return hints ? GetField<uint16_t>(hints->data, kStateOffset) : 0; }
int32_t CharHintWord(const ObjectRec* hints) { return hints ? GetField<int32_t>(hints->data, kWordOffset) : 0; }

Obj CharHintList(Obj hints, int32_t type) {
  // Unlike GetHintOfTypeMethod, this neither grows the array nor creates a list.
  if (!hints || type < 0 || type >= Elements(hints)) return nullptr;
  return ElementAt(hints, type);
}

Obj CharGetHints(Obj character) {
  Obj hints = character ? TagDictGet(character, tag::hints) : nullptr;
  return ObjectIsKindOf(hints, kClass_CharHint) ? hints : nullptr;
}

int32_t CharGetHintDefaults(Obj character) {
  Obj hints = CharGetHints(character);
  // A word of 0 counts as not set; the font's default is taken then, or the built-in one if the
  // font has none.
  if (hints && CharHintWord(hints) != 0) return CharHintWord(hints);
  Obj font = FontOfChar(character);
  const int32_t word =
      font && TagDictKnown(font, tag::hintDefaults) ? TagDictGetLong(font, tag::hintDefaults) : kDefaultHintDefaults;
  // The answer is stored, so this read changes the hints, and a later change of the font's default
  // no longer reaches them.
  if (hints) SetDefaultsMethod(hints, word);
  return word;
}

int32_t CharHintCount(Obj hints, int32_t type) { return HintListCount(CharHintList(hints, type)); }

int32_t CharHintCountSelected(Obj hints) {
  int32_t n = 0;
  for (int32_t t = 0; t < kHintTypeCount; ++t) n += HintListCountSelected(CharHintList(hints, t));
  return n;
}

bool CharHintFirstSelected(Obj hints, int32_t* type, int32_t* index) {
  for (int32_t t = 0; t < kHintTypeCount; ++t) {
    Obj list = CharHintList(hints, t);
    // Types are searched in ascending order. When nothing is selected, type is not written.
    if (list && HintListFirstSelected(list, index)) {
      *type = t;
      return true;
    }
  }
  return false;
}

void CharHintMarkConflicts(Obj hints) {
  for (int32_t t : {kHintVStem, kHintHStem}) {
    Obj list = CharHintList(hints, t);
    const int32_t n = HintListCount(list);
    // All marks are cleared first, because the comparison below skips stems that carry one and a
    // stale mark would hide a real overlap.
    for (int32_t i = 0; i < n; ++i) HintSetFlags(list, i, 0, kHintConflict);
    for (int32_t i = 1; i < n; ++i) {
      const StemRecord a = StemAt(list, i);
      // A stem without output neither receives a mark nor causes one.
      if (a.flags & kHintNoOutput) continue;
      const Fixed alo = std::min(a.e1, a.e2), ahi = std::max(a.e1, a.e2);
      for (int32_t j = 0; j < i; ++j) {
        const StemRecord b = StemAt(list, j);
        // Only stems that stay in force count. With 0 to 10, 5 to 20 and 15 to 30, the second
        // conflicts with the first, and the third stays clear because the second is already out.
        if (b.flags & (kHintConflict | kHintNoOutput)) continue;
        const Fixed blo = std::min(b.e1, b.e2), bhi = std::max(b.e1, b.e2);
        // Ends are included, so stems that merely touch, 0 to 10 and 10 to 20, conflict.
        if (alo <= bhi && blo <= ahi) {
          HintSetFlags(list, i, kHintConflict, 0);
          break;
        }
      }
    }
  }
}

// ---- statistics ----
void FontStatsAddHints(Obj font, Obj hints) {
  if (!font || !hints) return;
  ForEachCountedWidth(hints, [font](Fixed w, int32_t t) { FontClusterAdd(font, w, t); });
}

void FontStatsRemoveHints(Obj font, Obj hints) {
  if (!font || !hints) return;
  ForEachCountedWidth(hints, [font](Fixed w, int32_t t) { FontClusterRemove(font, w, t); });
}

void CharEnsureHints(Obj character) {
  const int32_t f = TagDictGetLong(character, tag::flags);
  if (f & kCharHintsCurrent) return;
  const int32_t n = TagDictGetLong(character, tag::charNum);
  // A character with a negative number gets hints, but it is not measured and takes no part in the
  // font's statistics.
  if (n >= 0) CharMeasureZones(character);
  Obj old = CharGetHints(character);
  // The put below replaces these hints and may drop their last reference, while their widths are
  // still needed for the statistics.
  HeldRef holdOld(old);
  // Edited hints are never replaced. The current mark is not set on this path, so the next call
  // comes through here again.
  if (old && (CharHintState(old) & kHintStateEdited)) return;
  const int32_t word = CharGetHintDefaults(character);
  Obj fresh = Send<sel::HintsFromCharacter_t>(kClass_CharHint, character, word);
  TagDictPutObj(character, tag::hints, kTagPutAdopt, fresh);
  if (n >= 0) {
    if (Obj font = FontOfChar(character)) {
      // Follows the put, so a failure while making or storing the new hints leaves the statistics
      // matching the old ones. With no old hints nothing is removed.
      FontStatsRemoveHints(font, old);
      FontStatsAddHints(font, CharGetHints(character));
    }
  }
  // Last, so a failure in any earlier step leaves the character to be done again.
  TagDictPutLong(character, tag::flags, 0, f | kCharHintsCurrent);
}

void FontUpdateAllHints(Obj font, int32_t options) {
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars) return;
  std::vector<Obj> visit;  // the characters whose hints are made
  int32_t count = 0;
  for (int32_t i = 0; i < DictCount(chars); ++i) {
    Obj ch = DictValueAt(chars, i);
    if (!ObjectIsKindOf(ch, kClass_GenericCharacter)) continue;
    const bool current = HintsCurrent(ch);
    if (!current) visit.push_back(ch);
    // The remeasure option also includes characters whose hints are current, since their zones are
    // measured again.
    if (!current || (options & kUpdateHintsRemeasure)) ++count;
  }
  if (count < 1) return;

  ProgressService& progress = Progress();
  const bool nested = progress.ProgressIsOpen();
  std::string saved;
  // A progress display opened by a caller is borrowed: its text and state are kept here and put
  // back at the end.
  if (nested) {
    saved = progress.ProgressGetText();
    if (saved.size() > 260) saved.resize(260);
    progress.ProgressPushState();
  }
  progress.ProgressBegin(kProgressDialog, count);
  Autohinter& autohinter = CurrentAutohinter();
  try {
    FailFrame frame;
    progress.ProgressSetLocText(kUpdatingHintsKey);
    progress.ProgressSetMax(0, count, true);
    // The autohinter sees all characters to be hinted before the first one is made. Finish follows
    // on both ways out, even if this call raises.
    autohinter.Prepare(font, visit);
    for (int32_t i = 0; i < DictCount(chars); ++i) {
      Obj ch = DictValueAt(chars, i);
      if (!ObjectIsKindOf(ch, kClass_GenericCharacter)) continue;
      progress.ProgressAdvance(0, 1);
      if (!HintsCurrent(ch)) {
        CharEnsureHints(ch);
      } else if (options & kUpdateHintsRemeasure) {
        CharMeasureZones(ch);
      }
    }
  } catch (...) {
    autohinter.Finish();
    if (!nested) progress.ProgressEnd();
    throw;
  }
  autohinter.Finish();
  // Only a display opened here is closed; a borrowed one gets its state back first and then its
  // text.
  if (!nested) {
    progress.ProgressEnd();
    progress.SetBusyCursor(false);
  } else {
    progress.ProgressPopState();
    progress.ProgressSetText(saved);
  }
}

}  // namespace kip
