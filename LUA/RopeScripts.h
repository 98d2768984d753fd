#pragma once
// The rope functions of the script API. Ropes are addressed by their place in
// the physics object's rope list (0 for the first one made); an unknown rope
// does nothing. Positions and lengths are world units and become metres here.
#include <cstdint>

#include "LUA/ScriptTypes.h"

struct lua_State;

// A new rope at the end of the rope list; its spring and damper keep their
// defaults.
void createRope(const vector3& position, float height, float radius, int32_t numsegs, float density);
// The same from a full description.
void createRope(const RopeConfig& config);
void attachRopeToNak(int32_t rope, int32_t nakModel, int32_t segment);
void deattachRopeSegment(int32_t rope, int32_t segment);
// Unties every tied segment of the rope, in segment order.
void deattachRope(int32_t rope);

// Registers the rope functions (engine module 2).
void RegisterRopeScriptFunctions(lua_State* L);
