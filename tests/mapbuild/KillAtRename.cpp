// Preloaded into the game by the map build tests: the program is killed
// (SIGKILL, as a user or a crash would) at the first rename onto a name that
// ends with KAVEL_KILL_AT_RENAME, before that rename happens.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  const char* tail = std::getenv("KAVEL_KILL_AT_RENAME");
  if (tail && *tail && to) {
    const size_t n = std::strlen(to), m = std::strlen(tail);
    if (n >= m && std::strcmp(to + n - m, tail) == 0) ::kill(::getpid(), SIGKILL);
  }
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real ? real(from, to) : -1;
}
