#pragma once
// AI events: what entities learn of the world (a sound, danger, an enemy seen,
// damage, a death request ...). Producers build an event, fill its payload and
// post it to the one CEventDispatcher, which delivers it after the next physics
// results to its target or to every active entity but its sender, then deletes
// it. Brains and behaviors also hand events built on the stack straight to
// CEntity::OnEvent; those belong to their builder.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Misc/Vec3.h"

class CEntity;

// The event type ids.
enum EventType : int32_t {
  EVENT_INVALID = -1,
  EVENT_SOUND = 0,
  EVENT_DANGEROUS = 1,
  EVENT_ENEMY_SPOTED = 2,
  EVENT_SPEAKER = 3,
  EVENT_DEATH_REQUEST = 4,
  EVENT_DAMAGE = 5,
  EVENT_SUFFER = 6,
  EVENT_ASPHYXIATE = 7,
  EVENT_INTERACTIVE_OBJECT = 8,
  EVENT_WANDER = 9,
  EVENT_PING = 10,
  EVENT_MP = 11,
  EVENT_QUESTION = 12,
  EVENT_POSITION_IO = 13,
};

class CEvent {
 public:
  explicit CEvent(int32_t eventType = EVENT_INVALID) : type(eventType) {}
  virtual ~CEvent() = default;
  // The type-specific payload after the header; null for the base.
  virtual void* GetData() { return nullptr; }

  CEntity* sender = nullptr;
  CEntity* target = nullptr;  // null: every active entity but the sender
  int32_t type;
};

// A payload event: `T` is its payload, value-initialised at construction.
template <int32_t Type, class T>
class CPayloadEvent : public CEvent {
 public:
  using Payload = T;
  CPayloadEvent() : CEvent(Type) {}
  void* GetData() override { return &desc; }
  void SetDesc(const T& d) { desc = d; }
  T desc{};
};

// A point and a radius (world units): sounds and danger.
struct PointRadius {
  Vec3 point{0, 0, 0};
  float radius = 0;
};
class CSoundEvent : public CPayloadEvent<EVENT_SOUND, PointRadius> {
 public:
  void SetDesc(const Vec3& point, float radius) { desc = {point, radius}; }
};
class CDangerousEvent : public CPayloadEvent<EVENT_DANGEROUS, PointRadius> {
 public:
  void SetDesc(const Vec3& point, float radius) { desc = {point, radius}; }
};

struct EnemySpoted {
  CEntity* enemy = nullptr;
  float radius = 0;
};
class CEnemySpotedEvent : public CPayloadEvent<EVENT_ENEMY_SPOTED, EnemySpoted> {
 public:
  void SetDesc(CEntity* enemy, float radius) { desc = {enemy, radius}; }
  CEntity* GetEnemy() const { return desc.enemy; }
  // The enemy's person position; the zero vector without an enemy or person.
  Vec3 GetEnemyPosition() const;
};

// One word: the speaker's situation, the wander radius, the ping.
class CSpeakerEvent : public CPayloadEvent<EVENT_SPEAKER, int32_t> {};
class CWanderEvent : public CPayloadEvent<EVENT_WANDER, float> {};
class CPingEvent : public CPayloadEvent<EVENT_PING, uint32_t> {};
class CAsphyxiateEvent : public CPayloadEvent<EVENT_ASPHYXIATE, bool> {};

// One item of a death request.
struct DeathDamageDesc {
  int32_t hitBone = -1;
  Vec3 hitPoint{0, 0, 0};
  Vec3 direction{0, 0, 0};
  float impulse = 0;
};
class CDeathRequestEvent : public CPayloadEvent<EVENT_DEATH_REQUEST, std::list<DeathDamageDesc>> {
 public:
  using TDamageDesc = DeathDamageDesc;
};

// The damage description every damage producer fills.
struct DamageDesc {
  float amount = 0;
  float staminaAmount = 0;
  int32_t kind = 8;
  int32_t hitBone = -1;
  Vec3 hitPoint{0, 0, 0};
  Vec3 direction{0, 0, 0};
  float impulse = 0;
  Vec3 sourcePosition{0, 0, 0};
};
class CDamageEvent : public CPayloadEvent<EVENT_DAMAGE, DamageDesc> {
 public:
  using TDesc = DamageDesc;
};

struct SufferDesc {
  float amount = 0;
  Vec3 sourcePosition{0, 0, 0};
  int32_t kind = 0;  // 1 light, 2 heavy, 3 parried
};
class CSufferEvent : public CPayloadEvent<EVENT_SUFFER, SufferDesc> {
 public:
  using TDesc = SufferDesc;
};

// The interactive-object description.
struct InteractiveObjectDesc {
  Vec3 objectPosition{0, 0, 0};
  float viewAngle = 0;
  Vec3 usePoint{0, 0, 0};
  Vec3 reserved{0, 0, 0};
  bool hasTool = false;
  std::string script;
  uint32_t modelInstance = 0;
  float personAngle = 0;
  uint32_t personMotion = 0;
  uint32_t objectMotion = 0;
  std::string useSound;
  uint32_t textId = 0;
  std::wstring useText;
};
class CInteractiveObjectEvent : public CPayloadEvent<EVENT_INTERACTIVE_OBJECT, InteractiveObjectDesc> {
 public:
  using TDesc = InteractiveObjectDesc;
};

// A networked player's report (40 bytes).
struct MPDesc {
  Vec3 position{0, 0, 0};
  int32_t reserved = 0;
  float heading = 0;  // radians
  Vec3 lookPoint{0, 0, 0};
  int32_t stance = 0;  // 0 standing, 1 crouching
  int32_t action = 0;
};
static_assert(sizeof(MPDesc) == 40, "the report is 40 bytes");
class CMPEvent : public CPayloadEvent<EVENT_MP, MPDesc> {
 public:
  using TDesc = MPDesc;
};

struct Question {
  int32_t question = 0;
  int32_t answer = 0;
};
class CQuestionEvent : public CPayloadEvent<EVENT_QUESTION, Question> {};
class CPositionIOEvent : public CPayloadEvent<EVENT_POSITION_IO, Vec3> {};

// distance(a, b) <= radius + metres x 100: an event's point (with its radius)
// within a receiver's hearing distance (metres).
bool IsInRange(const Vec3& a, float radius, const Vec3& b, float metres);

// The one dispatcher: the pending events, owned.
class CEventDispatcher {
 public:
  static CEventDispatcher& Get();
  // Deletes every pending event and the dispatcher; the next Get makes a new one.
  static void Destroy();

  void PostEvent(CEvent* event);
  // Delivers every pending event (and those posted meanwhile) and deletes them.
  // Without an entity manager the events are deleted undelivered.
  void Dispatch();
  // Takes out every pending event the entity sent or is the target of; the rest
  // keep their order. During a dispatch they are only marked and go after it.
  void Clear(const CEntity* entity);
  // Deletes every pending event undelivered.
  void DeleteAll();

  size_t PendingCount() const;

 private:
  CEventDispatcher() = default;
  ~CEventDispatcher();
  struct Pending {
    CEvent* event;
    bool dead;
  };
  void DeliverTo(size_t index, CEntity* receiver);
  std::vector<Pending> pending_;
  std::vector<int32_t> receivers_;  // the active list as a broadcast began
  bool dispatching_ = false;
};
