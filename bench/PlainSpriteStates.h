#pragma once
// The device states the benchmarks' plain reference side sets before it draws
// its textured screen quads (SetPlainSpriteStates: linear filtering, the quad
// states below, alpha blending).
#include "Platform/D3D/D3D9.h"

// No shaders, no depth test, no culling, the texture modulated by the texture
// factor: what every plain reference side sets before its screen quads.
inline void SetPlainQuadStates(IDirect3DDevice9* d) {
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
}

inline void SetPlainSpriteStates(IDirect3DDevice9* d) {
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  SetPlainQuadStates(d);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
