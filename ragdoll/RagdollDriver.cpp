// The persons' ragdolls over their lives, as the entities' ragdoll ability
// drives them; runs while that ability is not there to do it.
#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysUnits.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"

bool AnimatedWorldBones(int32_t person, std::vector<D3DXMATRIX>& out) {
  out.clear();
  const Person* p = GetPerson(person);
  const PersAnimController* c = p ? p->animController : nullptr;
  if (!c || c->worldMatrices.empty()) return false;
  out = c->worldMatrices;
  for (D3DXMATRIX& m : out) m._41 += p->position.x, m._42 += p->position.y, m._43 += p->position.z;
  return true;
}

void PlaceRagdollAtBones(int32_t person, const std::vector<D3DXMATRIX>& bones) {
  if (person < 0 || person >= RAGDOLL_SLOTS) return;
  for (RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies) {
    if (!b.actor || b.boneIndex < 0 || size_t(b.boneIndex) >= bones.size()) continue;
    NxMat34 pose;
    MatrixToNxMat34(pose, bones[size_t(b.boneIndex)]);
    b.actor->setGlobalPose(pose);
  }
}

void DrivePersonRagdolls() {
  if (!PhysicsOn) return;
  for (int32_t i = 0; i < g_Persons.count && i < RAGDOLL_SLOTS; ++i) {
    Person* p = GetPerson(i);
    if (!p || !p->slotUsed || !p->placed || !p->spawned) continue;
    // A living entity's ragdoll follows its animation through the entity's
    // ragdoll ability; the fall of a dead one stays here.
    if (p->entityDriven && !p->dead) continue;
    PersonRagdoll& r = g_PersonRagdolls[size_t(i)];
    // Only a ragdoll that starts, follows the animation or falls in this step
    // reads the animated pose; the others (waiting, lying) have no use for it.
    const bool starts = p->ragdollBuilt && p->ragdollMode == 0 && !r.started;
    if (!starts && (p->ragdollMode != 1 || r.bodyCount == 0)) continue;
    // A living one follows its animation, the bones read where they are kept
    // (only the start and the fall take a copy).
    if (!starts && !p->dead) {
      if (p->animController && !p->animController->worldMatrices.empty()) FollowAnimationKinematic(i, i);
      continue;
    }
    static std::vector<D3DXMATRIX> world;
    const std::vector<D3DXMATRIX>* bones = AnimatedWorldBones(i, world) ? &world : nullptr;
    if (starts) {
      StartPersonRagdoll(i);
      if (r.bodyCount == 0) continue;
      SetPersonRagdollKinematic(i, true);
      if (bones) PlaceRagdollAtBones(i, *bones);
      LOG_MSG(1, "Ragdoll of person [" + std::to_string(i) + "] started: [" + std::to_string(r.bodyCount) +
                     "] bodies, [" + std::to_string(r.jointCount) + "] joints");
    }
    if (p->ragdollMode != 1 || r.bodyCount == 0) continue;
    if (p->dead) {
      // The fall: from the last animated pose, the bodies drive the bones.
      if (bones) PlaceRagdollAtBones(i, *bones);
      SetPersonRagdollKinematic(i, false);
      WakeUpPersonRagdoll(i);
      p->ragdollMode = 2;
      LOG_MSG(1, "Person [" + std::to_string(i) + "] falls as a ragdoll");
    } else if (bones) {
      SetPersonRagdollKinematic(i, true);
      SyncRagdollToBones(i, bones->data(), bones->size(), true);
    }
  }
}
