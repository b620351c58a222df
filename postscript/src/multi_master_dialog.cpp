// The Multiple Master dialog (template 135) on the described-dialog layer.
#include <string>
#include <vector>

#include "kip/postscript/multi_master.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

constexpr int kTemplate = 135;
enum : int {  // items
  kSetParameters = 5, kLoadFile = 6, kDimensions = 7, kLoadLabel = 8, kFileText = 9, kBrowse = 10,
  kAxisType0 = 11, kAxisType1 = 12, kFrom0 = 13, kTo0 = 14, kFrom1 = 15, kTo1 = 16, kMaster0 = 17,
  kInsertPoints = 21, kCorrectDirection = 22, kAxisLabel0 = 27, kAxisText0 = 28, kAxisLabel1 = 29,
  kAxisText1 = 30, kDimLabel = 32, kDimUnit = 33, kIntro = 34, kGridFirst = 35, kGridLast = 49
};
const char kAxisTypes[] = "Other...\n%-%\nWeight\nWidth\nOptical\n%-%\n";
const char kDimensionList[] = "1\n2\n3\n4\n";

struct RunState {
  std::vector<MMFontChoice> fonts;
  std::string file;
  MMBrowseRoutine browse = nullptr;
  int axisType[2] = {3, 4};
};
RunState& State() {
  static RunState state;
  return state;
}
// The masters chosen at the last OK, by list name.
std::string& Remembered(int popup) {
  static std::string names[4];
  return names[popup - kMaster0];
}

std::string PopupList() {
  std::string t = "--Select font--\n%-%\n";
  for (const MMFontChoice& f : State().fonts) {
    std::string n = f.name.empty() ? " " : f.name;
    for (char& c : n)
      if (c == '\n' || c == '\r' || c == '|') c = ' ';
    t += n + "\n";
  }
  return t;
}

bool Manual() { return DItemGetParamShort(kSetParameters) == kSetParameters && DItemPopupGetSelection(kDimensions) <= 2; }
int Dimensions() { return DItemPopupGetSelection(kDimensions); }

void UpdateAxisText(int axis) {
  const int a = kMaster0 + 2 * axis, b = a + 1;
  const int label = axis == 0 ? kAxisLabel0 : kAxisLabel1, text = axis == 0 ? kAxisText0 : kAxisText1;
  const bool chosen = DItemPopupGetSelection(a) > 2 && DItemPopupGetSelection(b) > 2;
  DItemSetText(text, chosen ? DItemPopupGetItemText(a, -1) + " to " + DItemPopupGetItemText(b, -1) : "--");
  DItemEnable(label, chosen);
  DItemEnable(text, chosen);
}

void Update() {
  const bool setParameters = DItemGetParamShort(kSetParameters) == kSetParameters;
  const bool manual = Manual();
  for (int item : {kDimensions, kDimLabel, kDimUnit}) DItemShow(item, setParameters);
  DItemShowRange(manual, kAxisType0, kAxisText1);
  DItemShowRange(manual, kIntro, kGridLast);
  DItemShowRange(!manual, kLoadLabel, kBrowse);
  if (manual && Dimensions() == 1) {
    for (int item : {int{kAxisType1}, int{kAxisLabel1}, int{kAxisText1}, int{kFrom1}, int{kTo1}, kMaster0 + 2, kMaster0 + 3})
      DItemShow(item, false);
    DItemShowRange(false, 39, 42);
    DItemShowRange(false, 47, 49);
  }
  bool ok = !State().file.empty();
  if (manual) {
    ok = true;
    for (int p = 0; p < 2 * Dimensions(); ++p) ok = ok && DItemPopupGetSelection(kMaster0 + p) > 2;
  }
  DItemEnable(1, ok);
  UpdateAxisText(0);
  UpdateAxisText(1);
}

void Action(int event, int item) {
  RunState& s = State();
  if (event == kDIEventSetup) {
    if (item == kMaster0) {
      for (int p = kMaster0; p < kMaster0 + 4; ++p) {
        for (size_t i = 0; i < s.fonts.size(); ++i)
          if (!Remembered(p).empty() && s.fonts[i].name == Remembered(p))
            DItemPopupSetSelection(p, static_cast<int>(i) + 3);
      }
      Update();
    }
    return;
  }
  if (event != kDIEventUsed) return;
  if (item == kBrowse) {
    const std::string chosen = s.browse ? s.browse() : std::string();
    if (!chosen.empty()) {
      s.file = chosen;
      DItemSetText(kFileText, chosen);
    }
  } else if (item == kAxisType0 || item == kAxisType1) {
    const int axis = item - kAxisType0;
    const int entry = DItemPopupGetSelection(item);
    // Weight, Width and Optical; the entries that are no type keep the
    // remembered one.
    if (entry >= 3 && entry <= 5) {
      s.axisType[axis] = entry;
    } else {
      DItemPopupSetSelection(item, s.axisType[axis]);
    }
    return;
  }
  Update();
}

MMDialogSettings& Settings() {
  static MMDialogSettings settings;
  return settings;
}

}  // namespace

void MMDialogSettingsInit(MMDialogSettings* s) { *s = MMDialogSettings{}; }

MMDialogSettings& MMCurrentDialogSettings() { return Settings(); }

bool MultiMasterRun(const std::vector<MMFontChoice>& fonts, bool keep, MMBrowseRoutine browse) {
  RunState& s = State();
  s.fonts = fonts;
  s.file.clear();
  s.browse = browse;
  struct Release {
    ~Release() {
      State().fonts.clear();
      State().file.clear();
    }
  } release;
  MMDialogSettings& set = Settings();
  if (!keep) MMDialogSettingsInit(&set);
  s.axisType[0] = set.axisType[0];
  s.axisType[1] = set.axisType[1];
  DlgBegin();
  int closed = 2;
  MMBuildRequest request;
  try {
    FailFrame frame;
    DItemDefineRadios(kSetParameters, kLoadFile, set.source == kLoadFile ? kLoadFile : kSetParameters);
    DItemDefinePopupText(kDimensions, kDimensionList, set.dimensions);
    DItemDefineLabel(kFileText);
    DItemDefineButton(kBrowse);
    DItemDefinePopupText(kAxisType0, kAxisTypes, set.axisType[0]);
    DItemDefinePopupText(kAxisType1, kAxisTypes, set.axisType[1]);
    DItemDefineLabel(kAxisText0);
    DItemDefineLabel(kAxisText1);
    DItemDefineLabel(kAxisLabel0);
    DItemDefineLabel(kAxisLabel1);
    DItemDefineInteger(kFrom0, set.range0[0], 0, 30000);
    DItemDefineInteger(kTo0, set.range0[1], 0, 30000);
    DItemDefineInteger(kFrom1, set.range1[0], 0, 30000);
    DItemDefineInteger(kTo1, set.range1[1], 0, 30000);
    const std::string list = PopupList();
    for (int p = kMaster0; p < kMaster0 + 4; ++p) DItemDefinePopupText(p, list, 1);
    DItemDefineCheck(kInsertPoints, set.insertPoints);
    DItemDefineCheck(kCorrectDirection, set.correctDirection);
    DItemSetAction(&Action, {kSetParameters, kLoadFile, kDimensions, kBrowse, kAxisType0, kAxisType1, kFrom0, kTo0,
                             kFrom1, kTo1, kMaster0, kMaster0 + 1, kMaster0 + 2, kMaster0 + 3});
    DItemDesc d;
    if (DItemLookup(kMaster0, &d)) {
      d.flags |= kDIActionAtSetup;
      DItemStore(d);
    }
    DlgCurSetAccel({{"Ctrl+F", 11}});
    closed = DlgRunModal(kTemplate);
    if (closed == 1) {
      set.source = static_cast<int16_t>(DItemGetParamShort(kSetParameters) == kLoadFile ? kLoadFile : kSetParameters);
      set.dimensions = static_cast<int16_t>(DItemPopupGetSelection(kDimensions));
      set.axisType[0] = static_cast<int16_t>(s.axisType[0]);
      set.axisType[1] = static_cast<int16_t>(s.axisType[1]);
      set.range0[0] = static_cast<int16_t>(DItemGetValue(kFrom0));
      set.range0[1] = static_cast<int16_t>(DItemGetValue(kTo0));
      set.range1[0] = static_cast<int16_t>(DItemGetValue(kFrom1));
      set.range1[1] = static_cast<int16_t>(DItemGetValue(kTo1));
      set.insertPoints = DItemGetCheck(kInsertPoints) ? 1 : 0;
      set.correctDirection = DItemGetCheck(kCorrectDirection) ? 1 : 0;
      request.dimensions = set.dimensions;
      for (int a = 0; a < 2; ++a) request.axes[a] = MMBuiltInAxisTexts(s.axisType[a]);
      request.from[0] = set.range0[0];
      request.to[0] = set.range0[1];
      request.from[1] = set.range1[0];
      request.to[1] = set.range1[1];
      for (int p = 0; p < 4; ++p) {
        const int sel = DItemPopupGetSelection(kMaster0 + p);
        const size_t i = sel > 2 ? static_cast<size_t>(sel - 3) : s.fonts.size();
        if (i >= s.fonts.size()) continue;
        request.masters[p] = s.fonts[i].font;
        request.masterNames[p] = s.fonts[i].name;
        Remembered(kMaster0 + p) = s.fonts[i].name;
      }
      request.insertPoints = set.insertPoints;
      request.correctDirection = set.correctDirection;
    }
  } catch (const Failure&) {
    DlgEnd();
    throw;
  }
  DlgEnd();
  if (closed != 1) return false;
  if (!s.file.empty()) {
    bool flags = false;
    MMLoadSetup(s.file, &flags);
    set.insertPoints = set.correctDirection = flags ? 1 : 0;
  } else if (set.source == kSetParameters && set.dimensions <= 2) {
    MMBuildSetup(request);
  }
  return true;
}

}  // namespace kip
