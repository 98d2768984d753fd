/*
 * Turns the script functions' vectors into entries of the shared debug queue, and copies that
 * queue back into this layer's own types for the sink that draws it.
 */
#include "PhysX/DebugQueues.h"

#include "Misc/DebugQueue.h"

// The script functions push into the renderer's one debug queue.

void drawVector(const Vec3& o, const Vec3& d, float length, uint32_t colour) {
  // The direction is not normalised: (0, 2, 0) with length 3 ends 6 units away.
  QueueDebugLine({{o.x, o.y, o.z}, {o.x + d.x * length, o.y + d.y * length, o.z + d.z * length}, colour});
}

void drawVector2Point(const Vec3& from, const Vec3& to, uint32_t colour) {
  QueueDebugLine({{from.x, from.y, from.z}, {to.x, to.y, to.z}, colour});
}

void drawScriptText(const std::string& text, const Vec3& position, uint32_t colour, bool is3D) {
  // The mode is tested only here; drawScriptText2() queues in every mode.
  if (g_ScriptDebugMode != 3) return;
  drawScriptText2(text, position, colour, is3D);
}

void drawScriptText2(const std::string& text, const Vec3& position, uint32_t colour, bool is3D) {
  QueueDebugText({is3D ? 1 : 0, {position.x, position.y, position.z}, 0, text, colour});
}

// Returns a copy and leaves the queue as it is.
std::vector<DebugQueuedLine> DebugLineQueue() {
  std::vector<DebugQueuedLine> out;
  for (const DebugLine& l : QueuedDebugLines())
    out.push_back({Vec3(l.from[0], l.from[1], l.from[2]), Vec3(l.to[0], l.to[1], l.to[2]), l.colour});
  return out;
}

std::vector<DebugQueuedText> DebugTextQueue() {
  std::vector<DebugQueuedText> out;
  for (const DebugText& t : QueuedDebugTexts())
    out.push_back({uint8_t(t.inWorld ? 1 : 0), Vec3(t.position[0], t.position[1], t.position[2]), t.text, t.colour});
  return out;
}

void FlushDebugTexts(bool drawingOn, DebugQueueSink* sink) {
  if (drawingOn && sink) {
    sink->drawTexts(DebugTextQueue());
    sink->drawLines(DebugLineQueue());
  }
  // Runs even without a sink or with drawing off, or entries would pile up from frame to frame.
  DropDebugQueues();
}
