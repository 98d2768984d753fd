#pragma once
// Person controllers: each person slot of the level has one controller, which
// owns a queue of states (walk, wait, turn, fire at the hero, ...) that level
// scripts append and that the executor works off, front first, one step per
// frame. A controller can also pin its person to the physics actor of a placed
// model, so that the person rides it.
//
// The one manager of a level is an updatable entity of the game manager (made
// after the AI entity manager, g_Game.personControllers); it steps every
// controller once a frame and writes and reads them to and from the ".pcsav"
// file of a saved game.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Control/EntityMgr.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// The state kinds (persCtrlCommands for the registered ones).
enum PersonStateKind : int32_t {
  NULL_STATE = 0,
  SET_BASE_MOTION = 1,
  SET_MOTION = 2,
  SET_MOTION_MIX = 3,
  SET_MOVE_MOTION = 4,
  WAIT_ANY_STATE = 5,
  AIM = 6,
  WAIT = 7,
  STOP = 8,
  SLIDE_TO_PATH = 9,
  SLIDE_TO_POINT = 10,
  OCCUPY_DEF_POS = 11,
  OCCUPY_DEF_POS2 = 12,
  FIRE_TO = 13,
  DEFENSE = 14,
  SET_HIT_DETECT = 15,
  ROTATE_TO = 16,
  SMOOTH_ROTATE_TO = 17,
  ROTATE_TO_NAK_SIDE = 18,
  ROTATE_TO_POS_SIDE = 19,
  SLIDE_BY_PATH_CHAIN = 20,
  SLIDE_TO_NAK_POINT = 21,
  ELEVATE_ON_LADDER = 22,
  WAIT_MOTION = 23,
  WAIT_BASE = 24,
  WAIT_PERS_CTRL_COMMAND = 25,
  JUMP_TO = 26,
  JUMP_TO_ANGLE = 27,
  JUMP_TO_POS = 28,
  JUMP_TO_POS_TIMED = 29,
  KILL_PERSON = 30,
  SET_VAR_GLOBAL = 31,
  START_SCRIPTS_MOVER = 32,
  KNOCK_MAIN_HERO = 33,
  GO_GO = 34,  // queued by persCtrlGoGo; no action
};

// One parameter slot: each kind picks the fields it needs.
struct StateParam {
  uint8_t b = 0;
  int32_t i = 0;
  float f = 0;
  int32_t x = 0;
};

constexpr int kStateParamSlots = 32;
constexpr size_t kMaxQueuedStates = 256;

struct StateMachineState {
  int32_t kind = NULL_STATE;
  StateParam p[kStateParamSlots];
  std::string name;  // SET_VAR_GLOBAL, START_SCRIPTS_MOVER
};

class SimpleStateMachine {
 public:
  explicit SimpleStateMachine(int32_t person) : personId(person) {}
  // Appends a copy while fewer than 256 states are queued; otherwise the state
  // is dropped with a log line.
  void AddState(const StateMachineState& s);
  // One step of the front state (PersonControllerExecutor.cpp).
  void Execute(float dt);
  void Clear() { states.clear(); }
  size_t Size() const { return states.size(); }
  // A copy of the front state, or a new NULL_STATE when the queue is empty.
  StateMachineState CurrentState() const { return states.empty() ? StateMachineState() : states.front(); }

  int32_t personId;
  std::vector<StateMachineState> states;  // front = running
  int32_t reserved = 0;
  uint8_t stopRequest = 0;   // a path chain stops at its next way point
  uint8_t clearRequest = 0;  // the next step empties the queue and does nothing else
};

// A mesh of a placed model hung on a bone of the person (drawn by the person
// renderer; not saved).
struct AttachedMeshRecord {
  int32_t mesh = -1;
  Vec3 offset{0, 0, 0}, rotation{0, 0, 0}, scale{1, 1, 1};
};

class PersonController {
 public:
  explicit PersonController(int32_t person);

  // Pins an attached person to its actor, then runs one executor step.
  void Update(float dt);
  // Rides placed model n's actor; false (nothing changes) for a bad index or a
  // model without an actor.
  bool AttachToNak(uint32_t n);
  void Detach();

  std::unique_ptr<SimpleStateMachine> stateMachine;
  uint8_t attached = 0;
  Vec3 attachedShootDir{0, 0, 0};
  std::map<int32_t, AttachedMeshRecord> attachedMeshes;
  int32_t personId;
  int32_t attachedNak = -1;
  float reserved[7] = {0, 0, 0, 0, 0, 0, 1.0f};
  float fireAccuracy = 1.0f;
  float damageMultiple = 1.0f;
  float grenadeTime = 0.0f;
  D3DXMATRIX attachMatrix;          // identity
  Vec3 attachLocalOffset{0, 0, 0};  // metres, in the actor's frame
  float attachActorRotation[4] = {0, 0, 0, 1};
  float attachPersonRotation[4] = {0, 0, 0, 1};
  float attachPitch = 0, attachYaw = 0, attachRoll = 0;

 private:
  void PinToActor();
};

class PersonControllersManager : public UpdatableEntity {
 public:
  // One controller for every person slot below the person count.
  PersonControllersManager();
  ~PersonControllersManager() override;
  void Update(float dt) override;
  // The ".pcsav" archive of the controllers.
  void Save(std::ostream& out) const;
  // Replaces the controllers with those of the archive. A damaged or refused
  // archive is logged and leaves the controllers as they were; false then.
  bool Load(std::istream& in);

  // The controller of a person, or null.
  PersonController* Find(int32_t person) const;

  std::map<int32_t, std::unique_ptr<PersonController>> controllers;
};

// The level's manager (g_Game.personControllers), or null.
PersonControllersManager* PersonControllers();
// The controller of a person id below the person count, or null.
PersonController* FindPersonController(uint32_t person);

// Fills the personControl entries of the services table.
void WirePersonControlServices();
