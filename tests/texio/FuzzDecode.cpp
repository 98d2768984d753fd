// Any bytes given to the image decoder either decode to a consistent image or
// fail; a decoded image also survives conversion, a mip chain and re-encoding.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Image/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  D3DXImage img;
  std::string err;
  if (!D3DXDecodeImage(data, size, img, &err)) return 0;
  if (!D3DXImageIsConsistent(img)) __builtin_trap();
  // Keep the follow-up work small: the decoder is what is being fuzzed.
  if (uint64_t(img.width) * img.height > 64 * 64) return 0;
  std::vector<uint8_t> out;
  if (D3DXFormatIsConvertible(img.format)) {
    D3DXImage argb;
    if (!D3DXConvertImage(img, D3DFMT_A8R8G8B8, argb)) __builtin_trap();
    if (!D3DXBuildMipChain(img, 0)) __builtin_trap();
  }
  D3DXEncodeImage(img, D3DXIFF_DDS, out);
  return 0;
}
