// Writes the seeds of fuzz_lock into a folder: the demo door's settings with
// the record of its lock playing at the second cell and a key sequence, the
// same settings with the record of a closed lock, and a robot-like code.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "Control/GameMgr.h"
#include "Corvath/Lock.h"
#include "ScriptInterface/SIManager.h"

namespace {

// Low byte first whatever the machine's byte order: 305 is 0x131 and becomes 31 01 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// A seed is the settings' length and text, the record's length and bytes, then the keys, which
// carry no length and run to the end of the file. A lock that fails to save leaves the file
// unopened.
bool WriteSeed(const std::string& path, const std::string& xml, const Lock& lock, const std::string& keys) {
  std::ostringstream record;
  if (!lock.Save(record)) return false;
  std::string bytes;
  Put32(bytes, uint32_t(xml.size()));
  bytes += xml;
  Put32(bytes, uint32_t(record.str().size()));
  bytes += record.str() + keys;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, and its own result counts because buffered bytes may
  // fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_lockseeds FOLDER\n");
    return 2;
  }
  // Made absolute before chdir, or a relative FOLDER would land under the scratch folder.
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(out);
  const std::string scratch = (std::filesystem::temp_directory_path() / "kavel_lockseeds").string();
  std::filesystem::create_directories(scratch);
  if (chdir(scratch.c_str()) != 0) return 1;
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<lock code=\"305\" time_to_show_digit=\"0.2\" time_to_show_right_digit=\"1.0\" "
      "damage=\"10\" sound_radius=\"500\"/>\n";
  if (FILE* f = std::fopen("lock.xml", "wb")) {
    std::fwrite(xml.data(), 1, xml.size(), f);
    std::fclose(f);
  }
  ScripInterfaceManager manager;
  g_Game.scriptInterface = &manager;
  Lock closed("lock.xml");
  Lock playing("lock.xml");
  playing.state = CodeLock::PLAYING;
  playing.game->phase = UnlockGame::Playing;
  playing.game->position = 2;
  // Positions count from 1: the 3 of 305 is entered and the second cell shows 0, the digit due
  // next.
  playing.game->shownDigits = {3, 0, 7};
  // The length is given because the fourth byte is zero, where a plain C string would end.
  const std::string keys = std::string("\x0a\x0c\x03\x00\x05\x07\x0b\x0a", 8);
  bool ok = WriteSeed((out / "demo_lock_playing").string(), xml, playing, keys) &&
            WriteSeed((out / "demo_lock_closed").string(), xml, closed, std::string("\x0a\x0a\x0c\x00", 4));
  const std::string partial = "<lock code=\"0042\"/>";
  // The record comes from the lock with code 305, so three cells, while 0042 gives two: settings
  // and record disagree here.
  ok = ok && WriteSeed((out / "partial_settings").string(), partial, closed, std::string("\x0a\x0c\x04\x02", 4));
  g_Game.scriptInterface = nullptr;
  return ok ? 0 : 1;
}
