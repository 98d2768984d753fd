/*
 * Steps the skeletal animation of persons and keeps, for each controlled person, the matrix and
 * pose buffers sized to its models. Tick turns the person, then runs UpdateTrack on motion tracks
 * A and B, which live in the Person and share its motionBase. UpdateTrack hangs held items on
 * bones, moves the frame on, raises sounds and frame events and chooses the motion that follows.
 * RestartBlend and StartRecoverMotion force a motion from outside that cycle. A controller is
 * reachable both from its person and from the global list, so creation and removal must change
 * both.
 */
#include "persons/PersAnimController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Sound/Sound.h"
#include "persons/AnimationSets.h"
#include "persons/Model.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"

// Owns the controllers: an entry is deleted by DestroyPersAnimController or
// FreePersAnimControllers, which also clear the person's pointer to it.
std::vector<PersAnimController*> PersAnimControllerList;

namespace {

float WorldTimeNow() { return g_FrameTiming.gameTime; }

// The whole frame of a frame value; values from damaged files (not a number,
// out of any range) become frames no animation has, without overflowing.
int WholeFrame(float f) {
  // The negated test also catches NaN, which fails every comparison and would be undefined in the
  // cast to int.
  if (!(f > -1e6f)) return -1000000;
  if (f > 1e6f) return 1000000;
  return int(f);
}

// A slot counts as filled when both its values are nonzero; the first is the tool id handed to the
// tool services.
bool Held(const Person& p, int slot) { return p.handSlots[slot][0] != 0 && p.handSlots[slot][1] != 0; }

// Loads the shared set of a tool's animation-set id; -1 when it is missing.
int32_t LoadSet(Person& p, int32_t index, int32_t setId, int32_t subId) {
  return LoadPersonAnimations(p.modelIndex, setId, subId, index);
}

}  // namespace

void AlignedMatrices::Allocate(uint32_t n) {
  Free();
  if (n == 0) return;
  // aligned_alloc wants a size that is a multiple of the alignment, which the 64-byte matrix gives
  // for any n. The memory is raw, hence the placement new below, and it must go back through
  // std::free.
  data = static_cast<D3DXMATRIX*>(std::aligned_alloc(16, sizeof(D3DXMATRIX) * n));
  for (uint32_t i = 0; i < n; ++i) new (&data[i]) D3DXMATRIX();
  count = n;
}

// Can be called repeatedly, since the pointer is nulled and freeing null does nothing; Allocate
// relies on this to drop an earlier block.
void AlignedMatrices::Free() {
  std::free(data);
  data = nullptr;
  count = 0;
}

// Fields are reset before the person is looked up, so with an unknown index person stays null and
// Tick, TakePlacement and UpdateTrack return at once.
void PersAnimController::Create(int32_t index) {
  model = nullptr;
  person = nullptr;
  restartPending = 0;
  overlayActive = overlayWeightSet = recoverActive = 0;
  visible = visibleKept = 0;
  personIndex = index;
  Person* p = GetPerson(index);
  if (!p) return;
  culledPos = p->position;
  culledPos.y += 150;
  person = p;
  baseModel = lodModel = p->modelIndex;
  model = GetModel(baseModel);
  uint32_t n = model ? model->boneCount : 0;
  // Buffers take the largest bone count of the base model and its detail models, so one size fits
  // them all: 60 bones with details of 40 and 72 gives 72. The second bound keeps a large lodCount
  // from reading past the slots.
  for (uint32_t i = 0; i < p->lodCount && i < uint32_t(PERSON_LOD_SLOTS); ++i)
    if (const Model* m = GetModel(p->lodModels[i])) n = std::max(n, m->boneCount);
  boneCapacity = n;
  worldMatrices.assign(n, D3DXMATRIX());
  previousWorldMatrices.assign(n, D3DXMATRIX());
  localMatrices.assign(n, D3DXMATRIX());
  ragdollMatrices.assign(n, D3DXMATRIX());
  skinMatrices.Allocate(n);
  poseRotations.assign(n, D3DXQUATERNION(0, 0, 0, 1));
  posePositions.assign(n, D3DXVECTOR3(0, 0, 0));
}

void PersAnimController::Destroy() {
  skinMatrices.Free();
  worldMatrices.clear();
  previousWorldMatrices.clear();
  localMatrices.clear();
  ragdollMatrices.clear();
  poseRotations.clear();
  posePositions.clear();
  boneCapacity = 0;
}

void CreatePersAnimController(int32_t index) {
  Person* p = GetPerson(index);
  if (!p) return;
  // A second controller for the same person would leave the first in the list with no owner
  // pointing to it.
  if (p->animController) DestroyPersAnimController(*p);
  auto* c = new PersAnimController();
  c->Create(index);
  p->animController = c;
  PersAnimControllerList.push_back(c);
}

void DestroyPersAnimController(Person& p) {
  PersAnimController* c = p.animController;
  if (!c) return;
  // Unlisted before the delete, so the list never holds a dangling pointer.
  PersAnimControllerList.erase(std::remove(PersAnimControllerList.begin(), PersAnimControllerList.end(), c),
                               PersAnimControllerList.end());
  c->Destroy();
  delete c;
  p.animController = nullptr;
}

void FreePersAnimControllers() {
  for (PersAnimController* c : PersAnimControllerList) {
    // Only a person that still points at this controller is cleared. DestroyPersAnimController is
    // not used here because it erases from the list being walked.
    if (c->person && c->person->animController == c) c->person->animController = nullptr;
    c->Destroy();
    delete c;
  }
  PersAnimControllerList.clear();
}

// Sets a new place and heading at once, without a turn. Both motion bases get the same value so
// that the two tracks count motion ids from one base.
void PersAnimController::TakePlacement(float yaw, const Vec3& position, uint32_t motionBase) {
  Person* p = person;
  if (!p) return;
  p->yaw = yaw;
  p->position = position;
  p->motionBase = p->motionBaseB = motionBase;
  pose.yaw = yaw;
  culledPos = D3DXVECTOR3(position.x, position.y + 150.0f, position.z);
  centre = D3DXVECTOR3(position);
  p->poseChanged = 1;
}

void PersAnimController::Tick() {
  Person* p = person;
  if (!p) return;
  if (p->turnActive) {
    p->turnFraction += FrameStep * p->turnRate;
    if (p->turnFraction >= 1.0f) {
      p->turnActive = 0;
      p->yaw = p->turnTargetYaw;
    } else {
      float d = p->turnStartYaw - p->turnTargetYaw;
      // Takes the short way round. From 3.0 to -3.0 the difference 6.0 becomes about -0.28, so the
      // yaw rises from 3.0 to about 3.28, the same heading as -3.0, instead of sweeping back
      // through zero.
      if (std::fabs(d) > 3.1415927f) d += d > 0 ? -6.2831855f : 6.2831855f;
      p->yaw = p->turnStartYaw - d * p->turnFraction;
    }
  }
  // UpdateTrack can change motionBase, so the value before track A is kept and given back for
  // track B. Afterwards the base that track A left is the one that stands.
  p->motionBaseB = p->motionBase;
  // Tracks playing the same motion are made identical, so their frames cannot drift apart.
  if (p->trackA.motion == p->trackB.motion) p->trackB = p->trackA;
  UpdateTrack(p->trackA, 0);
  const uint32_t baseAfterA = p->motionBase;
  p->motionBase = p->motionBaseB;
  UpdateTrack(p->trackB, 1);
  // A motion started by RestartBlend has ended here, and track A rejoins whatever track B is
  // playing.
  if (p->trackA.endState && restartPending) {
    restartPending = 0;
    p->trackA = p->trackB;
  }
  p->motionBase = baseAfterA;
  if (p->dead) p->trackA.fading = p->trackB.fading = 0;
}

// The held items go to their bones and the weapon picks its animation set.
void PersAnimController::HeldItems() {
  // UpdateTrack has already tested person for null before it calls this.
  Person& p = *person;
  const Model* m = model ? model : GetModel(p.modelIndex);
  if (!m) return;
  auto hang = [&](int slot, int32_t bone) {
    if (!Held(p, slot) || bone < 0 || bone >= 128) return;
    int32_t toolModel = -1;
    float range = 0;
    if (CallService(g_App.tools.toolModel, p.handSlots[slot][0], &toolModel, &range)) p.attachedModels[bone] = toolModel;
  };
  hang(0, m->headBone);
  hang(1, m->neckBone);
  hang(4, m->leftHandBone);
  int32_t weaponBone = m->rightHandBone;
  // holdMode moves the weapon to another bone only for persons other than the main hero.
  if (personIndex != MainHeroIndex) weaponBone = p.holdMode == 1 ? m->leftHandBone : p.holdMode == 2 ? m->rootBone : m->rightHandBone;
  const bool slot = weaponBone >= 0 && weaponBone < 128;
  if (Held(p, 2)) {
    const int32_t tool = p.handSlots[2][0];
    if (slot) {
      int32_t toolModel = -1;
      float range = 0;
      if (CallService(g_App.tools.toolModel, tool, &toolModel, &range)) {
        // A tool that reports range 0 gets 10000.
        p.weaponRange = range == 0 ? 10000.0f : range;
        p.attachedModels[weaponBone] = toolModel;
      }
    }
    int32_t setId = 0, subId = 0;
    // These persons still get the weapon model above but keep their present animation set.
    if (p.entityDriven || p.fixedAnimSet || p.disabled || p.dead) return;
    // sharedAnimSetTool holds a set id, not a tool id, so changing to a tool with the same set
    // loads nothing.
    if (!CallService(g_App.tools.toolAnimation, tool, &setId, &subId) || setId == p.sharedAnimSetTool) return;
    // Read before the next two lines overwrite both values; it decides whether a failed load falls
    // back to set 0.
    const bool usedBefore = p.usesSharedAnimSet && p.sharedAnimSet != 0;
    p.usesSharedAnimSet = 0;
    p.sharedAnimSet = LoadSet(p, personIndex, setId, subId);
    if (p.sharedAnimSet != -1) {
      p.sharedAnimSetTool = setId;
      p.usesSharedAnimSet = 1;
    } else if (usedBefore) {
      p.sharedAnimSet = LoadSet(p, personIndex, 0, 0);
      if (p.sharedAnimSet != -1) {
        p.sharedAnimSetTool = 0;
        p.usesSharedAnimSet = 1;
      } else {
        p.sharedAnimSetTool = setId;
        p.usesSharedAnimSet = 0;
      }
    } else {
      // Remembering the id of a set that failed to load stops the comparison above from trying it
      // again on each update.
      p.sharedAnimSetTool = setId;
    }
    return;
  }
  // With an empty hand the weapon model is taken off and the person goes back to set 0, unless
  // that set is already in use.
  if (slot) p.attachedModels[weaponBone] = -1;
  if (p.fixedAnimSet || p.dead) return;
  if (p.usesSharedAnimSet && p.sharedAnimSetTool != 0) {
    const int32_t set = LoadSet(p, personIndex, 0, 0);
    if (set != -1) {
      p.sharedAnimSet = set;
      p.sharedAnimSetTool = 0;
    } else {
      p.usesSharedAnimSet = 0;
    }
  }
}

// Role 0 is track A and role 1 track B; roles 2 and 3 repeat their motion at the end instead of
// passing to a next one. `finished` may be null.
void PersAnimController::UpdateTrack(MotionTrack& t, int role, uint8_t* finished) {
  Person* pp = person;
  if (!pp || t.motion == NO_MOTION) return;
  Person& p = *pp;
  if (finished) *finished = 0;
  t.endState = 0;
  // The frame stands still while a blend is running.
  if (t.blending) return;
  // Must come before PersonAnimSet, because a change of weapon can change the set this update
  // reads.
  if (role == 0 && !p.playerControlled) HeldItems();
  const AnimationSet* set = PersonAnimSet(p);
  if (!set) return;
  const bool main = personIndex == MainHeroIndex;

  // A changed motion first opens a blend from the current whole frame to the new first frame.
  // Storing prevMotion keeps the next call from opening it again.
  if (t.motion != t.prevMotion && t.blendOnChange) {
    const MotionEntry* e = FindMotion(set, t.motion);
    t.blendFrom = std::floor(t.frame);
    t.blendTo = e ? e->firstFrame : 0.0f;
    const uint32_t base = p.motionBase;
    // With base 128 these are motions 154 to 159. Going from one to another, or from 226, enters
    // at the loop frame and so skips the lead-in.
    auto sideMove = [base](uint32_t m) { return m != NO_MOTION && m >= base + 26 && m <= base + 31; };
    if (!main && e && sideMove(t.motion) && (sideMove(t.prevMotion) || t.prevMotion == base + 98))
      t.blendTo = e->loopFrame;
    t.blending = 1;
    t.blendFraction = 0;
    t.prevMotion = t.motion;
    return;
  }

  if (p.dead) {
    if (p.deathTime <= 0) p.deathTime = WorldTimeNow();
    // A spawner that repeats waits for its persons' deaths.
    if (p.spawnerLink && p.spawnerIndex != -1) CallService(g_App.personsWorld.spawnedPersonDied, personIndex);
    // Flags outside the global table are left alone.
    if (p.deathFlag >= 1 && p.deathFlag <= 2047) {
      CallService(g_App.level.countUpGlobalFlag, p.deathFlag);
      // Cleared so the flag counts up once, although this block runs on every update of a dead
      // person.
      p.deathFlag = 0;
    }
  }

  const uint32_t motionAtStart = t.motion;
  auto present = [&](uint32_t id) {
    const MotionEntry* e = FindMotion(set, id);
    return e && e->present;
  };
  // A motion the set lacks falls back to the base motion, then 0, 128 and 256. The last two also
  // become the base, so later offsets count from a motion the set may have.
  if (!present(t.motion)) {
    t.motion = p.motionBase;
    if (!present(t.motion)) {
      t.motion = 0;
      if (!present(0)) {
        p.motionBase = t.motion = 128;
        if (!present(128)) p.motionBase = t.motion = 256;
      }
    }
  }
  const MotionEntry* found = FindMotion(set, t.motion);
  if (!found) return;
  const MotionEntry e = *found;
  const float frameCount = float(set->frameCount);

  t.lastFrame = t.frame;
  if (t.frame < e.firstFrame || t.frame > e.lastFrame) t.frame = e.firstFrame;
  const int old = WholeFrame(t.frame);
  if (!p.animationPaused) t.frame += FrameStep * e.rate;
  // With last frame 20 and loop frame 12, a step to 20.6 lands on 12 and the excess is dropped.
  // With a negative loop frame it holds at 20 and reports the end.
  if (t.frame > e.lastFrame) {
    if (e.loopFrame >= 0) {
      t.frame = e.loopFrame;
    } else {
      t.frame = e.lastFrame;
      if (finished) *finished = 1;
      t.endState = 1;
    }
  }

  uint8_t eventCode = 0;
  const int from = WholeFrame(t.lastFrame), to = WholeFrame(t.frame);
  if (!p.dead && role == 0 && from != to) {
    const int last = std::min(to, int(set->eventCodes.size()));
    // Scans from the old frame up to but not including the new one: 10 to 13 reads 10, 11 and 12.
    // The last nonzero code wins.
    for (int f = std::max(from, 0); f < last; ++f)
      if (set->eventCodes[size_t(f)] != 0) eventCode = set->eventCodes[size_t(f)];
  }
  int n = WholeFrame(t.frame);
  if (set->frameCount > 0) n = std::min(n, int(set->frameCount) - 1);
  if (old != n) PlayPersonAnimSounds(p, *set, from, n, 0, false);
  if (eventCode == 2) {
    const uint32_t offset = t.motion - p.motionBase;
    CallService(g_App.tools.reloadPersWeapon, personIndex, offset == 100 || offset == 101);
  }
  if (t.frame >= frameCount) {
    if (finished) *finished = 1;
    t.endState = 1;
  }
  const Model* m = model ? model : GetModel(p.modelIndex);
  int32_t weaponBone = -1;
  if (m) weaponBone = (!main && p.holdMode == 1) ? m->leftHandBone : (!main && p.holdMode == 2) ? m->rootBone : m->rightHandBone;
  // The main hero raises frame events for both tracks, other persons for track A only.
  if (main || role == 0)
    CallService(g_App.personsWorld.personFrameEvents, personIndex, t, *set, p.handSlots[2][0], weaponBone, int32_t(role), eventCode);

  if (t.frame >= frameCount) {
    if ((e.loopFrame >= 0 && CallService(g_App.combat.checkHeroFireHold, personIndex) != 0) || role == 2 || role == 3) {
      t.frame = e.loopFrame >= 0 ? e.loopFrame : e.firstFrame;
      if (t.frame >= frameCount) t.frame = frameCount - 1;
    } else {
      if (p.aiState >= 6 && p.aiState <= 13) p.aiState = 0;
      // nextOffset counts from the base unless the base is locked: offset 5 with base 128 gives
      // 133, locked it gives 5. Base motions follow themselves, and a reload follow-up overrides
      // either.
      uint32_t next = uint32_t(e.nextOffset) + (p.baseLocked ? 0u : p.motionBase);
      if (t.motion == 0 || t.motion == 128 || t.motion == 256) next = t.motion;
      if (role == 0 && p.reloadFollowUpA) next = p.reloadFollowUpA;
      if (role == 1 && p.reloadFollowUpB) next = p.reloadFollowUpB;
      const bool ok = RequestPersMotion(personIndex, t, next, 1, 0.1f, role == 0, 2);
      // Comes after the aiState reset above, which would otherwise wipe the pending state.
      if (ok && role == 1 && p.pendingAiState != 0) {
        p.aiState = uint8_t(p.pendingAiState);
        p.pendingAiState = 0;
      }
      if (role == 0) p.reloadFollowUpA = 0;
      if (role == 1) {
        p.reloadFollowUpB = 0;
        p.rootStepFade = 0;
      }
      if (t.motion == 0 || t.motion == 128 || t.motion == 256) p.motionBase = t.motion;
      // Equal values keep the blend test at the top from firing for this change.
      t.prevMotion = t.motion;
      const MotionEntry* ne = FindMotion(set, t.motion);
      t.frame = ne ? ne->firstFrame : 0.0f;
      SyncAttachmentMotions(personIndex);
    }
  }
  if (t.motion != motionAtStart) SyncAttachmentMotions(personIndex);
}

void PersAnimController::RestartBlend(uint32_t motion) {
  Person* p = person;
  if (!p) return;
  restartPending = 0;
  p->trackA.endState = 0;
  // The old track is copied before anything overwrites it, so it can fade out while track A plays
  // the new motion.
  p->fadeTrackA = p->trackA;
  p->trackA.fading = 1;
  p->trackA.fadeFraction = 0;
  p->trackA.fadeRate = 0.2f;
  p->trackA.fadeRunning = 1;
  // A dead person in ragdoll mode gets the fade but no new motion.
  if (p->dead && p->ragdollMode) return;
  p->reloadFollowUpA = 0;
  const MotionEntry* e = FindMotion(PersonAnimSet(*p), motion);
  if (!e || !e->present) return;
  MotionTrack& a = p->trackA;
  a.blending = 0;
  a.frame = a.lastFrame = e->firstFrame;
  if (motion != a.motion) {
    a.blendFrom = a.blendTo = e->firstFrame;
    a.blending = 1;
    a.blendFraction = 0;
    a.prevMotion = p->trackB.motion;
  }
  a.motion = motion;
  // prevMotion can differ from the motion here, so UpdateTrack would otherwise open a blend of its
  // own.
  a.blendOnChange = 0;
  a.blendRate = 0.2f;
  // Set only once the motion has really started; it lets Tick hand track A back to track B at the
  // end.
  restartPending = 1;
}

void PersAnimController::StartRecoverMotion(uint32_t motion, float rate) {
  recoverRate = rate;
  recoverActive = 1;
  recoverFraction = 0;
  if (!person) return;
  person->trackA.blending = person->trackB.blending = 0;
  StartPersMotion(personIndex, motion, 0, 0, 1, 1, 1);
  // Cleared again after the start, since a track left blending would not advance in UpdateTrack.
  person->trackA.blending = person->trackB.blending = 0;
}

// Returns true even when the person or its controller does not exist, so the result does not tell
// whether the motion began.
bool StartPersTimedMotion(int32_t index, uint32_t motion, float rate) {
  Person* p = GetPerson(index);
  if (p && p->animController) p->animController->StartRecoverMotion(motion, rate);
  return true;
}

bool IsPersTimedMotionActive(int32_t index) {
  const Person* p = GetPerson(index);
  return p && p->animController && p->animController->recoverActive;
}
