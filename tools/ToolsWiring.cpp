#include "tools/ToolsWiring.h"

#include "Misc/Services.h"
#include "tools/ToolTable.h"
#include "tools/ToolsMapping.h"

void WireToolServices() {
  SetService(g_App.tools.initToolsTable, InitToolsTable);
  SetService(g_App.tools.loadToolsMapping, LoadToolsMapping);
  SetService(g_App.tools.loadTool, [](int32_t id, uint8_t flag) { LoadTool(id, flag); });
  // The hold animation set and subset of the tool's texts.
  SetService(g_App.tools.toolAnimation, [](int32_t id, int32_t* set, int32_t* subset) {
    const ToolDesc* t = FindTool(id);
    if (!t) return false;
    *set = t->i32(tool::HoldAnimationSet);
    *subset = t->i32(tool::HoldAnimationSubset);
    return true;
  });
  // The model slot and the primary shot's range.
  SetService(g_App.tools.toolModel, [](int32_t id, int32_t* model, float* range) {
    const ToolDesc* t = FindTool(id);
    if (!t) return false;
    *model = t->modelSlot;
    *range = float(t->i32(tool::PrimaryShot + tool::ShotRange));
    return true;
  });
  SetService(g_App.tools.toolZooms, [](int32_t id) {
    const ToolDesc* t = FindTool(id);
    return t && t->u8(tool::Zoomable) != 0;
  });
  // The entities' "activatetool" command names its tool.
  SetService(g_App.tools.toolIdByName, [](const std::string& name) { return GetToolId(name); });
}
