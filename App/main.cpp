// The game executable: makes its own folder the working folder (data, saves,
// logs and the configuration live there) and runs the start-up path.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "App/Config.h"
#include "App/Logs.h"
#include "LUA/LogMgr.h"

namespace {

void EnterExecutableFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return;
  buf[n] = 0;
  std::string exe(buf);
  size_t slash = exe.rfind('/');
  if (slash != std::string::npos && ::chdir(exe.substr(0, slash).c_str()) != 0)
    std::perror("chdir");
}

}  // namespace

int main(int argc, char** argv) {
  EnterExecutableFolder();
  WriteLogHeaders();
  new LogMgr(LOG_FILE_NAME);
  StartupLog("CheckCommandLineParams Start");
  StartupLog("CheckCommandLineParams Ok");
  // The start-up key table, then the saved configuration over it.
  SetStartupActionKeys();
  LoadConfig();
  delete g_LogMgr;
  return 0;
}
