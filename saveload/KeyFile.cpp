// The key file "last.sav": written from the running game, checked as a whole
// before any of it is used.
#include "saveload/KeyFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Effects/ScreenEffects.h"
#include "Misc/GameConfig.h"
#include "Misc/LevelFlags.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Misc/HeroRecords.h"
#include "Sound/Music.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "load3d/TriggerActions.h"
#include "load3d/Objectives.h"
#include "persons/Persons.h"

namespace {

// A place in the file and the record size that must stand there.
struct SizeField {
  size_t at;
  uint32_t size;
};
// CaptureKeyFile writes these sizes and CheckKeyFile compares them, both from this one table, so a
// changed size makes older files fail the check instead of being read with the wrong layout.
constexpr SizeField kSizeFields[] = {{keyfile::WEAPON_SLOT_SIZE, 36},
                                     {keyfile::TOOL_EFFECT_SIZE, 40},
                                     {keyfile::HERO0_WEAPON_SIZE, 36},
                                     {keyfile::HERO1_WEAPON_SIZE, 36},
                                     {keyfile::OBJECTIVE_SIZE, 12}};

// Looks for a zero byte inside the field itself; a text that fills its field to the last byte is
// refused, so a name cannot run on into the next field.
bool Terminated(const KeyFile& k, size_t at, size_t size) {
  return std::memchr(k.bytes.data() + at, 0, size) != nullptr;
}

// The floats the key file's own part restores; each must be a number.
constexpr size_t kFloatFields[] = {keyfile::WORLD_TIME, keyfile::RECOIL_YAW, keyfile::RECOIL_PITCH, keyfile::ZOOM_ANGLE};
constexpr size_t kVectorFields[] = {keyfile::HERO_POSITION, keyfile::CAMERA_POSITION, keyfile::CAMERA_EYE,
                                    keyfile::CAMERA_TARGET};

// This has to be a check of its own: a comparison such as the one for a negative world time is
// false for a NaN and would let it through.
bool Finite(const KeyFile& k) {
  for (size_t at : kFloatFields)
    if (!std::isfinite(k.f32(at))) return false;
  for (size_t at : kVectorFields)
    for (size_t i = 0; i < 3; ++i)
      if (!std::isfinite(k.f32(at + 4 * i))) return false;
  return true;
}

}  // namespace

// Fills a fresh image field by field. Without a main hero, the items and position keep what a new
// KeyFile holds.
KeyFile CaptureKeyFile() {
  using namespace keyfile;
  KeyFile k;
  k.setText(PLAYER_NAME, PLAYER_NAME_SIZE, GameConfig.playerName);
  k.setText(LEVEL_FILE, LEVEL_FILE_SIZE, std::string("levels/") + g_Level.currentLevelName);
  k.setI32(LEVEL_NAME_ID, g_Level.levelNameId);
  k.setF32(WORLD_TIME, g_FrameTiming.gameTime);
  k.setI32(GLOBAL_FLAG_0, LevelFlags[0]);
  if (const Person* hero = GetPerson(MainHeroIndex)) {
    std::memcpy(k.bytes.data() + HERO_ITEMS, hero->inventory, sizeof hero->inventory);
    k.setVec3(HERO_POSITION, hero->position);
  }
  // The eye is stored here and again under CAMERA_EYE; ApplyKeyFileAfterLevel reads the latter,
  // yet both must be finite to pass the check.
  k.setVec3(CAMERA_POSITION, g_Camera.eye);
  for (const SizeField& f : kSizeFields) k.setU32(f.at, f.size);
  CallService(g_App.tools.saveWeaponTools, k.bytes.data());
  k.setF32(RECOIL_YAW, g_ViewAngles.yawRecoil);
  k.setF32(RECOIL_PITCH, g_ViewAngles.pitchRecoil);
  k.setI32(ZOOM_FLAG, g_HeroZoom.state);
  k.setF32(ZOOM_ANGLE, g_HeroZoom.angle);
  k.bytes[TURRETS_OFF] = g_TriggerActions.turretsOff;
  // All the record slots are written, whatever the count says, and the load reads them all back in
  // the same way.
  for (uint32_t i = 0; i < OBJECTIVE_RECORDS; ++i)
    WriteObjectiveRecord(g_Objectives.records[i], k.bytes.data() + OBJECTIVES + i * OBJECTIVE_RECORD_SIZE);
  k.setU32(OBJECTIVE_COUNT, g_Objectives.count);
  k.setVec3(CAMERA_EYE, g_Camera.eye);
  k.setVec3(CAMERA_TARGET, g_Camera.target);
  // The vehicle the hero drives, -1 on foot (or while the vehicles are not there).
  k.setI32(HERO_VEHICLE, g_App.vehicles.currentVehicle ? g_App.vehicles.currentVehicle() : -1);
  k.setI32(SCENE_VIEW_MODE, SceneViewMode);
  k.setI32(MUSIC_POSITION, int32_t(savedMusicPosition));
  k.setI32(AMBIENT_POSITION, int32_t(savedAmbientPosition));
  return k;
}

// Works on a local copy and assigns out only at the very end, so a refused file leaves the
// caller's key untouched and error names the first check that failed. The size must match exactly
// before anything is copied, and the texts are read only after their ends have been found.
bool CheckKeyFile(const uint8_t* data, size_t size, KeyFile& out, std::string& error) {
  if (size != KEY_FILE_SIZE) return error = "its size is " + std::to_string(size), false;
  KeyFile k;
  std::memcpy(k.bytes.data(), data, KEY_FILE_SIZE);
  for (const SizeField& f : kSizeFields)
    if (k.u32(f.at) != f.size)
      return error = "the record size at " + std::to_string(f.at) + " is " + std::to_string(k.u32(f.at)), false;
  if (!Terminated(k, keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE)) return error = "the player name has no end", false;
  if (!Terminated(k, keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE)) return error = "the level name has no end", false;
  if (!Finite(k)) return error = "a place, the view's kick or the zoom is not a number", false;
  if (k.f32(keyfile::WORLD_TIME) < 0) return error = "the world time is negative", false;
  // The flag is later narrowed to a byte, where 256 would turn into 0, so the full 32-bit value is
  // checked here.
  if (k.i32(keyfile::ZOOM_FLAG) != 0 && k.i32(keyfile::ZOOM_FLAG) != 1) return error = "the zoom flag is neither 0 nor 1", false;
  if (k.u32(keyfile::OBJECTIVE_COUNT) > OBJECTIVE_COUNT_MAX) return error = "the objective count is above 255", false;
  const std::string level = k.text(keyfile::LEVEL_FILE, keyfile::LEVEL_FILE_SIZE);
  // An empty result from NormalizeLevelName is its refusal, so a path that leads out of the levels
  // folder stops the load here.
  if (NormalizeLevelName(level).empty()) return error = "the level name " + level + " leaves the levels folder", false;
  // An empty player name is no error; it is replaced in the copy, so the later steps find a name
  // there.
  if (k.text(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE).empty())
    k.setText(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE, "Player");
  out = k;
  return true;
}

// Sets what should be in place before the level loads; the rest waits for ApplyKeyFileAfterLevel,
// as the load would overwrite it. The key should have passed CheckKeyFile, since nothing is
// checked again here.
void ApplyKeyFileBeforeLevel(const KeyFile& key) {
  const std::string name = key.text(keyfile::PLAYER_NAME, keyfile::PLAYER_NAME_SIZE);
  std::memset(GameConfig.playerName, 0, sizeof GameConfig.playerName);
  // At most one byte less than the array is copied, and the clearing before it leaves the closing
  // zero, so a longer name is cut.
  std::memcpy(GameConfig.playerName, name.data(), std::min(name.size(), sizeof GameConfig.playerName - 1));
  LevelFlags[0] = key.i32(keyfile::GLOBAL_FLAG_0);
  // Both times get the saved value, so the jump to it does not count as time passed between two
  // frames.
  g_FrameTiming.gameTime = g_FrameTiming.previousGameTime = key.f32(keyfile::WORLD_TIME);
}

void ApplyKeyFileAfterLevel(const KeyFile& key) {
  using namespace keyfile;
  // The level load has bound the slot persons; the saved slots, selection and
  // timed effects come over them.
  CallService(g_App.tools.loadWeaponTools, key.bytes.data());
  if (Person* hero = GetPerson(MainHeroIndex)) {
    std::memcpy(hero->inventory, key.bytes.data() + HERO_ITEMS, sizeof hero->inventory);
    hero->position = key.vec3(HERO_POSITION);
  }
  // The recoil has to be restored before the view angles further down, which subtract it.
  g_ViewAngles.yawRecoil = key.f32(RECOIL_YAW);
  g_ViewAngles.pitchRecoil = key.f32(RECOIL_PITCH);
  g_HeroZoom.state = uint8_t(key.i32(ZOOM_FLAG));
  g_HeroZoom.angle = key.f32(ZOOM_ANGLE);
  // The level load cleared the turrets' switch; the saved one comes back.
  g_TriggerActions.turretsOff = key.bytes[TURRETS_OFF];
  ZoomViewChanged = 1;
  for (uint32_t i = 0; i < OBJECTIVE_RECORDS; ++i)
    g_Objectives.records[i] = ReadObjectiveRecord(key.bytes.data() + OBJECTIVES + i * OBJECTIVE_RECORD_SIZE);
  g_Objectives.count = key.u32(OBJECTIVE_COUNT);
  // The current entry is not taken from the key; it starts again at the first record.
  g_Objectives.current = 0;
  // The view looks from the saved eye towards the saved target, 100 units out.
  g_Camera.eye = key.vec3(CAMERA_EYE);
  D3DXVECTOR3 look = key.vec3(CAMERA_TARGET) - g_Camera.eye;
  const float length = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
  // When eye and target coincide there is no direction to scale, and the division would fail; the
  // target and the angles then stay as the level load left them.
  if (length > 1e-6f) {
    // With the eye at the origin and a saved target of (30, 0, 40) the length is 50, the factor 2
    // and the new target (60, 0, 80).
    g_Camera.target = g_Camera.eye + look * (100.0f / length);
    // The hero looks that way again: the view angles (less the saved kick)
    // point along it, so the next frame's camera keeps the saved direction.
    const float yaw = std::atan2(look.x, look.z);
    // Pitch is negative when looking up: a look of (0, 10, 10) gives about -0.785.
    const float pitch = std::atan2(-look.y, std::sqrt(look.x * look.x + look.z * look.z));
    g_ViewAngles.viewYaw = yaw;
    g_ViewAngles.viewPitch = pitch;
    g_ViewAngles.yaw = yaw - g_ViewAngles.yawRecoil;
    g_ViewAngles.pitch = pitch - g_ViewAngles.pitchRecoil;
    // The hero's own yaw is kept a quarter turn behind the view's.
    g_Hero.yaw = yaw - 1.5707964f;
  }
  SceneViewMode = key.i32(SCENE_VIEW_MODE) != 0 ? 1 : 0;
  savedMusicPosition = key.i32(MUSIC_POSITION);
  savedAmbientPosition = key.i32(AMBIENT_POSITION);
  // Both saved positions are set before these calls, which bring the music and the ambient sound
  // back to them.
  RestoreMusicPosition();
  RestoreAmbientMusicPosition();
}
