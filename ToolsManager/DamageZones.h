#pragma once
// Damage zones: a sphere of poison gas or radiation that a level script makes
// for a limited time. It shows a named particle emitter over the sphere, tells
// every frame whether the main hero stands inside, and goes with its emitter
// when its time is up. The gas and the radiation hurt a hero inside: the
// zone's value in hit points a second of its time, as zone damage that no
// armour stops.
#include <cstdint>
#include <list>
#include <string>

#include "Control/EntityMgr.h"
#include "Platform/D3DXMath.h"

enum DamageZoneKind : int32_t { kPoisonGasZone = 0, kRadiationZone = 2 };

class DamageZone : public SelfRemovableEntity, public UpdatableEntity {
 public:
  DamageZone(int32_t kind, const D3DXVECTOR3& centre, float radius, float time, float value);
  // Removes the zone's emitters.
  ~DamageZone() override;
  DamageZone(const DamageZone&) = delete;
  DamageZone& operator=(const DamageZone&) = delete;

  // The game clock's frame time runs the zone's time out and, while the hero
  // is inside, takes value x frame time of his health.
  void Update(float dt) override;
  bool IsFinished() override { return timeLeft <= 0.0f; }
  bool AddEmitterName(const std::string& name);

  int32_t kind;
  uint8_t active = 0;  // set once the zone is complete
  D3DXVECTOR3 centre;
  float radius, radiusSquared;
  float value;
  float timeLeft;
  std::list<std::string> emitterNames;
  bool heroInside = false;  // the main hero stood inside at the last update
};

// The damage kind of the level's zones (it bypasses armour).
constexpr int kZoneDamageKind = 6;

class PoisonGasZone : public DamageZone {
 public:
  PoisonGasZone(const D3DXVECTOR3& centre, float radius, float time, float value)
      : DamageZone(kPoisonGasZone, centre, radius, time, value) {}
};

class RadiationZone : public DamageZone {
 public:
  RadiationZone(const D3DXVECTOR3& centre, float radius, float time, float value)
      : DamageZone(kRadiationZone, centre, radius, time, value) {}
};

// The script call: a zone of the kind with an emitter named the prefix and the
// level's running number, made from the emitter file, over the sphere. The
// zone is null when no level runs (nothing would ever delete it).
DamageZone* CreateDamageZone(int32_t kind, const D3DXVECTOR3& centre, float radius, float time, float value,
                             const std::string& prefix, const std::string& emitterFile);

// Sets the tools group's damage-zone entry.
void WireToolsManagerServices();
