#include "Entity/Factories.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Event.h"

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
  behaviors.Register("Dummy", MakeBehavior<CDummyBehavior>);
  behaviors.Register("Stay", MakeBehavior<CStayBehavior>);
  behaviors.Register("ToStay", MakeToStay);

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
