#pragma once
// The one trace through the world: the level (the physics scene's level
// groups), the water surfaces when asked, the placed models and game bodies,
// then the persons. The combat's traces answer it (Combat/Traces.h
// `TraceWorld`); the libraries below them ask through the service
// combat.traceWorld. The level (or water) hit ends the model and person parts;
// a model hit ends the person part when it hides what is behind it.
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"

struct WorldTrace {
  D3DXVECTOR3 start{0, 0, 0}, dir{0, 0, 0}, end{0, 0, 0};  // dir: unit
  int32_t shooter = -1;       // the person part skips it and its friends
  uint32_t levelGroups = 3;   // the physics groups that are the level (0: no level part)
  bool water = false;         // water surfaces end the trace as the level does
  bool models = true;         // the placed models and game bodies are traced
  bool persons = true;        // the persons are traced
  // A level hit of a material this refuses is passed through (empty: none is).
  std::function<bool(uint8_t material)> levelStops;
  // Whether a placed model's hit hides the persons behind it (empty: each does).
  std::function<bool(int32_t model, uint8_t material)> modelHides;
  // 1: the persons through the shot's trace (a hostile person near the start
  // notices the shot; the collider hit is kept as the bone).
  uint8_t shot = 0;
  // Without `shot`: a hostile person the trace passes near may notice it.
  uint8_t nearShots = 0;
  uint32_t colour = 0xFFFFFFFFu;  // the colour when no water or model gives one
};

struct WorldHitPart {
  bool hit = false;
  D3DXVECTOR3 point{0, 0, 0}, normal{0, 1, 0};
  uint8_t material = 0;
  int32_t index = -1;  // the placed model, the person (-1 for the level)
};

struct WorldTraceHit {
  WorldHitPart level;  // the level's hit, or the water's (water set)
  bool water = false;
  WorldHitPart model;
  WorldHitPart person;
  int32_t bone = -1;      // the person's collider hit (shot traces)
  uint32_t colour = 0;    // the water's or the model's colour, else the trace's
  D3DXVECTOR3 levelEnd{0, 0, 0};   // where the level (or water) ended the trace
  D3DXVECTOR3 personEnd{0, 0, 0};  // the end the person part was traced to
  // Where the trace ended: the person's, else the hiding model's, else the
  // level's hit, else its end.
  D3DXVECTOR3 end{0, 0, 0};
};
