#pragma once
// The one way the AI plays a sound file at a point: the file's positioned sound
// object (made when needed), minimum distance 0.3 x the maximum, played once
// from its start (sound.playSoundAt). Tests put a recording player in its
// place.
#include <string>

#include "Misc/Vec3.h"

// True when a sound object took the request (false: no such file or no sound).
bool PlayEntitySound(const std::string& file, const Vec3& at, float maxDistance, float volume);
