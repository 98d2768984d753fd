/*
 * Copies each in-use property zone of the sound-occluder kind into a static vector and returns a
 * pointer to it, so a new call rewrites the storage behind earlier sets; with no match the count
 * is 0.
 */
#include "load3d/LevelSoundBlockers.h"

#include <vector>

#include "load3d/PropertyZone.h"

SoundOccluderSet LevelSoundBlockers() {
  static std::vector<SoundOccluder> blockers;
  blockers.clear();
  for (const PropertyZone& z : PropertyZones) {
    if (z.free != 0 || z.kind != ZoneSoundOccluder) continue;
    SoundOccluder o;
    o.centre = z.boxCentre;
    o.halfSize = z.boxHalfExtent;
    for (int k = 0; k < 8; ++k) o.corners[k] = z.corners[size_t(k)];
    o.preset = z.occlusionPreset;
    o.obstruction = z.obstruction != 0;
    o.customOcclusion = z.customOcclusion;
    o.customLFRatio = z.customLFRatio;
    o.customRoomRatio = z.customRoomRatio;
    blockers.push_back(o);
  }
  return SoundOccluderSet{blockers.data(), int(blockers.size()), BoxFaceList};
}
