/*
 * Turns one accepted world point into an image on the screen, sized and lit by the seconds since
 * it was accepted. SetTarget restarts that clock, which begins expired so that the first target is
 * taken. Update picks the phase from it, projects the point and then shows or hides the element,
 * so the phases advance only while it is called.
 */
#include "Corvath/TaskTargetMarker.h"

#include "Render/ScreenProject.h"
#include "ScriptInterface/SIFunctions.h"
#include "persons/PersonSector.h"
#include "persons/Persons.h"

TaskTargetMarker::TaskTargetMarker() {
  addScriptSprite("targetMarkerSprite", "textures/corvath/taskMarker.dds", 0, 0, 128, 128);
  addStaticImage(element, "targetMarkerSprite", "");
  siElementSetBlendType(element, 1);
  siElementHide(element);
}

void TaskTargetMarker::SetTarget(float x, float y, float z) {
  if (time < duration) return;
  time = width = height = brightness = blinkTime = 0;
  blinkHidden = false;
  target = Vec3(x, y, z);
}

void TaskTargetMarker::Update(float dt) {
  if (target.x == kNoTarget && target.y == kNoTarget && target.z == kNoTarget) return;
  time += dt;
  // The factor 3.3333333 is 1 / 0.3, so this phase ends at full size: at 0.15 s the width is half
  // of 0.1 and the brightness 127.5 of 255.
  if (time < 0.3f) {
    width = time * fullWidth * 3.3333333f;
    height = time * fullHeight * 3.3333333f;
    brightness = time * 850.0f;
  }
  if (time > 0.3f && time < 3.0f) {
    width = fullWidth;
    height = fullHeight;
    brightness = 255;
    blinkTime += dt;
    if (blinkTime > 0.2f) {
      blinkTime = 0;
      blinkHidden = siElementIsVisible(element) == 1;
    }
  }
  // Past 4 s f exceeds 1, and the clamps hold size and brightness at zero until the next target.
  if (time > 3.0f) {
    blinkHidden = false;
    const float f = time - 3.0f;
    width = fullWidth - fullWidth * f;
    height = fullHeight - fullHeight * f;
    brightness = 255 - 255 * f;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (brightness < 0) brightness = 0;
  }
  const D3DXVECTOR3 at = Vec3TransformToScreenRel(D3DXVECTOR3(target.x, target.y, target.z));
  // No active main hero: no angle, and the marker stays hidden.
  float angle = 180.0f;
  if (MainHeroIndex < 0 || GetPersonTargetSector(uint32_t(MainHeroIndex), target, angle) == 0) angle = 180.0f;
  const float x = at.x, y = at.y;
  if (x - width > 1 || x + width < 0 || y - height > 1 || y + height < 0 || angle >= 90.0f) {
    siElementHide(element);
  } else {
    if (blinkHidden)
      siElementHide(element);
    else
      siElementShow(element);
    siElementSetPosition(element, x - width / 2, y - height / 2, x + width / 2, y + height / 2);
  }
  siElementSetColor(element, ARGBColor(255, brightness, brightness, brightness));
}
