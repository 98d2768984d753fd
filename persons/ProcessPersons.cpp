/*
 * Runs the per-frame person pass over the shared PersAnimControllerList. Unless MultiCore is set,
 * ProcessPersons clears the update flags, then culls, which settles each controller's visibility
 * and model, then ticks, which builds the bones on that model. The draw comes last and reads the
 * visibility the cull left. The cull tests the box as it stands before this frame's bones are
 * built, so visibility can trail the pose.
 */
#include "persons/ProcessPersons.h"

#include <algorithm>
#include <cmath>

#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"

int32_t LevelOfDetail = 1;
int32_t DrawPersons = 1;

namespace {

bool IsPlayer(int32_t index) { return index == MainHeroIndex || index == SecondHeroIndex; }

// Death is not tested here: a dead person still counts as live, so its body can still be culled,
// posed and drawn.
bool Live(const Person& p) { return p.slotUsed && p.spawned && p.placed && !p.hidden && !p.disabled; }

}  // namespace

void CullPersonControllers() {
  for (PersAnimController* c : PersAnimControllerList) {
    c->visible = c->visibleKept = 0;
    Person* p = GetPerson(c->personIndex);
    if (!p || p->disabled) continue;
    c->everProcessed = 1;
    if (IsPlayer(c->personIndex) || !Live(*p)) continue;
    const D3DXVECTOR3 mn = p->position + p->boxMin, mx = p->position + p->boxMax;
    // Culled against the view being drawn.
    c->visible = uint8_t(g_Frustum.BoxInside(mx, mn) != 0);
    c->visibleKept = c->visible;
    CallService(g_App.personControl.updatePersAim, c->personIndex);
    p->lodLevel = 0;
    int32_t use = c->baseModel;
    if (c->visible || c->everProcessed) {
      const D3DXVECTOR3 d = g_Camera.eye - D3DXVECTOR3(p->centre);
      c->cameraDistance = D3DXVec3Length(&d);
      const int32_t count = int32_t(std::min<uint32_t>(p->lodCount, PERSON_LOD_SLOTS));
      if (LevelOfDetail != 0 && count > 1) {
        const float steps = c->cameraDistance / 750.0f;
        // The range is tested before the cast because a float too large for int32_t has no defined
        // conversion. At distance 1600 steps is about 2.13 and level 2; with three models and an
        // alternative, the cap below lowers it to 1.
        int32_t level = steps < float(PERSON_LOD_SLOTS) ? int32_t(steps) : PERSON_LOD_SLOTS;
        const Model* base = GetModel(c->baseModel);
        const bool alternative = base && base->attachments[31].modelIndex != -1;
        // With an alternative, the last model is held back from the choice by distance and reached
        // only through forceLastLod.
        level = std::min(level, alternative ? count - 2 : count - 1);
        if (p->forceLastLod && alternative) level = count - 1;
        if (level < 0) level = 0;
        p->lodLevel = level;
        use = p->lodModels[level];
      }
    }
    if (GetModel(use)) {
      c->lodModel = use;
      c->model = GetModel(use);
    }
  }
}

void TickPersonControllers() {
  for (PersAnimController* c : PersAnimControllerList) {
    Person* p = GetPerson(c->personIndex);
    if (!p || IsPlayer(c->personIndex) || c->updatedThisFrame || !Live(*p)) continue;
    // Out of view, the living are still posed but the dead are not.
    if (!c->visible && (p->dead || !c->everProcessed)) continue;
    // Read before the flag is cleared, so the frame that ends a recovery still has
    // BuildBoneMatrices store its pose.
    const bool recovering = c->recoverActive != 0;
    if (recovering && c->recoverFraction >= 1.0f) c->recoverActive = 0;
    c->updatedThisFrame = 1;
    if (!p->dead) c->Tick();
    c->CaptureRagdollPose();
    c->PrepareModel();
    c->recoverThisFrame = recovering;
    c->BuildBoneMatrices();
    // Must follow BuildBoneMatrices, which stores the animated pose that this blends with the
    // ragdoll's.
    c->RecoverFromRagdoll();
    if (!c->visible) {
      c->culledPos = p->keyBonePositions[0];
      // With draws of 0 to 32767 the jitter stays within 0.025 radian either way.
      const float jitter = float(ms_rand() - ms_rand()) / 65534.0f * 0.05f;
      const float yaw = p->yaw + jitter;
      D3DXMATRIX turn;
      D3DXMatrixRotationY(&turn, yaw);
      // Turned by the yaw, this points opposite the person's heading (cos yaw, 0, -sin yaw).
      const D3DXVECTOR3 back(-1, 0, 0);
      D3DXVec3TransformNormal(&c->culledDir, &back, &turn);
    }
  }
}

bool EyeInsidePerson(const Person& p, const D3DXVECTOR3& eye) {
  // The box grown by a head's room: an eye just over the head or at the
  // shoulder still looks into the body.
  const D3DXVECTOR3 room(EYE_ROOM, EYE_ROOM, EYE_ROOM);
  const D3DXVECTOR3 mn = p.position + p.boxMin - room, mx = p.position + p.boxMax + room;
  return eye.x > mn.x && eye.x < mx.x && eye.y > mn.y && eye.y < mx.y && eye.z > mn.z && eye.z < mx.z;
}

void DrawPersonControllers(uint8_t pass) {
  if (!DrawPersons) return;
  for (PersAnimController* c : PersAnimControllerList) {
    const Person* p = GetPerson(c->personIndex);
    if (!p || IsPlayer(c->personIndex) || !Live(*p)) continue;
    // A person the eye stands in (another person where the hero starts) would
    // fill the view with the inside of its body: it is not drawn in that view.
    if (EyeInsidePerson(*p, g_Camera.eye)) continue;
    if (pass == 0 && c->visible) CallService(g_App.personsWorld.drawPersonController, *c, 0);
  }
}

void ProcessPersons(uint8_t pass) {
  if (pass != 0) return;
  CallService(g_App.combat.clearTurretBeamFlags);
  if (!MultiCore) {
    for (PersAnimController* c : PersAnimControllerList) c->updatedThisFrame = 0;
    CullPersonControllers();
    TickPersonControllers();
    // Every active entity: its abilities resync, then its ping of this frame,
    // after every pose of the frame is built.
    if (g_App.entity.activeEntityPersons)
      for (const int32_t index : g_App.entity.activeEntityPersons())
        if (CallService(g_App.entity.resyncEntity, index)) CallService(g_App.entity.pingEntity, index);
  }
  DrawPersonControllers(pass);
}
