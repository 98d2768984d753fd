/*
 * Fills the level's spawners with persons, one grid of places per spawner, and keeps count of how
 * many of them still live. UpdatePersonSpawners decodes each spawner's byte image into a local
 * record, creates the persons and writes the counts back into the image. NotePersonDeathToSpawner
 * later lowers the live count in that same image. A repeating spawner makes its next group only
 * once that count is back at zero, so the two functions work together through it.
 */
#include "PersonsWorld/PersonSpawners.h"

#include <cstdio>
#include <string>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Platform/MathHelpers.h"
#include "load3d/LevelCollision.h"
#include "PersonsWorld/PersonMovement.h"
#include "load3d/Scene.h"
#include "persons/Groups.h"
#include "persons/Persons.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

void StoreCounts(std::vector<uint8_t>& image, const SpawnerRecord& s) {
  le::store_u32(image.data() + spawnerfields::LIVE, uint32_t(s.liveCount));
  le::store_u32(image.data() + spawnerfields::TOTAL, uint32_t(s.totalCount));
}

// One person of spawner `index` at `place`. False when the place is taken or
// the person file cannot be read (nothing is counted then).
bool SpawnAt(SpawnerRecord& s, int32_t index, const D3DXVECTOR3& place, int weaponCount) {
  if (FindPersonCollision(-1, &place) != -1) return false;
  const int32_t slot = AllocPersonSlot();
  if (slot < 0) return false;
  AllocPerson(slot);
  Person* p = GetPerson(slot);
  uint8_t raw = 0;
  if (!p || !ReadPersonFile(s.personFile.c_str(), *p, raw)) return false;
  // A new record at the end of the table is counted now, whatever its set-up gives.
  if (slot >= g_Persons.count) g_Persons.count = slot + 1;
  ++s.liveCount;
  ++s.totalCount;
  std::snprintf(p->fileName, sizeof p->fileName, "%s", s.personFile.c_str());
  p->slotUsed = 0;
  p->yaw *= kDegreesToRadians;
  const float yaw = float(ms_rand()) / 32767.0f * 6.28f;
  if (SetupPersonModel(p->modelFile, place, yaw, 1, 0, 1, 0, slot) == -1) return true;
  p = GetPerson(slot);
  D3DXVECTOR3 ground;
  if (PlaceOnTerrain(&p->position, &ground)) p->position = ground;
  // The fallback comes before maxHealth is taken from the result: health 0 with startHealth 80
  // gives 80 for both, and with startHealth 0 both become 100.
  if (p->health <= 0) p->health = p->startHealth > 0 ? float(p->startHealth) : 100.0f;
  p->maxHealth = p->health;
  p->wanderRadius = int32_t(s.wanderRadius);
  p->homePoint = p->position;
  p->rootLength = 6.0f;
  p->rootStepB = 20.0f;
  p->bodyFlag = p->placed = p->spawned = p->spawnerMade = 1;
  p->showFlag = s.showByte;
  p->shadowByte = s.shadowByte;
  p->spawnerByte = s.personByte;
  p->spawnerValue = s.personValue;
  p->spawnerLink = 1;
  p->spawnerIndex = index;
  if (s.walkToHero) {
    if (const Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr)
      MovePersonToPoint(slot, hero->position, 0, 0, 1);
  }
  const uint32_t w = weaponCount > 0 ? s.weapons[RandomInt(float(weaponCount))] : 0;
  if (w == 0 || w > 9998) {
    PersonWeaponTool(*p) = 0;
  } else {
    CallService(g_App.tools.loadTool, int32_t(w), uint8_t(0));
    PersonWeaponTool(*p) = int32_t(w);
    PersonWeaponPresent(*p) = 1;
  }
  CallService(g_App.ragdoll.createPersonRagdoll, slot, false);
  return true;
}

}  // namespace

// Counts the leading usable entries, stopping at the first 0 or number above 9999: 12, 7, 0, 5
// gives 2, so the 5 is not among the choices.
int SpawnerWeaponCount(const SpawnerRecord& s) {
  int n = 0;
  while (n < SPAWNER_WEAPON_SLOTS && s.weapons[n] != 0 && s.weapons[n] <= 9999) ++n;
  return n;
}

void UpdatePersonSpawners() {
  for (size_t i = 0; i < g_Scene.spawners.size(); ++i) {
    std::vector<uint8_t>& image = g_Scene.spawners[i];
    SpawnerRecord s;
    if (!ReadSpawnerRecord(image, s)) continue;
    if (!s.active || s.blocked || (s.repeat && s.liveCount != 0)) continue;
    s.liveCount = 0;
    // Cleared before any person is made, so a one-time spawner is spent even when all its places
    // are taken.
    if (!s.repeat) image[spawnerfields::ACTIVE] = 0;
    const int weapons = SpawnerWeaponCount(s);
    D3DXVECTOR3 grid = s.gridStart;
    for (uint32_t k = 0; k < s.count && k < uint32_t(PERSON_TABLE_SIZE); ++k) {
      SpawnAt(s, int32_t(i), RotateByYaw(grid, s.yaw) + s.position, weapons);
      grid.x += SPAWNER_GRID_STEP;
      // The end of the row is inclusive: from x 0 with rowEnd at two steps, a row holds three
      // places. A taken place still uses up its turn, leaving a gap.
      if (grid.x > s.rowEnd) grid.x = s.gridStart.x, grid.z += SPAWNER_GRID_STEP;
    }
    StoreCounts(image, s);
    LOG_MSG(2, "Spawner [" + std::to_string(i) + "] created [" + std::to_string(s.liveCount) + "] persons");
  }
}

void NotePersonDeathToSpawner(int32_t person) {
  Person* p = GetPerson(person);
  if (!p || !p->spawnerLink || p->spawnerIndex == -1) return;
  const size_t index = size_t(p->spawnerIndex);
  // Unlinking first makes a second call for the same person return early, so one death is counted
  // once.
  p->spawnerIndex = -1;
  if (index >= g_Scene.spawners.size() || g_Scene.spawners[index].size() < spawnerfields::SIZE) return;
  uint8_t* live = g_Scene.spawners[index].data() + spawnerfields::LIVE;
  const int32_t count = int32_t(le::load_u32(live));
  if (count > 0) le::store_u32(live, uint32_t(count - 1));
}
