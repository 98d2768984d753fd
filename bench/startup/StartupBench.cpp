// startup_vs_read: the game started as its own process with "-frames 1", from
// the process's start to the end of its first main-menu frame (and its exit),
// against a process that reads every file that start-up opened and opens the
// same window and GL context (startup_reference). Before the timed runs one
// start fills the program cache and list and records the files it opens and
// reads (inotify on the game folder), so that both sides run warm.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/RunGame.h"

namespace {

const std::string kGameDir = KAVEL_GAME_DIR;
constexpr int kWidth = 800, kHeight = 600;  // the demo configuration's window

// Runs `args` in the game folder, its output thrown away; its exit status.
int RunInGameFolder(const std::vector<std::string>& args) { return RunInFolder(kGameDir, args); }

const std::vector<std::string> kGame = {kGameDir + "/kavel", "-frames", "1", "-nodialog"};

// The files of the game folder one start read (opened and closed without a
// write), in the order they were closed, written one per line to a list.
struct Recorded {
  bool ok = false;
  std::string list;
  size_t files = 0;
  uintmax_t bytes = 0;
};

const Recorded& Record() {
  static Recorded r = [] {
    Recorded out;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return out;
    std::map<int, std::string> folders;
    auto watch = [&](const std::string& dir, const std::string& relative) {
      const int wd = ::inotify_add_watch(fd, dir.c_str(), IN_CLOSE_NOWRITE | IN_ONLYDIR);
      if (wd >= 0) folders[wd] = relative;
    };
    watch(kGameDir, "");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kGameDir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec))
        watch(it->path().string(), std::filesystem::relative(it->path(), kGameDir, ec).string() + "/");
    const int status = RunInGameFolder(kGame);
    std::vector<std::string> names;
    std::set<std::string> seen;
    alignas(inotify_event) char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (!(e->mask & IN_ISDIR) && e->len > 0 && folders.count(e->wd)) {
          const std::string name = folders[e->wd] + e->name;
          if (seen.insert(name).second) names.push_back(name);
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
    ::close(fd);
    if (status != 0 || names.empty()) return out;
    out.list = "/tmp/kavel_startup_files_" + std::to_string(::getpid()) + ".txt";
    std::ofstream list(out.list);
    for (const std::string& n : names) {
      const uintmax_t size = std::filesystem::file_size(kGameDir + "/" + n, ec);
      if (ec) continue;  // made and removed by the start (a temporary file)
      list << n << "\n";
      out.files++;
      out.bytes += size;
    }
    out.ok = out.files > 0;
    return out;
  }();
  return r;
}

void BM_StartToMainMenu(benchmark::State& state) {
  if (!Record().ok) {
    state.SkipWithError("the game did not start (build the game folder first)");
    return;
  }
  for (auto _ : state)
    if (RunInGameFolder(kGame) != 0) state.SkipWithError("a start failed");
}
BENCHMARK(BM_StartToMainMenu)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StartReference(benchmark::State& state) {
  const Recorded& r = Record();
  if (!r.ok) {
    state.SkipWithError("the game did not start (build the game folder first)");
    return;
  }
  const std::vector<std::string> args = {STARTUP_REFERENCE, r.list, std::to_string(kWidth), std::to_string(kHeight)};
  for (auto _ : state)
    if (RunInGameFolder(args) != 0) state.SkipWithError("the reference failed");
  state.counters["files"] = double(r.files);
  state.counters["bytes"] = double(r.bytes);
}
BENCHMARK(BM_StartReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  const int code = RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const Recorded& r = Record();
    std::printf("startup_vs_read: ours is \"kavel -frames 1 -nodialog\" in the game folder, from the process's start "
                "to its first main-menu frame and its exit; the reference is a process that reads the %zu files "
                "(%.1f MB) that start-up read and opens a %dx%d window with a GL 3.3 core context (one clear and "
                "swap); both warm (a first start filled the program cache and list)\n",
                r.files, double(r.bytes) / 1e6, kWidth, kHeight);
    reporter.Print("startup_vs_read", "BM_StartToMainMenu", "BM_StartReference", 3.0);
  });
  if (!Record().list.empty()) std::remove(Record().list.c_str());
  return code;
}
