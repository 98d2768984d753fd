#pragma once
// The game folder seen through links, with a "saves" folder of its own, made
// the working folder: the slots a run writes are not read by other runs
// loading the demo level at the same time. Removed again at the end.
#include <stdlib.h>

#include <filesystem>
#include <string>

class OwnSavesFolder {
 public:
  // Call after the game session is open (it works in the game folder).
  explicit OwnSavesFolder(const std::string& gameDir) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/kavel_demo_save_XXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) dir_ = made;
    if (dir_.empty()) return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(gameDir, ec)) {
      const std::string name = e.path().filename().string();
      if (name == "startup_log.txt")
        fs::copy_file(e.path(), fs::path(dir_) / name, ec);  // the start-up lines so far
      else if (name != "saves" && name != "debug_log.txt")
        fs::create_symlink(e.path(), fs::path(dir_) / name, ec);
    }
    fs::create_directories(fs::path(dir_) / "saves", ec);
    fs::current_path(dir_, ec);
  }
  ~OwnSavesFolder() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }

 private:
  std::string dir_;
};
