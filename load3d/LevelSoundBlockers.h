#pragma once
// The level's sound blockers for the occlusion test of the sound code: the
// property zones of kind 6 that are in use, as the service `soundOccluders`
// hands them over (set by WireLevelWorld).
#include "Sound/Sound.h"

// The blockers of the loaded level. The set stays valid until the next call.
SoundOccluderSet LevelSoundBlockers();
