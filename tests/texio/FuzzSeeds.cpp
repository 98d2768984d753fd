// Writes small image files of every kind the decoder reads into the folder
// named on the command line: the starting points of the decoder's fuzzing.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Image/ImageCodec.h"

namespace {

// True only if the open, the write and the close all succeed. The close comes first in the return
// so that it also runs after a short write, and its result counts because buffered bytes may reach
// the disk only then.
bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector's data() may be null, so the write is skipped and an empty file is left.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  D3DXImage base;
  base.format = D3DFMT_A8R8G8B8;
  base.width = 8;
  base.height = 4;
  std::vector<uint8_t> px(8 * 4 * 4);
  // The bytes wrap modulo 256; as 29 is odd, all 128 differ.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 29 + 3);
  base.surfaces.push_back(px);

  struct Seed { const char* name; D3DFORMAT format; D3DXIMAGE_FILEFORMAT file; bool mips; bool cube; };
  const Seed seeds[] = {
      {"argb_mips.dds", D3DFMT_A8R8G8B8, D3DXIFF_DDS, true, false},
      {"dxt1.dds", D3DFMT_DXT1, D3DXIFF_DDS, true, false},
      {"dxt3.dds", D3DFMT_DXT3, D3DXIFF_DDS, false, false},
      {"dxt5_cube.dds", D3DFMT_DXT5, D3DXIFF_DDS, true, true},
      {"r5g6b5.dds", D3DFMT_R5G6B5, D3DXIFF_DDS, false, false},
      {"a8l8.dds", D3DFMT_A8L8, D3DXIFF_DDS, false, false},
      {"v8u8.dds", D3DFMT_V8U8, D3DXIFF_DDS, true, false},
      {"l8.dds", D3DFMT_L8, D3DXIFF_DDS, false, false},
      {"argb.tga", D3DFMT_A8R8G8B8, D3DXIFF_TGA, false, false},
      {"rgb.tga", D3DFMT_X8R8G8B8, D3DXIFF_TGA, false, false},
      {"rgb.bmp", D3DFMT_X8R8G8B8, D3DXIFF_BMP, false, false},
      {"argb.png", D3DFMT_A8R8G8B8, D3DXIFF_PNG, false, false},
      {"rgb.jpg", D3DFMT_X8R8G8B8, D3DXIFF_JPG, false, false},
  };
  for (const auto& s : seeds) {
    D3DXImage img;
    if (!D3DXConvertImage(base, s.format, img)) return 1;
    // Only the format of the converted picture is kept: six 4 x 4 faces replace its texels, 16
    // bytes each in DXT5. This must precede the mip chain, which is built from these faces.
    if (s.cube) {
      img.width = img.height = 4;
      img.faces = 6;
      img.surfaces.assign(6, std::vector<uint8_t>(D3DXSurfaceBytes(s.format, 4, 4), 0x5A));
    }
    if (s.mips && !D3DXBuildMipChain(img, 0)) return 1;
    std::vector<uint8_t> file;
    if (!D3DXEncodeImage(img, s.file, file) || !Save(dir + "/" + s.name, file)) return 1;
  }
  // A run-length TGA, written by hand: one run packet and one raw packet.
  const std::vector<uint8_t> rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20,
                                    0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // 0x82 repeats one texel three times and 0x02 is followed by three literal texels: six in all,
  // filling the 3 x 2 picture.
  if (!Save(dir + "/rle.tga", rle)) return 1;
  // The empty stamp is written last, after every seed has been saved.
  return Save(dir + "/stamp", {}) ? 0 : 1;
}
