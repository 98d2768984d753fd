// startup_vs_read: the game started as its own process with "-frames 1", from
// the process's start to the end of its first main-menu frame (and its exit),
// against a process that reads every file that start-up read and opens the
// same window and GL context (startup_reference). Both run in a private copy
// of the game folder: other programs that use the built game folder (tests,
// other benchmarks) neither add their files to the recording nor write into
// the folder meanwhile. Before the timed runs one start fills the copy's
// program cache and list, and a second one records the files it opens and
// reads (inotify on the copy), so that both sides run warm.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

constexpr int kWidth = 800, kHeight = 600;  // the demo configuration's window

// The private copy of the built game folder both sides run in (empty when it
// could not be made); removed at the end.
const std::string& GameDir() {
  static const std::string dir = [] {
    std::string tmpl = "/tmp/bench_startup_game_XXXXXX";
    if (!::mkdtemp(&tmpl[0])) return std::string();
    std::error_code ec;
    std::filesystem::copy(KAVEL_GAME_DIR, tmpl, std::filesystem::copy_options::recursive, ec);
    if (ec || !std::filesystem::exists(tmpl + "/kavel")) {
      std::filesystem::remove_all(tmpl, ec);
      return std::string();
    }
    for (const char* stale : {"startup_log.txt", "debug_log.txt"}) std::filesystem::remove(tmpl + "/" + stale, ec);
    return tmpl;
  }();
  return dir;
}

// Runs `args` in the game folder's copy, its output thrown away; its exit status.
int RunInGameFolder(const std::vector<std::string>& args) { return RunInFolder(GameDir(), args); }

std::vector<std::string> Game() { return {GameDir() + "/kavel", "-frames", "1", "-nodialog"}; }

// The files of the game folder one warm start read (opened and closed
// without a write), in the order they were closed, written one per line to a
// list; the largest one's size (the reference's buffer).
struct Recorded {
  bool ok = false;
  std::string list;
  size_t files = 0;
  uintmax_t bytes = 0, largest = 0;
};

const Recorded& Record() {
  static Recorded r = [] {
    Recorded out;
    const std::string dir = GameDir();
    // The first start builds the copy's programs and writes its lists; the
    // recorded one reads what every later start reads.
    if (dir.empty() || RunInGameFolder(Game()) != 0) return out;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return out;
    std::map<int, std::string> folders;
    auto watch = [&](const std::string& folder, const std::string& relative) {
      const int wd = ::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_NOWRITE | IN_ONLYDIR);
      if (wd >= 0) folders[wd] = relative;
    };
    watch(dir, "");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec))
        watch(it->path().string(), std::filesystem::relative(it->path(), dir, ec).string() + "/");
    const int status = RunInGameFolder(Game());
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
      const uintmax_t size = std::filesystem::file_size(dir + "/" + n, ec);
      if (ec) continue;  // made and removed by the start (a temporary file)
      // The program's own file is mapped by the loader, not read (its close
      // at the exit is what inotify saw); the reference's is mapped too.
      if (n == "kavel") continue;
      list << n << "\n";
      out.files++;
      out.bytes += size;
      out.largest = std::max(out.largest, size);
    }
    out.ok = out.files > 0;
    return out;
  }();
  return r;
}

// Each side's starts (wall-clock seconds), for the medians the ratio is taken of.
std::vector<double> OurStarts, ReferenceStarts;

// Runs `args` in the copy as one timed start; false when it failed.
bool TimedStart(const std::vector<std::string>& args, std::vector<double>& times) {
  const auto begin = std::chrono::steady_clock::now();
  const bool ok = RunInGameFolder(args) == 0;
  times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  return ok;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

void BM_StartToMainMenu(benchmark::State& state) {
  if (!Record().ok) {
    state.SkipWithError("the game did not start (build the game folder first)");
    return;
  }
  for (auto _ : state)
    if (!TimedStart(Game(), OurStarts)) state.SkipWithError("a start failed");
}
// One start a repetition, the two sides' repetitions interleaved, and the
// ratio of the medians: on a busy host a start now and then takes twice as
// long as the others (the window and context wait for the processor), and
// such a start weighs on a mean of seven by a seventh.
BENCHMARK(BM_StartToMainMenu)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();

void BM_StartReference(benchmark::State& state) {
  const Recorded& r = Record();
  if (!r.ok) {
    state.SkipWithError("the game did not start (build the game folder first)");
    return;
  }
  const std::vector<std::string> args = {STARTUP_REFERENCE, r.list, std::to_string(r.largest), std::to_string(kWidth),
                                         std::to_string(kHeight)};
  for (auto _ : state)
    if (!TimedStart(args, ReferenceStarts)) state.SkipWithError("the reference failed");
  state.counters["files"] = double(r.files);
  state.counters["bytes"] = double(r.bytes);
}
BENCHMARK(BM_StartReference)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  const int code = RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const Recorded& r = Record();
    std::printf("startup_vs_read: ours is \"kavel -frames 1 -nodialog\" in a private copy of the game folder, from the "
                "process's start to its first main-menu frame and its exit; the reference is a process in the same "
                "copy that reads the %zu files (%.1f MB) that a warm start read (recorded by inotify on the copy), each "
                "with open, fstat and read(2) of the whole file into one buffer made once, then opens a %dx%d window "
                "with a GL 3.3 core context (one clear and swap); both warm (a first start filled the program cache "
                "and list; the files are in the page cache)\n",
                r.files, double(r.bytes) / 1e6, kWidth, kHeight);
    std::printf("startup_vs_read: medians of %zu starts a side: ours %.0f ms, the reference %.0f ms\n", OurStarts.size(),
                Median(OurStarts) * 1e3, Median(ReferenceStarts) * 1e3);
    reporter.PrintValues("startup_vs_read", Median(OurStarts), Median(ReferenceStarts), 3.0);
  }, {"--benchmark_enable_random_interleaving=true"});
  if (!Record().list.empty()) std::remove(Record().list.c_str());
  std::error_code ec;
  if (!GameDir().empty()) std::filesystem::remove_all(GameDir(), ec);
  return code;
}
