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
// `world` (left set on the device afterwards), carried by the head bone's
// matrix of the model's own pose (a placed model's draw poses it).
void DrawModelEyes(Model& m, uint32_t person, const D3DXMATRIX& world);
// The same for a person's draw, whose model is not posed by it: `head` is the
// person's skinning matrix of the head bone, the one that carries the rest of
// the head, so that the eye groups (faces of the head as the mesh holds them)
// are drawn where the head stands and turn with it.
void DrawPersonEyes(Model& m, uint32_t person, const D3DXMATRIX& world, const D3DXMATRIX& head);

// The eye groups drawn with the gaze offset `gaze` (no gaze step, nothing of
// the person written), moved by `head` and then `world`; the world matrix is
// left set on the device.
void DrawEyeGroups(const Model& m, const D3DXVECTOR3& gaze, const D3DXMATRIX& world, const D3DXMATRIX& head);
// A person's eyes drawn where its gaze stands, without a gaze step (the load's
// warm-up: nothing of the person or the random draws moves), carried by the
// model's own head bone matrix; DrawPersonEyesOnly by `head` as for
// DrawPersonEyes.
void DrawModelEyesOnly(const Model& m, const Person& p, const D3DXMATRIX& world);
void DrawPersonEyesOnly(const Model& m, const Person& p, const D3DXMATRIX& world, const D3DXMATRIX& head);
