// The frame's combat step and the bullets' streak draw.
#include "Combat/CombatUpdate.h"

#include <vector>

#include "Combat/Bullets.h"
#include "Combat/Casings.h"
#include "Combat/Explosions.h"
#include "Combat/FloatingPersons.h"
#include "Combat/TurretPersons.h"
#include "Combat/ImpactModels.h"
#include "Combat/PersonCombat.h"
#include "Combat/PersonGunshot.h"
#include "Combat/Projectiles.h"
#include "Combat/Traces.h"
#include "Combat/WeaponMuzzle.h"
#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/SharedTextures.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonFrameEvents.h"
#include "tools/ToolTable.h"

namespace {

// The field order is the one D3DFVF_XYZ | D3DFVF_TEX1 prescribes: position, then one texture
// coordinate pair. The draw uses sizeof(StreakVertex) as its stride, so the fields and the FVF
// flags must change together.
struct StreakVertex {
  D3DXVECTOR3 position;
  float u, v;
};

// The streaks, additive and tinted (red 192, green 128, blue 128), in one draw.
void DrawBulletStreaks(const std::vector<BulletStreak>& streaks) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || streaks.empty()) return;
  static const float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::vector<StreakVertex> v;
  v.reserve(streaks.size() * 6);
  // Corners 0, 1, 2 and 2, 1, 3 make two triangles that share the edge 1-2. A streak therefore
  // takes six vertices and two primitives: 10 streaks give 60 vertices and a primitive count of
  // 20.
  for (const BulletStreak& s : streaks)
    for (int c : {0, 1, 2, 2, 1, 3}) v.push_back({s.corners[c], kCorners[c][0], kCorners[c][1]});
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  BeginAdditiveDraw(d, D3DFVF_XYZ | D3DFVF_TEX1, 0xFFC08080u);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(streaks.size() * 2), v.data(), sizeof(StreakVertex));
  EndAdditiveDraw(d);
}

}  // namespace

// Fixed-function setup in which the texture times `colour` is added to the picture. With both
// blend factors ONE, black texels leave the target unchanged and alpha has no say in the blend.
// Each call needs a matching EndAdditiveDraw after the draw.
void BeginAdditiveDraw(IDirect3DDevice9* d, uint32_t fvf, uint32_t colour) {
  d->SetTexture(0, SharedEffectTextures[EFFECT_TEX_TRASSER]);
  d->SetVertexShader(nullptr);
  d->SetFVF(fvf);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}

// Sets fixed values instead of saved ones: diffuse as second argument, depth writes on, clockwise
// culling, blending off. The texture, FVF, texture factor and blend factors stay as
// BeginAdditiveDraw left them.
void EndAdditiveDraw(IDirect3DDevice9* d) {
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void UpdateCombat() {
  if (!MainViewActive()) return;
  // The shots the persons' motions fired in this frame's person pass.
  FirePendingGunshots();
  // The combat decisions of the persons that no AI entity drives: the frame's
  // line-of-fire rationing starts, then each person in index order.
  StartLineOfFireCycle();
  for (int32_t i = 0; i < g_Persons.count; ++i) UpdatePersonAi(i);
  ClearNearShotFlags();
  // The flying shots first, so that a blast they set off this frame is
  // processed in the same frame.
  UpdateMolotovFires();
  UpdateProjectiles();
  UpdatePlasmaShots();
  UpdateNeedleShots();
  // The steps above may leave another world matrix set, so what follows starts from identity.
  if (RenderDevice) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    RenderDevice->SetTransform(D3DTS_WORLD, &identity);
  }
  UpdateCasings();
  UpdateExplosionEvents(g_FrameTiming.gameTime);
  // The static vector may still hold an earlier frame's streaks; leaving here keeps them from
  // being drawn again once the last bullet is gone.
  if (g_Bullets.count == 0) return;
  static std::vector<BulletStreak> streaks;
  StepBullets(FrameStep, g_Camera.eye, g_Camera.target, &streaks);
  DrawBulletStreaks(streaks);
}

void ClearCombatShotsInFlight() {
  ClearBullets();
  ClearExplosionEvents();
  ClearImpactModels();
  ClearCasings();
  ClearPersonMuzzles();
  // Shots still queued here would otherwise be fired by FirePendingGunshots in the next
  // UpdateCombat.
  PendingGunshots.clear();
  ClearProjectiles();
  ClearMolotovFires();
  g_PlasmaShots.Clear();
  g_NeedleShots.Clear();
  CallService(g_App.hero.clearHeroShots);
}

void ClearCombatLevelState() {
  ClearCombatShotsInFlight();
  CallService(g_App.hero.resetHeroFrame);
  FreeFloatingPersons();
  FreeTurretFlamethrowers();
}

// Reaches the emitters through the tool held in the hand entry, so they are those of the tool's
// table entry. An empty slot, a zero second slot value or an unknown tool ends the call with
// nothing changed.
void StopPersWeaponEmitters(int32_t person, int32_t handEntry) {
  const Person* p = GetPerson(person);
  if (!p || handEntry < 0 || handEntry >= 12) return;
  const int32_t toolId = p->handSlots[handEntry][0];
  if (toolId == 0 || p->handSlots[handEntry][1] == 0) return;
  const ToolDesc* tool = FindTool(toolId);
  if (!tool) return;
  for (const WeaponPart& part : tool->parts)
    for (int32_t emitter : {part.emitter1, part.emitter2})
      if (EmitterInstance* e = GetEmitter(emitter)) e->setU8(emt::Finished, 1);
}
