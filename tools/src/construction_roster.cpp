// The singletons of the construction tools and their class initialisers.
#include <mutex>

#include "construction_internal.h"
#include "kip/app/class_setup.h"
#include "kip/platform/cursor.h"
#include "kip/tools/tools.h"
#include "kip/views/tool_protocol.h"

namespace kip {
namespace {

// If the id already has a tool, that one is answered and cls and cursor are ignored, so repeated
// calls never make a second singleton.
Obj MakeTool(int32_t id, ClassIndex cls, const char* cursor) {
  if (Obj t = ToolOfId(id)) return t;
  Obj tool = ObjectRetain(NewToolOf(cls, FindMCursorNamed(cursor)));
  SetToolOfId(id, tool);  // one reference kept for the run
  return tool;
}

// The four point tools differ in their class and in this word. Both fields are written even when
// MakeTool found an existing tool, so another call puts its kind back to -1.
void MakePointTool(int32_t id, ClassIndex cls, uint16_t word) {
  Obj t = MakeTool(id, cls, "cross");
  SetField<uint16_t>(t->data, tools_detail::kPtWord, word);
  SetField<int32_t>(t->data, tools_detail::kPtKind, -1);
}

// Both magnifiers are of one class; the byte at kMagZoomIn and the cursor tell them apart.
void MakeMagnifiers() {
  Obj plus = MakeTool(kToolIdMagnifyPlus, kClass_MagnifyTool, "MagnifyPlus");
  SetField<uint8_t>(plus->data, tools_detail::kMagZoomIn, 1);
  Obj minus = MakeTool(kToolIdMagnifyMinus, kClass_MagnifyTool, "MagnifyMinus");
  SetField<uint8_t>(minus->data, tools_detail::kMagZoomIn, 0);
  FindMCursorNamed("MagnifyEmpty");
}

void MakeArc() {
  Obj t = MakeTool(kToolIdArc, kClass_ArcTool, "cross");
  // The bit is added to the flags the tool already has, so the others survive and a second call
  // changes nothing.
  Send<sel::ToolSetFlags_t>(t, Send<sel::ToolGetFlags_t>(t) | 0x100);  // Alt flips, never centres
}

}  // namespace

// May be called from any initialiser, as the work is done once and concurrent callers wait for it.
// The base tool classes are installed first, before the tools that build on them.
void InstallConstructionTools() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallToolClasses();
    tools_detail::RegisterConstructionPrefsDefaults();
    tools_detail::InstallPointTools();
    tools_detail::InstallXformTools();
    tools_detail::InstallViewTools();
    tools_detail::InstallShapeTools();
    tools_detail::InstallDizezevoTool();
  });
}

// Makes the whole set in one go, while InitOne makes the tools of a single class. Both look the id
// up before making anything, so the two ways can be mixed in any order. A tool added here also
// needs its case in InitOne and its line in RegisterConstructionInitializers.
void MakeConstructionTools() {
  InstallConstructionTools();
  tools_detail::InstallPressureKeys();
  MakePointTool(kToolIdPen, kClass_PenTool, kWordPen);
  MakePointTool(kToolIdCurve, kClass_CurveTool, kWordCurve);
  MakePointTool(kToolIdCorner, kClass_CornerTool, kWordCorner);
  MakePointTool(kToolIdConnector, kClass_ConnectorTool, kWordTangent);
  MakeTool(kToolIdRotate, kClass_RotateTool, "star");
  MakeTool(kToolIdReflect, kClass_ReflectTool, "star");
  MakeTool(kToolIdScale, kClass_ScaleTool, "star");
  MakeTool(kToolIdShear, kClass_ShearTool, "star");
  MakeTool(kToolIdPerspective, kClass_Rotate3DTool, "star");
  MakeTool(kToolIdLine, kClass_LineTool, "cross");
  MakeTool(kToolIdRect, kClass_RCRectTool, "cross");
  MakeTool(kToolIdOval, kClass_OvalTool, "cross");
  MakeArc();
  MakeTool(kToolIdHand, kClass_HandTool, "Hand");
  MakeMagnifiers();
  MakeTool(kToolIdDizezevo, kClass_DizezevoTool, "cross");
  MakeTool(kToolIdNGon, kClass_NGonTool, "cross");
  MakeTool(kToolIdRuler, kClass_RulerTool, "Ruler");
}

namespace {
// cls is the class number given at registration. A number without a case makes nothing and reports
// nothing.
void InitOne(int cls) {
  switch (cls) {
    case 218: MakePointTool(kToolIdPen, kClass_PenTool, kWordPen); break;
    case 219: MakePointTool(kToolIdCurve, kClass_CurveTool, kWordCurve); break;
    case 220: MakePointTool(kToolIdCorner, kClass_CornerTool, kWordCorner); break;
    case 221: MakePointTool(kToolIdConnector, kClass_ConnectorTool, kWordTangent); break;
    case 224: MakeTool(kToolIdRotate, kClass_RotateTool, "star"); break;
    case 225: MakeTool(kToolIdReflect, kClass_ReflectTool, "star"); break;
    case 226: MakeTool(kToolIdScale, kClass_ScaleTool, "star"); break;
    case 227: MakeTool(kToolIdShear, kClass_ShearTool, "star"); break;
    case 229: MakeTool(kToolIdPerspective, kClass_Rotate3DTool, "star"); break;
    case 231: MakeTool(kToolIdLine, kClass_LineTool, "cross"); break;
    case 232: MakeTool(kToolIdRect, kClass_RCRectTool, "cross"); break;
    case 233: MakeTool(kToolIdOval, kClass_OvalTool, "cross"); break;
    case 234: MakeArc(); break;
    case 235: MakeTool(kToolIdHand, kClass_HandTool, "Hand"); break;
    // One class but two singletons, so this single initialiser makes both.
    case 236: MakeMagnifiers(); break;
    // The pressure keys are not part of InstallConstructionTools, so this case installs them
    // itself before making its tool.
    case 237:
      tools_detail::InstallPressureKeys();
      MakeTool(kToolIdDizezevo, kClass_DizezevoTool, "cross");
      break;
    case 238: MakeTool(kToolIdNGon, kClass_NGonTool, "cross"); break;
    case 239: MakeTool(kToolIdRuler, kClass_RulerTool, "Ruler"); break;
    default: break;
  }
}
// An initialiser is registered as a plain function without arguments, so the class number is built
// in as C. Each one installs the methods first, which lets the initialisers run in any order.
template <int C>
void Init() {
  InstallConstructionTools();
  InitOne(C);
}
}  // namespace

// The number appears twice in each line and once more as a case in InitOne, and all three must
// agree. If the template argument differs, another class's tool is made, or none at all.
// KnifeTool, 222, is absent because RegisterToolInitializers takes care of it.
void RegisterConstructionInitializers() {
  RegisterClassInitializer(218, "PenTool", &Init<218>);
  RegisterClassInitializer(219, "CurveTool", &Init<219>);
  RegisterClassInitializer(220, "CornerTool", &Init<220>);
  RegisterClassInitializer(221, "ConnectorTool", &Init<221>);
  RegisterClassInitializer(224, "RotateTool", &Init<224>);
  RegisterClassInitializer(225, "ReflectTool", &Init<225>);
  RegisterClassInitializer(226, "ScaleTool", &Init<226>);
  RegisterClassInitializer(227, "ShearTool", &Init<227>);
  RegisterClassInitializer(229, "Rotate3DTool", &Init<229>);
  RegisterClassInitializer(231, "LineTool", &Init<231>);
  RegisterClassInitializer(232, "RCRectTool", &Init<232>);
  RegisterClassInitializer(233, "OvalTool", &Init<233>);
  RegisterClassInitializer(234, "ArcTool", &Init<234>);
  RegisterClassInitializer(235, "HandTool", &Init<235>);
  RegisterClassInitializer(236, "MagnifyTool", &Init<236>);
  RegisterClassInitializer(237, "DizezevoTool", &Init<237>);
  RegisterClassInitializer(238, "NGonTool", &Init<238>);
  RegisterClassInitializer(239, "RulerTool", &Init<239>);
}

}  // namespace kip
