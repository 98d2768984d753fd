#pragma once
// The one queue of developer texts and lines of a frame: the renderer's debug
// drawing and the script functions push into it, the frame renderer flushes it
// once per frame (drawn or not).
#include <cstdint>
#include <string>
#include <vector>

struct DebugText {
  int32_t inWorld;  // 0: (x, y) in pixels; otherwise a world position to project
  float position[3];
  int32_t size;     // given by the pusher, not used when drawing
  std::string text;
  uint32_t colour;  // packed ARGB
};

struct DebugLine {
  float from[3], to[3];
  uint32_t colour;
};

void QueueDebugText(const DebugText& text);
void QueueDebugLine(const DebugLine& line);
const std::vector<DebugText>& QueuedDebugTexts();
const std::vector<DebugLine>& QueuedDebugLines();
// Empties both queues without drawing them.
void DropDebugQueues();
