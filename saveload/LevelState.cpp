// The level state file: its image, its checks and its restore.
#include "saveload/LevelState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/Screenshots.h"
#include "file_system/file_system.h"
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"
#include "load3d/LevelMap.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "load3d/PropertyZone.h"
#include "load3d/Scene.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "persons/NakModel.h"
#include "persons/PersonCombatState.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonSpawners.h"
#include "saveload/SaveBytes.h"
#include "saveload/SaveFamily.h"
#include "saveload/SaveSlots.h"

// Passed to ReadLevelState as its takeFlags. While it is false, the flags in a state file are
// still parsed and checked, but the running LevelFlags and LocalLevelFlags keep their values;
// persons, models, triggers and the rest are restored either way.
bool SavedGameLoading = false;

namespace {

// The person state record: the same list writes and reads it.
template <class Io, class P>
void PersonStateFields(Io& io, P& p) {
  // The order of these calls is the file layout. The record carries no field names, so adding,
  // removing or moving a line shifts what follows it, the combat memory included, and older saves
  // would be read into the wrong fields.
  io.field(p.position);
  io.field(p.yaw);
  io.field(p.health);
  io.field(p.maxHealth);
  io.field(p.dead);
  io.field(p.disabled);
  io.field(p.hidden);
  io.field(p.active);
  io.field(p.deathTime);
  io.field(p.deathFlag);
  io.field(p.bodyPosition);
  io.field(p.savedPosition);
  io.field(p.homePoint);
  io.field(p.walkTarget);
  io.field(p.lookTarget);
  io.field(p.moveDirection);
  io.field(p.routePoint);
  io.field(p.prevRoutePoint);
  io.field(p.destinationWayPoint);
  io.field(p.routeFollowing);
  io.field(p.group);
  io.field(p.attitude);
  io.field(p.startPosition);
  io.field(p.idleMotion);
  io.field(p.startHealth);
  io.field(p.showFlag);
  io.field(p.respawnDelay);
  // The AI and weapon values: the chase target and the loaded weapon.
  io.field(p.aiTarget);
  io.field(p.weaponAmmo);
  io.field(p.magazine);
  io.field(p.reloading);
}

// The combat memory of a person without an AI entity, saved after its state
// fields in the same record: whom it last saw and heard and when, its alert,
// startle, crouch and arrest timers and its switches. The touch points of its
// last move are not kept (the next move makes them again).
template <class Io, class C>
void CombatMemoryFields(Io& io, C& c) {
  // These first three are person slot numbers. ApplyPersonState checks their range after reading,
  // so a new slot number added to this list needs a place in that check too.
  io.field(c.lastTarget);
  io.field(c.heardTarget);
  io.field(c.lastAttacker);
  io.field(c.lastSeenPosition);
  io.field(c.heardPosition);
  io.field(c.lastSeenTime);
  io.field(c.lastAlertTime);
  io.field(c.startleTime);
  io.field(c.startled);
  io.field(c.doneMark);
  io.field(c.dodging);
  io.field(c.dormant);
  io.field(c.frozen);
  io.field(c.stayPut);
  io.field(c.holdPosition);
  io.field(c.faceChaseTarget);
  io.field(c.noPitch);
  io.field(c.sideCounter);
  io.field(c.crouchTimer);
  io.field(c.arrestTimer);
  io.field(c.crouchStart);
  io.field(c.crouchDuration);
  io.field(c.arrestStart);
  io.field(c.arrestDuration);
  io.field(c.alarmFlag);
  io.field(c.facingProduct);
  io.field(c.targetLogged);
}

// Has no padding of its own: PersonRuntimeFields calls it four times in a row, so one field added
// here moves the later tracks and the rest of the runtime record by a growing amount.
template <class Io, class T>
void TrackFields(Io& io, T& t) {
  io.field(t.motion);
  io.field(t.prevMotion);
  io.field(t.frame);
  io.field(t.lastFrame);
  io.field(t.blending);
  io.field(t.blendFrom);
  io.field(t.blendTo);
  io.field(t.blendOnChange);
  io.field(t.blendFraction);
  io.field(t.blendRate);
  io.field(t.fading);
  io.field(t.fadeRunning);
  io.field(t.fadeFraction);
  io.field(t.fadeRate);
  io.field(t.endState);
}

// The person slot's runtime record: what its motion, turn, aim and AI step
// carry from one frame to the next.
template <class Io, class P>
void PersonRuntimeFields(Io& io, P& p) {
  TrackFields(io, p.trackA);
  TrackFields(io, p.trackB);
  TrackFields(io, p.fadeTrackA);
  TrackFields(io, p.fadeTrackB);
  io.field(p.singleTrack);
  io.field(p.pushVelocity);
  io.field(p.previousPosition);
  io.field(p.centre);
  io.field(p.turnActive);
  io.field(p.turnStartYaw);
  io.field(p.turnTargetYaw);
  io.field(p.turnRate);
  io.field(p.turnFraction);
  io.field(p.aiState);
  io.field(p.prevAiState);
  io.field(p.pendingAiState);
  io.field(p.headPitchLook);
  io.field(p.headYaw);
  io.field(p.aimPitch);
  io.field(p.aimYaw);
  io.field(p.aimTargetYaw);
  io.field(p.timeStamp);
  io.field(p.interval);
  io.field(p.motionBase);
  io.field(p.motionBaseB);
}

// The runtime part of the placed-model record (after its 256-byte name).
template <class Io, class M>
void NakModelFields(Io& io, M& m) {
  // Starts behind the mesh name, which WriteLevelState writes itself and Apply compares first, so
  // that these values are read only into a model of the same name.
  io.field(m.active);
  io.field(m.enabled);
  io.field(m.position);
  io.field(m.angles);
  io.field(m.scale);
  io.field(m.spin);
  io.field(m.motion);
  io.field(m.frame);
  io.field(m.running);
  io.field(m.movePosition);
  io.field(m.reverse);
  io.field(m.lastStep);
  io.field(m.keyWait);
  io.field(m.keyFraction);
  io.field(m.key);
  io.field(m.reached);
  io.field(m.reachTime);
  io.field(m.hitPoints);
  io.field(m.damageState);
  io.field(m.fuseArmed);
  io.field(m.fuseStart);
  io.field(m.damageArmed);
  io.field(m.fadeState);
  io.field(m.fadeStart);
  io.field(m.fadeTime);
  io.field(m.moving);
  io.field(m.target);
  io.field(m.pathPoint);
  io.field(m.nextPathPoint);
  io.field(m.pathRemaining);
  io.field(m.targetYaw);
  io.field(m.world);
  io.field(m.physicsPosition);
  io.field(m.visible);
  io.field(m.beamOn);
  io.field(m.textureFrame);
  io.field(m.boundsMin);
  io.field(m.boundsMax);
}

// A level sound's slot as the sound states keep it (handles and names apart).
template <class Io, class S>
void SoundStateFields(Io& io, S& s) {
  // The kept values come first and the live ones after them. ApplySounds reads both and then
  // copies the kept active and playing values over the live ones.
  io.field(s.keptStatus);
  io.field(s.keptPosition);
  io.field(s.keptVolume);
  io.field(s.keptActive);
  io.field(s.keptPlaying);
  io.field(s.volume);
  io.field(s.loopFlags);
  io.field(s.position);
  io.field(s.velocity);
}

// Bytes a record leaves unused: zeros written, read past.
void Skip(ByteWriter& w, size_t n) { w.zeros(n); }
// The overload is picked by the type of `io`, which lets one field list such as PersonHeaderFields
// serve both directions. The bytes taken are dropped; only the move of the read position matters.
void Skip(ByteReader& r, size_t n) { r.take(n); }

// The person header record: the person's file, its spawner and its slot.
template <class Io, class P, class Slot>
void PersonHeaderFields(Io& io, P& p, Slot& slot) {
  // The slot is an argument of its own because the writer passes the table index while the reader
  // passes the field of a SavedPerson. The fields of SavedPerson must keep the same widths as
  // those of the live Person, or the two directions drift apart.
  io.field(p.fileName);
  io.field(p.spawnerValue);
  io.field(p.slotUsed);
  Skip(io, 1);
  io.field(p.showFlag);
  Skip(io, 1);
  io.field(p.spawnerIndex);
  io.field(p.spawned);
  io.field(p.spawnerMade);
  Skip(io, 2);
  io.field(slot);
}

// The writer puts timers out back to back without padding, while the reader steps by
// SAVED_TIMER_SIZE. These six fields must therefore add up to exactly that size.
template <class Io, class T>
void TimerFields(Io& io, T& t) {
  io.field(t.active);
  io.field(t.kind);
  io.field(t.index);
  io.field(t.value);
  io.field(t.lastTime);
  io.field(t.remaining);
}

// A person file named by a save: terminated, relative, inside the game
// folder, a ".per" file; or no name (a person made without a file, which is
// restored only into its existing slot).
bool SafePersonFile(const char (&name)[128]) {
  // The terminator is looked for inside the 128 bytes first, because building the string below
  // would otherwise run on past the array.
  const void* end = std::memchr(name, 0, sizeof name);
  if (!end) return false;
  std::string s(name);
  if (s.empty()) return true;
  // Works on a copy in one spelling, so "A\..\B.PER" is tested as "a/../b.per". The cast to
  // unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : s) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
  // Five characters is the shortest name with something before ".per", and this test also keeps
  // `size() - 4` below from wrapping. The colon test turns away drive letters.
  if (s.size() < 5 || s.front() == '/' || s.find(':') != std::string::npos) return false;
  if (s.compare(s.size() - 4, 4, ".per") != 0) return false;
  // Compares whole path parts with "..". For "persons/../a.per" the first part is 0 to 7, then p =
  // 8 and e = 10 give "..", which is refused; "a..b.per" is a single part and passes. At the last
  // part find returns npos, min cuts it to the length, and p then steps past the end and stops the
  // loop.
  size_t p = 0;
  while (p <= s.size()) {
    const size_t e = std::min(s.find('/', p), s.size());
    if (s.compare(p, e - p, "..") == 0) return false;
    p = e + 1;
  }
  return true;
}

// One saved person of section 3.
struct SavedPerson {
  // The state stays as raw bytes here because its second half belongs to the combat memory of a
  // slot, and the final slot is known only once Apply has found or made the person.
  char fileName[128] = {};
  int32_t spawnerValue = 0, spawnerIndex = 0, group = 0, slot = -1;
  uint8_t slotUsed = 0, showFlag = 0, spawned = 0, spawnerMade = 0;
  std::vector<uint8_t> state;
};

// The array sizes are part of the file format: 64 x 4 x 2 values of 4 bytes make 2048 bytes, and
// 12 x 2 make 96. Apply copies them with the sizes of the live Person's arrays, so both
// declarations have to stay equal.
struct SavedSlot {
  int32_t inventory[64][4][2];
  int32_t handSlots[12][2];
  std::vector<uint8_t> state;
};

// The checked content of a state image, applied only when all of it is sound.
struct StateImage {
  // Apart from the persons, which carry their slot number, a record belongs to the live item at
  // the same index. Nothing may be dropped or sorted between parsing and applying. The emitters
  // and soundStates run in parallel, one state for each emitter.
  std::vector<int32_t> globalFlags, localFlags;
  std::vector<SavedPerson> persons;
  std::vector<SavedSlot> slots;
  std::vector<std::pair<uint8_t, uint8_t>> portals;
  std::vector<std::vector<uint8_t>> tools, models, triggers, timers, spawners, zones;
  std::vector<std::vector<uint8_t>> emitters, levelObjects, lights, soundStates;
};

// No count is written. The reader takes LEVEL_FLAG_COUNT and LOCAL_FLAG_COUNT on trust, so
// changing either constant moves everything that follows in the file.
void WriteFlags(ByteWriter& w, const int32_t* flags, int count) {
  for (int i = 0; i < count; ++i) w.field(flags[i]);
}

// `start` is taken before the fields because padTo measures the record from there, not from the
// beginning of the image.
void WritePersonHeader(ByteWriter& w, const Person& p, int32_t slot) {
  const size_t start = w.bytes.size();
  PersonHeaderFields(w, p, slot);
  w.padTo(start, PERSON_HEADER_SIZE);
}

// The slot is needed besides the person, since the combat memory is looked up by slot number and
// is not part of Person.
void WritePersonState(ByteWriter& w, const Person& p, int32_t slot) {
  const size_t start = w.bytes.size();
  PersonStateFields(w, p);
  CombatMemoryFields(w, CombatState(slot));
  w.padTo(start, PERSON_STATE_SIZE);
}

// A table of fixed-size records: the count, the record size, then each item
// as `write` puts it, padded to that size.
template <class List, class Write>
void WriteRecords(ByteWriter& w, const List& items, size_t size, Write write) {
  // Count and record size are written even for an empty table, because CountedRecords expects
  // both. `write` must not put out more than `size` bytes for an item, as padding can only fill a
  // record up.
  w.u32(uint32_t(items.size()));
  w.u32(uint32_t(size));
  for (const auto& item : items) {
    const size_t start = w.bytes.size();
    write(item);
    w.padTo(start, size);
  }
}

// A record kept as bytes, cut to its table's record size.
void WriteImage(ByteWriter& w, const std::vector<uint8_t>& image, size_t size) {
  // A longer image would push later records out of their places, so it is cut here; a shorter one
  // is filled up by the padTo of WriteRecords.
  w.raw(image.data(), std::min(image.size(), size));
}

// Gives an empty vector when the reader has run out. Callers that index into a record must first
// know that the reads succeeded, which the result of Records tells them.
std::vector<uint8_t> Record(ByteReader& r, size_t size) {
  const uint8_t* p = r.take(size);
  return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

// Reads `count` records of `size` bytes; refuses a count the rest of the
// image cannot hold.
bool Records(ByteReader& r, std::vector<std::vector<uint8_t>>& out, uint32_t count, size_t size) {
  // Dividing the bytes left avoids the overflow that count * size could have. With 90 bytes left
  // and 40-byte records, 90 / 40 = 2, so a count of 3 is refused before anything is allocated for
  // it. The test for zero guards the division.
  if (size != 0 && count > r.left() / size) return r.fail(), false;
  for (uint32_t i = 0; i < count; ++i) out.push_back(Record(r, size));
  return r.ok();
}

// A table of `count` records whose size stands before them.
bool SizedRecords(ByteReader& r, std::vector<std::vector<uint8_t>>& out, uint32_t count, size_t size) {
  // The size is compared first, and on a mismatch no record is read. The count comes from the
  // caller: a constant for the timers, the number of emitters for the sound states.
  return r.expect(uint32_t(size)) && Records(r, out, count, size);
}

// A table whose record count and record size stand before its records.
bool CountedRecords(ByteReader& r, std::vector<std::vector<uint8_t>>& out, size_t size) {
  const uint32_t count = r.u32();
  return SizedRecords(r, out, count, size);
}

// Reads the tables in exactly the order in which WriteLevelState writes them, and fills only `s`.
// The running level is not touched, so a refusal halfway through costs nothing; a new table must
// be added at the same place in both functions.
bool ParseState(const uint8_t* data, size_t size, StateImage& s, std::string& error) {
  ByteReader r(data, size);
  auto refuse = [&](const char* why) { return error = why, false; };
  s.globalFlags.resize(LEVEL_FLAG_COUNT);
  s.localFlags.resize(LOCAL_FLAG_COUNT);
  for (int32_t& f : s.globalFlags) r.field(f);
  for (int32_t& f : s.localFlags) r.field(f);
  if (!r.ok()) return refuse("the flags are cut short");

  uint32_t count = r.u32();
  if (!r.expect(PERSON_HEADER_SIZE) || !r.expect(PERSON_STATE_SIZE)) return refuse("a person record size is wrong");
  // Both records of a person are counted together, because they alternate in the file: header,
  // state, header, state.
  if (count > r.left() / (PERSON_HEADER_SIZE + PERSON_STATE_SIZE)) return refuse("the person count is too large");
  for (uint32_t i = 0; i < count; ++i) {
    SavedPerson p;
    // The header gets a reader of its own, so the padding behind its last field is passed over and
    // `r` stands at the state record whatever the field list uses.
    ByteReader h = r.record(PERSON_HEADER_SIZE);
    PersonHeaderFields(h, p, p.slot);
    if (!SafePersonFile(p.fileName)) return refuse("a person file name is not a .per file of the game folder");
    p.state = Record(r, PERSON_STATE_SIZE);
    s.persons.push_back(std::move(p));
  }

  count = r.u32();
  if (!r.expect(PERSON_STATE_SIZE) || !r.expect(8)) return refuse("a person slot record size is wrong");
  // Works out as 2048 + 96 + PERSON_STATE_SIZE bytes for a slot. Only the last part is a padded
  // record; the two arrays stand before it without padding.
  const size_t slotSize = sizeof(SavedSlot::inventory) + sizeof(SavedSlot::handSlots) + PERSON_STATE_SIZE;
  if (count > r.left() / slotSize) return refuse("the person slot count is too large");
  for (uint32_t i = 0; i < count; ++i) {
    // The arrays have no initial values. The count check above guarantees that both reads below
    // find enough bytes to fill them.
    SavedSlot slot;
    r.field(slot.inventory);
    r.field(slot.handSlots);
    slot.state = Record(r, PERSON_STATE_SIZE);
    s.slots.push_back(std::move(slot));
  }

  std::vector<std::vector<uint8_t>> ignored;
  if (!CountedRecords(r, s.tools, PLACED_TOOL_SIZE))
    return refuse("the placed tools are damaged");
  // Checked by the tools' owner; without it the records are read past.
  if (EntryWired(g_App.tools.placedToolRecordSound))
    for (const std::vector<uint8_t>& tool : s.tools)
      if (!g_App.tools.placedToolRecordSound(tool.data(), tool.size()))
        return refuse("a placed tool's definition is not a file of the game folder");
  count = r.u32();
  // Portals have no record size in front of them, just two bytes each: first open, then disabled.
  if (count > r.left() / 2) return refuse("the portal count is too large");
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* b = r.take(2);
    if (b) s.portals.emplace_back(b[0], b[1]);
  }
  if (!CountedRecords(r, s.models, SAVED_NAK_MODEL_SIZE)) return refuse("the placed models are damaged");
  if (!CountedRecords(r, s.triggers, SAVED_TRIGGER_SIZE)) return refuse("the triggers are damaged");
  if (!SizedRecords(r, s.timers, TRIGGER_TIMER_COUNT, SAVED_TIMER_SIZE)) return refuse("the trigger timers are damaged");
  if (!CountedRecords(r, s.spawners, SAVED_SPAWNER_SIZE)) return refuse("the spawners are damaged");
  // The spawner's name goes through the same test as a person's. It is copied into a fixed array
  // first because SafePersonFile looks for the terminator within exactly that many bytes.
  for (const std::vector<uint8_t>& spawner : s.spawners) {
    char file[spawnerfields::PERSON_FILE_SIZE];
    std::memcpy(file, spawner.data() + spawnerfields::PERSON_FILE, sizeof file);
    if (!SafePersonFile(file)) return refuse("a spawner's person file is not a .per file of the game folder");
  }
  if (!CountedRecords(r, s.zones, SAVED_ZONE_SIZE)) return refuse("the property zones are damaged");
  // Effect models: four flag bytes each, then their positions; the game
  // keeps no such table, so they are read past.
  count = r.u32();
  // Two tables share one count: all the flag records come first, then all the positions.
  if (!Records(r, ignored, count, EFFECT_MODEL_FLAGS_SIZE) || !Records(r, ignored, count, EFFECT_MODEL_POSITION_SIZE))
    return refuse("the effect models are damaged");
  count = r.u32();
  if (!Records(r, s.emitters, count, 1)) return refuse("the sound emitters are damaged");
  count = r.u32();
  if (!Records(r, s.levelObjects, count, SAVED_SWITCH_SIZE)) return refuse("the level objects are damaged");
  count = r.u32();
  if (!Records(r, s.lights, count, SAVED_SWITCH_SIZE)) return refuse("the lights are damaged");
  // The on byte is skipped with the offset of 1. The two floats behind it are handed to the light
  // unchanged by ApplySwitches, so infinities and NaN have to be stopped here.
  for (const std::vector<uint8_t>& light : s.lights) {
    ByteReader values(light.data() + 1, light.size() - 1);
    float level = 0, intensity = 0;
    values.field(level);
    values.field(intensity);
    if (!std::isfinite(level) || !std::isfinite(intensity)) return refuse("a light's values are not numbers");
  }
  if (!SizedRecords(r, s.soundStates, uint32_t(s.emitters.size()), SAVED_SOUND_STATE_SIZE))
    return refuse("the sound states are damaged");
  // Apply takes bytes from the records without checking their lengths, for example the first byte
  // of each emitter. It relies on this function returning true only when the records were read in
  // full.
  if (!r.ok()) return refuse("the file is cut short");
  return true;
}

// One reader runs through both lists, so the combat memory starts where the person's fields end,
// just as WritePersonState laid them out.
void ApplyPersonState(Person& p, int32_t slot, const std::vector<uint8_t>& state) {
  ByteReader r(state.data(), state.size());
  PersonStateFields(r, p);
  // Taken after the person is in its slot: a memory is kept for its owner.
  PersonCombatState& memory = CombatState(slot);
  CombatMemoryFields(r, memory);
  // A slot number outside the person table becomes -1, which the check itself lets through. A
  // saved value equal to PERSON_TABLE_SIZE is already one too many and is reset.
  for (int32_t* index : {&p.aiTarget, &memory.lastTarget, &memory.heardTarget, &memory.lastAttacker})
    if (*index < -1 || *index >= PERSON_TABLE_SIZE) *index = -1;
}

void ApplyPersonRuntime(Person& p, const std::vector<uint8_t>& runtime) {
  ByteReader r(runtime.data(), runtime.size());
  PersonRuntimeFields(r, p);
}

void ApplySwitches(const StateImage& s) {
  for (size_t i = 0; i < s.levelObjects.size() && i < MainMap.levelObjects.size(); ++i) {
    LevelObject& o = MainMap.levelObjects[i];
    ByteReader r(s.levelObjects[i].data(), s.levelObjects[i].size());
    uint8_t on = 0;
    int32_t burnState = 0;
    r.field(on);
    r.field(burnState);
    r.field(o.burnStart);
    // A switch that changes makes or releases the object's static actor.
    if ((on != 0) != (o.enabled() != 0)) CallService(g_App.physicsLevel.setLevelObjectActor, int32_t(i), on != 0);
    // Set only after the comparison above, which needs the object's old switch to see whether the
    // actor has to change.
    o.setEnabled(on);
    // Clamped before it is narrowed to a byte: 300 becomes 3, where a plain cast would give 44,
    // and -1 becomes 0.
    o.burnState = uint8_t(std::clamp(burnState, 0, 3));
  }
  for (size_t i = 0; i < s.lights.size() && i < MainMap.lights.size(); ++i) {
    LevelLight* light = MainMap.lights[i].get();
    // A missing light was saved as zeros to hold its place, so it is passed over here without
    // shifting the lights after it.
    if (!light) continue;
    ByteReader r(s.lights[i].data(), s.lights[i].size());
    uint8_t on = 0;
    float level = 0, intensity = 0;
    r.field(on);
    r.field(level);
    r.field(intensity);
    light->setEnabled(on);
    light->setLevel(level);
    light->setIntensity(intensity);
  }
}

// The level sounds' on bytes and their slots' states; a slot that was playing
// in a loop starts again.
void ApplySounds(const StateImage& s) {
  for (size_t i = 0; i < s.emitters.size() && i < LevelSounds.size(); ++i) {
    LevelSound& sound = LevelSounds[i];
    sound.enabled = s.emitters[i][0];
    const int index = CheckSoundIndex(sound.slot);
    if (index < 0 || size_t(index) >= SoundSlotTable.size() || !SoundSlotTable[size_t(index)]) continue;
    SoundSlot& slot = *SoundSlotTable[size_t(index)];
    // Stands only when there is no state record for this sound; otherwise the kept active value
    // replaces it a few lines further on.
    slot.active = sound.enabled != 0;
    if (i >= s.soundStates.size()) continue;
    ByteReader r(s.soundStates[i].data(), s.soundStates[i].size());
    SoundStateFields(r, slot);
    // Any nonzero value from the file counts as looping, so a 4 is stored as 1.
    slot.loopFlags = slot.loopFlags ? 1 : 0;
    slot.active = slot.keptActive;
    slot.playing = slot.keptPlaying;
    // Both status bits are required, so a sound that was playing once through is not started
    // again. The distance is taken from the position just restored.
    if ((slot.keptStatus & DSBSTATUS_PLAYING) && (slot.keptStatus & DSBSTATUS_LOOPING))
      PlaySound(index, 1, false, CameraDistanceSq(slot.position));
  }
}

void Apply(const StateImage& s, bool takeFlags) {
  if (takeFlags) {
    std::copy(s.globalFlags.begin(), s.globalFlags.end(), LevelFlags);
    std::copy(s.localFlags.begin(), s.localFlags.end(), LocalLevelFlags);
  }
  for (const SavedPerson& saved : s.persons) {
    int32_t slot = saved.slot;
    // A slot number outside the table skips this person only; the rest of the image is still
    // applied.
    if (slot < 0 || slot >= PERSON_TABLE_SIZE) continue;
    if (!GetPerson(slot)) {
      // A person the level does not make (a spawner's): made again from its file.
      if (!saved.fileName[0] || !ResFileExists(saved.fileName)) continue;
      // The origin and the zero yaw are placeholders that ApplyPersonState overwrites. From here
      // on the slot returned by CreatePerson counts, not the saved one, and the GetPerson below
      // catches a failed creation.
      slot = CreatePerson(saved.fileName, D3DXVECTOR3(0, 0, 0), 0.0f, 1, 0);
    }
    Person* p = GetPerson(slot);
    if (!p) continue;
    p->spawnerValue = saved.spawnerValue;
    p->spawnerIndex = saved.spawnerIndex;
    p->spawned = saved.spawned;
    p->spawnerMade = saved.spawnerMade;
    ApplyPersonState(*p, slot, saved.state);
  }
  // A second pass, because persons made from their files above must exist before their inventory
  // and runtime values can be set. The row number is the slot number.
  for (size_t i = 0; i < s.slots.size() && i < size_t(PERSON_TABLE_SIZE); ++i) {
    Person* p = GetPerson(int32_t(i));
    if (!p) continue;
    std::memcpy(p->inventory, s.slots[i].inventory, sizeof p->inventory);
    std::memcpy(p->handSlots, s.slots[i].handSlots, sizeof p->handSlots);
    ApplyPersonRuntime(*p, s.slots[i].state);
  }
  for (size_t i = 0; i < s.portals.size() && i < g_ZonePortals.size(); ++i) {
    g_ZonePortals[i].open = s.portals[i].first;
    g_ZonePortals[i].disabled = s.portals[i].second;
  }
  for (size_t i = 0; i < s.models.size() && i < g_NakModels.models.size(); ++i) {
    NakModel& m = g_NakModels.models[i];
    const std::vector<uint8_t>& rec = s.models[i];
    // A record of another model (the level changed since) is left alone.
    if (std::strncmp(reinterpret_cast<const char*>(rec.data()), m.meshName, sizeof m.meshName) != 0) continue;
    ByteReader r(rec.data() + sizeof m.meshName, rec.size() - sizeof m.meshName);
    NakModelFields(r, m);
  }
  for (size_t i = 0; i < s.triggers.size() && i < g_Triggers.size(); ++i)
    g_Triggers[i] = DecodeTrigger(s.triggers[i].data(), s.triggers[i].size());
  for (size_t i = 0; i < s.timers.size() && i < g_TriggerTimers.size(); ++i) {
    ByteReader r(s.timers[i].data(), s.timers[i].size());
    TimerFields(r, g_TriggerTimers[i]);
  }
  for (size_t i = 0; i < s.zones.size() && i < PropertyZones.size(); ++i) {
    PropertyZone& zone = PropertyZones[i];
    // The whole zone is replaced by the decoded record, so these two values of the running level
    // are put aside first and written back afterwards.
    const int32_t surfaceSlot = zone.surfaceSlot, waterSurface = zone.waterSurface;
    zone = ReadPropertyZoneRecord(s.zones[i].data(), s.zones[i].size(), int32_t(i));
    zone.surfaceSlot = surfaceSlot;
    zone.waterSurface = waterSurface;
  }
  // Has to follow the loop above, so that the matrices are brought up to date with the restored
  // zones.
  UpdatePropertyZoneMatrices();
  if (!s.tools.empty()) CallService(g_App.tools.restorePlacedTools, s.tools);
  for (size_t i = 0; i < s.spawners.size() && i < g_Scene.spawners.size(); ++i) g_Scene.spawners[i] = s.spawners[i];
  ApplySwitches(s);
  ApplySounds(s);
}

}  // namespace

// The folder is joined on as it is and must end with a separator. With "save/" and a normalized
// name "levels/town.map" the result is "save/levels/town.sav". The name is cut at its first dot,
// so "levels/town.a.map" gives the same path. An empty result means there is no usable level name,
// and callers test for it.
std::string StateFilePath(const std::string& folder, const std::string& levelFile) {
  std::string name = NormalizeLevelName(levelFile);
  if (name.empty()) return std::string();
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return folder + name + ".sav";
}

std::vector<uint8_t> WriteLevelState() {
  ByteWriter w;
  w.bytes.reserve(128 << 10);  // a demo level's image is about 80 KiB
  WriteFlags(w, LevelFlags, LEVEL_FLAG_COUNT);
  WriteFlags(w, LocalLevelFlags, LOCAL_FLAG_COUNT);

  const int32_t slots = std::clamp(g_Persons.count, 0, PERSON_TABLE_SIZE);
  // Collected beforehand because the count stands in front of the records. If slots 0 and 2 of
  // three are in use, two persons are written here, with 0 and 2 in their headers, while the slot
  // table below still gets three rows.
  std::vector<int32_t> inLevel;
  for (int32_t i = 0; i < slots; ++i)
    if (Person* p = GetPerson(i); p && p->slotUsed) inLevel.push_back(i);
  w.u32(uint32_t(inLevel.size()));
  w.u32(PERSON_HEADER_SIZE);
  w.u32(PERSON_STATE_SIZE);
  for (int32_t i : inLevel) {
    WritePersonHeader(w, *GetPerson(i), i);
    WritePersonState(w, *GetPerson(i), i);
  }
  w.u32(uint32_t(slots));
  w.u32(PERSON_STATE_SIZE);
  w.u32(8);
  for (int32_t i = 0; i < slots; ++i) {
    const Person* p = GetPerson(i);
    if (!p) {
      // An empty slot takes up a full row of zeros, because the reader knows a slot only by its
      // row number.
      w.zeros(sizeof(SavedSlot::inventory) + sizeof(SavedSlot::handSlots) + PERSON_STATE_SIZE);
      continue;
    }
    w.field(p->inventory);
    w.field(p->handSlots);
    // Measured after the two arrays: PERSON_STATE_SIZE covers the runtime values alone.
    const size_t start = w.bytes.size();
    PersonRuntimeFields(w, *p);
    w.padTo(start, PERSON_STATE_SIZE);
  }

  // The placed tools' records come from their owner (none without it).
  const std::vector<std::vector<uint8_t>> tools =
      EntryWired(g_App.tools.placedToolRecords) ? g_App.tools.placedToolRecords() : std::vector<std::vector<uint8_t>>();
  WriteRecords(w, tools, PLACED_TOOL_SIZE, [&](const std::vector<uint8_t>& tool) { WriteImage(w, tool, PLACED_TOOL_SIZE); });

  w.u32(uint32_t(g_ZonePortals.size()));
  for (const ZonePortal& p : g_ZonePortals) w.field(p.open), w.field(p.disabled);

  WriteRecords(w, g_NakModels.models, SAVED_NAK_MODEL_SIZE, [&](const NakModel& m) {
    w.field(m.meshName);
    NakModelFields(w, m);
  });

  WriteRecords(w, g_Triggers, SAVED_TRIGGER_SIZE,
               [&](const Trigger& t) { WriteImage(w, EncodeTrigger(t), SAVED_TRIGGER_SIZE); });

  // Only the record size is written. The number of timers is fixed by TRIGGER_TIMER_COUNT, which
  // the reader uses as well.
  w.u32(SAVED_TIMER_SIZE);
  for (const TriggerTimer& t : g_TriggerTimers) TimerFields(w, t);

  WriteRecords(w, g_Scene.spawners, SAVED_SPAWNER_SIZE,
               [&](const std::vector<uint8_t>& spawner) { WriteImage(w, spawner, SAVED_SPAWNER_SIZE); });

  WriteRecords(w, PropertyZones, SAVED_ZONE_SIZE,
               [&](const PropertyZone& z) { WriteImage(w, WritePropertyZoneRecord(z), SAVED_ZONE_SIZE); });

  w.u32(0);  // effect models
  w.u32(uint32_t(LevelSounds.size()));
  for (const LevelSound& sound : LevelSounds) w.field(sound.enabled);
  w.u32(uint32_t(MainMap.levelObjects.size()));
  // These records and those of the lights are written without padding, so their fields must fill
  // SAVED_SWITCH_SIZE exactly. burnState is widened to four bytes because ApplySwitches reads it
  // back as an int32_t.
  for (const LevelObject& o : MainMap.levelObjects) {
    w.field(o.enabled());
    w.field(int32_t(o.burnState));
    w.field(o.burnStart);
  }
  w.u32(uint32_t(MainMap.lights.size()));
  for (const std::unique_ptr<LevelLight>& light : MainMap.lights) {
    w.field(light ? light->enabled() : uint8_t(0));
    w.field(light ? light->level() : 0.0f);
    w.field(light ? light->intensity() : 0.0f);
  }
  w.u32(SAVED_SOUND_STATE_SIZE);
  // Has to come before the loop, which writes the values kept in the slots.
  SaveSoundStates();
  for (const LevelSound& sound : LevelSounds) {
    const int index = CheckSoundIndex(sound.slot);
    const size_t start = w.bytes.size();
    if (index >= 0 && size_t(index) < SoundSlotTable.size() && SoundSlotTable[size_t(index)])
      SoundStateFields(w, *SoundSlotTable[size_t(index)]);
    // A sound without a valid slot gets a record of zeros, which keeps the states in step with the
    // on bytes written earlier.
    w.padTo(start, SAVED_SOUND_STATE_SIZE);
  }
  // The vector is a member of the local writer, so without the move the return would copy the
  // whole image.
  return std::move(w.bytes);
}

// Parsing is finished before anything is applied. On false the level is as it was and `error`
// holds the reason.
bool ReadLevelState(const uint8_t* data, size_t size, bool takeFlags, std::string& error) {
  StateImage s;
  if (!ParseState(data, size, s, error)) return false;
  Apply(s, takeFlags);
  return true;
}

bool SaveSerializedEntities(const std::string& folder) {
  const std::string level = g_Level.currentLevelName;
  if (level.empty()) {
    LOG_MSG(4, "SaveSerializedEntities: no level is loaded");
    return false;
  }
  const std::string path = StateFilePath(folder, level);
  if (path.empty()) {
    LOG_MSG(3, "SaveSerializedEntities: the level name " + level + " leaves the levels folder");
    return false;
  }
  std::error_code ec;
  // The level name brings its own folder into the path, so that folder may not exist yet. The
  // error code is not looked at; a folder that could not be made shows up as a failed write below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // The picture the save and load screens show: the frame the menu opened on
  // (a save from the menu), else the last frame drawn.
  SaveGamePictureToDds((folder + "scr.dds").c_str());
  // The image is packed in memory and written once, packed (the bytes a pack
  // of the written file in place would leave).
  const std::vector<uint8_t> image = WriteLevelState();
  // An image above the limit is still written, unpacked, and the family files are still saved, but
  // the function then returns false.
  const bool packable = image.size() <= RLE_UNPACKED_MAX;
  if (!WriteWholeFile(path, packable ? RlePack(image.data(), image.size()) : image)) {
    LOG_MSG(3, "SaveSerializedEntities: " + path + " cannot be written");
    return false;
  }
  StartupLog("SaveSerializedEntities Start");
  const bool family = SaveGameFamily(path);
  StartupLog("SaveSerializedEntities Ok");
  StartupLog("RleFilePack Start");
  StartupLog("RleFilePack Ok");
  if (!packable) LOG_MSG(3, "SaveSerializedEntities: " + path + " cannot be packed");
  return family && packable;
}

void RespawnDeadPersons(float now) {
  for (int32_t i = 0; i < g_Persons.count && i < PERSON_TABLE_SIZE; ++i) {
    Person* p = GetPerson(i);
    // A person takes part only with a delay above zero; zero and negative values mean it stays
    // dead.
    if (!p || !p->slotUsed || p->disabled || !p->dead || !(p->respawnDelay > 0)) continue;
    // With a death at 100 and a delay of 30, a call at 129 leaves the person dead and one at 130
    // lets it return.
    if (now - p->deathTime < p->respawnDelay) continue;
    bool taken = false;
    // Looks for a living, enabled person inside an upright cylinder around the spawn position: the
    // distance is measured flat in x and z, and the height apart from it, so somebody on another
    // floor does not block the place.
    for (int32_t j = 0; j < g_Persons.count && j < PERSON_TABLE_SIZE && !taken; ++j) {
      const Person* other = GetPerson(j);
      if (j == i || !other || !other->slotUsed || other->disabled || other->dead) continue;
      const D3DXVECTOR3 d = other->position - p->startPosition;
      taken = d.x * d.x + d.z * d.z < RESPAWN_CLEAR_RADIUS * RESPAWN_CLEAR_RADIUS &&
              std::fabs(d.y) < RESPAWN_CLEAR_HEIGHT;
    }
    // Nothing has been changed yet, so the person stays dead and due, and a later call tries
    // again.
    if (taken) continue;
    std::memcpy(p->inventory, p->spawnInventory, sizeof p->inventory);
    std::memcpy(p->handSlots, p->spawnHandSlots, sizeof p->handSlots);
    p->dead = 0;
    p->deathFlag = 0;
    p->hidden = 0;
    p->burnState = 0;
    p->health = p->maxHealth = float(p->startHealth);
    // All the positions move together so that none still points to where the person died. As it is
    // alive from now on, it also blocks its spawn place for persons handled later in this same
    // loop.
    p->position = p->bodyPosition = p->previousPosition = p->startPosition;
    p->deathTime = 0;
    LOG_MSG(2, "Person " + std::to_string(i) + " is back at its spawn position");
  }
}

// Dead persons are judged by the current game time against the restored times of death, so the
// game time has to be set from the save before this runs.
void LoadSerializedEntities() {
  const std::string level = g_Level.currentLevelName;
  const std::string path = level.empty() ? std::string() : StateFilePath(SlotFolder(CurrentSaveSlot), level);
  // Without a usable level name the function ends here, before the respawn step as well.
  if (path.empty()) return;
  std::vector<uint8_t> image;
  std::string error;
  if (!RleFileUnpack(path, image)) {
    // A level without a state file is normal and passes silently; the log line is only for a file
    // that exists but cannot be unpacked.
    if (std::filesystem::exists(path)) LOG_MSG(3, "The saved level state " + path + " is damaged and is not loaded");
  } else if (!ReadLevelState(image.data(), image.size(), SavedGameLoading, error)) {
    LOG_MSG(3, "The saved level state " + path + " is refused: " + error);
  } else {
    StartupLog("LoadSerializedEntities Start");
    LoadGameFamily(path);
    StartupLog("LoadSerializedEntities OK");
  }
  // Whether or not the level had a saved state, the dead whose time is up
  // come back.
  RespawnDeadPersons(g_FrameTiming.gameTime);
}
