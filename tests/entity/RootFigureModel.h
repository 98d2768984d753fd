#pragma once
// The model the animation tests and benchmarks pose: the bones "Bip01" and
// "tag_origin" (the root whose motion moves the person), loaded, with an empty
// animation set of `frames` frames for the caller to fill.
#include <memory>

#include "persons/Model.h"

inline std::unique_ptr<Model> RootFigureModel(uint32_t frames) {
  auto m = std::make_unique<Model>();
  m->loaded = 1;
  m->bones.resize(2);
  m->bones[0].name = "Bip01";
  m->bones[1].name = "tag_origin";
  m->boneCount = 2;
  m->ownAnimSet.frameCount = frames;
  return m;
}
