#pragma once
// The small brains: seeing an enemy, speech, sounds and danger, reports of
// allies, death requests, fear, suffocation, wandering alarms, found corpses
// and the person pinned to a bone of a placed model. The damage and suffer
// brains are in Entity/Brain/DamageBrains.h.
#include <cstdint>
#include <string>

#include "Entity/Brain/Brain.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// The brain type ids.
enum BrainType : int32_t {
  BRAIN_FIRE_ON_SEEN = 0,
  BRAIN_SPEAKER = 1,
  BRAIN_UNDANGEROUS_SOUND = 2,
  BRAIN_DANGEROUS_SOUND = 3,
  BRAIN_ENEMY_SPOTTED = 4,
  BRAIN_DIE = 5,
  BRAIN_HELICOPTER_DIE = 6,
  BRAIN_FEAR = 7,
  BRAIN_SUFFER = 8,
  BRAIN_DAMAGE = 11,
  BRAIN_ASPHYXIATE = 12,
  BRAIN_WANDER = 14,
  BRAIN_ATTACHED = 15,
  BRAIN_FOUND_CORPSE = 16,
};

// Each frame: a visible living enemy is fought ("Battle"), with "foundtarget".
class CFireOnSeenBrain : public CBrain {
 public:
  CFireOnSeenBrain() : CBrain(BRAIN_FIRE_ON_SEEN, "CFireOnSeenBrain") {}
  void Update() override;
};

// Plays the entity's sound of each word it is told, at most one every 2
// seconds; "death" always plays.
class CSpeakerBrain : public CBrain {
 public:
  bool RunsWithoutAi() const override { return true; }
  CSpeakerBrain();
  bool OnEvent(CEvent* event) override;
  CAlarmTimer timer;
};

// A harmless sound heard: "Check" there, or "Search" there while searching.
class CUnDangerousSoundBrain : public CBrain {
 public:
  CUnDangerousSoundBrain() : CBrain(BRAIN_UNDANGEROUS_SOUND, "CUnDangerousSoundBrain") {}
  bool OnEvent(CEvent* event) override;
};

// Danger heard: "Search" at its point.
class CDangerousSoundBrain : public CBrain {
 public:
  CDangerousSoundBrain() : CBrain(BRAIN_DANGEROUS_SOUND, "CDangerousSoundBrain") {}
  bool OnEvent(CEvent* event) override;
};

// An ally's report of an enemy within hearing: "Battle" against it.
class CEnemySpottedBrain : public CBrain {
 public:
  CEnemySpottedBrain() : CBrain(BRAIN_ENEMY_SPOTTED, "CEnemySpottedBrain") {}
  bool OnEvent(CEvent* event) override;
};

// A death request: "Die" (replacing a behavior that cannot be interrupted),
// then the mover, perception and brains are switched off.
class CDieBrain : public CBrain {
 public:
  bool RunsWithoutAi() const override { return true; }
  CDieBrain() : CBrain(BRAIN_DIE, "CDieBrain") {}
  bool OnEvent(CEvent* event) override;
};

// The player in view, or danger heard: "Fear".
class CFearBrain : public CBrain {
 public:
  CFearBrain() : CBrain(BRAIN_FEAR, "CFearBrain") {}
  void Update() override;
  bool OnEvent(CEvent* event) override;
};

// Suffocation starts "Asphyxiate"; in a multiplayer game the start and the
// cancel go over the network.
class CAsphyxiateBrain : public CBrain {
 public:
  bool RunsWithoutAi() const override { return true; }
  CAsphyxiateBrain() : CBrain(BRAIN_ASPHYXIATE, "CAsphyxiateBrain") {}
  bool OnEvent(CEvent* event) override;
};

// Damage makes the entity search where it stands and alarm everyone around;
// an alarm of another group within hearing does the same without the alarm.
class CWanderBrain : public CBrain {
 public:
  CWanderBrain() : CBrain(BRAIN_WANDER, "CWanderBrain") {}
  bool OnEvent(CEvent* event) override;
};

// Each frame: an unreported corpse of the own group in view is reported once
// ("FoundCorpse" at its body point, "foundcorpse").
class CFoundCorpseBrain : public CBrain {
 public:
  CFoundCorpseBrain() : CBrain(BRAIN_FOUND_CORPSE, "CFoundCorpseBrain") {}
  void Update() override;
};

// Pins the person to a bone of a placed model; the model's destruction kills it.
class CAttachedBrain : public CBrain {
 public:
  bool RunsWithoutAi() const override { return true; }
  // Made by name: no model, does nothing.
  CAttachedBrain();
  // The rotation in degrees: yaw x, pitch y, roll z.
  CAttachedBrain(int32_t model, const std::string& bone, const Vec3& offset, const Vec3& rotationDegrees);
  void Update() override;

  int32_t modelIndex = -1;
  std::string boneName;
  int32_t boneIndex = -1;
  D3DXMATRIX rotation;
  Vec3 offset{0, 0, 0};
  bool abilitiesOff = false;
};

// The entity's brain ability takes a pinning brain unless it has none or has one
// already ("AttachEntityToNakModelBone").
bool AttachEntityToModelBone(CEntity* entity, int32_t model, const std::string& bone, const Vec3& offset,
                             const Vec3& rotationDegrees);
