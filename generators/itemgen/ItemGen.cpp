// kavel_itemgen: writes the demo game folder's items and emitters with the
// test-side writers, and the tool fuzz seeds:
//   kavel_itemgen data DIR    under the game folder DIR: tools/tool_0001.tol (rifle),
//                             tool_9907.tol (the hero's rifle) and tool_0007.tol (its
//                             pick-up), tool_9901.tol (the mutant hero's bare hands),
//                             tool_0020.tol (ammo
//                             pack), tool_0100.tol (key card), tool_0040.tol and
//                             tool_0041.tol (the persons' grenade and molotov),
//                             tool_9960.tol (the hero's grenade), tool_0200.tol and
//                             tool_0201.tol (the plasma gun and the rocket launcher),
//                             tool_0202.tol (the needle gun), tool_0802.tol (the radar),
//                             tools/tools_mapping.txt,
//                             the emitters under emitters/, and the settings that
//                             name them (scripts/objects/weaponSettings.xml,
//                             scripts/particles/demo.ini)
//   kavel_itemgen seeds DIR   fuzz seeds: the tool texts (the definitions are seeded with
//                             tools/tool_9907.tol of the data)
//   kavel_itemgen saveseeds DIR  fuzz seeds of the saved weapons and tool effects: an
//                             empty table and one with slots, selectors and an effect
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "generators/itemgen/EmitterWriter.h"
#include "generators/itemgen/ItemData.h"
#include "generators/itemgen/ToolWriter.h"
#include "tools/ToolEffects.h"
#include "tools/ToolSave.h"
#include "tools/WeaponSlots.h"

namespace {

bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "kavel_itemgen: cannot write %s\n", path.string().c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Writes every file into `tmp` first; the caller moves them over the old ones.
bool WriteData(const std::filesystem::path& dir) {
  bool ok = true;
  for (const auto& t : itemdata::Tools()) ok = Save(dir / t.file, toolwriter::Write(t.tool)) && ok;
  for (const auto& e : itemdata::Emitters()) ok = Save(dir / e.file, emitterwriter::Write(e.record)) && ok;
  ok = Save(dir / "tools/tools_mapping.txt", Bytes(itemdata::ToolsMapping())) && ok;
  ok = Save(dir / "scripts/objects/weaponSettings.xml", Bytes(itemdata::WeaponSettings())) && ok;
  ok = Save(dir / "scripts/particles/demo.ini", Bytes(itemdata::ParticleDescriptions())) && ok;
  return ok;
}

bool WriteSeeds(const std::filesystem::path& dir) { return Save(dir / "tools.txt", itemdata::ToolTexts()); }

// A whole key file holding the tables.
std::vector<uint8_t> SavedWeapons() {
  KeyFile key;
  SaveWeaponTools(key);
  return std::vector<uint8_t>(key.bytes.begin(), key.bytes.end());
}

bool WriteSaveSeeds(const std::filesystem::path& dir) {
  ResetWeaponSlots();
  ResetToolEffects();
  bool ok = Save(dir / "empty.bin", SavedWeapons());
  WeaponSlotTable& w = g_WeaponSlots;
  w.current.persons[0][0] = 3;
  w.current.counts[0] = 1;
  w.current.slots[0][0] = WeaponSlot{1, 9907, 7, 60, 30, 0, 0, 2, 0, 4};
  w.storedAlternate.persons[0][1] = 5;
  w.currentGroup = 0;
  w.selector = w.appliedSelector = 1;
  g_ToolEffects.slots[0].inUse = 1;
  g_ToolEffects.slots[0].toolId = 801;
  g_ToolEffects.slots[0].energy = 100;
  g_ToolEffects.currentTool = 801;
  g_ToolEffects.active = 1;
  return Save(dir / "filled.bin", SavedWeapons()) && ok;
}

// Writes beside the old files and replaces them only when everything was written.
bool WriteAll(const std::filesystem::path& out, bool (*write)(const std::filesystem::path&)) {
  const std::filesystem::path tmp = out.string() + ".itemgen";
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  if (!write(tmp)) {
    std::filesystem::remove_all(tmp, ec);
    return false;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path target = out / std::filesystem::relative(entry.path(), tmp);
    std::filesystem::create_directories(target.parent_path(), ec);
    std::filesystem::rename(entry.path(), target, ec);
    if (ec) {
      std::fprintf(stderr, "kavel_itemgen: cannot replace %s\n", target.string().c_str());
      return false;
    }
  }
  std::filesystem::remove_all(tmp, ec);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kavel_itemgen data DIR | seeds DIR | saveseeds DIR\n");
    return 2;
  }
  const std::string what = argv[1];
  if (what == "data") return WriteAll(argv[2], WriteData) ? 0 : 1;
  if (what == "seeds") return WriteAll(argv[2], WriteSeeds) ? 0 : 1;
  if (what == "saveseeds") return WriteAll(argv[2], WriteSaveSeeds) ? 0 : 1;
  std::fprintf(stderr, "kavel_itemgen: unknown output %s\n", argv[1]);
  return 2;
}
