#pragma once
// The inventory ability (slot 7): the items an AI person can drop when it dies,
// each with a count of rolls and a drop chance in percent, read from the
// "InventoryAb" node of the entity's description.
#include <string>
#include <vector>

#include "Entity/Entity.h"
#include "Misc/CVar.h"

struct InventoryEntry {
  std::string name = "Invalide";
  std::vector<CVar> values;  // 0: the count, 1: the chance in percent
};

class CInventoryAb : public CAbility {
 public:
  CInventoryAb() : CAbility("CInventoryAb") {}
  void Load(const ConfigNode* root) override;
  // Rolls every entry: each of its count rolls places one item where the
  // person lies when the chance beats a uniform draw of 0..100.
  void DropItems();

  std::vector<InventoryEntry> items;
};
