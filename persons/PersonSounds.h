#pragma once
// The voice of a person (14 sound sets of up to four variants) and the sounds
// of the weapon it holds.
#include <cstdint>

void LoadPersonSoundSets(int32_t personIndex);
// Plays one variant of a set, never the one played last (when there are two or
// more). With keepPlaying, a sound of the set that still plays is left alone.
int PlayPersonSound(int set, int32_t personIndex, uint8_t keepPlaying, uint8_t speech);
void LoadWeaponSounds(int32_t personIndex, int32_t weaponSoundId);
// The file name pattern and the played-last preset of a category.
const char* PersonSoundPattern(int set);
uint8_t PersonSoundPreset(int set);
