#include "Entity/Behaviors.h"

#include "Entity/Entity.h"

// The idle clips come from the animation chooser and play through the
// animation ability; without that ability the behavior only stands.
bool CStayBehavior::Update() {
  if (!GetPers()) return true;
  if (state == 0) state = 1;
  return false;
}

// The weapon group and the armed flag are the role-playing ability's; without
// it there is nothing to change.
bool CToStayBehavior::Update() {
  if (!GetPers() || !owner->GetAbility(SLOT_RPG)) return true;
  return false;
}
