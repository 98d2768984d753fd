// The light selection of a drawn model: up to four level lights (directional
// lights first, then point and spot lights in reach) tested by occlusion rays,
// cached per model while it moves less than 50 units, and the frame's dynamic
// lights in reach, switched on as device lights.
#include <algorithm>
#include <cmath>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/D3D/D3D9.h"
#include "Render/Camera.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "PersonsWorld/ModelRender.h"

// Fills g_ModelLights for one model at a time and switches the chosen lights on as device lights.
// SelectModelLights either replays the model's cache or tests the level's lights anew, then adds
// dynamic lights; TakeEntry records a light for the shader passes and EnableLight gives it a
// device slot. Selecting does not free device slots, so ResetModelLights has to run between two
// models, or the eight slots fill up. The selection, the occlusion flags and the colour copies in
// the light records are shared between models.
ModelLightSelection g_ModelLights;

namespace {

std::vector<uint8_t> Occluded;  // per light record of the main map

// Both bands are squared camera distances, compared without taking a root: 4000 * 4000 = 16000000.
constexpr float FarBand = 16000000.0f;    // 4000 units
constexpr float MiddleBand = 4000000.0f;  // 2000 units

float DistSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Grows the table with zeros on demand, so a record that was never written reads as not occluded.
void SetOccluded(size_t i, uint8_t v) {
  if (Occluded.size() <= i) Occluded.resize(i + 1, 0);
  Occluded[i] = v;
}

// The device light of a level light with the given colour, in the next free
// device slot (the device has eight). False when all eight are taken.
bool EnableLight(int32_t index, const LevelLight& l, const D3DXVECTOR3& colour) {
  ModelLightSelection& s = g_ModelLights;
  if (s.enabledCount >= 8) return false;
  const DWORD slot = s.enabledCount;
  // The slot is recorded even without a device, so the selection comes out the same in both cases.
  s.enabled[s.enabledCount++] = index;
  if (!RenderDevice) return true;
  D3DLIGHT9 d{};
  d.Type = l.type() == 1 ? D3DLIGHT_DIRECTIONAL : l.type() == 2 ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
  d.Diffuse = {colour.x, colour.y, colour.z, 0};
  const D3DXVECTOR3 p = l.position(), dir = l.direction();
  d.Position = {p.x, p.y, p.z};
  // The level's direction points from the lit point back to the light, as the cone test below uses
  // it; the device wants the way the light travels.
  d.Direction = {-dir.x, -dir.y, -dir.z};
  if (l.spareFlag()) {  // a dynamic light
    // With range 100 the divisor at the edge is 1 + 2 + 0.5 = 3.5, so about 29% of the light is
    // left where the range cuts it off.
    const float r = l.farDistance();
    d.Range = r;
    d.Falloff = 1;
    d.Attenuation0 = 1;
    d.Attenuation1 = r != 0 ? 2.0f / r : 0;
    d.Attenuation2 = r != 0 ? 0.005f / r : 0;
  } else if (l.useAttenuation()) {
    // Without a constant term the divisor for range 100 is 1.25 at distance 50 and 3 at distance
    // 100.
    const float r = l.farDistance();
    d.Range = r;
    d.Attenuation1 = r != 0 ? 2.0f / r : 0;
    d.Attenuation2 = r != 0 ? 0.01f / r : 0;
  } else {
    d.Range = 1e9f;
    d.Attenuation0 = 1;
  }
  d.Falloff = 1;
  // The cones are cosines of half angles, the device takes full angles: 0.5 gives 60 degrees, thus
  // 120. The clamp keeps a value just above 1 from becoming NaN.
  auto angle = [](float c) { return 2.0f * std::acos(std::max(-1.0f, std::min(1.0f, c))); };
  d.Theta = angle(l.innerCone());
  d.Phi = angle(l.outerCone());
  if (d.Theta > d.Phi) d.Theta = d.Phi;
  RenderDevice->SetLight(slot, &d);
  RenderDevice->LightEnable(slot, 1);
  return true;
}

// The first empty entry among the first four; false when all four are used.
bool TakeEntry(int32_t index, float distanceSq) {
  for (int i = 0; i < 4; ++i)
    if (g_ModelLights.index[i] == -1) {
      g_ModelLights.index[i] = index;
      g_ModelLights.distanceSq[i] = distanceSq;
      return true;
    }
  return false;
}

bool AnimatedOff(const LevelLight& l) { return l.animationKind() != 0xFF && l.packedIntensity() == 0; }

}  // namespace

uint8_t ModelLightOccluded(int32_t index) {
  return index >= 0 && size_t(index) < Occluded.size() ? Occluded[size_t(index)] : 0;
}

// Switches off just the slots taken since the last reset. The entries in index stay, so
// ModelLightCount still answers afterwards.
void ResetModelLights() {
  ModelLightSelection& s = g_ModelLights;
  if (RenderDevice) {
    RenderDevice->SetRenderState(D3DRS_AMBIENT, LevelAmbientColour);
    for (uint32_t i = 0; i < s.enabledCount; ++i) RenderDevice->LightEnable(i, 0);
  }
  for (int32_t& e : s.enabled) e = -1;
  s.enabledCount = 0;
}

// Counts up to the first -1. A maxLights of 0 sets no limit below four: three entries give 3, but
// 2 with maxLights 2.
uint32_t ModelLightCount(uint8_t maxLights) {
  const uint32_t limit = maxLights == 0 ? 4 : std::min<uint32_t>(maxLights, 4);
  uint32_t n = 0;
  while (n < 4 && g_ModelLights.index[n] != -1) ++n;
  return std::min(n, limit);
}

// reach is added to squared distances, so it is in squared units itself: reach 10000 and a light
// range of 300 accept a model up to about 316 units away (the root of 100000).
void SelectModelLights(const D3DXVECTOR3& c, float reach, ModelLightCache* cache, uint8_t occlusion) {
  if (GameConfig.deffered) return;
  ModelLightSelection& s = g_ModelLights;
  for (int i = 0; i < 8; ++i) s.index[i] = -1, s.distanceSq[i] = 1e10f;
  s.count = 0;
  s.nearestDynamicSq = 1e10f;
  s.nearestDynamic = -1;
  ++s.calls;
  LevelMap& map = MainMap;
  const size_t lights = map.lights.size();
  const size_t fileLights = std::min<size_t>(map.lightCount, lights);
  const D3DXVECTOR3 raised(c.x, c.y + 50.0f, c.z);
  const float camSq = DistSq(g_Camera.eye, c);
  uint32_t count = 0;
  const auto blocked = [&](const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    return occlusion && CallService(g_App.level.segmentLevelBlocked, from, to, 3);
  };

  bool reused = false;
  if (cache) {
    float moved = DistSq(cache->centre, c);
    // Crossing the 4000-unit band forces a new selection even for a model at rest, since the band
    // decides which lights are taken. 10000 is above the 2500 (50 units squared) tested next.
    if ((camSq > FarBand) != (cache->cameraDistSq > FarBand)) moved = 10000.0f;
    if (cache->reach == reach && moved < 2500.0f) {
      reused = true;
      for (uint32_t k = 0; k < std::min<uint32_t>(cache->selectedCount, 8); ++k) {
        const int32_t idx = cache->lightIndices[k];
        if (idx < 0 || size_t(idx) >= lights) continue;
        LevelLight& l = *map.lights[size_t(idx)];
        if (k < 4) s.index[k] = idx, s.distanceSq[k] = cache->distances[k];
        SetOccluded(size_t(idx), cache->occluded[k]);
        D3DXVECTOR3 colour;
        // An animated light keeps the colour already in its copy. The others are refreshed, as
        // another model may have left the sun's quarter colour there.
        if (l.animationKind() != 0xFF) {
          colour = l.colourCopy();
        } else if (idx == SunLightIndex && cache->occluded[k]) {
          colour = l.colour() * 0.25f;
          l.setColourCopy(colour);
        } else {
          colour = l.colour();
          l.setColourCopy(colour);
          // The flag also serves ModelLightCastsShadow: this far away the light still shines but
          // casts no shadow.
          if (camSq > FarBand) SetOccluded(size_t(idx), 1);
        }
        EnableLight(idx, l, colour);
        ++count;
      }
    }
  }

  if (!reused) {
    // Directional lights first.
    for (size_t i = 0; i < fileLights; ++i) {
      LevelLight& l = *map.lights[i];
      if (l.spareFlag() || l.type() != LevelLight::Directional || !l.enabled()) continue;
      SetOccluded(i, 0);
      if (l.animationKind() == 0xFF)
        l.setColourCopy(l.colour());
      else if (AnimatedOff(l))
        continue;
      D3DXVECTOR3 colour = l.colourCopy();
      if (l.castFlag() && l.cast() == 2) {
        colour = l.colour();
        const D3DXPLANE pl = l.sunPlane();
        // d is the signed distance to the sun plane. For the plane y = 1000 with its normal up and
        // a centre at y = 200, d is -800 and the target lies at y = 1000, straight along the
        // direction.
        const float d = pl.a * c.x + pl.b * c.y + pl.c * c.z + pl.d;
        const D3DXVECTOR3 target = c - l.direction() * d;
        if (blocked(raised, target)) {
          // A blocked light is dropped, except the sun, which stays at a quarter of its colour.
          // The copy is changed too because the shader passes read it, not the device light.
          if (int32_t(i) != SunLightIndex) continue;
          SetOccluded(i, 1);
          colour = l.colour() * 0.25f;
          l.setColourCopy(colour);
        }
      }
      TakeEntry(int32_t(i), 0);
      EnableLight(int32_t(i), l, colour);
      ++count;
    }
    // Point and spot lights.
    for (size_t i = 0; i < fileLights && count <= 3; ++i) {
      LevelLight& l = *map.lights[i];
      if (l.spareFlag() || l.type() == LevelLight::Directional || !l.enabled()) continue;
      SetOccluded(i, 0);
      if (l.animationKind() == 0xFF)
        l.setColourCopy(l.colour());
      else if (AnimatedOff(l))
        continue;
      D3DXVECTOR3 colour = l.colourCopy();
      const D3DXVECTOR3 lp = l.position();
      if (l.useAttenuation()) {
        // In the far band an attenuated light is taken only while nothing else has been selected.
        if (count > 0 && camSq > FarBand) continue;
        const float d2 = DistSq(lp, c);
        if (!(reach + l.farDistanceSq() > d2)) continue;
        if (l.castFlag() && l.cast() == 2 && blocked(c, lp)) continue;
        if (l.type() == LevelLight::Spot) {
          D3DXVECTOR3 toLight = lp - c;
          D3DXVec3Normalize(&toLight, &toLight);
          const D3DXVECTOR3 axis = l.direction();
          // outerCone is a cosine, so a larger dot product means nearer the axis: 45 degrees off
          // gives 0.707, which passes an outer cone of 0.5.
          if (!(D3DXVec3Dot(&toLight, &axis) > l.outerCone())) continue;
        }
        TakeEntry(int32_t(i), d2);
        if (count > 0 && camSq > MiddleBand) SetOccluded(i, 1);
      } else {
        if (l.castFlag() && l.cast() == 2 && blocked(raised, lp)) {
          if (int32_t(i) != SunLightIndex) continue;
          SetOccluded(i, 1);
          colour = l.colour() * 0.25f;
          l.setColourCopy(colour);
        }
        TakeEntry(int32_t(i), 0);
      }
      if (!EnableLight(int32_t(i), l, colour)) break;
      ++count;
    }
    if (cache) {
      cache->cameraDistSq = camSq;
      cache->reach = reach;
      cache->centre = c;
      // Saved before the dynamic lights are added, so the cache holds level lights only.
      uint32_t kept = 0;
      for (int k = 0; k < 4; ++k) {
        if (s.index[k] == -1) continue;
        cache->lightIndices[kept] = s.index[k];
        cache->distances[kept] = s.distanceSq[k];
        cache->occluded[kept] = ModelLightOccluded(s.index[k]);
        ++kept;
      }
      cache->selectedCount = kept;
    }
  }

  // The frame's dynamic lights in reach, into the spare records.
  if (RenderDevice) RenderDevice->SetRenderState(D3DRS_AMBIENT, LevelAmbientColour);
  if (camSq <= FarBand) {
    // The loop stops once count exceeds the limit: two level lights leave room for three dynamic
    // ones (count 5), four level lights for one.
    const uint32_t limit = count <= 3 ? 4 : 3;
    uint32_t added = 0;
    const DynamicLightList& list = DynamicLightRenderList;
    for (uint32_t k = 0; k < std::min<uint32_t>(list.count, DYNAMIC_LIGHT_LIST); ++k) {
      const DynamicLight& dl = list.lights[k];
      if (dl.radius <= 0) continue;
      const float d2 = DistSq(dl.position, c);
      if (reach + dl.radiusSq < d2) continue;
      const size_t spare = fileLights + added;
      if (spare >= lights) break;
      // The record is borrowed: the next model's selection may overwrite it, so an index entry
      // pointing here holds only until then.
      LevelLight& l = *map.lights[spare];
      l.setU8(LevelLight::kSpareFlag, 1);
      l.setEnabled(0);
      l.setType(LevelLight::Point);
      l.setCastFlag(1);
      l.setUseAttenuation(1);
      l.setNearDistance(0);
      l.setFarDistance(dl.radius);
      l.setFarDistanceSq(dl.radiusSq);
      l.setAnimationKind(0xFF);
      const D3DXVECTOR3 colour(float((dl.colour >> 16) & 0xFF) / 255.0f, float((dl.colour >> 8) & 0xFF) / 255.0f,
                               float(dl.colour & 0xFF) / 255.0f);
      l.setColourCopy(colour);
      l.setPosition(dl.position);
      SetOccluded(spare, 0);
      if (!EnableLight(int32_t(spare), l, colour)) break;
      ++added;
      if (d2 < s.nearestDynamicSq) {
        s.nearestDynamicSq = d2;
        // A position in the render list, unlike the record numbers in index. It is kept even if
        // the four entries are already full.
        s.nearestDynamic = int32_t(k);
        s.nearestDynamicPosition = dl.position;
      }
      TakeEntry(int32_t(spare), d2);
      ++count;
      if (count > limit) break;
    }
  }
  s.count = count;
}
