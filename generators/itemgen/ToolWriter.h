#pragma once
// Tool definition files (".tol") for tests and the item generator: the record
// image's size and bytes, the weapon-part size and the two part images.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ToolTable.h"

namespace toolwriter {

struct Part : ByteRecord<WEAPON_PART_SIZE> {};
struct Tool : ByteRecord<TOOL_DESC_SIZE> {
  Part primary, secondary;
};

// The file: N bytes of the record, then two parts of M bytes each (sizes may be
// given larger than the images for refusal tests; the extra bytes are zero).
inline std::vector<uint8_t> Write(const Tool& t, uint32_t n = TOOL_DESC_SIZE, uint32_t m = WEAPON_PART_SIZE) {
  std::vector<uint8_t> out;
  auto u32 = [&out](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
  };
  auto image = [&out](const uint8_t* data, size_t have, uint32_t size) {
    for (uint32_t k = 0; k < size; ++k) out.push_back(k < have ? data[k] : 0);
  };
  u32(n);
  image(t.bytes.data(), t.bytes.size(), n);
  u32(m);
  image(t.primary.bytes.data(), t.primary.bytes.size(), m);
  image(t.secondary.bytes.data(), t.secondary.bytes.size(), m);
  return out;
}

// A tool with a model, its pick-up sound left to the loader (-1 in the file).
inline Tool Basic(const std::string& model) {
  Tool t;
  t.setText(tool::ModelFile, tool::ModelFileSize, model);
  t.setI32(tool::PickupSoundMark, -1);
  t.setI32(tool::PickupSoundMark + 4, -1);
  return t;
}

// A gun: magazine, ammunition type, the primary shot's range and damage.
inline Tool Gun(const std::string& model, int32_t magazine, int32_t ammoType, int32_t range, int32_t damage) {
  Tool t = Basic(model);
  t.setI32(tool::MagazineSize, magazine);
  t.setU8(tool::PrimaryUsesAmmo, 1);
  t.setI32(tool::PrimaryAmmoType, ammoType);
  t.setI32(tool::PrimaryAmmoPerShot, 1);
  t.setI32(tool::PrimaryShot + tool::ShotRange, range);
  t.setI32(tool::PrimaryShot + tool::ShotSpeed, 3000);
  t.setI32(tool::PrimaryShot + tool::ShotSpread, 20);
  t.setI32(tool::PrimaryShot + tool::ShotDamage, damage);
  t.setI32(tool::PrimaryShot + tool::ShotDamageDeviation, damage / 5);
  t.setI32(tool::BulletsPerShot, 1);
  t.setI32(tool::DamageValue, damage);
  t.setU8(tool::Zoomable, 1);
  return t;
}

// A muzzle on the primary part: flash model and two emitters (points in the
// file's tenfold units).
inline void Muzzle(Tool& t, const std::string& flashModel, const std::string& emitter1, const std::string& emitter2) {
  Part& p = t.primary;
  p.setU8(wpart::Flash, 1);
  p.setText(wpart::FlashModelFile, wpart::FileNameSize, flashModel);
  p.setText(wpart::Emitter1File, wpart::FileNameSize, emitter1);
  p.setText(wpart::Emitter2File, wpart::FileNameSize, emitter2);
  p.setVec3(wpart::FlashOffset, D3DXVECTOR3(0, 0, 450));
  p.setU32(wpart::FlashTime, 60);
  p.setU32(wpart::Emitter1Time, 80);
  p.setU32(wpart::Emitter2Time, 300);
  p.setVec3(wpart::Emitter1Point, D3DXVECTOR3(0, 0, 450));
  p.setVec3(wpart::Emitter2Point, D3DXVECTOR3(0, 0, 450));
  p.setVec3(wpart::Emitter1Aim, D3DXVECTOR3(0, 0, 100));
  p.setVec3(wpart::Emitter2Aim, D3DXVECTOR3(0, 20, 100));
}

// Spent cases of the primary part: `count` of `kind` a shot, thrown from the
// hold bone's point toward the target point (the bone's model units) at
// `speed` units a frame step.
inline void Cases(Tool& t, uint8_t count, uint8_t kind, const D3DXVECTOR3& point, const D3DXVECTOR3& target,
                  float speed) {
  Part& p = t.primary;
  p.setU8(wpart::Casings, 1);
  p.setU8(wpart::CasingCount, count);
  p.setU8(wpart::CasingKind, kind);
  p.setVec3(wpart::CasingPoint, point);
  p.setVec3(wpart::CasingTarget, target);
  p.setF32(wpart::CasingSpeed, speed);
}

}  // namespace toolwriter
