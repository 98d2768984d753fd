#pragma once
// The key file "last.sav" of a save slot: which level to load and the game's
// and the main hero's global state, 20 910 bytes of little-endian values at
// fixed offsets, no header. The tables it holds are each preceded by their
// record size, which must be 36 (weapon slots, both heroes' weapon sets), 40
// (tool effects) and 12 (objectives). Item 80, which another description
// calls the current objective index, holds the objective count: the browsing
// cursor is not saved and the count is what a load needs back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Misc/ByteRecord.h"

constexpr size_t KEY_FILE_SIZE = 20910;
using KeyFile = ByteRecord<KEY_FILE_SIZE>;

namespace keyfile {
constexpr size_t PLAYER_NAME = 0, PLAYER_NAME_SIZE = 32;
constexpr size_t LEVEL_FILE = 32, LEVEL_FILE_SIZE = 508;
constexpr size_t LEVEL_NAME_ID = 540;
constexpr size_t WORLD_TIME = 544;      // the frame loop's world time (seconds)
constexpr size_t GLOBAL_FLAG_0 = 568;
constexpr size_t HERO_VALUES = 580;     // health, stamina, the third value, the second health
constexpr size_t AMMO_COUNTERS = 596;   // the selected slot's reserves and magazines (4 x int32)
constexpr size_t SELECTED_GROUP = 612, SELECTED_ENTRY = 616;
constexpr size_t RECOIL_YAW = 620, RECOIL_PITCH = 624;  // the view's weapon kick, decaying
constexpr size_t HERO_ITEMS = 628;      // 2048 bytes
constexpr size_t HERO_POSITION = 2676;
constexpr size_t CAMERA_POSITION = 2717;
constexpr size_t WEAPON_SLOT_SIZE = 2773;      // 36, then 10 x 10 entries
constexpr size_t WEAPON_SLOTS = 2777;          // groups 0-9, entries 0-9 of each, group by group
constexpr size_t KEY_WEAPON_GROUPS = 10, KEY_WEAPON_ENTRIES = 10, KEY_WEAPON_RECORD = 36;
constexpr size_t TOOL_EFFECT_TOOL = 6378;      // the current effect's tool id
constexpr size_t TOOL_EFFECT_ACTIVE = 6382;    // 1 byte
constexpr size_t TOOL_EFFECT_SLOT = 6383;      // the current effect slot
constexpr size_t TOOL_EFFECT_SIZE = 6387;      // 40, then 100 records
constexpr size_t TOOL_EFFECTS = 6391;
constexpr size_t TURRETS_OFF = 10403;         // 1 byte: the level's turrets are switched off (trigger action 68)
constexpr size_t KEY_TOOL_EFFECT_RECORD = 40;
constexpr size_t ZOOM_FLAG = 10486, ZOOM_ANGLE = 10490;  // 0 out, 1 zooming in; degrees off the view
constexpr size_t ACTIVE_HERO_SET = 10506;      // the set the weapon sets were last arranged for
constexpr size_t HERO_SET_SELECTOR = 10510;
constexpr size_t HERO0_WEAPON_SIZE = 10514;    // 36
constexpr size_t HERO0_WEAPONS = 10518;        // the main hero's stored set, laid out as WEAPON_SLOTS
constexpr size_t HERO1_WEAPON_SIZE = 14118;    // 36
constexpr size_t HERO1_WEAPONS = 14122;        // the alternate hero's stored set
constexpr size_t OBJECTIVE_SIZE = 17735;       // 12, then 256 entries
constexpr size_t OBJECTIVES = 17739;
constexpr size_t CAMERA_EYE = 20816;
constexpr size_t CAMERA_TARGET = 20828;
constexpr size_t OBJECTIVE_COUNT = 20840;      // the objectives in use (at most 255)
constexpr size_t HERO_VEHICLE = 20857;
constexpr size_t SCENE_VIEW_MODE = 20874;  // the greyscale view of action 37
constexpr size_t MUSIC_POSITION = 20902;
constexpr size_t AMBIENT_POSITION = 20906;
}  // namespace keyfile

// The key file of the running game.
KeyFile CaptureKeyFile();
// Checks a key file's bytes: the exact size, the record sizes, both names
// terminated, the level name inside the "levels" folder. False with the
// reason; `out` is filled only when sound. An all-zero player name reads
// as "Player".
bool CheckKeyFile(const uint8_t* data, size_t size, KeyFile& out, std::string& error);
// The values read before the level loads (player name, the world time, global
// flag 0): the saved times of death, timers and effects count from that time.
void ApplyKeyFileBeforeLevel(const KeyFile& key);
// The values read after it (the weapons and timed effects, the main hero's
// items and place, the view's kick and zoom, the camera aimed 100 units from
// its eye towards its saved target, the objectives, the music positions).
void ApplyKeyFileAfterLevel(const KeyFile& key);
