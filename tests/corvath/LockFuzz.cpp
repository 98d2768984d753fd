// A door lock through its whole path: its settings file, a saved record read
// into the lock made from it, then 60 frames of play with keys from the input.
// Input: a 4-byte little-endian length L, L bytes of settings XML, then the
// record; the bytes after the record's 4-byte length (if any) are the keys.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <sstream>
#include <string>

#include "App/Input.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Control/GameMgr.h"
#include "Corvath/Lock.h"
#include "Misc/GameConfig.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/ScratchFolder.h"

namespace {

uint32_t Take32(const uint8_t*& p, size_t& left) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && left > 0; ++i, --left) v |= uint32_t(*p++) << (8 * i);
  return v;
}

void WriteImage(const std::string& name) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = img.height = 256;
  img.surfaces.emplace_back(size_t(256) * 256 * 4, uint8_t(0x80));
  std::vector<uint8_t> bytes;
  if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return;
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A scratch folder with the lock's three textures and a headless device, so
// that the lock's sprites and elements exist as in the game (without a
// device they are refused and the lock runs on names alone).
bool OpenFolder() {
  if (!EnterScratchFolder("kavel_fuzz_lock")) return false;
  for (const char* t : {"textures/corvath/UnlockGame2.dds", "textures/corvath/titles.dds",
                        "textures/corvath/UnlockGame.dds"})
    WriteImage(t);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  IDirect3DDevice9* dev = nullptr;
  if (d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
    RenderDevice = dev;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool folder = OpenFolder();
  if (!folder) std::abort();
  const uint8_t* p = data;
  size_t left = size;
  const size_t xmlSize = std::min<size_t>(Take32(p, left), left);
  if (FILE* f = std::fopen("lock.xml", "wb")) {
    std::fwrite(p, 1, xmlSize, f);
    std::fclose(f);
  }
  p += xmlSize, left -= xmlSize;
  const size_t recordSize = std::min<size_t>(Take32(p, left), left);
  const std::string record(reinterpret_cast<const char*>(p), recordSize);
  p += recordSize, left -= recordSize;

  ActionKeyTable[80] = 0x9C;
  ScripInterfaceManager manager;
  g_Game.scriptInterface = &manager;
  {
    Lock lock("lock.xml");
    if (lock.game && (lock.game->digitCount < 1 || lock.game->digitCount > 10)) std::abort();
    if (RenderDevice && !SIElementExists("LockGameBackground")) std::abort();  // the game's elements are there
    std::istringstream in(record);
    const int32_t before = lock.GetState();
    if (!lock.Load(in) && lock.GetState() != before) std::abort();  // a refusal changes nothing
    for (int frame = 0; frame < 60; ++frame) {
      const uint8_t key = left ? (--left, *p++) : 0;
      for (int a = 70; a <= 79; ++a) ActionPressed[a] = 0;
      if (key < 10) ActionPressed[70 + key] = 1;
      if (key == 10) lock.Show();
      if (key == 11) lock.Hide();
      KeyboardState[0x9C] = key == 12 ? 0x80 : 0;
      lock.Update(1 / 30.0f);
    }
    std::ostringstream out;
    if (!lock.Save(out)) std::abort();
  }
  g_Game.scriptInterface = nullptr;
  return 0;
}
