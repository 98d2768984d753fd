#pragma once
// The level world's script functions: placed models, triggers, property zones
// and boxes around points, the table-returning queries, bodies, rays and way
// points, the screen, digit counters, cursor and zone portals, emitters, shots
// and explosions. The functions reach the level tables and the physics object
// directly; what belongs to libraries above (emitters, digit counters, bullets,
// explosions, decals, the camera shake) goes through the services table, and an
// unset entry makes the call log its name once and return the failure value.
#include <cstdint>
#include <string>

#include "Misc/ContactElement.h"  // vector3 (LUA/ScriptTypes.h and persons/Persons.h do not mix)

struct lua_State;
class NxActor;
struct NakModel;

// Shared helpers of the world script sources.
namespace worldscript {
// The placed model at an index below the table's count, or null.
NakModel* Nak(uint32_t index);
// The model's physics actor, or null (bad index, no physics, no body).
NxActor* NakActor(uint32_t index);
// The current position of a placed model: the translation of its world matrix.
vector3 NakCurrentPosition(const NakModel& m);
// Whether a point lies in the axis-aligned cube of half size r around c
// (every comparison inclusive).
bool InBox(const vector3& p, const vector3& c, float r);
// "setNakDraw": the placed model shown (its body back, unless its fuse byte
// holds it) or hidden (its body gone); -1 for a bad index.
int SetNakDraw(uint32_t index, bool draw);
// "propertyZoneEnable" / "propertyZoneDisable": the zone's active byte and the
// collision of its physics actor; -1 for a bad index.
int SetPropertyZoneActive(uint32_t zone, bool on);
}  // namespace worldscript

// The portal step queued by "processZonePortal" for another level: once that
// level is loaded, the player is placed at the named portal there. Run by the
// level script factory's first turn in the new level; true when a portal was
// used.
bool RunPendingPortalTeleport();

// sphereZone's person methods over its cube (centre, half size): the first
// party person inside, the first person inside (-1 none); whether the main
// hero is inside.
int PartyPersonInCube(const vector3& centre, float r);
int AnyPersonInCube(const vector3& centre, float r);
int MainHeroInCube(const vector3& centre, float r);

// The first loaded, enabled and drawn person whose ragdoll root lies in the
// cube of half size r around a placed model: 1 with its id in `found`; 0 for
// none; -1 for a bad model index. For the AI's door markers.
int IsAnyPersonRagdollInNakModelZone(uint32_t model, float r, int32_t& found);

// Whether the box of half size 2 x size around the hero's position (world
// units) overlaps a water zone (kind 5) of the level.
bool MainHeroBoxInWater(const vector3& heroPosition, float size);

// Registration (ScriptApi.cpp); the names ending in 2 register engine module 2's.
void RegisterNakModelScriptFunctions(lua_State* L);
void RegisterNakModelScriptFunctions2(lua_State* L);
void RegisterZoneScriptFunctions(lua_State* L);
void RegisterZoneScriptFunctions2(lua_State* L);
void RegisterBodyScriptFunctions(lua_State* L);
void RegisterScreenScriptFunctions(lua_State* L);
// The script interface's elements, image sets, static texts, colours and mouse.
void RegisterScriptInterfaceFunctions(lua_State* L);
void RegisterScreenScriptFunctions2(lua_State* L);
void RegisterEffectScriptFunctions(lua_State* L);
void RegisterDamageZoneScriptFunctions(lua_State* L);
