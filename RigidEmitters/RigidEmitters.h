#pragma once
// Rigid emitters throw solid debris: small models that fly as physics bodies,
// tumble, trail particle emitters for a while and vanish after their life
// time. Each kind is a named description read at level load from the text
// files of "scripts/particles"; a start queues particle orders, which the
// factory turns into particles a few per frame.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Control/EntityMgr.h"
#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

constexpr const char* RIGID_EMITTERS_FOLDER = "scripts/particles";
constexpr int RIGID_SPAWN_BUDGET = 5;  // particles per start and frame
constexpr int RIGID_FRAME_LIMIT = 10;  // no further start is served once more were made
constexpr int RIGID_MAX_TOTAL_NUM = 1000;  // the most particles one "total_num" may ask for

struct Model;

struct RigidEmitterDesc {
  std::string name;
  std::map<uint8_t, int32_t> meshes;                 // mesh index -> model index
  std::map<uint8_t, std::vector<int32_t>> emitters;  // mesh index -> emitter instances
  uint32_t total_num = 0;
  float life_time = 0, emitter_life_time = 0, velocity_life_time = 0;
  D3DXVECTOR3 position{0, 0, 0}, velocity{0, 0, 0}, rnd_velocity{0, 0, 0}, rnd_avelocity{0, 0, 0};
  D3DXVECTOR3 gravity{0, 0, 0}, min_scale{1, 1, 1}, max_scale{1, 1, 1};
  uint32_t rnd_type = 0;
  float velocity_len = 1.0f;
  uint8_t collision_type = 0;
};

class RigidParticle : public DrawableEntity {
 public:
  RigidParticle(const RigidEmitterDesc& d, const std::vector<int32_t>& emitters, int32_t model, const D3DXVECTOR3& p,
                const D3DXVECTOR3& v);
  ~RigidParticle() override;
  RigidParticle(const RigidParticle&) = delete;
  RigidParticle& operator=(const RigidParticle&) = delete;
  void Draw(float dt) override;

  NxActor* actor = nullptr;
  float gate = 1.0f;
  D3DXVECTOR3 gravity{0, 0, 0};
  D3DXVECTOR3 scale{1, 1, 1};
  std::vector<int32_t> emitters;
  int32_t model = -1;
  float lifeTime = 0, emitterLifeTime = 0, velocityLifeTime = 0;
  float age = 0;
  // The linear velocity the body was given (world units per second).
  D3DXVECTOR3 startVelocity{0, 0, 0};
};

class RigidEmittersFactory : public UpdatableEntity {
 public:
  struct Order {
    RigidEmitterDesc desc;
    std::vector<int32_t> emitters;
    int32_t model = -1;
    D3DXVECTOR3 position, velocity;
  };
  struct PendingSpawn {
    std::vector<Order> orders;
    int budget = RIGID_SPAWN_BUDGET;
  };

  // Reads every description file of `folder`.
  explicit RigidEmittersFactory(const char* folder = RIGID_EMITTERS_FOLDER);
  // Deletes the live particles too: they hold physics bodies and are enrolled as drawables.
  ~RigidEmittersFactory() override;
  RigidEmittersFactory(const RigidEmittersFactory&) = delete;
  RigidEmittersFactory& operator=(const RigidEmittersFactory&) = delete;

  void LoadDescFile(const std::string& path);
  // Keeps a description under its name unless the name is empty, already known
  // or its total_num is 0; false when it was dropped.
  bool AddDesc(const RigidEmitterDesc& desc);
  void StartEmitter(const std::string& name, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity);
  void Update(float dt) override;
  void DeleteAllParticles();

  const std::map<std::string, RigidEmitterDesc>& Descs() const { return descs_; }
  const std::list<RigidParticle*>& Particles() const { return particles_; }
  const std::list<PendingSpawn>& Pending() const { return pending_; }

 private:
  std::map<std::string, RigidEmitterDesc> descs_;
  std::list<RigidParticle*> particles_;
  std::list<PendingSpawn> pending_;
};

// The pose a particle's model is drawn at: the body's pose with the model's
// pivot (turned by the body's rotation) taken off its position, so the model
// turns about its pivot. Without a model the pose itself.
NxMat34 PivotedPose(const NxMat34& pose, const Model* model);

// The level's factory (null between levels).
extern RigidEmittersFactory* g_RigidEmitters;
void CreateRigidEmitters();
void ReleaseRigidEmitters();
// The services entries of the rigid emitters.
void WireRigidEmitterServices();
