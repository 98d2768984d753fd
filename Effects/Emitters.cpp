/*
 * Keeps the table of particle emitters and runs their particles from spawn to death. Emitters come
 * from files or from the level's records and share one index space; a file-loaded one stays
 * inactive until it is fired, started or switched on. Each frame EmitParticles steps the burst,
 * texture and spawn timers and puts new particles into free slots, then SimulateParticles moves,
 * fades and frees them. Both rely on LiveBound: no live particle sits at or above it, spawning
 * raises it and simulation lowers it.
 */
#include "Effects/Emitters.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Platform/MsRand.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "Sound/Sound.h"
#include "file_system/file_system.h"

// The table owns the instances, so a pointer from GetEmitter must not be held across
// FreeEmitterInstances or SetupLevelEmitters. An index stays usable as a handle because GetEmitter
// checks it on every call.
std::array<std::unique_ptr<EmitterInstance>, MAX_EMITTER_INSTANCES> EmitterInstances;
uint32_t EmitterCount = 0;
float ParticleTickAccumulator = 0;
D3DXVECTOR3 ParticleWind(0, 0, 0);
uint8_t CheckSmoke = 1, CalcSmoke = 1, DrawSmoke = 1;
ExplosionEmitterTable BigExplosionEmitters, MiddleExplosionEmitters, SmallExplosionEmitters;

// One particle of a burst (defined with SpawnEmitterParticles).
static bool SpawnParticleFrom(int32_t index, uint32_t& next);

// The difference of two draws favours values near 0, unlike the flat UnitRandom. The draws are
// separate statements because C++ does not fix the evaluation order of the operands of a
// subtraction.
float CentredRandom() {
  const int a = ms_rand();
  const int b = ms_rand();
  return float(a - b) / 65534.0f;
}
float UnitRandom() { return float(ms_rand()) / 32767.0f; }

namespace {

constexpr float kPi = 3.1415927f;

float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

// The answer also decides the default start angle (pi or 0) and the vertex size that
// SimulateParticles counts (96 or 64 bytes).
bool ParticleShader() { return g_RenderVars.hal_emt != 0; }

// Index 0 is a real emitter, so an unused entry must be -1, which GetEmitter turns into null.
void ClearExplosionTables() {
  for (ExplosionEmitterTable* t : {&BigExplosionEmitters, &MiddleExplosionEmitters, &SmallExplosionEmitters})
    for (auto& row : *t) row.fill(-1);
}

// An emitter file's record image: the length word and that many bytes. Files
// whose length exceeds the record or the file are refused.
bool ReadEmitterRecord(const char* name, std::vector<uint8_t>& image) {
  std::vector<uint8_t> bytes;
  if (!ResReadFileKept(name, bytes)) return false;  // a level loads many emitters from few files
  // This test must come before the length check below, where size() - 4 would wrap around for a
  // shorter file.
  if (bytes.size() < 4) {
    LOG_MSG(3, std::string("Emitter file ") + name + " has no record length");
    return false;
  }
  const uint32_t length = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
  // A 104-byte file may claim at most 100 record bytes, and no file more than 856. Bytes after the
  // claimed length are ignored.
  if (length > EMITTER_INSTANCE_SIZE || length > bytes.size() - 4) {
    LOG_MSG(3, std::string("Emitter file ") + name + ": record length " + std::to_string(length) +
                   (length > EMITTER_INSTANCE_SIZE ? " exceeds the record" : " exceeds the file"));
    return false;
  }
  image.assign(bytes.begin() + 4, bytes.begin() + 4 + length);
  return true;
}

// The images read while an EmitterRecordsKept is held, by the name asked for.
int g_recordHolders = 0;
std::unordered_map<std::string, std::vector<uint8_t>> g_keptRecords;

// The record image of an emitter file, or null when the file cannot be used.
// The image stays valid until the next call.
const std::vector<uint8_t>* ReadEmitterFile(const char* name) {
  if (g_recordHolders > 0) {
    auto it = g_keptRecords.find(name);
    if (it != g_keptRecords.end()) return &it->second;
  }
  static std::vector<uint8_t> image;
  if (!ReadEmitterRecord(name, image)) return nullptr;
  if (g_recordHolders == 0) return &image;
  // References to unordered_map elements survive a rehash, so the returned pointer stays good
  // while the map fills; clearing the map ends it.
  return &(g_keptRecords[name] = image);
}

// Returns -1 when the record names no texture. SimulateParticles skips emitters with a negative
// handle, so their particles neither move nor age.
int LoadEmitterTexture(const EmitterInstance& e, D3DFORMAT format) {
  const std::string name = e.text(emt::TextureName, emt::TextureNameSize);
  if (name.empty()) return -1;
  return CreateMdlTexture(name.c_str(), 0, 0.0f, 0, format, 1, 0, 0, 0);
}

// The particle array at the record's capacity; false when it cannot be had.
bool AllocateParticles(EmitterInstance& e, int32_t index, float angle) {
  // The old array goes first, so it does not count against the table total below and its memory is
  // free before the new one is requested.
  e.particles.clear();
  e.particles.shrink_to_fit();
  const uint32_t capacity = e.u32(emt::Capacity);
  // Every instance that holds particles lies below EmitterCount (an index
  // handed back or past it holds none), so the walk stops there.
  size_t total = 0;
  for (uint32_t i = 0; i < EmitterCount && i < uint32_t(MAX_EMITTER_INSTANCES); ++i)
    if (const auto& other = EmitterInstances[i]) total += other->particles.size();
  // The table limit of 4194304 particles equals 64 arrays of the largest size, 65536. A capacity
  // of 0 passes and leaves an empty array, into which SpawnParticleFrom puts nothing.
  if (capacity > MAX_EMITTER_PARTICLES || total + capacity > MAX_TABLE_PARTICLES) {
    LOG_MSG(3, "Emitter " + std::to_string(index) + ": " + std::to_string(capacity) +
                   " particles cannot be allocated");
    return false;
  }
  // Every particle made from one free particle at the start angle, in one pass.
  EmitterParticle free;
  free.angle = angle;
  try {
    e.particles.assign(capacity, free);
  } catch (const std::bad_alloc&) {
    LOG_MSG(3, "Emitter " + std::to_string(index) + ": the particle array cannot be allocated");
    return false;
  }
  return true;
}

// Speed, the relative box from the file's box, radius, centre and half extents.
void PrepareBox(EmitterInstance& e) {
  // Must run while the file box is still relative to the emitter: SetupLevelEmitters and
  // FireEmitter later overwrite those fields with world positions. A box from (0, 0, 0) to (2, 4,
  // 4) has a diagonal of 6, so radius 3, centre (1, 2, 2) and half extents (1, 2, 2).
  e.setF32(emt::Speed, Length(e.vec3(emt::Velocity)));
  const D3DXVECTOR3 lo = e.vec3(emt::FileBoxMin), hi = e.vec3(emt::FileBoxMax);
  e.setVec3(emt::BoxMin, lo);
  e.setVec3(emt::BoxMax, hi);
  const D3DXVECTOR3 d = hi - lo;
  e.setF32(emt::BoxRadius, D3DXVec3Length(&d) * 0.5f);
  e.setVec3(emt::BoxCentre, (lo + hi) * 0.5f);
  e.setVec3(emt::BoxHalf, d * 0.5f);
}

// Blend types that need the texture's alpha take it when the alpha mask is set.
void ApplyAlphaMaskRule(EmitterInstance& e) {
  const uint8_t type = e.u8(emt::ParticleType);
  const bool needsAlpha = type == 2 || type == 5 || type == 7 || (type >= 9 && type <= 12);
  if (e.u8(emt::AlphaMask) && needsAlpha) e.setU8(emt::AlphaMaskOverridden, 1);
}

// The record's image; the run-time switches start over (on, alive, placed
// where the record says).
void CopyImage(EmitterInstance& e, const std::vector<uint8_t>& image) {
  // The smaller size wins because level records arrive here without a length check. An image
  // shorter than the record leaves the remaining bytes as they were.
  if (!image.empty()) std::memcpy(e.bytes.data(), image.data(), std::min(image.size(), e.bytes.size()));
  e.off = 0;
  e.alive = 1;
  // Read after the copy, since the position comes from the new image. SwitchEmitter returns the
  // emitter to this point.
  e.placedPosition = e.vec3(emt::Position);
}

// The burst logic: false when the emitter is in its off-phase (no emission).
bool StepBurst(EmitterInstance& e, float step, bool framePass) {
  const int32_t sound = e.i32(emt::SoundHandle);
  SoundSlot* slot = sound >= 0 && size_t(sound) < SoundSlotTable.size() ? SoundSlotTable[size_t(sound)] : nullptr;
  if (e.u8(emt::BurstOn)) {
    if (slot && e.u8(emt::SoundOn)) {
      // The sound sits at the emitter position plus the same sine offset that spawning uses, but
      // without the emitter's rotation.
      const D3DXVECTOR3 amp = e.vec3(emt::OscAmplitude), phase = e.vec3(emt::OscPhase);
      const D3DXVECTOR3 at = e.vec3(emt::Position) + D3DXVECTOR3(std::sin(phase.x) * amp.x, std::sin(phase.y) * amp.y,
                                                                 std::sin(phase.z) * amp.z);
      slot->playing = true;
      slot->position = Vec3(at.x, at.y, at.z);
    }
    float countdown = e.f32(emt::BurstCountdown) - step;
    if (countdown <= 0) {
      e.setU8(emt::BurstOn, 0);
      // Length of the off-phase: base 30 and spread 10 give 25 to 35. A base of 0 means there is
      // no off-phase to wait for, so the emitter finishes instead; a single-burst emitter finishes
      // here too, but only on the per-frame pass.
      countdown = CentredRandom() * e.f32(emt::OffPhaseSpread) + float(e.u32(emt::OffPhaseBase));
      if (e.u32(emt::OffPhaseBase) == 0 || (framePass && e.u8(emt::SingleBurst))) e.setU8(emt::Finished, 1);
    }
    e.setF32(emt::BurstCountdown, countdown);
    // The step that ends the on-phase still counts as emitting, so even a countdown of 0 gives one
    // emission.
    return true;
  }
  if (slot) slot->playing = false;
  float countdown = e.f32(emt::BurstCountdown) - step;
  if (countdown <= 0) {
    // The phase flips now, but this step still returns false; emission starts with the next one.
    e.setU8(emt::BurstOn, 1);
    countdown = CentredRandom() * e.f32(emt::OnPhaseSpread) + float(e.u32(emt::OnPhaseBase));
    if (framePass) e.setU8(emt::OutOfView, 0);
  }
  e.setF32(emt::BurstCountdown, countdown);
  return false;
}

// Texture animation; false when a one-shot emitter ended with it.
bool StepTextureAnimation(EmitterInstance& e) {
  const int32_t handle = e.i32(emt::TextureHandle);
  // A missing texture or a still one never ends the emitter, so these cases report that it runs
  // on.
  if (handle < 0 || handle >= TEXTURE_SLOTS || !e.u8(emt::Animated)) return true;
  const int32_t frames = TextureSlots[handle].frameCount;
  if (frames <= 1) return true;
  float frame = e.f32(emt::TextureFrame) + FrameStep * e.f32(emt::TextureFrameRate);
  bool running = true;
  if (frame >= float(frames)) {
    frame = 0;
    if (e.u8(emt::OneShot)) {
      e.setU8(emt::Finished, 1);
      e.setU8(emt::Active, 0);
      // Clearing Active makes SimulateParticles skip this emitter, so particles left alive would
      // stay frozen in the array. Freeing them here ends them together with the animation.
      for (EmitterParticle& p : e.particles) p.life = 0;
      running = false;
    }
  }
  e.setF32(emt::TextureFrame, frame);
  return running;
}

// Counts the timer down and, when it runs out, spawns one batch and rearms it. At most one batch
// comes per call, however long the frame was, and the overshoot is not carried over.
void StepSpawnTimer(int32_t index, EmitterInstance& e, bool spawn) {
  const float timer = e.f32(emt::SpawnTimer) - FrameStep;
  if (timer > 0) {
    e.setF32(emt::SpawnTimer, timer);
    return;
  }
  // More spawns than the array holds find it full.
  if (spawn) {
    // Shared by the whole batch, so each spawn continues its search behind the slot just filled.
    uint32_t from = 0;
    for (uint32_t i = 0, n = std::min(e.u32(emt::PerSpawn), uint32_t(e.particles.size())); i < n; ++i)
      if (!SpawnParticleFrom(index, from)) break;
  }
  // Rearmed even when spawning is not allowed. A base of 2 and a random part of 3 give an interval
  // between 2 and 5.
  e.setF32(emt::SpawnTimer, UnitRandom() * e.f32(emt::SpawnIntervalRandom) + float(e.u8(emt::SpawnIntervalBase)));
}

// Gates emission only. SimulateParticles tests fewer flags, so the particles of a finished or
// switched-off emitter still live out their time.
bool Running(const EmitterInstance* e) {
  return e && e->u8(emt::Active) && !e->u8(emt::Dead) && !e->u8(emt::Finished) && !e->off && e->alive;
}

// Leaving the view does not stop an emitter at once: it emits and simulates until RendererClock is
// more than 5 past LeftViewTime.
bool LongOutOfView(const EmitterInstance& e) {
  return e.u8(emt::OutOfView) && RendererClock - e.f32(emt::LeftViewTime) > 5.0f;
}

}  // namespace

// Holders are counted, so they can nest: an inner one that ends leaves the kept images to the
// outer one.
EmitterRecordsKept::EmitterRecordsKept() { ++g_recordHolders; }

EmitterRecordsKept::~EmitterRecordsKept() {
  if (--g_recordHolders == 0) g_keptRecords.clear();
}

// The explosion tables hold indexes into this table. Left uncleared, they would name whichever
// emitters are loaded into those slots next.
void FreeEmitterInstances() {
  for (auto& e : EmitterInstances) e.reset();
  EmitterCount = 0;
  ClearExplosionTables();
}

// Dead and inactive instances are returned as well; callers that care must test the flags
// themselves.
EmitterInstance* GetEmitter(int32_t index) {
  if (index < 0 || index >= MAX_EMITTER_INSTANCES) return nullptr;
  return EmitterInstances[size_t(index)].get();
}

int32_t LoadEmitter(const char* fileName, uint8_t kind) {
  if (!fileName || std::strlen(fileName) < 4) return -1;
  if (kind == 1)
    for (uint32_t i = 0; i < EmitterCount; ++i) {
      EmitterInstance* e = EmitterInstances[i].get();
      if (e && e->u8(emt::Dead) && e->u8(emt::LoadKind) == 1) {
        e->setU8(emt::Dead, 0);
        return int32_t(i);
      }
    }
  if (EmitterCount >= MAX_EMITTER_INSTANCES) {
    StartupLog("AddBloodParticle NumSmokes>4096");
    StartupLog(fileName);
    return -1;
  }
  // The file is read before an index is taken, so one that cannot be used costs no slot.
  const std::vector<uint8_t>* image = ReadEmitterFile(fileName);
  if (!image) return -1;
  const int32_t index = int32_t(EmitterCount++);
  auto& slot = EmitterInstances[size_t(index)];
  if (!slot) slot = std::make_unique<EmitterInstance>();
  EmitterInstance& e = *slot;
  e.particles.clear();
  CopyImage(e, *image);
  e.setU8(emt::LoadKind, kind);
  e.setU8(emt::Dead, 0);
  // The texture name is part of the record, so this has to follow CopyImage.
  e.setI32(emt::TextureHandle, LoadEmitterTexture(e, D3DFMT_DXT5));
  e.setU32(emt::LiveBound, 0);
  e.setI32(emt::Spawned, 0);
  if (!AllocateParticles(e, index, ParticleShader() ? kPi : 0.0f)) {
    // The index goes back: it is the last one handed out.
    e.setU8(emt::Dead, 1);
    // The instance object stays in its slot, and the next load that gets this index reuses it.
    EmitterCount = uint32_t(index);
    return -1;
  }
  // Overrides what the file says: the emitter waits to be fired or started, and with a sound
  // handle of -1 StepBurst finds no sound slot to drive.
  e.setU8(emt::Active, 0);
  e.setU8(emt::SoundOn, 0);
  e.setI32(emt::SoundHandle, -1);
  PrepareBox(e);
  ApplyAlphaMaskRule(e);
  return index;
}

int32_t LoadEmitterReusingSlot(const char* fileName) {
  if (!fileName || std::strlen(fileName) < 4) return -1;
  const std::vector<uint8_t>* image = ReadEmitterFile(fileName);
  if (!image) return -1;
  int32_t index = -1;
  // Searches the whole table, not just up to EmitterCount, so a slot that was never used counts as
  // free like a dead one.
  for (int32_t i = 0; i < MAX_EMITTER_INSTANCES && index < 0; ++i)
    if (!EmitterInstances[size_t(i)] || EmitterInstances[size_t(i)]->u8(emt::Dead)) index = i;
  if (index < 0) return -1;
  auto& slot = EmitterInstances[size_t(index)];
  const bool fresh = !slot;
  if (fresh) slot = std::make_unique<EmitterInstance>();
  EmitterInstance& e = *slot;
  CopyImage(e, *image);
  e.setU8(emt::Dead, 0);
  e.setI32(emt::TextureHandle, LoadEmitterTexture(e, D3DFMT_DXT5));
  e.setU32(emt::LiveBound, 0);
  e.setI32(emt::Spawned, 0);
  if (!AllocateParticles(e, index, 0.0f)) {
    // The index stays free for the next load.
    if (fresh) slot.reset();
    else e.setU8(emt::Dead, 1);
    return -1;
  }
  // The count grows only when the slot lies past it: with a count of 10, reusing index 3 leaves it
  // at 10 and taking index 10 makes it 11.
  if (uint32_t(index) >= EmitterCount) EmitterCount = uint32_t(index) + 1;
  // The record's position is dropped from the emitter but lives on in placedPosition, which
  // CopyImage has already filled.
  e.setVec3(emt::Position, D3DXVECTOR3(0, 0, 0));
  e.setU8(emt::SoundOn, 0);
  e.setI32(emt::SoundHandle, -1);
  e.setU8(emt::LoadKind, 1);
  PrepareBox(e);
  e.setU8(emt::Active, 0);
  ApplyAlphaMaskRule(e);
  return index;
}

void LoadPersonEmitter(int32_t& entry, const char* fileName) {
  if (!fileName || std::strlen(fileName) < 4 || !ResFileExists(fileName)) return;
  // Marked dead before the load, so the search for a free slot may pick this very one. The file
  // test above comes first because the old emitter is given up here, even if the load then fails.
  if (EmitterInstance* old = GetEmitter(entry)) old->setU8(emt::Dead, 1);
  entry = LoadEmitterReusingSlot(fileName);
}

void SetupLevelEmitters(const std::vector<std::vector<uint8_t>>& records) {
  FreeEmitterInstances();
  const size_t n = std::min(records.size(), size_t(MAX_EMITTER_INSTANCES));
  // Set before the loop because AllocateParticles sums the particles only below this count. Slots
  // not yet filled are null and add nothing.
  EmitterCount = uint32_t(n);
  for (size_t i = 0; i < n; ++i) {
    auto e = std::make_unique<EmitterInstance>();
    CopyImage(*e, records[i]);
    ApplyAlphaMaskRule(*e);
    e->setU8(emt::Finished, 0);
    e->setI32(emt::TextureHandle, LoadEmitterTexture(*e, D3DFMT_DXT3));
    e->setU32(emt::LiveBound, 0);
    // A record without particles keeps its index, so emitter indexes go on matching the positions
    // in the level's table.
    if (!AllocateParticles(*e, int32_t(i), ParticleShader() ? kPi : 0.0f)) e->setU8(emt::Active, 0);
    e->setVec3(emt::OscPhase, e->vec3(emt::OscInitialPhase));
    const D3DXVECTOR3 position = e->vec3(emt::Position);
    const std::string sound = e->text(emt::SoundName, emt::SoundNameSize);
    int32_t handle = -1;
    if (sound.size() >= 4) {
      const Vec3 at(position.x, position.y, position.z);
      handle = LoadSound(sound.c_str(), e->f32(emt::SoundMinDistance), e->f32(emt::SoundMaxDistance), 0, true, &at,
                         e->u8(emt::SoundFlags), false, false);
      if (handle >= 0 && size_t(handle) < SoundSlotTable.size())
        SoundSlotTable[size_t(handle)]->playing = e->u8(emt::SoundOn) && e->u8(emt::Active);
    }
    e->setI32(emt::SoundHandle, handle);
    PrepareBox(*e);
    // The relative box is safe in BoxMin and BoxMax by now, so the file box can become the world
    // box: position (10, 0, 0) with a minimum of (-1, 0, -1) gives (9, 0, -1).
    e->setVec3(emt::FileBoxMin, position + e->vec3(emt::BoxMin));
    e->setVec3(emt::FileBoxMax, position + e->vec3(emt::BoxMax));
    EmitterInstances[i] = std::move(e);
  }
  LOG_MSG(1, "Level emitters [" + std::to_string(n) + "]");
}

void SwitchEmitter(int32_t index, bool on) {
  EmitterInstance* e = GetEmitter(index);
  if (!e) return;
  if (!on) {
    e->off = 1;
    return;
  }
  e->off = 0;
  e->alive = 1;
  // As a one-shot, the emitter has Active cleared by SimulateParticles once no particle is left.
  e->setU8(emt::OneShot, 1);
  e->setF32(emt::BurstCountdown, 0);
  e->setVec3(emt::Position, e->placedPosition);
  for (EmitterParticle& p : e->particles) p.life = 0;
  e->setU32(emt::LiveBound, 0);
  e->setU8(emt::Active, 1);
  e->setU8(emt::Finished, 0);
  e->setF32(emt::SpawnTimer, 0);
}

// Affects later spawns only. A live particle keeps the start point copied when it was spawned and
// goes on along its own path.
void MoveEmitter(int32_t index, const D3DXVECTOR3& position) {
  if (EmitterInstance* e = GetEmitter(index)) e->setVec3(emt::Position, position);
}

// Spawns one particle into the first free slot at or after `next` (below the
// live bound, else the bound grown by one) and moves `next` past it: a burst
// walks the array once instead of once per particle. False when full.
static bool SpawnParticleFrom(int32_t index, uint32_t& next) {
  EmitterInstance* em = GetEmitter(index);
  if (!em || em->particles.empty()) return false;
  EmitterInstance& e = *em;
  const uint32_t capacity = uint32_t(e.particles.size());
  // The bound is clamped to the array, so an index below it is always valid.
  uint32_t bound = std::min(e.u32(emt::LiveBound), capacity);
  uint32_t j = std::min(next, bound);
  while (j < bound && e.particles[j].life != 0) ++j;
  // No free slot below the bound, so it grows by one: with slots 0 to 4 live, a bound of 5 and a
  // capacity of 8, the particle takes slot 5 and the bound and `next` both become 6.
  if (j == bound) {
    if (bound == capacity) {
      e.setU32(emt::LiveBound, bound);
      return false;
    }
    ++bound;
  }
  e.setU32(emt::LiveBound, bound);
  EmitterParticle& p = e.particles[j];
  next = j + 1;
  p.tinted = e.u8(emt::Tinted);
  p.tint1 = e.u32(emt::Tint1);
  p.tint2 = e.u32(emt::Tint2);
  const float lifeSpread = CentredRandom() * e.f32(emt::LifeSpread);
  int32_t life = SaturatingInt32(lifeSpread + float(e.u32(emt::LifeBase)));
  // A life of 0 marks a free slot, so a spawned particle gets at least one tick.
  if (life <= 0) life = 1;
  p.life = life;
  e.setI32(emt::Spawned, 1);

  p.angle = ParticleShader() ? kPi : 0.0f;
  p.spin = 0;
  if (e.u8(emt::RandomStartAngle)) p.angle = UnitRandom() * 3.14f;
  const float spinRate = e.f32(emt::SpinRate);
  if (spinRate != 0) {
    p.spin = spinRate;
    p.angle = UnitRandom() * 3.14f;
    // With a random start angle the spin is random too, up to half the rate in either direction.
    // Otherwise each particle spins at the full rate.
    if (e.u8(emt::RandomStartAngle)) p.spin = CentredRandom() * spinRate;
  }
  p.age = 0;
  p.driftTime = 0;
  p.type = e.u8(emt::ParticleType);
  p.size = UnitRandom() * e.f32(emt::SizeRandom) + e.f32(emt::SizeBase);
  p.sizeRate = UnitRandom() * e.f32(emt::SizeRateRandom) + e.f32(emt::SizeRateBase);

  D3DXMATRIX rx, ry, rz, t, m;
  D3DXMatrixRotationX(&rx, e.f32(emt::RotationX));
  D3DXMatrixRotationY(&ry, e.f32(emt::RotationY));
  D3DXMatrixRotationZ(&rz, e.f32(emt::RotationZ));
  const D3DXVECTOR3 position = e.vec3(emt::Position);
  D3DXMatrixTranslation(&t, position.x, position.y, position.z);
  // D3DX transforms row vectors, so the factors apply from left to right: rotation about X, Y and
  // Z, then the move to the emitter. Translating earlier would swing the particle around the world
  // origin.
  m = rx;
  m *= ry;
  m *= rz;
  m *= t;
  const D3DXVECTOR3 posSpread = e.vec3(emt::PositionSpread), amp = e.vec3(emt::OscAmplitude);
  D3DXVECTOR3 phase = e.vec3(emt::OscPhase);
  D3DXVECTOR3 local;
  for (int a = 0; a < 3; ++a) local[a] = CentredRandom() * posSpread[a] + std::sin(phase[a]) * amp[a];
  D3DXVec3TransformCoord(&p.start, &local, &m);
  p.position = p.start;
  const D3DXVECTOR3 rate = e.vec3(emt::OscRate);
  // The oscillation advances once per spawned particle, not once per frame, so the particles of
  // one batch are spread along the swing.
  for (int a = 0; a < 3; ++a) phase[a] += FrameStep * rate[a];
  e.setVec3(emt::OscPhase, phase);

  const D3DXVECTOR3 accSpread = e.vec3(emt::AccelerationSpread), acc = e.vec3(emt::Acceleration);
  for (int a = 0; a < 3; ++a) p.acceleration[a] = CentredRandom() * accSpread[a] + acc[a];
  const D3DXVECTOR3 velSpread = e.vec3(emt::VelocitySpread), vel = e.vec3(emt::Velocity);
  for (int a = 0; a < 3; ++a) p.velocity[a] = CentredRandom() * velSpread[a] + vel[a];
  const float length = D3DXVec3Length(&vel);
  const float speed = length + CentredRandom() * e.f32(emt::SpeedSpread);
  // Adds the base velocity once more, scaled to the randomised speed: a velocity of (0, 2, 0)
  // without spread and a speed of 2.5 end as (0, 4.5, 0). The test avoids dividing by zero for an
  // emitter at rest.
  if (length > 0) p.velocity += vel * (speed / length);

  p.distance = 0;
  p.speedFactor = 1.0f;
  p.deceleration = CentredRandom() * e.f32(emt::DecelerationSpread) + e.f32(emt::DecelerationBase);
  p.driftState = e.u8(emt::DriftMode);
  const float driftSpread = e.f32(emt::DriftSpread);
  // Two named values fix the order of the draws, which C++ leaves open for constructor arguments.
  const float dx = CentredRandom() * driftSpread;
  const float dz = CentredRandom() * driftSpread;
  p.drift = D3DXVECTOR3(dx, 0, dz);

  uint32_t fade = uint32_t(SaturatingInt32(CentredRandom() * e.f32(emt::FadeLengthSpread) + float(e.u32(emt::FadeLength))));
  if (e.u8(emt::FadeOverLife)) fade = uint32_t(p.life);
  // The colour step below divides by this length.
  if (fade == 0) fade = 1;
  const uint32_t from = e.u32(emt::StartColour), to = e.u32(emt::EndColour);
  for (int c = 0; c < 4; ++c) {
    const int32_t s = int32_t((from >> (8 * c)) & 0xFF), d = int32_t((to >> (8 * c)) & 0xFF);
    // Colours are in 1/256 units: from 0 to 255 over 10 ticks the step is 65280 / 10 = 6528. A
    // step too large for int16_t wraps, and the modulo 65536 addition in SimulateParticles undoes
    // that.
    p.colourStep[c] = int16_t(int64_t(d - s) * 256 / int64_t(fade));
    p.colour[c] = uint16_t(s * 256);
  }
  p.fadeLeft = p.fadeLength = fade;
  p.pingPong = e.u32(emt::PingPong);
  return true;
}

// Spawns a single particle, searching from slot 0, without regard to timers, phases or the active
// flag.
void SpawnEmitterParticles(int32_t index) {
  uint32_t from = 0;
  SpawnParticleFrom(index, from);
}

void FireEmitter(int32_t index) {
  EmitterInstance* em = GetEmitter(index);
  if (!em) return;
  EmitterInstance& e = *em;
  // The world box follows the position even when nothing is emitted, so this comes before the
  // running test.
  const D3DXVECTOR3 position = e.vec3(emt::Position);
  const D3DXVECTOR3 lo = position + e.vec3(emt::BoxMin), hi = position + e.vec3(emt::BoxMax);
  e.setVec3(emt::FileBoxMin, lo);
  e.setVec3(emt::FileBoxMax, hi);
  e.setVec3(emt::BoxCentre, (lo + hi) * 0.5f);
  e.setVec3(emt::BoxHalf, (hi - lo) * 0.5f);
  if (!Running(&e)) return;
  // Each call counts as one whole step, whatever the frame time, so burst phases here are measured
  // in calls.
  if (!e.u8(emt::Continuous) && !StepBurst(e, 1.0f, false)) return;
  StepTextureAnimation(e);
  // Spawning is always allowed here, so an emitter flagged NoAutoEmission, for which EmitParticles
  // spawns nothing, still emits when fired.
  StepSpawnTimer(index, e, true);
}

void EmitParticles() {
  for (uint32_t i = 0; i < EmitterCount; ++i) {
    EmitterInstance* em = EmitterInstances[i].get();
    if (!Running(em)) continue;
    EmitterInstance& e = *em;
    // Stepped before the view test, so the burst phases go on out of view; the start of a new
    // on-phase also clears OutOfView.
    if (!e.u8(emt::Continuous) && !StepBurst(e, FrameStep, true)) continue;
    if (LongOutOfView(e)) continue;
    if (e.u8(emt::Light)) {
      // Drawn anew each frame, so the light flickers: base 100 and spread 40 give a radius of 80
      // to 120.
      const float radius = CentredRandom() * float(e.u32(emt::LightRadiusSpread)) + float(e.u32(emt::LightRadiusBase));
      if (radius > 1.0f)
        AddDynamicLight(e.vec3(emt::Position), radius, e.u32(emt::LightColour), 0, 0, 0, 0, nullptr, -1, 0);
    }
    if (!StepTextureAnimation(e)) continue;
    StepSpawnTimer(int32_t(i), e, !e.u8(emt::NoAutoEmission));
  }
}

// Replaces the frame's wind, each component within half of its argument either way. Reordering the
// three draws would change which random value each axis gets.
void RandomSpreadVector(float x, float y, float z) {
  ParticleWind.y = CentredRandom() * y;
  ParticleWind.x = CentredRandom() * x;
  ParticleWind.z = CentredRandom() * z;
}

void SimulateParticles() {
  ParticleTickAccumulator += FrameStep;
  // Motion and size follow the frame time, while life and colour change only on a whole tick, at
  // most one per call.
  const bool tick = ParticleTickAccumulator >= 1.0f;
  const float half = FrameStep * 0.5f;
  const uint32_t vertexSize = ParticleShader() ? 96 : 64;
  for (uint32_t i = 0; i < EmitterCount; ++i) {
    EmitterInstance* em = EmitterInstances[i].get();
    if (!em || !em->u8(emt::Active) || em->u8(emt::Dead) || em->i32(emt::TextureHandle) < 0 ||
        em->particles.empty() || LongOutOfView(*em))
      continue;
    EmitterInstance& e = *em;
    const uint32_t capacity = uint32_t(e.particles.size());
    const uint32_t perParticle = vertexSize * (e.u8(emt::MotionQuad) == 1 ? 2 : 1);
    const bool wind = e.u8(emt::Wind) != 0;
    const bool spins = e.f32(emt::SpinRate) != 0;
    uint32_t bound = std::min(e.u32(emt::LiveBound), capacity);
    uint32_t toDraw = e.u32(emt::ToDraw);
    uint32_t vertexBytes = 0;
    for (uint32_t j = 0; j < bound; ++j) {
      toDraw = bound;
      EmitterParticle& p = e.particles[j];
      if (p.life == 0) {
        // The bound shrinks only from its end, by one per pass: with a bound of 5 and slots 3 and
        // 4 free, this pass makes it 4 and the next one 3.
        if (j == bound - 1) --bound;
        continue;
      }
      vertexBytes += perParticle;
      p.size += FrameStep * p.sizeRate;
      if (p.size <= 0) p.life = 0;
      const D3DXVECTOR3 old = p.position;
      // Computed afresh from the start point, not added up, so velocity and acceleration act over
      // the whole path. Age and distance advance by half a frame step per frame.
      p.position = p.start + p.velocity * p.distance + p.acceleration * (p.age * p.age * 0.5f);
      if (p.driftState == 2) {
        p.position += p.drift * (p.driftTime * 0.5f);
        p.driftTime += half;
      }
      // Points from the new position back to the previous one.
      p.motion = old - p.position;
      // Wind is added to the acceleration for good, so its effect builds up over the particle's
      // life.
      if (wind) p.acceleration += ParticleWind;
      p.age += half;
      p.distance += half * p.speedFactor;
      p.speedFactor -= FrameStep * p.deceleration;
      if (p.speedFactor < 0) {
        p.speedFactor = 0;
        // Drift mode 1 waits until deceleration has stopped the particle and then turns into the
        // active state 2.
        if (p.driftState == 1) p.driftState = 2;
      }
      if (spins) p.angle += FrameStep * p.spin;
      if (tick) {
        if (p.life > 0) --p.life;
        const bool drawnBlack = (p.colour[0] >> 8) == 0 && (p.colour[1] >> 8) == 0 && (p.colour[2] >> 8) == 0 &&
                                (p.colour[3] >> 8) == 0;
        // Catches a finished fade whose channels all lie below 256 without being exactly 0, as
        // happens when the step was rounded.
        if (drawnBlack && p.fadeLeft == 0 && p.pingPong == 0) p.life = 0;
        if (p.fadeLeft > 0) {
          --p.fadeLeft;
          for (int c = 0; c < 4; ++c) p.colour[c] = uint16_t(p.colour[c] + uint16_t(p.colourStep[c]));
          if (p.colour[0] == 0 && p.colour[1] == 0 && p.colour[2] == 0 && p.colour[3] == 0) p.life = 0;
        } else if (p.pingPong) {
          p.fadeLeft = p.fadeLength;
          // The fade runs back over the same number of ticks with the steps reversed, and so on
          // until the particle dies.
          for (int16_t& s : p.colourStep) s = int16_t(-s);
        }
        if (p.life == 0 && j == bound - 1) --bound;
      }
    }
    // Nothing was alive in this pass, so the bound can drop to 0 at once and a one-shot emitter is
    // over.
    if (vertexBytes == 0) {
      bound = 0;
      if (e.u8(emt::OneShot)) e.setU8(emt::Active, 0);
    }
    e.setU32(emt::LiveBound, bound);
    e.setU32(emt::ToDraw, toDraw);
    e.setU32(emt::VertexBytes, vertexBytes);
  }
  if (ParticleTickAccumulator >= 1.0f)
    while (ParticleTickAccumulator > 1.0f) ParticleTickAccumulator -= 1.0f;
}

void LoadExplosionEmitters() {
  static const char* const kFiles[3][3] = {
      {"emitters/boom/boom_small_01.emt", "emitters/boom/boom_small_02.emt", "emitters/boom/boom_small_03.emt"},
      {"emitters/boom/boom_middle_01.emt", "emitters/boom/boom_middle_02.emt", "emitters/boom/boom_middle_03.emt"},
      {"emitters/boom/boom_big_01.emt", "emitters/boom/boom_big_02.emt", "emitters/boom/boom_big_03.emt"}};
  ExplosionEmitterTable* tables[3] = {&SmallExplosionEmitters, &MiddleExplosionEmitters, &BigExplosionEmitters};
  // Each row is a full set of three emitters, so up to eight explosions of one size can overlap.
  for (int row = 0; row < 8; ++row)
    for (int size = 0; size < 3; ++size) {
      auto& r = (*tables[size])[size_t(row)];
      r.fill(-1);
      for (int c = 0; c < 3; ++c) r[size_t(c)] = LoadEmitter(kFiles[size][c], 1);
    }
}

void FireEmitterBurstTinted(int32_t index, const D3DXVECTOR3& position, bool tinted, uint32_t tint1, uint32_t tint2) {
  EmitterInstance* e = GetEmitter(index);
  if (!e) return;
  e->setVec3(emt::Position, position);
  e->setU8(emt::Tinted, tinted ? 1 : 0);
  // The tint goes in before FireEmitter because each particle copies it at spawn. Untinted bursts
  // leave the old colours in the record, where the cleared flag disables them.
  if (tinted) {
    e->setU32(emt::Tint1, tint1);
    e->setU32(emt::Tint2, tint2);
  }
  e->setU8(emt::Finished, 0);
  e->setU8(emt::Active, 1);
  e->setU8(emt::AlwaysDraw, 1);
  // Continuous skips the burst phases and the zero timer makes the batch due at once. The emitter
  // stays active afterwards, so EmitParticles goes on spawning from it unless it is flagged
  // NoAutoEmission.
  e->setU8(emt::Continuous, 1);
  e->setF32(emt::SpawnTimer, 0);
  FireEmitter(index);
}

void FireEmitterBurst(int32_t index, const D3DXVECTOR3& position) {
  FireEmitterBurstTinted(index, position, false, 0, 0);
}

bool StartExplosionEmitter(int32_t index, const D3DXVECTOR3& position) {
  EmitterInstance* em = GetEmitter(index);
  // An active emitter still belongs to an earlier explosion; refusing it sends StartExplosion on
  // to the next copy.
  if (!em || em->u8(emt::Active)) return false;
  EmitterInstance& e = *em;
  // Clearing the load kind keeps LoadEmitter from reviving this record for another file.
  e.setU8(emt::LoadKind, 0);
  e.setU8(emt::Finished, 0);
  e.setVec3(emt::Position, position);
  e.setU8(emt::Active, 1);
  e.setU8(emt::SingleBurst, 1);
  e.setU8(emt::BurstOn, 1);
  e.setF32(emt::BurstCountdown, float(e.u32(emt::OnPhaseBase)));
  e.setU8(emt::AlwaysDraw, 1);
  e.setF32(emt::SpawnTimer, 0);
  FireEmitter(index);
  // Lets SimulateParticles clear Active when the last particle is gone, which makes this copy
  // available again.
  e.setU8(emt::OneShot, 1);
  return true;
}

namespace {
// Picks the first idle copy separately for each of the three files, so the parts may come from
// different rows. A file whose eight copies are all busy adds nothing.
void StartExplosion(const ExplosionEmitterTable& table, const D3DXVECTOR3& position) {
  for (size_t c = 0; c < 3; ++c)
    for (size_t row = 0; row < 8; ++row)
      if (StartExplosionEmitter(table[row][c], position)) break;
}
}  // namespace

void StartMiddleExplosion(const D3DXVECTOR3& position) { StartExplosion(MiddleExplosionEmitters, position); }
void StartBigExplosion(const D3DXVECTOR3& position) { StartExplosion(BigExplosionEmitters, position); }

// Switching emission off leaves simulation running, so live particles still finish.
void EmitParticlesIfOn() {
  if (CheckSmoke) EmitParticles();
}

void SimulateParticlesIfOn() {
  // With this off, particles keep their place and age, while emission may go on filling the
  // arrays.
  if (CalcSmoke) SimulateParticles();
}

void WireEmitterServices() {
  SetService(g_App.effects.loadEmitter, LoadEmitter);
  // Static storage starts as zeros, and 0 would name the first emitter, so the tables need their
  // -1 entries before an explosion can be started.
  ClearExplosionTables();
  RegisterConsoleVar("checksmoke", &CheckSmoke);
  RegisterConsoleVar("calcsmoke", &CalcSmoke);
  RegisterConsoleVar("drawsmoke", &DrawSmoke);
  SetService(g_App.effects.moveEmitter, MoveEmitter);
}
