#pragma once
// A folder of its own for one test process to run the game in: the game
// folder's data folders linked in, its top-level data files copied, and the folders the game writes to ("saves",
// "scripts") copied without the logs, so that tests running side by side
// never write over each other's logs, start-up lines or saves.
#include <unistd.h>

#include <filesystem>
#include <string>

class PrivateGameFolder {
 public:
  explicit PrivateGameFolder(const std::filesystem::path& game) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/kavel_game_XXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) path_ = made;
    if (path_.empty()) return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(game, ec)) {
      const std::string name = e.path().filename().string();
      if (IsLog(name)) continue;
      if (name == "saves" || name == "scripts")
        CopyWithoutLogs(e.path(), path_ / name);
      else if (e.is_regular_file(ec) && name != "kavel")
        // A data file at the top (the fonts) is copied: the game takes no
        // linked file there, only linked folders.
        fs::copy_file(e.path(), path_ / name, fs::copy_options::overwrite_existing, ec);
      else
        fs::create_symlink(e.path(), path_ / name, ec);
    }
  }
  ~PrivateGameFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);  // the links, never what they point at
  }
  PrivateGameFolder(const PrivateGameFolder&) = delete;
  PrivateGameFolder& operator=(const PrivateGameFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string path() const { return path_.string(); }

 private:
  static bool IsLog(const std::string& name) {
    auto ends = [&](const std::string& tail) {
      return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends("_log.txt") || ends(".html");
  }
  // Another test may add or remove a log while this copies: what vanishes is skipped.
  static void CopyWithoutLogs(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const auto& e : fs::directory_iterator(from, ec)) {
      const std::string name = e.path().filename().string();
      if (e.is_directory(ec))
        CopyWithoutLogs(e.path(), to / name);
      else if (!IsLog(name))
        fs::copy_file(e.path(), to / name, fs::copy_options::overwrite_existing, ec);
    }
  }

  std::filesystem::path path_;
};

// The test process's own folder of the game folder `game` (made at the first
// call, removed when the process ends; empty when it cannot be made), for a
// test that runs from the game folder: parallel test processes each write
// their logs and saves into their own.
inline std::filesystem::path ProcessGameFolder(const std::filesystem::path& game) {
  static PrivateGameFolder folder(std::filesystem::absolute(game));
  return folder.ok() ? std::filesystem::path(folder.path()) : std::filesystem::path();
}
