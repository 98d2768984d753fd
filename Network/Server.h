#pragma once
// The server peer: listens for clients, admits at most kMaxClients of them and
// answers discovery pings with its game description.
#include "Network/Peer.h"

class CServer : public CPeer {
 public:
  CServer(NetSession* session, const NetGameInfo& info);
  ~CServer() override;

  // Binds the server port with room for kMaxConnections connections.
  bool Startup() override;
  bool Connect(const char*) override { return false; }
  bool IsServer() override { return true; }
  bool IsClient() override { return false; }
  NetGameInfo GetInfo() override { return m_Info; }
  void Update(float dt) override;

  // Takes the game description; a valid one becomes the discovery answer.
  void SetGameInfo(const NetGameInfo& info);

  static constexpr unsigned short kMaxConnections = 32;
  // Clients that join at most: 8 players with the server's own.
  static constexpr int kMaxClients = 7;
  // Connections one address may hold at once.
  static constexpr unsigned short kMaxConnectionsPerAddress = 4;
  // Connection requests taken per second from one address, and from all.
  static constexpr unsigned kConnectionRequestsPerAddress = 8;
  static constexpr unsigned kConnectionRequestsInAll = 64;

 private:
  void Admit(const SystemAddress& sender);
  bool OnPacket(unsigned char id, const Packet& packet, BitStream& in) override;
  // A valid game description becomes the discovery answer, with its terminating zero.
  void PublishGameInfo();

  NetGameInfo m_Info;
};
