#pragma once
// The level's named particle emitters: the scripts and the damage zones make
// them from ".emt" files under names of their own, bind them to a placed model,
// a placed tool or a person, switch them on and off and change their particle
// size, life, alpha, volume and direction. Each one owns an engine emitter
// instance (Effects/Emitters.h) and, every frame while it is on, writes its own
// settings into that instance and steps it. The factory owns them all; the game
// manager makes it at level load and releases it with the level, and it is
// saved with a game into the ".pesav" file.
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "Control/EntityMgr.h"
#include "Platform/D3DXMath.h"

// Owner kinds of a bound emitter.
enum EmitterOwnerKind : int32_t { kOwnerNone = -1, kOwnerNakModel = 1, kOwnerPlacedTool = 2, kOwnerPerson = 3 };

// Seconds an emitter that detached itself stays in the map before it goes.
constexpr float kUnboundLingerSeconds = 10.0f;

struct ParticleEmitter {
  // The fields are saved in this order (ParticleEmittersSave.cpp).
  std::string fileName;
  int32_t emitterIndex = -1;
  int32_t ownerKind = kOwnerNone;
  int32_t ownerIndex = -1;
  uint8_t active = 0;
  D3DXVECTOR3 relPos{0, 0, 0};
  D3DXVECTOR3 dir{0, 1, 0};
  float particleSize = 0;
  D3DXVECTOR3 volumeSize{0, 0, 0};
  float particleLifeTime = 0;  // ticks
  uint8_t onlyPosUpdate = 0;
  uint8_t unbound = 0;
  float unboundTime = 0;
  float startAlpha = 0, endAlpha = 0;  // 0 to 255
  D3DXVECTOR3 globalPos{0, 0, 0};
  uint32_t reserved = 0;
  D3DXVECTOR3 initialVelocity{0, 0, 0};
  float autoUnbindTime = 0;  // seconds of active time; 0 never
  float activeTime = 0;

  ParticleEmitter() = default;
  // Takes the instance's particle size, spread, life, alphas and velocity.
  ParticleEmitter(const std::string& file, int32_t index);
  // Switches the owned instance off.
  ~ParticleEmitter();
  ParticleEmitter(const ParticleEmitter&) = delete;
  ParticleEmitter& operator=(const ParticleEmitter&) = delete;

  // Binds to an owner (kind 1 placed model, 2 placed tool, 3 person) and sets
  // `active` to the given byte; the owner's index, or -1 for an owner that does
  // not exist (nothing changes then).
  int32_t Attach(int32_t kind, int32_t index, uint8_t activeByte);
  void Update(float dt);
  // Sets the finished byte of the owned instance.
  void FinishInstance() const;
};

class ParticleEmittersFactory : public UpdatableEntity {
 public:
  ParticleEmittersFactory();
  ~ParticleEmittersFactory() override;
  ParticleEmittersFactory(const ParticleEmittersFactory&) = delete;
  ParticleEmittersFactory& operator=(const ParticleEmittersFactory&) = delete;

  void Update(float dt) override;

  bool CreateEmitter(const std::string& name, const std::string& fileName);
  bool BindEmitterToObject(const std::string& name, int32_t kind, int32_t index);
  // Forgets the emitter at once (the name is free again); its instance is
  // marked dead.
  bool RemoveEmitter(const std::string& name);
  void RemoveAllEmitters();

  // The emitter of a name, or null for an empty or unknown name.
  ParticleEmitter* Find(const std::string& name);
  using EmitterMap = std::map<std::string, std::unique_ptr<ParticleEmitter>>;
  const EmitterMap& Emitters() const { return emitters_; }

  // The ".pesav" file of a saved game: false when it cannot be written or read
  // (a refused file leaves the factory empty).
  bool Save(std::ostream& out) const;
  bool Load(std::istream& in);

 private:
  EmitterMap::iterator Retire(EmitterMap::iterator it);
  EmitterMap emitters_;
};

// Loads an ".emt" file as a new engine instance (load kind 0), or logs
// "don't create emitter [file]" and gives -1.
int32_t LoadScriptEmitterInstance(const std::string& fileName);

// Sets the effects group's script-emitter entries (the factory of the current
// level, the ".pesav" pair, the game manager's create and release).
void WireScriptEmitterServices();
