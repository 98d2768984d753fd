// The script factory's archive and the binding of a level's scripts. The
// serialization headers stay in this file.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>

#include "Misc/LogMgr.h"
#include "Misc/CheckedArchive.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptTypes.h"
#include "Misc/Services.h"
#include "Platform/LittleEndian.h"
#include "Sound/Sound.h"

namespace {

// The archive travels in an envelope: "SFAR", the archive's length and its
// CRC-32 (little-endian), then the archive. The serialization library does not
// check what it reads, so a damaged or foreign file is refused before it.
constexpr char ENVELOPE_MAGIC[4] = {'S', 'F', 'A', 'R'};
constexpr size_t ENVELOPE_SIZE = 12;

uint32_t Crc(const std::string& bytes) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}
}  // namespace

namespace boost {
namespace serialization {

template <class A>
void serialize(A& ar, SoundPtr& s, const unsigned) {
  ar & s.fileName;
  ar & s.handle;
  ar & s.minDistance;
  ar & s.maxDistance;
  ar & s.position[0];
  ar & s.position[1];
  ar & s.position[2];
  ar & s.status;
  ar & s.slotState[0];
  ar & s.slotState[1];
  ar & s.playPosition;
  ar & s.volume;
}

template <class A>
void serialize(A& ar, GameScript& g, const unsigned) {
  ar & g.name;
  ar & g.flags[0];
  ar & g.flags[1];
  ar & g.flags[2];
  ar & g.active;
  ar & g.deletePending;
  ar & g.ownerType;
  ar & g.ownerId;
  ar & g.localVars;
  ar & g.sounds;
  ar & g.waiting;
  ar & g.waitTime;
  ar & g.frameCounter;
  ar & g.frameDivider;
}

}  // namespace serialization
}  // namespace boost

namespace {

// Copies the state the sound slot kept at the last SaveSoundStates (distances,
// position, status, slot bytes, play position, volume) into the record; a
// record without a valid slot keeps its values.
void CaptureScriptSound(SoundPtr& s) {
  if (s.handle < 0 || size_t(s.handle) >= SoundSlotTable.size() || !SoundSlotTable[size_t(s.handle)]) return;
  const SoundSlot& slot = *SoundSlotTable[size_t(s.handle)];
  s.minDistance = slot.minDistance;
  s.maxDistance = slot.maxDistance;
  s.position[0] = slot.position.x;
  s.position[1] = slot.position.y;
  s.position[2] = slot.position.z;
  s.status = slot.keptStatus;
  s.slotState[0] = slot.keptActive;
  s.slotState[1] = slot.keptPlaying;
  s.playPosition = slot.keptPosition;
  s.volume = slot.keptVolume;
}

// Loads the sound again as a 3D sound at the saved place and gives the slot
// the saved state; a sound that was playing plays again (looping when it
// looped) from its saved position at its saved volume.
void RestoreScriptSound(SoundPtr& s) {
  const Vec3 at(s.position[0], s.position[1], s.position[2]);
  s.handle = LoadSound(s.fileName.c_str(), s.minDistance, s.maxDistance, s.volume, true, &at,
                       (s.status & DSBSTATUS_LOOPING) ? 1 : 0, false, false);
  if (s.handle < 0 || size_t(s.handle) >= SoundSlotTable.size() || !SoundSlotTable[size_t(s.handle)]) return;
  SoundSlot& slot = *SoundSlotTable[size_t(s.handle)];
  slot.minDistance = s.minDistance;
  slot.maxDistance = s.maxDistance;
  slot.position = at;
  slot.keptStatus = s.status;
  slot.keptActive = s.slotState[0] != 0;
  slot.keptPlaying = s.slotState[1] != 0;
  slot.keptPosition = s.playPosition;
  slot.keptVolume = s.volume;
  if (!slot.buffer) return;
  if (s.status & DSBSTATUS_PLAYING) slot.buffer->Play(0, 0, (s.status & DSBSTATUS_LOOPING) ? DSBPLAY_LOOPING : 0);
  slot.buffer->SetCurrentPosition(s.playPosition);
  slot.buffer->SetVolume(s.volume);
}

}  // namespace

void ScriptFactory::Save(std::ostream& out) {
  SaveSoundStates();
  for (auto& [key, script] : scripts)
    for (auto& [name, sound] : script->sounds)
      if (!sound.fileName.empty()) CaptureScriptSound(sound);
  // The scripts are written as values, each after its key, in key order: a
  // file read back holds no object or class references a damaged file could
  // point anywhere.
  std::ostringstream archive;
  {
    boost::archive::binary_oarchive ar(archive);
    const boost::serialization::collection_size_type count(scripts.size());
    ar << count;
    for (auto& [key, script] : scripts) {
      const GameScript& g = *script;
      ar << key;
      ar << g;
    }
    ar << globalVars;
  }
  const std::string bytes = archive.str();
  uint8_t head[ENVELOPE_SIZE];
  std::memcpy(head, ENVELOPE_MAGIC, 4);
  le::store_u32(head + 4, uint32_t(bytes.size()));
  le::store_u32(head + 8, Crc(bytes));
  out.write(reinterpret_cast<const char*>(head), ENVELOPE_SIZE);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool ScriptFactory::Load(std::istream& in, std::string* error) {
  CallService(g_App.effects.deleteAllRigidParticles);
  scripts.clear();
  globalVars.clear();
  std::map<std::string, std::unique_ptr<GameScript>> read;
  std::map<std::string, float> globals;
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* head = reinterpret_cast<const uint8_t*>(file.data());
  if (file.size() < ENVELOPE_SIZE || std::memcmp(head, ENVELOPE_MAGIC, 4) != 0 ||
      le::load_u32(head + 4) != file.size() - ENVELOPE_SIZE ||
      le::load_u32(head + 8) != Crc(file.substr(ENVELOPE_SIZE))) {
    const std::string why = "Script factory archive cannot be read: damaged or not a script archive";
    LOG_MSG(3, why);
    if (error) *error = why;
    return false;
  }
  std::istringstream archive(file.substr(ENVELOPE_SIZE));
  try {
    CheckedBinaryIArchive ar(archive);
    boost::serialization::collection_size_type count;
    ar >> count;
    for (size_t i = 0; i < count; ++i) {
      std::string key;
      ar >> key;
      // A script read back starts as "default", owner -1, every flag 0,
      // divider 1, and is then filled from the archive.
      auto g = std::make_unique<GameScript>("default");
      g->flags[0] = g->flags[1] = g->flags[2] = 0;
      g->ownerType = g->ownerId = -1;
      g->frameDivider = 1;
      ar >> *g;
      if (!read.emplace(key, std::move(g)).second)
        LOG_MSG(3, "Script factory archive: a second script under " + key + " is ignored");
    }
    ar >> globals;
  } catch (const std::exception& e) {
    const std::string why = std::string("Script factory archive cannot be read: ") + e.what();
    LOG_MSG(3, why);
    if (error) *error = why;
    return false;
  }
  for (auto& [key, script] : read) scripts[key] = std::move(script);
  globalVars = std::move(globals);
  for (auto& [key, script] : scripts)
    for (auto& [name, sound] : script->sounds)
      if (!sound.fileName.empty()) RestoreScriptSound(sound);
  for (auto& [key, script] : scripts) chunks.LoadChunk(script->name);
  return true;
}

void RunLevelScripts(ScriptFactory& factory, const LevelScriptOwners& owners,
                     const std::function<void()>& buildPhysics, const std::function<void()>& removeEmitters) {
  if (buildPhysics) buildPhysics();
  if (removeEmitters) removeEmitters();
  char key[64];
  std::snprintf(key, sizeof key, "Scripts/Run/run%d", 0);
  factory.BindScript(key, "Scripts/Run/run.script", RunScriptOwnerType, 0);
  factory.SetScriptEnabled(key, true);
  for (const auto& [i, file] : owners.nakModels) {
    std::snprintf(key, sizeof key, "nakScript%d", i);
    factory.BindScript(key, file, NakModelType, i);
    factory.SetScriptEnabled(key, true);
  }
  for (const auto& [i, file] : owners.triggers) {
    std::snprintf(key, sizeof key, "triggerScript%d", i);
    factory.BindScript(key, file, TriggerType, i);
  }
  for (const auto& [i, file] : owners.persons) {
    std::snprintf(key, sizeof key, "personrScript%d", i);
    factory.BindScript(key, file, PersonType, i);
    factory.SetScriptEnabled(key, true);
  }
}
