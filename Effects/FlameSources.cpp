#include "Effects/FlameSources.h"

#include "Sound/Sound.h"

std::array<FlameSource, MAX_FLAME_SOURCES> FlameSources;
int32_t FollowedFlameSource = -1;
std::array<LevelLightObject, MAX_LIGHT_OBJECTS> LevelLightObjects;
int32_t LevelLightObjectCount = 0;

int32_t LoadFlameSound(const D3DXVECTOR3& position) {
  Vec3 at(position.x, position.y, position.z);
  int index = LoadSound(FLAME_SOUND, 80.0f, 850.0f, 0, true, &at, 1, false, false);
  if (index >= 0 && size_t(index) < SoundSlotTable.size() && SoundSlotTable[size_t(index)])
    SoundSlotTable[size_t(index)]->active = true;
  return index;
}

int32_t AddFlameSource(const D3DXVECTOR3& position, float size, uint32_t colour, uint8_t kind) {
  for (int i = 0; i < MAX_FLAME_SOURCES; ++i) {
    FlameSource& f = FlameSources[size_t(i)];
    if (f.kind() != 0) continue;
    f.setKind(kind);
    f.setPosition(position);
    if (kind > 100)
      for (int k = 0; k < int(FlameSourceRecord::kTrailPoints); ++k) f.setTrailPoint(k, position);
    f.setSize(size);
    f.setBaseSize(size);
    f.setColour(colour);
    f.setOn(1);
    f.setSound(kind >= 200 ? LoadFlameSound(position) : -1);
    return i;
  }
  return -1;
}

void ClearFlameSources() {
  for (auto& f : FlameSources) f.setKind(0);
}
