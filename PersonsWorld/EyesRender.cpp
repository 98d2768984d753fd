/*
 * Moves a person's gaze at random and draws the eyes with the fixed-function pipeline. The drawing
 * calls check the head bone, then DrawEyesCarried may advance the gaze through StepGaze, blends
 * start and target into an offset and passes it to DrawEyeGroups. The "Only" variants blend the
 * same way but go straight to the drawing and leave the person unchanged. Gaze state stays in the
 * Person between frames, while device state is set at the first drawn group and partly reset after
 * the last.
 */
#include "PersonsWorld/EyesRender.h"

#include <algorithm>

#include "Misc/FrameTime.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Render/SharedTextures.h"
#include "persons/Model.h"
#include "persons/ModelEyes.h"
#include "persons/Persons.h"

namespace {

float UnitRandom() { return float(ms_rand()) / 32767.0f; }
float CentredRandom() {
  // The first draw has its own statement because the order of two calls within one expression is
  // not fixed. The difference over 2 x 32767 lies in -0.5..0.5 and falls near 0 more often than
  // near the ends.
  const float a = float(ms_rand());
  return (a - float(ms_rand())) / 65534.0f;
}

}  // namespace

// A rate of 0 means the gaze rests. The chance is taken per call, so more frames per second bring
// more frequent movements. At rate 0.25 and a frameStep of 0.1, progress grows by 0.025 and a
// movement takes about 40 calls.
void StepGaze(Person& p, float frameStep, float unit, float centredY, float centredZ) {
  if (p.gazeRate == 0.0f && unit < 0.02f) {
    p.gazeRate = 0.25f;
    // Vertical movement is kept to a quarter, -0.125..0.125, against -0.5..0.5 for z.
    p.gazeTarget.y = centredY * 0.25f;
    p.gazeTarget.z = centredZ;
  }
  p.gazeProgress += frameStep * p.gazeRate;
  // Resetting progress while the start takes over the target leaves the blended offset on the
  // target, so the eyes do not jump.
  if (p.gazeProgress > 1.0f) {
    p.gazeProgress = 0;
    p.gazeRate = 0;
    p.gazeStart = p.gazeTarget;
  }
}

namespace {

// The gaze step and the draw of the eye groups carried by `head`.
void DrawEyesCarried(Model& m, uint32_t person, const D3DXMATRIX& world, const D3DXMATRIX& head) {
  Person* p = GetPerson(int32_t(person));
  if (!p) return;
  // The random draws are arguments of the step, so they too happen only when this holds: five
  // ms_rand calls per step. Otherwise the gaze is drawn where it stands.
  if (g_Camera.viewFlag == 1 && CurrentMapIndex == 0 && !p->dead && !m.stillEyes)
    StepGaze(*p, FrameStep, UnitRandom(), CentredRandom(), CentredRandom());
  D3DXVECTOR3 g(0, 0, 0);
  if (!m.stillEyes) {
    g = p->gazeStart + (p->gazeTarget - p->gazeStart) * p->gazeProgress;
    p->gazeOffset = g;
  }
  DrawEyeGroups(m, g, world, head);
}

bool HasHead(const Model& m, uint32_t person) {
  // A negative count is raised to 0 before the cast, or it would turn into a huge limit and let
  // every id through.
  return person < uint32_t(std::max(g_Persons.count, 0)) && m.headBone >= 0;
}

}  // namespace

void DrawModelEyes(Model& m, uint32_t person, const D3DXMATRIX& world) {
  if (!HasHead(m, person) || size_t(m.headBone) >= m.boneMatrices.size()) return;
  DrawEyesCarried(m, person, world, m.boneMatrices[size_t(m.headBone)]);
}

void DrawPersonEyes(Model& m, uint32_t person, const D3DXMATRIX& world, const D3DXMATRIX& head) {
  if (!HasHead(m, person)) return;
  DrawEyesCarried(m, person, world, head);
}

void DrawModelEyesOnly(const Model& m, const Person& p, const D3DXMATRIX& world) {
  if (m.headBone < 0 || size_t(m.headBone) >= m.boneMatrices.size()) return;
  DrawPersonEyesOnly(m, p, world, m.boneMatrices[size_t(m.headBone)]);
}

void DrawPersonEyesOnly(const Model& m, const Person& p, const D3DXMATRIX& world, const D3DXMATRIX& head) {
  if (m.headBone < 0) return;
  DrawEyeGroups(m, m.stillEyes ? D3DXVECTOR3(0, 0, 0) : p.gazeStart + (p.gazeTarget - p.gazeStart) * p.gazeProgress,
                world, head);
}

void DrawEyeGroups(const Model& m, const D3DXVECTOR3& g, const D3DXMATRIX& world, const D3DXMATRIX& head) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d) return;
  bool drawn = false;
  // Filled at the first drawn group and reused by the later ones for the inverse, so it has to
  // outlive a single pass of the loop.
  D3DXMATRIX w;
  for (const MeshEffectSurface& group : m.effectSurfaces) {
    if (!group.used || !group.vertexBuffer || group.b == 0) continue;
    if (!drawn) {
      drawn = true;
      d->SetVertexShader(nullptr);
      d->SetPixelShader(nullptr);
      // Position and normal are six floats, which is the stride of 24 bytes given to
      // SetStreamSource.
      d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
      d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      d->SetRenderState(D3DRS_LIGHTING, m.lit ? 1 : 0);
      d->SetTexture(0, SharedEffectTextures[EFFECT_TEX_GLAZ]);
      d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
      d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
      d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      for (DWORD s = 1; s <= 3; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
      D3DXMatrixMultiply(&w, &head, &world);
      d->SetTransform(D3DTS_WORLD, &w);
    }
    // Camera space back to the head's space, moved by the centre offset and
    // the gaze; z becomes u and y becomes v, scaled about 0.5.
    D3DXMATRIX invView, invWorld, move, swap, toCorner, scale, fromCorner, t;
    D3DXMatrixInverse(&invView, nullptr, &g_Camera.view);
    D3DXMatrixInverse(&invWorld, nullptr, &w);
    // The offset is added to the texture coordinates, so the picture itself shifts the opposite
    // way across the head.
    const D3DXVECTOR3 c = group.direction + g;
    D3DXMatrixTranslation(&move, c.x, c.y, c.z);
    // With row vectors the empty first row drops x, so the picture is projected along the head's x
    // axis. A moved point (3, 0.4, 0.6) gives u 0.6 and v 0.4; a scale of 2 then makes them 0.7
    // and 0.3.
    swap = D3DXMATRIX(0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1);
    const float s = EyeGroupTextureScale(group);
    D3DXMatrixTranslation(&toCorner, -0.5f, -0.5f, -0.5f);
    D3DXMatrixScaling(&scale, s, s, s);
    D3DXMatrixTranslation(&fromCorner, 0.5f, 0.5f, 0.5f);
    t = invView * invWorld * move * swap * toCorner * scale * fromCorner;
    d->SetTransform(D3DTS_TEXTURE0, &t);
    d->SetStreamSource(0, group.vertexBuffer, 0, 24);
    // The smaller number wins: group.b 10 with group.a 24 draws 8 triangles.
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, std::min<UINT>(group.b, group.a / 3u));
  }
  // Without a drawn group no device state was touched, the world matrix included. The values below
  // are fixed ones, not saved ones; shaders, FVF, texture and stream stay as the eyes set them.
  if (!drawn) return;
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}
