#pragma once
// The device the render fuzz targets drive: a 16 x 16 A8R8G8B8 back buffer
// with no depth buffer, keeping its program binaries in "programs" of a
// scratch folder (entered, and removed when the process ends); and the
// checksum the device's kept files carry, so that an input can be given the
// one that fits and reach the records behind it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/D3D/D3D9.h"
#include "tests/ScratchFolder.h"

struct FuzzDevice {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;  // null when none could be made
  std::string folder;               // the program binary folder
};

inline FuzzDevice OpenFuzzDevice(const std::string& prefix) {
  FuzzDevice f;
  if (!EnterScratchFolder(prefix)) return f;
  std::error_code ec;
  f.folder = (std::filesystem::current_path(ec) / "programs").string();
  f.d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  if (!f.d3d ||
      f.d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &f.dev) != D3D_OK) {
    f.dev = nullptr;
    return f;
  }
  f.dev->SetProgramBinaryFolder(f.folder);
  return f;
}

// 32-bit FNV-1a, as the program binaries, the program list and the draw
// states file carry it.
inline uint32_t KeptFileChecksum(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}
