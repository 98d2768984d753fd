#include "PhysX/DebugQueues.h"


namespace {
std::vector<DebugQueuedLine> g_lines;
std::vector<DebugQueuedText> g_texts;
}  // namespace

void drawVector(const Vec3& o, const Vec3& d, float length, uint32_t colour) {
  g_lines.push_back({o, Vec3(o.x + d.x * length, o.y + d.y * length, o.z + d.z * length), colour});
}

void drawVector2Point(const Vec3& from, const Vec3& to, uint32_t colour) { g_lines.push_back({from, to, colour}); }

void drawScriptText(const std::string& text, const Vec3& position, uint32_t colour, bool is3D) {
  if (g_ScriptDebugMode != 3) return;
  drawScriptText2(text, position, colour, is3D);
}

void drawScriptText2(const std::string& text, const Vec3& position, uint32_t colour, bool is3D) {
  g_texts.push_back({uint8_t(is3D ? 1 : 0), position, text, colour});
}

const std::vector<DebugQueuedLine>& DebugLineQueue() { return g_lines; }
const std::vector<DebugQueuedText>& DebugTextQueue() { return g_texts; }

void FlushDebugTexts(bool drawingOn, DebugQueueSink* sink) {
  if (drawingOn && sink) {
    sink->drawTexts(g_texts);
    sink->drawLines(g_lines);
  }
  g_texts.clear();
  g_lines.clear();
}
