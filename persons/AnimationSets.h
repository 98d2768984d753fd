#pragma once
// Shared animation sets: the ".anm" files persons play instead of their mesh's
// own motions, loaded once each for the whole run.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "persons/AnimationSet.h"

constexpr size_t ANIMATION_SET_TABLE_SIZE = 2048;
constexpr const char* BASE_ANIMATION_FILE = "models/animation/base/00.anm";

struct AnimationSetTable {
  std::vector<std::unique_ptr<AnimationSet>> sets;  // in load order, never removed
};
extern AnimationSetTable g_AnimationSets;

AnimationSet* GetAnimationSet(int32_t index);
// The file of set number `setNumber` beside a model's animation file (the base
// file when it names none): the file part becomes "%2.2d.anm".
std::string AnimationSetFileName(const std::string& modelAnimationFile, int32_t setNumber);
// Loads (or finds) the shared set for a model and fills the person's bone and
// track maps; -1 when the file is missing or refused or the table is full
// (the track maps then follow the mesh's own set).
int32_t LoadPersonAnimations(int32_t modelIndex, int32_t setNumber, int32_t weaponSoundId, int32_t personIndex);
