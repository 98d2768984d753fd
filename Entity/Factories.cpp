#include "Entity/Factories.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/Event.h"
#include "Entity/FearBehavior.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "Misc/ConfigNode.h"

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

template <class T>
CBehavior* MakeBehavior(const ConfigNode*) {
  return new T();
}
CBehavior* MakeToStay(const ConfigNode*) { return new CToStayBehavior("nowpn"); }
CBehavior* MakeAnimation(const ConfigNode*) { return new CAnimationBehavior(0); }
CBehavior* MakeLookAt(const ConfigNode*) { return new CLookAtBehavior(0.0f); }
CBehavior* MakeMove(const ConfigNode*) { return new CMoveBehavior(Vec3(0, 0, 0)); }
CBehavior* MakePatrolAtPoint(const ConfigNode*) { return new CPatrolAtPointBehavior(Vec3(0, 0, 0), 1000.0f); }
// The route's name is the "path" attribute of the behavior's node.
CBehavior* MakePatrol(const ConfigNode* node) {
  const ConfigAttribute* a = node ? node->GetAttribute("path") : nullptr;
  return new CPatrolBehavior(a ? a->value : std::string());
}
// The investigation and flight behaviors made by name: at the origin, and a
// pursuit or fear without an entity (over at their first update).
CBehavior* MakeWander(const ConfigNode*) { return new CWanderBehavior(Vec3(0, 0, 0)); }
CBehavior* MakeSearch(const ConfigNode*) { return new CSearchBehavior(Vec3(0, 0, 0)); }
CBehavior* MakeFear(const ConfigNode*) { return new CFearBehavior(nullptr); }

template <class T>
CEvent* MakeEvent() {
  return new T();
}

}  // namespace

void RegisterAiFactories() {
  static bool registered = false;
  if (registered) return;
  registered = true;

  // The role-playing parameter names come first.
  RpgParamMap();

  // Behaviors, in the order of the behavior table.
  CBehaviorFactory& behaviors = CBehaviorFactory::Get();
  behaviors.Register("Animation", MakeAnimation);
  behaviors.Register("AnimationSuffer", MakeBehavior<CAnimationSufferBehavior>);
  behaviors.Register("Asphyxiate", MakeBehavior<CAsphyxiateBehavior>);
  behaviors.Register("Dummy", MakeBehavior<CDummyBehavior>);
  behaviors.Register("LookAt", MakeLookAt);
  behaviors.Register("Move", MakeMove);
  behaviors.Register("Near", MakeBehavior<CNearBehavior>);
  behaviors.Register("PatrolAtPoint", MakePatrolAtPoint);
  behaviors.Register("Patrol", MakePatrol);
  behaviors.Register("Stay", MakeBehavior<CStayBehavior>);
  behaviors.Register("ToStay", MakeToStay);
  // Investigation and flight.
  behaviors.Register("Check", MakeBehavior<CCheckBehavior>);
  behaviors.Register("Fear", MakeFear);
  behaviors.Register("FoundCorpse", MakeBehavior<CFoundCorpseBehavior>);
  behaviors.Register("Pursuit", MakeBehavior<CPursuitBehavior>);
  behaviors.Register("Search", MakeSearch);
  behaviors.Register("Wander", MakeWander);

  // Events: every class, in the order of the event table.
  CEventFactory& events = CEventFactory::Get();
  events.Register("Asphyxiate", MakeEvent<CAsphyxiateEvent>);
  events.Register("Damage", MakeEvent<CDamageEvent>);
  events.Register("DeathRequest", MakeEvent<CDeathRequestEvent>);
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

  // Brains: none of the brain classes is built yet; they register here, in
  // the order of the brain table.
}
