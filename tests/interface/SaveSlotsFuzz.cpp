// A save slot's files from the input, listed and previewed by the load screen
// as the player sees it: the input is a 4-byte length N, then N bytes of
// "saves/save001/last.sav" and the rest as "saves/save001/scr.dds" (no bytes
// left: no picture). The slot is summarised, its title line chosen, its
// preview loaded as 512 x 512 DXT1 and the load screen drawn with it selected.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Control/GameMgr.h"
#include "Interface/Menus.h"
#include "Interface/SaveLoadScreen.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"

namespace {

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

bool OpenWorld() {
  static char folder[] = "/tmp/kavel_save_slots_XXXXXX";
  if (!::mkdtemp(folder) || ::chdir(folder) != 0) return false;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  SetLogMgr(new LogMgr("fuzz_log.html"));
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return false;
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 320;
  pp.BackBufferHeight = 240;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  IDirect3DDevice9* dev = nullptr;
  if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) != D3D_OK)
    return false;
  RenderDevice = dev;
  ScreenWidth = 320;
  ScreenHeight = 240;
  GameMode = 2;
  const char table[] = "\xFF\xFE" "2\0" "1\0" "8\0" " \0" "E\0" "\r\0" "\n\0";
  WriteFile("txt/system.txt", reinterpret_cast<const uint8_t*>(table), sizeof table - 1);
  return true;
}

}  // namespace

// Each input converts a picture to 512 x 512 DXT1: fewer mutations per seed.
extern "C" int KavelFuzzMutationsPerSeed() { return 150; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = OpenWorld();
  if (!ready || size < 4) return 0;
  uint32_t keyBytes = 0;
  std::memcpy(&keyBytes, data, 4);
  const size_t rest = size - 4;
  const size_t key = keyBytes < rest ? keyBytes : rest;
  std::error_code ec;
  std::filesystem::remove_all("saves/save001", ec);
  WriteFile("saves/save001/last.sav", data + 4, key);
  if (rest > key) WriteFile("saves/save001/scr.dds", data + 4 + key, rest - key);
  const SlotSummary s = ReadSlotSummary(1);
  (void)SlotTitleLine(s);
  (void)SlotDateText(s.written);
  LoadSlotPreview(1);
  MenuPageNumber = MENU_PAGE_LOAD;
  RenderDevice->BeginScene();
  UpdateMenus();
  RenderDevice->EndScene();
  ReleaseSlotPreview();
  return 0;
}
