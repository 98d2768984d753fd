#pragma once
// The ragdoll ability (slot 6): once the person's bones exist it builds the
// person's ragdoll in kinematic mode and moves its bodies with the animation
// every frame, until the ragdoll is made dynamic (a death, a blast); then the
// physics drives the body.
#include <cstdint>

#include "Entity/Entity.h"

class CRagdollAb : public CAbility {
 public:
  CRagdollAb() : CAbility("CRagdollAb") {}
  // Releases the person's ragdoll.
  ~CRagdollAb() override;
  void Update() override;
  // Dynamic (physics-driven) or kinematic (animation-driven); false, changing
  // nothing, when the person has no ragdoll.
  bool SetRagdoll(bool dynamicMode);
  // After a saved game is read: the ragdoll of the person built kinematic again.
  void RestoreKinematic(int32_t personIndex);

  bool built = false;
  int32_t personIndex = -1;
  bool dynamic = false;
};
