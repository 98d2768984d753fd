// The rigid emitter factory, its descriptions and its debris particles.
#include "RigidEmitters/RigidEmitters.h"

#include <cmath>

#include "Boxes/ConfigUtils.h"
#include "Effects/Emitters.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Conversions.h"
#include "Misc/LogMgr.h"
#include "Misc/MathUtils.h"
#include "Misc/SettingsNumber.h"
#include "Misc/Services.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysicsLevel/PhysXUtils.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "persons/Model.h"
#include "PersonsWorld/StuckRigidParticles.h"

// Turns named debris descriptions into short-lived physics bodies that draw a model and trail
// particle bursts. A start copies its description into orders, one per particle and mesh. Update
// ages and removes the live particles first, then makes new ones from the orders, so a particle
// made there is first aged in the next call. Physics works at one hundredth of world units, so
// values are scaled on the way into and out of PhysX. The other modules reach the factory through
// service entries that look at this pointer at call time, and the factory should be released while
// the physics scene still exists.
RigidEmittersFactory* g_RigidEmitters = nullptr;

namespace {


// "x;y;z": exactly three tokens, else zero; a refused number is 0.
D3DXVECTOR3 ParseVector(const std::vector<std::string>& t, const std::string& file, const std::string& key) {
  if (t.size() != 3) return D3DXVECTOR3(0, 0, 0);
  const auto n = [&](const std::string& v) { return SettingsNumber(v, 0.0f, -1.0e6f, 1.0e6f, file, key); };
  return D3DXVECTOR3(n(t[0]), n(t[1]), n(t[2]));
}

// Applies one key of a description section to d. Keys that match no branch are ignored, and an
// empty value leaves the field's default in place, so a section without "total_num" keeps 0 and is
// refused later by AddDesc.
void HandleKey(RigidEmitterDesc& d, const std::string& file, const std::string& key,
               const std::vector<std::string>& t) {
  if (t.empty() || t[0].empty()) return;
  const std::string& v = t[0];
  if (key == "mesh" || key == "emitter") {
    // A line without its file token is skipped.
    if (t.size() < 2) return;
    // 255 doubles as the mark for an unreadable index, so slot 255 cannot be named this way. Other
    // numbers keep their low byte: 257 lands in slot 1.
    const int32_t index = ToIntDef(v, 255);
    if (index == 255) return;
    const uint8_t slot = uint8_t(index & 0xFF);
    if (key == "mesh") {
      const int32_t model = LoadMeshSlot(t[1].c_str(), 0, 0);
      // A slot holds one model, so a later mesh for the same slot replaces it, whereas emitters
      // for a slot accumulate in a list. A failed load leaves the slot as it was.
      if (model >= 0) d.meshes[slot] = model;
    } else {
      const int32_t emitter = LoadEmitter(t[1].c_str(), 0);
      if (emitter >= 0) d.emitters[slot].push_back(emitter);
    }
  } else if (key == "total_num") {
    // Each particle of a burst is an order kept until it is made: a count is bounded.
    d.total_num = uint32_t(std::lround(SettingsNumber(v, 0.0f, 0.0f, float(RIGID_MAX_TOTAL_NUM), file, key)));
  } else if (key == "life_time") {
    d.life_time = SettingsNumber(v, 0.0f, 0.0f, 3600.0f, file, key);
  } else if (key == "emitter_life_time") {
    d.emitter_life_time = SettingsNumber(v, 0.0f, 0.0f, 3600.0f, file, key);
  } else if (key == "velocity_life_time") {
    d.velocity_life_time = SettingsNumber(v, 0.0f, 0.0f, 3600.0f, file, key);
  } else if (key == "rnd_type") {
    d.rnd_type = ToUIntDef(v, 0);
    if (d.rnd_type > 1) d.rnd_type = 0;
  } else if (key == "velocity_len") {
    d.velocity_len = SettingsNumber(v, 1.0f, 0.0f, 1.0e6f, file, key);
  } else if (key == "position") {
    d.position = ParseVector(t, file, key);
  } else if (key == "velocity") {
    d.velocity = ParseVector(t, file, key);
  } else if (key == "rnd_velocity") {
    d.rnd_velocity = ParseVector(t, file, key);
  } else if (key == "rnd_avelocity") {
    d.rnd_avelocity = ParseVector(t, file, key);
  } else if (key == "gravity") {
    d.gravity = ParseVector(t, file, key);
  } else if (key == "min_scale") {
    d.min_scale = ParseVector(t, file, key);
  } else if (key == "max_scale") {
    d.max_scale = ParseVector(t, file, key);
  } else if (key == "collision_type") {
    // The number as written ("0" is group 18), not its first character's code.
    d.collision_type = uint8_t(ToIntDef(v, 0) & 0xFF);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// RigidParticle
// ---------------------------------------------------------------------------
RigidParticle::RigidParticle(const RigidEmitterDesc& d, const std::vector<int32_t>& list, int32_t m,
                             const D3DXVECTOR3& p, const D3DXVECTOR3& v)
    : gravity(d.gravity), emitters(list), model(m), age(d.life_time) {
  // The early returns below leave actor null and lifeTime 0 while age already holds life_time. A
  // particle that could not be built therefore meets age >= lifeTime and is deleted by the next
  // Update.
  if (emitters.empty() && model == -1) return;
  if (model < 0 || model >= MODEL_TABLE_SIZE || !g_Physics || !g_Physics->m_scene) return;
  D3DXVECTOR3 dir;
  // Only the direction of the start velocity is used; its length is dropped and velocity_len takes
  // its place. A zero vector stays zero.
  D3DXVec3Normalize(&dir, &v);
  const auto r = [] { return float(ms_rand()) / 32767.0f; };
  // Each axis draws its own random number, so debris can be stretched unevenly. With min 1 and max
  // 3, a draw of 0.25 gives 1.5.
  scale = D3DXVECTOR3(d.min_scale.x + r() * (d.max_scale.x - d.min_scale.x),
                      d.min_scale.y + r() * (d.max_scale.y - d.min_scale.y),
                      d.min_scale.z + r() * (d.max_scale.z - d.min_scale.z));
  NxActorDesc desc;
  NxBodyDesc body;
  if (!CreateShapeDescsFromColliders(model, scale, desc) || !body.isValid()) return;
  // The body description is a local that desc only points to, so it has to live until createActor
  // has run.
  desc.body = &body;
  // A placeholder: PhysX refuses a dynamic actor with solid shapes that has neither density nor
  // mass. The real mass is set after creation.
  desc.density = 0.0001f;
  // World units to physics units: a start at x = 200 with an offset of 50 becomes 2.5.
  const D3DXVECTOR3 at = (p + d.position) * 0.01f;
  desc.globalPose.t = NxVec3(at.x, at.y, at.z);
  if (!desc.isValid()) return;
  actor = g_Physics->m_scene->createActor(desc);
  if (!actor) return;
  actor->setName("particle");
  actor->userData = nullptr;
  const Model* record = GetModel(model);
  // Density 0 makes PhysX scale the shapes' mass to the given total, here the model's mass, or 1
  // when the record is missing or has none.
  actor->updateMassFromShapes(0, record && record->mass > 0 ? record->mass : 1.0f);
  // A model can yield several shapes, and the collision group belongs to the shape, not the actor,
  // so each one is set.
  for (NxU32 i = 0; i < actor->getNbShapes(); ++i) actor->getShapes()[i]->setGroup(d.collision_type ? 2 : 18);
  const bool hasDirection = D3DXVec3LengthSq(&v) > 0;
  D3DXVECTOR3 lin;
  // Type 1 turns the start direction itself, using only the x and z spreads; rnd_velocity.y has no
  // part in it. It needs a direction to turn, so a zero start velocity takes the other branch.
  if (d.rnd_type == 1 && hasDirection) {
    Vec3 turned;
    BasisFromNormal(Vec3(dir), Centred() * d.rnd_velocity.x, Centred() * d.rnd_velocity.z, turned);
    lin = D3DXVECTOR3(turned) * d.velocity_len + d.velocity;
  } else {
    // Without a start direction the spread is taken per axis.
    lin = D3DXVECTOR3(Centred() * d.rnd_velocity.x, Centred() * d.rnd_velocity.y, Centred() * d.rnd_velocity.z) +
          dir * d.velocity_len + d.velocity;
  }
  const D3DXVECTOR3 ang(Centred() * d.rnd_avelocity.x, Centred() * d.rnd_avelocity.y, Centred() * d.rnd_avelocity.z);
  startVelocity = lin;
  // NX_VELOCITY_CHANGE adds the velocity directly, whatever the mass. With direction (0,1,0),
  // velocity_len 300, velocity (0,50,0) and no spread, lin is (0,350,0) and the body gains 3.5
  // upwards.
  actor->addForce(NxVec3(lin.x, lin.y, lin.z) * 0.01f, NX_VELOCITY_CHANGE, true);
  actor->addTorque(NxVec3(ang.x, ang.y, ang.z) * 0.01f, NX_VELOCITY_CHANGE, true);
  lifeTime = d.life_time;
  emitterLifeTime = d.emitter_life_time;
  velocityLifeTime = d.velocity_life_time;
  // Reached only with a complete body; this replaces the expired age set in the initialiser list.
  age = 0;
}

RigidParticle::~RigidParticle() {
  // The scene owns the actor's memory, so it is released through the scene and never deleted here.
  // Without a scene there is nothing left to release it through.
  if (actor && g_Physics && g_Physics->m_scene) g_Physics->m_scene->releaseActor(*actor);
  actor = nullptr;
}

NxMat34 PivotedPose(const NxMat34& pose, const Model* m) {
  // Scaled, then moved by minus the pivot, then turned and placed: the pivot
  // turned by the body's rotation comes off the body's position.
  NxMat34 out = pose;
  // With no rotation and a pivot of (0,100,0), the position drops by 1 physics unit. The rotation
  // itself is unchanged.
  if (m) out.t -= pose.M * NxVec3(m->pivot.x, m->pivot.y, m->pivot.z) * 0.01f;
  return out;
}

void RigidParticle::Draw(float) {
  if (model == -1 || !actor) return;
  const NxVec3 t = actor->getGlobalPosition();
  const D3DXVECTOR3 p(t.x * 100.0f, t.y * 100.0f, t.z * 100.0f);
  // A fixed box of 25 world units to each side, independent of the model's size and scale.
  const float bounds[6] = {p.x - 25, p.y - 25, p.z - 25, p.x + 25, p.y + 25, p.z + 25};
  DrawModelAtActorPose(model, scale, PivotedPose(actor->getGlobalPose(), GetModel(model)), bounds);
  // The trail can end before the debris does: the model is drawn above this test until the
  // particle is removed.
  if (emitters.empty() || age > emitterLifeTime) return;
  D3DXVECTOR3 dir(0, 1, 0);
  // While young, the trail follows the body's current motion; later it uses the fixed upward axis.
  // A body at rest gives a zero direction.
  if (age <= velocityLifeTime) {
    const NxVec3 lv = actor->getLinearVelocity();
    D3DXVECTOR3 v(lv.x, lv.y, lv.z);
    D3DXVec3Normalize(&dir, &v);
  }
  for (int32_t index : emitters) {
    EmitterInstance* e = GetEmitter(index);
    if (!e) continue;
    // The instances come from the description and are shared by its particles, so the velocity is
    // set just before each burst. The minus sign sends the trail backwards: flying along +x with
    // Speed 50 gives (-50,0,0).
    e->setVec3(emt::Velocity, -dir * e->f32(emt::Speed));
    FireEmitterBurst(index, p);
    e->setU8(emt::Finished, 1);
  }
}

// ---------------------------------------------------------------------------
// RigidEmittersFactory
// ---------------------------------------------------------------------------
RigidEmittersFactory::RigidEmittersFactory(const char* folder) {
  LOG_MSG(1, "Creating RigidEmittersFactory");
  ClearStuckRigidParticles();
  LOG_MSG(1, "loadRigidEmittersInfo");
  std::vector<std::string> paths, names;
  if (ConfigUtils::ListDirectory(folder, paths, names) > 0)
    for (const std::string& path : paths) LoadDescFile(path);
  LOG_MSG(1, "loadRigidEmittersInfo end");
}

RigidEmittersFactory::~RigidEmittersFactory() {
  LOG_MSG(1, "Destroying RigidEmittersFactory");
  ClearStuckRigidParticles();
  pending_.clear();
  DeleteAllParticles();
  descs_.clear();
}

void RigidEmittersFactory::LoadDescFile(const std::string& path) {
  IniSectionMap ini;
  ConfigUtils::LoadIni(ini, path, "\t:=", true);
  for (const auto& [name, section] : ini) {
    // The first description of a name wins, across files too. Testing here also avoids loading
    // meshes and emitters for one that would be dropped.
    if (name.empty() || descs_.count(name)) continue;
    RigidEmitterDesc d;
    d.name = name;
    for (const auto& [key, value] : section) {
      std::vector<std::string> tokens;
      ConfigUtils::SplitList(key, value, tokens);
      HandleKey(d, path, key, tokens);
    }
    AddDesc(d);
  }
}

bool RigidEmittersFactory::AddDesc(const RigidEmitterDesc& d) {
  if (d.name.empty() || d.total_num == 0 || descs_.count(d.name)) return false;
  descs_[d.name] = d;
  return true;
}

void RigidEmittersFactory::StartEmitter(const std::string& name, const D3DXVECTOR3& position,
                                        const D3DXVECTOR3& velocity) {
  const auto it = descs_.find(name);
  if (name.empty() || it == descs_.end()) return;
  const RigidEmitterDesc& d = it->second;
  NoteBehaviourStarted("effect", name);
  PendingSpawn spawn;
  // Every mesh slot gets total_num particles: 3 with two meshes queues 6 orders. Emitters in a
  // slot without a mesh are never used, since the loop walks the meshes.
  for (uint32_t i = 0; i < d.total_num; ++i) {
    for (const auto& [index, model] : d.meshes) {
      const auto e = d.emitters.find(index);
      spawn.orders.push_back(
          Order{d, e == d.emitters.end() ? std::vector<int32_t>() : e->second, model, position, velocity});
    }
  }
  if (!spawn.orders.empty()) pending_.push_back(std::move(spawn));
}

void RigidEmittersFactory::Update(float dt) {
  for (RigidParticle* p : particles_) p->age += dt;
  for (auto it = particles_.begin(); it != particles_.end();) {
    // With a life time of 0 a particle lasts only until the next Update.
    if ((*it)->age >= (*it)->lifeTime) {
      delete *it;
      it = particles_.erase(it);
    } else {
      ++it;
    }
  }
  int made = 0;
  for (PendingSpawn& s : pending_) {
    if (s.orders.empty()) continue;
    // Tested between starts, not within one: three full starts of 5 are all served, since 10 is
    // not above 10, and the fourth waits. Older starts come first.
    if (made > RIGID_FRAME_LIMIT) break;
    int n = 0;
    while (n < s.budget && !s.orders.empty()) {
      // Orders are taken from the back, which is cheap for a vector. The reference is dead after
      // pop_back, so the particle is built first.
      const Order& o = s.orders.back();
      particles_.push_back(new RigidParticle(o.desc, o.emitters, o.model, o.position, o.velocity));
      s.orders.pop_back();
      ++n;
    }
    made += n;
  }
  pending_.remove_if([](const PendingSpawn& s) { return s.orders.empty(); });
}

// Removes live particles only. Queued orders stay and still produce debris in later updates; the
// destructor clears them separately.
void RigidEmittersFactory::DeleteAllParticles() {
  for (RigidParticle* p : particles_) delete p;
  particles_.clear();
}

void CreateRigidEmitters() {
  // The old factory goes first, so its particles give up their bodies before new descriptions are
  // read.
  delete g_RigidEmitters;
  g_RigidEmitters = new RigidEmittersFactory();
}

void ReleaseRigidEmitters() {
  delete g_RigidEmitters;
  g_RigidEmitters = nullptr;
}

void WireRigidEmitterServices() {
  SetService(g_App.effects.createRigidEmitters, CreateRigidEmitters);
  SetService(g_App.effects.releaseRigidEmitters, ReleaseRigidEmitters);
  SetService(g_App.effects.deleteAllRigidParticles, [] {
    if (g_RigidEmitters) g_RigidEmitters->DeleteAllParticles();
  });
  SetService(g_App.effects.startRigidEmitter,
             [](const std::string& name, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) {
               if (g_RigidEmitters) g_RigidEmitters->StartEmitter(name, position, velocity);
             });
  // A broken object's debris: the description named after its material.
  SetService(g_App.effects.startMaterialEmitter,
             [](int32_t material, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) {
               // Material 3 starts "material3"; a material without a description of that name is
               // ignored by StartEmitter.
               if (g_RigidEmitters)
                 g_RigidEmitters->StartEmitter("material" + std::to_string(material), position, velocity);
             });
}
