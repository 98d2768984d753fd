#pragma once
// The world the ".sisav" fuzz target and its seed writer run in: a render
// device (headless GL) made the game's, a scratch working folder holding the
// demo's interface sheet and two text tables, and the demo's interface built
// through the script functions as the demo level's script builds it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptInterface/SIFunctions.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"

namespace sifuzz {

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::filesystem::path p(name);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

inline void WriteTable(const std::string& name, const std::u16string& lines) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : lines) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  WriteFile(name, bytes);
}

// False when no device can be made.
inline bool OpenWorld() {
  static char folder[] = "/tmp/kavel_sisav_XXXXXX";
  if (!::mkdtemp(folder) || ::chdir(folder) != 0) return false;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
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
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = 256;
  img.height = 64;
  img.surfaces.emplace_back(256 * 64 * 4, uint8_t(0xFF));
  std::vector<uint8_t> bytes;
  if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return false;
  WriteFile("textures/Interface/demo_si.dds", std::string(bytes.begin(), bytes.end()));
  WriteTable("txt/system.txt", u"600 Demo panel\r\n");
  WriteTable("txt/t.txt", u"1 abcdefghij\r\n2 a\\nb\r\n");
  return true;
}

// The demo level's interface (data/scripts/demo/interface.script).
inline void BuildDemoInterface() {
  const std::string sheet = "textures/Interface/demo_si.dds";
  addScriptSprite("demo_panel_sprite", sheet, 0, 0, 64, 32);
  addStaticImage("demo_panel", "demo_panel_sprite", "");
  siElementSetPosition("demo_panel", 0.78f, 0.06f, 0.96f, 0.14f);
  for (int d = 0; d < 10; ++d)
    addScriptSprite("demo_digit" + std::to_string(d), sheet, 16 * d, 32, 16 * d + 16, 64);
  addDigitCounter("demo_seconds", 3, "", 0.885f, 0.145f, 0.945f, 0.19f);
  for (int d = 0; d < 10; ++d) digitCounterAddSprite("demo_seconds", "demo_digit" + std::to_string(d));
  digitCounterSetValue("demo_seconds", 42);
  addImageSet("demo_blink", "");
  imageSetAddSprite("demo_blink", "demo_panel_sprite");
  imageSetAddSprite("demo_blink", "demo_digit7");
  imageSetSetCurrent("demo_blink", 1);
  siElementSetPosition("demo_blink", 0.95f, 0.145f, 0.975f, 0.19f);
  siElementSetFlashingParam("demo_blink", true, 0.5f);
  addStaticTextFromUniFile("demo_title", "txt/system.txt", 600);
  siElementSetPosition("demo_title", 0.78f, 0.15f, 0, 0);
}

}  // namespace sifuzz
