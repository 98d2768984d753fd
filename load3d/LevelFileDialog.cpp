/*
 * Answers which level file to load: the choice the platform dialog returns, else
 * DefaultLevelChoice, with a log line and false when that is empty too.
 */
#include "load3d/LevelFileDialog.h"

#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Platform/Window/Window.h"
#include "load3d/LoadLevel.h"

bool OpenLevelFileDialog(const std::string& named, std::string* chosen) {
  // The buffer keeps the last choice; the dialog opens where it was made.
  static char file[512] = "*.txt";
  static std::string folder = "levels";
  OPENFILENAMEA ofn;
  ofn.hwndOwner = g_hWnd;
  ofn.lpstrFilter = "txt Files (*.txt)\0*.txt\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrTitle = "Open txt File";
  ofn.lpstrDefExt = ".txt";
  ofn.Flags = OFN_FILEMUSTEXIST;
  if (GetOpenFileNameA(&ofn, named)) {
    *chosen = file;
    // nFileOffset is where the bare name starts: "levels/a.txt" with offset 7 leaves "levels/" as
    // the folder for the next call.
    if (ofn.nFileOffset > 0) folder = chosen->substr(0, ofn.nFileOffset);
    return true;
  }
  *chosen = DefaultLevelChoice();
  if (chosen->empty()) {
    LOG_MSG(3, "No level file to load: the folder \"levels\" has no .txt file");
    return false;
  }
  return true;
}
