#pragma once
// The behaviors that go and look: wandering round a point, searching where an
// enemy was last noticed, pursuing an entity, checking a noise and going over
// to a corpse. Each walks through a move sub-behavior over the way-point web
// and calls out through the speaker brain.
#include <cstdint>
#include <memory>

#include "Entity/Behavior.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"

class CEntity;
class CLookAtBehavior;
class CMoveBehavior;
class CStayBehavior;
class CToStayBehavior;
class CWebAnalizerFilter;

// The speaker codes these behaviors call out (the situational sounds).
enum SpeakerCode : int32_t {
  SPEAK_UNDANGEROUS = 3,
  SPEAK_DANGEROUS = 4,
  SPEAK_NOTHING_FOUND = 6,
  SPEAK_SEARCH_TARGET = 11,
  SPEAK_WONDERING = 12,
  SPEAK_FEAR = 15,
};

// Posts a speaker event from the entity to itself with the situation code.
void PostSpeech(CEntity* entity, int32_t code);

// Searches the web from the person with the filter (its entity is set here)
// within the role-playing parameter `rangeName` x 100. When the filter chose a
// way point it is reserved and a move along the path to it is returned (its
// entity set, not yet activated); null otherwise. The caller has made sure
// the entity has a role-playing ability.
std::unique_ptr<CMoveBehavior> WalkToChosenPoint(CEntity* entity, CWebAnalizerFilter& filter, const Vec3& reference,
                                                 const char* rangeName);

// An entity link kept as a person index and a player flag and looked up
// through the entity manager whenever it is needed, so that an entity the
// manager removed or made again is found again, or is none.
struct EntityLink {
  EntityLink() = default;
  explicit EntityLink(const CEntity* entity);
  // The entity now (the player entity while the flag is set); null when none.
  // Refreshes the index from what it found.
  CEntity* Resolve();

  int32_t index = -1;
  bool isPlayer = false;
};

// Roams round a centre for 60 s: walks to random way points near it, calls out
// "wondering" and looks around at each; then "nothingfound", its clip, puts
// the weapon away and finishes. A noise or a danger near the person moves the
// centre to its source.
class CWanderBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, LOOK = 1, MOVE = 2, NOTHINGFOUND = 3, TOSTAY = 4 };
  CWanderBehavior();
  explicit CWanderBehavior(const Vec3& point);
  ~CWanderBehavior() override;
  bool Update() override;
  bool OnEvent(CEvent* event) override;
  void MergeFrom(CBehavior* newer) override;
  void Activate() override { state = NOTHING; }
  void DebugDraw() override { DrawDebugText("Wander"); }
  void Relink(CEntity* entity) override;

  Vec3 centre{0, 0, 0};
  CAlarmTimer wanderTimer;
  std::unique_ptr<CToStayBehavior> toStay;
  std::unique_ptr<CMoveBehavior> move;
  int32_t state = NOTHING;

 private:
  void PlanWalk();
  void EndWandering();
  void StartPutAway();
};

// Goes to look where an enemy was last noticed: takes up the rifle, walks to
// the way point nearest to the point, calls out "searchtarget", looks around
// and wanders round the point until the wandering ends.
class CSearchBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, MOVE = 1, LOOK = 2, TOSTAY = 3, WANDER = 4 };
  CSearchBehavior();
  explicit CSearchBehavior(const Vec3& point);
  ~CSearchBehavior() override;
  bool Update() override;
  void MergeFrom(CBehavior* newer) override;
  void DebugDraw() override { DrawDebugText("Search"); }
  void Relink(CEntity* entity) override;

  int32_t state = NOTHING;
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<CWanderBehavior> wander;
  std::unique_ptr<CToStayBehavior> toStay;
  Vec3 searchPoint{0, 0, 0};

 private:
  void PlanWalk();
  void StartWandering();
};

// Chases one entity without end: takes up the rifle, searches at the entity's
// position of that moment, stands for 5 s and starts over. Without its entity
// (made by name, or gone) it is over.
class CPursuitBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, SEARCH = 1, STAY = 2, TOSTAY = 3 };
  CPursuitBehavior();
  explicit CPursuitBehavior(const CEntity* pursued);
  ~CPursuitBehavior() override;
  bool Update() override;
  void Activate() override { state = NOTHING; }
  void DebugDraw() override { DrawDebugText("Pursuit"); }
  void Relink(CEntity* entity) override;

  std::unique_ptr<CSearchBehavior> search;
  std::unique_ptr<CStayBehavior> stay;
  std::unique_ptr<CToStayBehavior> toStay;
  CAlarmTimer stayTimer;
  EntityLink target;
  int32_t state = NOTHING;
};

// Goes to have a look at a point where something was heard: walks to the way
// point nearest to it (or a search point round it), calls out "searchtarget"
// and looks around, lowers the weapon and reports that it found nothing.
class CCheckBehavior : public CBehavior {
 public:
  enum State : int32_t { START = 0, TO_POINT = 1, TO_SEARCH_POINT = 2, SEARCH_CLIP = 3, LOWER = 4, NOTHING_FOUND = 5 };
  CCheckBehavior() : CCheckBehavior(Vec3(0, 0, 0)) {}
  explicit CCheckBehavior(const Vec3& at);
  ~CCheckBehavior() override;
  bool Update() override;
  void MergeFrom(CBehavior* newer) override;
  void DebugDraw() override { DrawDebugText("Check"); }
  void Relink(CEntity* entity) override;

  int32_t state = START;
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<CToStayBehavior> toStay;
  Vec3 point{0, 0, 0};

 private:
  void StartCheck();
  void StartSearch();
  // Each is true when there is no clip to play.
  bool StartSearchClip();
  bool StartNothingFound();
  void StartLowerWeapon();
};

// Raises the weapon, walks to a corpse, looks at it, alerts the others, plays
// a clip over it and hands over to wandering round the place.
class CFoundCorpseBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, TOBT = 1, MOVETO = 2, LOOKAT = 3, PLAY = 4, WANDER = 5 };
  CFoundCorpseBehavior() : CFoundCorpseBehavior(Vec3(0, 0, 0)) {}
  explicit CFoundCorpseBehavior(const Vec3& at);
  ~CFoundCorpseBehavior() override;
  bool Update() override;
  void Activate() override { state = NOTHING; }
  void DebugDraw() override;
  void Relink(CEntity* entity) override;

  Vec3 corpse{0, 0, 0};
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<CLookAtBehavior> lookAt;
  std::unique_ptr<CToStayBehavior> toStay;
  int32_t state = NOTHING;

 private:
  void StartRaiseWeapon();
  void StartWalk();
  void StartLook();
  void StartPlay();
  void StartWander();
};
