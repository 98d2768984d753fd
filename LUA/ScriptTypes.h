#pragma once
// The value types that scripts see (vector3, ARGBColor, contact, MouseEvent,
// TargetSector, sphereZone, RopeConfig) and the engine enumerations that are
// registered with the script state. Plain types: no script library headers here.
#include <cstdint>

#include "ScriptInterface/SIElement.h"  // ARGBColor, MouseEvent
#include "Misc/ContactElement.h"  // vector3, ContactElement

// Where a target lies relative to an observer.
struct TargetSector {
  int32_t FrontBack = 0;
  int32_t LeftRight = 0;
  float angle = 0;
};

// A position and a radius. The zone tests are axis-aligned cubes of half-size
// radius around the position (every comparison inclusive), not spheres.
struct sphereZone {
  vector3 position;
  float radius = 1.0f;

  sphereZone() = default;
  sphereZone(const vector3& p, float r) : position(p), radius(r) {}

  vector3 getPosition() const { return position; }
  void setPosition(const vector3& p) { position = p; }
  float getRadius() const { return radius; }
  void setRadius(float r) { radius = r; }
  int isInZone(const vector3& p) const;
  int isInZoneUp(const vector3& p) const;    // also position.y <= p.y
  int isInZoneDown(const vector3& p) const;  // also position.y >= p.y
};

// The settings of a rope made by a script.
struct RopeConfig {
  vector3 pos;
  float height = 10.0f;
  float radius = 4.0f;
  int32_t numsegs = 10;
  float density = 2000.0f;
  float spring = 500.0f;
  float damper = 0.5f;
};

// What a running script asks of the factory when its turn ends.
enum ScriptExecResultLUA : int32_t { ResOK = 0, ResERR = 1, ResSTOP = 2, ResDEL = 3, ResWait = 4 };

// What a bound script belongs to. The level's run script uses owner type 10.
enum ScriptOwnerTypeLUA : int32_t { TriggerType = 0, NakModelType = 1, ToolType = 2, PersonType = 3 };
constexpr int32_t RunScriptOwnerType = 10;

// The other enumerations scripts see (CollisionID, persCtrlCommands, SizeMode,
// MetricsMode, AnimType, ...) belong to the subsystems that use them; their
// script values are registered by the script API (LUA/ScriptApiTypes.cpp).
