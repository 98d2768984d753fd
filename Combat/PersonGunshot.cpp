// Another person's gunshot on the shot frame of its fire motion: the shot's
// ammunition, its bullets from the muzzle of the weapon in its hands along its
// look direction, and the muzzle flash.
#include "Combat/PersonGunshot.h"

#include <algorithm>

#include "Combat/Bullets.h"
#include "Combat/PersonFire.h"
#include "Combat/Projectiles.h"
#include "Combat/WeaponMuzzle.h"
#include "PersonControllers/PersonControllers.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/DebugDraw.h"
#include "Misc/HeroRecords.h"
#include "PersonsWorld/PersonMovement.h"
#include "persons/Groups.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonFrameEvents.h"
#include "tools/Ammo.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr float kDebugLineLength = 5000.0f;
constexpr D3DCOLOR kDebugLineColour = 0xFF00FF00u;
constexpr float kPlayerSpreadFactor = 0.2f;
constexpr float kRecoilPush = 10.0f;
constexpr float kReaimHeight = 100.0f;  // the re-aimed point lies up to this far above the target's feet
constexpr uint32_t kPlasmaColour = 0xFF9F05ADu;
// Fire type 5 shoots nothing: the main hero's part traces 700 units along his
// view for a person (who may react as to a shot passing by); another person's
// part of that type only takes the shot's ammunition.
constexpr int32_t kHeroTraceFireType = 5;
constexpr float kHeroTraceLength = 700.0f;

// A value drawn around its base, within base +- spread.
float WithSpread(float base, float spread) { return base + 2.0f * spread * Centred(); }


// The thrown grenades' tools (the persons' two and the hero's two) never shoot.
bool IsThrownTool(int32_t tool) {
  if (IsGrenadeTool(tool)) return true;
  for (int which : {0, 1})
    if (g_App.script.personGrenadeTool && CallService(g_App.script.personGrenadeTool, which) == tool) return true;
  return false;
}

float Unit01() { return float(ms_rand()) / 32767.0f; }

bool Recoils(int32_t fireType) {
  return fireType == SHOT_FIRE_ROCKET || fireType == SHOT_FIRE_LAUNCHER_GRENADE || fireType == SHOT_FIRE_BOW_BOLT;
}

}  // namespace

int32_t PartFireType(int32_t toolId, bool secondary) {
  const ToolDesc* tool = FindTool(toolId);
  return tool ? tool->i32((secondary ? tool::SecondaryShot : tool::PrimaryShot) + tool::ShotFireType) : 0;
}

bool LaunchesShot(int32_t fireType) {
  return fireType == SHOT_FIRE_ROCKET || fireType == SHOT_FIRE_LAUNCHER_GRENADE ||
         fireType == SHOT_FIRE_GRENADE_LAUNCHER || fireType == SHOT_FIRE_PLASMA || fireType == SHOT_FIRE_BOW_BOLT ||
         fireType == SHOT_FIRE_NEEDLE;
}

int32_t LaunchWeaponShot(int32_t fireType, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float speed,
                         float damage, int32_t owner) {
  switch (fireType) {
    case SHOT_FIRE_ROCKET:
      return LaunchProjectile(origin, dir, speed, damage, owner, PK_ROCKET, nullptr);
    case SHOT_FIRE_LAUNCHER_GRENADE:
    case SHOT_FIRE_GRENADE_LAUNCHER:
      return LaunchProjectile(origin, dir, speed, damage, owner, PK_LAUNCHER_GRENADE, nullptr);
    case SHOT_FIRE_BOW_BOLT:
      return LaunchProjectile(origin, dir, speed, damage, owner, PK_BOW_BOLT, nullptr);
    case SHOT_FIRE_PLASMA:
      return LaunchPlasmaShot(origin, dir, speed, damage, owner, kPlasmaColour, nullptr);
    case SHOT_FIRE_NEEDLE:
      return LaunchNeedleShot(origin, dir, speed, damage, owner, 0, nullptr);
    default:
      return -1;
  }
}

bool HeroLaunchShot(int32_t person, int32_t toolId, uint8_t secondary) {
  const ToolDesc* tool = FindTool(toolId);
  const int32_t fireType = PartFireType(toolId, secondary != 0);
  if (tool) NoteBehaviourStarted("fire type", std::to_string(fireType));
  if (tool && fireType == kHeroTraceFireType) {
    TraceMoveVsWorldAndPersons(g_Camera.eye, Unit(g_Camera.target - g_Camera.eye), kHeroTraceLength);
    return true;
  }
  if (!tool || !LaunchesShot(fireType)) return false;
  const size_t block = secondary ? tool::SecondaryShot : tool::PrimaryShot;
  const PersonController* controller = person >= 0 ? FindPersonController(uint32_t(person)) : nullptr;
  const float spreadFactor = controller ? controller->fireAccuracy : 1.0f;
  const float damageFactor = controller ? controller->damageMultiple : 1.0f;
  const float spread = float(tool->i32(block + tool::ShotSpread)) / 1000.0f * kPlayerSpreadFactor * spreadFactor;
  const D3DXVECTOR3 eye = g_Camera.eye;
  const D3DXVECTOR3 look = Unit(g_Camera.target - g_Camera.eye);
  const D3DXVECTOR3 dir = Unit(look + D3DXVECTOR3(spread * Centred(), spread * Centred(), spread * Centred()));
  const float speed =
      WithSpread(float(tool->i32(block + tool::ShotSpeed)), float(tool->i32(block + tool::ShotSpeedDeviation)));
  const float damage = damageFactor * WithSpread(float(tool->i32(block + tool::ShotDamage)),
                                                 float(tool->i32(block + tool::ShotDamageDeviation)));
  if (Recoils(fireType)) g_Hero.push += dir * -kRecoilPush;
  const int32_t slot = LaunchWeaponShot(fireType, eye, dir, speed, damage, person);
  // In a match the hero's rocket flies on the other machines too.
  if (fireType == SHOT_FIRE_ROCKET && slot >= 0 && slot < SHOT_TABLE_SLOTS &&
      CallService(g_App.network.multiplayerRunning))
    g_Projectiles.slots[size_t(slot)].networkPlayer =
        CallService(g_App.network.mpHeroProjectile, eye, dir, speed, damage, person, uint8_t(PK_ROCKET));
  return true;
}

void PersGunshot(int32_t person, int32_t toolId, uint8_t secondary) {
  Person* p = GetPerson(person);
  const ToolDesc* tool = FindTool(toolId);
  if (!p || !tool || person == MainHeroIndex || person == SecondHeroIndex || IsThrownTool(toolId)) return;
  ConsumePersShotAmmo(person, secondary != 0);
  // From the right hand along the look direction.
  const D3DXVECTOR3 hand(p->keyBonePositions[0].x, p->keyBonePositions[0].y, p->keyBonePositions[0].z);
  D3DXVECTOR3 look(0, 0, 0);
  GetPersonLookDir(look, person);
  look = Unit(look);
  if (DebugLevel != 0) DrawDebugLine(hand, hand + look * kDebugLineLength, kDebugLineColour);
  const PersonController* controller = person >= 0 ? FindPersonController(uint32_t(person)) : nullptr;
  const float damageFactor = controller ? controller->damageMultiple : 1.0f;
  const size_t block = secondary ? tool::SecondaryShot : tool::PrimaryShot;
  // A lying person (stance 256) aims twice as well (PersonShotSpread).
  const float spread = PersonShotSpread(person, toolId, secondary);
  const int32_t fireType = tool->i32(block + tool::ShotFireType);
  NoteBehaviourStarted("fire type", std::to_string(fireType));
  if (fireType == kHeroTraceFireType) return;
  if (LaunchesShot(fireType)) {
    // One shot from the hand; with recoil a person with a target first aims
    // at a point beside it, then is pushed back.
    D3DXVECTOR3 dir = Unit(look + D3DXVECTOR3(spread * Centred(), spread * Centred(), spread * Centred()));
    const float speed = WithSpread(float(tool->i32(block + tool::ShotSpeed)),
                                   float(tool->i32(block + tool::ShotSpeedDeviation)));
    const float damage = damageFactor * WithSpread(float(tool->i32(block + tool::ShotDamage)),
                                                   float(tool->i32(block + tool::ShotDamageDeviation)));
    if (Recoils(fireType)) {
      if (const Person* target = GetPerson(p->aiTarget)) {
        const D3DXVECTOR3 toTarget = D3DXVECTOR3(target->position) - hand;
        D3DXVECTOR3 at = hand + dir * D3DXVec3Length(&toTarget);
        // The main hero is aimed at from his view's height.
        at.y = (p->aiTarget == MainHeroIndex ? g_Camera.eye.y : target->position.y) + Unit01() * kReaimHeight;
        dir = Unit(at - hand);
      }
      p->pushVelocity += dir * -kRecoilPush;
    }
    LaunchWeaponShot(fireType, hand, dir, speed, damage, person);
    StartMuzzleFlash(person, secondary != 0, toolId);
    return;
  }
  const float bulletValue = float(tool->i32(block + tool::ShotBulletValue));
  const float bulletFactor = float(tool->i32(tool::BulletFactor));
  // The look line runs from the person's upright axis; a muzzle held off it
  // (ahead of a body that has not yet turned with its head) would fire
  // parallel to it and pass beside the target. With a target, the bullets
  // leave the muzzle for the look line's point at the target's distance.
  const Person* target = p->aiTarget != person ? GetPerson(p->aiTarget) : nullptr;
  D3DXVECTOR3 lookPoint(0, 0, 0);
  if (target) {
    const D3DXVECTOR3 axis(p->position.x, hand.y, p->position.z);
    const D3DXVECTOR3 flat(target->position.x - p->position.x, 0, target->position.z - p->position.z);
    lookPoint = axis + look * D3DXVec3Length(&flat);
  }
  // Each bullet of the shot (several for a tool with pellets) draws its own
  // muzzle point, direction, speed and damage.
  const int32_t pellets = std::max(tool->i32(tool::BulletsPerShot), 1);
  for (int32_t n = 0; n < pellets; ++n) {
    D3DXVECTOR3 origin = hand;
    PersonMuzzlePoint(person, secondary != 0, toolId, &origin);
    D3DXVECTOR3 line = look;
    if (target) {
      const D3DXVECTOR3 toPoint = lookPoint - origin;
      if (D3DXVec3Length(&toPoint) > 1.0f && D3DXVec3Dot(&toPoint, &look) > 0) line = Unit(toPoint);
    }
    const D3DXVECTOR3 dir =
        Unit(line + D3DXVECTOR3(spread * Centred(), spread * Centred(), spread * Centred()));
    const float speed = WithSpread(float(tool->i32(block + tool::ShotSpeed)),
                                   float(tool->i32(block + tool::ShotSpeedDeviation)));
    const float damage = damageFactor * WithSpread(float(tool->i32(block + tool::ShotDamage)),
                                                   float(tool->i32(block + tool::ShotDamageDeviation)));
    SpawnBullet(origin, dir, speed, damage, person, 0, nullptr, toolId, bulletValue, bulletFactor);
  }
  StartMuzzleFlash(person, secondary != 0, toolId);
}

void FirePendingGunshots() {
  // Taken first: a shot never adds to the list it is read from.
  std::vector<GunshotRequest> shots;
  shots.swap(PendingGunshots);
  for (const GunshotRequest& s : shots) PersGunshot(s.person, s.tool, s.secondary);
}
