#pragma once
// A network peer of the multiplayer session: one transport peer, started as a
// server (CServer) or a client (CClient), with a per-frame packet loop that
// turns connection events and the game's messages into calls on the session.
#include "Network/BitStream.h"
#include "Network/NetworkMisk.h"
#include "Network/RakPeer.h"

class NetSession;

class CPeer {
 public:
  // The transport peer is made here and destroyed with the peer.
  explicit CPeer(NetSession* session);
  // Shuts the transport down (100 ms for the goodbyes) and destroys it.
  virtual ~CPeer();
  CPeer(const CPeer&) = delete;
  CPeer& operator=(const CPeer&) = delete;

  virtual bool Startup() = 0;
  virtual bool Connect(const char* address) = 0;
  virtual unsigned short NumberOfConnections();
  virtual void AttachPlugin(PluginInterface* plugin);
  virtual bool Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability,
                    char orderingChannel, SystemAddress systemAddress, bool broadcast);
  virtual bool Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
                    char orderingChannel, SystemAddress systemAddress, bool broadcast);
  virtual bool RPC(const char* uniqueID, const char* data, unsigned int bitLength, PacketPriority priority,
                   PacketReliability reliability, char orderingChannel, SystemAddress systemAddress,
                   bool broadcast, RakNetTime* includedTimestamp, NetworkID networkID,
                   BitStream* replyFromTarget);
  virtual bool RPC(const char* uniqueID, const BitStream* bitStream, PacketPriority priority,
                   PacketReliability reliability, char orderingChannel, SystemAddress systemAddress,
                   bool broadcast, RakNetTime* includedTimestamp, NetworkID networkID,
                   BitStream* replyFromTarget);
  virtual void SetNetworkIDManager(NetworkIDManager* manager);
  virtual bool IsServer() = 0;
  virtual bool IsClient() = 0;
  virtual NetGameInfo GetInfo() = 0;
  // The packet loop, once per frame.
  virtual void Update(float dt) = 0;

  RakPeerInterface* GetRakPeer() const { return m_pPeer; }

 protected:
  // Prints a line to standard output, as the packet loops report what they see.
  static void Print(const char* format, ...);

  // The packet loop: every waiting packet is logged with the session, handed to
  // OnPacket with a stream past its identifier, reported when OnPacket did not
  // take it, and freed. Empty packets are dropped. One frame services the
  // transport once and takes at most kPacketBudget packets or kTimeBudgetMs
  // milliseconds; what is left waits for the next frame.
  void ReceivePackets();
 public:
  static constexpr int kPacketBudget = 1024;
  static constexpr int kTimeBudgetMs = 20;
  // Packets the loops handled in all (for tests and the frame's checks).
  uint64_t PacketsHandled() const { return m_PacketsHandled; }

 protected:
  uint64_t m_PacketsHandled = 0;
  // One received message of this end; false leaves it to the shared report
  // (connection events both ends only print, unknown identifiers).
  virtual bool OnPacket(unsigned char id, const Packet& packet, BitStream& in) = 0;

  // A game message and the session call that reads it.
  struct SessionRoute {
    unsigned char id;
    void (NetSession::*handler)(BitStream& in, const SystemAddress& from);
  };
  // Hands a game message to the session by the end's table; false when there is
  // no session or the table has no entry for the identifier.
  template <size_t N>
  bool RouteToSession(const SessionRoute (&routes)[N], unsigned char id, BitStream& in, const SystemAddress& from) {
    return RouteToSession(routes, N, id, in, from);
  }
  bool RouteToSession(const SessionRoute* routes, size_t count, unsigned char id, BitStream& in,
                      const SystemAddress& from);

  RakPeerInterface* m_pPeer = nullptr;
  NetSession* m_pMultyplayer = nullptr;
};
