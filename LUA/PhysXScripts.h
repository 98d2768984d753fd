#pragma once
// The physics module of the script API: functions that query and push the
// bodies of placed level models (addressed by their nak-model number), replace
// scene materials and print statistics, and the force-mode constants NxFMode.
//
// Forces, torques and positions are in physics units (newtons, metres). Every
// "nxActor" function answers -1 for a number without a body and changes nothing.
#include <cstdint>

#include "LUA/ScriptTypes.h"

struct lua_State;

int nxActorIsSleeping(uint32_t nak);
int nxActorSetSleep(uint32_t nak, bool sleep);
int nxActorIsDynamic(uint32_t nak);
int nxActorIsStatic(uint32_t nak);
int nxActorGetKinematic(uint32_t nak);
int nxActorSetKinematic(uint32_t nak, bool kinematic);
int nxActorGetFrozen(uint32_t nak);
int nxActorSetFrozen(uint32_t nak, bool frozen);
// 1 while the body's collisions are disabled.
int nxActorIsCollision(uint32_t nak);
// Collision, contact response and ray casts of the body on or off together.
int nxActorSetCollision(uint32_t nak, bool collide);
int nxActorShow(uint32_t nak, bool show);
// Gives every shape of the model's actor one CCD skeleton built from its
// shapes: 0 when a shape has one already, -1 without an actor, else 1.
int nxActorCreateCCDSkeleton(uint32_t nak);

// The force mode must be one of NxFMode (0..5); any other value answers -1.
int nxActorAddForce(uint32_t nak, const vector3& force, int mode);
int nxActorAddLocalForce(uint32_t nak, const vector3& force, int mode);
int nxActorAddTorque(uint32_t nak, const vector3& torque, int mode);
int nxActorAddLocalTorque(uint32_t nak, const vector3& torque, int mode);
// Note the order: the position comes before the force.
int nxActorAddForceAtPos(uint32_t nak, const vector3& pos, const vector3& force, int mode);
int nxActorAddForceAtLocalPos(uint32_t nak, const vector3& pos, const vector3& force, int mode);
int nxActorAddLocalForceAtPos(uint32_t nak, const vector3& pos, const vector3& force, int mode);
int nxActorAddLocalForceAtLocalPos(uint32_t nak, const vector3& pos, const vector3& force, int mode);

// A new scene material for game material `number` (0..63); shapes made for that
// game material from now on use it.
void setMaterialToScene(int number, float restitution, float staticFriction, float dynamicFriction);
void printNxStats();
// The test fluid: a ball of 0.5 m radius at the position (world units).
void createTestFluid(const vector3& position);

// Registers the module's functions and NxFMode with the script state.
void RegisterPhysXScripts(lua_State* L);
