#pragma once
// The one game object: it owns the managers that exist while a level is loaded,
// advances game time and runs their update and draw steps in a fixed order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Misc/FrameTime.h"  // FrameTime, getFrameTime
#include "Misc/LaserAim.h"   // the laser-aim queue that Game::Draw draws and empties
#include "Platform/D3DXMath.h"

class EntityMgr;
class CEntityManager;
class RigidEmittersFactory;
class ParticleEmittersFactory;
class ScriptFactory;
class Physics;
class HeroStateAbilities;
class PersonControllersManager;
class ScripInterfaceManager;
class SpecAIObjectsManager;
class Notepad;
class CMultyplayer;

// The game clock: frame delta, current and previous game time, in seconds.
struct GameClock {
  float frameDelta = 0;
  float current = 0;
  float previous = 0;
};
// The clock, made on first use; released by the entity manager when it goes
// (the next use makes a new one, starting from 0).
GameClock* GetGameClock();
void ReleaseGameClock();

class Game {
 public:
  Game();
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Creates the level's managers (once; a second call only empties the model draw queue).
  void Init();
  // Destroys the level's managers in reverse order of need.
  void Release();
  void update(float dt);
  void Draw(float dt);

  // Deletes the multiplayer session (if any) and clears the pointer.
  void DestroyMultyplayer();

  CEntityManager* entityManager = nullptr;
  EntityMgr* registry = nullptr;
  RigidEmittersFactory* rigidEmitters = nullptr;
  ParticleEmittersFactory* particleEmitters = nullptr;
  ScriptFactory* scripts = nullptr;
  Physics* physics = nullptr;
  HeroStateAbilities* heroState = nullptr;
  PersonControllersManager* personControllers = nullptr;
  ScripInterfaceManager* scriptInterface = nullptr;
  SpecAIObjectsManager* aiObjects = nullptr;
  Notepad* notebook = nullptr;
  CMultyplayer* multiplayer = nullptr;
  float gameTime = 0;
  uint8_t paused = 0;
  uint8_t stopped = 1;
  uint8_t physicsSwitch = 0;
  uint8_t restartRequest = 0;
};

// The global game object (constructed before the entry function, destroyed at exit).
extern Game g_Game;

// The front-end menu page (0 while playing); the restart request opens page 1.
extern int32_t MenuPageNumber;
// A level is loaded that the menu can return to: set by a level load that
// worked, cleared when a load releases the previous level, by the restart
// request and by the end of the game.
extern uint8_t GameInProgress;

// An extra model to draw this frame with a given world matrix.
struct ModelDrawRequest {
  int32_t modelIndex = -1;
  D3DXMATRIX world;  // identity
  uint8_t late = 0;  // drawn at the end of the frame with the tint
  uint8_t tint = 0;
  uint8_t translucent = 0;  // drawn by the early translucent pass with the alpha
  uint8_t alpha = 0;
};
std::vector<ModelDrawRequest>& ModelDrawQueue();
// Each request is drawn through the service `drawModelRequest` (Misc/Services.h:
// set by the model subsystem; requests are skipped while unset) with the model
// colour to use for this draw, or 0 and false to keep the model's own.
void DrawEarlyOpaqueRequests();
void DrawEarlyTranslucentRequests();
// Draws the late requests with their tint, then empties the queue; the
// laser-aim queue too (beams queued in a frame whose game view was not drawn
// are not kept for the next).
void FlushModelDrawRequests();

// Connects the game manager to the services table: the menu page and the
// model draw queue.
void WireGameManagerServices();
