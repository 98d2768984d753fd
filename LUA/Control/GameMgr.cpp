/*
 * Runs the game's main cycle: Init creates the entity registry, update advances the clock and the
 * entities, Draw passes the frame on to them, and Release tears it all down. The stopped and
 * paused flags gate update and Draw. Model and laser requests wait in shared queues until the draw
 * functions here hand them to DrawModelRequestHook or turn them into vertices.
 */
#include "LUA/Control/GameMgr.h"

#include <cmath>

#include "Boxes/Profiler/profilerManager.h"
#include "LUA/Control/EntityMgr.h"
#include "LUA/LogMgr.h"

Game g_Game;
int32_t MenuPageNumber = 0;
void (*DrawModelRequestHook)(const ModelDrawRequest&, uint32_t, bool) = nullptr;

GameClock* GetGameClock() {
  static GameClock* clock = new GameClock();
  return clock;
}

std::vector<ModelDrawRequest>& ModelDrawQueue() {
  static std::vector<ModelDrawRequest> queue;
  return queue;
}

std::vector<LaserAimRequest>& LaserAimQueue() {
  static std::vector<LaserAimRequest> queue;
  return queue;
}

Game::Game() { LogMessage(2, "Creating Game", __FILE__, __LINE__); }

Game::~Game() {
  LogMessage(2, "Destroying Game", __FILE__, __LINE__);
  DestroyMultyplayer();
  Release();
}

// A call on a running game only empties the model queue; the stopped test keeps it from replacing
// a live registry.
void Game::Init() {
  ModelDrawQueue().clear();
  if (!stopped) return;
  LogMessage(2, "Initializing Game", __FILE__, __LINE__);
  registry = new EntityMgr();
  stopped = 0;
}

void Game::Release() {
  LogMessage(2, "Release Game", __FILE__, __LINE__);
  ModelDrawQueue().clear();
  ReleaseProfilerManager();
  if (registry) registry->DeleteAllSelfRemovables();
  physicsSwitch = 0;
  if (registry) {
    EntityMgr* r = registry;
    // The member is cleared before the delete, so it is already null while the registry's
    // destructor runs.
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
    // The old time is kept before advancing, and entities then see the new one: at 2.0 with dt
    // 0.5, previous is 2.0 and current 2.5.
    clock->previous = clock->current;
    clock->frameDelta = dt;
    clock->current = clock->current + dt;
    if (registry) registry->Update(dt);
  }
  // Outside the pause test, so a restart also works while paused, and after the registry's update,
  // so entities finish their step first.
  if (restartRequest) {
    restartRequest = 0;
    DestroyMultyplayer();
    MenuPageNumber = 1;
  }
}

void Game::Draw(float dt) {
  if (!paused && !stopped) {
    if (registry) registry->Draw(dt);
  }
}

void Game::DestroyMultyplayer() { multiplayer = nullptr; }

namespace {
void DrawRequests(bool late, bool translucent) {
  if (!DrawModelRequestHook) return;
  for (const ModelDrawRequest& r : ModelDrawQueue()) {
    if (bool(r.late) != late || bool(r.translucent) != translucent) continue;
    // Late requests repeat the tint in all four bytes, so 0x80 becomes 0x80808080; early
    // translucent ones are white with their own alpha, so 128 becomes 0x80FFFFFF.
    if (late)
      DrawModelRequestHook(r, 0x01010101u * r.tint, true);
    else if (translucent)
      DrawModelRequestHook(r, (uint32_t(r.alpha) << 24) | 0x00FFFFFFu, true);
    else
      DrawModelRequestHook(r, 0, false);
  }
}
}  // namespace

void DrawEarlyOpaqueRequests() { DrawRequests(false, false); }
void DrawEarlyTranslucentRequests() { DrawRequests(false, true); }
// Must come after both early passes, since it empties the queue they read.
void FlushModelDrawRequests() {
  DrawRequests(true, false);
  ModelDrawQueue().clear();
}

namespace {
D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DXVECTOR3 Add(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3DXVECTOR3 Scale(const D3DXVECTOR3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3DXVECTOR3 Unit(const D3DXVECTOR3& a) {
  float l = std::sqrt(Dot(a, a));
  return l > 0 ? Scale(a, 1.0f / l) : D3DXVECTOR3();
}
}  // namespace

// With the eye at (5,0,-10) and a beam from the origin to (10,0,0), P is (5,0,0), u is (0,0,1) and
// the turned vector (0,-1,0), so the quad widens along y and faces the eye.
size_t BuildLaserQuads(const D3DXVECTOR3& eye, std::vector<LaserVertex>& out) {
  auto& queue = LaserAimQueue();
  out.clear();
  size_t quads = 0;
  while (!queue.empty()) {
    LaserAimRequest r = queue.back();
    queue.pop_back();
    // Skips rather than stops, so surplus beams leave the queue instead of carrying over to the
    // next frame.
    if (quads >= MaxLaserBeamsPerFrame) continue;  // beyond the filled corner records
    const D3DXVECTOR3 S = r.start;
    const D3DXVECTOR3 E = Add(S, Scale(r.direction, r.length));
    // P: the point of the beam's line nearest to the eye.
    D3DXVECTOR3 a = Unit(Sub(E, S));
    D3DXVECTOR3 P = Add(S, Scale(a, Dot(Sub(eye, S), a)));
    D3DXVECTOR3 u = Unit(Sub(P, eye));
    // u turned a quarter turn about a (Rodrigues with a perpendicular to u's
    // component along a): cos = 0, sin = 1 gives a x u plus the part along a.
    D3DXVECTOR3 turned = Add(Cross(a, u), Scale(a, Dot(a, u)));
    D3DXVECTOR3 s = Scale(turned, r.halfWidth);
    out.push_back({Sub(S, s), r.colour});
    out.push_back({Add(S, s), r.colour});
    out.push_back({Sub(E, s), r.colour});
    out.push_back({Add(E, s), r.colour});
    ++quads;
  }
  return quads;
}
