/*
 * Converts a server's game description between its discovery text and a record, and derives the
 * lobby line from it. It also holds the one settings object that callers share by reference, so a
 * change made through it is seen by later callers.
 */
#include "Network/NetworkMisk.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "Misc/Conversions.h"
#include "Platform/MathHelpers.h"

namespace {


}  // namespace

NetSettings& GetNetSettings() {
  static NetSettings settings;
  return settings;
}

NetGameInfo::NetGameInfo(const std::string& gameId, const std::string& mapName) {
  if (gameId.empty() || mapName.empty()) return;
  m_GameId = gameId;
  m_MapName = mapName;
  m_Valid = true;
}

NetGameInfo NetGameInfo::FromText(const std::string& text) {
  NetGameInfo info;
  if (text.empty()) return info;
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts count too: "a|b" gives two parts, while "a|b|" gives three, the last one empty.
  for (;;) {
    size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (parts.size() != 3) return info;
  info.m_GameId = parts[0];
  info.m_MapName = parts[1];
  info.m_PlayerCount = int32_t(ToUIntDef(parts[2], 0));
  info.m_Valid = true;
  return info;
}

std::string NetGameInfo::ToText() const {
  return m_GameId + "|" + m_MapName + "|" + std::to_string(m_PlayerCount);
}

// The map name lowered, cut after its last "/" and before its last "_", a blank,
// "DM" or "TDM" by the name's "_dm" / "_tdm" ("TDM" when both occur), a blank and
// the player count.
std::string NetGameInfo::GetDisplayText() const {
  // Example: "Maps/Arena_TDM" with 4 players becomes "maps/arena_tdm", then "arena_tdm", then
  // "arena", and the result is "arena TDM 4". The mode is searched in the whole lowered path,
  // since the name has lost its suffix by then.
  std::string lowered = Lower(m_MapName);
  std::string name = lowered;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t underscore = name.rfind('_');
  if (underscore != std::string::npos) name = name.substr(0, underscore);
  std::string mode;
  if (lowered.find("_tdm") != std::string::npos) mode = "TDM";
  else if (lowered.find("_dm") != std::string::npos) mode = "DM";
  return name + " " + mode + " " + std::to_string(m_PlayerCount);
}
