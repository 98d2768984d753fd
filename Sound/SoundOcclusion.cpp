// Occlusion of sounds behind the level's blockers, the one-second transition of
// the occlusion value, and the EAX occlusion and obstruction properties.
#include <cmath>

#include "Platform/D3DXMath.h"

#include "Misc/Services.h"
#include "Sound/Sound.h"
#include "Sound/SoundObject.h"

// Indexed by preset number. The custom entry is scratch space that ApplyPreset overwrites from the
// zone it was given; the others stay as InitOcclusionPresets sets them.
OcclusionPreset OcclusionPresets[OCCLUSION_PRESET_COUNT];
// Shared by slots and sound objects: the first unforced test sets it, and further ones are put off
// until it is cleared.
bool occlusionTestedThisFrame = false;
// Corner numbers are read as three bits, one per box axis, so each row holds the four corners that
// agree in one bit. {0, 2, 4, 6}, for example, is the side where the lowest bit is 0.
const uint16_t BoxFaceList[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                    {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};

void InitOcclusionPresets() {
  // The EAX 2.0 materials: single window, double window, thin door, thick door,
  // wood wall, brick wall, stone wall, curtain; then custom and none.
  static const OcclusionPreset presets[OCCLUSION_PRESET_COUNT] = {
      {-2800, 0.71f, 0.43f}, {-5000, 0.40f, 0.24f}, {-1800, 0.66f, 0.66f}, {-4400, 0.64f, 0.27f},
      {-4000, 0.50f, 0.30f}, {-5000, 0.60f, 0.24f}, {-6000, 0.68f, 0.20f}, {-1200, 0.15f, 1.00f},
      {0, 0.0f, 0.0f},       {0, 0.0f, 0.0f}};
  for (int i = 0; i < OCCLUSION_PRESET_COUNT; ++i) OcclusionPresets[i] = presets[i];
}

namespace {

// The segment from a to b against a world-aligned box: false when one of the
// three axes or the three cross axes separates them.
bool SegmentMayHitBox(const Vec3& a, const Vec3& b, const Vec3& centre, const Vec3& half) {
  Vec3 mid = (a + b) * 0.5f;
  Vec3 h = (b - a) * 0.5f;  // the segment's half extent
  Vec3 d = mid - centre;
  Vec3 ah(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z));
  if (std::fabs(d.x) > ah.x + half.x) return false;
  if (std::fabs(d.y) > ah.y + half.y) return false;
  if (std::fabs(d.z) > ah.z + half.z) return false;
  if (std::fabs(d.y * h.z - d.z * h.y) > half.y * ah.z + half.z * ah.y) return false;
  if (std::fabs(d.z * h.x - d.x * h.z) > half.x * ah.z + half.z * ah.x) return false;
  // The cross axes catch a segment that passes a box edge diagonally. From (0,3,0) to (3,0,0) past
  // a box of half size 1 at the origin, the three axis tests find no gap, but here the left side
  // is 4.5 against a limit of 3, so the segment misses.
  if (std::fabs(d.x * h.y - d.y * h.x) > half.x * ah.y + half.y * ah.x) return false;
  return true;
}

// The nearest blocker on the line from the camera to `position`, or null.
const SoundOccluder* FindOccluder(const Vec3& position) {
  SoundOccluderSet set = CallService(g_App.level.soundOccluders);
  if (!set.zones || set.count <= 0) return nullptr;
  const uint16_t(*faces)[4] = set.faces ? set.faces : BoxFaceList;
  const Vec3& camera = SoundListenerState.position;
  Vec3 v = position - camera;
  float distance = v.Length();
  // Written as a negation so that NaN is turned away as well as 0, before the division below.
  if (!(distance > 0.0f)) return nullptr;
  Vec3 dir = v / distance;
  float nearest = distance;
  const SoundOccluder* hit = nullptr;
  for (int z = 0; z < set.count; ++z) {
    const SoundOccluder& zone = set.zones[z];
    if (!SegmentMayHitBox(camera, position, zone.centre, zone.halfSize)) continue;
    for (int f = 0; f < 6; ++f) {
      const uint16_t* s = faces[f];
      if (s[0] > 7 || s[1] > 7 || s[2] > 7 || s[3] > 7) continue;
      const Vec3* c = zone.corners;
      float t = 0.0f;
      bool within = false;
      // The four corners form two triangles, 0-1-2 and 3-2-1, sharing the edge 1-2. dir has unit
      // length, so t is a distance and compares directly with the way to the sound.
      if (D3DXIntersectTri(&c[s[0]], &c[s[1]], &c[s[2]], &camera, &dir, nullptr, nullptr, &t) && t <= distance &&
          t <= nearest)
        within = true;
      else if (D3DXIntersectTri(&c[s[3]], &c[s[2]], &c[s[1]], &camera, &dir, nullptr, nullptr, &t) &&
               t <= distance && t <= nearest)
        within = true;
      if (within) {
        nearest = t;
        hit = &zone;
        break;
      }
    }
  }
  return hit;
}

// Must run before targetOcclusion is overwritten, because the old target becomes the start of the
// ramp.
template <class R>
void StartTransition(R& r) {
  r.occlusionTransition = true;
  r.transitionStart = SoundFrame.gameTime;
  r.transitionLength = 1.0f;
  r.startOcclusion = r.targetOcclusion;
}

// The part of the occlusion test that sets new targets from a preset (-1 none).
// `zone` is the blocker found, null when the stored preset is applied again.
template <class R>
void ApplyPreset(R& r, int preset, const SoundOccluder* zone) {
  if (preset < 0 || preset == OCCLUSION_PRESET_NONE || preset >= OCCLUSION_PRESET_COUNT) {
    // Comparing presets keeps a sound that stays unblocked from restarting its ramp at each call.
    if (preset != r.occlusionPreset) {
      r.occlusionPreset = preset;
      StartTransition(r);
    }
    r.targetOcclusion = 0;
    r.targetOcclusionLF = 0.0f;
    r.targetOcclusionRoom = 0.0f;
    return;
  }
  if (preset == OCCLUSION_PRESET_CUSTOM && zone) {
    OcclusionPresets[OCCLUSION_PRESET_CUSTOM] = {zone->customOcclusion, zone->customLFRatio, zone->customRoomRatio};
  }
  const OcclusionPreset& p = OcclusionPresets[preset];
  // The values are compared, not the preset numbers: from double window to brick wall, both -5000,
  // no ramp starts.
  if (p.occlusion != r.targetOcclusion) StartTransition(r);
  r.targetOcclusion = p.occlusion;
  r.targetOcclusionLF = p.lfRatio;
  r.targetOcclusionRoom = p.roomRatio;
  r.occlusionPreset = preset;
  if (zone) r.obstruction = zone->obstruction;
}

template <class R>
void RunOcclusionTest(R& r, const Vec3& position) {
  const SoundOccluder* zone = FindOccluder(position);
  ApplyPreset(r, zone ? int(zone->preset) : -1, zone);
}

// Ramps linearly in game time: from 0 towards -2800, a quarter of a second in, occlusion is -700.
// With no transition running it takes the target at once.
template <class R>
void AdvanceTransition(R& r) {
  if (r.occlusionTransition) {
    float t = r.transitionLength > 0.0f ? (SoundFrame.gameTime - r.transitionStart) / r.transitionLength : 1.0f;
    if (t > 1.0f) {
      t = 1.0f;
      r.occlusionTransition = false;
    }
    r.occlusion = int32_t(float(r.targetOcclusion - r.startOcclusion) * t + float(r.startOcclusion));
  } else {
    r.occlusion = r.targetOcclusion;
  }
}

SoundSlot* Slot(int index) {
  if (index < 0 || size_t(index) >= SoundSlotTable.size()) return nullptr;
  return SoundSlotTable[size_t(index)];
}

// The overload decides the bits sent: levels go as integers, ratios as floats. An integer 1 passed
// for a ratio would arrive as the bit pattern 1, not as 1.0f.
void SetProperty(IKsPropertySet* set, uint32_t id, int32_t value) {
  set->Set(DSPROPSETID_EAX20_BufferProperties, id, nullptr, 0, &value, sizeof value);
}
void SetProperty(IKsPropertySet* set, uint32_t id, float value) {
  set->Set(DSPROPSETID_EAX20_BufferProperties, id, nullptr, 0, &value, sizeof value);
}

// The EAX properties of a slot, when EAX is in use and the slot has them.
IKsPropertySet* SlotProperties(int slot) {
  SoundSlot* s = Slot(slot);
  return s && EaxInUse() ? s->eaxProperties : nullptr;
}

void ResetOcclusionOf(IKsPropertySet* p) {
  SetProperty(p, DSPROPERTY_EAXBUFFER_OCCLUSIONLFRATIO, 0.25f);
  SetProperty(p, DSPROPERTY_EAXBUFFER_OCCLUSION, int32_t(0));
  SetProperty(p, DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO, 0.5f);
}
void ResetObstructionOf(IKsPropertySet* p) {
  SetProperty(p, DSPROPERTY_EAXBUFFER_OBSTRUCTIONLFRATIO, 0.0f);
  SetProperty(p, DSPROPERTY_EAXBUFFER_OBSTRUCTION, int32_t(0));
}

}  // namespace

// A slot is traced once until its occlusionDone is cleared, and gives way when another sound has
// used the shared test. Its old targets then stand, and the turn passes from slot to slot.
void UpdateSoundOcclusion(int slot) {
  SoundSlot* s = Slot(slot);
  if (!s || WaveTrace == 0 || s->noOcclusion || occlusionTestedThisFrame || s->occlusionDone) return;
  occlusionTestedThisFrame = true;
  s->occlusionDone = true;
  RunOcclusionTest(*s, s->position);
}

void UpdateOcclusionTransition(int slot) {
  if (SoundSlot* s = Slot(slot)) AdvanceTransition(*s);
}

void SoundObject::AdvanceOcclusionTransition() { AdvanceTransition(*this); }

// A forced call, as from Play, traces at once and leaves both flags alone, so it takes no other
// sound's turn. An unforced call without a turn applies the stored preset again and keeps
// obstruction as it was.
void SoundObject::UpdateOcclusion(bool force) {
  if (WaveTrace == 0) return;
  if (!force) {
    if (occlusionTestedThisFrame || occlusionDone) {
      ApplyPreset(*this, occlusionPreset, nullptr);
      return;
    }
    occlusionTestedThisFrame = true;
    occlusionDone = true;
  }
  RunOcclusionTest(*this, position);
}

void SoundObject::ResetEax() {
  if (!EaxInUse() || !eaxProperties) return;
  ResetOcclusionOf(eaxProperties);
  ResetObstructionOf(eaxProperties);
}

void ResetSoundEax(int slot) {
  IKsPropertySet* p = SlotProperties(slot);
  if (!p) return;
  ResetOcclusionOf(p);
  ResetObstructionOf(p);
}

void ResetSoundOcclusion(int slot) {
  if (IKsPropertySet* p = SlotProperties(slot)) ResetOcclusionOf(p);
}

void ResetSoundObstruction(int slot) {
  if (IKsPropertySet* p = SlotProperties(slot)) ResetObstructionOf(p);
}

void SetSoundOcclusion(int slot, int preset) {
  IKsPropertySet* p = SlotProperties(slot);
  if (!p || preset < 0 || preset >= OCCLUSION_PRESET_COUNT) return;
  // Obstruction is cleared first, so the two effects do not add up; SetSoundObstruction does the
  // reverse.
  ResetObstructionOf(p);
  const OcclusionPreset& o = OcclusionPresets[preset];
  SetProperty(p, DSPROPERTY_EAXBUFFER_OCCLUSIONLFRATIO, o.lfRatio);
  SetProperty(p, DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO, o.roomRatio);
  SetProperty(p, DSPROPERTY_EAXBUFFER_OCCLUSION, o.occlusion);
}

void SetSoundObstruction(int slot, int preset) {
  IKsPropertySet* p = SlotProperties(slot);
  if (!p || preset < 0 || preset >= OCCLUSION_PRESET_COUNT) return;
  ResetOcclusionOf(p);
  const OcclusionPreset& o = OcclusionPresets[preset];
  SetProperty(p, DSPROPERTY_EAXBUFFER_OBSTRUCTIONLFRATIO, o.lfRatio);
  // Obstruction has no presets of its own: it takes the occlusion level from the table, and the
  // room ratio goes unused here.
  SetProperty(p, DSPROPERTY_EAXBUFFER_OBSTRUCTION, o.occlusion);
}
