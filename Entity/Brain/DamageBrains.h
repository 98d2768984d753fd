#pragma once
// Damage into hit points, armour and stamina, death and critical hits, and the
// short hit reaction of a light hit.
#include <cstdint>
#include <vector>

#include "Entity/Brain/Brain.h"
#include "Entity/Event.h"
#include "Entity/Misc/AlarmTimer.h"

// "Difficult": the player's damage factor (0 gives 0.75, 2 gives 1.0, any
// other value 0.85).
extern int32_t DifficultyLevel;
void RegisterDamageConsoleVars();

// Collects the damage events of a frame and settles them once in Update.
class CDamageBrain : public CBrain {
 public:
  bool RunsWithoutAi() const override { return true; }
  CDamageBrain();
  // Takes damage events; always false, so later brains and the behavior see them.
  bool OnEvent(CEvent* event) override;
  void Update() override;
  bool IsCritical(const CDamageEvent& event) const;
  // The player's amounts times the difficulty factor.
  void ScaleForDifficulty();

  std::vector<CDamageEvent> received;
};

// A light suffer event turns into a short overlay of the hit-reaction frame
// that faces where the hit came from, fading out over 0.2 seconds.
class CSufferBrain : public CBrain {
 public:
  bool RunsWithoutAi() const override { return true; }
  CSufferBrain();
  bool OnEvent(CEvent* event) override;
  void Update() override;

  CAlarmTimer timer;
  bool running = false;
};

// The hit-reaction variant for an angle (degrees) from the heading to the
// attacker: 3 front, 2 back, 1 and 0 the sides.
int32_t SufferVariant(float degrees);

// The death of an entity: "death" spoken, then a death request carrying every
// hit (bone, point, direction, impulse) in order. Nothing for a null entity.
void RequestEntityDeathFromList(CEntity* entity, const std::vector<CDamageEvent>& hits);
void RequestEntityDeathFromDesc(CEntity* entity, const DamageDesc& hit);
