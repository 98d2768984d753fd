/*
 * Ties text names to functions that create behaviors, events and brains, so that other code can
 * ask for an object by name. One registration pass fills three process-wide factories, one per
 * kind of object. Behaviors also get a second set of makers, which build them from the arguments a
 * brain has settled on, such as an entity or a point. A maker returns a new heap object through
 * its base-class pointer, so the caller takes it over. Registration has to run before a name is
 * looked up, which is why WireEntityServices calls it first.
 */
#include "Entity/Factories.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Behaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Brain/Brains.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/Brain/HelicopterDieBrain.h"
#include "Entity/Brain/MarkerBrain.h"
#include "Entity/Brain/SpineRobotBrains.h"
#include "Entity/Brain/Turret/TurretBrains.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/CoverAttackBehavior.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/Event.h"
#include "Entity/FearBehavior.h"
#include "Entity/HelicopterBehaviors.h"
#include "Entity/MPBehavior.h"
#include "Entity/PlayerBehaviors.h"
#include "Entity/RobotBehaviors.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/TeamMateBehavior.h"
#include "Entity/WalkBehaviors.h"
#include "Misc/ConfigNode.h"

// The factory is a function-local static, built on the first call, so it is ready no matter in
// which order the program's other static objects are set up. Callers share this one instance by
// reference and must not delete it. The brain and event factories work the same way.
CBehaviorFactory& CBehaviorFactory::Get() {
  static CBehaviorFactory factory;
  return factory;
}
CBrainFactory& CBrainFactory::Get() {
  static CBrainFactory factory;
  return factory;
}
CEventFactory& CEventFactory::Get() {
  static CEventFactory factory;
  return factory;
}

namespace {

// Gives each behavior class its own plain function with the signature the factory stores. T needs
// a constructor that can be called without arguments; the node is ignored. A class that has to be
// given arguments gets a handwritten maker below instead.
template <class T>
CBehavior* MakeBehavior(const ConfigNode*) {
  return new T();
}
// The makers from here to the patrol point pass fixed starting arguments and do not read the node,
// so attributes on it do not change what is constructed here.
CBehavior* MakeToStay(const ConfigNode*) { return new CToStayBehavior("nowpn"); }
CBehavior* MakeAnimation(const ConfigNode*) { return new CAnimationBehavior(0); }
CBehavior* MakeDie(const ConfigNode*) { return new CDieBehavior(nullptr); }
CBehavior* MakeLookAt(const ConfigNode*) { return new CLookAtBehavior(0.0f); }
CBehavior* MakeMove(const ConfigNode*) { return new CMoveBehavior(Vec3(0, 0, 0)); }
CBehavior* MakePatrolAtPoint(const ConfigNode*) { return new CPatrolAtPointBehavior(Vec3(0, 0, 0), 1000.0f); }
// The route's name is the "path" attribute of the behavior's node.
CBehavior* MakePatrol(const ConfigNode* node) {
  // A null node or a missing attribute still yields a behavior, with an empty route name, not a
  // null pointer. A node with path="yard" gives CPatrolBehavior("yard").
  const ConfigAttribute* a = node ? node->GetAttribute("path") : nullptr;
  return new CPatrolBehavior(a ? a->value : std::string());
}
// The investigation and flight behaviors made by name: at the origin, and a
// pursuit or fear without an entity (over at their first update).
CBehavior* MakeWander(const ConfigNode*) { return new CWanderBehavior(Vec3(0, 0, 0)); }
CBehavior* MakeSearch(const ConfigNode*) { return new CSearchBehavior(Vec3(0, 0, 0)); }
CBehavior* MakeFear(const ConfigNode*) { return new CFearBehavior(nullptr); }
// The helicopter from an empty text; the companion without a leader (the
// player leads from its first update).
CBehavior* MakeHelicopter(const ConfigNode*) { return new CHelicopterBehavior(std::string()); }
CBehavior* MakeTeamMate(const ConfigNode*) { return new CTeamMateBehavior(nullptr); }

// Brain counterpart of MakeBehavior: the node is accepted only to match the signature and is not
// passed on to the brain.
template <class T>
CBrain* MakeBrain(const ConfigNode*) {
  return new T();
}

// The new event has its type set by its class, a default payload and null sender and target.
// "Damage", for example, starts with amount 0, kind 8 and hitBone -1. Set the target before
// posting, because the dispatcher sends an event with a null target to every active entity but its
// sender. Once posted, the event belongs to the dispatcher, which deletes it.
template <class T>
CEvent* MakeEvent() {
  return new T();
}

}  // namespace

void RegisterAiFactories() {
  // Makes repeated calls harmless: the second and later ones return without registering anything
  // again. The flag is set before the work starts, so a call made from within registration would
  // return too.
  static bool registered = false;
  if (registered) return;
  registered = true;

  // The role-playing parameter names come first.
  RpgParamMap();

  // Behaviors, in the order of the behavior table.
  CBehaviorFactory& behaviors = CBehaviorFactory::Get();
  // The text is the lookup key and need not match the class name: "MP_Behavior" makes CMPBehavior.
  // Changing a key breaks whatever asks for the old one.
  behaviors.Register("Animation", MakeAnimation);
  behaviors.Register("AnimationSuffer", MakeBehavior<CAnimationSufferBehavior>);
  behaviors.Register("Asphyxiate", MakeBehavior<CAsphyxiateBehavior>);
  behaviors.Register("Battle", MakeBehavior<CBattleBehavior>);
  behaviors.Register("Check", MakeBehavior<CCheckBehavior>);
  behaviors.Register("CriticalDamage", MakeBehavior<CCriticalDamageBehavior>);
  behaviors.Register("Die", MakeDie);
  behaviors.Register("Dummy", MakeBehavior<CDummyBehavior>);
  behaviors.Register("Fear", MakeFear);
  behaviors.Register("FoundCorpse", MakeBehavior<CFoundCorpseBehavior>);
  behaviors.Register("LookAt", MakeLookAt);
  behaviors.Register("Move", MakeMove);
  behaviors.Register("Near", MakeBehavior<CNearBehavior>);
  behaviors.Register("PatrolAtPoint", MakePatrolAtPoint);
  behaviors.Register("Patrol", MakePatrol);
  behaviors.Register("Pursuit", MakeBehavior<CPursuitBehavior>);
  behaviors.Register("Search", MakeSearch);
  behaviors.Register("Stay", MakeBehavior<CStayBehavior>);
  behaviors.Register("ToStay", MakeToStay);
  behaviors.Register("Wander", MakeWander);
  behaviors.Register("Helicopter", MakeHelicopter);
  behaviors.Register("HelicopterDie", MakeBehavior<CHelicopterDieBehavior>);
  behaviors.Register("RobotBattle", MakeBehavior<CRobotBattleBehavior>);
  behaviors.Register("Robot", MakeBehavior<CRobotBehavior>);
  behaviors.Register("RobotFrozen", MakeBehavior<CRobotFrozenBehavior>);
  behaviors.Register("TC_Player", MakeBehavior<CTC_PlayerBehavior>);
  behaviors.Register("InteractiveObject", MakeBehavior<CInteractiveObjectBehavior>);
  behaviors.Register("Player", MakeBehavior<CPlayerBehavior>);
  behaviors.Register("TeamMate", MakeTeamMate);
  behaviors.Register("CoverAttack", MakeBehavior<CCoverAttackBehavior>);
  behaviors.Register("MP_Behavior", MakeBehavior<CMPBehavior>);

  // What the brains start, made with what they decided: the enemy, the point,
  // the death request, the damage.
  RegisterBehaviorMaker("Asphyxiate", [](const BehaviorArgs&) -> CBehavior* { return new CAsphyxiateBehavior(); });
  // These names are also in the factory above, but the result differs: there "Battle" is built
  // without arguments, here it receives the entity the brain chose. The explicit return type makes
  // each lambda return the base pointer instead of the derived one.
  RegisterBehaviorMaker("Battle", [](const BehaviorArgs& a) -> CBehavior* { return new CBattleBehavior(a.entity); });
  RegisterBehaviorMaker("Check", [](const BehaviorArgs& a) -> CBehavior* { return new CCheckBehavior(a.point); });
  // Without a damage description the behavior gets a default one (amount 0, kind 8, no hit bone),
  // so the null pointer is never dereferenced.
  RegisterBehaviorMaker("CriticalDamage", [](const BehaviorArgs& a) -> CBehavior* {
    return new CCriticalDamageBehavior(a.damage ? *a.damage : DamageDesc());
  });
  RegisterBehaviorMaker("Die", [](const BehaviorArgs& a) -> CBehavior* { return new CDieBehavior(a.request); });
  RegisterBehaviorMaker("Fear", [](const BehaviorArgs& a) -> CBehavior* { return new CFearBehavior(a.entity); });
  RegisterBehaviorMaker("FoundCorpse", [](const BehaviorArgs& a) -> CBehavior* { return new CFoundCorpseBehavior(a.point); });
  RegisterBehaviorMaker("Search", [](const BehaviorArgs& a) -> CBehavior* { return new CSearchBehavior(a.point); });
  RegisterBehaviorMaker("RobotBattle", [](const BehaviorArgs& a) -> CBehavior* { return new CRobotBattleBehavior(a.entity); });
  RegisterBehaviorMaker("CoverAttack", [](const BehaviorArgs& a) -> CBehavior* { return new CCoverAttackBehavior(a.point); });

  // Events: every class, in the order of the event table.
  CEventFactory& events = CEventFactory::Get();
  // The fourteen entries cover event types 0 to 13; EVENT_INVALID has none. A new event class
  // needs an entry here as well as its id in EventType.
  events.Register("Asphyxiate", MakeEvent<CAsphyxiateEvent>);
  events.Register("Damage", MakeEvent<CDamageEvent>);
  events.Register("DeathRequest", MakeEvent<CDeathRequestEvent>);
  // This key has a single "t", as the event class does, while the brain key "EnemySpotted" has
  // two.
  events.Register("EnemySpoted", MakeEvent<CEnemySpotedEvent>);
  events.Register("InteractiveObject", MakeEvent<CInteractiveObjectEvent>);
  events.Register("MP", MakeEvent<CMPEvent>);
  events.Register("Ping", MakeEvent<CPingEvent>);
  events.Register("PositionIO", MakeEvent<CPositionIOEvent>);
  events.Register("Question", MakeEvent<CQuestionEvent>);
  events.Register("Sound", MakeEvent<CSoundEvent>);
  events.Register("Dangerous", MakeEvent<CDangerousEvent>);
  events.Register("Speaker", MakeEvent<CSpeakerEvent>);
  events.Register("Suffer", MakeEvent<CSufferEvent>);
  events.Register("Wander", MakeEvent<CWanderEvent>);

  // Brains, in the order of the brain table.
  CBrainFactory& brains = CBrainFactory::Get();
  // Keys may repeat across the three factories, since each is filled separately: "Asphyxiate"
  // names a behavior, an event and a brain.
  brains.Register("Asphyxiate", MakeBrain<CAsphyxiateBrain>);
  brains.Register("Attached", MakeBrain<CAttachedBrain>);
  brains.Register("Damage", MakeBrain<CDamageBrain>);
  brains.Register("DangerousSound", MakeBrain<CDangerousSoundBrain>);
  brains.Register("Die", MakeBrain<CDieBrain>);
  brains.Register("EnemySpotted", MakeBrain<CEnemySpottedBrain>);
  brains.Register("Fear", MakeBrain<CFearBrain>);
  brains.Register("FireOnSeen", MakeBrain<CFireOnSeenBrain>);
  brains.Register("FoundCorpse", MakeBrain<CFoundCorpseBrain>);
  brains.Register("HelicopterDie", MakeBrain<CHelicopterDieBrain>);
  brains.Register("Marker", MakeBrain<CMarkerBrain>);
  brains.Register("Robot", MakeBrain<CRobotBrain>);
  brains.Register("Speaker", MakeBrain<CSpeakerBrain>);
  brains.Register("Spine", MakeBrain<CSpineBrain>);
  brains.Register("Suffer", MakeBrain<CSufferBrain>);
  brains.Register("UnDangerousSound", MakeBrain<CUnDangerousSoundBrain>);
  brains.Register("Wander", MakeBrain<CWanderBrain>);
  // The two turret brains come from their own maker functions, not from the MakeBrain template.
  brains.Register("MissileLauncher", MakeMissileLauncherBrain);
  brains.Register("SimpleTurret", MakeSimpleTurretBrain);
}
