#pragma once
// The brain ability (slot 8): the entity's brains in the order they were added
// (owned), run once per frame from the second update on and asked first about
// every event.
#include <vector>

#include "Entity/Entity.h"

class CBrain;

class CBrainAb : public CAbility {
 public:
  CBrainAb() : CAbility("CBrainAb") {}
  ~CBrainAb() override;

  // Reads the brains from the entity's own description file.
  void Init() override;
  void Update() override;
  // The update while "disable_ai" stands the entity still: only the brains
  // that run without the AI (CBrain::RunsWithoutAi).
  void UpdateWithoutAi();
  // One brain per child of "BrainAb", named by the child's element name.
  void Load(const ConfigNode* root) override;
  void SetEntity(CEntity* owner) override;

  // Refuses a second brain of a type already held ("duplaicate brain loaded").
  // `first` puts it before the brains held, so that it is offered every event
  // before any of them can take it (a listener that hears the speech the
  // speaker brain takes).
  void AddBrain(CBrain* brain, bool first = false);
  bool HasBrainOfType(int32_t type) const;
  // The first brain that handles the event ends the offer.
  bool OnEvent(CEvent* event);
  // The same, offered to the brains that run without the AI only.
  bool OnEventWithoutAi(CEvent* event);

  const std::vector<CBrain*>& Brains() const { return brains_; }
  bool IsArmed() const { return armed_; }

 private:
  friend struct EntitySaveAccess;  // the saved game's records
  std::vector<CBrain*> brains_;
  bool armed_ = false;
};
