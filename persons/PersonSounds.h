#pragma once
// The voice of a person (14 sound sets of up to four variants), the sounds of
// the weapon it holds, the sounds of its animations and the hero's step sounds
// and cries, played through the sound slots (Sound/Sound.h).
#include <cstdint>
#include <string>

#include "Misc/Vec3.h"
#include "Render/TextTables.h"

struct Person;
struct AnimationSet;

void LoadPersonSoundSets(int32_t personIndex);
// Plays one variant of a set, never the one played last (when there are two or
// more). With keepPlaying, a sound of the set that still plays is left alone.
int PlayPersonSound(int set, int32_t personIndex, uint8_t keepPlaying, uint8_t speech);
void LoadWeaponSounds(int32_t personIndex, int32_t weaponSoundId);
// The file name pattern and the played-last preset of a category.
const char* PersonSoundPattern(int set);
uint8_t PersonSoundPreset(int set);

// Path helpers of the step sounds.
void SetStepsFolder(std::string& path, const char* folder);
void ReplaceStepsPart(std::string& path, const char* name);

// The materials come from the renderer's material table (SoundMaterialOf,
// Render/TextTables.h): a material with no loaded properties empties its row.
// Fills the person's step-sound table (when loadSteps is set) and its hero cries
// from "sounds/persons/hero/steps/global" or the given folder. The material
// under a person's feet comes through the service `level.groundMaterialAt`
// (unset: none).
void LoadHeroSounds(Person& person, const char* folder, bool loadSteps);

// What the hero controller knows about the hero when a step sounds.
struct HeroStepInputs {
  Person* person = nullptr;          // the person the player plays; null: none
  Vec3 position{0, 0, 0};
  bool crouching = false;            // steps come every 0.6 instead of 0.4
  bool inWater = false;
  int groundMaterial = 255;          // material under the hero; above 63: none
};
// The game time of the hero's last step.
extern float HeroLastStepTime;
// Turns the animation events of frames fromFrame..toFrame-1 of the person's
// animation (and a voice) into one sound request that plays at once.
void PlayPersonAnimSounds(Person& person, const AnimationSet& animation, int fromFrame, int toFrame, int voiceMode,
                          bool altVoices);

// kind 0 step, 1 step on surface 5, 2 jump. The slot is requested; UpdateSounds
// starts it.
void PlayHeroStepSound(int kind, const HeroStepInputs& hero);
