#pragma once
// The level state file of a saved game: the flags and the world tables of the
// level (persons, zone portals, placed models, triggers, trigger timers,
// property zones, ...), one file per saved level inside the slot folder, packed
// with the slot packing (saveload/SaveSlots.h). The save-game family
// (saveload/SaveFamily.h) writes its per-manager files beside it.
//
// Image layout (unpacked, little-endian int32 counts and sizes):
//   1 global flags 2048 x int32; 2 local flags 1024 x int32;
//   3 persons in the level: count, 148, 328, then per person a header and a
//     state record; 4 person slots: count, 328, 8, then per slot the item block
//     (2048 bytes), the hand block (96) and the state record;
//   5 placed tools: count, 1044; 6 zone portals: count, two bytes each;
//   7 placed models: count, 576, records; 8 triggers: count, 1424, records;
//   9 trigger timers: 24, 256 records; 10 spawners: count, 772; 11 property
//   zones: count, 928, records; 12 effect models: count, four flag bytes
//   each, then a position each (no table of the game keeps them: written
//   empty, read past); 13 sound emitters: count, the on byte of each; 14
//   level objects and 15 lights: count, an on byte and two values each; 16
//   sound states: 336, then one record per sound emitter.
// Records hold a chosen field list padded to their size; a stored size other
// than the one above refuses the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t PERSON_HEADER_SIZE = 148;
constexpr size_t PERSON_STATE_SIZE = 328;
constexpr size_t PERSON_HAND_BLOCK_SIZE = 96;
constexpr size_t PLACED_TOOL_SIZE = 1044;
constexpr size_t SAVED_NAK_MODEL_SIZE = 576;
constexpr size_t SAVED_TRIGGER_SIZE = 1424;
constexpr size_t SAVED_TIMER_SIZE = 24;
constexpr size_t SAVED_SPAWNER_SIZE = 772;
constexpr size_t SAVED_ZONE_SIZE = 928;
constexpr size_t SAVED_SOUND_STATE_SIZE = 336;
constexpr size_t EFFECT_MODEL_FLAGS_SIZE = 4, EFFECT_MODEL_POSITION_SIZE = 12;
// A level object's or a light's record: its on byte and two 4-byte values
// (a level object's burn state and burn start, a light's level and intensity).
constexpr size_t SAVED_SWITCH_SIZE = 9;

// True while LoadLastSave loads its level: the state file's flags are taken
// only then (re-entering a level keeps the running flags).
extern bool SavedGameLoading;

// The state file of a level in a slot folder ("saves/save003/"): the level
// name relative to "levels" with ".sav" for its extension from its first
// "."; empty when the name leaves the "levels" folder.
std::string StateFilePath(const std::string& folder, const std::string& levelFile);

// The unpacked state image of the running level.
std::vector<uint8_t> WriteLevelState();
// Reads a state image into the running level. The whole image is checked
// first: a bad size field, a short image or a person file name that is not a
// ".per" file of the game folder refuses it (false, `error` says why) and
// nothing changes. Records beyond a table's present size are skipped.
bool ReadLevelState(const uint8_t* data, size_t size, bool takeFlags, std::string& error);

// A dead person with a respawn delay whose time since death has reached it
// comes back at its spawn position, with its initial health and the item and
// hand blocks it was made with, unless another living person stands within
// RESPAWN_CLEAR_RADIUS (and RESPAWN_CLEAR_HEIGHT) of that place.
constexpr float RESPAWN_CLEAR_RADIUS = 60.0f, RESPAWN_CLEAR_HEIGHT = 200.0f;
void RespawnDeadPersons(float now);

// Writes the running level's state file and its family into a slot folder
// and packs the state file. False when a file could not be written.
bool SaveSerializedEntities(const std::string& folder);
// Reads the running level's state file and family from the current slot (the
// level loader calls it for every level it loads); a missing file leaves the
// level as it was built, a refused one is logged and changes nothing; then
// the dead whose respawn time is up come back (RespawnDeadPersons).
void LoadSerializedEntities();
