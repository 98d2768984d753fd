#pragma once
#include <cstdint>
// Connects the level world's resource map, level flags, collision queries and
// sound blockers to the services table, and its resource map and static models
// to the console.
void WireLevelWorld();
// Global level flag `index` counted up by one (a person's death flag); an
// index outside the table is ignored.
void CountUpGlobalFlag(int32_t index);
