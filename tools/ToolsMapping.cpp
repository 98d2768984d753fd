/*
 * Turns the sections of a text file into one name-to-id map and answers lookups in both
 * directions. Each load empties the map first, so lookups see the names of the last load alone.
 * Names are normalized when stored but compared as given when looked up, so a caller has to pass
 * the normalized form.
 */
#include "tools/ToolsMapping.h"

#include <vector>

#include "Boxes/ConfigUtils.h"
#include "Misc/Conversions.h"
#include "file_system/file_system.h"

std::map<std::string, int32_t> ToolsMapping;

int32_t ParseIntOrDefault(const std::string& text, int32_t def, const char*, int, const char*) {
  if (!IsNumericString(text)) return def;
  return ToIntDef(text, def);
}

void LoadToolsMapping() {
  ToolsMapping.clear();
  IniSectionMap ini;
  ConfigUtils::LoadIni(ini, "tools/tools_mapping.txt", "\t:=", true);
  for (const auto& section : ini) {
    // Entries before the first section line belong to no section and are not used.
    if (section.first.empty()) continue;
    for (const auto& entry : section.second) {
      const std::string& key = entry.first;
      if (key.empty() || key.find('#') != std::string::npos || key.find("//") != std::string::npos) continue;
      std::vector<std::string> pieces;
      ConfigUtils::SplitList(key, entry.second, pieces);
      if (pieces.empty()) continue;
      const int32_t id = ParseIntOrDefault(pieces[0], -1);
      if (id == -1) continue;
      std::string name = key;
      NormalizePath(name);
      // A name met again, in the same or a later section, takes the newer id, because the sections
      // share one map.
      ToolsMapping[name] = id;
    }
  }
  ConfigUtils::ClearIni(ini);
}

int32_t GetToolId(const std::string& name) {
  if (name.empty()) return -1;
  const auto it = ToolsMapping.find(name);
  return it == ToolsMapping.end() ? -1 : it->second;
}

std::string GetToolName(int32_t toolId) {
  for (const auto& entry : ToolsMapping)
    if (entry.second == toolId) return entry.first;
  return std::string();
}
