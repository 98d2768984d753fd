// The combat's entries in the services table: the segment traces that the
// level world, the person movement and the lights call; the frame's combat
// step, bullets, explosion events and the damage of placed models.
#include <cmath>
#include <string>

#include "Combat/BulletHits.h"
#include "Combat/BulletSounds.h"
#include "Combat/Bullets.h"
#include "Combat/Casings.h"
#include "Combat/CombatAssets.h"
#include "Combat/CombatUpdate.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/Explosions.h"
#include "Combat/FloatingPersons.h"
#include "Combat/ImpactModels.h"
#include "Combat/LevelModelDamage.h"
#include "Combat/PersonFire.h"
#include "Combat/PersonGunshot.h"
#include "Combat/Projectiles.h"
#include "Combat/Traces.h"
#include "Combat/TurretPersons.h"
#include "Combat/WeaponMuzzle.h"
#include "Misc/Console.h"
#include "Render/Camera.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "persons/Persons.h"

void WireCombatServices() {
  // The one world trace of the tracers, hit particles, person scripts, person
  // movement, focus and use checks below the combat.
  SetService(g_App.combat.traceWorld, TraceWorld);
  // The person probes ask for a person's box only.
  SetService(g_App.combat.findPersOnSegment, [](const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t s1, int32_t s2) {
    return FindPersOnSegment(a, b, 0, s1, s2);
  });
  SetService(g_App.combat.traceRayVsDynamicObjects, [](const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    D3DXVECTOR3 d = to - from;
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l <= 0) return false;
    d *= 1.0f / l;
    D3DXVECTOR3 point, normal;
    uint8_t material = 0;
    // Placed models, then the level map's static objects.
    return TraceRayVsWorld(from, d, to, &point, &material, &normal, nullptr, -1) != -1 ||
           TraceRayVsLevelObjects(from, to) != -1;
  });

  // The frame's combat step, the impact models, the bullets and blasts.
  RegisterConsoleVar("ricohet", &RicochetOn);
  SetService(g_App.combat.updateCombat, UpdateCombat);
  SetService(g_App.combat.updateImpactModels, UpdateImpactModels);
  SetService(g_App.combat.stopPersWeaponEmitters, StopPersWeaponEmitters);
  SetService(g_App.combat.damageNakModel, [](int32_t model, float damage) { DamageNakModel(model, damage, 0, 0.0f); });
  SetService(g_App.combat.explodeNakModel, ExplodeNakModel);
  SetService(g_App.combat.startNakModelFuse, StartNakModelFuse);
  SetService(g_App.combat.spawnBullet, [](const D3DXVECTOR3& start, const D3DXVECTOR3& dir, float speed, float damage,
                                          int32_t owner, uint8_t kind, int32_t tool, float value, float factor) {
    SpawnBullet(start, dir, speed, damage, owner, kind, nullptr, tool, value, factor);
  });
  SetService(g_App.combat.addExplosion, AddExplosion);
  // The level's combat emitters, material effects, sound bank and hero weapons.
  SetService(g_App.combat.loadCombatAssets, LoadCombatAssets);

  // The hero's shot, the muzzle flashes and weapon drawing, the fire hold and
  // the spent cases.
  // A part that launches rockets, grenades, bolts or plasma launches one instead of the instant shot.
  SetService(g_App.combat.persFireWeapon, [](int32_t person, int32_t tool, uint8_t secondary) -> uint8_t {
    if (person == MainHeroIndex && HeroLaunchShot(person, tool, secondary)) return 0;
    return PersFireWeapon(person, tool, secondary);
  });
  SetService(g_App.combat.canPersThrowGrenade, CanPersThrowGrenade);
  SetService(g_App.combat.startMuzzleFlash, StartMuzzleFlash);
  SetService(g_App.combat.checkHeroFireHold, CheckHeroFireHold);
  // The person pass: a floating person drifts, then its weapon is drawn.
  SetService(g_App.combat.drawPersWeapons,
             [](int32_t person, const D3DXVECTOR3& origin, int) { DrawPersonPassWeapons(person, origin); });
  SetService(g_App.combat.updatePersWeaponBeam, UpdatePersWeaponBeam);
  SetService(g_App.combat.persWeaponPoint, PersonWeaponPoint);
  SetService(g_App.combat.spawnCasing, SpawnCasing);
  SetService(g_App.combat.initFloatingPersons, [] {
    InitTurretFlamethrowers();
    InitFloatingPersons();
  });
  SetService(g_App.combat.clearTurretBeamFlags, [] {
    if (g_Camera.viewFlag == 1) ClearTurretBeamFlags();
  });
  SetService(g_App.combat.turretSetFire, SetTurretFire);
  SetService(g_App.combat.turretSetAimAngles, SetTurretAimAngles);
  SetService(g_App.combat.turretGetAimAngles, GetTurretAimAngles);
  SetService(g_App.combat.turretSetAim, SetTurretAim);
  SetService(g_App.combat.turretFlameThrower, TurretFlameThrower);
  WireCasingServices();
  SetService(g_App.combat.loadBankSound, LoadBankSound);
  WirePersonFireServices();

  // The projectiles, plasma shots, needles and explosion objects.
  SetService(g_App.combat.grenadeContact, ThrownGrenadeContact);
  SetService(g_App.combat.updateExplosions, [] { GetExplosionManager()->Update(); });
  SetService(g_App.combat.destroyExplosionManager, DestroyExplosionManager);
  SetService(g_App.combat.createExplosion, [](const std::string& type, const D3DXVECTOR3& at, int32_t owner, int kind) {
    CreateExplosion(type, at, owner, kind);
  });
  SetService(g_App.combat.launchProjectile, [](const D3DXVECTOR3& at, const D3DXVECTOR3& dir, float speed,
                                               float damage, int32_t owner, uint8_t kind) {
    return LaunchProjectile(at, dir, speed, damage, owner, kind, nullptr);
  });
  SetService(g_App.combat.launchPlasmaShot, [](const D3DXVECTOR3& at, const D3DXVECTOR3& dir, float speed,
                                               float damage, int32_t owner, uint32_t colour) {
    return LaunchPlasmaShot(at, dir, speed, damage, owner, colour, nullptr);
  });
  SetService(g_App.combat.launchNeedleShot, [](const D3DXVECTOR3& at, const D3DXVECTOR3& dir, float speed,
                                               float damage, int32_t owner) {
    return LaunchNeedleShot(at, dir, speed, damage, owner, 0, nullptr);
  });
}
