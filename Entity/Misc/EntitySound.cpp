/*
 * Passes a positioned sound request to the sound service and returns its answer.
 */
#include "Entity/Misc/EntitySound.h"

#include "Misc/Services.h"

bool PlayEntitySound(const std::string& file, const Vec3& at, float maxDistance, float volume) {
  return CallService(g_App.sound.playSoundAt, file, at, maxDistance, volume);
}
