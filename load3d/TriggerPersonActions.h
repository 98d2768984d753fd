#pragma once
// The trigger actions on persons: placing and removing them, their motions and
// bases, walks and runs to way points, turns, teleports, kills and revivals,
// their AI switches, aims, collide values, held tools and ragdoll records. The
// interpreter (load3d/TriggerActions.cpp) hands every step to this first.
//
// A person index is valid below the table's count when its slot holds a
// record; a person is in play when it is valid and not hidden. An index that
// fails what an action needs makes the step do nothing (done).
#include <cstdint>
#include <functional>

// What some person actions call in libraries above this one; the owner's
// wiring function sets its entries. An unset entry is logged once and its
// step does nothing (done).
struct TriggerPersonOwners {
  // Slides (person controllers): a slide to a way point (person, way point,
  // value, turn code, speed, duration) and its end test (person, flag;
  // non-zero: ended).
  std::function<int(int32_t, int32_t, float, uint8_t, float, float)> startSlide;
  std::function<int(int32_t, uint8_t)> checkSlideEnd;
  // The entity manager: a death request to the entity of a person slot
  // (false: no manager or no entity).
  std::function<bool(int32_t)> requestEntityDeath;
  // Items and weapons: the inventory slot holding a tool (person, tool id;
  // -1 none), a held tool dropped and the weapon emitters of a hand entry
  // turned off (person, hand entry 2 or 4).
  std::function<int32_t(int32_t, int32_t)> findToolSlot;
  std::function<void(int32_t, int32_t)> dropTool;
  std::function<void(int32_t, int32_t)> stopWeaponEmitters;
  // Ragdolls: the ragdoll records of two person slots swapped.
  std::function<void(int32_t, int32_t)> swapRagdolls;
};
extern TriggerPersonOwners g_TriggerPersonOwners;

enum class PersonStep {
  NotPersonAction,  // the code is not a person action
  Done,             // the next step runs at once
  Wait,             // the same step runs again next frame
};

// Runs action `code` with parameters A to D.
PersonStep RunPersonTriggerAction(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d);
