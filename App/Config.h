#pragma once
// Reading and writing the game configuration file. The record itself
// (`GameConfigData`, `GameConfig`, `ActionKeyTable`) is in Misc/GameConfig.h,
// which every subsystem reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Misc/GameConfig.h"

// Set at start-up in map-build mode; the configuration is then never saved.
extern bool MapBuildMode;

// Reads the configuration (falling back to "saves/config_default.cfg"), applies
// the forced values and the key defaults. Always returns 0.
uint8_t LoadConfig();

// Writes the 402-byte record to "saves/config.cfg" through a temporary file
// that replaces it; `shown` is stored as the "options dialog already shown"
// field. Does nothing in map-build mode. A save that fails leaves the old file
// as it was, logs why and returns false.
bool SaveConfig(uint8_t shown);
// The 402-byte record of the current settings as SaveConfig writes it.
std::vector<uint8_t> ConfigRecordBytes(uint8_t shown);

// The key table start-up puts in place before LoadConfig: actions 0-4, 8-22,
// 26 and 27; the other entries are left as they are.
void SetStartupActionKeys();

// Binds the built-in default key of every action in the default table that is
// still unbound (0).
void ApplyDefaultActionKeys();
