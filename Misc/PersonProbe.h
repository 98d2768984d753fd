#pragma once
// What the level's person-contact query needs to know of one person slot; the
// swept movement fills it from the person table (ProbePersonForCollision).
#include "Platform/D3DXMath.h"

struct PersonCollisionProbe {
  // Exists, is active and collidable, is neither removed nor dead.
  bool eligible = false;
  bool mainHero = false;
  // The person's collision bounds have been built.
  bool boundsBuilt = false;
  float collisionRadius = 0;
  float boundsHalfHeight = 0;
  // The x coordinate of the hero body's box maximum (main hero only).
  float heroBoxMaxX = 0;
  D3DXVECTOR3 position{0, 0, 0};
};
