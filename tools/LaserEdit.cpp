/*
 * Turns a typed character into an axis and sign and shifts the held tool's beam end by it; editing
 * and reading share one part lookup, so both fail alike.
 */
#include "tools/LaserEdit.h"

#include "persons/Persons.h"
#include "tools/ToolTable.h"

namespace {

// Points into the tool's own entry, so writes through it outlast the call; a zero BeamOffset in
// part 0 means no laser.
WeaponPart* HeldLaserPart() {
  Person* hero = GetPerson(MainHeroIndex);
  if (!hero) return nullptr;
  ToolDesc* tool = FindTool(PersonWeaponTool(*hero));
  if (!tool || tool->parts[0].i32(wpart::BeamOffset) == 0) return nullptr;
  return &tool->parts[0];
}

// The axis (0-2) and sign a character moves, or axis -1.
void KeyAxis(uint8_t c, int* axis, float* sign) {
  struct Key {
    char latin;
    uint8_t cyrillicUpper, cyrillicLower;
    int axis;
    float sign;
  };
  static const Key keys[] = {{'u', 0xC3, 0xE3, 0, 1.0f}, {'j', 0xCE, 0xEE, 0, -1.0f},
                             {'i', 0xD8, 0xF8, 1, 1.0f}, {'k', 0xCB, 0xEB, 1, -1.0f},
                             {'o', 0xD9, 0xF9, 2, 1.0f}, {'l', 0xC4, 0xE4, 2, -1.0f}};
  *axis = -1;
  // Folds only Latin capitals; Cyrillic bytes are matched by case in the table.
  const uint8_t lower = (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c;
  for (const Key& k : keys)
    if (lower == uint8_t(k.latin) || c == k.cyrillicUpper || c == k.cyrillicLower) {
      *axis = k.axis;
      *sign = k.sign;
      return;
    }
}

}  // namespace

bool LaserEditChar(uint8_t c) {
  int axis;
  float sign = 0;
  KeyAxis(c, &axis, &sign);
  if (axis < 0) return false;
  WeaponPart* part = HeldLaserPart();
  if (!part) return false;
  // Works on a copy that must be stored back: 'k' gives axis 1, sign -1, so y 5 becomes 4.
  D3DXVECTOR3 aim = part->vec3(wpart::BeamEnd);
  (&aim.x)[axis] += sign;
  part->setVec3(wpart::BeamEnd, aim);
  return true;
}

// A null out just asks whether a laser is held; on false, out stays untouched.
bool HeroLaserDirection(D3DXVECTOR3* out) {
  const WeaponPart* part = HeldLaserPart();
  if (!part) return false;
  if (out) *out = part->vec3(wpart::BeamEnd);
  return true;
}
