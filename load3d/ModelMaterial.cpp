/*
 * Readies the device and a deferred effect for drawing one rigid model, and separately sets up a
 * tween pass that uses a vertex shader directly. The two Bind functions derive their matrices from
 * the device's current view and projection, then differ only in the cube stage and technique they
 * hand to BeginModelMaterialEffect, which leaves pass 0 open on success. SetStaticTweenPass
 * creates its declaration and shader on first use and keeps them in g_Tween, tied to one device,
 * until ReleaseModelMaterialObjects drops them.
 */
#include "load3d/ModelMaterial.h"

#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "persons/Model.h"

namespace {

// A parameter the effect does not declare is skipped, so one set-up can serve variants with
// different parameter sets.
void SetMatrix(ID3DXEffect* e, const char* name, const D3DXMATRIX& m) {
  if (D3DXHANDLE h = e->GetParameterByName(nullptr, name)) e->SetMatrix(h, &m);
}
void SetFloat(ID3DXEffect* e, const char* name, float v) {
  if (D3DXHANDLE h = e->GetParameterByName(nullptr, name)) e->SetFloat(h, v);
}

// The view and projection must already be on the device. Vectors are rows here, so the world
// matrix comes first in the product.
void DeviceViewMatrices(const D3DXMATRIX& world, D3DXMATRIX& wv, D3DXMATRIX& wvp) {
  D3DXMATRIX view, proj;
  RenderDevice->GetTransform(D3DTS_VIEW, &view);
  RenderDevice->GetTransform(D3DTS_PROJECTION, &proj);
  wv = world * view;
  wvp = wv * proj;
}

// `tried` is kept apart from the pointers so that a failed creation is not repeated on each draw.
// `device` is only compared, and no reference is held on it.
struct TweenObjects {
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  bool tried = false;
};
TweenObjects g_Tween;

}  // namespace

int BeginModelMaterialEffect(const Model& m, const D3DXMATRIX& world, const D3DXMATRIX& worldView,
                             const D3DXMATRIX& worldViewProj, DWORD cubeStage, bool specularMask,
                             const char* technique) {
  if (!RenderDevice) return -1;
  // Alpha testing overrides the other choices: a self-illuminated model with an environment map
  // gets 3 + 16 = 19, but with a non-zero alphaMode it gets 2.
  int variant = m.selfIllum ? 3 : 0;
  if (m.alphaMode != 0)
    variant = 2;
  else if (m.envMap)
    variant += 16;
  ID3DXEffect* e = DeferredEffectSet.effect[variant];
  // The fallback also resets `variant`, so the caller receives the index of the effect that was
  // really begun.
  if (!e) e = DeferredEffectSet.effect[variant = 0];
  if (!e) return -1;
  D3DXHANDLE t = e->GetTechniqueByName(technique);
  if (!t) return -1;
  // The effect does its own alpha test; nothing is blended into the G-buffer.
  RenderDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  RenderDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // Effects keep parameter values between uses, so 0 is written for an untested model too. An
  // alphaRef of 128 becomes about 0.502.
  SetFloat(e, "AlphaRef", m.alphaMode != 0 ? float(m.alphaRef) / 255.0f : 0.0f);
  if (m.envMap && m.alphaMode == 0 && m.envCube >= 0 && m.envCube < CUBE_TEXTURES)
    RenderDevice->SetTexture(cubeStage, CubeTextureTable[m.envCube].texture);
  D3DXMATRIX inv, wit;
  // The inverse fails for a singular world matrix, such as one with a zero scale; identity then
  // stands in. The inverse transpose keeps normals perpendicular under uneven scaling.
  if (!D3DXMatrixInverse(&inv, nullptr, &world)) D3DXMatrixIdentity(&inv);
  D3DXMatrixTranspose(&wit, &inv);
  SetMatrix(e, "World", world);
  SetMatrix(e, "WorldIT", wit);
  SetMatrix(e, "WorldViewProj", worldViewProj);
  SetMatrix(e, "WorldView", worldView);
  SetMatrix(e, "WorldView2", worldView);
  SetFloat(e, "SpecularPower", 0.1254902f);
  if (specularMask) SetFloat(e, "SpecularMask", 0.0f);
  SetFloat(e, "zfar", ViewFarDistance);
  e->CommitChanges();
  e->SetTechnique(t);
  UINT passes = 0;
  if (FAILED(e->Begin(&passes, 0))) return -1;
  if (FAILED(e->BeginPass(0))) {
    // Begin has already succeeded, so the effect must be closed before reporting failure.
    e->End();
    return -1;
  }
  return variant;
}

int BindModelMaterial(const Model& m, const D3DXMATRIX& world) {
  D3DXMATRIX wv, wvp;
  DeviceViewMatrices(world, wv, wvp);
  return BeginModelMaterialEffect(m, world, wv, wvp, 2, true,
                                  m.packedVertices ? "MRTSkinMeshInterpolatedNormalPack"
                                                   : "MRTStaticMeshInterpolatedNormal");
}

int BindModelMaterialEx(const Model& m, const D3DXMATRIX& world) {
  D3DXMATRIX wv, wvp;
  DeviceViewMatrices(world, wv, wvp);
  return BeginModelMaterialEffect(m, world, wv, wvp, 4, true, "MRTStaticMeshPerPixelNormalPack");
}

void ReleaseModelMaterialObjects() {
  if (g_Tween.decl) g_Tween.decl->Release();
  if (g_Tween.vs) g_Tween.vs->Release();
  // The reset also clears `tried` and `device`, so the next tween pass creates both objects again.
  g_Tween = TweenObjects();
}

bool SetStaticTweenPass(const Model& m, const D3DXMATRIX& world) {
  IDirect3DDevice9* dev = RenderDevice;
  const Model* t = GetModel(m.tweenModel);
  // Vertices are paired by index, hence the equal counts. Stride 32 is position 12 + normal 12 +
  // texture coordinates 8 bytes, the layout declared below.
  if (!dev || !t || !t->vertexBuffer || t->vertexCount != m.vertexCount || t->vertexStride != 32 ||
      t->packedVertices || m.vertexStride != 32 || m.packedVertices)
    return false;
  // Both objects belong to the device that made them and cannot be used on another.
  if (g_Tween.device != dev) {
    ReleaseModelMaterialObjects();
    g_Tween.device = dev;
  }
  if (!g_Tween.tried) {
    g_Tween.tried = true;
    const D3DVERTEXELEMENT9 e[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                   {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                   {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                   {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                   {2, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
                                   {2, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 1},
                                   D3DDECL_END()};
    if (FAILED(dev->CreateVertexDeclaration(e, &g_Tween.decl))) g_Tween.decl = nullptr;
    if (!MakeVertexShader("vshader/lerp_static_vs11.vsh", &g_Tween.vs, "CreateVertexShader ok")) g_Tween.vs = nullptr;
  }
  if (!g_Tween.decl || !g_Tween.vs) return false;
  D3DXMATRIX wv, wvp, tr;
  DeviceViewMatrices(world, wv, wvp);
  D3DXMatrixTranspose(&tr, &wvp);
  dev->SetVertexShaderConstantF(0, &tr.m[0][0], 4);
  const float f = m.tweenFactor;
  const float c11[4] = {f, f, f, 0};
  dev->SetVertexShaderConstantF(11, c11, 1);
  dev->SetVertexDeclaration(g_Tween.decl);
  // Streams 0 and 1 are not bound here.
  dev->SetStreamSource(2, t->vertexBuffer, 0, t->vertexStride);
  dev->SetVertexShader(g_Tween.vs);
  return true;
}
