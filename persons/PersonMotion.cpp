/*
 * Starts animation motions on a person's two tracks and turns persons toward points. The start
 * functions share one path: gates that may refuse, ResolveMotion to pick a motion that exists,
 * AfterGates to update the person's state, and then the track writes. For others than the main
 * hero, unforced starts are mostly passed on to the faded variants, which keep the old motion in a
 * second pair of tracks. The turning part works on yaws from DirToYaw and plays a turn motion only
 * for large turns.
 */
#include "persons/PersonMotion.h"

#include <cmath>
#include <cstring>

#include "persons/AnimationSets.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"

namespace {

bool IsMainHero(int32_t index) { return index == MainHeroIndex; }
bool IsPlayer(int32_t index) { return index == MainHeroIndex || index == SecondHeroIndex; }
// An id is a set base, a multiple of 128, plus an offset: 252 is offset 124 of the set at 128.
// Gates test the offset so that they hold for all sets.
uint32_t OffsetOf(uint32_t id) { return id % 128u; }
bool Plays(const MotionTrack& t, uint32_t offset) { return t.motion != NO_MOTION && OffsetOf(t.motion) == offset; }

float FirstFrame(const Person& p, uint32_t id) {
  const MotionEntry* e = FindMotion(PersonAnimSet(p), id);
  return e ? e->firstFrame : 0.0f;
}

// Gate 5: a reload request drops the aim.
void ReloadDropsAim(Person& p, uint32_t id) {
  if (OffsetOf(id) == 124 || OffsetOf(id) == 126) p.aimFraction = 0;
}

// Gate 8: the random variants of walk (9..12) and of the groups 47..49 and
// 50..52; `current` is the track whose variant is kept.
uint32_t ChooseVariant(Person& p, uint32_t id, const MotionTrack& current, bool walkOnly) {
  const uint32_t offset = OffsetOf(id), base = id - offset;
  if (offset == 9 && !p.slideActive) {
    const uint32_t playing = current.motion;
    // A walk variant that is already playing is kept, so a repeated walk request doesn't jump
    // between variants: with base 0, a request for 9 while 11 plays returns 11.
    if (playing != NO_MOTION && playing >= p.motionBase + 9 && playing <= p.motionBase + 12) return playing;
    uint32_t pick = base + 9 + uint32_t(RandomInt(4.0f));
    if (!PersonHasMotion(p, pick)) pick = base + 9;
    return pick;
  }
  if (walkOnly || (offset != 47 && offset != 50)) return id;
  const uint32_t playing = current.motion;
  if (playing != NO_MOTION && playing >= p.motionBase + offset && playing <= p.motionBase + offset + 2) return playing;
  uint32_t groupBase = base;
  // Tries a random variant, then the first of the group. Only a person at base 0 gets a second
  // attempt, in the set at 128, and its motionBase stays changed. The result may still be missing;
  // ResolveMotion tests it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const uint32_t pick = groupBase + offset + uint32_t(RandomInt(3.0f));
    if (PersonHasMotion(p, pick)) return pick;
    if (PersonHasMotion(p, groupBase + offset)) return groupBase + offset;
    if (p.motionBase != 0 || attempt > 0) break;
    p.motionBase = 128;  // try the seated set
    groupBase = 128;
  }
  return groupBase + offset;
}

// What ResolveMotion does when a walk or run is missing: give up, test the plain seated id once,
// or go round again with a new choice of variant.
enum class Retry { None, Once, Repeat };

// Gates 8 and 9: the variant, then the missing-motion fall-backs. False when
// the start is refused; `id` is the motion to start.
bool ResolveMotion(int32_t index, Person& p, uint32_t& id, const MotionTrack& current, bool variants,
                   bool walkOnly, bool refusePlayers, Retry retry) {
  for (int pass = 0; pass < 2; ++pass) {
    if (variants) id = ChooseVariant(p, id, current, walkOnly);
    if (PersonHasMotion(p, id)) return true;
    if (refusePlayers && IsPlayer(index)) return false;
    // A missing base motion lowers the base by one set. This request still fails, as offset 0 has
    // no fall-back below, but a later one made from motionBase asks for the lower set.
    if (id == p.motionBase && p.motionBase >= 128) p.motionBase -= 128;
    const uint32_t offset = OffsetOf(id);
    // A walk or run missing from the standing or lying set is taken from the
    // seated set (the base the retry sets).
    if (retry == Retry::None || pass > 0 || (p.motionBase != 0 && p.motionBase != 256) ||
        (offset != 9 && offset != 13))
      return false;
    p.motionBase = 128;
    // A missing 13 becomes 141 here.
    id = 128 + offset;
    if (retry == Retry::Once) return PersonHasMotion(p, id);
  }
  return false;
}

bool AiLocked(const Person& p) { return (p.aiState >= 6 && p.aiState <= 11) || p.aiState == 14; }

// Gates 11 to 13.
void AfterGates(Person& p, uint32_t id, bool requestOnly) {
  // State 14 makes AiLocked hold, so later starts that test it are refused for as long as the
  // state stays.
  if (id == 176) {
    p.pushVelocity += p.pushOffset;
    p.aiState = 14;
  }
  // The set follows the started motion: id 300 gives base 256. A locked base keeps its value.
  if (!p.baseLocked) p.motionBase = id < 128 ? 0 : id < 256 ? 128 : id < 384 ? 256 : 384;
  const uint32_t offset = OffsetOf(id);
  if (offset == 125)
    p.throwState = 1;
  else if (!requestOnly && (offset < 55 || offset > 74))
    p.throwState = 0;
}

// 1 copies the timing of trackA to trackB, 2 the other way round; other values leave both alone.
void Sync(Person& p, uint8_t sync) {
  if (sync == 1) {
    p.trackB.frame = p.trackA.frame;
    p.trackB.lastFrame = p.trackA.lastFrame;
    p.trackB.prevMotion = p.trackA.prevMotion;
  } else if (sync == 2) {
    p.trackA.frame = p.trackB.frame;
    p.trackA.lastFrame = p.trackB.lastFrame;
    p.trackA.prevMotion = p.trackB.prevMotion;
  }
}

// One track of a cross-fade start. True when the track was started.
bool FadeTrack(MotionTrack& track, MotionTrack& fade, uint32_t id, float first, float rate) {
  // Nothing to do when the track already plays the motion, or is just fading away from it; a
  // restart would begin the fade again on every repeated request.
  if (track.motion == id || (fade.motion == id && track.fadeRunning)) return false;
  // The copy must come first, because it is what keeps the old motion and frame for fading out.
  fade = track;
  track.motion = id;
  track.frame = track.lastFrame = first;
  track.fading = 1;
  track.fadeFraction = 0;
  track.fadeRate = rate;
  track.fadeRunning = 1;
  return true;
}

}  // namespace

// A shared set that can't be found falls back to the model's own set; null means there is no model
// either.
const AnimationSet* PersonAnimSet(const Person& p) {
  if (p.usesSharedAnimSet)
    if (const AnimationSet* s = GetAnimationSet(p.sharedAnimSet)) return s;
  const Model* m = GetModel(p.modelIndex);
  return m ? &m->ownAnimSet : nullptr;
}

// Checks only the range of the id; an entry can exist without being present, which PersonHasMotion
// tests.
const MotionEntry* FindMotion(const AnimationSet* set, uint32_t id) {
  if (!set || id >= set->motions.size()) return nullptr;
  return &set->motions[id];
}

bool PersonHasMotion(const Person& p, uint32_t id) {
  const MotionEntry* e = FindMotion(PersonAnimSet(p), id);
  return e && e->present;
}

// Starts a motion on both tracks. The id that ends up playing may differ from the one asked for,
// because ResolveMotion can replace it.
bool StartPersMotion(int32_t index, uint32_t id, uint8_t blendOnChange, float blendRate, uint8_t sync,
                     uint8_t force, uint8_t override) {
  Person* pp = GetPerson(index);
  if (!pp) return false;
  Person& p = *pp;
  if (blendRate == 0.0f) blendRate = 1.0f;
  // On this route the blend, sync and override arguments have no effect.
  if (!IsPlayer(index) && !force && p.trackB.motion != NO_MOTION) return StartPersMotionFaded(index, id, 0.05f, 0.05f);
  if (p.trackB.motion == NO_MOTION) blendOnChange = 0;
  if (p.trackA.blending && p.trackB.blending && !p.entityDriven) return false;
  if (p.dead && p.ragdollMode) return false;
  ReloadDropsAim(p, id);
  if (Plays(p.trackA, 124) && id != p.motionBase && !IsPlayer(index) && !override) return false;
  if (OffsetOf(id) != 124) p.reloadFollowUpA = p.reloadFollowUpB = 0;
  if (!ResolveMotion(index, p, id, p.trackB, !IsPlayer(index), false, true, Retry::Repeat)) return false;
  if (!IsPlayer(index) && AiLocked(p)) return false;
  AfterGates(p, id, false);

  const float first = FirstFrame(p, id);
  p.trackA.blending = p.trackB.blending = 0;
  if (!blendOnChange && p.entityDriven) {
    p.trackA.frame = p.trackA.lastFrame = first;
    p.trackB.frame = p.trackB.lastFrame = first;
  }
  const uint32_t motionB = p.trackB.motion;
  // Blend ends are recorded while the tracks still hold their old motion; the loop after this one
  // overwrites it. Both tracks get trackB's old motion as prevMotion.
  for (MotionTrack* t : {&p.trackB, &p.trackA}) {
    if ((id != t->motion && blendOnChange) || override) {
      t->blendFrom = t->frame;
      t->blendTo = first;
      t->blending = blendOnChange;
      t->blendFraction = 0;
      t->prevMotion = t == &p.trackA ? motionB : t->motion;
    }
  }
  for (MotionTrack* t : {&p.trackA, &p.trackB}) {
    t->motion = id;
    t->blendOnChange = blendOnChange;
    t->blendRate = blendRate;
  }
  Sync(p, sync);
  p.wayTraceOff = 0;
  return true;
}

// Starts a motion on one track only. `track` must be a track of this same person and agree with
// useTrackA: the faded route and the follow-up test go by the flag, the direct writes by the
// reference.
bool RequestPersMotion(int32_t index, MotionTrack& track, uint32_t id, uint8_t blendOnChange, float blendRate,
                       uint8_t useTrackA, uint8_t mode) {
  Person* pp = GetPerson(index);
  if (!pp) return false;
  Person& p = *pp;
  const bool main = IsMainHero(index);
  if (!main && mode == 0) return StartTrackMotionFaded(index, id, 0.05f, useTrackA);
  if (!main) {
    if (mode == 1 && !p.entityDriven && p.trackA.fading && p.trackB.fading) return false;
    if (mode != 0 && track.blending) return false;
  }
  if (p.dead && p.ragdollMode) return false;
  if (&track == &p.trackA && p.reloading) return false;
  ReloadDropsAim(p, id);
  // While a reload plays on trackA, only the base motion or the follow-up noted for this track
  // gets through; a follow-up of 0 means none.
  if (!main && Plays(p.trackA, 124) && id != p.motionBase) {
    const uint32_t followUp = useTrackA ? p.reloadFollowUpA : p.reloadFollowUpB;
    if (followUp == 0 || id != followUp) return false;
  }
  if (!ResolveMotion(index, p, id, track, !main, true, true, Retry::Once)) return false;
  if (!main && AiLocked(p)) return false;
  AfterGates(p, id, true);

  track.blending = 0;
  if (id != track.motion && blendOnChange) {
    track.blendFrom = std::floor(track.frame);
    track.blendTo = FirstFrame(p, id);
    track.blending = 1;
    track.blendFraction = 0;
    track.prevMotion = track.motion;
  }
  track.motion = id;
  track.blendRate = blendRate;
  track.blendOnChange = blendOnChange;
  p.wayTraceOff = 0;
  return true;
}

bool SetPersBaseMotion(int32_t index, uint32_t id, uint8_t blendOnChange, float blendRate, uint8_t sync,
                       uint8_t force) {
  Person* pp = GetPerson(index);
  if (!pp) return false;
  Person& p = *pp;
  // Cleared before the faded start is tried, since that one refuses an entity-driven person whose
  // tracks are both fading.
  if (p.entityDriven) p.trackA.fading = p.trackB.fading = 0;
  if (!IsPlayer(index) && !force) return StartPersMotionFaded(index, id, 0.05f, 0.05f);
  if (p.dead && p.ragdollMode) return false;
  ReloadDropsAim(p, id);
  if (Plays(p.trackA, 124) && id != p.motionBase && !IsPlayer(index)) return false;
  if (!ResolveMotion(index, p, id, p.trackB, false, false, false, Retry::None)) return false;
  AfterGates(p, id, false);

  const float first = FirstFrame(p, id);
  for (MotionTrack* t : {&p.trackA, &p.trackB}) {
    t->motion = id;
    t->blendOnChange = blendOnChange;
    t->blending = 0;
    t->blendRate = blendRate;
  }
  // Only trackB is rewound here. Sync 2 carries the first frame over to trackA, sync 1 replaces it
  // with trackA's frame, and 0 leaves trackA where it was.
  p.trackB.frame = p.trackB.lastFrame = p.trackB.blendFrom = p.trackB.blendTo = first;
  Sync(p, sync);
  p.wayTraceOff = 0;
  return true;
}

// With no motion on trackB, the next StartPersMotion skips both its faded route and the blend.
void ResetPersMotion(int32_t index) {
  Person* p = GetPerson(index);
  if (!p) return;
  if (p->animController) p->animController->restartPending = 0;
  p->trackB.motion = NO_MOTION;
  p->fadeTrackB.motion = NO_MOTION;
}

// The pending destination and AI state are reset only if the start succeeds; a refusal just leaves
// its mark in idleRefused.
bool StartPersIdleMotion(int32_t index) {
  Person* p = GetPerson(index);
  if (!p) return false;
  if (StartPersMotion(index, p->motionBase, 1, 0.15f, 0, 0, 0)) {
    p->pendingDestination = 0;
    p->aiState = 0;
    p->afterTurnMotion = 0;
    p->idleRefused = 0;
    return true;
  }
  p->idleRefused = 1;
  return false;
}

bool StartPersMotionDirect(int32_t index, uint32_t id, float rate) {
  Person* pp = GetPerson(index);
  if (!pp || id >= 1025 || !pp->animController) return false;
  Person& p = *pp;
  // A pending restart keeps trackA's fade, frames and timing as they are; only its motion id and
  // blend settings are written below.
  const bool holdsA = pp->animController->restartPending != 0;
  p.trackA.endState = p.trackB.endState = 0;
  p.fadeTrackA = p.trackA;
  p.fadeTrackB = p.trackB;
  auto fade = [rate](MotionTrack& t) {
    t.endState = 0;
    t.fading = 1;
    t.fadeFraction = 0;
    t.fadeRate = rate;
    t.fadeRunning = 1;
  };
  if (!holdsA) fade(p.trackA);
  fade(p.trackB);
  if (p.dead && p.ragdollMode) return false;
  p.reloadFollowUpA = p.reloadFollowUpB = 0;
  if (!PersonHasMotion(p, id)) return false;

  const float first = FirstFrame(p, id);
  const uint32_t motionB = p.trackB.motion;
  const bool hadMotion = motionB != NO_MOTION;
  p.trackB.frame = p.trackB.lastFrame = first;
  if (!holdsA) p.trackA.frame = p.trackA.lastFrame = first;
  for (MotionTrack* t : {&p.trackB, &p.trackA}) {
    if (t == &p.trackA && holdsA) continue;
    if (id != t->motion && hadMotion) {
      t->blendFrom = t->frame;
      t->blendTo = first;
      t->blending = 0;
      t->blendFraction = 0;
      t->prevMotion = t == &p.trackA ? motionB : t->motion;
    }
  }
  for (MotionTrack* t : {&p.trackA, &p.trackB}) {
    t->motion = id;
    t->blendOnChange = 0;
    t->blendRate = rate;
  }
  if (!holdsA) Sync(p, 1);
  p.wayTraceOff = 0;
  return true;
}

// Cross-fades both tracks to a motion. FadeTrack decides for each track by itself, so one that
// already plays the motion goes on undisturbed.
bool StartPersMotionFaded(int32_t index, uint32_t id, float fadeRateA, float fadeRateB) {
  Person* pp = GetPerson(index);
  if (!pp) return false;
  Person& p = *pp;
  const bool main = IsMainHero(index);
  if (p.entityDriven && !main &&
      ((p.trackA.blending && p.trackB.blending) || (p.trackA.fading && p.trackB.fading)))
    return false;
  if (p.dead && p.ragdollMode) return false;
  ReloadDropsAim(p, id);
  if (!main && Plays(p.trackA, 124) && id != p.motionBase) return false;
  if (OffsetOf(id) != 124) p.reloadFollowUpA = p.reloadFollowUpB = 0;
  if (!ResolveMotion(index, p, id, p.trackB, !main, false, true, Retry::Repeat)) return false;
  AfterGates(p, id, false);

  const float first = FirstFrame(p, id);
  FadeTrack(p.trackA, p.fadeTrackA, id, first, fadeRateA);
  FadeTrack(p.trackB, p.fadeTrackB, id, first, fadeRateB);
  // The old step must be saved before it is zeroed, so that it goes with the motion fading out.
  p.rootStepFade = p.rootStepB;
  p.rootStepB = 0;
  p.prevAiState = p.aiState;
  return true;
}

bool StartTrackMotionFaded(int32_t index, uint32_t id, float fadeRate, uint8_t useTrackA) {
  Person* pp = GetPerson(index);
  if (!pp) return false;
  Person& p = *pp;
  const bool main = IsMainHero(index);
  MotionTrack& track = useTrackA ? p.trackA : p.trackB;
  MotionTrack& fade = useTrackA ? p.fadeTrackA : p.fadeTrackB;
  if (!main && ((p.trackA.blending && p.trackB.blending) || (p.trackA.fading && p.trackB.fading))) return false;
  if (p.dead && p.ragdollMode) return false;
  ReloadDropsAim(p, id);
  if (!main && Plays(p.trackA, 124) && id != p.motionBase) {
    const uint32_t followUp = useTrackA ? p.reloadFollowUpA : p.reloadFollowUpB;
    if (followUp == 0 || id != followUp) return false;
  }
  if (!ResolveMotion(index, p, id, track, !main, false, true, Retry::Repeat)) return false;
  AfterGates(p, id, false);

  // The root step belongs to trackB, so a start on trackA, or one that changed nothing, leaves it
  // alone.
  if (FadeTrack(track, fade, id, FirstFrame(p, id), fadeRate) && !useTrackA) {
    p.rootStepFade = p.rootStepB;
    p.rootStepB = 0;
  }
  p.prevAiState = p.aiState;
  return true;
}

void SyncAttachmentMotions(int32_t index) {
  Person* p = GetPerson(index);
  if (!p) return;
  for (int i = 0; i < 128; ++i) {
    const Model* m = GetModel(p->attachedModels[i]);
    if (!m) continue;
    // The tools follow trackA. A motion beyond the tool's own set still gets its id stored, with
    // frame 0.
    p->attachmentMotion[i] = float(p->trackA.motion);
    const MotionEntry* e = FindMotion(&m->ownAnimSet, p->trackA.motion);
    p->attachmentFrame[i] = e ? e->firstFrame : 0.0f;
  }
}

// Returns a yaw from -2 pi up to, but not including, 0. Direction +z gives -1.571, and (-1, 0, 1)
// gives atan(-1) - pi = -3.927, negated and shifted to -2.356. A zero or vertical direction gives
// -2 pi.
float DirToYaw(const D3DXVECTOR3& direction) {
  D3DXVECTOR3 d;
  D3DXVec3Normalize(&d, &direction);
  float angle;
  if (std::fabs(d.x) <= 0.00001f) {
    angle = d.z >= 0 ? 1.5707964f : 4.712389f;
    if (std::fabs(d.z) <= 0.00001f) angle = 0;
  } else {
    angle = std::atan(d.z / d.x);
    if (d.x < 0) angle -= 3.1415927f;
  }
  float yaw = -angle;
  if (yaw < -6.2831855f) yaw += 6.2831855f;
  if (yaw >= 0) yaw -= 6.2831855f;
  return yaw;
}

// Turning a person toward a point.
namespace {

constexpr float kTurnPi = 3.1415927f, kTurnTwoPi = 6.2831855f;

// A person that may be turned: its slot is in use.
Person* Turnable(int32_t index) {
  Person* p = GetPerson(index);
  return p && p->slotUsed ? p : nullptr;
}
// Shifts by one turn at most, so the yaw has to be within a turn of the range already; 1.0 becomes
// -5.283.
void NormaliseTurnYaw(float& yaw) {
  if (yaw < -kTurnTwoPi) yaw += kTurnTwoPi;
  if (yaw > 0) yaw -= kTurnTwoPi;
}
// t moved by 2 pi to lie within pi of the (normalised) yaw.
float NearYaw(float t, float yaw) {
  // For yaw -6.0 and t -0.2 the result is -6.483, which is 0.483 away instead of 5.8, so the
  // person turns the short way.
  if (std::fabs(yaw - t) > kTurnPi) return std::fabs(t) > std::fabs(yaw) ? t + kTurnTwoPi : t - kTurnTwoPi;
  return t;
}
D3DXVECTOR3 FlatTurnUnit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 f(v.x, 0, v.z);
  const float l = std::sqrt(f.x * f.x + f.z * f.z);
  // Two points straight above each other give the zero vector instead of a division by zero.
  return l > 0 ? f * (1.0f / l) : D3DXVECTOR3(0, 0, 0);
}

}  // namespace

// Brings an angle within one turn of the range into -pi up to just below pi: 4.0 becomes -2.283.
float WrapAngle(float angle) {
  if (angle < -kTurnPi) angle += kTurnTwoPi;
  if (angle >= kTurnPi) angle -= kTurnTwoPi;
  return angle;
}

// Also normalises the person's stored yaw, as NearYaw needs; without a usable person the plain yaw
// is returned.
float YawTowardsPoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t person) {
  const float t = DirToYaw(b - a);
  Person* p = Turnable(person);
  if (!p) return t;
  NormaliseTurnYaw(p->yaw);
  return NearYaw(t, p->yaw);
}

void TurnPersonTowards(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t person) {
  Person* p = Turnable(person);
  if (!p || p->dead || p->group == 43 || p->group == 44) return;
  p->yaw = DirToYaw(b - a);
}

// Notes the start and end yaw of the turn, then either starts a turn motion or, for a small turn,
// sets the yaw at once. `out` is left untouched when the person may not turn.
void RotatePersonTo(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* out, int32_t person) {
  Person* p = Turnable(person);
  if (!p || p->dead || p->group == 43 || p->group == 44) return;
  float t = DirToYaw(b - a);
  if (out) *out = FlatTurnUnit(b - a);
  p->turnFraction = 0;
  NormaliseTurnYaw(p->yaw);
  t = NearYaw(t, p->yaw);
  p->spotTurnEndYaw = t;
  p->spotTurnStartYaw = p->yaw;
  const float turn = t - p->yaw;
  if (PersonHasMotion(*p, p->motionBase + 33) && PersonHasMotion(*p, p->motionBase + 34) && std::fabs(turn) > 0.7f) {
    StartPersIdleMotion(person);
    // Computed after the idle start, which can lower motionBase.
    const uint32_t id = p->motionBase + (turn < 0 ? 34 : 33);
    // The unsigned difference also excludes motions below the base: 5 - 128 wraps to a huge number
    // and fails the test.
    if ((p->trackA.motion != NO_MOTION && uint32_t(p->trackA.motion - p->motionBase) < 98)) StartPersMotion(person, id, 0, 0.1f, 2, 0, 0);
    else RequestPersMotion(person, p->trackB, id, 0, 0.1f, 0, 0);
  } else {
    p->yaw = t;
  }
  p->afterTurnMotion = 0;
}
