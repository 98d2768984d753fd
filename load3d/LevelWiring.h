#pragma once
// Connects the level world's resource map, level flags, collision queries and
// sound blockers to the services table, and its resource map and static models
// to the console.
void WireLevelWorld();
