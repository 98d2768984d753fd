#pragma once
// Impact models: short-lived models that flash where a shot or a blast hits,
// drawn for 0.12 s of effect time.
#include <array>
#include <cstdint>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

constexpr int IMPACT_MODEL_SLOTS = 256;
constexpr float IMPACT_MODEL_LIFE = 0.12f;

struct ImpactModel {
  uint8_t active = 0;
  Vec3 position{0, 0, 0};
  Vec3 angles{0, 0, 0};
  float startTime = 0;
  float life = 0;
  int32_t model = -1;
  uint32_t lightColour = 0;  // the level's light at the position when it was made
};
extern std::array<ImpactModel, IMPACT_MODEL_SLOTS> ImpactModels;

void ClearImpactModels();
// Takes the first inactive entry, lit by the level's light at the position
// (drawn in that colour); a full table ignores the request.
void SpawnImpactModel(int32_t model, const D3DXVECTOR3& position, const D3DXVECTOR3& angles);
// Ages the entries at effect time `now`, drawing each live one (the last
// frame of its life included) through `draw`.
void StepImpactModels(float now, void (*draw)(const ImpactModel&));
// The frame's step: the entries drawn with the model renderer.
void UpdateImpactModels();
