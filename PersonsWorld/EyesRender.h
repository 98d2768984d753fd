#pragma once
// The eye pass of persons and model instances: the gaze wanders at random and
// both eye groups are drawn with the eye texture projected along the head.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct Model;
struct Person;

// One gaze step (main view, living person, eyes not held): a resting gaze
// starts a new movement on a 2 % chance; `unit` is a random 0..1 draw,
// `centredY` and `centredZ` centred random values (-0.5..0.5).
void StepGaze(Person& p, float frameStep, float unit, float centredY, float centredZ);

// Draws the model's eye groups for person `person` with the world matrix
// `world` (left set on the device afterwards).
void DrawModelEyes(Model& m, uint32_t person, const D3DXMATRIX& world);
