// Every data file a demo load opens, damaged in each of the ways a game folder
// can be damaged (a link to a device, a pipe, a folder, a link leading out of
// the game folder, a file beyond the size bound, an empty file, a cut file),
// through the real program: the game never hangs on it, names the file it
// cannot use, stops with exit status 1 only where the level cannot be played,
// and leaves the saves as they were.
//
// The files are those the checked reader is asked for in a demo load (recorded
// in a forked child that runs the demo level in this process). The cases of
// one kind of damage share a run: every file is damaged at once, and the files
// that run did not reach (a damaged file stopped what would have read them) are
// damaged again in the next run, until each is named: every file for each kind,
// except cut files of formats that may end after any record (EndsAnywhere).
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Platform/DataPath.h"
#include "file_system/file_system.h"
#include "tests/TestDir.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

// The longest one run may take before it counts as hanging.
constexpr int kRunTimeoutSeconds = 30;
constexpr int kFrames = 5;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

struct Outcome {
  int status = -1;
  bool hung = false;
  std::string logs;  // standard error, the start-up log and the HTML log, lower case
};

// Runs the game in `folder` under a time-out that kills it.
Outcome RunGame(const fs::path& folder, const std::string& level) {
  for (const char* log : {"startup_log.txt", "debug_log.txt", "scripts/scripts.html", "stderr.txt"})
    fs::remove(folder / log);
  const std::string cmd = "cd / && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null timeout -s KILL " +
                          std::to_string(kRunTimeoutSeconds) + " '" + folder.string() + "/kavel' -loadlevel " + level +
                          " -frames " + std::to_string(kFrames) + " -nodialog > /dev/null 2> '" + folder.string() +
                          "/stderr.txt'";
  const int status = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.hung = o.status == 137 || o.status == 124 || o.status == -1;
  o.logs = Lower(TestDir::Read((folder / "stderr.txt").string()) + TestDir::Read((folder / "startup_log.txt").string()) +
                 TestDir::Read((folder / "scripts/scripts.html").string()));
  return o;
}

// The data files the checked reader is asked for while the demo level loads
// and plays its first frames: a child process runs the game in this process
// in `folder` with the reader's record on and writes the names down.
std::vector<std::string> FilesADemoLoadOpens(const fs::path& folder) {
  const fs::path list = folder / "opened_files.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    fs::current_path(folder);
    std::vector<std::string> opened;
    ResOpenRecord = &opened;
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    WireSubsystems();
    std::string level = "levels/demo.txt", frames = std::to_string(kFrames);
    char a0[] = "kavel", a1[] = "-loadlevel", a2[] = "-frames", a4[] = "-nodialog";
    char* argv[] = {a0, a1, level.data(), a2, frames.data(), a4, nullptr};
    const int code = RunInGameFolder(6, argv);
    ResOpenRecord = nullptr;
    std::ofstream out(list);
    for (const std::string& name : opened) out << name << '\n';
    out.close();
    ::_exit(code == 0 && out ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << TestDir::Read((folder / "startup_log.txt").string());
  std::set<std::string> seen;
  std::vector<std::string> files;
  std::ifstream in(list);
  const std::string cwd = fs::current_path().string();
  fs::current_path(folder);
  for (std::string name; std::getline(in, name);) {
    // The file on disk: the plain file, else the archive that holds it.
    std::string onDisk = ResolveDataPath(name);
    std::error_code ec;
    if (!fs::is_regular_file(onDisk, ec)) onDisk = ResolveDataPath(ArchiveNameOf(name.c_str()));
    if (!fs::is_regular_file(onDisk, ec)) continue;
    // Saved games are not data: they have their own tests.
    if (Lower(onDisk).rfind("saves/", 0) == 0) continue;
    if (seen.insert(onDisk).second) files.push_back(onDisk);
  }
  fs::current_path(cwd);
  std::sort(files.begin(), files.end());
  return files;
}

struct Damage {
  const char* id;  // the test's name
  const char* name;
  bool refusedByTheReader;  // the checked reader refuses it with its own row
  void (*make)(const fs::path& file, const fs::path& original, const fs::path& outside);
  bool cut = false;  // the file's first half
};

// Formats whose files may end after any record or line: a text table, a
// settings or INI file, a script, a mesh past its geometry and skeleton (the
// later fields keep their defaults), a music stream (it plays to where it
// ends). Their readers cannot tell a cut file from a shorter whole one.
bool EndsAnywhere(const std::string& file) {
  const std::string ext = fs::path(Lower(file)).extension().string();
  for (const char* e : {".txt", ".cfg", ".ini", ".script", ".msh", ".ogg"})
    if (ext == e) return true;
  return false;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

const Damage kDamages[] = {
    {"LinkToDevZero", "a link to /dev/zero", true, [](const fs::path& f, const fs::path&, const fs::path&) { fs::create_symlink("/dev/zero", f); }},
    {"Pipe", "a pipe", true, [](const fs::path& f, const fs::path&, const fs::path&) { ::mkfifo(f.c_str(), 0666); }},
    {"Folder", "a folder", true, [](const fs::path& f, const fs::path&, const fs::path&) { fs::create_directory(f); }},
    {"LinkOutOfTheGameFolder", "a link out of the game folder", true,
     [](const fs::path& f, const fs::path& original, const fs::path& outside) {
       const fs::path copy = outside / original.filename();  // the stash's number
       fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
       fs::create_symlink(copy, f);
     }},
    {"Huge", "a file of 3 GB", true,
     [](const fs::path& f, const fs::path&, const fs::path&) {
       const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
       if (fd >= 0) {
         if (::ftruncate(fd, off_t(3) << 30) != 0) {}
         ::close(fd);
       }
     }},
    {"Empty", "an empty file", false, [](const fs::path& f, const fs::path&, const fs::path&) { WriteBytes(f, ""); }},
    {"Cut", "a cut file", false,
     [](const fs::path& f, const fs::path& original, const fs::path&) {
       const std::string bytes = TestDir::Read(original.string());
       WriteBytes(f, bytes.substr(0, bytes.size() / 2));
     },
     true},
};

// The saved games and settings, byte for byte.
std::map<std::string, std::string> Saves(const fs::path& folder) {
  std::map<std::string, std::string> saves;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder / "saves", ec))
    // The renderer's scratch picture is no save, and the settings are written
    // again at every exit (their own tests check them).
    if (e.is_regular_file(ec) && e.path().filename() != "cubetemp.dds" && e.path().filename() != "config.cfg")
      saves[e.path().string()] = TestDir::Read(e.path().string());
  return saves;
}

// Whether the logs name `file` in a row that says it could not be used (the
// checked reader's row, a format reader's refusal, or the level's failure).
bool Named(const std::string& logs, const std::string& file) {
  const std::string name = Lower(file);
  for (size_t at = logs.find(name); at != std::string::npos; at = logs.find(name, at + 1)) {
    const size_t begin = logs.rfind('\n', at) == std::string::npos ? 0 : logs.rfind('\n', at);
    const size_t end = std::min(logs.find('\n', at), logs.size());
    const std::string row = logs.substr(begin, end - begin);
    for (const char* says : {"cannot be used", "could not be loaded", "cannot be read", "refused", "damaged",
                             "does not decode", "wrong file", "could not be opened", "has no record", "no record size",
                             "exceeds the file", "ends inside", "cut short", "lua_errsyntax"})
      if (row.find(says) != std::string::npos) return true;
  }
  return false;
}

class CheckedReader : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    const fs::path game = fs::path(KAVEL_EXE).parent_path();
    if (!fs::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "the demo map is not built";
    fs::copy(game, folder(), fs::copy_options::recursive);
    fs::create_directories(stash());
    fs::create_directories(outside());
  }
  fs::path folder() const { return fs::path(dir_.path()) / "game"; }
  fs::path stash() const { return fs::path(dir_.path()) / "stash"; }
  fs::path outside() const { return fs::path(dir_.path()) / "outside"; }

  // Damages `files` (relative to the game folder), runs the game, restores them.
  Outcome RunDamaged(const std::vector<std::string>& files, const Damage& d, const std::string& level) {
    for (size_t i = 0; i < files.size(); ++i) {
      const fs::path f = folder() / files[i], kept = stash() / std::to_string(i);
      fs::rename(f, kept);
      d.make(f, kept, outside());
    }
    Outcome o = RunGame(folder(), level);
    // Nothing was written through a link into the file it leads to.
    for (size_t i = 0; i < files.size(); ++i) {
      const fs::path copy = outside() / std::to_string(i);
      if (fs::exists(copy)) {
        EXPECT_EQ(TestDir::Read(copy.string()), TestDir::Read((stash() / std::to_string(i)).string()))
            << files[i] << " was written through a link";
        fs::remove(copy);
      }
    }
    for (size_t i = 0; i < files.size(); ++i) {
      const fs::path f = folder() / files[i];
      std::error_code ec;
      fs::remove_all(f, ec);
      fs::rename(stash() / std::to_string(i), f);
    }
    return o;
  }

  TestDir dir_;
};

// One kind of damage a test, so that each has its own time and the kinds may
// run side by side.
TEST_P(CheckedReader, EveryFileThroughTheCheckedReaderIsRefusedOrUsedAndNeverHangs) {
  const std::vector<std::string> files = FilesADemoLoadOpens(folder());
  ASSERT_GE(files.size(), 20u) << "the demo load opens far more data files";

  // The level description, its maps and its scene: without them there is no
  // level to play.
  auto needed = [](const std::string& f) {
    const std::string l = Lower(f);
    auto ends = [&](const char* tail) {
      const size_t n = std::strlen(tail);
      return l.size() >= n && l.compare(l.size() - n, n, tail) == 0;
    };
    return l == "levels/demo.txt" || ends(".map") || ends(".scn");
  };
  std::string neededNames;
  for (const std::string& f : files)
    if (needed(f)) neededNames += " " + f;
  std::printf("%zu data files; the level needs%s\n", files.size(), neededNames.c_str());
  const std::map<std::string, std::string> savesBefore = Saves(folder());
  const auto started = std::chrono::steady_clock::now();

  {
    const Damage& d = kDamages[GetParam()];
    SCOPED_TRACE(d.name);
    // The files the level can do without, in shared runs. A cut file of a
    // format that may end after any record reads as a shorter whole one: all
    // files are cut in one run that must not hang, and the others must each be
    // named.
    std::vector<std::string> left, all;
    for (const std::string& f : files)
      if (!needed(f)) {
        all.push_back(f);
        if (!d.cut || !EndsAnywhere(f)) left.push_back(f);
      }
    if (left.size() != all.size()) {
      const Outcome o = RunDamaged(all, d, "levels/demo.txt");
      ASSERT_FALSE(o.hung) << "the game hung with " << all.size() << " files damaged";
      if (o.status != 0) EXPECT_EQ(o.status, 1);
    }
    for (int round = 0; round < 8 && !left.empty(); ++round) {
      const Outcome o = RunDamaged(left, d, "levels/demo.txt");
      ASSERT_FALSE(o.hung) << "the game hung with " << left.size() << " files damaged, the first " << left.front();
      // A file the game itself cannot start without stops it with a message.
      if (o.status != 0) {
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.logs.find("error"), std::string::npos) << o.logs.substr(0, 4000);
      }
      std::vector<std::string> unnamed;
      for (const std::string& f : left)
        if (!Named(o.logs, f)) unnamed.push_back(f);
      // No progress: the files no run reached are named in the failure.
      if (unnamed.size() == left.size()) {
        std::string names;
        for (size_t i = 0; i < unnamed.size() && i < 40; ++i) names += "\n  " + unnamed[i];
        ADD_FAILURE() << unnamed.size() << " damaged files are named in no row:" << names;
        break;
      }
      left = unnamed;
    }
    // Each file the level needs, alone: the load stops with a message naming
    // it and exit status 1 (a cut description may still name its maps).
    // (Alone for three kinds: a device, a pipe, an empty file; each run is a
    // whole start of the game.)
    const std::string kind = d.name;
    const bool alone = kind == "a link to /dev/zero" || kind == "a pipe" || kind == "an empty file";
    for (const std::string& f : files) {
      if (!alone) break;
      if (!needed(f)) continue;
      SCOPED_TRACE(f);
      const Outcome o = RunDamaged({f}, d, "levels/demo.txt");
      ASSERT_FALSE(o.hung);
      if (d.refusedByTheReader || std::string(d.name) == "an empty file") {
        EXPECT_EQ(o.status, 1) << o.logs.substr(0, 4000);
        EXPECT_TRUE(Named(o.logs, f) || o.logs.find("could not be loaded") != std::string::npos)
            << o.logs.substr(0, 4000);
      } else if (o.status != 0) {
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.logs.find("could not be loaded"), std::string::npos) << o.logs.substr(0, 4000);
      }
    }
  }
  const std::map<std::string, std::string> savesAfter = Saves(folder());
  for (const auto& [name, bytes] : savesBefore) {
    auto it = savesAfter.find(name);
    EXPECT_TRUE(it != savesAfter.end() && it->second == bytes) << name << " changed";
  }
  std::printf("%zu data files, %s: %.1f s\n", files.size(), kDamages[GetParam()].name,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

INSTANTIATE_TEST_SUITE_P(Damages, CheckedReader, ::testing::Range(size_t(0), std::size(kDamages)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(kDamages[info.param].id); });

}  // namespace
#endif
