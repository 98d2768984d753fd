#pragma once
// Dynamic lights: short-lived point and spot lights that game code adds during
// a frame and the renderer draws in the next one, lights carried on persons'
// bones, and the colour sums shared with the level lights.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/D3DXMath.h"

struct DynamicLight {
  uint32_t visible = 0;             // passed the sphere test this frame
  uint32_t touchesVisibleNode = 0;  // reaches a visible level node (per view)
  uint32_t colour = 0;              // 0xAARRGGBB
  D3DXVECTOR3 position;
  float radius = 0, radiusSq = 0, invDiameter = 0;
  uint32_t spot = 0;
  D3DXVECTOR3 direction{0, 0, 1};  // spot axis, away from the light
  float coneAngle = 0;             // half-angle, radians
  uint8_t kind = 0;                // 0 ordinary; the level light pass skips the others
  D3DXMATRIX texProjXZ, texProjY;  // attenuation texture transforms (camera space)
  float coneAngle2 = 0;
  int32_t ownerTag = -1;
  int32_t extra = 0;
};

constexpr int DYNAMIC_LIGHT_LIST = 256;
struct DynamicLightList {
  std::array<DynamicLight, DYNAMIC_LIGHT_LIST> lights;
  uint32_t count = 0;
};
extern DynamicLightList DynamicLightAddList;     // collected for the next frame
extern DynamicLightList DynamicLightRenderList;  // the lights of this frame
// Lights that did not fit a full list since the last level load.
extern uint32_t DroppedDynamicLights;

void AddDynamicLight(const D3DXVECTOR3& position, float radius, uint32_t colour, uint8_t kind, uint8_t spot,
                     float coneAngle, float coneAngle2, const D3DXVECTOR3* direction, int32_t ownerTag, int32_t extra);
void AddDynamicLightImmediate(const D3DXVECTOR3& position, float radius, uint32_t colour, uint8_t kind);
void CommitDynamicLights();
void ClearDynamicLights();
void PrepareDynamicLights();
// Level load: a new level starts counting dropped lights again.
void ResetDynamicLightsForLevel();
// Empties both dynamic light lists (the program's start state).
void ClearDynamicLightLists();

struct PersonLight {
  uint8_t inUse = 0;
  uint8_t spot = 0;
  int32_t person = 0, bone = 0;
  float radius = 0;
  float halfAngle = 0;  // radians
  D3DXVECTOR3 offset;     // bone space
  D3DXVECTOR3 direction;  // bone space
  uint32_t colour = 0;

  void Emit() const;
};
extern std::vector<std::unique_ptr<PersonLight>> PersonLights;

int AddPersonLight(int32_t person, int32_t bone, uint8_t spot, float radius, float coneDegrees,
                   const D3DXVECTOR3& direction, uint32_t colour, const D3DXVECTOR3& offset);
void ClearPersonLights();
void ReAddPersonLights();

// Full strength up to `start`, none past `end`, linear between; adds the
// factor times (r, g, b) to the accumulators.
void AccumulateLightContribution(float d, float start, float end, float r, float g, float b, float& accR,
                                 float& accG, float& accB);

// The level's ambient colour (0xAARRGGBB), 0x20202020 until a level sets it.
extern uint32_t LevelAmbientColour;

// The frame length in units of 1/30 s, smoothed (the frame renderer sets it).
extern float SmoothFrameFactor;
