// The files the handheld's page benchmarks write into their scratch folder:
// bytes as they are, and a square picture of one grey as a DDS file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Image/ImageCodec.h"

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::filesystem::path p(name);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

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
