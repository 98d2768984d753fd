#include "PersonsWorld/PersonUpdate.h"

#include <algorithm>
#include <cmath>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Misc/HeroRecords.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelWiring.h"
#include "load3d/LevelMap.h"
#include "PersonsWorld/PersonMovement.h"
#include "persons/AnimationSet.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonFrameEvents.h"
#include "PersonsWorld/PersonSpawners.h"
#include "PersonsWorld/PersonStep.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

int WholeFrame(float f) { return int(std::floor(f)); }
bool IsIdle(uint32_t motion) { return motion == 0 || motion == 128 || motion == 256; }
bool Loops(const MotionEntry& e) { return e.loopFrame >= 0; }
float Rand01() { return float(ms_rand()) / 32767.0f; }

const MotionEntry* Entry(const AnimationSet* set, uint32_t motion) {
  const MotionEntry* e = FindMotion(set, motion);
  return e && e->present ? e : nullptr;
}

// A missing motion falls back to the posture base, then to the idle
// motions of the standing, seated and lying sets.
void ReplaceMissingMotion(Person& p, const AnimationSet* set, MotionTrack& t) {
  if (Entry(set, t.motion)) return;
  t.motion = p.motionBase;
  if (Entry(set, t.motion)) return;
  t.motion = 0;
  if (Entry(set, 0)) return;
  p.motionBase = t.motion = 128;
  if (Entry(set, 128)) return;
  p.motionBase = t.motion = 256;
  if (!Entry(set, 256)) p.motionBase = t.motion = 0;
}

// A changed motion with its blend byte set starts a blend.
bool StartBlend(const Person& p, int32_t index, const AnimationSet* set, MotionTrack& t) {
  if (t.motion == t.prevMotion || t.blending || !t.blendOnChange) return false;
  const MotionEntry* e = FindMotion(set, t.motion);
  t.blendFrom = std::floor(t.frame);
  t.blendTo = e ? e->firstFrame : 0.0f;
  const uint32_t base = p.motionBase;
  auto side = [base](uint32_t m) { return m != NO_MOTION && m >= base + 26 && m <= base + 31; };
  if (index != MainHeroIndex && e && side(t.motion) && (side(t.prevMotion) || t.prevMotion == base + 98))
    t.blendTo = e->loopFrame;
  t.blending = 1;
  t.blendFraction = 0;
  t.prevMotion = t.motion;
  return true;
}

void TurnAimYaw(Person& p) {
  if (std::fabs(p.aimYaw - p.aimTargetYaw) > kPi / 2) p.aimYaw += p.aimTargetYaw > p.aimYaw ? kTwoPi : -kTwoPi;
  const float step = 0.04f * InstantFrameStep;
  if (p.aimYaw < p.aimTargetYaw)
    p.aimYaw = std::fmin(p.aimYaw + step, p.aimTargetYaw);
  else
    p.aimYaw = std::fmax(p.aimYaw - step, p.aimTargetYaw);
}

// The bookkeeping of a dead person.
void DeathBookkeeping(Person& p, int32_t index) {
  if (p.deathTime <= 0) p.deathTime = g_FrameTiming.gameTime;
  NotePersonDeathToSpawner(index);
  p.aiState = 0;
  if (p.deathFlag >= 1 && p.deathFlag <= 2047) {
    CountUpGlobalFlag(p.deathFlag);
    p.deathFlag = 0;
  }
}

// The motion that follows at the end of a motion or of the animation data.
void FollowUp(Person& p, int32_t index, MotionTrack& t, const MotionEntry& e) {
  if (p.aiState >= 6 && p.aiState <= 13) p.aiState = 0;
  uint32_t next = uint32_t(e.nextOffset) + (p.baseLocked ? 0u : p.motionBase);
  if (IsIdle(t.motion)) next = t.motion;
  if (p.reloadFollowUpA) next = p.reloadFollowUpA;
  RequestPersMotion(index, t, next, 1, 0.1f, 1, 2);
  p.reloadFollowUpA = 0;
}

void RestartAtFirstFrame(int32_t index, const AnimationSet* set, MotionTrack& t) {
  t.prevMotion = t.motion;
  const MotionEntry* e = FindMotion(set, t.motion);
  t.frame = e ? e->firstFrame : 0.0f;
  SyncAttachmentMotions(index);
}

// Idle variations.
void IdleVariation(Person& p, int32_t index, MotionTrack& t, const AnimationSet* set) {
  if (p.aiState != 0 || t.motion != 0) return;
  if (index == MainHeroIndex) {
    if (g_HeroWeapon.weaponChange) return;
    const int r = int(Rand01() * 1024.0f);
    if (r < 4) RequestPersMotion(index, t, p.motionBase + 1 + uint32_t(r), 1, 0.33f, 1, 0);
    return;
  }
  const MotionEntry* e = FindMotion(set, 0);
  if (!e || t.frame != e->firstFrame) return;
  const int r = int(Rand01() * 32.0f);
  if (r >= 4) return;
  PlayPersonSound(PSND_STOP_IDLE, index, 1, 0);
  RequestPersMotion(index, t, p.motionBase + 1 + uint32_t(r), 0, 0.1f, 1, 0);
}

bool LiveTarget(const Person& o) { return o.slotUsed && o.spawned && o.placed && !o.hidden && !o.dead; }

// Wander and attack.
void WanderAndAttack(Person& p, int32_t index, const MotionTrack& t) {
  if (p.noAI || p.aiState != 0 || p.wanderRadius == 0 || t.motion != 0 || p.disabled || p.dead) return;
  if (p.attacksHostiles) {
    for (int32_t i = 0; i < g_Persons.count; ++i) {
      const Person* o = GetPerson(i);
      if (!o || i == index || !LiveTarget(*o) || GetGroupRelation(index, i) >= 0) continue;
      MovePersonToPoint(index, o->position, 0, 0, 1);
      return;
    }
  }
  if (Rand01() >= 0.01f || GetPersonBusyState(index) != 0) return;
  auto spread = [] { return float(ms_rand() - ms_rand()) / 65534.0f; };
  D3DXVECTOR3 point;
  if (uint32_t(p.wanderRadius) == 0xFFFFFFFFu) {
    const D3DXVECTOR3 size = MainMap.boundsMax - MainMap.boundsMin,
                      centre = (MainMap.boundsMax + MainMap.boundsMin) * 0.5f;
    point.x = spread() * size.x + centre.x;
    point.z = spread() * size.z + centre.z;
    point.y = Rand01() * 5000.0f + centre.y;
  } else {
    const float radius = float(uint32_t(p.wanderRadius)) * 100.0f;
    point.x = spread() * radius + p.homePoint.x;
    point.z = spread() * radius + p.homePoint.z;
    point.y = Rand01() * 100.0f + p.homePoint.y;
  }
  point.y += 200.0f;
  D3DXVECTOR3 ground;
  if (!PlaceOnTerrain(&point, &ground)) return;
  point.y = ground.y + 10.0f;
  MovePersonToPoint(index, point, 0, 0, 1);
}

}  // namespace

void UpdatePerson(Person& p, int32_t index, MotionTrack& t) {
  // Death: a grenade or molotov still in hand falls where the person dies.
  if (p.health <= 0) {
    ThrowHeldGrenadeAtDeath(index, p);
    p.dead = 1;
    if (p.deathTime <= 0) p.deathTime = g_FrameTiming.gameTime;
  }
  if (p.noAI) p.aiState = 0;
  TurnAimYaw(p);
  if (p.additionToolSet) {
    if (Model* m = GetModel(p.modelIndex)) m->vectorA = p.additionToolA, m->vectorB = p.additionToolB;
  }
  if (t.blending || t.motion == NO_MOTION) return;
  // The held items are rebuilt by the animation controller for persons
  // that are not player-controlled; every caller here sets the byte.
  const AnimationSet* set = PersonAnimSet(p);
  if (!set) return;
  const MotionEntry* current = FindMotion(set, t.motion);
  if (current && current->turn) {
    p.moveDirection = D3DXVECTOR3(std::cos(p.yaw), 0, -std::sin(p.yaw));
    p.lookTarget = p.position + p.moveDirection * 1000.0f;
    p.aiState = 1;
  }
  if (p.aiTarget >= 0 && !(index == MainHeroIndex && p.motionBase == 0)) {
    const Person* target = GetPerson(p.aiTarget);
    if (target && target->dead) p.aiTarget = -1, p.pendingDestination = 0;
  }
  if (StartBlend(p, index, set, t)) return;
  if (p.dead) DeathBookkeeping(p, index);
  const uint32_t motionAtStart = t.motion;
  ReplaceMissingMotion(p, set, t);
  const MotionEntry* found = FindMotion(set, t.motion);
  if (!found) return;
  MotionEntry e = *found;
  const float total = float(set->frameCount);

  // Frame advance.
  t.lastFrame = t.frame;
  if (t.frame < e.firstFrame || t.frame > e.lastFrame) t.frame = e.firstFrame;
  const int oldWhole = WholeFrame(t.frame);
  t.lastFrame = t.frame;
  if (!(p.dead && p.ragdollMode) && !p.animationPaused) t.frame += FrameStep * e.rate;

  // The end of the animation data.
  if (t.frame >= total) {
    if (Loops(e) && CallService(g_App.combat.checkHeroFireHold, index) != 0) {
      t.frame = e.loopFrame;
      if (t.frame >= total) t.frame = total - 1;
    } else {
      FollowUp(p, index, t, e);
      if (IsIdle(t.motion)) p.motionBase = t.motion;
      RestartAtFirstFrame(index, set, t);
      if (const MotionEntry* n = FindMotion(set, t.motion)) e = *n;
    }
  }

  // Frame events of the whole frames passed (the last non-zero code).
  // The main hero under the hero controller: the controller's update of track A
  // (ApplySelection) already gave the codes of the motion it plays, so track B
  // playing the same motion (standing fire, a standing reload) gives them once.
  uint8_t code = 0;
  const int from = WholeFrame(t.lastFrame), to = WholeFrame(t.frame);
  const bool givenByTrackA =
      index == MainHeroIndex && p.heroInput != 0 && &t != &p.trackA && t.motion == p.trackA.motion;
  if (!p.dead && from != to && !givenByTrackA) {
    const int last = std::min(to, int(set->eventCodes.size()));
    for (int f = std::max(from, 0); f < last; ++f)
      if (set->eventCodes[size_t(f)] != 0) code = set->eventCodes[size_t(f)];
  }
  const Model* m = GetModel(p.modelIndex);
  const int32_t weaponBone = m ? m->rightHandBone : -1;
  PersonFrameEvents(index, t, *set, PersonWeaponTool(p), weaponBone, 1, code);

  // Sounds.
  const int newWhole = WholeFrame(t.frame);
  if (newWhole != oldWhole) PlayPersonAnimSounds(p, *set, oldWhole, newWhole, 0, false);

  // The end of the motion.
  if (t.frame > e.lastFrame) {
    t.frame = e.lastFrame;
    int answer;
    if (index == MainHeroIndex && p.heroInput != 0) {
      t.endState = Loops(e) ? 2 : 1;
      answer = 0;
    } else {
      answer = CallService(g_App.combat.checkHeroFireHold, index);
    }
    if (answer != 2) {
      const uint32_t offset = t.motion - p.motionBase;
      if (Loops(e) && answer == 1) {
        t.frame = e.loopFrame;
        if (t.frame >= total) t.frame = total - 1;
      } else {
        if ((offset == 33 || offset == 34) && !t.blending) {
          p.yaw = p.spotTurnEndYaw;
          p.aiState = p.afterTurnMotion;
          const uint32_t after = p.afterTurnMotion == 0   ? p.motionBase
                                 : p.afterTurnMotion == 1 ? p.motionBase + 9
                                                          : p.motionBase + 13;
          StartPersMotion(index, after, 0, 0.2f, 2, 0, 0);
        } else {
          FollowUp(p, index, t, e);
        }
        if (p.aiState != 0 && !t.fading && IsIdle(t.motion)) p.aiState = 0;
        RestartAtFirstFrame(index, set, t);
      }
    }
  }
  if (t.motion != motionAtStart) SyncAttachmentMotions(index);

  const bool holdsOn = !p.entityLike;
  if (t.blending || (p.holdA && holdsOn)) return;
  if (p.dead) {
    p.aiState = 0;
    return;
  }
  if ((p.holdB && holdsOn) || (p.aiOffA && index != MainHeroIndex)) return;
  IdleVariation(p, index, t, set);
  CheckPersonArrival(index);  // arrival at the walk leg's point
  if (StartBlend(p, index, set, t)) return;
  t.prevMotion = t.motion;
  if (p.holdB && holdsOn) return;
  WanderAndAttack(p, index, t);
}

void BuildPersonColliders(int32_t index) {
  Person* p = GetPerson(index);
  if (!p) return;
  if (index != MainHeroIndex) {
    // A controlled person other than the main hero: the person pass leaves
    // it out, so its colliders follow its last bone build here.
    if (p->animController) p->animController->UpdateColliderBounds();
    return;
  }
  Model* model = GetModel(p->modelIndex);
  if (!model || model->colliders.empty()) return;
  const D3DXVECTOR3 half = (p->boxMax - p->boxMin) * 0.5f, centre = (p->boxMax + p->boxMin) * 0.5f;
  BoneCollider& c = model->colliders[0];
  c.enabled = 1;
  for (int k = 0; k < 8; ++k)
    c.corners[size_t(k)] = D3DXVECTOR3(k & 1 ? half.x : -half.x, k & 2 ? half.y : -half.y, k & 4 ? half.z : -half.z);
  if (!p->colliderCorners || p->colliderCount < 1) return;
  for (int k = 0; k < 8; ++k) p->colliderCorners[k] = g_Camera.eye + centre + c.corners[size_t(k)];
}

bool PersonCameraBone(int32_t index, D3DXMATRIX* bone, D3DXVECTOR3* personPosition) {
  const Person* p = GetPerson(index);
  const PersAnimController* c = p ? p->animController : nullptr;
  const Model* m = c ? (c->model ? c->model : GetModel(p->modelIndex)) : nullptr;
  if (!m || m->headBone < 0 || size_t(m->headBone) >= c->worldMatrices.size()) return false;
  *bone = c->worldMatrices[size_t(m->headBone)];
  *personPosition = p->position;
  return true;
}

void UpdateMainHeroPerson() {
  Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  if (!hero || !g_Hero.present) return;
  // The mover's record is the hero's body: the person takes its place.
  hero->previousPosition = hero->position;
  hero->position = g_Hero.position;
  hero->yaw = g_Hero.yaw;
  hero->pushVelocity = g_Hero.push;
  hero->velocity = g_Hero.velocity;
  hero->boxMin = g_Hero.boxMin;
  hero->boxMax = g_Hero.boxMax;
  hero->playerControlled = 1;
  const float step = FrameStep;
  FrameStep *= g_Hero.timeScale;
  if (hero->heroInput != 0) {
    // While a use holds the hero's controls (either lock byte, or the
    // controller's busy flag of a special subject's use) no control acts: the hero's motion controller reads no input and keeps the motion
    // the use started until that motion ends.
    CallService(g_App.hero.updateHeroMotion,
                !g_HeroControl.useLock1 && !g_HeroControl.useLock2 && !g_HeroWeapon.controllerBusy);
    g_Hero.moveScale = g_HeroWeapon.moveVector.z != 0 && g_HeroWeapon.inputVector.z != 0
                           ? g_HeroWeapon.moveVector.z / g_HeroWeapon.inputVector.z
                           : 1.0f;
  } else {
    // Without the controller the movement starts and stops the walk.
    const bool moving = g_Hero.input.x != 0 || g_Hero.input.z != 0;
    const uint32_t now = hero->trackB.motion;
    if (!moving && (now == 9 || now == 13 || now == 137 || now == 141))
      StartPersMotion(MainHeroIndex, 0, 1, 0.2f, 0, 0, 0);
    if (moving && now <= 13) StartPersMotion(MainHeroIndex, 9, 1, 0.2f, 0, 0, 0);
    g_Hero.moveScale = 1.0f;
  }
  UpdatePerson(*hero, MainHeroIndex, hero->trackB);
  FrameStep = step;
  BuildPersonColliders(MainHeroIndex);
}

void AdvanceMainHeroAnimation() {
  Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  if (!hero || hero->dead) return;
  const float step = FrameStep;
  FrameStep *= g_Hero.timeScale;
  // The controller's tracks move on without reading the controls.
  if (hero->heroInput != 0) CallService(g_App.hero.updateHeroMotion, false);
  UpdatePerson(*hero, MainHeroIndex, hero->trackB);
  FrameStep = step;
}
