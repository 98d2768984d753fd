// Messages of mesh loading, shown over the game window.
#include <mutex>
#include <set>
#include <string>

#include "Misc/SharedState.h"
#include "Platform/Window/Window.h"
#include "Misc/LogMgr.h"
#include "Platform/Window/Window.h"
#include "persons/MeshFile.h"

void ReportMeshProblem(const char* caption, const char* text, const std::string& detail) {
  std::string line = std::string(caption) + ": " + text;
  if (!detail.empty()) line += " (" + detail + ")";
  LOG_MSG(3, line);
  // Loads run inside loading loops: each kind of box is shown once, every
  // occurrence is logged.
  static std::mutex mutex;
  static std::set<std::string> shown;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!shown.insert(caption).second) return;
  }
  MessageBox(g_hWnd, text, caption, MB_ICONERROR);
}
