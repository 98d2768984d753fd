// A tool definition on the game's road: the input is the hero's rifle's
// definition file (or, starting with the UTF-16 mark, the tool texts beside the
// committed definition), loaded through LoadToolFromFile with its texts, model
// and muzzle emitters (the committed emitter files), then asked as the persons
// ask it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Effects/Emitters.h"
#include "persons/Model.h"
#include "tests/ScratchFolder.h"
#include "tools/ToolTable.h"

namespace {

void Write(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// A scratch game folder with the committed emitters and definitions.
bool MakeFolder() {
  if (!EnterScratchFolder("kavel_fuzz_tool")) return false;
  const std::filesystem::path data(KAVEL_DEMO_DATA);
  std::error_code ec;
  std::filesystem::create_directories("txt", ec);
  std::filesystem::copy(data / "emitters", "emitters", std::filesystem::copy_options::recursive, ec);
  std::filesystem::copy(data / "tools", "tools", std::filesystem::copy_options::recursive, ec);
  std::filesystem::copy_file(data / "tools/tool_9907.tol", "rifle.tol", ec);
  InitToolsTable();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MakeFolder();
  if (!ready) return 0;
  const bool texts = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  if (texts) {
    Write("txt/tools.txt", data, size);
    std::filesystem::copy_file("rifle.tol", "tools/tool_9907.tol", std::filesystem::copy_options::overwrite_existing);
  } else {
    std::filesystem::remove("txt/tools.txt");
    Write("tools/tool_9907.tol", data, size);
  }
  ToolDesc* t = FindTool(9907);
  if (!t) return 0;
  *t = ToolDesc();
  const int32_t id = LoadToolFromFile("tools/tool_9907.tol", 0, 0);
  if (id != 0 && id != 9907) __builtin_trap();
  if (LoadTool(9907, 0) != 9907) __builtin_trap();
  if (t->text16(tool::DisplayName).size() >= TOOL_TEXT_UNITS) __builtin_trap();
  for (const WeaponPart& p : t->parts)
    for (int32_t e : {p.emitter1, p.emitter2})
      if (e != -1 && !GetEmitter(e)) __builtin_trap();
  FreeEmitterInstances();
  ClearModelTable();
  return 0;
}
