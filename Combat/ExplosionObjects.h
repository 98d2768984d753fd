#pragma once
// Explosion objects: growing spheres that live a few seconds. While one grows
// it plays its sounds and starts its effects once, and every frame hurts and
// pushes what lies in its front (the shell between its radius and the radius
// less the front size): ragdoll persons, placed models, vehicles, crack pieces
// and the player. The mad-wave kind only reaches the persons inside the view
// pyramid of its first frame. The numbers of each type come from
// "scripts/Explosions/settings.xml".
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

constexpr int EXPLOSION_QUERY_SHAPES = 5000;
constexpr const char* EXPLOSION_SETTINGS_FILE = "scripts/Explosions/settings.xml";

struct ExplosionSettings {
  float maxHpDamage = 0, maxImpulse = 0, scaleSpeed = 0, lifeTime = 0, frontSize = 0;
  std::vector<std::string> sounds, physXParticles, emitters;
};

class CExplosion {
 public:
  CExplosion(const D3DXVECTOR3& center, const std::string& name);
  virtual ~CExplosion() = default;
  virtual void Update(float dt) = 0;
  virtual bool IsFinished() = 0;
  // Prunes the shape array in place (null: no shape).
  virtual void FilterShapes(NxShape** shapes) = 0;

  D3DXVECTOR3 center;
  float maxHpDamage = 0, maxImpulse = 0, scaleSpeed = 0;
  float timeLeft = 0;
  float frontSize = 0;
  std::vector<std::string> sounds, physXParticles, emitters;
  std::string name;
  float lifeTime = 0;
  uint8_t soundsPlayed = 0;
  uint8_t effectsStarted = 0;
};

class CSphericalExplosion : public CExplosion {
 public:
  // `owner` is the person index of the entity that set it off, -1 for none.
  CSphericalExplosion(const D3DXVECTOR3& center, const std::string& name, int32_t owner);
  void Update(float dt) override;
  bool IsFinished() override { return timeLeft <= 0; }
  void FilterShapes(NxShape**) override {}

  // The falloff of damage and impulse per second at a point, times dt; 0 when
  // the final radius is 0.
  float DamageAt(const D3DXVECTOR3& p, float dt) const;
  float ImpulseAt(const D3DXVECTOR3& p, float dt) const;

  uint8_t affectsPlayer = 1;
  float radius = 1.0f;
  uint8_t affectsRagdollPersons = 1;
  uint8_t affectsLevelObjects = 1;
  uint8_t affectsCrackPieces = 1;
  uint8_t affectsVehicles = 1;
  int32_t owner = -1;
  uint8_t drawSphere = 0;
  int32_t sphereModel = -1;

 protected:
  D3DXVECTOR3 DirectionTo(const D3DXVECTOR3& p) const;
  // A line-of-sight ray from near the centre toward q: the shape hit or null,
  // the hit point in world units.
  NxShape* SightRay(const D3DXVECTOR3& q, D3DXVECTOR3* hitPoint) const;
  bool ActorExposed(NxActor* actor, D3DXVECTOR3* point) const;
  void Push(NxActor& actor, const D3DXVECTOR3& p, float dt, bool test) const;
  void HitLevelObject(int32_t index, NxActor& actor, const D3DXVECTOR3& point, float dt);
  void HitVehicle(int32_t index, NxActor& actor, const D3DXVECTOR3& point, float dt);
  bool FindVisibleBones(int32_t person, std::vector<NxActor*>& bones, float& total) const;
  void HitRagdollPerson(int32_t person, const std::vector<NxActor*>& bones, float total, float dt);
  bool IsPlayerExposed() const;
  void DamagePlayer(float dt);
  void PlaySounds();
  void StartEffects();
};

class CMadWaveExplosion : public CSphericalExplosion {
 public:
  CMadWaveExplosion(const D3DXVECTOR3& center, const std::string& name, int32_t owner);
  void Update(float dt) override;
  void FilterShapes(NxShape** shapes) override;

  uint8_t volumeBuilt = 0;
  NxPlane viewPlanes[5];

 private:
  void BuildViewVolume();
};

class ExplosionManager {
 public:
  ~ExplosionManager();
  void LoadSettings();
  void Add(CExplosion* explosion);
  const ExplosionSettings* FindSettings(const std::string& name) const;
  void Update();
  const std::list<std::unique_ptr<CExplosion>>& Explosions() const { return explosions_; }

 private:
  std::list<std::unique_ptr<CExplosion>> explosions_;
  std::map<std::string, ExplosionSettings> settings_;
};

ExplosionManager* GetExplosionManager();
void DestroyExplosionManager();

// The creators' kinds: a spherical explosion (0), a mad wave (1), and the
// multiplayer mad wave of the local (2) or a remote (3) player.
enum ExplosionCreateKind { EXPLOSION_SPHERICAL = 0, EXPLOSION_MAD_WAVE = 1, EXPLOSION_MP_LOCAL = 2, EXPLOSION_MP_REMOTE = 3 };
// Makes an explosion of a type at a point and hands it to the manager; a
// non-finite point is refused. "ZombieGrenade" spares ragdoll persons.
CSphericalExplosion* CreateExplosion(const std::string& type, const D3DXVECTOR3& position, int32_t owner, int kind);
