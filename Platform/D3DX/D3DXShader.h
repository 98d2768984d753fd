#pragma once
// Shader files and the D3DX buffer object.
//
// A shader file under "vshader" or "pshaders" holds GLSL 3.30 (without the
// #version line) in place of assembly:
//  - vertex shaders read attributes named by usage ("in vec3 position0;",
//    "in vec4 color0;", "in vec2 texcoord1;" ...), read constants from
//    `c[0]`..`c[255]`, write gl_Position in Direct3D clip space and write the
//    varyings they need of vColor0, vColor1, vTex0..vTex7 (vec4) and vFog
//    (float); the device declares these (do not declare them again) and gives
//    the others defaults: colour 0 white, colour 1 black, coordinates (0,0,0,1),
//    fog 1 (no fog);
//  - pixel shaders read constants from `c[0]`..`c[31]`, samplers `s0`..`s7`
//    (declared by the file as sampler2D or samplerCube), the same varyings
//    (declared by the device), and write `oC0` (and oC1..oC3 declared by the
//    file as "layout(location = N) out vec4 oCN;" for several targets).
// `c` is reserved for the constants. Alpha test applies to the output as it does
// to assembly shaders; fog is the shader's own business.
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"

class ID3DXBuffer : public D3DUnknown {
 public:
  explicit ID3DXBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void* GetBufferPointer() { return bytes_.data(); }
  DWORD GetBufferSize() const { return DWORD(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

struct D3DXMACRO {
  const char* Name;
  const char* Definition;
};

// Reads a shader file into a buffer holding its NUL-terminated text, with the
// macros put in front as #define lines; the buffer is what CreateVertexShader
// and CreatePixelShader take. A missing file gives D3DERR_NOTFOUND and no buffer.
HRESULT D3DXAssembleShaderFromFileA(const char* file, const D3DXMACRO* defines, void* include, DWORD flags,
                                    ID3DXBuffer** shader, ID3DXBuffer** errors);
// The same from a file's bytes in memory.
HRESULT D3DXAssembleShader(const void* data, UINT size, const D3DXMACRO* defines, void* include, DWORD flags,
                           ID3DXBuffer** shader, ID3DXBuffer** errors);
// The macro lines a shader or effect text starts with.
std::string D3DXMacroPrefix(const D3DXMACRO* defines);
