#pragma once
// Tools lying in the level: from the level's records, from persons and the hero
// dropping what they hold, and from breaking models. The player-controlled
// person takes those near it every frame; persons carry tools in an inventory
// of 256 (tool id, count) pairs.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"

class NxActor;
struct Person;

constexpr int32_t PLACED_TOOL_LIMIT = 4096;
constexpr int32_t INVENTORY_SIZE = 256;
constexpr float PICKUP_RADIUS_SQ = 22500.0f;  // 150 units
constexpr size_t PLACED_TOOL_RECORD_SIZE = 1044;

// Field offsets of the level's 1044-byte placed-tool record image.
namespace placed {
constexpr size_t Removed = 0, Hidden = 1, Taken = 2, Amount = 4, Position = 8, Angles = 20, DefinitionFile = 34,
                 DefinitionFileSize = 258, ParamKinds = 292, ParamTargets = 420, ParamValues = 548, ToolId = 676,
                 UseOnly = 680, PrimaryAmmo = 684, SecondaryAmmo = 688, Respawn = 692, AmmoSet = 1040;
}  // namespace placed

// A placed tool as the game keeps it (the record image's fields, run-time
// handles apart).
struct PlacedTool {
  uint8_t removed = 0, hidden = 0, taken = 0;
  int32_t amount = 0;
  D3DXVECTOR3 position{0, 0, 0}, angles{0, 0, 0};  // angles in radians
  std::string definition;
  int32_t paramKinds[16] = {}, paramTargets[16] = {}, paramValues[16] = {};
  int32_t toolId = 0;
  uint8_t useOnly = 0;
  int32_t primaryAmmo = 0, secondaryAmmo = 0;
  float respawn = 0;  // a multiplayer pick-up's respawn time, seconds
  float takenTime = 0;
  uint8_t delay = 0;
  float delayStart = 0, delayLength = 0;
  uint8_t ammoSet = 0;
  NxActor* actor = nullptr;  // its physics body's actor; null: drawn by DrawPlacedTools
  bool operator==(const PlacedTool& o) const;
};

struct PlacedToolTable {
  std::vector<PlacedTool> tools;  // records 0 .. count - 1
  int32_t count() const { return int32_t(tools.size()); }
};
extern PlacedToolTable g_PlacedTools;

PlacedTool* GetPlacedTool(int32_t index);
// "tools/tool_NNNN.tol" for ids of one to four digits; empty otherwise.
std::string ToolDefinitionName(int32_t toolId);

// The level's records (the scene's placed-tool table): reads them, loads their
// definitions and logs "Placed tools [N]".
void SetupPlacedTools(const std::vector<std::vector<uint8_t>>& records);
// The level state file's placed tools: a tool's record image (the tool id
// included); whether a saved record may be restored (its size, and its
// definition a terminated file name inside the game folder); the restore of
// saved records into the present tools (those beyond them are skipped), each
// definition loaded again and its tool id stored.
std::vector<uint8_t> WritePlacedToolRecord(const PlacedTool& r);
bool PlacedToolRecordSound(const uint8_t* image, size_t size);
void RestorePlacedTools(const std::vector<std::vector<uint8_t>>& records);
// `scale` is in percent: PlacedToolOwnSize places a tool at its own size.
int32_t PlaceTool(int32_t toolId, const D3DXVECTOR3& position, const D3DXVECTOR3& scale);
inline const D3DXVECTOR3 PlacedToolOwnSize(100, 100, 100);
// A tool put down by the game (a drop, a put-back) is not picked up by walking
// near it for `seconds` from `now` (the clock its caller keeps for pick-ups).
void DelayPickUp(PlacedTool& r, float now, float seconds);
// Game mode 4's level physics: every placed tool, in index order, gets its body
// at its place (scale 1), kinematic.
void CreatePlacedToolBodies();
void DrawPlacedTools();
void ApplyPlacedToolParams(int32_t index);
// `now` is the effect clock (seconds).
void PickUpNearbyTools(int32_t person, float now);
int32_t DropHeroWeapon(int32_t person, float now);
// A breaking placed model spills the tools it holds (up to 32 (tool id, amount)
// pairs) around itself as bodies thrown apart; 1 when its list was walked, 0
// when there was nothing to do. Only tools that get a body in the model's place
// stay in the table.
int32_t SpillNakModelTools(int32_t nakModel);
bool ClearPlacedToolActor(int32_t index);
void SetPlacedToolActor(int32_t index, NxActor* actor);

// Inventory.
int32_t FindPersToolSlot(int32_t person, int32_t toolId);
bool AddPersTool(int32_t person, int32_t toolId, int32_t count);
struct ToolCount {
  int32_t toolId = 0, count = 0;
};
bool AddToolToList(ToolCount* list, int32_t toolId, int32_t count, int32_t capacity);
void CompactToolList(ToolCount* list, int32_t capacity);
int32_t DropPersTool(int32_t person, int32_t handSlot);
// The inventory pair k (0..255) of a person record.
int32_t* InventoryPair(Person& p, int32_t k);
