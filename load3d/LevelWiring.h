#pragma once
// Connects the level world's collision queries and sound blockers to the
// services table, and its static models to the console.
void WireLevelWorld();
