// File > Preferences...: dialog 142 over record 47 on the described-dialog
// layer.
#include "kip/dialogs/preferences_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "kip/app/general_prefs.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/platform/draw_helpers.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/views/app_commands.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"

namespace kip {
namespace {

using Record = std::array<uint8_t, kGeneralPrefsSize>;

// Distances in the record are 16.16 fixed point: 0x10000 is 1.0, and a tenth is 65536 / 10 =
// 6553.6, rounded up to 6554.
constexpr int32_t kFix = 0x10000;
constexpr int32_t kFixTenth = 6554;
// One byte less than the field, which leaves room for the ending zero.
constexpr size_t kTextLimit = kGPPathSize - 1;
// Shared by both popups. Selections count from 1, so "None" is 2, the value DrawPointPreview
// compares with.
constexpr const char* kPointPopupList =
    "All\nNone\n%-%\nSelected points\nBezier Control Points (BCPs)\nSelected points and BCPs";
constexpr const char* kTitleModeList = "Font name\nFile name\nBoth";
// Name and pattern alternate between the bars. ChooseFile passes on the names alone, so each name
// has to carry its pattern in parentheses, where Qt looks for it.
constexpr const char* kCertificateFilter = "Certificate Files(*.spc;*.cer)|*.spc;*.cer|All Files (*.*)|*.*|";
constexpr const char* kKeyFilter = "Private Key Files(*.pvk)|*.pvk|All Files (*.*)|*.*|";

// The check boxes 42..47 and their point-display flags.
constexpr std::pair<int, uint16_t> kPointChecks[] = {{42, 0x1}, {43, 0x2}, {47, 0x4},
                                                     {44, 0x8}, {45, 0x400}, {46, 0x800}};

// Copies the bytes instead of casting the pointer, because an offset in the record needn't be
// aligned for T.
template <typename T>
T Get(const uint8_t* r, size_t at) {
  T v{};
  std::memcpy(&v, r + at, sizeof v);
  return v;
}
// T sets how many bytes are written, so it has to match the type Get uses for the same offset; a
// wider one would overwrite the neighbouring field.
template <typename T>
void Put(uint8_t* r, size_t at, T v) {
  std::memcpy(r + at, &v, sizeof v);
}

std::string Text(const uint8_t* r, size_t at) {
  return PrefsGetText(std::span<const uint8_t>(r + at, kGPPathSize));
}
void PutText(uint8_t* r, size_t at, std::string text) {
  if (text.size() > kTextLimit) text.resize(kTextLimit);
  // Drops everything from an embedded zero byte on, so the stored text has none inside it: "ab", a
  // zero and "cd" are stored as "ab".
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  PrefsSetText(std::span<uint8_t>(r + at, kGPPathSize), text);
}

// Erases a text's bytes before it goes (the password).
void Wipe(std::string& s) {
  // Writing through a volatile pointer keeps the compiler from leaving out the loop as a store
  // nobody reads. It has to run before clear(), which sets the size to 0.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// Takes the place of the file dialog when set; null means Qt's own dialog.
PrefsChooseFileRoutine gChooseFile = nullptr;

std::string ChooseFile(const char* filter) {
  if (gChooseFile) return gChooseFile(filter);
  // "Name(pattern)|pattern|..." pairs into Qt's ";;" filter list.
  QStringList parts = QString::fromUtf8(filter).split('|', Qt::SkipEmptyParts);
  QStringList filters;
  // The certificate filter splits into four parts, of which the loop takes 0 and 2, the names. A
  // last part without a partner is left out. Cancelling the dialog gives an empty path, which
  // Action takes as no change.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  return QFileDialog::getOpenFileName(nullptr, QString(), QString(), filters.join(";;")).toStdString();
}

// ---- the items of one tab from the record ----

void DefineTab(int tab, const uint8_t* r) {
  // Each preference appears in DefineTab, ShowTab and ReadItems, so a new one needs its line in
  // all three. The number limits given here are the same ones ReadItems clamps to and have to be
  // changed together.
  switch (tab) {
    case 1:
      DItemDefineCheck(kPrefItemVertical, r[kGPVerticalMetrics]);
      DItemDefineInteger(kPrefItemUndo, Get<uint16_t>(r, kGPUndoSteps), 1, 256);
      DItemDefineSpin(kPrefItemSpinUndo, kPrefItemUndo);
      DItemDefineCheck(kPrefItem95, r[kGPByte17]);
      DItemDefineCheck(kPrefItemAutosave, r[kGPAutosave]);
      DItemDefineInteger(kPrefItemAutosaveMinutes, Get<int32_t>(r, kGPAutosaveMinutes), 1, 1000);
      DItemDefineSpin(kPrefItemSpinMinutes, kPrefItemAutosaveMinutes);
      break;
    case 2:
      DItemDefineRadios(kPrefItemReencode, kPrefItemKeepEncoding,
                        r[kGPKeepEncoding] ? kPrefItemKeepEncoding : kPrefItemReencode);
      // The stored mode is an offset from the first of three consecutive buttons. A mode of 7 is
      // cut to 2 and selects the third.
      DItemDefineRadios(kPrefItemMetrics200, kPrefItemMetrics202,
                        kPrefItemMetrics200 + std::min<int>(Get<uint16_t>(r, kGPMetricsMode), 2));
      break;
    case 3:
      DItemDefineCheck(kPrefItemAntialias, r[kGPAntialias]);
      // Allows 0.1 to 1000 with two decimals; the value stays in fixed point throughout.
      DItemDefineFixedPlaces(kPrefItemNudge, Get<int32_t>(r, kGPNudge), kFixTenth, 1000 * kFix, 2);
      DItemDefineSpin(kPrefItemSpinNudge, kPrefItemNudge);
      DItemDefineFixedPlaces(kPrefItemSecond, Get<int32_t>(r, kGPSecondDistance), kFixTenth, 1000 * kFix, 2);
      DItemDefineSpin(kPrefItemSpinSecond, kPrefItemSecond);
      DItemDefineInteger(kPrefItemPick, Get<uint16_t>(r, kGPPickPixels), 1, 50);
      DItemDefineSpin(kPrefItemSpinPick, kPrefItemPick);
      DItemDefineRadios(kPrefItemEdit33, kPrefItemEdit34, Get<int32_t>(r, kGPEditRadio34) == 1 ? 34 : 33);
      // Stored values 0 to 2 stand for items 37 to 39; a stored -1 selects 37 and a stored 5
      // selects 39.
      DItemDefineRadios(kPrefItemEdit37, kPrefItemEdit39, 37 + std::clamp(Get<int32_t>(r, kGPEditRadio37), 0, 2));
      break;
    case 4: {
      const uint16_t flags = Get<uint16_t>(r, kGPPointFlags);
      // One flags word feeds these six boxes and the two popups below; ReadItems ORs the parts
      // together again.
      for (auto [item, bit] : kPointChecks) DItemDefineCheck(item, (flags & bit) ? 1 : 0);
      DItemDefineCheck(kPrefItemFeedback, r[kGPSelectionFeedback]);
      DItemDefinePopupText(kPrefItemPointsPopup, kPointPopupList, PointFlagsToPopup50(flags));
      DItemDefinePopupText(kPrefItemHandlesPopup, kPointPopupList, PointFlagsToPopup52(flags));
      break;
    }
    case 5:
      DItemDefineCheck(kPrefItemPalettes, r[kGPRememberPalettes]);
      DItemDefineCheck(kPrefItemInfoVisible, r[kGPInfoVisible]);
      DItemDefineCheck(kPrefItemDialogKeys, r[kGPDialogKeys]);
      DItemDefineCheck(kPrefItemKeepSettings, r[kGPKeepDialogSettings]);
      // The record counts title modes from 0 and the popup from 1, so a stored 0 shows "Font
      // name". ReadItems takes the 1 off again.
      DItemDefinePopupText(kPrefItemTitleMode, kTitleModeList, std::clamp(Get<int32_t>(r, kGPTitleMode), 0, 2) + 1);
      break;
    case 6:
      DItemDefineCheck(kPrefItemSign, r[kGPSignFonts]);
      DItemDefineEditMax(kPrefItemCertificate, Text(r, kGPCertificatePath), static_cast<int>(kTextLimit));
      DItemDefineButton(kPrefItemCertificateBrowse);
      DItemDefineEditMax(kPrefItemKey, Text(r, kGPKeyPath), static_cast<int>(kTextLimit));
      DItemDefineButton(kPrefItemKeyBrowse);
      DItemDefineRadios(kPrefItemAsk, kPrefItemStored, r[kGPAskPassword] ? kPrefItemAsk : kPrefItemStored);
      DItemDefineEditMax(kPrefItemPassword, Text(r, kGPPassword), static_cast<int>(kTextLimit));
      DItemDefineCheck(kPrefItemMask, r[kGPMaskPassword]);
      DItemDefineCheck(kPrefItemTimeStamp, r[kGPTimeStamp]);
      break;
    default:
      break;
  }
}

// Shows the record's values of one tab in its items (after "Restore
// defaults").
void ShowTab(int tab, const uint8_t* r) {
  auto radio = [](int item) { DItemSetRadio(item); };
  // Touches the items of this one tab, so what the user has typed on other tabs survives "Restore
  // defaults".
  switch (tab) {
    case 1:
      DItemSetCheck(kPrefItemVertical, r[kGPVerticalMetrics]);
      DItemSetValue(kPrefItemUndo, Get<uint16_t>(r, kGPUndoSteps));
      DItemSetCheck(kPrefItem95, r[kGPByte17]);
      DItemSetCheck(kPrefItemAutosave, r[kGPAutosave]);
      DItemSetValue(kPrefItemAutosaveMinutes, Get<int32_t>(r, kGPAutosaveMinutes));
      break;
    case 2:
      radio(r[kGPKeepEncoding] ? kPrefItemKeepEncoding : kPrefItemReencode);
      radio(kPrefItemMetrics200 + std::min<int>(Get<uint16_t>(r, kGPMetricsMode), 2));
      break;
    case 3:
      DItemSetCheck(kPrefItemAntialias, r[kGPAntialias]);
      DItemSetValue(kPrefItemNudge, Get<int32_t>(r, kGPNudge));
      DItemSetValue(kPrefItemSecond, Get<int32_t>(r, kGPSecondDistance));
      DItemSetValue(kPrefItemPick, Get<uint16_t>(r, kGPPickPixels));
      radio(Get<int32_t>(r, kGPEditRadio34) == 1 ? 34 : 33);
      radio(37 + std::clamp(Get<int32_t>(r, kGPEditRadio37), 0, 2));
      break;
    case 4: {
      const uint16_t flags = Get<uint16_t>(r, kGPPointFlags);
      for (auto [item, bit] : kPointChecks) DItemSetCheck(item, (flags & bit) ? 1 : 0);
      DItemSetCheck(kPrefItemFeedback, r[kGPSelectionFeedback]);
      DItemPopupSetSelection(kPrefItemPointsPopup, PointFlagsToPopup50(flags));
      DItemPopupSetSelection(kPrefItemHandlesPopup, PointFlagsToPopup52(flags));
      break;
    }
    case 5:
      DItemSetCheck(kPrefItemPalettes, r[kGPRememberPalettes]);
      DItemSetCheck(kPrefItemInfoVisible, r[kGPInfoVisible]);
      DItemSetCheck(kPrefItemDialogKeys, r[kGPDialogKeys]);
      DItemSetCheck(kPrefItemKeepSettings, r[kGPKeepDialogSettings]);
      DItemPopupSetSelection(kPrefItemTitleMode, std::clamp(Get<int32_t>(r, kGPTitleMode), 0, 2) + 1);
      break;
    case 6:
      DItemSetCheck(kPrefItemSign, r[kGPSignFonts]);
      DItemSetText(kPrefItemCertificate, Text(r, kGPCertificatePath));
      DItemSetText(kPrefItemKey, Text(r, kGPKeyPath));
      radio(r[kGPAskPassword] ? kPrefItemAsk : kPrefItemStored);
      DItemSetText(kPrefItemPassword, Text(r, kGPPassword));
      DItemSetCheck(kPrefItemMask, r[kGPMaskPassword]);
      DItemSetCheck(kPrefItemTimeStamp, r[kGPTimeStamp]);
      break;
    default:
      break;
  }
}

int32_t Number(int item) { return DItemGetEnteredValue(item); }

// The items into a record (PrefsReadDialog's reading on OK).
void ReadItems(uint8_t* r) {
  r[kGPVerticalMetrics] = DItemGetCheck(kPrefItemVertical) ? 1 : 0;
  // Clamping comes before the cast: 0 steps are stored as 1 and 70000 as 256, where a bare cast to
  // 16 bits would wrap to 4464.
  Put<uint16_t>(r, kGPUndoSteps, static_cast<uint16_t>(std::clamp(Number(kPrefItemUndo), 1, 256)));
  r[kGPByte17] = DItemGetCheck(kPrefItem95) ? 1 : 0;
  r[kGPAutosave] = DItemGetCheck(kPrefItemAutosave) ? 1 : 0;
  Put<int32_t>(r, kGPAutosaveMinutes, std::clamp(Number(kPrefItemAutosaveMinutes), 1, 1000));

  r[kGPKeepEncoding] = DItemGetCheck(kPrefItemKeepEncoding) ? 1 : 0;
  // Stays 0, the first choice, if none of the three buttons reports a check.
  int metrics = 0;
  for (int i = 0; i <= 2; ++i)
    if (DItemGetCheck(kPrefItemMetrics200 + i)) metrics = i;
  Put<uint16_t>(r, kGPMetricsMode, static_cast<uint16_t>(metrics));

  r[kGPAntialias] = DItemGetCheck(kPrefItemAntialias) ? 1 : 0;
  Put<int32_t>(r, kGPNudge, std::clamp(Number(kPrefItemNudge), kFixTenth, 1000 * kFix));
  Put<int32_t>(r, kGPSecondDistance, std::clamp(Number(kPrefItemSecond), kFixTenth, 1000 * kFix));
  Put<uint16_t>(r, kGPPickPixels, static_cast<uint16_t>(std::clamp(Number(kPrefItemPick), 1, 50)));
  Put<int32_t>(r, kGPEditRadio34, DItemGetCheck(kPrefItemEdit34) ? 1 : 0);
  // Starts at the third choice, unlike the metrics mode above, so that is what gets stored if no
  // button reports a check.
  int edit37 = 2;
  for (int i = 0; i <= 2; ++i)
    if (DItemGetCheck(kPrefItemEdit37 + i)) edit37 = i;
  Put<int32_t>(r, kGPEditRadio37, edit37);

  // Built from zero, so a bit that neither a check box nor a popup supplies is cleared by OK. With
  // only items 42 and 44 checked the loop gives 0x1 | 0x8 = 0x9, and the popups then add theirs.
  uint16_t flags = 0;
  for (auto [item, bit] : kPointChecks)
    if (DItemGetCheck(item)) flags |= bit;
  flags |= PointPopup50ToFlags(DItemPopupGetSelection(kPrefItemPointsPopup));
  flags |= PointPopup52ToFlags(DItemPopupGetSelection(kPrefItemHandlesPopup));
  Put<uint16_t>(r, kGPPointFlags, flags);
  r[kGPSelectionFeedback] = DItemGetCheck(kPrefItemFeedback) ? 1 : 0;

  r[kGPRememberPalettes] = DItemGetCheck(kPrefItemPalettes) ? 1 : 0;
  r[kGPInfoVisible] = DItemGetCheck(kPrefItemInfoVisible) ? 1 : 0;
  r[kGPDialogKeys] = DItemGetCheck(kPrefItemDialogKeys) ? 1 : 0;
  r[kGPKeepDialogSettings] = DItemGetCheck(kPrefItemKeepSettings) ? 1 : 0;
  // "Both" is selection 3 and is stored as 2; a selection of 0 would give -1 and is raised to 0.
  Put<int32_t>(r, kGPTitleMode, std::clamp(DItemPopupGetSelection(kPrefItemTitleMode) - 1, 0, 2));

  r[kGPSignFonts] = DItemGetCheck(kPrefItemSign) ? 1 : 0;
  PutText(r, kGPCertificatePath, DItemGetString(kPrefItemCertificate));
  PutText(r, kGPKeyPath, DItemGetString(kPrefItemKey));
  r[kGPMaskPassword] = DItemGetCheck(kPrefItemMask) ? 1 : 0;
  r[kGPTimeStamp] = DItemGetCheck(kPrefItemTimeStamp) ? 1 : 0;
  // The field is read only with the stored password chosen, so choosing "ask" writes an empty
  // password over an earlier one, whatever the field holds.
  std::string password = DItemGetCheck(kPrefItemStored) ? DItemGetString(kPrefItemPassword) : std::string();
  // The ask flag with "ask" chosen, and also when no password was typed.
  r[kGPAskPassword] = password.empty() ? 1 : 0;
  PutText(r, kGPPassword, password);
  // The local copy is cleared once its text is in the record.
  Wipe(password);
  // Remembers the open tab; RunPreferencesDialog reads it to open on the same one next time.
  Put<uint16_t>(r, kGPTab, static_cast<uint16_t>(std::clamp(DItemTabGetSelection(kPrefItemTabs), 1, kPrefsTabCount)));
}

// ---- the dialog's state while it runs ----

uint8_t* gRecord = nullptr;

// Enabling and showing that follow the items' states.
void Update() {
  // Runs at set-up and after each used event that reaches Action. It works everything out anew
  // from the items and keeps no state, so an extra call does no harm.
  const bool autosave = DItemGetCheck(kPrefItemAutosave) != 0;
  DItemEnable(kPrefItemAutosaveMinutes, autosave);
  DItemEnable(kPrefItemSpinMinutes, autosave);
  // The third metrics choice only with check 9; hiding it moves its
  // selection to the first.
  const bool vertical = DItemGetCheck(kPrefItemVertical) != 0;
  // Moved before the button is hidden; otherwise ReadItems would still find the third choice
  // checked and store mode 2 without the vertical metrics.
  if (!vertical && DItemGetCheck(kPrefItemMetrics202)) DItemSetRadio(kPrefItemMetrics200);
  DItemShow(kPrefItemMetrics202, vertical);
  // DSIG: everything under the signing check, the password only with the
  // stored password chosen; unchecking empties the password.
  const bool sign = DItemGetCheck(kPrefItemSign) != 0;
  // The range goes first so that the separate calls for the password and its mask box have the
  // last word; the other way round the range could enable them again while "ask" is chosen.
  DItemEnableRange(sign, 111, 121);
  const bool stored = sign && DItemGetCheck(kPrefItemStored) != 0;
  DItemEnable(kPrefItemPassword, stored);
  DItemEnable(kPrefItemMask, stored);
  // With the field empty, ReadItems stores no password and sets the ask flag.
  if (!sign) DItemSetText(kPrefItemPassword, std::string());
  // The preview reads the items themselves when it draws, so a redraw is enough to bring it up to
  // date.
  DItemRedraw(kPrefItemPreview);
}

// Sorts events into three kinds: the end empties the password field, set-up makes the first Update
// through the tab control, and use carries out the buttons and then updates. Items without a case
// of their own, such as the check boxes, need only that last Update.
void Action(int event, int item) {
  if (event == kDIEventEnd) {
    if (item == kPrefItemPassword || item == kPrefItemTabs) DItemSetText(kPrefItemPassword, std::string());
    return;
  }
  if (event == kDIEventSetup) {
    if (item == kPrefItemTabs) Update();
    return;
  }
  if (event != kDIEventUsed) return;
  switch (item) {
    case kPrefItemRestore: {
      // Works on the caller's record through gRecord, not on a copy, and then brings the tab's
      // items in line with it. The tab is clamped first, as both calls take a number from 1 to
      // kPrefsTabCount.
      const int tab = std::clamp(DItemTabGetSelection(kPrefItemTabs), 1, kPrefsTabCount);
      PrefsResetPage(tab, gRecord);
      ShowTab(tab, gRecord);
      break;
    }
    case kPrefItemCertificateBrowse:
    case kPrefItemKeyBrowse: {
      const std::string path = ChooseFile(item == kPrefItemCertificateBrowse ? kCertificateFilter : kKeyFilter);
      // An empty path means nothing was chosen, and the field keeps its text.
      if (!path.empty())
        DItemSetText(item == kPrefItemCertificateBrowse ? kPrefItemCertificate : kPrefItemKey, path);
      break;
    }
    default:
      break;
  }
  Update();
}

// ---- the Points tab's preview (item 53) ----

// The sample contour in its own units (y up, 1000 high): two corners and
// two curves, each curve with its two control points.
struct SamplePoint {
  double x, y;
  bool corner;
};
constexpr SamplePoint kSample[] = {{200, 80, true}, {200, 920, true}, {800, 500, false}};
// In drawing order: the first pair belongs to the curve from the second point to the third, the
// second pair to the curve from there back to the first.
constexpr double kSampleHandles[][2] = {{560, 920}, {800, 780}, {800, 220}, {560, 80}};

// Layers stacked as the check boxes ask, then the frame and the labels.
void DrawPointPreview(int, const DlgRect& box, void* context) {
  auto* p = static_cast<QPainter*>(context);
  // Without a painter, or in a box under 8 pixels either way, nothing is drawn.
  if (!p || box.width < 8 || box.height < 8) return;
  const bool numbers = DItemGetCheck(42) != 0, coords = DItemGetCheck(43) != 0, types = DItemGetCheck(44) != 0,
             directions = DItemGetCheck(45) != 0, starts = DItemGetCheck(46) != 0;
  const int none = 2;  // the popups' "None"
  // 0 only when both popups say "None". If just one of them does, points and handles are both
  // drawn.
  const int index = DItemPopupGetSelection(kPrefItemPointsPopup) == none &&
                            DItemPopupGetSelection(kPrefItemHandlesPopup) == none
                        ? 0
                        : 1;
  p->save();
  p->fillRect(QRect(box.x, box.y, box.width, box.height), Qt::white);
  // The 1000 units are fitted to 70% of the shorter side and centred, with y turned round because
  // the painter's y grows downwards. A box of 100 by 200 at the origin gives size 70, ox 15 and oy
  // 135, so (0, 0) lands at (15, 135) and (0, 1000) at (15, 65).
  const double size = std::min(box.width, box.height) * 0.7;
  const double ox = box.x + (box.width - size) / 2, oy = box.y + (box.height + size) / 2;
  auto at = [&](double x, double y) { return QPointF(ox + x * size / 1000, oy - y * size / 1000); };
  const QPointF a = at(kSample[0].x, kSample[0].y), b = at(kSample[1].x, kSample[1].y),
                c = at(kSample[2].x, kSample[2].y);
  const QPointF h[4] = {at(kSampleHandles[0][0], kSampleHandles[0][1]), at(kSampleHandles[1][0], kSampleHandles[1][1]),
                        at(kSampleHandles[2][0], kSampleHandles[2][1]), at(kSampleHandles[3][0], kSampleHandles[3][1])};
  // The path starts and ends at `a`, so the last curve closes it and no closing line is needed.
  QPainterPath contour(a);
  contour.lineTo(b);
  contour.cubicTo(h[0], h[1], c);
  contour.cubicTo(h[2], h[3], a);
  // The base: the contour; with points shown, its points and handles.
  p->setPen(QPen(Qt::black, 1));
  p->setBrush(Qt::NoBrush);
  p->drawPath(contour);
  // Half the side of a point's square; the other marks are multiples of it. Size 200 gives 5,
  // while 70 would give 1.75 and is raised to 2 so that the marks stay visible.
  const double m = std::max(2.0, size / 40);
  if (index == 1) {
    p->setPen(QPen(QColor(128, 128, 128), 1));
    p->drawLine(b, h[0]);
    p->drawLine(h[1], c);
    p->drawLine(c, h[2]);
    p->drawLine(h[3], a);
    for (const QPointF& q : h) p->drawEllipse(q, m * 0.7, m * 0.7);
    p->setPen(QPen(Qt::black, 1));
    for (const QPointF& q : {a, b, c}) p->drawRect(QRectF(q.x() - m, q.y() - m, 2 * m, 2 * m));
  }
  // Point types: corners as filled squares, curve points as filled circles.
  if (types) {
    p->setBrush(QColor(0, 0, 160));
    p->setPen(Qt::NoPen);
    for (const SamplePoint& s : kSample) {
      const QPointF q = at(s.x, s.y);
      if (s.corner)
        p->drawRect(QRectF(q.x() - m, q.y() - m, 2 * m, 2 * m));
      else
        p->drawEllipse(q, m, m);
    }
  }
  // Coordinates: a tick from each point towards its label.
  if (coords) {
    p->setPen(QPen(QColor(0, 128, 0), 1));
    for (const QPointF& q : {a, b, c}) p->drawLine(q, q + QPointF(m * 2, -m * 2));
  }
  // Numbers: a ring about each point, the start point's filled with start
  // points on; start points alone: a mark at the start.
  if (numbers) {
    p->setPen(QPen(QColor(160, 0, 0), 1));
    // The layer of point types leaves a filling brush behind, which would turn these rings into
    // discs.
    p->setBrush(Qt::NoBrush);
    for (const QPointF& q : {a, b, c}) p->drawEllipse(q, m * 1.8, m * 1.8);
    if (starts) {
      p->setBrush(QColor(160, 0, 0));
      p->drawEllipse(a, m * 1.8, m * 1.8);
    }
  } else if (starts) {
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(160, 0, 0));
    p->drawPolygon(QPolygonF({a + QPointF(-m * 2, m), a + QPointF(m * 2, m), a + QPointF(0, -m * 2.5)}));
  }
  // Directions: an arrow head halfway along every segment.
  if (directions) {
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(96, 0, 128));
    for (double t : {0.15, 0.45, 0.8}) {
      // t is a fraction of the length, but pointAtPercent takes the path's own parameter, which
      // doesn't advance evenly along a curve, so the length is converted first.
      const double at0 = contour.percentAtLength(contour.length() * t);
      const QPointF q = contour.pointAtPercent(at0);
      const double angle = contour.angleAtPercent(at0) * M_PI / 180;
      // Qt measures the angle counter-clockwise with y up, hence the minus before the sine. For
      // the straight line going up, 90 degrees gives d = (0, -1) and n = (1, 0): the tip lies
      // along d, and the two back corners lie on either side along n.
      const QPointF d(std::cos(angle), -std::sin(angle)), n(-d.y(), d.x());
      p->drawPolygon(QPolygonF({q + d * m * 2, q - d * m + n * m * 1.2, q - d * m - n * m * 1.2}));
    }
  }
  // The frame and the labels of the three points.
  p->setBrush(Qt::NoBrush);
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(QPen(QApplication::palette().color(QPalette::Button), 1));
  // A one-pixel pen covers one pixel more than the given width and height, so 1 is taken off each
  // to keep the frame inside the box.
  p->drawRect(QRect(box.x, box.y, box.width - 1, box.height - 1));
  QFont font = p->font();
  font.setPixelSize(11);
  p->setFont(font);
  p->setPen(Qt::black);
  for (int i = 0; i < 3; ++i) {
    std::string label;
    PointLabelText(EmScaleFromUser(DoubleToFixed(kSample[i].x)), EmScaleFromUser(DoubleToFixed(kSample[i].y)), 0, i,
                   numbers, coords, &label);
    // The label index counts from 0 here, and an empty label is skipped.
    if (label.empty() || (!numbers && !coords)) continue;
    // Up and right of its point, kept inside the frame whole.
    const QString text = QString::fromStdString(label);
    const QPointF q = at(kSample[i].x, kSample[i].y);
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    // In a box from 0 to 100 with a text 40 wide, a label that would start at 80 is moved back to
    // 100 - 2 - 40 = 58. When the text is wider than the box, the left margin of 2 wins.
    const double x = std::max<double>(box.x + 2, std::min(q.x() + m * 2.5, box.x + box.width - 2 - width));
    p->drawText(QPointF(x, q.y() - m * 2.5), text);
  }
  p->restore();
}

// Called by EachWindow for one window at a time. `resize` serves as a flag: its address being
// non-null counts, and the value behind it isn't read.
void InvalidateWindow(Obj window, void* resize) {
  Send<sel::WinInvalidate_t>(window);
  if (resize) Send<sel::MWinHasResized_t>(window);
}

// The preferences are saved only after OK; Cancel and a missing record both return false.
void RunFromMenu() {
  if (RunPreferencesDialog(PrefGetPtr(kRecGeneralPrefs))) SavePreferences();
}

}  // namespace

void SetPrefsChooseFileRoutine(PrefsChooseFileRoutine routine) { gChooseFile = routine; }

// `saved` is the record from before the dialog and `r` the one now in force. Comparing them limits
// which windows are redrawn, resized or retitled, while the autosave timer and the current font's
// fact are handled without a comparison.
void PrefsApplyChanges(const uint8_t* saved, const uint8_t* r) {
  if (Application* app = Application::Instance()) app->AutosaveTimerArm();
  const bool outlines = Get<uint16_t>(saved, kGPPointFlags) != Get<uint16_t>(r, kGPPointFlags) ||
                        saved[kGPAntialias] != r[kGPAntialias] ||
                        Get<uint16_t>(saved, kGPPickPixels) != Get<uint16_t>(r, kGPPickPixels) ||
                        saved[kGPVerticalMetrics] != r[kGPVerticalMetrics];
  // The windows only where the window classes are installed.
  const bool windows = ClassRespondsTo(kClass_VNWindow, sel::EachWindow);
  if (outlines && windows) EachWindow(kClass_OutlineWin, &InvalidateWindow, nullptr);
  if (Obj font = CurrentFont()) {
    Obj changed = InternMName("DictChanged");
    PostFact(changed, font);
    ObjectRelease(changed);
  }
  if (windows && saved[kGPVerticalMetrics] != r[kGPVerticalMetrics]) {
    static int resize = 1;
    // The metrics windows are told of a resize as well as redrawn, since the vertical setting has
    // changed.
    EachWindow(kClass_MetricsWin, &InvalidateWindow, &resize);
  }
  if (windows && Get<int32_t>(saved, kGPTitleMode) != Get<int32_t>(r, kGPTitleMode)) RetitleFontWindows();
}

// Three buffers are in play. `record` fills the items and takes "Restore defaults" at once;
// `edited` receives the items through ReadItems; `saved` puts the record back after Cancel or a
// failure and is the basis for comparison after OK. The return value is true only when the new
// values are in the record.
bool RunPreferencesDialog(uint8_t* record) {
  if (!record) return false;
  Record saved;
  std::memcpy(saved.data(), record, saved.size());
  Record edited = saved;
  gRecord = record;
  struct Reset {
    // A destructor does this so that the pointer to the caller's record is dropped on each way
    // out, the rethrown failure included.
    ~Reset() { gRecord = nullptr; }
  } reset;

  DlgBegin(1, 2);
  int closed = 2;
  try {
    FailFrame frame;
    DItemDefineButton(kPrefItemRestore);
    const int tab = std::clamp<int>(Get<uint16_t>(record, kGPTab), 1, kPrefsTabCount);
    DlgSetupTabControl(kPrefItemTabs, tab, "PrefsTabControl",
                       {200, 201, 202, 203, 204, 205});
    // Defines all tabs, not just the one that opens, because ReadItems later reads the items of
    // all of them.
    for (int t = 1; t <= kPrefsTabCount; ++t) DefineTab(t, record);
    DItemDefineDrawn(kPrefItemPreview, &DrawPointPreview);
    DItemSetAction(&Action, {kPrefItemVertical, kPrefItemAutosave, kPrefItemAutosaveMinutes, kPrefItemPreview,
                             kPrefItemSign, kPrefItemCertificateBrowse, kPrefItemKeyBrowse, kPrefItemAsk,
                             kPrefItemStored, kPrefItemMask, kPrefItemTimeStamp, kPrefItemRestore, kPrefItemTabs,
                             kPrefItemUndo, 42, 43, 44, 45, 46, kPrefItemPointsPopup, kPrefItemHandlesPopup,
                             kPrefItemPassword});
    for (int item : {kPrefItemTabs}) {
      DItemDesc d;
      if (DItemLookup(item, &d)) {
        // Only the tab control asks for its action at set-up. That one event gives Action its
        // first Update, without which the enabled and hidden items wouldn't match their check
        // boxes at the start.
        d.flags |= kDIActionAtSetup;
        DItemStore(d);
      }
    }
    // ReadItems fills `edited` and leaves the record alone, so the values count only if the dialog
    // closes with 1.
    closed = DlgRunModal(kPreferencesTemplate, [&] {
      ReadItems(edited.data());
      return true;
    });
    DItemSetText(kPrefItemPassword, std::string());
  } catch (const Failure&) {
    // Ends the dialog on the failure path in place of DlgEnd, and the record is put back before
    // the failure goes on to the caller.
    DlgCancelEnd();
    std::memcpy(record, saved.data(), saved.size());
    throw;
  }
  DlgEnd();
  if (closed != 1) {
    // Cancel leaves the record as it was, "Restore defaults" included.
    std::memcpy(record, saved.data(), saved.size());
    // Zeroed because the copy has a password field; the OK path does the same for both copies.
    std::memset(edited.data(), 0, edited.size());
    return false;
  }
  std::memcpy(record, edited.data(), edited.size());
  std::memset(edited.data(), 0, edited.size());
  // Comes before PrefsApplyChanges, so the windows are compared and updated against the checked
  // values.
  GeneralPrefsCheck(record, kGeneralPrefsSize);
  PrefsApplyChanges(saved.data(), record);
  std::memset(saved.data(), 0, saved.size());
  return true;
}

void InstallPreferencesDialog() { SetPreferencesRoutine(&RunFromMenu); }

}  // namespace kip
