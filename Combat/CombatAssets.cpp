// The combat's emitter and model handles and their loading per level.
#include "Combat/CombatAssets.h"

#include <algorithm>
#include <string>

#include "Combat/BulletSounds.h"
#include "Combat/Bullets.h"
#include "Combat/Casings.h"
#include "Combat/Explosions.h"
#include "Combat/ImpactModels.h"
#include "Combat/Projectiles.h"
#include "EffectsWorld/BurningPersons.h"
#include "Effects/Emitters.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

CombatEmitterSet CombatEmitters;
std::vector<std::string>* CombatAssetSteps = nullptr;

const char* const CombatEmitterFiles[COMBAT_EMITTER_FILES] = {
    "emitters/weapon/targ/global/t_musor.emt", "emitters/blood/blood_shoot_01.emt",
    "emitters/blood/blood_shoot_02.emt",       "emitters/water_buble.emt",
    "emitters/blood/blood_shoot_03.emt",       "emitters/water_buble.emt"};

const char* const ImpactSoundFolders[5] = {
    " ", "sounds/predmet/zar_rip/steps/", "sounds/predmet/zar_hand/steps/", "sounds/predmet/zar_truba/steps/",
    "sounds/predmet/zar_bita/steps/"};


void ResetCombatAssets() { CombatEmitters = CombatEmitterSet(); }

const CombatMaterial& CombatMaterialOf(int32_t material) {
  return CombatEmitters.materials[size_t(std::clamp(material, 0, COMBAT_MATERIALS - 1))];
}

namespace {

// The icon written into slot (group, entry) per game mode 0, 1 and 2; -1
// leaves the slot's icon as it is.
struct SlotIcons {
  int group, entry;
  int icon[3];
};
constexpr SlotIcons kSlotIcons[] = {
    {0, 0, {-1, 0, 250}}, {1, 0, {10, 1, 3}}, {1, 1, {4, -1, -1}}, {2, 0, {1, 2, 5}},
    {2, 1, {8, -1, -1}},  {3, 0, {6, 3, 251}}, {3, 1, {0, -1, -1}}, {4, 0, {2, 4, 4}},
    {4, 1, {9, -1, -1}},  {5, 0, {7, 5, 5}},  {6, 0, {5, 6, 6}},   {6, 1, {3, -1, -1}}};

// An emitter of a file name; an empty name loads nothing.
int32_t LoadNamedEmitter(const char* file) {
  return file && file[0] ? CallService(g_App.effects.loadEmitter, file, uint8_t(0)) : -1;
}

void LoadCombatEmitters() {
  int32_t* const handles[COMBAT_EMITTER_FILES] = {&CombatEmitters.debris,  &CombatEmitters.blood[0],
                                                  &CombatEmitters.blood[1], &CombatEmitters.bubbles,
                                                  &CombatEmitters.blood[2], &CombatEmitters.bulletTimeTrail};
  for (int i = 0; i < COMBAT_EMITTER_FILES; ++i) *handles[i] = LoadNamedEmitter(CombatEmitterFiles[i]);
  if (EmitterInstance* trail = GetEmitter(CombatEmitters.bulletTimeTrail)) trail->setU8(emt::DistortionOnly, 1);
}

void LoadBulletSoundBank() {
  ClearBulletSoundBank();
  for (int block = 0; block < SOUND_COPY_BLOCKS; ++block) {
    LoadFlyBySounds(FLYBY_SOUND_FILE, block, 0, FLYBY_VARIANTS);
    for (int set = 0; set < 5; ++set) LoadImpactSoundSet(block, set, ImpactSoundFolders[set]);
  }
}

// The emitters, impact model and sound group of every used surface material;
// the others end with every handle at -1.
void LoadMaterialEffects() {
  for (int k = 0; k < COMBAT_MATERIALS; ++k) {
    CombatMaterial& m = CombatEmitters.materials[size_t(k)];
    m.emitters = {{-1, -1, -1, -1}};
    m.impactModel = -1;
    m.soundGroup = k;
  }
  for (int k = 0; k < COMBAT_MATERIALS; ++k) {
    const MaterialInfoRecord& info = MaterialInfo[k];
    if (!info.usedInLevel) continue;
    CombatMaterial& m = CombatEmitters.materials[size_t(k)];
    const char* files[4] = {info.shootEmitter1, info.shootEmitter2, info.grenadeEmitter1, info.grenadeEmitter2};
    for (int e = 0; e < 4; ++e) m.emitters[size_t(e)] = LoadNamedEmitter(files[e]);
    m.impactModel = info.particleName[0] ? CallService(g_App.persons.loadMeshSlot, info.particleName) : -1;
    m.soundGroup = info.stepMaterial < COMBAT_MATERIALS ? info.stepMaterial : k;
  }
}

// The hero-slot mark of every person bound to a slot of the current set.
void MarkHeroSlotPersons() {
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < WEAPON_USED; ++e)
      if (Person* p = GetPerson(g_WeaponSlots.current.persons[size_t(g)][size_t(e)])) p->heroBody = 1;
}

// A person the level's scene placed for the player's input (not a weapon-slot
// person), or -1.
int32_t ScenePlacedHero() {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && p->heroInput != 0 && !p->heroBody) return i;
  return -1;
}

// The hero's weapon persons are rebuilt for the level, and the person of the
// current slot is the main hero. The slot persons are made at the origin: a
// person the scene placed for the player's input marks where the level starts
// the hero. The main hero takes its place and heading, and the marking person
// leaves play (hidden and disabled), so that no second body stands there.
void RebuildHeroPersons() {
  const int32_t start = ScenePlacedHero();
  if (CombatAssetSteps) CombatAssetSteps->push_back("hero");
  LoadMainHero();
  Person* hero = GetPerson(MainHeroIndex);
  Person* mark = GetPerson(start);
  if (!hero || !mark || start == MainHeroIndex) return;
  hero->position = hero->previousPosition = hero->homePoint = mark->position;
  hero->yaw = mark->yaw;
  mark->hidden = mark->disabled = 1;
  LOG_MSG(2, "Main hero " + std::to_string(MainHeroIndex) + " starts at the place of person " +
                 std::to_string(start) + " [" + mark->fileName + "]");
}

std::string LoadSummary() {
  int emitters = 0, materials = 0, impactSounds = 0;
  for (int32_t h : {CombatEmitters.debris, CombatEmitters.blood[0], CombatEmitters.blood[1], CombatEmitters.bubbles,
                    CombatEmitters.blood[2], CombatEmitters.bulletTimeTrail})
    emitters += h != -1;
  for (int k = 0; k < COMBAT_MATERIALS; ++k) materials += MaterialInfo[k].usedInLevel != 0;
  const SoundCopyBlock& b = g_BulletSounds.blocks[0];
  for (int g = 0; g < IMPACT_SOUND_GROUPS; ++g)
    for (int s = 0; s < IMPACT_SOUND_SETS; ++s) impactSounds += b.impactCount[g][s];
  return "Combat assets: emitters [" + std::to_string(emitters) + "/" + std::to_string(COMBAT_EMITTER_FILES) +
         "] used materials [" + std::to_string(materials) + "] impact sounds [" + std::to_string(impactSounds) +
         "] fly-by sounds [" + std::to_string(b.flyByCount[0]) + "]";
}

}  // namespace

void WriteWeaponSlotIcons(int32_t gameMode) {
  if (gameMode < 0 || gameMode > 2) return;
  for (const SlotIcons& s : kSlotIcons) {
    const int icon = s.icon[gameMode];
    if (icon >= 0) g_WeaponSlots.current.slots[size_t(s.group)][size_t(s.entry)].icon = uint8_t(icon);
  }
}

void LoadCombatAssets() {
  // One load: the hundreds of emitters read a few dozen files and textures,
  // each looked for once (a level's load holds these already).
  const DataLookupsKept lookups;
  const EmitterRecordsKept emitterRecords;
  // The level's other combat tables: projectiles, molotov fires, plasma shots,
  // needles and cartridge cases.
  LoadShotAssets();
  LoadCasingAssets();
  ClearExplosionEvents();
  LoadPersonFireEmitters();
  // The level load freed every emitter instance: the tools' muzzle emitters load again.
  for (int32_t tool = 0; tool < MAX_TOOL_ID; ++tool) ReloadToolEmitters(tool);
  ClearBullets();
  ClearImpactModels();
  RebuildHeroPersons();
  WriteWeaponSlotIcons(GameMode);
  MarkHeroSlotPersons();
  LoadCombatEmitters();
  ClearImpactModels();
  LoadBulletSoundBank();
  LoadMaterialEffects();
  LoadImpactSounds();
  LOG_MSG(2, LoadSummary());
}
