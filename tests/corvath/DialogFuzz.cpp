// A dialog file through its whole path: read, started, then 200 frames with
// the up, down and confirm actions taken from the input's bytes, in a scratch
// folder that holds the demo dialog's text table. The manager must never keep
// a phrase of a dialog that is gone, and the hero moves again once it ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/quillornDialogs.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "ScriptInterface/SIManager.h"
#include "tests/ScratchFolder.h"

namespace {

void Write(const char* name, const std::string& bytes) {
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

bool OpenFolder() {
  if (!EnterScratchFolder("kavel_fuzz_dialog")) return false;
  std::string table = "\xFF\xFE";
  const std::u16string lines = u"1 Who are you?\r\n2 Nobody.\r\n3 A friend\\nof yours.\r\n4 Go away.\r\n5 Welcome.\r\n";
  for (char16_t c : lines) table.push_back(char(c & 0xFF)), table.push_back(char(c >> 8));
  std::filesystem::create_directories("txt/dialogs");
  Write("txt/dialogs/demo_talk.txt", table);
  ActionKeyTable[0] = 10, ActionKeyTable[1] = 11, ActionKeyTable[8] = 18;
  GameConfig.soundOn = 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool folder = OpenFolder();
  if (!folder) std::abort();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Write("dialog.xml", bytes);
  ScripInterfaceManager manager;
  g_Game.scriptInterface = &manager;
  QuillornDialogs& dialogs = GetDialogManager();
  startDialog("dialog.xml");
  for (int frame = 0; frame < 200; ++frame) {
    const uint8_t key = size ? data[size_t(frame * 7) % size] : 0;
    ActionPressed[0] = key % 5 == 1, ActionPressed[1] = key % 5 == 2, ActionPressed[8] = key % 5 >= 3;
    manager.queue.clear();
    dialogs.Update(1 / 30.0f);
    if (dialogs.current) {
      if (!dialogs.phrase) std::abort();
      bool found = false;
      for (const auto& entry : dialogs.current->phrases) found = found || entry.second.get() == dialogs.phrase;
      if (!found) std::abort();
    } else if (g_HeroControl.movementDisabled) {
      std::abort();
    }
    if (frame == 120) startDialog("dialog.xml");  // a second run replaces the first
  }
  dialogs.End();
  g_Game.scriptInterface = nullptr;
  return 0;
}
