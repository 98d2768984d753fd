// Group relations and small person utilities.
#include "persons/Groups.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Misc/Services.h"
#include "Platform/DataPath.h"
#include "Platform/MsRand.h"
#include "Platform/MsRandStep.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "file_system/file_system.h"

// Keeps a table of how each group regards the others and answers person-to-person relations from
// it, with a few helpers for look direction, busy state, item choice and beam hits. Persons are
// given by index and looked up at each call; a failed lookup ends in a neutral result or no
// change. The table is directional: the row is the group that regards, the column the one
// regarded, so changing one direction leaves the other alone. LoadGroups writes over whatever it
// already holds.
int32_t GroupRelationTable[GROUP_COUNT][GROUP_COUNT];

namespace {

bool ValidGroup(int32_t g) { return g >= 0 && g < GROUP_COUNT; }
bool Truce() { return CallService(g_App.level.groupTruceActive); }

}  // namespace

// A bound of 0 returns before drawing, so the shared random sequence does not advance.
int RandomInt(float bound) { return bound == 0.0f ? 0 : MsRandScaled(bound, ms_rand()); }

int GroupRelationOf(const Person& a, const Person& b) {
  // Disabled persons bypass the table: the other one's own attitude decides, or 0 during a truce.
  if (a.disabled) {
    if (b.disabled) return 0;
    return Truce() ? 0 : b.attitude;
  }
  if (b.disabled) return Truce() ? 0 : a.attitude;
  // Tested before the range check, so two members of one group outside the table still get 1, not
  // 0.
  if (a.group == b.group) return 1;
  // A group outside the table is neutral to everyone.
  if (!ValidGroup(a.group) || !ValidGroup(b.group)) return 0;
  return GroupRelationTable[a.group][b.group];
}

int GetGroupRelation(int32_t a, int32_t b) {
  const Person* pa = GetPerson(a);
  const Person* pb = GetPerson(b);
  return pa && pb ? GroupRelationOf(*pa, *pb) : 0;
}

void WorsenGroupRelation(int32_t a, int32_t b) {
  const Person* pa = GetPerson(a);
  const Person* pb = GetPerson(b);
  if (!pa || !pb || pa->group == pb->group || !ValidGroup(pa->group) || !ValidGroup(pb->group)) return;
  int32_t& r = GroupRelationTable[pa->group][pb->group];
  // Only neutral or hostile relations sink, one step a call: 0, -1, -2, -3, then no further. A
  // positive relation stays as it is.
  if (r <= 0 && r > -3) --r;
}

void SetGroupRelation(int32_t a, int32_t b, int value) {
  const Person* pa = GetPerson(a);
  const Person* pb = GetPerson(b);
  if (!pa || !pb || !ValidGroup(pa->group) || !ValidGroup(pb->group)) return;
  GroupRelationTable[pa->group][pb->group] = value;
}

void LoadGroups() {
  FILE* f = ResFOpen(GROUP_FILE, "rb");
  if (!f) return;
  std::vector<char> line(5000);
  for (int row = 0; std::fgets(line.data(), int(line.size()), f); ++row) {
    // Rows past the table are read over and ignored.
    if (row >= GROUP_COUNT) continue;
    const char* p = line.data();
    char* end = nullptr;
    std::strtol(p, &end, 10);  // the row label
    // A line without a leading number still uses up its row, because rows are counted by position
    // and not by label.
    if (end == p) continue;
    p = end;
    for (int column = 0; column < GROUP_FILE_COLUMNS; ++column) {
      const long v = std::strtol(p, &end, 10);
      // A short row leaves its remaining columns at their earlier values.
      if (end == p) break;
      GroupRelationTable[row][column] = int32_t(v);
      p = end;
    }
  }
  std::fclose(f);
}

namespace {
// A controller looks where its person's head turns (yaw plus head yaw) and its
// aim pitches.
D3DXVECTOR3 AnimControllerLookDir(const Person& p) {
  const float turn = p.yaw + p.headYaw, pitch = -p.aimPitch;
  return D3DXVECTOR3(std::cos(pitch) * std::cos(turn), std::sin(pitch), -std::cos(pitch) * std::sin(turn));
}
}  // namespace

void GetPersonLookDir(D3DXVECTOR3& out, int32_t person) {
  const Person* p = GetPerson(person);
  // The caller's vector stays untouched here, so it should hold a usable value beforehand.
  if (!p) return;
  if (p->animController && !p->aimOverride) {
    out = AnimControllerLookDir(*p);
    return;
  }
  if (CallService(g_App.personControl.personControllerLookDir, person, &out)) return;
  // The x axis tilted by minus the aim pitch about z, then turned by the yaw about y.
  const float pitch = -p->aimPitch, turn = p->yaw + p->headYaw;
  const D3DXVECTOR3 tilted(std::cos(pitch), std::sin(pitch), 0.0f);
  D3DXMATRIX rotation;
  D3DXMatrixRotationY(&rotation, turn);
  D3DXVec3TransformNormal(&out, &tilted, &rotation);
}

int GetPersonBusyState(int32_t person) {
  const Person* p = GetPerson(person);
  if (!p) return 0;
  if (p->aiState != 0) return 2;
  // Unsigned, so a motion below the base wraps to a huge offset and cannot match. With base 100,
  // motion 133 gives 33 and state 1.
  const uint32_t offset = p->trackB.motion - p->motionBase;
  return offset == 33 || offset == 34 ? 1 : 0;
}

void SelectPersonBestItem(int32_t person) {
  Person* p = GetPerson(person);
  if (!p || !p->entityLike) return;
  // Starting from the current item means the choice never drops to a lower number: holding 12 with
  // 7 and 30 in the inventory selects 30.
  int32_t best = PersonWeaponTool(*p);
  for (const auto& group : p->inventory)
    for (const auto& entry : group)
      if (entry[0] >= 1 && entry[0] <= 59 && entry[1] != 0 && entry[0] > best) best = entry[0];
  PersonWeaponTool(*p) = best;
}

void TracerHitPerson(int32_t person, int32_t owner) {
  Person* p = GetPerson(person);
  if (!p || person == MainHeroIndex) return;
  p->hitReaction = 0;
  RaisePersonAlarmFlag(person);
  PlayPersonSound(p->health <= 0 && !p->dead ? PSND_DEATH : PSND_PAIN, person, 0, 0);
  if (owner < 0 || owner != MainHeroIndex) return;
  p->attitude = p->attitude - 1 < -3 ? -3 : p->attitude - 1;
  SetGroupAttitude(person);
}

std::vector<D3DXVECTOR3> HostilePersonsNear(const D3DXVECTOR3& at, float radius) {
  std::vector<D3DXVECTOR3> out;
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    Person* p = GetPerson(i);
    if (!p || !p->slotUsed || !p->active || p->dead || p->attitude >= 0) continue;
    const D3DXVECTOR3 d = D3DXVECTOR3(p->position) - at;
    // Squared lengths spare a root; a person exactly at the radius still counts.
    if (D3DXVec3LengthSq(&d) > radius * radius) continue;
    out.push_back(D3DXVECTOR3(p->position) + D3DXVECTOR3(0, 150, 0));
    // The lightning burns: a unit random truncated, one hit point in a
    // frame of 32768.
    p->health -= float(int(float(ms_rand()) / 32767.0f));
  }
  return out;
}
