#pragma once
// The particle emitters' instance table: 4096 slots of 856-byte records. The
// record is the image an emitter file (".emt") and the level's scene carry; the
// particle array and nothing else of the running emitter lives beside it (the
// file's pointer word at offset 328 is never used). The map compiler makes one
// for each smoke light of a scene; loading a map frees them all.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Misc/ByteRecord.h"

constexpr int MAX_EMITTER_INSTANCES = 4096;
constexpr size_t EMITTER_INSTANCE_SIZE = 856;
// The largest particle array an emitter may ask for; a larger capacity counts
// as an allocation that failed.
constexpr uint32_t MAX_EMITTER_PARTICLES = 65536;
// The particles of the whole table; an array that would pass it counts as an
// allocation that failed (a level file cannot make the table take gigabytes).
constexpr size_t MAX_TABLE_PARTICLES = size_t(1) << 22;

// Field offsets of the emitter record.
namespace emt {
constexpr size_t Active = 0, SpawnIntervalBase = 2, StartColour = 4, EndColour = 8, FadeLength = 12,
                 PingPong = 16, ParticleType = 20, Position = 24, Velocity = 36, Acceleration = 48,
                 SizeBase = 60, SizeRateBase = 64, SpawnTimer = 68, FadeOverLife = 72, TextureName = 73,
                 TextureNameSize = 131, TextureHandle = 204, Animated = 208, TextureFrame = 212,
                 TextureFrameRate = 216, VelocitySpread = 224, AccelerationSpread = 236, PositionSpread = 248,
                 RotationY = 260, PerSpawn = 264, Continuous = 268, OnPhaseBase = 272, OffPhaseBase = 276,
                 BurstOn = 280, OnPhaseSpread = 284, OffPhaseSpread = 288, FadeLengthSpread = 292,
                 SpawnIntervalRandom = 296, SizeRandom = 300, SizeRateRandom = 304, Capacity = 308, LifeBase = 316,
                 LifeSpread = 320, Spawned = 324, Wind = 332, OscAmplitude = 336, OscInitialPhase = 348,
                 OscPhase = 360, OscRate = 372, Dead = 384, RandomStartAngle = 385, SpinRate = 388,
                 BurstCountdown = 392, RotationX = 396, RotationZ = 400, SoundOn = 404, SoundFlags = 405,
                 SoundName = 412, SoundNameSize = 128, SoundHandle = 540, FileBoxMin = 544, FileBoxMax = 556,
                 SoundMinDistance = 568, SoundMaxDistance = 572, MotionQuad = 584, AlphaMask = 624,
                 AlphaMaskOverridden = 625, Tinted = 627, Tint1 = 628, Tint2 = 632, Finished = 636, LoadKind = 637,
                 OwnerVisible = 638, AlwaysDraw = 639, OneShot = 640, NoAutoEmission = 641, Speed = 644,
                 SingleBurst = 648, OutOfView = 649, LeftViewTime = 652, LiveBound = 656, ToDraw = 660,
                 VertexBytes = 664, BoxCentre = 796, BoxHalf = 808, BoxRadius = 824, BoxMin = 828, BoxMax = 840,
                 Light = 609, LightColour = 612, LightRadiusBase = 616, LightRadiusSpread = 620,
                 DecelerationBase = 588, DecelerationSpread = 592, SpeedSpread = 596, DriftMode = 600,
                 DriftSpread = 604, ColourScale = 585, DepthSprite = 608, DistortionOnly = 626,
                 DistortionKind = 820;
}  // namespace emt

// One particle of an emitter's array (in memory only).
struct EmitterParticle {
  int32_t life = 0;  // ticks left, 0 = free
  float age = 0;
  uint16_t colour[4] = {};  // 8.8 fixed point: blue, green, red, alpha
  int16_t colourStep[4] = {};
  uint32_t fadeLeft = 0, fadeLength = 0, pingPong = 0, type = 0;
  D3DXVECTOR3 start{0, 0, 0}, velocity{0, 0, 0}, acceleration{0, 0, 0};
  float size = 0, sizeRate = 0, spin = 0, angle = 0;
  D3DXVECTOR3 position{0, 0, 0}, motion{0, 0, 0};
  float distance = 0, speedFactor = 1, deceleration = 0;
  uint8_t driftState = 0;
  D3DXVECTOR3 drift{0, 0, 0};
  float driftTime = 0;
  uint8_t tinted = 0;
  uint32_t tint1 = 0, tint2 = 0;
};

struct EmitterInstance : ByteRecord<EMITTER_INSTANCE_SIZE> {
  std::vector<EmitterParticle> particles;  // the record's capacity at load
  // Run-time switches of the level's triggers (no file carries them): an
  // instance that is off or not alive starts no particles, and the ones it
  // has live on to their end. The placed position is the record's position
  // when it was loaded; a trigger's restart puts the instance back there.
  uint8_t off = 0;
  uint8_t alive = 1;
  D3DXVECTOR3 placedPosition{0, 0, 0};
};

extern std::array<std::unique_ptr<EmitterInstance>, MAX_EMITTER_INSTANCES> EmitterInstances;
// One past the highest index handed out; the per-frame walks stop there.
extern uint32_t EmitterCount;
// The particle tick accumulator and the wind of the frame.
extern float ParticleTickAccumulator;
extern D3DXVECTOR3 ParticleWind;
// "checksmoke", "calcsmoke", "drawsmoke" (all on): emission, simulation and
// drawing of the particles.
extern uint8_t CheckSmoke, CalcSmoke, DrawSmoke;

// The effects' random values: (rand() - rand()) / 65534 in [-0.5, 0.5] and
// rand() / 32767 in [0, 1].
float CentredRandom();
float UnitRandom();

// Frees every instance and marks its slot free; the count becomes 0.
void FreeEmitterInstances();
// The instance at an index, or null (-1, out of range, never loaded).
EmitterInstance* GetEmitter(int32_t index);

// While one is held (a level's load), an emitter file's record image is read
// once and kept by the name asked for: a level loads hundreds of emitters from
// a few dozen files (256 from the two burning-person files alone). Files that
// cannot be used are not kept (each load reads and reports them again); the
// kept images go when the last holder does.
class EmitterRecordsKept {
 public:
  EmitterRecordsKept();
  ~EmitterRecordsKept();
  EmitterRecordsKept(const EmitterRecordsKept&) = delete;
  EmitterRecordsKept& operator=(const EmitterRecordsKept&) = delete;
};

// Loads an emitter file into a new index (kind 1 first revives a dead kind-1
// record without reading the file). -1 on failure.
int32_t LoadEmitter(const char* fileName, uint8_t kind);
// Loads an emitter file into the first empty or dead index. -1 on failure.
int32_t LoadEmitterReusingSlot(const char* fileName);
// Reloads one emitter entry of a person: the old emitter is marked dead and the
// file loaded into the first free index; the entry receives the index or -1.
// A missing file or a short name leaves the entry as it was.
void LoadPersonEmitter(int32_t& entry, const char* fileName);
// The level's emitter records (the scene's table) into indexes 0 and up.
void SetupLevelEmitters(const std::vector<std::vector<uint8_t>>& records);
// A level trigger's switch. On: the instance restarts where it was placed
// (off 0, alive 1, one-shot 1, burst timer 0, every particle freed, active
// again with its spawn timer run out, so that it emits on its next frame).
// Off: the off flag (no new particles; the live ones finish). Nothing for an
// index outside the table.
void SwitchEmitter(int32_t index, bool on);
// Moves an emitter to a point (persons' key bones).
void MoveEmitter(int32_t index, const D3DXVECTOR3& position);

// Emission and simulation (the world view calls them in this order).
void SpawnEmitterParticles(int32_t index);
void FireEmitter(int32_t index);
// One burst of a continuous emitter at a point (tinted and finished cleared;
// active, always-draw and continuous set; spawn timer 0). Nothing for -1.
void FireEmitterBurst(int32_t index, const D3DXVECTOR3& position);
// The same burst with the emitter's tint set first, so that the particles it
// spawns carry it: tinted with the two colours, or (tinted false) untinted.
void FireEmitterBurstTinted(int32_t index, const D3DXVECTOR3& position, bool tinted, uint32_t tint1, uint32_t tint2);
void EmitParticles();
void RandomSpreadVector(float x, float y, float z);
void SimulateParticles();
// The frame's two particle steps: the emission while "checksmoke" is on, the
// simulation while "calcsmoke" is on.
void EmitParticlesIfOn();
void SimulateParticlesIfOn();

// Explosion emitters: eight copies of three files per size.
void LoadExplosionEmitters();
bool StartExplosionEmitter(int32_t index, const D3DXVECTOR3& position);
void StartMiddleExplosion(const D3DXVECTOR3& position);
void StartBigExplosion(const D3DXVECTOR3& position);
// Rows 0 to 7 of 9 columns; columns 0 to 2 in use.
using ExplosionEmitterTable = std::array<std::array<int32_t, 9>, 64>;
extern ExplosionEmitterTable BigExplosionEmitters, MiddleExplosionEmitters, SmallExplosionEmitters;

// Sets the effects group's emitter entries and registers the console variables.
void WireEmitterServices();
