#pragma once
// The rigid particles stuck to persons: per person index, each particle's
// bone, model and its offset, angles (degrees) and scale in the bone's frame.
// The rigid emitters keep the lists for their level (emptied when their
// factory is made and released); a person's draw hangs each particle on its
// bone like any attached model.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

struct Person;

struct StuckRigidParticle {
  int32_t bone = -1;
  int32_t model = -1;
  D3DXVECTOR3 offset{0, 0, 0}, angles{0, 0, 0}, scale{100, 100, 100};
};

// The list of a person index; looking up an index without one makes it empty.
std::vector<StuckRigidParticle>& StuckRigidParticles(int32_t personIndex);
void ClearStuckRigidParticles();

// The person's stuck particles hung on their bones: the bone's attached model
// becomes the particle's model, and the offset, angles and scale go into the
// attachment values of the bone's track in the person's animation set (the
// shared set when the person uses one, found by the bone's name; else its
// model's own set).
void HangStuckRigidParticles(int32_t personIndex, Person& person);
