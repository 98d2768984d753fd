// The frame events of a person's motion: emitter switches, the gates, the
// recorded code, gunshots and hand hits.
#include "persons/World/PersonFrameEvents.h"

#include <cmath>

#include "Effects/Emitters.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/HeroController.h"
#include "load3d/PersonMovement.h"
#include "persons/Groups.h"
#include "persons/Persons.h"
#include "persons/World/WorldServices.h"

namespace {

// Motion offsets the events look at.
constexpr uint32_t kReloadOffset = 124, kSecondaryReloadOffset = 126;
constexpr uint32_t kSecondaryShotOffsetA = 101, kSecondaryShotOffsetB = 102;
// Persons of this group never act on frame events.
constexpr int32_t kSilentGroup = 44;
// A hitter of this group does not push the main hero.
constexpr int32_t kNoHeroPushGroup = 30;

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

// The hand hit of `hitter` on its target; the code becomes 0 when the target
// stands behind.
void HandHit(int32_t hitter, Person& p, uint8_t& code) {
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

}  // namespace

std::vector<GunshotRequest> PendingGunshots;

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
      CallOwner(g_App.tools.reloadPersWeapon, "tools.reloadPersWeapon", person,
                offset == 100 || offset == 101);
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
  // Code 1 with a weapon in hand is a gunshot.
  if (code == 1 && weaponTool != 0) {
    if (person == MainHeroIndex) {
      HeroGunshot(person, track, weaponTool);
    } else if (!IsPlayer(person) && PendingGunshots.size() < MAX_PENDING_GUNSHOTS) {
      PendingGunshots.push_back(GunshotRequest{person, weaponTool, uint8_t(secondary ? 1 : 0)});
    }
    if (heroStrikes) CallService(g_App.combat.handHitClear);
    return;
  }
  // Game mode 4: the hero's hand sweeps through what it meets.
  if (heroStrikes) CallOwner(g_App.combat.handHitFire, "combat.handHitFire", weaponTool, uint8_t(0));
  HandHit(person, p, code);
}
