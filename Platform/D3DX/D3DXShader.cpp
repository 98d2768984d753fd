/*
 * Builds the text buffer of a shader; nothing is compiled here. Both entry points clear their
 * outputs, then join the macro lines, a line reset and the source, and end with a NUL. The errors
 * buffer is always left null.
 */
#include "Platform/D3DX/D3DXShader.h"

#include <cstdio>

#include "Platform/DataPath.h"

std::string D3DXMacroPrefix(const D3DXMACRO* defines) {
  std::string s;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
    s += "#define ";
    s += m->Name;
    s += ' ';
    // A null or empty definition becomes 1: Name "FOG" with Definition "" gives "#define FOG 1".
    s += (m->Definition && *m->Definition) ? m->Definition : "1";
    s += '\n';
  }
  return s;
}

HRESULT D3DXAssembleShaderFromFileA(const char* file, const D3DXMACRO* defines, void*, DWORD,
                                    ID3DXBuffer** shader, ID3DXBuffer** errors) {
  if (shader) *shader = nullptr;
  if (errors) *errors = nullptr;
  if (!file || !shader) return D3DERR_INVALIDCALL;
  FILE* f = OpenDataFile(file, "rb");
  if (!f) return D3DERR_NOTFOUND;
  std::string text = D3DXMacroPrefix(defines);
  // Restarts line numbering, so GLSL messages count from the source's own first line and not from
  // the macros.
  if (!text.empty()) text += "#line 1\n";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  *shader = new ID3DXBuffer(std::move(bytes));
  return D3D_OK;
}

HRESULT D3DXAssembleShader(const void* data, UINT size, const D3DXMACRO* defines, void*, DWORD,
                           ID3DXBuffer** shader, ID3DXBuffer** errors) {
  if (shader) *shader = nullptr;
  if (errors) *errors = nullptr;
  if (!data || !shader) return D3DERR_INVALIDCALL;
  std::string text = D3DXMacroPrefix(defines);
  if (!text.empty()) text += "#line 1\n";
  // Exactly size bytes are taken, so data needs no terminator.
  text.append(static_cast<const char*>(data), size);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  *shader = new ID3DXBuffer(std::move(bytes));
  return D3D_OK;
}
