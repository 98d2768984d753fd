#pragma once
// Draw-state combinations a level's first frames drew with, kept between runs
// (see IDirect3DDevice9::BeginDrawStates): a software driver makes its code
// for each new combination of program, vertex formats, fixed stages, texture
// kinds and formats, sampler states and target formats at the first draw
// with it (about 1 ms each on llvmpipe). A combination first drawn after a
// level's load is listed under the level; the next load of the level draws
// each listed one once, under a one-pixel scissor rectangle, with stand-in
// buffers, textures and targets of the recorded formats.
//
// The file ("cache/drawstates.list" in the game folder) is binary, numbers
// 32-bit little-endian: "KVDS", the version, the driver's name and version
// (a text: a 32-bit length and its bytes), the number of lists, per list its
// name (a text) and its number of records, each record a text of the bytes
// below; last a 32-bit FNV-1a of everything before it. A record: the
// program's key (a text), the primitive type, the index size (0, 2 or 4) and
// whether instanced (a byte each), the number of attributes and per attribute
// its location, declaration type (0xFF: a constant value), constant kind and
// divisor (bytes), its offset in the vertex and the stride (16 bits each);
// the kDrawStateRenderStates render states; the number of textures and per
// texture its unit, kind (0 none, 1 2D, 2 cube), flags (kDrawStateMipmapped,
// kDrawStateWidthPow2, kDrawStateHeightPow2) and format, then its
// kDrawStateSamplerStates sampler values (bytes); the four colour targets'
// formats and the depth-stencil surface's (0: none). A file that is not whole
// and undamaged, of another version or another driver lists nothing.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr size_t kDrawStateRenderStates = 26;
inline constexpr size_t kDrawStateSamplerStates = 9;
inline constexpr uint8_t kDrawStateMipmapped = 1, kDrawStateWidthPow2 = 2, kDrawStateHeightPow2 = 4;
inline constexpr size_t kDrawStateMaxLists = 64;
inline constexpr size_t kDrawStateMaxRecords = 1024;  // per list
inline constexpr size_t kDrawStateMaxKey = 4096;
inline constexpr size_t kDrawStateMaxBytes = size_t(8) << 20;

struct D3DDrawState {
  std::string program;  // the program's key in the device
  uint8_t primitive = 0, indexBytes = 0, instanced = 0;
  struct Attribute {
    uint8_t location = 0, type = 0xFF, constant = 0, divisor = 0;
    uint16_t offset = 0, stride = 0;
    bool operator==(const Attribute& o) const {
      return location == o.location && type == o.type && constant == o.constant && divisor == o.divisor &&
             offset == o.offset && stride == o.stride;
    }
  };
  std::vector<Attribute> attributes;
  uint32_t states[kDrawStateRenderStates] = {};
  struct Texture {
    uint8_t unit = 0, kind = 0, flags = 0;
    uint32_t format = 0;
    uint8_t sampler[kDrawStateSamplerStates] = {};
    bool operator==(const Texture& o) const;
  };
  std::vector<Texture> textures;
  uint32_t targets[4] = {}, depth = 0;
  bool operator==(const D3DDrawState& o) const;
};

struct D3DDrawStateLists {
  std::string driver;
  std::map<std::string, std::vector<D3DDrawState>> lists;
};

// A record's bytes (as in the file, without its length) and back: false when
// they are not one whole, valid record.
void EncodeDrawState(const D3DDrawState& s, std::string& out);
bool DecodeDrawState(const uint8_t* data, size_t size, D3DDrawState& s);
// The whole file: false (and `lists` empty) when it is not whole and undamaged.
bool ParseDrawStateList(const uint8_t* data, size_t size, D3DDrawStateLists& lists);
std::vector<uint8_t> WriteDrawStateList(const D3DDrawStateLists& lists);
