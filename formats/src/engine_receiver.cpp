// The receiver's state record: contours, name texts, the notice trail and
// the font and design choice.
#include "kip/formats/engine_receiver.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kip/formats/truetype.h"
#include "kip/model/font_info.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// Keeps what one font read gathers: the contour being drawn, the name texts written into the font,
// and the axes and member names offered to the user. BeginPath opens a contour, the receiver adds
// its points directly, and EndPath hands the finished path to outline. For choices, SetOffer and
// AddAxis fill the record, ChooseFonts or a Push method appends a map of members, and Chosen and
// DesignChosen answer from the result. The two hook routines are process-wide, so they are read
// and replaced under this mutex.
std::mutex gHookMutex;
NoticeOwnerRoutine& OwnerRoutine() {
  static NoticeOwnerRoutine routine;
  return routine;
}
MMInstanceDialogRoutine& MMDialog() {
  static MMInstanceDialogRoutine routine;
  return routine;
}

// The font's Copyright dictionary, made when missing.
Obj CopyrightOf(Obj font) {
  Obj copyright = TagDictGet(font, tag::Copyright);
  // An entry of another class is replaced like a missing one, so callers can use the LODict calls
  // on the result unchecked.
  if (!copyright || !ObjectIsKindOf(copyright, kClass_LODict)) {
    TagDictPutObj(font, tag::Copyright, kTagPutAdopt, Send<sel::New_t>(kClass_LODict));
    copyright = TagDictGet(font, tag::Copyright);
  }
  return copyright;
}

void PutCopyrightKey(Obj font, int32_t key, const char* text) {
  Obj copyright = CopyrightOf(font);
  if (LODictKnown(copyright, key)) return;  // the first text of a kind wins
  Obj s = ObjectRetain(NewMStringValue(text));
  LODictPut(copyright, key, s);
  ObjectRelease(s);
}

void PutFontTag(Obj font, uint16_t t, const char* text) {
  if (TagDictKnown(font, t)) return;  // the first text of a kind wins
  TagDictPutPSString(font, t, 0, text);
}

}  // namespace

// Returns at most limit bytes without splitting a UTF-8 sequence. With limit 4, "abc" followed by
// C3 A9 has A9 at the cut; the lead C3 at 3 needs bytes 3 and 4, so only "abc" is returned.
std::string CutAtCharacter(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // The byte after the cut: when it continues a sequence whose lead lies
  // before the cut and the sequence does not end before it, the cut moves
  // back to that lead.  Invalid runs are cut as single bytes.
  size_t lead = limit;
  // Three steps are enough, since a UTF-8 sequence has at most three bytes after its lead.
  size_t back = 0;
  while (lead > 0 && back < 3 && (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80) --lead, ++back;
  if (back == 0) return text.substr(0, limit);
  const auto b = static_cast<uint8_t>(text[lead]);
  size_t length = 0;
  if ((b & 0xE0) == 0xC0) length = 2;
  else if ((b & 0xF0) == 0xE0) length = 3;
  else if ((b & 0xF8) == 0xF0) length = 4;
  // Either no lead was found, or its sequence ends before the cut and the bytes after it are
  // strays.
  if (length == 0 || lead + length <= limit) return text.substr(0, limit);
  return text.substr(0, lead);
}

void SetNoticeOwnerRoutine(NoticeOwnerRoutine routine) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  OwnerRoutine() = std::move(routine);
}

void SetMMInstanceDialog(MMInstanceDialogRoutine routine) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  MMDialog() = std::move(routine);
}

// Hands out a copy, so the dialog runs without the mutex held and may itself call the setters.
MMInstanceDialogRoutine GetMMInstanceDialog() {
  std::lock_guard<std::mutex> lock(gHookMutex);
  return MMDialog();
}

BV2KipTransfer::_Impl::_Impl(BV2KipTransfer* o) : owner(o) { Reset(); }

BV2KipTransfer::_Impl::~_Impl() = default;

void BV2KipTransfer::_Impl::Reset() {
  pathOpen = false;
  points.Clear();
  // Only forgotten here: the receiver owns the document that holds them and releases it itself.
  font = outline = nullptr;
  pathClosed = false;
  current[0] = current[1] = start[0] = start[1] = 0;
  axisNames.clear();
  axisValues1.clear();
  axisValues2.clear();
  axisValues3.clear();
  designChosen = false;
  choices.clear();
  fontCount = 0;
  fontNames.clear();
  stopped = false;
}

// ---------------------------------------------------------------------------
// Contours

void BV2KipTransfer::_Impl::BeginPath(double x, double y, bool open) {
  // A contour left open must be finished first, because EndPath still needs the old start and
  // current points.
  EndPath();
  pathOpen = true;
  pathClosed = !open;
  // Start and current stay in the sender's units; only the points are scaled, so the closing test
  // in EndPath compares unrounded values.
  SetStartPoint(x, y);
  SetCurrentPoint(x, y);
  points.Clear();
  points.Moveto(owner->Scale(x), owner->Scale(y));
}

void BV2KipTransfer::_Impl::EndPath() {
  if (!pathOpen) return;
  pathOpen = false;
  if (pathClosed) {
    // A closed contour gets its last side only when the sender left it out: 0,0 to 100,0 to
    // 100,100 gains a line back to 0,0, while one already ending at 0,0 gains nothing.
    if (start[0] != current[0] || start[1] != current[1]) {
      points.Lineto(owner->Scale(start[0]), owner->Scale(start[1]));
      SetCurrentPoint(start[0], start[1]);
    }
  }
  Obj path = points.NewPath();
  HeldRef held(path);  // the outline's list keeps it; nothing else does
  if (pathClosed) Send<sel::SetClosed_t>(path, true);
  if (outline) CompPathAppend(outline, path);
}

// ---------------------------------------------------------------------------
// Names

void BV2KipTransfer::_Impl::SetNameText(int32_t kind, const char* text) {
  if (!text || !font) return;
  CopyrightOf(font);
  // The sender's kinds are not the dictionary keys: kind 0 goes to key 2 and kind 8 to key 0, for
  // example.
  switch (kind) {
    case 0: PutCopyrightKey(font, 2, text); break;
    case 5: PutFontTag(font, tag::FontVersionRecord, text); break;
    case 7: PutCopyrightKey(font, 3, text); break;
    case 8: PutCopyrightKey(font, 0, text); break;
    case 9: PutCopyrightKey(font, 4, text); break;
    case 10: PutFontTag(font, tag::Notice, text); break;
    case 11: PutCopyrightKey(font, 6, text); break;
    case 12: PutCopyrightKey(font, 5, text); break;
    case 13: PutCopyrightKey(font, 7, text); break;
    case 14: PutCopyrightKey(font, 8, text); break;
    case 20: PutFontTag(font, tag::Vendor, text); break;
    case 23: PutFontTag(font, tag::FamilyName, text); break;
    case 24: PutFontTag(font, tag::StyleName, text); break;
    case 25: PutFontTag(font, tag::StylingGroupName, text); break;
    case 27: PutFontTag(font, tag::name, text); break;
    case 28: PutFontTag(font, tag::PostScriptFontName, text); break;
    default: return;
  }
  // The trail needs both the name and the notice, which may come in either order, so it is tried
  // after each.
  if (kind == 0 || kind == 27) AddNoticeTrail();
}

void BV2KipTransfer::_Impl::AddNoticeTrail() {
  if (!font || TagDictKnown(font, tag::NoticeTrail)) return;
  const char* name = TagDictGetCStr(font, tag::name);
  Obj copyright = TagDictGet(font, tag::Copyright);
  if (!name || !copyright || !ObjectIsKindOf(copyright, kClass_LODict) || !LODictKnown(copyright, 2)) return;
  const char* notice = LODictGetCStr(copyright, 2);
  NoticeOwnerTexts owner;
  {
    // The routine is copied under the lock and called outside it; calling it while locked would
    // deadlock if it set a hook.
    NoticeOwnerRoutine routine;
    {
      std::lock_guard<std::mutex> lock(gHookMutex);
      routine = OwnerRoutine();
    }
    if (routine) owner = routine();
  }
  // Every part is cut at a character boundary, the whole line too.
  std::string line = CutAtCharacter(owner.userName, kReceiverUserNameBytes);
  line += " %Name: " + CutAtCharacter(owner.record26, kReceiverNameBytes);
  line += " %Org: " + CutAtCharacter(owner.record27, kReceiverNameBytes);
  line += " %Font: " + CutAtCharacter(name, kReceiverNameBytes);
  line += " %Notice: " + CutAtCharacter(notice ? notice : "", kReceiverNameBytes);
  // The labels and parts together can pass the line limit; the cut takes from the end, so the
  // notice is shortened first.
  FontAddNoticeTrail(font, nullptr, CutAtCharacter(line, kNoticeTrailLineBytes).c_str());
}

// ---------------------------------------------------------------------------
// Choices

void BV2KipTransfer::_Impl::SetOffer(int32_t count, const char* names) {
  fontNames.clear();
  fontCount = 0;
  // A refused count leaves an empty offer, and PushSingleChoice still makes a map of one member.
  if (count <= 0 || count > 65536) return;
  fontCount = count;
  if (!names) return;
  // The names lie back to back, each ended by a zero byte, and the caller must supply count of
  // them. For "A" and "BC" the pointer moves 2 bytes, then 3.
  const char* p = names;
  for (int32_t i = 0; i < count; ++i) {
    fontNames.emplace_back(p);
    p += fontNames.back().size() + 1;
  }
}

void BV2KipTransfer::_Impl::AddAxis(const char* name, double minimum, double maximum) {
  if (!name || axisNames.size() >= kMaxChoiceAxes) return;  // the record holds four axes
  axisNames.push_back(CutAtCharacter(name, kReceiverNameBytes));
  axisValues1.push_back(minimum);
  axisValues2.push_back(maximum);
  // The design starts at each axis's minimum until SetDesign or the dialog changes it. The four
  // axis vectors grow together, so one index means one axis in all of them.
  axisValues3.push_back(minimum);
}

void BV2KipTransfer::_Impl::SetDesign(const double* values, size_t count) {
  if (!values) return;
  for (size_t i = 0; i < std::min(count, axisValues3.size()); ++i) axisValues3[i] = values[i];
}

// Several members without names need no dialog, as there is nothing to list.
bool BV2KipTransfer::_Impl::NeedsChoice() const { return !axisNames.empty() || (fontCount > 1 && !fontNames.empty()); }

void BV2KipTransfer::_Impl::PushSingleChoice() {
  // At least one entry, so that map[0] exists even when nothing was offered. Three members give
  // true, false, false.
  std::vector<bool> map(static_cast<size_t>(std::max(fontCount, 1)), false);
  map[0] = true;
  choices.push_back(std::move(map));
}

void BV2KipTransfer::_Impl::PushNoChoice() {
  choices.emplace_back(static_cast<size_t>(std::max(fontCount, 1)), false);
  designChosen = false;
}

void BV2KipTransfer::_Impl::ChooseFonts() {
  const size_t n = static_cast<size_t>(std::max(fontCount, 0));
  // Members start out chosen; an accepted axis dialog whose result[0] is nonzero leaves them so.
  choices.emplace_back(n, true);
  // This reference breaks if choices grows, so nothing may push a map while a dialog runs;
  // CancelChoices then only sets stopped.
  std::vector<bool>& map = choices.back();
  bool cancelled = stopped.load();
  if (cancelled) {
    // A stop came first: nothing is shown.
  } else if (!axisNames.empty()) {
    MMChoiceRecord record;
    record.fontNames = fontNames;
    record.selected.assign(n, 1);
    for (size_t a = 0; a < axisNames.size(); ++a) {
      MMChoiceRecord::Axis axis;
      axis.name = CutAtCharacter(axisNames[a], kReceiverNameBytes);
      axis.values[0] = axisValues1[a];
      axis.values[1] = axisValues2[a];
      axis.values[2] = axisValues3[a];
      record.axes.push_back(std::move(axis));
    }
    const MMInstanceDialogRoutine dialog = GetMMInstanceDialog();
    // A dialog that was never set counts as cancelled.
    if (!dialog || !dialog(&record, dialogFlag)) {
      cancelled = true;
    } else if (record.result[0] == 0) {
      if (record.result[1] != 0) {
        // The user took a design instead of members: no member stays chosen, and the picked axis
        // values replace the current ones for DesignChosen.
        map.assign(n, false);
        designChosen = true;
        for (size_t a = 0; a < axisValues3.size() && a < record.axes.size(); ++a) axisValues3[a] = record.axes[a].values[2];
      } else {
        for (size_t i = 0; i < n; ++i) map[i] = i < record.selected.size() && record.selected[i] != 0;
      }
    }
  } else if (fontCount > 1 && !fontNames.empty() && GetChooseFontsDialog()) {
    // The members checked in the chooser, exactly.
    std::vector<bool> marks;
    // Accepting with no member checked counts as cancelling.
    if (!GetChooseFontsDialog()(fontNames, &marks) || std::find(marks.begin(), marks.end(), true) == marks.end()) {
      cancelled = true;
    } else {
      for (size_t i = 0; i < n; ++i) map[i] = i < marks.size() && marks[i];
    }
  } else if (fontCount > 1 && !fontNames.empty()) {
    // Stays -1 when no chooser is set, which the range test below treats as cancelled.
    int32_t picked = -1;
    if (ChooseFontRoutine chooser = GetChooseFontDialog()) picked = chooser(fontNames);
    if (picked < 0 || picked >= fontCount) {
      cancelled = true;
    } else {
      // The dialog answers the member of its selection mark.
      for (size_t i = 0; i < n; ++i) map[i] = static_cast<int32_t>(i) == picked;
    }
  }
  // Read again because a stop may arrive while the dialog is open; the user's answer is then
  // discarded.
  if (cancelled || stopped.load()) {
    map.assign(n, false);
    designChosen = false;
  }
}

bool BV2KipTransfer::_Impl::Chosen(int32_t index) const {
  if (choices.empty() || index < 0) return false;
  // Only the latest map counts; an index beyond it is simply not chosen.
  const std::vector<bool>& map = choices.back();
  return static_cast<size_t>(index) < map.size() && map[static_cast<size_t>(index)];
}

bool BV2KipTransfer::_Impl::DesignChosen(double* values, size_t count) const {
  if (!designChosen || !values) return false;
  // Writes no more than count values, and none at all when no design was chosen.
  for (size_t i = 0; i < std::min(count, axisValues3.size()); ++i) values[i] = axisValues3[i];
  return true;
}

}  // namespace kip
