// The tool singletons and the start-up initialisers of the tools.
#include <cstring>
#include <mutex>

#include "kip/app/preferences.h"

#include "kip/app/class_setup.h"
#include "kip/platform/application.h"
#include "kip/platform/cursor.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/mstring.h"
#include "kip/tools/construction.h"
#include "kip/tools/metric_tool.h"
#include "kip/tools/palettes.h"
#include "kip/tools/tools.h"
#include "kip/app/general_prefs.h"
#include "kip/views/document_window.h"
#include "kip/views/layer_window.h"
#include "tool_internal.h"

namespace kip {
namespace {

// Names the views compare by identity, kept for the run.
void InternTrackNames() {
  static bool done = false;
  if (done) return;
  for (const char* n : {"TrackBegin", "TrackMoved", "TrackEnd", "TrackUp", "CharSelection"}) InternMName(n);
  done = true;
}

void MakeOne(int32_t id, ClassIndex cls, const char* cursor) {
  if (ToolOfId(id)) return;
  Obj tool = ObjectRetain(NewToolOf(cls, FindMCursorNamed(cursor)));
  SetToolOfId(id, tool);  // one reference kept for the run
}

}  // namespace

void MakeToolSingletons() {
  InstallToolClasses();
  MakeOne(kToolIdSelect, kClass_SelectTool, "arrow");
  MakeOne(kToolIdKnife, kClass_KnifeTool, "chainsaw");
  MakeConstructionTools();
  MakeMetricTool();
}

void SetToolPreferenceDefaults(uint8_t* record, size_t size) { GeneralPrefsDefaults(record, size); }

// The outline palette's grid size in pixels.
static void OutlinePaletteSize(int* width, int* height) {
  uint16_t rows = 0, columns = 0;
  ToolPaletteResGetGrid(128, &rows, &columns);
  ToolWinSizeForGrid(rows, columns, width, height);
}

// Record 23: the tool palette left of the main frame's top-left corner.
static void SetToolPalettePositionDefaults(uint8_t* record, size_t size) {
  if (!record || size < 8) return;
  int width = 0, height = 0;
  OutlinePaletteSize(&width, &height);
  PrefsPutField<Fixed>(record, 0, -FixedFromInt(width));
  PrefsPutField<Fixed>(record, 4, 0);
}

// Record 6 (made after record 23): the layers palette below the tool
// palette.
static void SetLayerPalettePositionDefaults(uint8_t* record, size_t size) {
  const uint8_t* tool = PrefGetPtr(kToolPalettePlaceRecord);
  if (!record || size < 8 || !tool) return;
  int width = 0, height = 0;
  OutlinePaletteSize(&width, &height);
  LayerPaletteDefaultPosition(record, width, height, PrefsField<Fixed>(tool, 4));
}

void RegisterToolInitializers() {
  // Where the palettes open while positions are not remembered: one
  // column beside the frame's left edge, the tool palette at the top and
  // the layers palette under it (off the document windows' drawings).
  {
    uint8_t tool[8] = {0};
    SetToolPalettePositionDefaults(tool, sizeof tool);
    int width = 0, height = 0;
    OutlinePaletteSize(&width, &height);
    SetPaletteDefaultOffset(kToolPalettePlaceRecord, PrefsField<Fixed>(tool, 0), PrefsField<Fixed>(tool, 4));
    SetPaletteDefaultOffset(kLayerPalettePlaceRecord, PrefsField<Fixed>(tool, 0),
                            PrefsField<Fixed>(tool, 4) - FixedFromInt(height + 8));
  }
  SetPrefsRecordDefaults(kToolPalettePlaceRecord, &SetToolPalettePositionDefaults);
  SetPrefsRecordDefaults(kLayerPalettePlaceRecord, &SetLayerPalettePositionDefaults);
  RegisterClassInitializer(37, "Tool", [] {
    InternTrackNames();
    InstallToolClasses();
  });
  RegisterClassInitializer(132, "ToolView", &InstallPaletteClasses);
  RegisterClassInitializer(215, "SelectTool", [] { MakeOne(kToolIdSelect, kClass_SelectTool, "arrow"); });
  RegisterClassInitializer(222, "KnifeTool", [] { MakeOne(kToolIdKnife, kClass_KnifeTool, "chainsaw"); });
  RegisterConstructionInitializers();
  // After the classes: both palettes, the select tool made current.
  RegisterClassInitializer(1040, "tool windows", [] {
    MakeToolSingletons();
    NewToolWindows();
  });
}

}  // namespace kip
