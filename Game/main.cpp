// The game executable: everything runs from WinMain.
#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptRuntime.h"

int main(int argc, char** argv) {
  WireSubsystems();
  int code = WinMain(argc, argv);
  // The level's managers (physics, scripts, entities) go while the libraries
  // they use still exist.
  g_Game.Release();
  CloseLuaState();
  // The HTML log is closed last, as the program's final static object would be.
  delete g_LogMgr;
  // The process reports only success or failure (a failure code's low byte
  // could be 0).
  return code == 0 ? 0 : 1;
}
