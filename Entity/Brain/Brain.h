#pragma once
// A brain: a rule that turns what an entity perceives and the events it gets
// into decisions (new behaviors). The brain ability holds them in order and
// asks them first about every event.
#include <cstdint>
#include <string>

class CEntity;
class CEvent;

class CBrain {
 public:
  CBrain(int32_t brainType, const char* className) : type(brainType), name(className) {}
  virtual ~CBrain() = default;
  CBrain(const CBrain&) = delete;
  CBrain& operator=(const CBrain&) = delete;

  // When the brain ability adds it.
  virtual void Attach(CEntity* entity) { owner = entity; }
  virtual void Update() {}
  // True when handled: the event goes no further.
  virtual bool OnEvent(CEvent* event) { return false; }
  // When the ability is bound to its entity again.
  virtual void SetEntity(CEntity* entity) { owner = entity; }
  // Whether the brain goes on while "disable_ai" stands the entity still: the
  // brains that settle what befalls the body (hits, hit reactions, death,
  // choking, speech, a pin to a model's bone) do; those that decide do not.
  virtual bool RunsWithoutAi() const { return false; }

  CEntity* owner = nullptr;
  int32_t type;
  std::string name;
};
