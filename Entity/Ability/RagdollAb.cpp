#include "Entity/Ability/RagdollAb.h"

#include <string>

#include "Misc/LogMgr.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "ragdoll/Ragdoll.h"

CRagdollAb::~CRagdollAb() {
  if (built && personIndex >= 0) ReleasePersonRagdoll(personIndex);
}

void CRagdollAb::Update() {
  Person* p = GetPers();
  if (!enabled || !p) return;
  const PersAnimController* anim = p->animController;
  const bool bonesReady = anim && !anim->worldMatrices.empty();
  if (!built) {
    personIndex = entity->GetPersIndex();
    if (!p->ragdollBuilt || p->ragdollMode != 0 || !bonesReady) return;
    StartPersonRagdoll(personIndex);
    SetPersonRagdollKinematic(personIndex, true);
    p->ragdollMode = 1;
    built = true;
    LOG_MSG(2, "Ragdoll of entity [" + std::to_string(personIndex) + "] " + entity->name + " follows its animation",
            LogSource::Hidden);
  }
  // A ragdoll another step made dynamic (a death) stays with the physics.
  if (p->ragdollMode == 2) dynamic = true;
  if (dynamic || !entity->GetAbility(SLOT_ANIMATION)) return;
  SetPersonRagdollKinematic(personIndex, true);
  if (bonesReady) SyncRagdollToBones(personIndex, anim->worldMatrices.data(), anim->worldMatrices.size(), true);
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
