/*
 * Counts items by kind while a level's watch runs and logs one summary row when it ends. The
 * span's end or EndFirstUseWatch, whichever comes first, writes the row and stops the watch, so
 * later calls change nothing until the next start.
 */
#include "Misc/FirstUse.h"

#include <cstdio>

#include "Misc/LogMgr.h"
#include "Misc/Logs.h"

namespace {

struct Watch {
  bool running = false;
  bool started = false;  // the first frame's game time is known
  double start = 0;
  std::map<std::string, int> counts;
} g_watch;

void WriteRow(double played) {
  int total = 0;
  std::string kinds;
  for (const auto& [kind, n] : g_watch.counts) {
    total += n;
    kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(n);
  }
  char text[96];
  std::snprintf(text, sizeof text, "First %.1f s of play made at first use: %d", played, total);
  StartupLog((std::string(text) + (kinds.empty() ? "" : " (" + kinds + ")")).c_str());
  // The counts are kept, so FirstUseCounts still returns them until the next start.
  g_watch.running = false;
}

}  // namespace

void NoteMadeAtFirstUse(const char* kind, const std::string& what) {
  if (!g_watch.running) return;
  ++g_watch.counts[kind];
  LOG_MSG(1, std::string("Made at first use in the first seconds of play: ") + kind + " [" + what + "]");
}

void StartFirstUseWatch() { g_watch = Watch{true, false, 0, {}}; }

void FirstUseWatchFrame(double gameTime) {
  if (!g_watch.running) return;
  // Time runs from the first frame's clock: a first frame at 12.0 puts the row at 17.0 or later.
  if (!g_watch.started) {
    g_watch.started = true;
    g_watch.start = gameTime;
  }
  if (gameTime - g_watch.start >= FIRST_USE_WATCHED_SECONDS) WriteRow(gameTime - g_watch.start);
}

void EndFirstUseWatch(double gameTime) {
  if (g_watch.running) WriteRow(g_watch.started ? gameTime - g_watch.start : 0.0);
}

const std::map<std::string, int>& FirstUseCounts() { return g_watch.counts; }
