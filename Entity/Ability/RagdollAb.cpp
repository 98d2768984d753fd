#include "Entity/Ability/RagdollAb.h"

#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "persons/Person.h"
#include "ragdoll/Ragdoll.h"

CRagdollAb::~CRagdollAb() {
  if (built && personIndex >= 0) ReleasePersonRagdoll(personIndex);
}

void CRagdollAb::Update() {
  Person* p = GetPers();
  if (!enabled || !p) return;
  // The bodies live in the world; the animation keeps its bones about the
  // person's position.
  // (Copied only when the bodies are placed at once; the steps after read
  // them where the animation keeps them.)
  if (!built) {
    personIndex = entity->GetPersIndex();
    if (!p->ragdollBuilt || p->ragdollMode != 0) return;
    static std::vector<D3DXMATRIX> bones;
    if (!AnimatedWorldBones(entity->GetPersIndex(), bones)) return;
    StartPersonRagdoll(personIndex);
    SetPersonRagdollKinematic(personIndex, true);
    // Put where the person stands at once, not swept there from where the
    // bodies were made in the first step.
    PlaceRagdollAtBones(personIndex, bones);
    p->ragdollMode = 1;
    built = true;
    LOG_MSG(2, "Ragdoll of entity [" + std::to_string(personIndex) + "] " + entity->name + " follows its animation",
            LogSource::Hidden);
  }
  // A ragdoll another step made dynamic (a death) stays with the physics.
  if (p->ragdollMode == 2) dynamic = true;
  if (dynamic || !entity->GetAbility(SLOT_ANIMATION)) return;
  FollowAnimationKinematic(personIndex, entity->GetPersIndex());
}

bool CRagdollAb::SetRagdoll(bool dynamicMode) {
  if (personIndex < 0 || !SetPersonRagdollKinematic(personIndex, !dynamicMode)) return false;
  dynamic = dynamicMode;
  if (Person* p = GetPers()) p->ragdollMode = dynamicMode ? 2 : 1;
  return true;
}

void CRagdollAb::RestoreKinematic(int32_t index) {
  if (index == -1) return;
  StartPersonRagdoll(index);
  SetPersonRagdollKinematic(index, true);
  built = true;
  personIndex = index;
}
