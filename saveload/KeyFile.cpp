// The key file "last.sav": written from the running game, checked as a whole
// before any of it is used.
#include "saveload/KeyFile.h"

#include <algorithm>
#include <cstring>

#include "Effects/ScreenEffects.h"
#include "Misc/GameConfig.h"
#include "Misc/LevelFlags.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Sound/Music.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "persons/Persons.h"

namespace {

struct SizeField {
  size_t at;
  uint32_t size;
};
constexpr SizeField kSizeFields[] = {{keyfile::WEAPON_SLOT_SIZE, 36},
                                     {keyfile::TOOL_EFFECT_SIZE, 40},
                                     {keyfile::HERO0_WEAPON_SIZE, 36},
                                     {keyfile::HERO1_WEAPON_SIZE, 36},
                                     {keyfile::OBJECTIVE_SIZE, 12}};

bool Terminated(const KeyFile& k, size_t at, size_t size) {
  return std::memchr(k.bytes.data() + at, 0, size) != nullptr;
}

}  // namespace

KeyFile CaptureKeyFile() {
  using namespace keyfile;
  KeyFile k;
  k.setText(PLAYER_NAME, PLAYER_NAME_SIZE, GameConfig.playerName);
  k.setText(LEVEL_FILE, LEVEL_FILE_SIZE, std::string("levels/") + g_Level.currentLevelName);
  k.setI32(LEVEL_NAME_ID, g_Level.levelNameId);
  k.setI32(GLOBAL_FLAG_0, LevelFlags[0]);
  if (const Person* hero = GetPerson(MainHeroIndex)) {
    std::memcpy(k.bytes.data() + HERO_ITEMS, hero->inventory, sizeof hero->inventory);
    k.setVec3(HERO_POSITION, hero->position);
  }
  k.setVec3(CAMERA_POSITION, g_Camera.eye);
  for (const SizeField& f : kSizeFields) k.setU32(f.at, f.size);
  CallService(g_App.tools.saveWeaponTools, k.bytes.data());
  k.setVec3(CAMERA_EYE, g_Camera.eye);
  k.setVec3(CAMERA_TARGET, g_Camera.target);
  // The vehicle the hero drives, -1 on foot (or while the vehicles are not there).
  k.setI32(HERO_VEHICLE, g_App.vehicles.currentVehicle ? g_App.vehicles.currentVehicle() : -1);
  k.setI32(SCENE_VIEW_MODE, SceneViewMode);
  k.setI32(MUSIC_POSITION, int32_t(savedMusicPosition));
  k.setI32(AMBIENT_POSITION, int32_t(savedAmbientPosition));
  return k;
}

bool CheckKeyFile(const uint8_t* data, size_t size, KeyFile& out, std::string& error) {
  if (size != KEY_FILE_SIZE) return error = "its size is " + std::to_string(size), false;
  KeyFile k;
  std::memcpy(k.bytes.data(), data, KEY_FILE_SIZE);
  for (const SizeField& f : kSizeFields)
    if (k.u32(f.at) != f.size)
      return error = "the record size at " + std::to_string(f.at) + " is " + std::to_string(k.u32(f.at)), false;
  if (!Terminated(k, keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE)) return error = "the player name has no end", false;
  if (!Terminated(k, keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE)) return error = "the level name has no end", false;
  const std::string level = k.text(keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE);
  if (NormalizeLevelName(level).empty()) return error = "the level name " + level + " leaves the levels folder", false;
  if (k.text(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE).empty())
    k.setText(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE, "Player");
  out = k;
  return true;
}

void ApplyKeyFileBeforeLevel(const KeyFile& key) {
  const std::string name = key.text(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE);
  std::memset(GameConfig.playerName, 0, sizeof GameConfig.playerName);
  std::memcpy(GameConfig.playerName, name.data(), std::min(name.size(), sizeof GameConfig.playerName - 1));
  LevelFlags[0] = key.i32(keyfile::GLOBAL_FLAG_0);
}

void ApplyKeyFileAfterLevel(const KeyFile& key) {
  using namespace keyfile;
  // The level load has bound the slot persons; the saved slots, selection and
  // timed effects come over them.
  CallService(g_App.tools.loadWeaponTools, key.bytes.data());
  if (Person* hero = GetPerson(MainHeroIndex)) {
    std::memcpy(hero->inventory, key.bytes.data() + HERO_ITEMS, sizeof hero->inventory);
    hero->position = key.vec3(HERO_POSITION);
    CallService(g_App.personsWorld.placeMainHero, key.vec3(HERO_POSITION));
  }
  g_Camera.eye = key.vec3(CAMERA_EYE);
  g_Camera.target = key.vec3(CAMERA_TARGET);
  SceneViewMode = key.i32(SCENE_VIEW_MODE) != 0 ? 1 : 0;
  savedMusicPosition = key.i32(MUSIC_POSITION);
  savedAmbientPosition = key.i32(AMBIENT_POSITION);
  RestoreMusicPosition();
  RestoreAmbientMusicPosition();
}
