#pragma once
// The level's sound records as the scene file stores them, beside the other
// level-file definitions: sound zones (452 bytes), placed level sounds (176
// bytes) and the level ambience values. Read and written field by field,
// little-endian, into the sound code's plain records (Sound/SoundZones.h,
// Sound/Sound.h).
//
// Sound zone, by byte offset: 0 enabled (uint8), 1 excluded (uint8), 4 centre
// (3 floats), 16 half size (3 floats), 28 rotation about Y in degrees (float),
// 32 EAX environment (int32), 36 priority (uint32), 40 has a sound (uint8), 41
// sound file name (char[131]), 172 sound volume (int32), 176 variant file name
// (char[128]), 304 variant volume (int32), 308 variant pause centre (int32),
// 312 variant pause spread (uint32); 316..423 are run-time fields (sound slot,
// four variant slots, zone matrix, bounds) that a file never holds: the reader
// sets them to "none" and the writer writes zeros.
//
// Level sound, by byte offset: 0 file name (char[128]), 128 minimum and 132
// maximum distance (floats), 136 volume (int32), 140 3D flag, 141 loop flag,
// 142 enabled (uint8 each), 144 position (3 floats), 156 slot index (int32),
// 160 maximum pause (uint32, seconds), 164 current wait and 168 wait start
// (floats).
//
// Level ambience: ambient file name (char[256]), its volume (int32), variant
// file name (char[256]), its volume (int32), variant pause centre (int32) and
// spread (uint32).
//
// Names are read within their field and always end in a NUL (the last byte of
// a field without one becomes 0); bytes the game does not use pass through.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/LittleEndian.h"
#include "Sound/Sound.h"
#include "Sound/SoundZones.h"

constexpr size_t SOUND_ZONE_RECORD_SIZE = 452;
constexpr size_t LEVEL_SOUND_RECORD_SIZE = 176;
constexpr size_t LEVEL_AMBIENCE_SIZE = 528;
constexpr size_t SOUND_ZONE_RUNTIME_START = 316;
constexpr size_t SOUND_ZONE_RUNTIME_END = 424;

// One record from an image of `size` bytes: a shorter image leaves the rest
// zero, bytes past the record size are not read.
void ReadSoundZoneRecord(const uint8_t* image, size_t size, SoundZone& out);
void ReadLevelSoundRecord(const uint8_t* image, size_t size, LevelSound& out);
// The record image (SOUND_ZONE_RECORD_SIZE / LEVEL_SOUND_RECORD_SIZE bytes).
std::vector<uint8_t> WriteSoundZoneRecord(const SoundZone& zone);
std::vector<uint8_t> WriteLevelSoundRecord(const LevelSound& sound);

// A section of the scene file: count (int32), record size R (int32), count
// records of R bytes. A count or size that does not fit the rest of the file
// is refused (false, with the reason in `error`) and `out` is left empty.
bool ReadSoundZoneSection(le::Reader& r, std::vector<SoundZone>& out, std::string* error);
bool ReadLevelSoundSection(le::Reader& r, std::vector<LevelSound>& out, std::string* error);
void WriteSoundZoneSection(le::Writer& w, const std::vector<SoundZone>& zones);
void WriteLevelSoundSection(le::Writer& w, const std::vector<LevelSound>& sounds);

// The level ambience values (LEVEL_AMBIENCE_SIZE bytes); false when the file
// ends first (the values read so far stay, the rest is zero).
bool ReadLevelAmbienceValues(le::Reader& r, LevelAmbienceInfo& out);
void WriteLevelAmbienceValues(le::Writer& w, const LevelAmbienceInfo& ambience);
