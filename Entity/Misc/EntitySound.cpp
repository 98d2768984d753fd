#include "Entity/Misc/EntitySound.h"

#include "Sound/SoundObject.h"

namespace {

bool PlayThroughSoundObject(const std::string& file, const Vec3& at, float maxDistance, float volume) {
  SoundObject* s = GetSoundObject(file, true);
  if (!s) return false;
  s->SetPosition(at, 0.0f, maxDistance, volume);
  s->Play(0, true);
  return true;
}

EntitySoundPlayer g_Player = nullptr;

}  // namespace

bool PlayEntitySound(const std::string& file, const Vec3& at, float maxDistance, float volume) {
  return (g_Player ? g_Player : PlayThroughSoundObject)(file, at, maxDistance, volume);
}

EntitySoundPlayer SetEntitySoundPlayer(EntitySoundPlayer player) {
  EntitySoundPlayer old = g_Player;
  g_Player = player;
  return old;
}
