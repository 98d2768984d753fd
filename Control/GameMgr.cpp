#include "Control/GameMgr.h"

#include "Boxes/Profiler/profilerManager.h"
#include "Control/EntityMgr.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"

Game g_Game;
int32_t MenuPageNumber = 0;
uint8_t GameInProgress = 0;

namespace {

GameClock* g_gameClock = nullptr;

// Hands an owned object to the provider's release entry, the pointer cleared
// first (a release that looks back at the game manager sees it gone).
template <class T, class Release>
void ReleaseThrough(T*& owned, const Release& release) {
  if (!owned) return;
  T* object = owned;
  owned = nullptr;
  CallService(release, object);
}

}  // namespace

GameClock* GetGameClock() {
  if (!g_gameClock) g_gameClock = new GameClock();
  return g_gameClock;
}

void ReleaseGameClock() {
  delete g_gameClock;
  g_gameClock = nullptr;
}

std::vector<ModelDrawRequest>& ModelDrawQueue() {
  static std::vector<ModelDrawRequest> queue;
  return queue;
}

Game::Game() { LOG_MSG(2, "Creating Game"); }

Game::~Game() {
  LOG_MSG(2, "Destroying Game");
  DestroyMultyplayer();
  Release();
}

void Game::Init() {
  ModelDrawQueue().clear();
  if (!stopped) return;
  LOG_MSG(2, "Initializing Game");
  registry = new EntityMgr();
  // The rigid emitter factory (the rigid emitter library, above), before the script emitters.
  CallService(g_App.effects.createRigidEmitters);
  scripts = CallService(g_App.script.createScripts);
  // The level's script interface (its library sits above this one), before the physics.
  scriptInterface = CallService(g_App.scriptInterface.createScriptInterface);
  physics = new Physics(GamePhysicsSetup());
  physicsSwitch = 1;
  // The hero state (the hero library, above this one), after the physics object.
  heroState = CallService(g_App.hero.createHeroState);
  // The level's AI markers (the entity library), before the entities that use them.
  aiObjects = CallService(g_App.entity.createAiObjects);
  // The entities of the level's persons (the entity library, above this one).
  entityManager = CallService(g_App.entity.createEntityManager);
  // The person controllers, one per person slot of the level (the person-controller library, above).
  personControllers = CallService(g_App.personControl.createPersonControllers);
  // The level's named particle emitters of the scripts (the script-emitter library, above).
  particleEmitters = CallService(g_App.effects.createParticleEmitters);
  // Game mode 4's notebook (the handheld library, above this one).
  if (GameMode == 4) CallService(g_App.handheld.createNotepad);
  stopped = 0;
}

void Game::Release() {
  LOG_MSG(2, "Release Game");
  ModelDrawQueue().clear();
  ReleaseProfilerManager();
  if (registry) registry->DeleteAllSelfRemovables();
  // After the damage zones, which remove their emitters.
  ReleaseThrough(particleEmitters, g_App.effects.releaseParticleEmitters);
  ReleaseThrough(personControllers, g_App.personControl.releasePersonControllers);
  // A dialog or the notebook left open gives the hero back his move, turn and
  // hands before the hero state goes.
  CallService(g_App.handheld.releaseDialogs);
  CallService(g_App.handheld.releaseNotepad);
  ReleaseThrough(heroState, g_App.hero.releaseHeroState);
  // The HUDs of the running game mode go with the level (their elements go
  // with the script interface).
  CallService(g_App.menus.releaseHuds);
  ReleaseThrough(scriptInterface, g_App.scriptInterface.releaseScriptInterface);
  ReleaseThrough(entityManager, g_App.entity.releaseEntityManager);
  ReleaseThrough(aiObjects, g_App.entity.releaseAiObjects);
  // The scripts go before the physics world: they may still hold its objects.
  ReleaseThrough(scripts, g_App.script.releaseScripts);
  // The explosion objects and the rigid debris hold physics actors: they go before the world.
  CallService(g_App.combat.destroyExplosionManager);
  CallService(g_App.effects.releaseRigidEmitters);
  if (physics) {
    Physics* p = physics;
    physics = nullptr;
    delete p;
  }
  physicsSwitch = 0;
  if (registry) {
    EntityMgr* r = registry;
    registry = nullptr;
    delete r;
  }
  stopped = 1;
}

void Game::update(float dt) {
  ProfileSample sample("Game::update", 0);
  if (!paused && !stopped) {
    gameTime += dt;
    GameClock* clock = GetGameClock();
    clock->previous = clock->current;
    clock->frameDelta = dt;
    clock->current = clock->current + dt;
    if (registry) registry->Update(dt);
    CallService(g_App.combat.updateExplosions);
    if (GameMode == 4) CallService(g_App.tools.updateToolsManager);
    if (physics) physics->update(getFrameTime());
    if (scripts) CallService(g_App.script.updateScripts, scripts, dt);
    if (aiObjects) CallService(g_App.entity.updateAiObjects, aiObjects, dt);
    // Game mode 4's notebook, last.
    if (GameMode == 4) CallService(g_App.handheld.updateNotepad, dt);
  }
  if (restartRequest) {
    restartRequest = 0;
    DestroyMultyplayer();
    // An ended session leaves the player in the multiplayer lobby (page 4),
    // on the page the session's exit chose.
    MenuPageNumber = 4;
    GameInProgress = 0;
  }
}

void Game::Draw(float dt) {
  if (!paused && !stopped) {
    if (registry) registry->Draw(dt);
    // The entities' draws leave the depth states as they liked them.
    CallService(g_App.render.gameDrawDepthStates);
    // The deferred frame renderer draws the early model passes itself.
    if (!GameConfig.deffered) {
      DrawEarlyOpaqueRequests();
      DrawEarlyTranslucentRequests();
    }
    // The running dialog moves on and queues its texts for the frame's 2D layer.
    CallService(g_App.handheld.updateDialogs, dt);
    if (WebDebug) CallService(g_App.personControl.drawWayPoints);
  }
  // The hero state draws also while the game is paused.
  if (heroState) CallService(g_App.hero.drawHeroState);
  // The laser beams queued this frame (scripts, mine traps): drawn by the
  // renderer, then the queue is emptied whether or not a renderer drew them.
  if (!LaserAimQueue().empty()) {
    CallService(g_App.render.drawLaserBeams);
    LaserAimQueue().clear();
  }
}

void Game::DestroyMultyplayer() {
  // The session's library sits above this one: it deletes the session.
  ReleaseThrough(multiplayer, g_App.network.destroyMultiplayer);
}

namespace {
void DrawRequests(bool late, bool translucent) {
  const auto& draw = g_App.personsWorld.drawModelRequest;
  if (!draw) return;
  for (const ModelDrawRequest& r : ModelDrawQueue()) {
    if (bool(r.late) != late || bool(r.translucent) != translucent) continue;
    if (late)
      draw(r, 0x01010101u * r.tint, true);
    else if (translucent)
      draw(r, (uint32_t(r.alpha) << 24) | 0x00FFFFFFu, true);
    else
      draw(r, 0, false);
  }
}
}  // namespace

void DrawEarlyOpaqueRequests() { DrawRequests(false, false); }
void DrawEarlyTranslucentRequests() { DrawRequests(false, true); }
void FlushModelDrawRequests() {
  DrawRequests(true, false);
  ModelDrawQueue().clear();
  LaserAimQueue().clear();
}

void WireGameManagerServices() {
  SetService(g_App.control.menuState, [] { return int(MenuPageNumber); });
  SetService(g_App.control.setMenuState, [](int page) { MenuPageNumber = page; });
  SetService(g_App.control.flushModelDrawRequests, [](float) { FlushModelDrawRequests(); });
}
