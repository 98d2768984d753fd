#pragma once
// The network side of a multiplayer session: it owns the peer, the registry of
// network identifiers and the packet logger, keeps the addresses of the clients
// that connected (server), and takes the game's messages from the peers' packet
// loops. Each message is read field by field; one that ends early is dropped
// with a log line, and a complete one goes to the matching Handle* operation,
// which the game's session overrides.
#include <set>
#include <string>
#include <vector>

#include "Network/BitStream.h"
#include "Network/NetworkIDManager.h"
#include "Network/PacketLogger.h"
#include "Network/Protocol.h"

class CPeer;

// The session's packet logger.
class NetworkPacketLogger : public PacketLogger {
 public:
  ~NetworkPacketLogger() override = default;
};

class NetSession {
 public:
  NetSession() = default;
  virtual ~NetSession();
  NetSession(const NetSession&) = delete;
  NetSession& operator=(const NetSession&) = delete;

  // The peer, owned by the session; setting one deletes the previous peer.
  CPeer* GetNetwork() const { return m_pNetwork; }
  void SetNetwork(CPeer* peer);
  bool IsServer() const;

  NetworkIDManager& GetNetworkIDManager() { return m_NetworkIDManager; }
  NetworkPacketLogger& GetPacketLogger() { return m_PacketLogger; }

  // Client addresses registered by the server's admission.
  bool AddClientAddress(const SystemAddress& address);     // false when present
  bool RemoveClientAddress(const SystemAddress& address);  // the first equal entry
  int GetClientCount() const { return int(m_ClientAddresses.size()); }
  // Whether the address was told its connection is accepted (and is still registered).
  bool IsAdmitted(const SystemAddress& address) const;
  // Clients whose join request was accepted: only they count against the
  // player limit (a connection that never asks to join holds no player's place).
  void MarkJoined(const SystemAddress& address);
  bool IsJoined(const SystemAddress& address) const;
  int GetJoinedCount() const { return int(m_Joined.size()); }
  // Server: the registered addresses that have not joined within `limitMs` of
  // their connection; they are unregistered here, the caller closes them.
  std::vector<SystemAddress> TakeSilentConnections(RakNetTime now, RakNetTime limitMs);
  // Client: the connection attempt failed or was refused (a readable reason).
  void OnConnectionFailed(const SystemAddress& address, const std::string& why);
  // A refused message or call: counted, and logged once per kind and sender
  // (`kind` is the message's or the call's name).
  void RefuseOnce(const std::string& kind, const SystemAddress& from, const std::string& why) const;
  int32_t RefusedCount() const { return m_Refused; }
  void CountRefusal() const { ++m_Refused; }

  // Messages 88 and 89 to one client.
  void SendServerFull(const SystemAddress& address);
  void SendConnectionOK(const SystemAddress& address);
  // Sends a built message through the peer on ordering channel 0.
  bool SendStream(const BitStream& stream, PacketPriority priority, PacketReliability reliability,
                  const SystemAddress& address, bool broadcast);

  // "SERV : " or "CLIENT : " and the identifier's name, level 2; pings, pongs
  // and the per-second and per-shot traffic are not logged.
  void LogPacket(unsigned char id);

  // Client, on acceptance: the discovered server of that address becomes the
  // current game when its description is valid.
  virtual void SelectServer(const std::string& address);
  // A connection ended (logged on the server), then HandleDisconnect.
  void OnDisconnect(const SystemAddress& address);

  // Entry points of the packet loops: the stream is past the identifier byte.
  void OnJoinRequest(BitStream& in, const SystemAddress& from);
  void OnEntityJoined(BitStream& in, const SystemAddress& from);
  void OnEntityCreated(BitStream& in, const SystemAddress& from);
  void OnEntityRemoved(BitStream& in, const SystemAddress& from);
  void OnRespawnRequest(BitStream& in, const SystemAddress& from);
  void OnToolCreated(BitStream& in, const SystemAddress& from);
  void OnToolRemoved(BitStream& in, const SystemAddress& from);
  void OnDropWeapon(BitStream& in, const SystemAddress& from);
  void OnMatchStats(BitStream& in, const SystemAddress& from);
  void OnMatchFinish(BitStream& in, const SystemAddress& from);
  void OnServerFull(BitStream& in, const SystemAddress& from);
  void OnConnectionOK(BitStream& in, const SystemAddress& from);
  void OnTimeUpdate(BitStream& in, const SystemAddress& from);
  void OnCreateProjectile(BitStream& in, const SystemAddress& from);
  void OnProjectileExplosion(BitStream& in, const SystemAddress& from);

 protected:
  virtual void HandleDisconnect(const SystemAddress& address) {}
  virtual void HandleConnectionFailed(const SystemAddress& address, const std::string& why) {}
  virtual void HandleJoinRequest(const MsgJoinRequest& msg, const SystemAddress& from) {}
  virtual void HandleEntityJoined(const MsgEntityJoined& msg, const SystemAddress& from) {}
  virtual void HandleEntityCreated(const MsgEntityCreated& msg, const SystemAddress& from) {}
  virtual void HandleEntityRemoved(const MsgNetworkIdOnly& msg, const SystemAddress& from) {}
  virtual void HandleRespawnRequest(const MsgNetworkIdOnly& msg, const SystemAddress& from) {}
  virtual void HandleToolCreated(const MsgToolCreated& msg, const SystemAddress& from) {}
  virtual void HandleToolRemoved(const MsgNetworkIdOnly& msg, const SystemAddress& from) {}
  virtual void HandleDropWeapon(const MsgDropWeapon& msg, const SystemAddress& from) {}
  virtual void HandleMatchStats(const MsgMatchStats& msg, const SystemAddress& from) {}
  virtual void HandleMatchFinish(const MsgMatchFinish& msg, const SystemAddress& from) {}
  virtual void HandleServerFull(const SystemAddress& from) {}
  virtual void HandleConnectionOK(const SystemAddress& from) {}
  virtual void HandleTimeUpdate(const MsgTimeUpdate& msg, const SystemAddress& from) {}
  virtual void HandleCreateProjectile(const MsgCreateProjectile& msg, const SystemAddress& from) {}
  virtual void HandleProjectileExplosion(const MsgProjectileExplosion& msg, const SystemAddress& from) {}

  // Logs a message dropped because a field lay past its end.
  void LogDropped(unsigned char id, const SystemAddress& from);

  CPeer* m_pNetwork = nullptr;

 private:
  template <class M, class H>
  void Decode(unsigned char id, M& msg, BitStream& in, const SystemAddress& from, H handle);

  NetworkIDManager m_NetworkIDManager;
  NetworkPacketLogger m_PacketLogger;
  std::vector<SystemAddress> m_ClientAddresses;
  std::vector<RakNetTime> m_ClientSince;  // when each registered address connected
  std::vector<SystemAddress> m_Admitted;
  std::vector<SystemAddress> m_Joined;
  mutable int32_t m_Refused = 0;
  mutable std::set<std::string> m_RefusalsLogged;
};
