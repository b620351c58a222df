// Bitmap Information (171) and Recalculate Bitmaps (172) on the described
// dialogs, and their commands on the document views.
#include <algorithm>
#include <string>

#include "kip/bitmaps/bitmaps.h"
#include "kip/bitmaps/bitmap_window.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/size_list.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/document_view.h"
#include "kip/views/edit_drawing.h"
#include "kip/views/font_commands.h"

namespace kip {

namespace {

// Nonzero keeps the last choices of Recalculate Bitmaps for the next run; zero makes the dialog
// start from fresh settings.
constexpr int kPrefKeepDialogSettings = 12;
// Used both as the edit items' maximum and as the cut in SizeText, so the two stay equal.
constexpr size_t kSizeTextLimit = 255;

// The busy cursor for one scope, taken away also when a failure passes.
class BusyScope {
 public:
  BusyScope() { Progress().SetBusyCursor(true); }
  ~BusyScope() { Progress().SetBusyCursor(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// The description stays open only while the dialog runs.
class DialogScope {
 public:
  DialogScope() { DlgBegin(1, 2); }
  ~DialogScope() { DlgEnd(); }
  DialogScope(const DialogScope&) = delete;
  DialogScope& operator=(const DialogScope&) = delete;
};

// Reads the item while the dialog's description is still open, so it must be called before
// DialogScope ends.
std::string SizeText(int item) {
  std::string text = DItemReadText(item);
  if (text.size() > kSizeTextLimit) text.resize(kSizeTextLimit);
  return text;
}

// Called back by ApplyBitmapSizes. Only answer 1 agrees to the deletion; any other result declines
// it.
bool ConfirmDelete(void*) {
  Alerts().AlertBeep();
  const std::string explanation = "Certain bitmaps will be permanently removed. This cannot be undone.";
  const int answer = Alerts().AlertShow(
      static_cast<AlertFlags>(288), {"Delete", "Cancel"},
      "You are about to permanently delete certain bitmaps. Are you sure you wish to delete these bitmaps?",
      &explanation, {});
  return answer == 1;
}

// The view is ignored: both commands act on the current font, whichever view received them.
Obj ViewFont(Obj) { return CurrentFont(); }

void DoBitmapInfoMethod(Obj view, int32_t, int16_t) {
  if (Obj font = ViewFont(view)) BitmapSizesDialog(font);
}

void DoRecalcBitmapsMethod(Obj view, int32_t, int16_t) {
  Obj font = ViewFont(view);
  if (!font) return;
  // The dialog edits the one shared settings object in place, which is how choices last from one
  // run to the next.
  RecalcBitmapsDialog(font, &RecalcBitmapsSettings(), Preferences().PrefGetValue(kPrefKeepDialogSettings) != 0);
}

}  // namespace

// The reference stays valid for the rest of the run, and a change made through it is seen by every
// later caller.
RecalcSettings& RecalcBitmapsSettings() {
  static RecalcSettings settings;
  return settings;
}

bool ValidateSizesItem(int item) {
  const std::string text = DItemReadText(item);
  std::vector<int16_t> sizes;
  // An empty list is accepted before parsing. The parsed sizes are dropped here; the callers read
  // the text again after the dialog closes.
  if (text.empty() || !ParseSizeList(text, &sizes, 255, true)) return true;
  const std::string explanation =
      "An invalid bitmap size has been entered into the dialog. All sizes must be between 1 and 255, and each size "
      "must be separated by a comma.";
  Alerts().AlertShow(static_cast<AlertFlags>(32), {}, "Cannot use bitmap sizes", &explanation, {});
  // The dialog stays open, so the bad entry is focused and selected, ready to be typed over.
  DlgSetFocusItem(item);
  DlgSetSelectItem(item);
  return false;
}

void BitmapSizesDialog(Obj font) {
  std::string text = FormatStrikeSizes(font);
  if (text.empty()) text = "12,24";
  // Opened before the first item is defined and closed after the last item is read.
  DialogScope scope;
  DItemDefineLabel(4);
  DItemDefineEditMax(kSizesItem, text, static_cast<int>(kSizeTextLimit));
  DItemDefineLabel(6);
  DItemDefineLabel(7);
  // Any result but 1 leaves the font untouched.
  if (DlgRunModal(kBitmapSizesTemplate, [] { return ValidateSizesItem(kSizesItem); }) != 1) return;
  const std::string sizes = SizeText(kSizesItem);
  // Declared after the dialog scope, so it is destroyed first: the normal cursor is back before
  // the description closes.
  BusyScope busy;
  ApplyBitmapSizes(sizes, font, true, &ConfirmDelete, nullptr);
  // The windows of deleted strikes close.
  BMWinCloseOrphans(TagDictKnown(font, tag::document) ? TagDictGet(font, tag::document) : nullptr);
}

void RecalcBitmapsDialog(Obj font, RecalcSettings* settings, bool keep) {
  if (!keep) *settings = RecalcSettings{};
  // The numbers choose radio items below, so a value out of range must not get through: glyphs 0
  // becomes 1, 9 becomes 4.
  settings->glyphs = static_cast<int16_t>(std::clamp<int>(settings->glyphs, 1, 4));
  settings->preserve = static_cast<int16_t>(std::clamp<int>(settings->preserve, 1, 2));
  DialogScope scope;
  DItemDefineLabel(4);
  DItemDefineEditMax(kSizesItem, FormatStrikeSizes(font), static_cast<int>(kSizeTextLimit));
  // Glyphs 1 to 4 are items 6 to 9 and preserve 1 to 2 are items 10 and 11, so glyphs 3 presses
  // item 8.
  DItemDefineRadios(6, 9, 5 + settings->glyphs);
  DItemDefineRadios(10, 11, 9 + settings->preserve);
  DItemDefineLabel(12);
  if (DlgRunModal(kRecalcBitmapsTemplate, [] { return ValidateSizesItem(kSizesItem); }) != 1) return;
  const std::string sizes = SizeText(kSizesItem);
  // The inverse of the mapping above: item 8 gives 8 - 5 = 3, and item 11 in the second group
  // gives 11 - 9 = 2.
  settings->glyphs = static_cast<int16_t>(std::clamp(DItemGetParamShort(6) - 5, 1, 4));
  settings->preserve = static_cast<int16_t>(std::clamp(DItemGetParamShort(10) - 9, 1, 2));
  // "Selected only": the characters selected in the font window.
  std::vector<int32_t> selected;
  // Without a selection list the vector stays empty; null entries are passed over. It is filled
  // whichever glyph choice was made.
  if (Obj list = CurrentCharSelection(); list && ObjectIsKindOf(list, kClass_MList))
    for (int32_t i = 0; i < MListSize(list); ++i)
      if (Obj ch = MListAt(list, i)) selected.push_back(TagDictGetLong(ch, tag::charNum));
  BusyScope busy;
  RecalcBitmaps(font, *settings, sizes, selected);
}

void InstallBitmapCommands() {
  SetMethod<sel::DoBitmapInfo_t>(kClass_VNView, &DoBitmapInfoMethod);
  SetMethod<sel::DoRecalcBitmaps_t>(kClass_VNView, &DoRecalcBitmapsMethod);
  // The present set is read, changed and written back, so the other dialogs in it are kept.
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.bitmapInfo = &BitmapSizesDialog;
  SetFontCommandDialogs(dialogs);
  BitmapDrawHooks hooks;
  hooks.bbox = [](Obj bitmap, FixRect* out) { BMGetBBox(bitmap, out, true, false); };
  // The rectangle passed in is ignored: with both rectangles null the whole bitmap is drawn at its
  // own box.
  hooks.toScreen = [](Obj bitmap, const FixRect&) { BMToScreen(bitmap, nullptr, nullptr); };
  SetBitmapDrawHooks(hooks);
}

}  // namespace kip
