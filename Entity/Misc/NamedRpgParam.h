#pragma once
// A role-playing parameter of an entity by its description name ("APF_WebRange",
// "Helicopter_BrokenParts" ...): null without a role-playing ability or for a
// name the table lacks.
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Misc/CVar.h"

inline const CVar* NamedRpgParam(const CEntity* entity, const char* name) {
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!rpg) return nullptr;
  const auto& names = RpgParamMap();
  const auto it = names.find(name);
  return it == names.end() ? nullptr : &rpg->Param(it->second);
}
