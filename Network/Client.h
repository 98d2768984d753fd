#pragma once
// The client peer: finds servers on the LAN by offline pings, connects to one
// and hands the server's messages to the session.
#include <map>
#include <string>

#include "Network/Peer.h"

class CClient : public CPeer {
 public:
  explicit CClient(NetSession* session);
  ~CClient() override;

  // Binds the client port (1 connection, no incoming ones).
  bool Startup() override;
  // Connects to "a.b.c.d", or "a.b.c.d:port", on the server port by default.
  bool Connect(const char* address) override;
  bool IsServer() override { return false; }
  bool IsClient() override { return true; }
  NetGameInfo GetInfo() override { return m_CurrentGame; }
  void Update(float dt) override;

  // Inserts the server of this address text or overwrites its entry.
  void AddServer(const std::string& address, const NetGameInfo& info);
  void SetCurrentGame(const NetGameInfo& info) { m_CurrentGame = info; }
  // The discovered servers by address text ("a.b.c.d:port").
  const std::map<std::string, NetGameInfo>& GetServers() const { return m_Servers; }
  bool IsConnected() const { return m_bConnected; }

  // Seconds between discovery pings while not connected.
  static constexpr float kPingInterval = 1.5f;
  // Servers listed at most (answers of further addresses are not listed).
  static constexpr size_t kMaxServers = 64;

 private:
  void OnPong(const Packet* packet);
  bool OnPacket(unsigned char id, const Packet& packet, BitStream& in) override;

  bool m_bConnected = false;
  bool m_ListFullLogged = false;
  std::map<std::string, NetGameInfo> m_Servers;
  NetGameInfo m_CurrentGame;
};
