/*
 * Turns the game's incoming messages into typed calls and, on a server, records who is connected.
 * For a message with fields, the On* entry point fills a struct through Decode, and the complete
 * struct goes to a virtual Handle* method. A client address moves through three stages: registered
 * by AddClientAddress, admitted by SendConnectionOK, joined by MarkJoined. RemoveClientAddress
 * undoes them together, and the player limit and the sweep of silent connections both rest on the
 * joined list.
 */
#include "Network/NetSession.h"

#include <algorithm>

#include "Misc/LogMgr.h"
#include "Network/Client.h"
#include "Network/Peer.h"
#include "Network/Server.h"

NetSession::~NetSession() {
  // The peer goes first: the logger and the registry it points at are members.
  delete m_pNetwork;
  m_pNetwork = nullptr;
}

void NetSession::SetNetwork(CPeer* peer) {
  // Setting the current peer again would otherwise delete it and keep the dangling pointer. Null
  // is accepted and just drops the old peer.
  if (peer == m_pNetwork) return;
  delete m_pNetwork;
  m_pNetwork = peer;
}

bool NetSession::IsServer() const { return m_pNetwork && m_pNetwork->IsServer(); }

bool NetSession::AddClientAddress(const SystemAddress& address) {
  if (std::find(m_ClientAddresses.begin(), m_ClientAddresses.end(), address) != m_ClientAddresses.end())
    return false;
  m_ClientAddresses.push_back(address);
  // Both vectors share an index: entry i here is the connection time of m_ClientAddresses[i], so
  // they must grow and shrink together.
  m_ClientSince.push_back(NetGetTime());
  return true;
}

bool NetSession::RemoveClientAddress(const SystemAddress& address) {
  auto it = std::find(m_ClientAddresses.begin(), m_ClientAddresses.end(), address);
  if (it == m_ClientAddresses.end()) return false;
  // The time goes first because its index comes from the iterator, which the next erase
  // invalidates.
  m_ClientSince.erase(m_ClientSince.begin() + (it - m_ClientAddresses.begin()));
  m_ClientAddresses.erase(it);
  // Also forgets admission and joining, so the player's place is freed and a new connection from
  // this address starts from the beginning.
  auto admitted = std::find(m_Admitted.begin(), m_Admitted.end(), address);
  if (admitted != m_Admitted.end()) m_Admitted.erase(admitted);
  auto joined = std::find(m_Joined.begin(), m_Joined.end(), address);
  if (joined != m_Joined.end()) m_Joined.erase(joined);
  return true;
}

void NetSession::MarkJoined(const SystemAddress& address) {
  // A duplicate would count as a second player and would survive RemoveClientAddress, which erases
  // one entry.
  if (!IsJoined(address)) m_Joined.push_back(address);
}

bool NetSession::IsJoined(const SystemAddress& address) const {
  return std::find(m_Joined.begin(), m_Joined.end(), address) != m_Joined.end();
}

std::vector<SystemAddress> NetSession::TakeSilentConnections(RakNetTime now, RakNetTime limitMs) {
  std::vector<SystemAddress> silent;
  // Collected first and removed afterwards, as removal shifts the vectors under the index. With a
  // limit of 10000 and a connection at 5000, an address stays at 15000 and is taken at 15001.
  for (size_t i = 0; i < m_ClientAddresses.size(); ++i)
    if (!IsJoined(m_ClientAddresses[i]) && now - m_ClientSince[i] > limitMs) silent.push_back(m_ClientAddresses[i]);
  for (const SystemAddress& a : silent) RemoveClientAddress(a);
  return silent;
}

void NetSession::OnConnectionFailed(const SystemAddress& address, const std::string& why) {
  LOG_MSG(1, "Connection to [" + address.ToString() + "] failed: " + why);
  HandleConnectionFailed(address, why);
}

void NetSession::RefuseOnce(const std::string& kind, const SystemAddress& from, const std::string& why) const {
  // Counts repeats as well; the set below affects just the logging. Both are mutable, so const
  // code can refuse too.
  ++m_Refused;
  // The set is bounded: past its size refusals are only counted.
  if (m_RefusalsLogged.size() >= 4096) return;
  if (m_RefusalsLogged.insert(kind + "|" + from.ToString()).second)
    LOG_MSG(1, "Dropped " + kind + " from [" + from.ToString() + "]: " + why +
                   " (further ones of this kind from this sender are not logged)");
}

bool NetSession::IsAdmitted(const SystemAddress& address) const {
  return std::find(m_Admitted.begin(), m_Admitted.end(), address) != m_Admitted.end();
}

bool NetSession::SendStream(const BitStream& stream, PacketPriority priority, PacketReliability reliability,
                            const SystemAddress& address, bool broadcast) {
  if (!m_pNetwork) return false;
  return m_pNetwork->Send(&stream, priority, reliability, 0, address, broadcast);
}

void NetSession::SendServerFull(const SystemAddress& address) {
  BitStream out;
  out.Write((unsigned char)ID_USER_SERVER_SERVER_FULL);
  SendStream(out, kDefaultPriority, kDefaultReliability, address, false);
}

void NetSession::SendConnectionOK(const SystemAddress& address) {
  // Recorded before the send and whatever its result, so IsAdmitted already holds when the client
  // answers. The check keeps one entry per address, as RemoveClientAddress erases one.
  if (!IsAdmitted(address)) m_Admitted.push_back(address);
  BitStream out;
  out.Write((unsigned char)ID_USER_SERVER_SERVER_CONNECTION_OK);
  SendStream(out, kDefaultPriority, kDefaultReliability, address, false);
}

void NetSession::LogPacket(unsigned char id) {
  // The ranges rely on the enum's order: 81 to 86 and 90 to 93 are silent, while 76 to 80 and 87
  // to 89 are logged. Renumbering the messages changes what is logged.
  if (id == ID_PING || id == ID_PONG || (id >= ID_USER_TOOL_PICKUP_REQUEST && id <= ID_USER_SERVER_MATCH_STATS) ||
      (id >= ID_USER_SERVER_TIME_UPDATE && id <= ID_PROJECTILE_EXPLOSION))
    return;
  LOG_MSG(2, std::string(IsServer() ? "SERV : " : "CLIENT : ") + GetMessageIdentifierName(id));
}

void NetSession::SelectServer(const std::string& address) {
  CClient* client = dynamic_cast<CClient*>(m_pNetwork);
  if (!client) return;
  auto it = client->GetServers().find(address);
  // A server that was not discovered, or has an invalid entry, leaves the current game as it was.
  if (it != client->GetServers().end() && it->second.IsValid()) client->SetCurrentGame(it->second);
}

void NetSession::OnDisconnect(const SystemAddress& address) {
  if (IsServer()) {
    if (address == UNASSIGNED_SYSTEM_ADDRESS)
      LOG_MSG(4, "OnDisconnect from UNASSIGNED_SYSTEM_ADDRESS");
    else
      LOG_MSG(4, "Disconnect from [" + address.ToString() + "]");
  }
  HandleDisconnect(address);
}

void NetSession::LogDropped(unsigned char id, const SystemAddress& from) {
  LOG_MSG(3, std::string("Dropped ") + GetMessageIdentifierName(id) + " from [" + from.ToString() +
                 "]: fields past the end of the message");
}

// Handlers see complete messages alone: a short one ends in LogDropped. The member pointer names a
// virtual method, so the call reaches the derived session's override. The id serves the log line.
template <class M, class H>
void NetSession::Decode(unsigned char id, M& msg, BitStream& in, const SystemAddress& from, H handle) {
  if (!msg.Read(in)) {
    LogDropped(id, from);
    return;
  }
  (this->*handle)(msg, from);
}

// The limit is checked before decoding, and a client that already joined passes it even when the
// server is full.
void NetSession::OnJoinRequest(BitStream& in, const SystemAddress& from) {
  // The player limit counts joined clients only.
  if (IsServer() && !IsJoined(from) && GetJoinedCount() >= CServer::kMaxClients) {
    LOG_MSG(1, "SendServerFull");
    RefuseOnce(GetMessageIdentifierName(ID_USER_CLIENT_JOIN_REQUEST), from, "the server is full");
    SendServerFull(from);
    return;
  }
  MsgJoinRequest m;
  Decode(m.kId, m, in, from, &NetSession::HandleJoinRequest);
}

void NetSession::OnEntityJoined(BitStream& in, const SystemAddress& from) {
  MsgEntityJoined m;
  Decode(m.kId, m, in, from, &NetSession::HandleEntityJoined);
}

void NetSession::OnEntityCreated(BitStream& in, const SystemAddress& from) {
  MsgEntityCreated m;
  Decode(m.kId, m, in, from, &NetSession::HandleEntityCreated);
}

void NetSession::OnEntityRemoved(BitStream& in, const SystemAddress& from) {
  MsgNetworkIdOnly m;
  // MsgNetworkIdOnly serves three identifiers, so the right one is set before Decode, which names
  // it in the log.
  m.messageId = ID_USER_SERVER_ENTITY_REMOVED;
  Decode(m.messageId, m, in, from, &NetSession::HandleEntityRemoved);
}

void NetSession::OnRespawnRequest(BitStream& in, const SystemAddress& from) {
  MsgNetworkIdOnly m;
  m.messageId = ID_USER_RESPAWN_REQUEST;
  Decode(m.messageId, m, in, from, &NetSession::HandleRespawnRequest);
}

void NetSession::OnToolCreated(BitStream& in, const SystemAddress& from) {
  MsgToolCreated m;
  Decode(m.kId, m, in, from, &NetSession::HandleToolCreated);
}

void NetSession::OnToolRemoved(BitStream& in, const SystemAddress& from) {
  MsgNetworkIdOnly m;
  m.messageId = ID_USER_SERVER_TOOL_REMOVED;
  Decode(m.messageId, m, in, from, &NetSession::HandleToolRemoved);
}

void NetSession::OnDropWeapon(BitStream& in, const SystemAddress& from) {
  MsgDropWeapon m;
  Decode(m.kId, m, in, from, &NetSession::HandleDropWeapon);
}

void NetSession::OnMatchStats(BitStream& in, const SystemAddress& from) {
  MsgMatchStats m;
  Decode(m.kId, m, in, from, &NetSession::HandleMatchStats);
}

void NetSession::OnMatchFinish(BitStream& in, const SystemAddress& from) {
  MsgMatchFinish m;
  Decode(m.kId, m, in, from, &NetSession::HandleMatchFinish);
}

// No fields are expected after the identifier, so nothing is decoded.
void NetSession::OnServerFull(BitStream&, const SystemAddress& from) { HandleServerFull(from); }

void NetSession::OnConnectionOK(BitStream&, const SystemAddress& from) { HandleConnectionOK(from); }

void NetSession::OnTimeUpdate(BitStream& in, const SystemAddress& from) {
  MsgTimeUpdate m;
  Decode(m.kId, m, in, from, &NetSession::HandleTimeUpdate);
}

void NetSession::OnCreateProjectile(BitStream& in, const SystemAddress& from) {
  MsgCreateProjectile m;
  // The stream is already past the identifier, but GetData() points at the start, so byte 0 tells
  // the client's request (91) from the server's message (92).
  m.messageId = in.GetData() ? in.GetData()[0] : (unsigned char)ID_USER_CREATE_PROJECTILE;
  Decode(m.messageId, m, in, from, &NetSession::HandleCreateProjectile);
}

void NetSession::OnProjectileExplosion(BitStream& in, const SystemAddress& from) {
  MsgProjectileExplosion m;
  Decode(m.kId, m, in, from, &NetSession::HandleProjectileExplosion);
}
