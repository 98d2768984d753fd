// The frame events of a person's motion: emitter switches, the gates, the
// recorded code, gunshots and hand hits.
#include "PersonsWorld/PersonFrameEvents.h"

#include <algorithm>
#include <cmath>

#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Misc/SharedState.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Misc/HeroRecords.h"
#include "PersonsWorld/PersonMovement.h"
#include "persons/Groups.h"
#include "persons/Persons.h"
#include "PersonsWorld/WorldServices.h"

namespace {

// Motion offsets the events look at.
constexpr uint32_t kReloadOffset = 124, kSecondaryReloadOffset = 126;
constexpr uint32_t kSecondaryShotOffsetA = 101, kSecondaryShotOffsetB = 102;
// A person's grenade throw plays this offset; the hero's low throw is this motion.
constexpr uint32_t kThrowOffset = 125, kLowThrowMotion = 103;
// A posed hand lies within this of its person's position.
constexpr float kHandReach = 300.0f;
// The hero's eye lies this far under the top of his box.
constexpr float kEyeBelowTop = 20.0f;
// The projectile kinds of a thrown grenade and a thrown molotov.
constexpr uint8_t kThrownGrenadeKind = 4, kThrownMolotovKind = 5;
// Persons of this group never act on frame events.
constexpr int32_t kSilentGroup = 44;
// A hitter of this group does not push the main hero.
constexpr int32_t kNoHeroPushGroup = 30;
// The damage kind of a hand hit (melee) on the hero's entity.
constexpr int kHandHitDamageKind = 4;

D3DXVECTOR3 Flat(const D3DXVECTOR3& v) {
  D3DXVECTOR3 f(v.x, 0, v.z);
  const float l = std::sqrt(f.x * f.x + f.z * f.z);
  return l > 0 ? f / l : D3DXVECTOR3(0, 0, 0);
}

bool PushesUp(uint8_t code) { return code == 6 || code == 7 || code == 8 || code == 10; }
// Hand hits of these codes fire nothing, so they skip the magazine test.
bool SkipsMagazineTest(uint8_t code) { return (code >= 4 && code <= 8) || code == 10; }
bool IsPlayer(int32_t person) { return person == MainHeroIndex || person == SecondHeroIndex; }

void SwitchEmitter(Person& p, uint8_t on) {
  if (EmitterInstance* e = GetEmitter(p.emitterSlots[2])) e->setU8(emt::Active, on);
}

// A value drawn with its spread: base + 2 x spread x centred random.
float WithSpread(float base, float spread) { return base + 2.0f * spread * float(ms_rand() - ms_rand()) / 65534.0f; }

// The hand hit of `hitter` on its target; the code becomes 0 when the target
// stands behind.
void HandHit(int32_t hitter, Person& p, uint8_t& code, int32_t weaponTool) {
  Person* t = GetPerson(p.aiTarget);
  if (!t || p.aiTarget == hitter || t->dead) return;
  D3DXVECTOR3 look(0, 0, 0);
  GetPersonLookDir(look, hitter);
  const HandHitResult r = TestHandHit(p.position, look, t->position, p.weaponRange);
  if (r == HandHitResult::Behind) code = 0;
  if (r != HandHitResult::Lands) return;
  D3DXVECTOR3 push(look.x, 0.1f, look.z);
  D3DXVec3Normalize(&push, &push);
  push *= kHandHitPush;
  if (PushesUp(code)) push.y += kHandHitPush;
  if (p.aiTarget == MainHeroIndex) {
    if (p.group != kNoHeroPushGroup) g_Hero.push += push;
    // A bare-handed blow hurts him by the hitter's own damage values, as a
    // melee hit on his entity; the hit flashes from the hitter's side. (The
    // push alone never reaches a hero whom his entity's mover moves.) A
    // person its entity drives hurts through its entity's brains instead.
    if (weaponTool == 0 && p.ownDamageBase > 0 && !p.entityDriven) {
      const float damage = WithSpread(float(p.ownDamageBase), float(p.ownDamageSpread));
      if (damage > 0) CallUpwardOnce(g_App.entity.postHeroDamage, damage, kHandHitDamageKind);
      CallUpwardOnce(g_App.menus.showDamageDirection, hitter, nullptr);
    }
    return;
  }
  t->pushVelocity += push;
  WorsenGroupRelation(p.aiTarget, hitter);
  if (t->motionBase == 0 || t->aiTarget == -1) {
    t->aiTarget = hitter;
    RotatePersonTo(t->position, p.position, nullptr, p.aiTarget);
  }
}

// The main hero's gunshot: the shot's ammunition, the instant hit along the
// view and the muzzle state. The secondary part fires on offsets 101 and 102.
void HeroGunshot(int32_t person, const MotionTrack& track, int32_t tool) {
  const Person& p = *GetPerson(person);
  const uint32_t offset = track.motion - p.motionBase;
  const bool secondary = offset == kSecondaryShotOffsetA || offset == kSecondaryShotOffsetB;
  CallOwner(g_App.tools.consumeHeroShotAmmo, "tools.consumeHeroShotAmmo", secondary);
  CallOwner(g_App.combat.persFireWeapon, "combat.persFireWeapon", person, tool, uint8_t(secondary));
  CallOwner(g_App.combat.startMuzzleFlash, "combat.startMuzzleFlash", person, secondary, tool);
}

// The mutant hero holds his bare hands (his ability set's hands tool): they
// fire nothing on a shot frame; every hit frame is a strike.
bool HeroHoldsHands(int32_t person, int32_t tool) {
  HeroViewState view;
  return person == MainHeroIndex && tool != 0 && CallService(g_App.personsWorld.heroViewState, &view) &&
         view.hasAbilities && tool == view.abilityToolId;
}

// The mutant hero's strike: the hit along his view with his hands' primary
// part, then its energy taken from his ability set (which also picks the next
// strike of the combo). The secondary part is his set's life drain, which its
// own update runs.
void HeroHandStrike(int32_t person, int32_t tool, bool secondary) {
  if (secondary) return;
  CallOwner(g_App.combat.persFireWeapon, "combat.persFireWeapon", person, tool, uint8_t(0));
  CallUpwardOnce(g_App.hero.heroHandStrikeEnergy);
}

// The launch speed of a thrown tool, drawn with its spread (0 for a tool
// without a definition).
float ToolLaunchSpeed(int32_t tool) {
  float v[6] = {};
  return CallService(g_App.combat.toolBulletParams, tool, v) ? WithSpread(v[0], v[1]) : 0.0f;
}

// A grenade or molotov launched; the slot, -1 when none was launched.
int32_t LaunchThrown(const D3DXVECTOR3& from, const D3DXVECTOR3& direction, float speed, float launchSpeed,
                     int32_t owner, uint8_t kind) {
  if (!g_App.combat.launchProjectile) {
    NoteUnsetOwner("combat.launchProjectile");
    return -1;
  }
  return g_App.combat.launchProjectile(from, direction, speed, launchSpeed, owner, kind);
}

// The other persons' grenade (0) or molotov (1) tool; 40 and 41 without the scripts.
int32_t PersonGrenadeTool(int which) {
  return g_App.script.personGrenadeTool ? g_App.script.personGrenadeTool(which) : 40 + which;
}


// The main hero's grenade leaves its right hand along the eye's view (level
// in the low throw 103, else raised a little); the throw power, charged while
// fire was held, is its speed. False when the held tool is no hero grenade.
bool HeroGrenadeThrow(int32_t person, Person& p, const MotionTrack& track, int32_t tool, bool secondary) {
  HeroViewState view;
  if (tool == 0 || !CallService(g_App.personsWorld.heroViewState, &view)) return false;
  if (tool != view.grenadeTool1 && tool != view.grenadeTool2) return false;
  CallOwner(g_App.tools.consumeHeroShotAmmo, "tools.consumeHeroShotAmmo", secondary);
  const bool low = track.motion == kLowThrowMotion;
  D3DXVECTOR3 look = Unit(g_Camera.target - g_Camera.eye);
  if (low) look = Unit(D3DXVECTOR3(look.x, 0, look.z));
  // The right hand's key bone; while the hero's body is not posed (the first
  // person view draws no body) it lags far behind, and the eye stands in.
  // While the camera is not with the hero (the level's opening view, a
  // node camera) the eye is the hero's own, above his feet: a throw never
  // starts at a point away from him, under the floor he stands on.
  const D3DXVECTOR3 feet(p.position);
  auto within = [&feet](const D3DXVECTOR3& at) {
    const D3DXVECTOR3 off = at - feet;
    return D3DXVec3Length(&off) <= kHandReach;
  };
  D3DXVECTOR3 hand(p.keyBonePositions[0]);
  if (!within(hand)) hand = g_Camera.eye;
  if (!within(hand)) hand = feet + D3DXVECTOR3(0, p.boxMax.y - kEyeBelowTop, 0);
  const D3DXVECTOR3 from = hand - D3DXVECTOR3(0, 10, 0);
  D3DXVECTOR3 direction = Unit(hand + look * 1000.0f - from);
  if (!low) direction = Unit(direction + D3DXVECTOR3(0, 0.1f, 0));
  const float speed = GrenadeCharge / std::max(FrameStep, 1e-3f);
  const uint8_t kind = tool == view.grenadeTool1 ? kThrownGrenadeKind : kThrownMolotovKind;
  p.thrownProjectile = LaunchThrown(from, direction, speed, ToolLaunchSpeed(tool), person, kind);
  GrenadeCharge = GRENADE_CHARGE_BASE;
  return true;
}

// A person's grenade (throw kind 1) or molotov (2) thrown from the left hand
// toward its target.
void PersonThrow(int32_t person, Person& p) {
  const bool molotov = p.throwState == 2;
  p.throwState = 0;
  const Person* target = GetPerson(p.aiTarget);
  D3DXVECTOR3 look(0, 0, 0);
  GetPersonLookDir(look, person);
  const D3DXVECTOR3 direction = PersonThrowDirection(p, look, target);
  const float speed = PersonThrowSpeed(p, target) / std::max(FrameStep, 1e-3f);
  const int32_t tool = PersonGrenadeTool(molotov ? 1 : 0);
  const int32_t slot = LaunchThrown(D3DXVECTOR3(p.keyBonePositions[1]), direction, speed, ToolLaunchSpeed(tool), person,
                                    molotov ? kThrownMolotovKind : kThrownGrenadeKind);
  p.thrownProjectile = slot;
  if (slot >= 0) p.thrownFlag = 1;
}

}  // namespace

std::vector<GunshotRequest> PendingGunshots;

D3DXVECTOR3 PersonThrowDirection(const Person& thrower, const D3DXVECTOR3& look, const Person* target) {
  D3DXVECTOR3 d = look;
  d.y += 0.6f;
  if (target && target->position.y - thrower.position.y > 100.0f) d.y += 0.2f;
  return Unit(d);
}

float PersonThrowSpeed(const Person& thrower, const Person* target) {
  if (!target) return 350.0f;
  const D3DXVECTOR3 to = target->position - thrower.position;
  const float distance = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
  return std::max(std::clamp(distance - 500.0f, 0.0f, 2000.0f) / 4.0f, 150.0f);
}

void ThrowHeldGrenadeAtDeath(int32_t person, Person& p) {
  if (p.throwState != 1 && p.throwState != 2) return;
  const bool molotov = p.throwState == 2;
  p.throwState = 0;
  D3DXVECTOR3 look(0, 0, 0);
  GetPersonLookDir(look, person);
  look.y += 0.65f;
  const int32_t tool = PersonGrenadeTool(molotov ? 1 : 0);
  LaunchThrown(D3DXVECTOR3(p.keyBonePositions[1]), Unit(look), 0.0f, ToolLaunchSpeed(tool), -1,
               molotov ? kThrownMolotovKind : kThrownGrenadeKind);
}

HandHitResult TestHandHit(const D3DXVECTOR3& hitterPosition, const D3DXVECTOR3& facing,
                          const D3DXVECTOR3& targetPosition, float reach) {
  const D3DXVECTOR3 to = targetPosition - hitterPosition;
  const float distance = std::sqrt(to.x * to.x + to.z * to.z);
  const D3DXVECTOR3 f = Flat(facing), d = Flat(to);
  const float dot = f.x * d.x + f.z * d.z;
  if (dot < 0) return HandHitResult::Behind;
  return distance <= reach && dot >= kHandHitFacing ? HandHitResult::Lands : HandHitResult::Misses;
}

void PersonFrameEvents(int32_t person, MotionTrack& track, const AnimationSet&, int32_t weaponTool, int32_t,
                       int32_t role, uint8_t eventCode) {
  Person* pp = GetPerson(person);
  if (!pp) return;
  Person& p = *pp;
  uint8_t code = p.dead ? 0 : eventCode;
  // Leaving the reload motion drops the code.
  if (p.trackA.fading && p.fadeTrackA.motion == p.motionBase + kReloadOffset) code = 0;
  // Code 2 refills the magazine: the hero's slot (the secondary part in motion
  // 126), another person's own (the secondary part in motions 100 and 101).
  if (code == 2) {
    const uint32_t offset = track.motion - p.motionBase;
    if (person == MainHeroIndex)
      CallOwner(g_App.tools.reloadHeroWeapon, "tools.reloadHeroWeapon", offset == kSecondaryReloadOffset);
    else
      CallOwner(g_App.tools.reloadPersWeapon, "tools.reloadPersWeapon", person, offset == 100 || offset == 101);
  }
  if (code == 2 || code == 3) code = 0;
  if (code == 11 || code == 12) {
    SwitchEmitter(p, code == 12);
    code = 0;
  }
  if (code != 0) p.lastEventCode = code;
  // The secondary part fires on offsets 101 and 102.
  const uint32_t offset = track.motion - p.motionBase;
  const bool secondary = offset == kSecondaryShotOffsetA || offset == kSecondaryShotOffsetB;
  // Another person's magazine test: an empty magazine fires nothing (its
  // reload motion may start instead).
  if (code != 0 && !SkipsMagazineTest(code) && weaponTool != 0 && !IsPlayer(person) &&
      CallService(g_App.tools.startPersReload, person, secondary) == 0)
    code = 0;
  const bool heroStrikes = GameMode == 4 && person == MainHeroIndex && role == 1;
  if (p.group == kSilentGroup || role == 2 || role == 3 || code == 0) {
    // Game mode 4: a frame that is no hit frame ends the hero's strike.
    if (heroStrikes) CallService(g_App.combat.handHitClear);
    return;
  }
  // The main hero's grenade is thrown, not fired.
  const bool heroGrenade = person == MainHeroIndex && HeroGrenadeThrow(person, p, track, weaponTool, secondary);
  // A person's throw motion releases its grenade or molotov; nothing else follows.
  if (offset == kThrowOffset) {
    PersonThrow(person, p);
    return;
  }
  // Code 1 with a weapon in hand is a gunshot; the mutant hero's bare hands
  // strike instead.
  const bool heroHands = !heroGrenade && HeroHoldsHands(person, weaponTool);
  if (code == 1 && weaponTool != 0 && !heroGrenade && !heroHands) {
    if (person == MainHeroIndex) {
      HeroGunshot(person, track, weaponTool);
    } else if (!IsPlayer(person) && !p.heroBody && PendingGunshots.size() < MAX_PENDING_GUNSHOTS) {
      // The hero's bodies for his other weapon slots play his motions while
      // they wait; only the one in use (the main hero, above) shoots.
      PendingGunshots.push_back(GunshotRequest{person, weaponTool, uint8_t(secondary ? 1 : 0)});
    }
    if (heroStrikes) CallService(g_App.combat.handHitClear);
    return;
  }
  // Game mode 4: the hero's hand sweeps through what it meets.
  if (heroStrikes && !heroGrenade) CallOwner(g_App.combat.handHitFire, "combat.handHitFire", weaponTool, uint8_t(0));
  if (heroHands) HeroHandStrike(person, weaponTool, secondary);
  HandHit(person, p, code, weaponTool);
}
