#pragma once
// What every brain shares: the behavior that runs, the busy question, the
// hearing test, speech, the group test, and how a brain makes the behavior it
// decides on.
//
// Brains name the behaviors they start ("Battle", "Search", "Die" ...). A
// behavior that needs an argument (the enemy, a point, the death request, the
// damage) is made by the maker registered for its name with
// RegisterBehaviorMaker; a name without a maker falls back to the behavior
// factory (made without its argument, one row per name), and a name the
// factory does not know either gives no behavior (one row per name).
#include <cstdint>
#include <string>

#include "Misc/Vec3.h"

class CBehavior;
class CBehaviorAb;
class CEntity;
class CDeathRequestEvent;
class CPerceptionAb;
class CRpgAb;
struct DamageDesc;

// The arguments a brain gives the behavior it starts; only those the behavior
// takes are filled.
struct BehaviorArgs {
  CEntity* entity = nullptr;                         // enemy, or the one to flee from
  Vec3 point{0, 0, 0};                               // sound point, own position, body point
  const CDeathRequestEvent* request = nullptr;       // "Die"
  const DamageDesc* damage = nullptr;                // "CriticalDamage"
};
using BehaviorMaker = CBehavior* (*)(const BehaviorArgs& args);

// Makers by behavior name; a second maker for a name replaces the first (tests
// put recording ones in and take them out with null).
void RegisterBehaviorMaker(const std::string& name, BehaviorMaker maker);
// A new behavior (owned by the caller) or null; see above.
CBehavior* MakeBehavior(const std::string& name, const BehaviorArgs& args);

// The behavior type ids the brains test.
namespace brainbehavior {
constexpr int32_t BATTLE = 7, SEARCH = 8, CHECK = 14, DIE = 17, FEAR = 18, ASPHYXIATE = 29, CRITICAL_DAMAGE = 30,
                  FOUND_CORPSE = 31;
}

// The speech words of the brains.
namespace brainword {
constexpr int32_t UNDANGEROUS = 3, DANGEROUS = 4, FOUND_TARGET = 8, DEATH = 14, FOUND_CORPSE = 16;
}

CBehaviorAb* BehaviorsOf(const CEntity* entity);
CPerceptionAb* PerceptionOf(const CEntity* entity);
CRpgAb* RpgOf(const CEntity* entity);

// The current behavior, else the default one (null without an ability).
CBehavior* CurrentBehavior(const CEntity* entity);
// The current behavior only.
CBehavior* RunningBehavior(const CEntity* entity);
bool IsBehaviorType(const CBehavior* behavior, int32_t type);

// Hands a behavior to the entity's behavior ability (deleted when it has none).
void HandOver(CEntity* entity, CBehavior* behavior);
// Makes the named behavior and hands it over; false when none was made.
bool StartBehavior(CEntity* entity, const std::string& name, const BehaviorArgs& args);

// The busy question to the entity itself: true when a behavior answered it.
bool IsBusy(CEntity* entity);
// The entity's hearing range (metres) for its weapon group.
float HearingMetres(const CEntity* entity);
// A point with its radius within the entity's hearing.
bool Hears(const CEntity* entity, const Vec3& point, float radius);
// Posts a speaker event with the word from the entity to itself.
void Speak(CEntity* entity, int32_t word);
bool SameGroup(const CEntity* a, const CEntity* b);
// The entity's person position (zero without a person).
Vec3 PersonPosition(const CEntity* entity);
bool IsEntityDead(const CEntity* entity);
bool IsPlayerEntity(const CEntity* entity);
// A multiplayer game runs.
bool MultiplayerGame();
