#pragma once
// Tool definitions: every item of the game is a tool with an id from 1 to 9999,
// defined by "tools/tool_NNNN.tol" (the record image and two weapon-part images),
// with its icon "tools/icons/tool_NNNN.dds" and its texts in "txt/tools.txt".
// The table holds one record per definition file found at start-up; a record is
// filled on the first load of its tool and kept for the run.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Misc/ByteRecord.h"

constexpr size_t TOOL_DESC_SIZE = 2924;
constexpr size_t WEAPON_PART_SIZE = 616;
constexpr int32_t MAX_TOOL_ID = 9999;
constexpr size_t TOOL_TEXT_UNITS = 128;

// Field offsets of the weapon-part image.
namespace wpart {
constexpr size_t HoldBone = 0, Flash = 4, FlashModelFile = 5, Emitter1File = 133, Emitter2File = 261,
                 FileNameSize = 128, FlashOffset = 392, FlashAngles = 404, FlashTime = 432, Emitter1Time = 440,
                 Emitter2Time = 448, FixedRoll = 460, RollStep = 464, Emitter1Point = 468, Emitter2Point = 480,
                 Emitter1Aim = 516, Emitter2Aim = 528, Casings = 540, CasingCount = 541, CasingKind = 542,
                 CasingPoint = 544, CasingTarget = 556, CasingSpeed = 568, BeamOffset = 572, BeamValues = 596;
// The primary part's beam (a laser sight): its flag (int32) at BeamOffset, then
// its start and end (aim) offsets, three floats each.
constexpr size_t BeamStart = BeamOffset + 4, BeamEnd = BeamOffset + 16;
}  // namespace wpart

// Field offsets of the tool record image (weapon parts excluded: they are kept
// as their own images).
namespace tool {
// AimingStance (a byte of the range 304..339 no other field uses): non-zero
// for a tool its holder aims with, taking the aiming stance when handed back
// to its AI while it sees the hero.
constexpr size_t ModelFile = 0, ModelFileSize = 256, Angles = 256, Offset = 268, AmmoPack = 280, PackAmmoType = 284,
                 MagazineSize = 288, PrimaryUsesAmmo = 292, PrimaryAmmoType = 296, PrimaryAmmoPerShot = 300,
                 AimingStance = 304, PrimaryShot = 340, SecondaryShot = 456, BulletFactor = 544, DamageValue = 548, DangerRadius = 552,
                 HealthBonus = 708, ArmourBonus = 712, SecondaryMagazineSize = 728, SecondaryUsesAmmo = 732,
                 SecondaryAmmoType = 736, SecondaryAmmoPerShot = 740, PickupSoundFile = 744, SoundFileSize = 128,
                 TimedEffect = 936, EffectFlagA = 937, EffectFlagB = 938, EffectValue = 940, EffectEndsByTime = 944,
                 EffectDuration = 948, EffectDrains = 952, EffectDrainRate = 956, EffectValueC = 960,
                 EffectSoundFile = 964, EffectSoundLooped = 1092, Zoomable = 1093, BulletsPerShot = 1096,
                 DisplayName = 1136, Description = 1392, HoldAnimationSet = 1652, TextValue10 = 1660,
                 HoldAnimationSubset = 1672, PrimaryPart = 1676, SecondaryPart = 2292, PickupSoundMark = 2916;
// Within a 116-byte shot block. The fire type picks what a shot launches
// (ShotFire below); 0 and every unlisted value fire bullets.
constexpr size_t ShotRange = 0, ShotSpeed = 4, ShotSpeedDeviation = 8, ShotSpread = 12, ShotDamage = 16,
                 ShotDamageDeviation = 20, ShotBulletValue = 24, ShotFireType = 28;
}  // namespace tool

// The fire types of a shot block that launch something other than bullets.
enum ShotFire : int32_t {
  SHOT_FIRE_ROCKET = 8,            // a rocket, with recoil
  SHOT_FIRE_LAUNCHER_GRENADE = 9,  // a launcher grenade, with recoil
  SHOT_FIRE_GRENADE_LAUNCHER = 10, // a launcher grenade without recoil
  SHOT_FIRE_PLASMA = 11,           // a plasma ball
  SHOT_FIRE_BOW_BOLT = 12,         // an explosive bow bolt, with recoil
  SHOT_FIRE_NEEDLE = 13,           // a needle (kind 0)
};

struct WeaponPart : ByteRecord<WEAPON_PART_SIZE> {
  // Run-time handles, never taken from the file.
  int32_t flashModel = -1;
  int32_t emitter1 = -1, emitter2 = -1;
};

struct ToolDesc : ByteRecord<TOOL_DESC_SIZE> {
  std::array<WeaponPart, 2> parts;  // primary, secondary (the image's bytes 1676..2907 stay zero)
  // Run-time values, never taken from the file.
  int32_t modelSlot = -1;
  int32_t toolId = 0;
  int32_t icon = -1;
  bool loaded = false;
  int32_t pickupSound = -1;
  int32_t effectSound = -1;

  std::u16string text16(size_t at) const;
};

// Id to record index (0: no definition file) and the records (record 0 empty).
extern std::array<int32_t, MAX_TOOL_ID + 1> ToolIndex;
extern std::vector<ToolDesc> ToolRecords;

// Scans the definition files of ids 0 to 9998 and makes one empty record each.
void InitToolsTable();
// The record of a tool id that has a definition file, else null.
ToolDesc* FindTool(int32_t toolId);
// The tool's description has its zoom flag (false for an unknown id).
bool ToolZooms(int32_t toolId);
// Loads a tool's definition: the id when loaded (now or before), 0 for a
// refused id, -1 when the definition file cannot be read. `flag` goes to the
// model and texture loaders.
int32_t LoadTool(int32_t toolId, uint8_t flag);
// The same for a definition path from level data or a save: the id is the four
// characters before the first ".". 0 when refused or unreadable.
int32_t LoadToolFromFile(const char* path, int32_t unused, uint8_t flag);
// A scripted shot's values: the primary shot block's speed and damage with
// their deviations, its spread (thousandths) and the tool's bullet factor, in
// v[0..5]. The definition is loaded on demand; an id without a readable one has
// no values (false).
bool ToolBulletParams(int32_t id, float* v);
// The muzzle emitters of a tool's parts with a flash loaded again (the level
// load frees every emitter instance), each one waiting finished; nothing for
// an id without a definition file.
void ReloadToolEmitters(int32_t toolId);
// Applies the tool's entry of "txt/tools.txt".
void LoadToolTexts(int32_t toolId);
