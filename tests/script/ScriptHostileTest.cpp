// What a hostile level script must not do to the game: damage the heap through
// finalizers that fail, fill the disk with the same log row, or stall the game
// inside the compiler beyond the script time limit.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "LUA/ScriptMemory.h"
#include "tests/script/ScriptTestFixture.h"

extern char** environ;

namespace {

using HostileScriptTest = ScriptFixture;

// Tables by the hundred thousand whose finalizers raise errors, every turn,
// until the state holds all its memory bound allows (as after 40 frames of the
// game with the full bound); then the state is closed. Closing runs the
// finalizer watchers of everything still alive. Run by the case below in a
// process of its own, with the C library's heap checks on.
TEST_F(HostileScriptTest, DISABLED_FailingFinalizersToTheClose) {
  const size_t bound = ScriptMemoryLimit;
  const float limit = ScriptTimeLimit;
  ScriptMemoryLimit = size_t(24) * 1024 * 1024;
  ScriptTimeLimit = 0;  // the memory bound alone stops the script
  Bind("nakScript0", "scripts/finalizers.script",
       "for i = 1, 100000 do setmetatable({}, {__gc = function() error('finalizer ' .. i) end}) end\n");
  Frames(10);
  EXPECT_GT(lua_gc(L(), LUA_GCCOUNT, 0), int(ScriptMemoryLimit / 1024) * 3 / 4);
  g_Game.Release();
  CloseLuaState();
  ScriptMemoryLimit = bound;
  ScriptTimeLimit = limit;
}

// Whether this program was built with AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// valgrind's path when it is installed, else "".
std::string FindValgrind() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string exe = dirs.substr(at, end - at) + "/valgrind";
    if (::access(exe.c_str(), X_OK) == 0) return exe;
    at = end + 1;
  }
  return std::string();
}

// Runs the case above in a process of its own; true when it passed without a finding.
testing::AssertionResult RunCaseApart(const std::vector<std::string>& wrapper, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> args = wrapper;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return testing::AssertionFailure() << "no path of this program";
  args.push_back(std::string(self, size_t(n)));
  args.push_back("--gtest_filter=HostileScriptTest.DISABLED_FailingFinalizersToTheClose");
  args.push_back("--gtest_also_run_disabled_tests");
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
    return testing::AssertionFailure() << "cannot start " << argv[0];
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return testing::AssertionFailure() << "lost the process";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                             : "exit " + std::to_string(WEXITSTATUS(status)));
}

// The case above, ten times, each in a fresh process whose heap is checked on
// every free (the C library's checking allocator: a write past a block's end
// is found when the block goes; a sanitizer build checks with its own
// allocator), and once more under memcheck where valgrind is installed, which
// sees every write past a block, the script library's own among them (no
// sanitizer build instruments the system's script library).
TEST_F(HostileScriptTest, FailingFinalizersLeaveTheHeapWhole) {
  std::vector<std::string> checks;
  if (!kAddressSanitizer)
    checks = {"LD_PRELOAD=libc_malloc_debug.so.0", "GLIBC_TUNABLES=glibc.malloc.check=3:glibc.malloc.perturb=165"};
  for (int run = 0; run < 10; ++run) EXPECT_TRUE(RunCaseApart({}, checks)) << "run " << run;
  const std::string valgrind = kAddressSanitizer ? std::string() : FindValgrind();
  if (!valgrind.empty()) {
    EXPECT_TRUE(RunCaseApart({valgrind, "-q", "--error-exitcode=3"}, {})) << "under memcheck";
  }
}

}  // namespace

namespace {

// Compiling one huge chunk runs no script instruction and allocates only now
// and then (a long sum of constants, folded as it is read, not at all); the
// limit holds all the same, and the script is switched off as for any
// overrun.
TEST_F(HostileScriptTest, ScriptLimitHoldsForLoad) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"statements", "load(string.rep('a=1 ', 20000000))\n"},
      {"folded sum", "load('x = 0' .. string.rep(' + 1', 20000000), '=sum')\n"},
  };
  const float limit = ScriptTimeLimit;
  ScriptTimeLimit = 0.5f;  // compiling either chunk takes seconds
  Bind("nakScript0", "scripts/fine.script", "fine = (fine or 0) + 1\n");
  int frames = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("load_") + c.name, file = "scripts/" + key + ".script";
    Bind(key, file, c.text);
    const auto start = std::chrono::steady_clock::now();
    Frames(1);
    ++frames;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.2);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "LUA_ERRRUN in [" + file + "]"), 1) << log;
    EXPECT_EQ(Count(log, "Script [" + file + "] switched off: it ran past its time limit"), 1) << log;
    EXPECT_FALSE(factory().FindScript(key)->active);
  }
  ScriptTimeLimit = limit;
  EXPECT_EQ(Num("fine"), frames);
}

}  // namespace

namespace {

// A script that logs the same failure a million times leaves a log under 1 MB
// that says how often it happened; one that logs ever new texts from one line
// is bounded too.
TEST_F(HostileScriptTest, RepeatedRowsAreCounted) {
  const float limit = ScriptTimeLimit;
  ScriptTimeLimit = 0;  // the loops run to their end however slow the machine
  Bind("nakScript0", "scripts/same.script",
       "for i = 1, 1000000 do logError('the door is stuck') end\n");
  Frames(1);
  const std::string same = Log();
  EXPECT_LT(same.size(), size_t(1) << 20);
  EXPECT_EQ(Count(same, "&nbsp;the door is stuck<"), int(LogMgr::kRowCopies));
  EXPECT_EQ(Count(same, "The row came 1000000 times in all (after the first 100 it is counted, not written): "
                        "the door is stuck<"), 1)
      << same.substr(same.size() - 3000);

  Bind("nakScript1", "scripts/other.script",
       "for i = 1, 100000 do logError('door ' .. i .. ' is stuck') end\n");
  factory().SetScriptEnabled("nakScript0", false);
  Frames(1);
  ScriptTimeLimit = limit;
  const std::string other = Log();
  EXPECT_LT(other.size(), same.size() + (size_t(1) << 20));
  // The rows of the line that were written, the identical ones among them.
  EXPECT_EQ(Count(other, "&nbsp;door "), int(LogMgr::kLineRows - LogMgr::kRowCopies));
  // The last count comes with the log's close.
  delete g_LogMgr;
  const std::string closed = Log();
  EXPECT_EQ(Count(closed, "Rows from this line came 100100 times in all"), 1)
      << closed.substr(closed.size() - 3000);
  SetLogMgr(new LogMgr("scripts/after.html"));  // the fixture closes a log
}

}  // namespace
