#pragma once
// The script functions that queue developer lines and texts. They go into the
// one debug queue of the core (Misc/DebugQueue.h), which the renderer's frame
// flushes once per frame, drawn or not, so that nothing piles up.
#include <cstdint>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Misc/SharedState.h"  // g_ScriptDebugMode

struct DebugQueuedLine {
  Vec3 from, to;
  uint32_t colour;  // packed ARGB
};

struct DebugQueuedText {
  uint8_t is3D;
  Vec3 position;
  std::string text;
  uint32_t colour;
};

// The debug mode (the console variable "debug", `g_ScriptDebugMode` in
// Misc/SharedState.h); script texts show in mode 3.

// Script functions.
void drawVector(const Vec3& origin, const Vec3& direction, float length, uint32_t colour);
void drawVector2Point(const Vec3& from, const Vec3& to, uint32_t colour);
// Queues only while the debug mode is 3.
void drawScriptText(const std::string& text, const Vec3& position, uint32_t colour, bool is3D);
void drawScriptText2(const std::string& text, const Vec3& position, uint32_t colour, bool is3D);

// What the one queue holds now.
std::vector<DebugQueuedLine> DebugLineQueue();
std::vector<DebugQueuedText> DebugTextQueue();

// The renderer's side of the flush: draws one frame's texts and lines.
class DebugQueueSink {
 public:
  virtual ~DebugQueueSink() = default;
  virtual void drawTexts(const std::vector<DebugQueuedText>& texts) = 0;
  virtual void drawLines(const std::vector<DebugQueuedLine>& lines) = 0;
};

// Hands the queues to the sink while drawing is on (texts first, then lines) and
// empties them in every case.
void FlushDebugTexts(bool drawingOn, DebugQueueSink* sink);
