// Another person's gunshot on the shot frame of its fire motion: the shot's
// ammunition, its bullets from the muzzle of the weapon in its hands along its
// look direction, and the muzzle flash.
#include "Combat/PersonGunshot.h"

#include <algorithm>

#include "Combat/Bullets.h"
#include "Combat/WeaponMuzzle.h"
#include "LUA/PersonControllers/PersonControllers.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/DebugDraw.h"
#include "persons/Groups.h"
#include "persons/Persons.h"
#include "persons/World/PersonFrameEvents.h"
#include "tools/Ammo.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr float kDebugLineLength = 5000.0f;
constexpr D3DCOLOR kDebugLineColour = 0xFF00FF00u;
constexpr uint32_t kLyingBase = 256;

float Centred() { return float(ms_rand() - ms_rand()) / 65534.0f; }
// A value drawn around its base, within base +- spread.
float WithSpread(float base, float spread) { return base + 2.0f * spread * Centred(); }

D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 u(0, 0, 0);
  if (D3DXVec3Length(&v) > 0) D3DXVec3Normalize(&u, &v);
  return u;
}

// The thrown grenades' tools (the persons' two and the hero's two) never shoot.
bool IsThrownTool(int32_t tool) {
  if (IsGrenadeTool(tool)) return true;
  for (int which : {0, 1})
    if (g_App.script.personGrenadeTool && CallService(g_App.script.personGrenadeTool, which) == tool) return true;
  return false;
}

}  // namespace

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
  const float spreadFactor = controller ? controller->fireAccuracy : 1.0f;
  const float damageFactor = controller ? controller->damageMultiple : 1.0f;
  const size_t block = secondary ? tool::SecondaryShot : tool::PrimaryShot;
  // A lying person (stance 256) aims twice as well.
  const float own = p->motionBase == kLyingBase ? p->shotSpreadFactor * 0.5f : p->shotSpreadFactor;
  const float spread = float(tool->i32(block + tool::ShotSpread)) / 1000.0f * own * spreadFactor;
  const float bulletValue = float(tool->i32(block + tool::ShotBulletValue));
  const float bulletFactor = float(tool->i32(tool::BulletFactor));
  // Each bullet of the shot (several for a tool with pellets) draws its own
  // muzzle point, direction, speed and damage.
  const int32_t pellets = std::max(tool->i32(tool::BulletsPerShot), 1);
  for (int32_t n = 0; n < pellets; ++n) {
    D3DXVECTOR3 origin = hand;
    PersonMuzzlePoint(person, secondary != 0, toolId, &origin);
    const D3DXVECTOR3 dir =
        Unit(look + D3DXVECTOR3(spread * Centred(), spread * Centred(), spread * Centred()));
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
