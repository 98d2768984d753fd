#include "Render/LaserBeams.h"

#include <string>

#include "Misc/LaserAim.h"
#include "Misc/LogMgr.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"

uint32_t LaserBeamsDrawn = 0;

namespace {

// The noise texture's drift: each component goes down by 0.002 a thirtieth of
// a second in every frame that draws beams.
D3DXVECTOR3 g_noiseDrift(0, 0, 0);

// Camera-space position to the noise's coordinates: back to world space, 1/100,
// y and z swapped (world x and z become u and v), minus the drift.
D3DXMATRIX NoiseTransform() {
  D3DXMATRIX scale, swap, drift;
  D3DXMatrixScaling(&scale, 0.01f, 0.01f, 0.01f);
  D3DXMatrixIdentity(&swap);
  swap._22 = 0, swap._23 = 1, swap._32 = 1, swap._33 = 0;
  D3DXMatrixTranslation(&drift, -g_noiseDrift.x, -g_noiseDrift.y, -g_noiseDrift.z);
  return g_Camera.invView * scale * swap * drift;
}

}  // namespace


void DrawLaserBeams() {
  IDirect3DDevice9* d = RenderDevice;
  void* locked = nullptr;
  if (!d || !SpritePositionVB || !InsetCornerVB || !QuadIndexBuffer[0] ||
      FAILED(SpritePositionVB->Lock(0, 0, &locked, g_DynamicLockFlags)) || !locked) {
    LaserAimQueue().clear();
    return;
  }
  const size_t quads = BuildLaserQuads(g_Camera.eye, static_cast<LaserVertex*>(locked));
  SpritePositionVB->Unlock();
  if (quads == 0) return;

  const float step = 0.002f * g_FrameTiming.frameFactor;
  g_noiseDrift -= D3DXVECTOR3(step, step, step);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const D3DXMATRIX noise = NoiseTransform();

  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetVertexDeclaration(StandaloneDecl[3]);
  d->SetStreamSource(0, SpritePositionVB, 0, sizeof(LaserVertex));
  d->SetStreamSource(1, InsetCornerVB, 0, 8);
  d->SetIndices(QuadIndexBuffer[0]);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetTexture(0, SharedEffectTextures[EFFECT_TEX_LASER]);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTexture(1, SharedEffectTextures[EFFECT_TEX_LASER_NOISE]);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  // The noise's coordinates: the world's x and z under the beam, drifting.
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  d->SetTransform(D3DTS_TEXTURE1, &noise);
  d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(4 * quads), 0, UINT(2 * quads));

  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The second stage is handed back as the draws after this one expect it:
  // off, its own coordinates, no transform.
  d->SetTexture(1, nullptr);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

  if (LaserBeamsDrawn == 0) LOG_MSG(2, "Laser beams drawn [" + std::to_string(quads) + "]");
  LaserBeamsDrawn += uint32_t(quads);
}
