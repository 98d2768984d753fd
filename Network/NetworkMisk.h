#pragma once
// The game description of a server, as it travels in the discovery answer, and
// the transport settings.
#include <cstdint>
#include <string>

// Ports and the discovery target. The defaults are the game's; tests and LAN
// set-ups with several peers on one machine change them.
struct NetSettings {
  uint16_t serverPort = 6000;
  uint16_t clientPort = 6001;
  std::string discoveryAddress = "255.255.255.255";
  // The address the sockets bind ("" binds every interface).
  std::string bindAddress;
  // A connection silent this long is dropped, in milliseconds.
  uint32_t timeoutMs = 10000;
  // Server: an accepted connection that has not asked to join within this many
  // milliseconds is closed (the client loads the level in between).
  uint32_t joinTimeoutMs = 20000;
  // Client: a connection attempt without an answer ends after this many milliseconds.
  uint32_t connectTimeoutMs = 8000;
};

// The settings in use.
NetSettings& GetNetSettings();

class NetGameInfo {
 public:
  NetGameInfo() = default;
  // Valid only when both texts are non-empty; otherwise both stay empty.
  NetGameInfo(const std::string& gameId, const std::string& mapName);

  // The discovery text "identifier|map|count". An empty text, or one that does
  // not split at "|" into exactly three parts, gives an invalid record; a count
  // that is not a number reads as 0.
  static NetGameInfo FromText(const std::string& text);
  std::string ToText() const;
  // The lobby's line: "map DM 3" (see the .cpp).
  std::string GetDisplayText() const;

  const std::string& GetGameId() const { return m_GameId; }
  const std::string& GetMapName() const { return m_MapName; }
  bool IsValid() const { return m_Valid; }
  int32_t GetPlayerCount() const { return m_PlayerCount; }
  void SetPlayerCount(int32_t count) { m_PlayerCount = count; }

 private:
  std::string m_GameId;
  std::string m_MapName;
  bool m_Valid = false;
  int32_t m_PlayerCount = 0;
};
