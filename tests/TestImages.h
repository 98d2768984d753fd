#pragma once
// Small fixture files the tests write into their folder: a DDS picture of
// 32-bit texels from a function of (x, y), and a UTF-16 text table (a byte
// order mark, then the lines as given).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Image/ImageCodec.h"
#include "tests/TestDir.h"

namespace testimages {

inline void WriteImage(const std::string& file, uint32_t w, uint32_t h, uint32_t (*texel)(uint32_t, uint32_t)) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = w;
  img.height = h;
  img.surfaces.emplace_back(size_t(w) * h * 4);
  uint8_t* p = img.surfaces[0].data();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x, p += 4) {
      const uint32_t c = texel(x, y);
      std::memcpy(p, &c, 4);
    }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_DDS, bytes));
  TestDir::Write(file, std::string(bytes.begin(), bytes.end()));
}

inline void WriteTable(const std::string& file, const std::u16string& lines) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : lines) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
  TestDir::Write(file, bytes);
}

}  // namespace testimages
