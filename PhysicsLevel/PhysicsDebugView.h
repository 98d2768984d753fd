#pragma once
// The physics debug view on the game's device: the sink through which the
// physics debug renderer (PhysX/PhysXDebugRender.h) draws the scene's debug
// geometry ("nx_vis") and the lines and triangles that game code queues during
// the frame (way points, walk behaviours, the web analyser, the hand-hit
// tracer, ...). The game manager's draw pass feeds the renderer once a frame.

// Installs the sink (the level's physics wiring calls it once).
void InstallPhysicsDebugView();
