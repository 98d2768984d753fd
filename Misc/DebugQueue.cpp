// The one queue of developer texts and lines of a frame.
#include "Misc/DebugQueue.h"

namespace {
std::vector<DebugText> g_debugTexts;
std::vector<DebugLine> g_debugLines;
}  // namespace

void QueueDebugText(const DebugText& text) { g_debugTexts.push_back(text); }
void QueueDebugLine(const DebugLine& line) { g_debugLines.push_back(line); }
const std::vector<DebugText>& QueuedDebugTexts() { return g_debugTexts; }
const std::vector<DebugLine>& QueuedDebugLines() { return g_debugLines; }
void DropDebugQueues() {
  g_debugTexts.clear();
  std::vector<DebugLine>().swap(g_debugLines);
}
