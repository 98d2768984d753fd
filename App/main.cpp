// The game executable: everything runs from WinMain.
#include "App/WinMain.h"
#include "LUA/LogMgr.h"
#include "LUA/ScriptRuntime.h"

int main(int argc, char** argv) {
  WireSubsystems();
  int code = WinMain(argc, argv);
  CloseLuaState();
  // The HTML log is closed last, as the program's final static object would be.
  delete g_LogMgr;
  // The process reports only success or failure (a failure code's low byte
  // could be 0).
  return code == 0 ? 0 : 1;
}
