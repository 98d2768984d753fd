/*
 * Animates the lights and glowing materials of a level and answers lighting questions on the CPU.
 * AnimateLevelLights leaves its result in each animated light as a packed intensity and a scaled
 * colour copy, and GetLightColorAtPoint reads both, so its answers follow the last animation step.
 * That query sums level lights from the list given to SetLevelLightList, then dynamic lights, and
 * may write to the level lights on the way. GetLightLevelAtPoint reduces the colour to one
 * brightness. FindNearestLevelLight works on a list passed to it and leaves that list unchanged.
 */
#include "load3d/LevelLights.h"

#include <algorithm>
#include <cmath>

#include "Misc/MathUtils.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Sound/Sound.h"
#include "load3d/LevelCollision.h"
#include "load3d/LoadMap.h"

namespace {

std::vector<std::unique_ptr<LevelLight>>* g_LevelLights = &MainMap.lights;

inline float Dot3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  const float l = std::sqrt(Dot3(v, v));
  // A zero vector comes back as it is instead of being divided by zero; its dot product in a cone
  // test is then 0.
  return l > 0 ? v * (1.0f / l) : v;
}
inline float Random01() { return float(ms_rand()) / 32767.0f; }
inline bool Disabled(const LevelLight& l) { return l.enabled() == 0; }

// The intensity 0-255 of one animation step (material numbering of kinds);
// false for kind 0 (nothing changes).
bool AnimationStep(int kind, float& value, float& speed, float f, uint8_t fixed, int& a) {
  auto toByte = [](float v) { return ClampToByte(v * 255.0f); };
  switch (kind) {
    case 1: a = toByte(0.6f + 0.4f * Random01()); return true;
    case 2:
      a = toByte(value);
      // The intensity is taken before the step. With value 0.98 and a step of 0.05 the sum 1.03
      // passes 1, so the speed turns negative and the second addition brings value back to 0.98.
      value += f * speed;
      if (value > 1 || value < 0) {
        speed = -speed;
        value += f * speed;
      }
      return true;
    case 3: a = toByte(Random01()); return true;
    case 4:
      a = toByte(value);
      value += f * speed;
      if (value > 1) {
        speed = -speed;
        value = 1;
      } else if (value < 0.4f) {
        speed = -speed;
        value = 0.4f;
      }
      return true;
    // Speed is a probability here, not a rate: 0.1 makes the light dark on about one step in ten.
    // Kind 6 is the reverse.
    case 5: a = Random01() <= speed ? 0 : 255; return true;
    case 6: a = Random01() <= speed ? 255 : 0; return true;
    case 7: a = 255; return true;
    case 8: a = 0; return true;
    case 9:
      value = std::min(1.0f, value + f * speed);
      a = toByte(value);
      return true;
    case 10:
      value = std::max(0.0f, value - f * speed);
      a = toByte(value);
      return true;
    case 11: a = fixed; return true;
    default: return false;
  }
}

// The light animation kinds in the material numbering (11: the fixed intensity).
int MaterialKindOfLight(int kind) {
  static const int table[12] = {1, 2, 3, 4, 7, 5, 6, 7, 8, 9, 10, 11};
  // Light kinds 0 to 3 move up by one, 4 becomes 7, and 5 to 11 stay; other numbers give 0, for
  // which AnimationStep changes nothing.
  return kind >= 0 && kind < 12 ? table[kind] : 0;
}

}  // namespace

// The list is borrowed, not owned, so it must outlive its use here. Null is allowed and leaves
// only dynamic lights and the ambient colour.
void SetLevelLightList(std::vector<std::unique_ptr<LevelLight>>* lights) { g_LevelLights = lights; }

void AnimateLevelLights(LevelMap& map) {
  const float f = SmoothFrameFactor;
  for (MapMaterial& m : map.materials) {
    if (!m.materialUsed() || !m.glowMode()) continue;
    float value = m.glowAnimValue(), speed = m.glowAnimSpeed();
    int a = 0;
    // The call passes 0 as the fixed intensity, so letting kind 11 through would set the
    // material's glow to 0.
    if (!AnimationStep(m.glowAnimKind(), value, speed, f, 0, a) || m.glowAnimKind() == 11) continue;
    m.setGlowAnimValue(value);
    m.setGlowAnimSpeed(speed);
    m.setGlowLevel(uint8_t(ClampToByte(float(a) * m.glowScale())));
  }
  for (size_t i = 0; i < map.lights.size(); ++i) {
    LevelLight& l = *map.lights[i];
    if (Disabled(l)) continue;
    if (l.animationKind() == 255) {
      l.setColourCopy(l.colour());
      continue;
    }
    float value = l.animValue(), speed = l.animSpeed();
    int a = 0;
    if (!AnimationStep(MaterialKindOfLight(l.animationKind()), value, speed, f, l.fixedIntensity(), a)) continue;
    l.setAnimValue(value);
    l.setAnimSpeed(speed);
    // The byte is repeated in three channels: 128 gives 0x808080. GetLightColorAtPoint skips an
    // animated light whose packed value is 0.
    l.setPackedIntensity(uint32_t(a) * 0x010101u);
    // The sound plays while the light is lit, or while it is dark when soundInverted is set.
    if (l.hasSound() && l.soundSlot() != -1)
      SetSoundSlotPlaying(int(l.soundSlot()), a != 0 ? !l.soundInverted() : l.soundInverted() != 0);
    l.setColourCopy(l.colour() * (float(a) / 255.0f));
    if (!GameConfig.deffered && RenderDevice) {
      D3DLIGHT9 d{};
      if (SUCCEEDED(RenderDevice->GetLight(DWORD(i), &d))) {
        const D3DXVECTOR3 c = l.colourCopy();
        d.Diffuse.r = c.x;
        d.Diffuse.g = c.y;
        d.Diffuse.b = c.z;
        RenderDevice->SetLight(DWORD(i), &d);
      }
    }
  }
}

bool IsLightRayBlocked(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int rayFlag) {
  if (CallService(g_App.physics.physicsSceneReady)) return CallService(g_App.physics.rayCastAnyBetween, from, to, 1, 3);
  return IntersectSegmentLevel(&from, &to, uint8_t(rayFlag)) ||
         CallService(g_App.combat.traceRayVsDynamicObjects, from, to);
}

uint32_t GetLightColorAtPoint(const D3DXVECTOR3& p, float margin, int rayFlag, uint8_t testOcclusion,
                              uint8_t hardSun) {
  float R = 0, G = 0, B = 0;
  int n = 0;
  const D3DXVECTOR3 toEye = p - g_Camera.eye;
  const float e2 = Dot3(toEye, toEye);
  if (g_LevelLights) {
    auto& lights = *g_LevelLights;
    for (size_t i = 0; i < lights.size() && n < 5; ++i) {
      LevelLight& l = *lights[i];
      if (Disabled(l)) continue;
      if (l.animationKind() == 255)
        l.setColourCopy(l.colour());
      else if ((l.packedIntensity() & 0x00FFFFFFu) == 0)
        continue;
      if (l.type() == LevelLight::Directional) {
        if (l.cast() == 2 && testOcclusion) {
          const D3DXPLANE sp = l.sunPlane();
          const float s = sp.a * p.x + sp.b * p.y + sp.c * p.z + sp.d;
          const D3DXVECTOR3 sample = p - l.direction() * s;
          if (IsLightRayBlocked(p, sample, rayFlag)) {
            // When shaded, only the light at SunLightIndex can still count, and only with hardSun
            // 0; other shaded directional lights are dropped.
            if (int32_t(i) != SunLightIndex || hardSun) continue;
            l.setColourCopy(l.colour() * 0.125f);
          }
        }
        const D3DXVECTOR3 c = l.colourCopy();
        R += c.x;
        G += c.y;
        B += c.z;
        ++n;
        continue;
      }
      if (!l.initialised()) {
        // The first query that reaches a light caches its squared range; a light with range 0 is
        // switched off instead.
        if (l.farDistance() == 0) {
          l.setEnabled(0);
          continue;
        }
        l.setFarDistanceSq(l.farDistance() * l.farDistance());
        l.setInitialised(1);
      }
      const D3DXVECTOR3 d = p - l.position();
      const float d2 = Dot3(d, d);
      // The margin is added to the squared range: range 100 with margin 2500 reaches sqrt(12500),
      // about 112 units.
      if (!(d2 < margin + l.farDistanceSq())) continue;
      if (testOcclusion && IsLightRayBlocked(p, l.position(), rayFlag)) continue;
      // A level spot's direction is compared with the way from the point to the light, and
      // outerCone is a cosine. Dynamic spots below use the opposite way and an angle.
      if (l.type() == LevelLight::Spot && !(Dot3(Normalised(l.position() - p), l.direction()) > l.outerCone()))
        continue;
      const D3DXVECTOR3 c = l.colourCopy();
      AccumulateLightContribution(std::sqrt(d2), l.nearDistance(), l.farDistance(), c.x, c.y, c.z, R, G, B);
      ++n;
    }
  }
  if (e2 <= 25000000.0f) {
    const DynamicLightList& list = DynamicLightRenderList;
    for (uint32_t i = 0; i < list.count && n < 5; ++i) {
      const DynamicLight& l = list.lights[i];
      const D3DXVECTOR3 d = p - l.position;
      const float d2 = Dot3(d, d);
      if (!(d2 <= margin + l.radiusSq)) continue;
      if (l.spot && !(Dot3(Normalised(p - l.position), l.direction) > std::cos(l.coneAngle))) continue;
      AccumulateLightContribution(std::sqrt(d2), 0, l.radius, float((l.colour >> 16) & 0xFF) / 255.0f,
                                  float((l.colour >> 8) & 0xFF) / 255.0f, float(l.colour & 0xFF) / 255.0f, R, G, B);
      ++n;
    }
  }
  // The sum is averaged over the lights and tripled, so three lights give their plain sum. Two
  // lights adding 0.2 and 0.4 give 3 * 0.6 / 2 = 0.9.
  auto channel = [n](float acc) { return n == 0 ? 0.0f : std::min(1.0f, 3.0f * acc / float(n)); };
  auto byte = [](float c) { return uint32_t(ClampToByte(c * 255.0f)); };
  const uint32_t base = (byte(channel(R)) << 16) | (byte(channel(G)) << 8) | byte(channel(B));
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    // Each byte saturates by itself, so a bright channel cannot carry into the next. The alpha
    // byte comes from LevelAmbientColour alone.
    const uint32_t sum = ((base >> s) & 0xFF) + ((LevelAmbientColour >> s) & 0xFF);
    out |= std::min<uint32_t>(sum, 255) << s;
  }
  return out;
}

float GetLightLevelAtPoint(const D3DXVECTOR3& p, float margin) {
  const uint32_t c = GetLightColorAtPoint(p, margin, 1, 1, 1);
  const uint32_t m = std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF});
  return float(m) / 255.0f;
}

bool FindNearestLevelLight(const std::vector<std::unique_ptr<LevelLight>>& lights, const D3DXVECTOR3* vertices,
                           D3DXVECTOR3* outPosition, int* outIndex, const int* exclude, int excludeCount,
                           const D3DXVECTOR3* normals, float* outFactor, int count) {
  float slotDist[8];
  int slotIndex[8];
  for (int s = 0; s < 8; ++s) {
    slotDist[s] = 1e10f;
    slotIndex[s] = -1;
  }
  int accepted = 0;
  const D3DXVECTOR3 v0 = vertices ? vertices[0] : D3DXVECTOR3(0, 0, 0);
  for (size_t i = 0; i < lights.size() && accepted <= 7; ++i) {
    const LevelLight& l = *lights[i];
    if (Disabled(l) || !l.castFlag()) continue;
    if (exclude && std::find(exclude, exclude + std::max(excludeCount, 0), int(i)) != exclude + std::max(excludeCount, 0))
      continue;
    const bool directional = l.type() == LevelLight::Directional;
    if (directional || !l.initialised()) {
      if (directional && normals) {
        float facing = 0;
        // One corner facing the light outweighs the others: of three corners, one facing gives 10
        // - 0.2 = 9.8 and keeps the light, none gives -0.3 and drops it.
        for (int k = 0; k < count; ++k) facing += Dot3(normals[k], l.direction()) > 0 ? 10.0f : -0.1f;
        if (facing < 0) continue;
      }
      if (l.cast() == 2) {
        if (outPosition) *outPosition = l.position();
        if (outIndex) *outIndex = int(i);
        if (outFactor) *outFactor = 1.0f;
        return true;
      }
      ++accepted;
      continue;
    }
    const D3DXVECTOR3 d = l.position() - v0;
    const float d2 = Dot3(d, d);
    if (!(d2 < l.farDistanceSq())) continue;
    for (int s = 0; s < 8; ++s)
      if (slotIndex[s] == -1) {
        slotIndex[s] = int(i);
        slotDist[s] = d2;
        break;
      }
    if (l.type() == LevelLight::Spot) {
      if (!(Dot3(Normalised(l.position() - v0), l.direction()) > l.outerCone())) continue;
    } else if (count > 0 && vertices && normals) {
      float facing = 0;
      for (int k = 0; k < count; ++k) facing += Dot3(Normalised(l.position() - vertices[k]), normals[k]) > 0 ? 10.0f : -0.1f;
      if (facing < 0) continue;
    }
    ++accepted;
  }
  int best = 0;
  for (int s = 1; s < accepted && s < 8; ++s)
    if (slotIndex[s] != -1 && slotDist[s] <= slotDist[best]) best = s;
  if (slotIndex[best] == -1) {
    if (outIndex) *outIndex = -1;
    return false;
  }
  const LevelLight& l = *lights[size_t(slotIndex[best])];
  if (outPosition) *outPosition = l.position();
  if (outIndex) *outIndex = slotIndex[best];
  // With an end distance of 100, a light 25 units away gives 1 - 25 / 100 = 0.75.
  if (outFactor) *outFactor = l.farDistance() != 0 ? 1.0f - std::sqrt(slotDist[best]) / l.farDistance() : 0.0f;
  return true;
}
