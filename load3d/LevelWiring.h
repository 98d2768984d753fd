#pragma once
// Connects the level world's static models, collision queries, grass and sound
// blockers to the map loader's steps, the services table and the console.
void WireLevelWorld();
