// What the handheld's page benchmarks share: their scratch folder, device and
// fonts, and the files they write there (bytes as they are, a square picture
// of one grey as a DDS file).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Image/ImageCodec.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "tests/TestDir.h"

// Bytes as they are, folders made as needed.
inline void WriteFile(const std::string& name, const std::string& bytes) { TestDir::Write(name, bytes); }

inline bool WriteImage(const std::string& name, int size) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = img.height = uint32_t(size);
  img.surfaces.emplace_back(size_t(size) * size * 4, uint8_t(0xC0));
  std::vector<uint8_t> bytes;
  if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return false;
  WriteFile(name, std::string(bytes.begin(), bytes.end()));
  return true;
}

// A new scratch folder from `folderTemplate` made the working folder, a
// windowed device of size x size made the render device and the screen, and
// the start-up fonts made from the benchmark's font.
inline bool OpenPageBench(const char* folderTemplate, int size, IDirect3DDevice9** dev) {
  std::string folder = folderTemplate;
  if (!::mkdtemp(folder.data()) || ::chdir(folder.c_str()) != 0) return false;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = UINT(size);
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev)))
    return false;
  RenderDevice = *dev;
  ScreenWidth = ScreenHeight = float(size);
  std::error_code ec;
  std::filesystem::copy_file(KAVEL_BENCH_FONT, "font.ttf", ec);
  return !ec && InitStartupFonts();
}
