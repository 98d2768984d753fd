/*
 * Flies a missile frame by frame: a launch phase, then homing on a point or a moving entity until
 * it explodes. Update moves it by the step of its current state, casts a ray along the path just
 * flown, queues the mesh, moves the smoke emitter and checks the life timer last. It explodes near
 * the target, on a hit or when its life ends, and the next Update returns true. A saved missile
 * needs Read first and then Relink, which brings back what the file does not hold, such as the
 * model index and target pointer.
 */
#include "Object/OBehavior/MissileOBehavior.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include "ScriptEmitters/ParticleEmitters.h"
#include "Combat/Explosions.h"
#include "Effects/Emitters.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Control/GameMgr.h"
#include "Misc/BehaviourLog.h"
#include "Misc/ConfigNode.h"
#include "Misc/MathUtils.h"
#include "Object/OBehavior/ObjectBehaviorIo.h"
#include "PhysX/RayCast.h"
#include "Platform/MathHelpers.h"
#include "persons/Model.h"
#include "persons/Person.h"

int32_t CMissileOBehavior::emitterCounter = 0;
Vec3 CMissileOBehavior::defaultTarget{0, 0, 0};

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kTurnLimit = 0.5235988f;  // 30 degrees a second
constexpr uint32_t kPathGroups = 3;

// The settings' number: text that is not a number, or not finite, gives 0.
float SettingNumber(const ConfigAttribute& a) {
  const float v = std::strtof(a.value.c_str(), nullptr);
  // strtof accepts "inf" and "nan" and turns 1e50 into infinity; any of these would spread into
  // the speed and the position.
  return std::isfinite(v) ? v : 0.0f;
}

// Leaves the active flag alone, which Update tests before it uses the life timer.
void StartTimer(CAlarmTimer& t, float duration, float now) {
  t.expired = false;
  t.duration = duration;
  t.start = now;
  t.updateOnQuery = true;
}

// The shortest rotation taking +z onto the unit vector `to`.
D3DXQUATERNION FromForward(const Vec3& to) {
  const Vec3 z(0, 0, 1);
  D3DXQUATERNION q;
  const float d = z.Dot(to);
  // For parallel directions the cross product vanishes and gives no axis. The same direction
  // therefore yields the identity, and the opposite one a half turn about an axis at right angles
  // to z.
  if (d >= 1.0f - kEpsilon) return *D3DXQuaternionIdentity(&q);
  if (d <= -1.0f + kEpsilon) {
    Vec3 axis = Vec3(1, 0, 0).Cross(z);
    if (axis.Length() < kEpsilon) axis = Vec3(0, 1, 0).Cross(z);
    const D3DXVECTOR3 a(axis.x, axis.y, axis.z);
    return *D3DXQuaternionRotationAxis(&q, &a, 3.14159265f);
  }
  const Vec3 axis = z.Cross(to);
  const D3DXVECTOR3 a(axis.x, axis.y, axis.z);
  return *D3DXQuaternionRotationAxis(&q, &a, std::acos(std::clamp(d, -1.0f, 1.0f)));
}

Vec3 UnitOr(const Vec3& v, const Vec3& fallback) {
  const float l = v.Length();
  // A zero vector has no direction, and a length that is not a number also fails this test; both
  // give the fallback.
  return l > 0 ? Vec3(v.x / l, v.y / l, v.z / l) : fallback;
}

}  // namespace

CMissileOBehavior::CMissileOBehavior(const Vec3& target, const ConfigNode* node) {
  targetPoint = target;
  targetMode = FixedPoint;
  if (node) ReadSettings(*node);
}

CMissileOBehavior::CMissileOBehavior() {
  targetMode = Loaded;
  targetPoint = defaultTarget;
}

CMissileOBehavior::~CMissileOBehavior() {
  // A missile never linked to a manager (a refused load) owns no emitter.
  if (manager && !emitterName.empty())
    if (ParticleEmittersFactory* f = g_Game.particleEmitters) f->RemoveEmitter(emitterName);
}

void CMissileOBehavior::ReadSettings(const ConfigNode& node) {
  const struct {
    const char* key;
    float* field;
  } numbers[] = {{"wait", &settings.wait},
                 {"life_time", &settings.lifeTime},
                 {"max_speed", &settings.maxSpeed},
                 {"force", &settings.force},
                 {"explode_radius", &settings.explodeRadius},
                 {"explode_force", &settings.explodeForce},
                 {"explode_damage", &settings.explodeDamage}};
  // A key missing from the node leaves its field at the value it had.
  for (const auto& n : numbers)
    if (const ConfigAttribute* a = node.GetAttribute(n.key)) *n.field = SettingNumber(*a);
  if (const ConfigAttribute* a = node.GetAttribute("mesh")) {
    settings.mesh = a->value;
    meshModel = SafeDataPath(settings.mesh) ? LoadMeshSlotEx(settings.mesh.c_str(), 0) : -1;
  }
  const float now = GetGameClock()->current;
  StartTimer(lifeTimer, settings.lifeTime, now);
  StartTimer(waitTimer, settings.wait, now);
  speed = 0;
  char text[32];
  // The counter gives every missile its own emitter name, rocket0, then rocket1. Update and the
  // destructor find the emitter by that name alone, so two missiles must not share one.
  std::snprintf(text, sizeof text, "rocket%d", emitterCounter++);
  emitterName = text;
  if (ParticleEmittersFactory* f = g_Game.particleEmitters) f->CreateEmitter(emitterName, "emitters/rocket_smok.emt");
}

void CMissileOBehavior::ResolveTarget() {
  CEntityManager* m = manager ? manager->Owner() : nullptr;
  targetEntity = nullptr;
  if (!m || targetIndex == -1) return;
  targetEntity = targetIsPlayer ? m->GetPlayer() : m->GetEntity(targetIndex);
}

bool CMissileOBehavior::LaunchStep(float dt) {
  // The speed grows per call, not per second. With force 30 and max_speed 100 it runs 30, 40, 50,
  // as the floor lifts the first 10 to 30. The floor is applied last, so a force above max_speed
  // wins here, while in HomingStep max_speed wins.
  speed = std::max(std::min(speed + settings.force / 3.0f, settings.maxSpeed), settings.force);
  // For each unit forward along its local z the missile moves two along its local -y.
  const Vec3 step = TransformNormal(Vec3(0, -2.0f * dt * speed, dt * speed), world);
  SetPosition(Position() + step);
  return waitTimer.IsExpired();
}

bool CMissileOBehavior::HomingStep(float dt) {
  const Vec3 before = Position();
  // Local +z turned by the rotation: the matrix's third row.
  const Vec3 f = UnitOr(Vec3(world._31, world._32, world._33), Vec3(0, 0, 1));
  const Vec3 t = UnitOr(targetPoint - before, f);
  const float a = std::acos(std::clamp(f.Dot(t), -1.0f, 1.0f)) - kEpsilon;
  const float limit = std::min(a, kTurnLimit);
  // At no angle the fraction is the plain dt (the limit is the angle itself).
  const float fraction = (a > 0 ? limit / a : 1.0f) * dt;
  // Both rotations are built from directions alone, so any roll in the old matrix is dropped.
  const D3DXQUATERNION q1 = FromForward(f), q2 = FromForward(t);
  D3DXQUATERNION q;
  D3DXQuaternionSlerp(&q, &q1, &q2, fraction);
  D3DXMATRIX r;
  D3DXMatrixRotationQuaternion(&r, &q);
  // The rotation matrix has no translation, so the position is put back before it replaces world.
  r._41 = before.x, r._42 = before.y, r._43 = before.z;
  world = r;
  speed = std::min(std::max(speed + settings.force, settings.force), settings.maxSpeed);
  SetPosition(before + Vec3(world._31, world._32, world._33) * (dt * speed));
  // The distance is taken from the point before this step, while Explode uses the position after
  // it.
  return targetPoint.Distance(before) < settings.explodeRadius;
}

void CMissileOBehavior::Explode() {
  state = Exploded;
  const Vec3 p = Position();
  const D3DXVECTOR3 at(p.x, p.y, p.z);
  // The damage as whole points, held in range whatever the behavior's file gave.
  AddExplosion(at, settings.explodeRadius, SaturatingInt32(settings.explodeDamage), 0.5f, -1, 0xFFFFFFFFu, 0, 1, 0.0f);
  StartBigExplosion(at);
}

bool CMissileOBehavior::Update() {
  const GameClock* clock = GetGameClock();
  const float dt = clock->frameDelta;
  if (lifeTimer.active && lifeTimer.updateOnQuery) lifeTimer.Update();
  if (targetMode == FollowEntity) {
    // Looked up by its index each step: an entity removed meanwhile is not followed.
    ResolveTarget();
    // When the entity or its person is gone, the last known point stays and the missile flies on
    // to it.
    if (const Person* p = targetEntity ? targetEntity->GetPers() : nullptr) targetPoint = Vec3(p->position);
  }
  const Vec3 before = Position();
  if (state == New) {
    // The timers start again on the first Update, so time between construction and that frame does
    // not count. The switch below then runs the launch step in the same frame.
    StartTimer(lifeTimer, settings.lifeTime, clock->current);
    StartTimer(waitTimer, settings.wait, clock->current);
    launchValue = 10;
    state = Launch;
    NoteBehaviourStarted("missile", settings.mesh.empty() ? std::string("missile") : settings.mesh);
  }
  bool exploded = false;
  switch (state) {
    case Launch:
      if (LaunchStep(dt)) state = Homing;
      break;
    case Homing:
      if (HomingStep(dt)) Explode(), exploded = true;
      break;
    case Exploded: return true;
    default: break;
  }
  if (!exploded) {
    // Testing the whole path, not just its end, keeps a fast missile from passing through
    // something thin between two frames. A missile that did not move has no direction to cast
    // along.
    const Vec3 path = Position() - before;
    const float length = path.Length();
    NxRaycastHit hit;
    if (length > 0 && RayCastClosest(before, path * (1.0f / length), length, hit, kPathGroups, NX_ALL_SHAPES)) {
      // The impact point is scaled by 100 into the missile's own units, so 1.5 becomes 150. Moving
      // there first puts the explosion at the point of impact.
      SetPosition(Vec3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z) * 100.0f);
      Explode();
    }
  }
  if (meshModel != -1) {
    ModelDrawRequest request;
    request.modelIndex = meshModel;
    request.world = world;
    ModelDrawQueue().push_back(request);
  }
  // Looked up by name each frame, so no pointer is kept to an emitter that may have been removed.
  if (ParticleEmitter* e = g_Game.particleEmitters ? g_Game.particleEmitters->Find(emitterName) : nullptr) {
    const Vec3 p = Position();
    e->active = 1;
    e->globalPos = D3DXVECTOR3(p.x, p.y, p.z);
    e->dir = D3DXVECTOR3(0, 1, 0);
  }
  // Keeps a missile that exploded in this frame from doing so again when its life ends in the same
  // frame.
  if (state == Exploded || !lifeTimer.active) return false;
  if (lifeTimer.IsExpired()) Explode();
  return false;
}

void CMissileOBehavior::Relink(CObjectBehaviorManager* owner) {
  // Set first, because ResolveTarget reaches the entities through the manager.
  manager = owner;
  if (loadedCounter >= 0) emitterCounter = loadedCounter;
  meshModel = SafeDataPath(settings.mesh) ? LoadMeshSlotEx(settings.mesh.c_str(), 0) : -1;
  ResolveTarget();
}

// Read takes the fields back in this same order and with the same types, so a new field has to go
// into both at the same place.
void CMissileOBehavior::Write(BehaviorWriter& out) const {
  CObjectBehavior::Write(out);
  out.F32(launchValue), out.F32(speed), out.Timer(waitTimer), out.Timer(lifeTimer);
  out.I32(targetIndex), out.Bool(targetIsPlayer), out.V3(targetPoint);
  out.F32(settings.wait), out.F32(settings.lifeTime), out.F32(settings.maxSpeed), out.F32(settings.force);
  out.F32(settings.explodeRadius), out.F32(settings.explodeForce), out.F32(settings.explodeDamage);
  out.Str(settings.mesh);
  out.I32(state), out.I32(targetMode), out.I32(emitterCounter), out.Str(emitterName);
}

void CMissileOBehavior::Read(BehaviorReader& in) {
  CObjectBehavior::Read(in);
  // The comma operator works from left to right, so the values are read in the order written.
  launchValue = in.F32(), speed = in.F32(), waitTimer = in.Timer(), lifeTimer = in.Timer();
  targetIndex = in.I32(), targetIsPlayer = in.Bool(), targetPoint = in.V3();
  settings.wait = in.F32(), settings.lifeTime = in.F32(), settings.maxSpeed = in.F32(), settings.force = in.F32();
  settings.explodeRadius = in.F32(), settings.explodeForce = in.F32(), settings.explodeDamage = in.F32();
  settings.mesh = in.Str();
  state = in.Range(New, Exploded, "a missile's state");
  targetMode = in.Range(FollowEntity, Loaded, "a missile's target mode");
  // Held apart from the shared counter until Relink, so a load that is given up does not disturb
  // the naming of new missiles.
  loadedCounter = in.Range(0, INT32_MAX, "the missile counter");
  emitterName = in.Str();
}
