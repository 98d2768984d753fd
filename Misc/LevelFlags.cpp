/*
 * Holds both flag tables, zero from program start, and passes both setters through one
 * bounds-checked write.
 */
#include "Misc/LevelFlags.h"

#include <cstring>
#include <string>

#include "Misc/LogMgr.h"

int32_t LevelFlags[LEVEL_FLAG_COUNT] = {};
int32_t LocalLevelFlags[LOCAL_FLAG_COUNT] = {};

namespace {
bool SetFlag(int32_t* table, int32_t size, const char* kind, int32_t index, int32_t value) {
  // For the 2048 global flags, 2047 is the last index accepted; -1 and 2048 leave the table
  // unchanged.
  if (index < 0 || index >= size) {
    LOG_MSG(3, std::string(kind) + " flag index out of range: " + std::to_string(index));
    return false;
  }
  table[index] = value;
  return true;
}
}  // namespace

bool SetGlobalFlag(int32_t index, int32_t value) {
  return SetFlag(LevelFlags, LEVEL_FLAG_COUNT, "Global", index, value);
}
bool SetLocalFlag(int32_t index, int32_t value) {
  return SetFlag(LocalLevelFlags, LOCAL_FLAG_COUNT, "Local", index, value);
}
// sizeof takes the whole array here, 1024 values of 4 bytes; a pointer parameter would give only
// the pointer's size.
void ClearLocalFlags() { std::memset(LocalLevelFlags, 0, sizeof LocalLevelFlags); }
