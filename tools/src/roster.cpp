// The tool singletons and the start-up initialisers of the tools.
#include <mutex>

#include "kip/app/class_setup.h"
#include "kip/platform/application.h"
#include "kip/platform/cursor.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/mstring.h"
#include "kip/tools/palettes.h"
#include "kip/tools/tools.h"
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
}

void RegisterToolInitializers() {
  RegisterClassInitializer(37, "Tool", [] {
    InternTrackNames();
    InstallToolClasses();
  });
  RegisterClassInitializer(132, "ToolView", &InstallPaletteClasses);
  RegisterClassInitializer(215, "SelectTool", [] { MakeOne(kToolIdSelect, kClass_SelectTool, "arrow"); });
  RegisterClassInitializer(222, "KnifeTool", [] { MakeOne(kToolIdKnife, kClass_KnifeTool, "chainsaw"); });
  // After the classes: both palettes, the select tool made current.
  RegisterClassInitializer(1040, "tool windows", [] {
    MakeToolSingletons();
    NewToolWindows();
  });
}

}  // namespace kip
