// The notebook's settings file through its whole path: the notebook made from
// it, the sixty notes of a text table added, then frames that open it, turn
// its pages both ways, switch to the map page and back and close it again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/notepad/notepad.h"
#include "Misc/HeroRecords.h"
#include "ScriptInterface/SIManager.h"
#include "tests/ScratchFolder.h"

namespace {

void Write(const std::string& name, const std::string& bytes) {
  std::filesystem::path p(name);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

bool OpenFolder() {
  if (!EnterScratchFolder("kavel_fuzz_notebook")) return false;
  std::u16string lines;
  for (int i = 1; i <= 60; ++i) {
    const std::string n = std::to_string(i);
    lines += std::u16string(n.begin(), n.end()) + u" Note " + std::u16string(n.begin(), n.end()) +
             u": a line of the notebook\\nwith a break.\r\n";
  }
  std::string table = "\xFF\xFE";
  for (char16_t c : lines) table.push_back(char(c & 0xFF)), table.push_back(char(c >> 8));
  Write("txt/notebook.txt", table);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool folder = OpenFolder();
  if (!folder) std::abort();
  Write(NOTEPAD_CONFIG, std::string(reinterpret_cast<const char*>(data), size));
  ScripInterfaceManager manager;
  g_Game.scriptInterface = &manager;
  CreateNotepad();
  Notepad& n = *GetNotepad();
  if (n.linesPerPage < 1 || n.charactersPerLine < 1) std::abort();
  for (int line = 1; line <= 60; ++line) addNotepadDataToTextPage(line);
  for (int line = 1; line <= 5; ++line) addNotepadDataToMapPage(line);
  addNotepadMapImage("map.dds");
  const int script[] = {84, -1, 85, 85, 85, 86, 15, 85, 86, 15, 86, 84, -1};
  for (int action : script) {
    for (int a : {15, 84, 85, 86}) ActionPressed[a] = 0;
    if (action >= 0) ActionPressed[action] = 1;
    manager.queue.clear();
    n.Update(1 / 30.0f);
    if (size_t(n.textSpread) * 2 * size_t(n.linesPerPage) >= n.textPageLines.size() + 2 * size_t(n.linesPerPage))
      std::abort();  // a spread past the lines
  }
  for (int a : {15, 84, 85, 86}) ActionPressed[a] = 0;
  ReleaseNotepad();
  if (g_HeroControl.movementDisabled) std::abort();  // the hero is given back
  g_Game.scriptInterface = nullptr;
  return 0;
}
