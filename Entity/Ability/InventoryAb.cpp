/*
 * Reads each attribute of the InventoryAb node as an item name with its values, and on a drop
 * rolls for the items and places those won at the person's position.
 */
#include "Entity/Ability/InventoryAb.h"

#include <algorithm>
#include <cctype>

#include "Misc/ConfigNode.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "persons/Person.h"

void CInventoryAb::Load(const ConfigNode* root) {
  if (!root) return;
  // Cleared before the node is looked up, so a description without it leaves the inventory empty.
  items.clear();
  const ConfigNode* node = root->GetChild("InventoryAb");
  if (!node) return;
  for (const ConfigAttribute* a : node->attributes) {
    InventoryEntry entry;
    entry.name = a->name;
    a->GetValues(entry.values);
    items.push_back(std::move(entry));
  }
}

void CInventoryAb::DropItems() {
  const Person* p = GetPers();
  if (!p) return;
  const D3DXVECTOR3 at(p->position.x, p->position.y, p->position.z), scale(100, 100, 100);
  for (const InventoryEntry& e : items) {
    if (e.values.size() < 2) continue;
    const int count = e.values[0].GetInt();
    if (count <= 0) continue;
    std::string name = e.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const float chance = e.values[1].GetFloat();
    for (int roll = 0; roll < count; ++roll) {
      // The draw covers 0 to 100 and must lie below the chance: 0 never drops, and three rolls at
      // 50 give about 1.5 items.
      const float r = float(ms_rand()) / 32767.0f * 100.0f;
      if (chance <= r) continue;
      const int32_t id = g_App.tools.toolIdByName ? g_App.tools.toolIdByName(name) : -1;
      CallService(g_App.tools.placeTool, id, at, scale);
    }
  }
}
