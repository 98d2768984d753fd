// The hero group of the services table: the game manager's hero state, the
// view's limits and orientation, the killed camera, the vehicle view, the
// mover's hooks and the ".mhsav" pair; and the console's "spec_active".
#include <cmath>
#include <cstdlib>

#include "Control/GameMgr.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Misc/Console.h"
#include "Misc/Conversions.h"
#include "Misc/HandheldLinks.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/UpwardCall.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewEffects.h"
#include "Misc/FrameTime.h"

int32_t MainHeroRotationDisabled = 0;

namespace {

HeroStateAbilities* CreateHeroState() {
  delete g_HeroState;
  g_HeroState = new HeroStateAbilities();
  MainHeroRotationDisabled = 0;  // a new level lets the hero turn
  return g_HeroState;
}

void ReleaseHeroState(HeroStateAbilities* state) {
  if (state == g_HeroState) g_HeroState = nullptr;
  delete state;
}

bool FillViewLimits(HeroViewLimits* out) {
  const HeroStateAbilities* h = g_HeroState;
  if (!h || !out) return false;
  out->rotationLocked =
      h->handsDisabled || MainHeroRotationDisabled != 0 || g_HeroControl.useLock1 || g_HeroControl.useLock2;
  out->vehicleLimits = HeroInVehicle() ? 1 : 0;
  // Riding a mover, the view turns within the limits about the remembered view.
  if (h->attachedToMover) {
    out->viewLimits = 1;
    out->yawCentre = h->disabledRotYaw;
    out->pitchCentre = h->disabledRotPitch;
    out->yawHalfRange = h->yawLimit;
    out->pitchHalfRange = h->pitchLimit;
  }
  return true;
}

int StateOrientation(D3DXMATRIX* out) {
  const HeroStateAbilities* h = g_HeroState;
  if (!h || !HeroInVehicle()) return 0;
  if (out) *out = h->viewMatrixB;
  return HERO_VIEW_VEHICLE;
}

}  // namespace

float SpecActiveCommand(const char*, const char* arg) {
  if (!arg || !*arg) return 0;
  MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
  if (!set) return 0;
  set->specActiveFlag = std::atoi(arg) != 0 ? 1 : 0;
  return 1;
}

bool MutantAbilities::MoveHook(const D3DXVECTOR3& speeds, D3DXVECTOR3* step, uint8_t* flags) const {
  D3DXVECTOR3 s(0, 0, 0);
  float factor = 1;
  if (BaseAbility* a = GetAbility(ABILITY_FLASH_SPEED); a && a->IsActive())
    factor = static_cast<FlashSpeedAbility*>(a)->speedFactor;
  auto down = [](int action) { return CallService(g_App.app.actionDown, action); };
  if (down(0)) s.z += speeds.x * factor;
  if (down(1)) s.z -= speeds.y * factor;
  if (down(2)) s.x -= speeds.z * factor;
  if (down(3)) s.x += speeds.z * factor;
  s *= float(GameSpeedPercent) * 0.01f;
  const bool noclip = g_HeroControl.noclip != 0;
  uint8_t fly = 0, jump = 0, crouch = 0;
  if (noclip) {
    if (CallService(g_App.app.keyDown, 199)) s.y += 10;
    if (CallService(g_App.app.keyDown, 207)) s.y -= 10;
    fly = 1;
  } else {
    jump = CallService(g_App.app.actionPressed, 5) ? 1 : 0;
    crouch = down(4) ? 1 : 0;
  }
  const float yaw = g_ViewAngles.viewYaw;
  const D3DXVECTOR3 turned(std::cos(yaw) * s.x + std::sin(yaw) * s.z, s.y, -std::sin(yaw) * s.x + std::cos(yaw) * s.z);
  const float frame = SlowMo ? HeroOwnFrameTime() : GetGameClock()->frameDelta;
  D3DXVECTOR3 result = turned * frame;
  if (!fly && g_Game.physics) {
    const Vec3& g = g_Game.physics->m_gravity;
    result += D3DXVECTOR3(g.x, g.y, g.z) * frame;
  }
  if (step) *step = result;
  if (flags) flags[0] = fly, flags[1] = jump, flags[2] = crouch;
  return true;
}

namespace {

// The game body (placed model, item, piece or thrown object) that owns `actor`.
GameDynamicBody* GameBodyOf(const NxActor* actor) {
  const Physics* p = g_Physics;
  if (!p) return nullptr;
  for (const auto* list : {&p->m_gameDynBodies, &p->m_levelDynBodies})
    for (GameDynamicBody* b : *list)
      if (b && b->actor() == actor) return b;
  return nullptr;
}

}  // namespace

void MutantAbilities::HitHook(NxActor* actor, const D3DXVECTOR3& direction, const D3DXVECTOR3& point) const {
  if (!actor) return;
  // Running into a dynamic game body at flash speed takes away the push it
  // kept for its pieces (what a vehicle's ram stored for its break).
  BaseAbility* flash = GetAbility(ABILITY_FLASH_SPEED);
  if (flash && flash->IsActive() && static_cast<FlashSpeedAbility*>(flash)->speedFactor > 1 &&
      actor->getNbShapes() > 0 && actor->getShapes()[0]->getGroup() == PSG_DYNAMIC)
    if (GameDynamicBody* body = GameBodyOf(actor)) body->breakImpulse = NxVec3(0, 0, 0);
  float push = 0;
  if (!CallUpwardOnce(g_App.entity.heroEntityParam, std::string("PH_PushForce"), &push)) return;
  actor->addForceAtPos(NxVec3(direction.x * push, direction.y * push, direction.z * push),
                       NxVec3(point.x, point.y, point.z), NX_FORCE, true);
}

void AddMainHeroKnock(const D3DXVECTOR3& knock) { g_Hero.push += knock; }

void WireHeroServices() {
  HeroServices& h = g_App.hero;
  SetService(h.addHeroKnock, AddMainHeroKnock);
  SetService(h.setActiveCursor, [](int n) { SetActiveCursor(n); });
  // Input and the frame renderer: the hero state's person controller is active.
  SetService(h.heroControllerActive, [] { return g_HeroState && g_HeroState->ControllerActive(); });
  // The doors' code locks: the handheld is open or at a container, and a lock
  // in use takes the device's input for this frame.
  SetService(h.handheldInUse, [] { return g_HeroState && g_HeroState->handheld && !g_HeroState->handheld->IsClosed(); });
  SetService(h.blockHandheldInput, [] {
    if (g_HeroState) g_HeroState->corvathBlocked = 1;
  });
  SetService(h.createHeroState, CreateHeroState);
  SetService(h.drawHeroState, [] {
    if (g_HeroState) g_HeroState->Draw();
  });
  SetService(h.releaseHeroState, ReleaseHeroState);
  SetService(h.heroViewLimits, FillViewLimits);
  SetService(h.heroStateOrientation, StateOrientation);
  SetService(h.killedCameraPose, [](D3DXMATRIX* out) {
    if (!g_HeroState) return false;
    if (out) *out = g_HeroState->GetKilledCameraPose();
    return true;
  });
  SetService(h.releaseKilledCamera, [] {
    if (g_HeroState) g_HeroState->ReleaseKilledCamera();
  });
  // The hero's death: the falling camera at the eye.
  SetService(h.createKilledCamera, [](const D3DXMATRIX& at) {
    if (g_HeroState) g_HeroState->CreateKilledCamera(at);
  });
  SetService(h.enterVehicleView, [](float yawLim, float pitchLim, float rotX, float rotY) {
    if (g_HeroState) g_HeroState->EnterVehicleView(yawLim, pitchLim, rotX, rotY);
  });
  SetService(h.leaveVehicleView, [] {
    if (g_HeroState) g_HeroState->LeaveVehicleView();
  });
  SetService(h.dontLeaveVehicle, [] { return g_HeroState && g_HeroState->dontLeaveVehicle; });
  SetService(h.saveHeroState, [](std::ostream& out) { return g_HeroState && g_HeroState->Save(out); });
  SetService(h.loadHeroState, [](std::istream& in) { return g_HeroState && g_HeroState->Load(in); });
  SetService(h.heroMoveHook, [](const D3DXVECTOR3& speeds, D3DXVECTOR3* step, uint8_t* flags) {
    const MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
    return set && set->MoveHook(speeds, step, flags);
  });
  SetService(h.heroHitHook, [](NxActor* actor, const D3DXVECTOR3& direction, const D3DXVECTOR3& point) {
    if (const MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr)
      set->HitHook(actor, direction, point);
  });
  // The movers' slow time: the "slowmo" state and the hero's own frame time.
  SetService(h.heroSlowTime, [] { return SlowMo != 0; });
  SetService(h.heroFrameTime, HeroOwnFrameTime);
  // A placed model's scripted shot, shown by the hero state's draw.
  SetService(h.showScriptShot, [](int32_t model, int32_t tool, const D3DXVECTOR3& start) {
    if (g_HeroState) g_HeroState->AddShoot(model, tool, start);
  });
  // The movers' question whether an ability is on (the player's ram at flash speed).
  SetService(h.heroAbilityActive, [](int32_t id) {
    const MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
    return set && set->IsAbilityActive(id);
  });
  // A strike of the mutant hero's bare hands takes its energy (and picks the
  // next strike of the combo).
  SetService(h.heroHandStrikeEnergy, [] {
    MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
    if (!set) return false;
    if (set->HasEnergyForUse()) set->SpendEnergy();
    return true;
  });
  // The asphyxiated person's check that the hero still holds it.
  SetService(h.heroLockedTarget, [](int32_t* index) {
    const MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
    if (!set) return false;
    if (index) *index = set->GetLockedTarget();
    return true;
  });
}

void RegisterHeroConsoleCommands() {
  RegisterConsoleCommand("spec_active", SpecActiveCommand);
}
