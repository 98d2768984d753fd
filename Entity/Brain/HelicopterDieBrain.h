#pragma once
// The helicopter's death: a death request starts "HelicopterDie" (replacing a
// behavior that cannot be interrupted) and switches off the mover post-update,
// mover, ragdoll, perception and brain abilities.
#include "Entity/Brain/Brain.h"
#include "Entity/Brain/Brains.h"

class CHelicopterDieBrain : public CBrain {
 public:
  bool RunsWithoutAi() const override { return true; }
  CHelicopterDieBrain() : CBrain(BRAIN_HELICOPTER_DIE, "CHelicopterDieBrain") {}
  bool OnEvent(CEvent* event) override;
};
