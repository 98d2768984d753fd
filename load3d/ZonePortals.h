#pragma once
// The level's zone portals: yaw-rotated boxes that take the player into
// another level or to a named destination portal. Flag conditions open them;
// the world view updates their open and visible state every frame and then
// takes the player through an open portal it stands in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"

constexpr size_t ZONE_PORTAL_RECORD_SIZE = 1252;
constexpr int ZONE_PORTAL_CONDITION_COUNT = 16;
constexpr size_t ZONE_PORTAL_NAME_SIZE = 256;

struct PortalCondition {
  uint8_t kind = 0;  // 1 flag equal, 2 flag at least (unsigned); others ignored
  int32_t flagIndex = 0;
  int32_t value = 0;
};

// The scene file's record (ZONE_PORTAL_RECORD_SIZE bytes, little-endian), by
// byte offset: 0 open, 1 levelFile (char[256]), 260 position, 272 boxHigh,
// 284 boxLow (3 floats each), 296 yaw (radians), 300 disabled, 301 closedA,
// 302 targetPortal (char[256]), 558 isDestination, 559 name (char[256]), 815
// closedB, 816 the conditions (16 x 12 bytes: kind, flag index at +4, value
// at +8), 1008 entryFlag, 1012 visible, 1016 centre, 1028 cullMin, 1040
// cullMax, 1052 worldMin, 1064 worldMax, 1076 team (a multiplayer spawn point's
// team: 0 any team, 1 team 0, 2 team 1); the rest is not used.
struct ZonePortal {
  uint8_t open = 0;
  std::string levelFile;
  D3DXVECTOR3 position{0, 0, 0}, boxHigh{0, 0, 0}, boxLow{0, 0, 0};
  float yaw = 0;
  uint8_t disabled = 0, closedA = 0, isDestination = 0, closedB = 0;
  std::string targetPortal, name;
  std::array<PortalCondition, ZONE_PORTAL_CONDITION_COUNT> conditions{};
  int32_t entryFlag = 0;
  uint8_t visible = 0;
  uint8_t team = 0;
  D3DXVECTOR3 centre{0, 0, 0}, cullMin{0, 0, 0}, cullMax{0, 0, 0}, worldMin{0, 0, 0}, worldMax{0, 0, 0};
};
extern std::vector<ZonePortal> g_ZonePortals;

ZonePortal DecodeZonePortal(const uint8_t* image, size_t size);
std::vector<uint8_t> EncodeZonePortal(const ZonePortal& p);
// The level file cut after its extension, the box corners sorted and the world
// and cull boxes built.
void PrepareZonePortal(ZonePortal& p);

// The scene's portal records (g_Scene.zonePortals) become the level's portals.
void SetupZonePortals();
// The flag conditions (one met condition opens a portal) and the visibility.
void UpdatePortalStates();
// The player entering an open portal: its entry flag, a level load when the
// portal leads elsewhere, and the move to the target portal. True when the
// player entered one.
bool UpdatePlayerPortals();
// The player placed at a portal, facing its yaw.
void TeleportToPortal(int32_t index);
// The destination cycling: from PortalCursor on, the first open destination
// portal that is not disabled (disabled exactly 1) takes the player; the
// cursor moves past it and CurrentPortalName names it. With none left before
// the end of the table the cursor goes back to 0 and the player stays put; a
// cursor at or past the count starts again at 0. Start-up runs it once after
// the command line's level is loaded; a new game resets the cursor first.
extern int32_t PortalCursor;
extern std::string CurrentPortalName;  // at most ZONE_PORTAL_NAME_SIZE - 1 characters
void TeleportToNextPortal();
// Opens or closes a portal (a bad index does nothing); an opening is logged.
void SetPortalOpen(int32_t index, bool open);
// A trigger's use of a portal: the level it leads to and its target portal.
// True when a level was loaded (the triggers of the old level are gone).
bool UsePortalFromTrigger(int32_t index);

