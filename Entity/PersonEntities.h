#pragma once
// The entities behind the persons as the rest of the game asks them: the
// entity of a person slot (the main hero's is the player entity), the player
// entity's role-playing parameters by name and its sound events, whether a
// person's entity is dead, and a death request with no hit.
#include <cstdint>
#include <string>

#include "Platform/D3DXMath.h"

class CEntity;
class CVar;

// The entity of a person slot of the game's manager; the main hero's slot
// gives the manager's player entity. Null without a manager or for a negative
// slot.
CEntity* EntityOfPersonOrPlayer(int32_t person);
// The manager's player entity, or null.
CEntity* PlayerEntity();
// A role-playing parameter by its description name; null without the ability
// or for an unknown name.
CVar* RpgParamByName(const CEntity* entity, const std::string& name);
// The same parameter's value; false when there is none.
bool ReadRpgParam(const CEntity* entity, const std::string& name, float* value);

// The player entity's parameter by name ("HP", "maxHP", "Armor" ...): false
// without the player, its role-playing ability or for an unknown name, and
// setting such a one does nothing.
bool HeroEntityParam(const std::string& name, float* value);
void SetHeroEntityParam(const std::string& name, float value);
// A sound event at `at` with its radius from the player entity to every other
// (nothing without a player).
void PostHeroSoundEvent(const D3DXVECTOR3& at, float radius);
// Whether the entity of the person slot (the player's for the main hero) is
// dead; false without one.
bool PersonEntityDead(int32_t person);
// The death cry (speaker word 14) and a death request carrying the person's
// last hit to the entity of the slot (a level trigger's kill, a crushing
// platform, a brain whose model is gone); false when the slot has no entity.
bool RequestEntityDeath(int32_t person);
