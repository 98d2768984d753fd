#pragma once
// Effect files and the unit meshes of the D3DX stand-in.
//
// An effect file is GLSL in a simple sectioned format (lines starting with "@"):
//
//   @common                 GLSL put in front of every program of the file:
//                           parameters ("uniform mat4 WorldViewProj;",
//                           "uniform sampler2D BaseMap;" ...) and functions
//   @vertex NAME            a vertex program (a file shader body, see D3DXShader.h)
//   @pixel NAME             a pixel program
//   @technique NAME         starts a technique
//   @pass VERTEX PIXEL      a pass of the technique drawn with those programs
//
// Macros given at load come first as "#define NAME 1" lines. Parameters are
// the uniforms of @common, looked up by name; a mat4 parameter M is applied as
// "M * v", which is Direct3D's row-vector product v x M. Sampler parameters get
// the texture units from 8 up, in the order they are declared.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DX/D3DXShader.h"

typedef const char* D3DXHANDLE;

class ID3DXEffect : public D3DUnknown {
 public:
  ~ID3DXEffect() override;
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name);
  D3DXHANDLE GetTechniqueByName(const char* name);
  HRESULT SetTechnique(D3DXHANDLE technique);
  D3DXHANDLE GetCurrentTechnique() { return technique_; }
  HRESULT SetMatrix(D3DXHANDLE p, const D3DXMATRIX* m);
  HRESULT SetMatrixTranspose(D3DXHANDLE p, const D3DXMATRIX* m);
  HRESULT SetVector(D3DXHANDLE p, const D3DXVECTOR4* v);
  HRESULT SetVectorArray(D3DXHANDLE p, const D3DXVECTOR4* v, UINT count);
  HRESULT SetFloat(D3DXHANDLE p, float f);
  HRESULT SetFloatArray(D3DXHANDLE p, const float* f, UINT count);
  HRESULT SetInt(D3DXHANDLE p, int i);
  HRESULT SetBool(D3DXHANDLE p, BOOL b) { return SetInt(p, b ? 1 : 0); }
  HRESULT SetTexture(D3DXHANDLE p, IDirect3DBaseTexture9* t);
  HRESULT GetVectorArray(D3DXHANDLE p, D3DXVECTOR4* v, UINT count);
  HRESULT Begin(UINT* passes, DWORD flags);
  HRESULT BeginPass(UINT pass);
  HRESULT CommitChanges();
  HRESULT EndPass();
  HRESULT End();
  HRESULT OnLostDevice() { return D3D_OK; }
  HRESULT OnResetDevice() { return D3D_OK; }

  struct Param {
    std::string name;
    std::string type;
    int count = 1;
    std::vector<float> data;
    IDirect3DBaseTexture9* texture = nullptr;
    int unit = -1;
  };
  struct Pass {
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
  };
  struct Technique {
    std::string name;
    std::vector<Pass> passes;
  };

 private:
  friend HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9*, const char*, const D3DXMACRO*, void*, DWORD, void*,
                                           ID3DXEffect**, ID3DXBuffer**);
  friend HRESULT D3DXCreateEffect(IDirect3DDevice9*, const void*, UINT, const D3DXMACRO*, void*, DWORD, void*,
                                  ID3DXEffect**, ID3DXBuffer**);
  Param* P(D3DXHANDLE h);
  void Apply();
  IDirect3DDevice9* device_ = nullptr;
  std::vector<std::unique_ptr<Param>> params_;
  std::vector<std::unique_ptr<Technique>> techniques_;
  std::vector<D3DExtraUniform> uniforms_;  // what the device applies while a pass is on
  D3DXHANDLE technique_ = nullptr;
  int activePass_ = -1;
  bool begun_ = false;
  uint64_t generation_ = 1;
};

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
                         void* include, DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors);
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* file, const D3DXMACRO* defines,
                                  void* include, DWORD flags, void* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors);

// A managed-pool mesh of positions and normals (one subset).
class ID3DXMesh : public D3DUnknown {
 public:
  ID3DXMesh(IDirect3DVertexBuffer9* vb, IDirect3DIndexBuffer9* ib, UINT vertices, UINT faces)
      : vb_(vb), ib_(ib), vertices_(vertices), faces_(faces) {}
  ~ID3DXMesh() override;
  HRESULT DrawSubset(DWORD subset);
  DWORD GetNumFaces() const { return faces_; }
  DWORD GetNumVertices() const { return vertices_; }
  DWORD GetFVF() const { return D3DFVF_XYZ | D3DFVF_NORMAL; }
  HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vb);
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** ib);

 private:
  IDirect3DVertexBuffer9* vb_;
  IDirect3DIndexBuffer9* ib_;
  UINT vertices_, faces_;
};

HRESULT D3DXCreateBox(IDirect3DDevice9* device, float width, float height, float depth, ID3DXMesh** mesh,
                      ID3DXBuffer** adjacency);
HRESULT D3DXCreateSphere(IDirect3DDevice9* device, float radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer** adjacency);
