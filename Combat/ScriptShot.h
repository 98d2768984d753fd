#pragma once
// A shot that a script has a placed model fire (a turret model, a ship's gun):
// the tool's muzzle flashes shown at the model's muzzle for their flash times
// and the spent cases ejected once from the model's body. The hero state keeps
// one shot at a time and draws it in the game manager's draw pass.
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"

class NxActor;

struct ScriptShot {
  uint8_t active = 0;
  uint8_t casingsPending = 0;
  int32_t part = 0;  // always the primary weapon part
  int32_t toolId = 0;
  int32_t model = -1;          // the placed model that fires
  D3DXVECTOR3 start{0, 0, 0};  // the bullet's start point: the muzzle
  float startTime = 0;         // world time, seconds
  float roll = 0;              // radians, added to the flash's X angle
};

// Starts a shot of `toolId` at placed model `model` (world time `now`); false,
// and nothing started, when the tool's primary part shows no flash.
bool StartScriptShot(ScriptShot& shot, int32_t model, int32_t toolId, const D3DXVECTOR3& start, float now);

// One frame of a shot at world time `now`: the cases once (they wait while the
// case kind has no model), then each flash still inside its time. Nothing
// without an active shot or without the model's physics body.
void DrawScriptShot(ScriptShot& shot, float now);

// True while a shot shows something: it is active and its age (world time
// `now`) is below the longest flash time of its tool's parts. The shot itself
// is never switched off; this is what "a scripted shot plays" means to the view.
bool ScriptShotShowing(const ScriptShot& shot, float now);

// The shot reads the body of a placed model through physics.modelBodyActor
// and draws its flashes through combat.drawShotFlash (model index, world
// matrix); tests put their own.
