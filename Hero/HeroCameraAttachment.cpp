/*
 * Keeps one global attachment record and, on each request, joins it with the main hero's current
 * bone matrix and position into a snapshot for the caller.
 */
#include "Hero/HeroCameraAttachment.h"

#include "Render/Camera.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"

HeroCameraAttachmentRecord g_HeroCameraAttachment;

void ClearHeroCameraAttachment() { g_HeroCameraAttachment = HeroCameraAttachmentRecord(); }

bool MainHeroCameraAttachment(HeroCameraAttachment* out) {
  const HeroCameraAttachmentRecord& r = g_HeroCameraAttachment;
  if (!out || !r.attached) return false;
  const Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  const PersAnimController* c = hero ? hero->animController : nullptr;
  // All checks come before the first write, so a false return leaves out untouched; an empty
  // matrix list rejects even the default bone 0, as 0 >= 0.
  if (!c || r.bone < 0 || size_t(r.bone) >= c->worldMatrices.size()) return false;
  out->attached = 1;
  out->bone = c->worldMatrices[size_t(r.bone)];
  out->heroPosition = D3DXVECTOR3(hero->position.x, hero->position.y, hero->position.z);
  out->yaw = r.yaw;
  out->pitch = r.pitch;
  out->roll = r.roll;
  out->offset = r.offset;
  return true;
}
