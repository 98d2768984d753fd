/*
 * Keeps the level's zone portals, which move the hero to a named destination portal in the same
 * level or in another one. SetupZonePortals decodes the scene's fixed-size records and prepares
 * the boxes that the other functions need. UpdatePortalStates then opens portals from the level
 * flags and works out their visibility, while UpdatePlayerPortals sends the hero through an open
 * portal he stands in. Walking in and triggers both end in EnterPortal, which loads the level if
 * needed and teleports by name. A load replaces the portal table, so no reference into it may be
 * used afterwards.
 */
#include "load3d/ZonePortals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Misc/ByteRecord.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/UpwardCall.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameRender.h"
#include "Render/Frustum.h"
#include "Misc/HeroRecords.h"
#include "Platform/MathHelpers.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "load3d/Scene.h"
#include "load3d/WorldView.h"
#include "persons/Persons.h"

std::vector<ZonePortal> g_ZonePortals;
// The index at which TeleportToNextPortal starts its next search.
int32_t PortalCursor = 0;
std::string CurrentPortalName;

namespace {

using PortalImage = ByteRecord<ZONE_PORTAL_RECORD_SIZE>;

// Byte offsets into the portal record, shared by the decoder and the encoder. The conditions take
// 12 bytes each, so the space from 816 to 1008 holds sixteen.
enum : size_t {
  kOpen = 0, kLevelFile = 1, kPosition = 260, kBoxHigh = 272, kBoxLow = 284, kYaw = 296, kDisabled = 300,
  kClosedA = 301, kTarget = 302, kIsDestination = 558, kName = 559, kClosedB = 815, kConditions = 816,
  kEntryFlag = 1008, kVisible = 1012, kCentre = 1016, kCullMin = 1028, kCullMax = 1040, kWorldMin = 1052,
  kWorldMax = 1064, kTeam = 1076
};

bool ValidPortal(int32_t index) { return index >= 0 && size_t(index) < g_ZonePortals.size(); }

// A point turned by -yaw about the vertical through `centre` (the inverse of
// the turn that places the portal's corners).
D3DXVECTOR3 Unrotate(const D3DXVECTOR3& p, const D3DXVECTOR3& centre, float yaw) {
  // With a yaw of 90 degrees, PrepareZonePortal carries the local offset (1, 0) in x and z to (0,
  // -1), and this turns (0, -1) back into (1, 0).
  const float c = std::cos(-yaw), s = std::sin(-yaw);
  const float dx = p.x - centre.x, dz = p.z - centre.z;
  return D3DXVECTOR3(centre.x + dx * c + dz * s, p.y, centre.z - dx * s + dz * c);
}

// The player's position: the hero's movement body.
D3DXVECTOR3 PlayerPosition() { return g_Hero.position; }

// The portal's level as a name below "levels/" (empty: none or refused).
std::string PortalLevel(const ZonePortal& p) {
  if (p.levelFile.empty()) return std::string();
  const std::string level = NormalizeLevelName(p.levelFile);
  if (level.empty()) LOG_MSG(3, "Zone portal level refused: the name leaves the levels folder [" + p.levelFile + "]");
  return level;
}

// Goes to another level when the portal leads elsewhere, then to the target
// portal. True when a level was loaded.
bool EnterPortal(const ZonePortal& portal, const std::string& level) {
  const std::string target = portal.targetPortal;
  bool loaded = false;
  // A portal that names the current level, or none, skips the load and goes straight to the target
  // search.
  if (!level.empty() && level != g_Level.currentLevelName) {
    LOG_MSG(1, "Zone portal to level [" + level + "]");
    // The new level is saved into the automatic slot once it has settled.
    AutoSaveRequest = 1;
    // The hero the player plays comes over by the weapon slots' selection.
    int32_t group = -1, entry = -1;
    // The selection has to be read before the load, and it is applied only when both the reading
    // and the load succeeded.
    const bool selected = CallService(g_App.tools.heroWeaponSlot, &group, &entry);
    loaded = LoadLevel("levels/" + level, 0);
    if (loaded && selected) CallService(g_App.tools.pickHeroAfterPortalLoad, group, entry);
  }
  // Without a target the hero stays where he is, or where the level load has put him.
  if (target.empty()) return loaded;
  // After a load this searches the new level's table. The first destination with the name wins,
  // and a name that is not found moves nobody.
  for (size_t i = 0; i < g_ZonePortals.size(); ++i) {
    if (g_ZonePortals[i].isDestination && g_ZonePortals[i].name == target) {
      TeleportToPortal(int32_t(i));
      break;
    }
  }
  return loaded;
}

}  // namespace

ZonePortal DecodeZonePortal(const uint8_t* image, size_t size) {
  PortalImage r;
  // A short image fills just the front of the record, and a longer one is cut at the record's
  // size.
  if (image) std::memcpy(r.bytes.data(), image, std::min(size, r.bytes.size()));
  ZonePortal p;
  p.open = r.u8(kOpen);
  p.levelFile = r.text(kLevelFile, ZONE_PORTAL_NAME_SIZE);
  p.position = r.vec3(kPosition);
  p.boxHigh = r.vec3(kBoxHigh);
  p.boxLow = r.vec3(kBoxLow);
  p.yaw = r.f32(kYaw);
  p.disabled = r.u8(kDisabled);
  p.closedA = r.u8(kClosedA);
  p.targetPortal = r.text(kTarget, ZONE_PORTAL_NAME_SIZE);
  p.isDestination = r.u8(kIsDestination);
  p.name = r.text(kName, ZONE_PORTAL_NAME_SIZE);
  p.closedB = r.u8(kClosedB);
  p.team = r.u8(kTeam);
  for (int i = 0; i < ZONE_PORTAL_CONDITION_COUNT; ++i) {
    // A condition is a kind byte, three skipped bytes and two integers. Condition 2 starts at 816
    // + 24 = 840, with its flag index at 844 and its value at 848.
    const size_t at = kConditions + 12 * i;
    p.conditions[i] = {r.u8(at), r.i32(at + 4), r.i32(at + 8)};
  }
  p.entryFlag = r.i32(kEntryFlag);
  p.visible = r.u8(kVisible);
  p.centre = r.vec3(kCentre);
  p.cullMin = r.vec3(kCullMin);
  p.cullMax = r.vec3(kCullMax);
  p.worldMin = r.vec3(kWorldMin);
  p.worldMax = r.vec3(kWorldMax);
  return p;
}

std::vector<uint8_t> EncodeZonePortal(const ZonePortal& p) {
  // The record is built from the fields alone, so bytes that no field covers are not carried over
  // from a decoded image. A field added here needs its counterpart in DecodeZonePortal.
  PortalImage r;
  r.setU8(kOpen, p.open);
  r.setText(kLevelFile, ZONE_PORTAL_NAME_SIZE, p.levelFile);
  r.setVec3(kPosition, p.position);
  r.setVec3(kBoxHigh, p.boxHigh);
  r.setVec3(kBoxLow, p.boxLow);
  r.setF32(kYaw, p.yaw);
  r.setU8(kDisabled, p.disabled);
  r.setU8(kClosedA, p.closedA);
  r.setText(kTarget, ZONE_PORTAL_NAME_SIZE, p.targetPortal);
  r.setU8(kIsDestination, p.isDestination);
  r.setText(kName, ZONE_PORTAL_NAME_SIZE, p.name);
  r.setU8(kClosedB, p.closedB);
  r.setU8(kTeam, p.team);
  for (int i = 0; i < ZONE_PORTAL_CONDITION_COUNT; ++i) {
    const size_t at = kConditions + 12 * i;
    r.setU8(at, p.conditions[i].kind);
    r.setI32(at + 4, p.conditions[i].flagIndex);
    r.setI32(at + 8, p.conditions[i].value);
  }
  r.setI32(kEntryFlag, p.entryFlag);
  r.setU8(kVisible, p.visible);
  r.setVec3(kCentre, p.centre);
  r.setVec3(kCullMin, p.cullMin);
  r.setVec3(kCullMax, p.cullMax);
  r.setVec3(kWorldMin, p.worldMin);
  r.setVec3(kWorldMax, p.worldMax);
  return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end());
}

void PrepareZonePortal(ZonePortal& p) {
  // The name is cut three characters after its first dot, which drops anything trailing the
  // extension: "town.mapxyz" becomes "town.map". A name without a dot is kept whole.
  const size_t dot = p.levelFile.find('.');
  if (dot != std::string::npos) p.levelFile = p.levelFile.substr(0, std::min(p.levelFile.size(), dot + 4));
  D3DXVECTOR3 hi, lo;
  // The stored corners may come in either order, and the box tests need low below high on each
  // axis.
  D3DXVec3Maximize(&hi, &p.boxHigh, &p.boxLow);
  D3DXVec3Minimize(&lo, &p.boxHigh, &p.boxLow);
  p.boxHigh = hi;
  p.boxLow = lo;
  // worldMin and worldMax ignore the yaw on purpose: UpdatePlayerPortals turns the player back by
  // the yaw instead and tests him against this straight box.
  p.worldMin = p.position + lo;
  p.worldMax = p.position + hi;
  const float c = std::cos(p.yaw), s = std::sin(p.yaw);
  // The cull box encloses the eight turned corners. A box 20 wide in x and 100 in z, turned by 90
  // degrees, gets a cull box 100 wide in x and 20 in z.
  for (int k = 0; k < 8; ++k) {
    const D3DXVECTOR3 l((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
    const D3DXVECTOR3 w(p.position.x + l.x * c + l.z * s, p.position.y + l.y, p.position.z - l.x * s + l.z * c);
    if (k == 0) {
      // The first corner seeds both bounds, since starting from zero would stretch the box to the
      // world's origin.
      p.cullMin = p.cullMax = w;
    } else {
      D3DXVec3Minimize(&p.cullMin, &p.cullMin, &w);
      D3DXVec3Maximize(&p.cullMax, &p.cullMax, &w);
    }
  }
  // The height is the portal's own position, not the middle of the box. The height test in
  // UpdatePortalStates measures from it.
  p.centre = D3DXVECTOR3((p.cullMin.x + p.cullMax.x) * 0.5f, p.position.y, (p.cullMin.z + p.cullMax.z) * 0.5f);
}

void SetupZonePortals() {
  g_ZonePortals.clear();
  // The scene's order is kept, so a portal's index equals its index in the scene's list.
  for (const auto& image : g_Scene.zonePortals) {
    g_ZonePortals.push_back(DecodeZonePortal(image.data(), image.size()));
    PrepareZonePortal(g_ZonePortals.back());
  }
}

void SetPortalOpen(int32_t index, bool open) {
  if (!ValidPortal(index)) return;
  ZonePortal& p = g_ZonePortals[size_t(index)];
  // Only the change from closed to open is logged, so repeated calls do not fill the log.
  if (open && !p.open) LOG_MSG(1, "Zone portal [" + std::to_string(index) + "] open");
  p.open = open ? 1 : 0;
}

void UpdatePortalStates() {
  const D3DXVECTOR3 hero = PlayerPosition();
  for (size_t i = 0; i < g_ZonePortals.size(); ++i) {
    ZonePortal& p = g_ZonePortals[i];
    if (p.disabled || p.isDestination) continue;
    bool present = false, met = false;
    for (const PortalCondition& c : p.conditions) {
      // Entries with another kind or a flag index out of range count as absent and neither open
      // nor block the portal.
      if (c.flagIndex < 0 || c.flagIndex >= LEVEL_FLAG_COUNT || (c.kind != 1 && c.kind != 2)) continue;
      present = true;
      const uint32_t flag = uint32_t(LevelFlags[c.flagIndex]);
      // Kind 1 asks for an equal flag and kind 2 for at least the value: with value 3, a flag of 5
      // meets kind 2 but not kind 1. Both sides are compared unsigned, so a value of -1 is the
      // largest number. One met condition is enough.
      if (c.kind == 1 ? flag == uint32_t(c.value) : flag >= uint32_t(c.value)) met = true;
    }
    // Conditions open a portal but do not close it again when the flag changes back.
    if (present && met && !p.open) SetPortalOpen(int32_t(i), true);
    // Beyond 300 units of height the portal keeps the visibility it last had.
    if (std::fabs(hero.y - p.centre.y) > 300.0f) continue;
    // The ranges are squared to match the squared length below: 200 units when either closed flag
    // is set, else 1000.
    const float range = (p.closedA || p.closedB) ? 40000.0f : 1e6f;
    const D3DXVECTOR3 d = hero - p.centre;
    p.visible = D3DXVec3LengthSq(&d) > range ? 0 : (IsBoxCulledEx(p.cullMin, p.cullMax) ? 0 : 1);
  }
}

bool UpdatePlayerPortals() {
  for (size_t i = 0; i < g_ZonePortals.size(); ++i) {
    const ZonePortal& p = g_ZonePortals[i];
    if (!p.open || p.disabled || p.isDestination || p.closedA || p.closedB) continue;
    // The hero is tested 10 units above his feet, so standing exactly on the floor of the box does
    // not leave him on its edge.
    const D3DXVECTOR3 at = Unrotate(PlayerPosition() + D3DXVECTOR3(0, 10, 0), p.position, p.yaw);
    if (!InsideOpenBox(at, p.worldMin, p.worldMax)) continue;
    // Flag 0 cannot be counted, since an entry flag of 0 or less means none.
    if (p.entryFlag > 0 && p.entryFlag < LEVEL_FLAG_COUNT) ++LevelFlags[p.entryFlag];
    // A copy: a level load replaces the table. The frame drawn over the level
    // that was replaced is abandoned.
    if (EnterPortal(ZonePortal(p), PortalLevel(p))) FrameAborted = 1;
    // One portal is handled per call, and true means that the hero entered one, whether or not a
    // level was loaded.
    return true;
  }
  return false;
}

void TeleportToPortal(int32_t index) {
  if (!ValidPortal(index)) return;
  const ZonePortal& p = g_ZonePortals[size_t(index)];
  CallService(g_App.hero.placeHero, p.position, p.yaw);  // heading = the portal's yaw, pitch 0
  // The camera's eye and the hero's person record are moved along with him, so code that reads
  // either in the same frame does not see the old place.
  g_Camera.eye = p.position;
  if (Person* hero = GetPerson(MainHeroIndex)) hero->position = Vec3(p.position.x, p.position.y, p.position.z);
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    Person* q = GetPerson(i);
    if (!q || i == MainHeroIndex || !q->followsHero || !q->slotUsed || q->dead) continue;
    // With ms_rand in 0..32767 the offsets stay within 5 units, which spreads the living followers
    // around the portal instead of stacking them on one point.
    const float dx = float(ms_rand() - ms_rand()) / 65534.0f * 10.0f;
    const float dz = float(ms_rand() - ms_rand()) / 65534.0f * 10.0f;
    q->position = Vec3(p.position.x + dx, p.position.y, p.position.z + dz);
  }
}

void TeleportToNextPortal() {
  const int32_t count = int32_t(g_ZonePortals.size());
  // The table may have become shorter since the last call, so a cursor outside it starts again at
  // 0.
  if (PortalCursor < 0 || PortalCursor >= count) PortalCursor = 0;
  for (int32_t i = PortalCursor; i < count; ++i) {
    const ZonePortal& p = g_ZonePortals[size_t(i)];
    if (!p.open || !p.isDestination || p.disabled == 1) continue;
    // The next call goes on behind this portal. With open destinations at 1 and 4, successive
    // calls reach 1, then 4, then none while the cursor returns to 0, then 1 again.
    PortalCursor = i + 1;
    CurrentPortalName = p.name.substr(0, ZONE_PORTAL_NAME_SIZE - 1);
    LOG_MSG(1, "Teleport to zone portal [" + CurrentPortalName + "]");
    TeleportToPortal(i);
    return;
  }
  PortalCursor = 0;
}

bool UsePortalFromTrigger(int32_t index) {
  if (!ValidPortal(index)) return false;
  // A hero at the wheel gets out first.
  if (EntryWired(g_App.vehicles.currentVehicle)) {
    const int32_t driven = g_App.vehicles.currentVehicle();
    if (driven != -1) CallService(g_App.vehicles.leaveVehicle, driven);
  }
  // A copy is needed because EnterPortal may load a level and replace the table while it still
  // reads the portal.
  const ZonePortal p = g_ZonePortals[size_t(index)];
  const std::string level = PortalLevel(p);
  // Here the flag is counted only when the portal leads to another level, whereas walking in
  // counts it for jumps within the level too.
  if (p.entryFlag > 0 && p.entryFlag < LEVEL_FLAG_COUNT && !level.empty() && level != g_Level.currentLevelName)
    ++LevelFlags[p.entryFlag];
  // The result is true only when a level was loaded: a jump inside the current level returns false
  // although the hero has moved.
  return EnterPortal(p, level);
}


