#include "Network/Server.h"

#include "Boxes/Profiler/profilerManager.h"
#include "Misc/LogMgr.h"
#include "Network/NetSession.h"

CServer::CServer(NetSession* session, const NetGameInfo& info) : CPeer(session), m_Info(info) {
  LOG_MSG(2, "Server create");
}

CServer::~CServer() { LOG_MSG(2, "Server destroy"); }

bool CServer::Startup() {
  LOG_MSG(2, "Server::Startup");
  const NetSettings& s = GetNetSettings();
  SocketDescriptor sd(s.serverPort, s.bindAddress.c_str());
  bool ok = m_pPeer->Startup(kMaxConnections, 30, &sd, 1);
  if (ok) {
    m_pPeer->SetMaximumIncomingConnections(kMaxConnections);
    m_pPeer->SetMaximumConnectionsPerAddress(kMaxConnectionsPerAddress);
    m_pPeer->SetConnectionRequestRate(kConnectionRequestsPerAddress, kConnectionRequestsInAll);
    m_pPeer->SetAcceptPongs(false);  // a server searches for nobody
    PublishGameInfo();
  }
  return ok;
}

void CServer::SetGameInfo(const NetGameInfo& info) {
  m_Info = info;
  PublishGameInfo();
}

void CServer::PublishGameInfo() {
  if (!m_Info.IsValid()) return;
  std::string text = m_Info.ToText();
  m_pPeer->SetOfflinePingResponse(text.c_str(), unsigned(text.size() + 1));
}

void CServer::Admit(const SystemAddress& sender) {
  NetSession* session = m_pMultyplayer;
  if (!session->AddClientAddress(sender)) {
    LOG_MSG(1, "Try to connect registered client");
    session->SendServerFull(sender);
  } else if (session->GetJoinedCount() < kMaxClients) {
    // The connection holds no player's place until its join request is accepted.
    LOG_MSG(1, "SendConnectionOK");
    session->SendConnectionOK(sender);
  } else {
    // The refused address stays registered until its connection ends.
    LOG_MSG(1, "SendServerFull");
    session->SendServerFull(sender);
  }
}

void CServer::Update(float dt) {
  ProfileSample sample("CServer::Update");
  ReceivePackets();
  // A connection that has not asked to join in time goes, and its place with it.
  if (m_pMultyplayer) {
    const NetSettings& s = GetNetSettings();
    for (const SystemAddress& a : m_pMultyplayer->TakeSilentConnections(NetGetTime(), s.joinTimeoutMs)) {
      m_pMultyplayer->RefuseOnce("connection", a, "no join request within " + std::to_string(s.joinTimeoutMs) + " ms");
      m_pPeer->CloseConnection(a, true);
    }
  }
}

bool CServer::OnPacket(unsigned char id, const Packet& p, BitStream& in) {
  NetSession* session = m_pMultyplayer;
  const SystemAddress& from = p.systemAddress;
  switch (id) {
    case ID_CONNECTION_REQUEST_ACCEPTED: Print("Our connection request has been accepted.\n"); return true;
    case ID_NEW_INCOMING_CONNECTION:
      if (session) Admit(from);
      m_pPeer->SetTimeoutTime(GetNetSettings().timeoutMs, from);
      return true;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
      if (session) {
        session->OnDisconnect(from);
        session->RemoveClientAddress(from);
      }
      return true;
  }
  // Only what a client may send is handled; messages of the server's own
  // (joined, created, full, ...) coming from a client are ignored.
  static const SessionRoute kRoutes[] = {
      {ID_USER_CLIENT_JOIN_REQUEST, &NetSession::OnJoinRequest},
      {ID_USER_RESPAWN_REQUEST, &NetSession::OnRespawnRequest},
      {ID_USER_SERVER_TOOL_REMOVED, &NetSession::OnToolRemoved},
      {ID_USER_DROP_WEAPON, &NetSession::OnDropWeapon},
      {ID_USER_CREATE_PROJECTILE, &NetSession::OnCreateProjectile},
      {ID_PROJECTILE_EXPLOSION, &NetSession::OnProjectileExplosion},
  };
  return RouteToSession(kRoutes, id, in, from);
}
