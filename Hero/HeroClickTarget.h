#pragma once
// What the crosshair passes over and the hero's click on it, and the persons'
// debug labels ("debug" 3). Both run in the world view of the main map.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

// The person, placed tool and level model under the crosshair (-1 none).
struct HoverSlots {
  int32_t person = -1, tool = -1, model = -1;
};
extern HoverSlots g_HoverSlots;

// The main hero's click: the person the crosshair last passed over (-1 none),
// the game time of the last left click, and the placed-tool and level-model use
// targets (his person use target is his person's `aiTarget`).
struct HeroClickState {
  int32_t lastHoveredPerson = -1;
  float lastClickTime = -100;
  int32_t toolTarget = -1, modelTarget = -1;
};
extern HeroClickState g_HeroClick;
// The person the crosshair passed over in the view before; -1 after every
// click-target update and at a level load.
extern int32_t AuxHoverSlot;

// The nearest person (not the main hero) whose colliders, or whose box when it
// has none, a ray from `eye` along the unit `direction` meets within `range`.
int32_t PersonUnderRay(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, float range);

// The inputs of the click-target update in the main view of the main map (the
// statistics screens, which would also block it, are not built).
struct ClickTargetInput {
  bool clicked = false;  // the left mouse button went down this frame
  bool controlBlocked = false, scriptedShot = false;
  float gameTime = 0;
  int32_t pickedPerson = -1;  // the person under the crosshair this view
};
// The hero's click target: a click forgets the use targets that nothing is
// under, and for 0.4 s after it the person the crosshair passed over stays the
// one under it. The auxiliary slot holds the person of the view before.
void UpdateHeroClickTarget(const ClickTargetInput& in);

// One debug label of a person.
struct PersonLabel {
  std::string text;
  float x = 0, y = 0;
  D3DCOLOR colour = 0;
};
// The labels of every used person within 1500 units of the eye
// whose head point projects inside the viewport; the persons' alert countdowns
// are not kept here.
std::vector<PersonLabel> MakePersonLabels(const D3DXVECTOR3& eye, const D3DVIEWPORT9& viewport,
                                          const D3DXMATRIX& projection, const D3DXMATRIX& view,
                                          const D3DXMATRIX& world);
// Draws them with the debug font through the device's current matrices.
void DrawPersonLabels();
