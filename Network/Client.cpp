/*
 * Searches for LAN servers, joins one and passes what it sends to the session. Update sends a
 * discovery ping on a timer and then runs ReceivePackets; OnPacket handles connection events and
 * pongs itself and routes the game's messages through a table. OnPong turns an answer into an
 * entry of m_Servers, keyed by address text, and on acceptance the session looks up that same key
 * to set the current game. m_bConnected ends the search: it stops the pings and the acceptance of
 * pongs.
 */
#include "Network/Client.h"

#include <cstring>
#include <string>

#include "Boxes/Profiler/profilerManager.h"
#include "Misc/LogMgr.h"
#include "Network/NetSession.h"

namespace {
// One timer for the program's run: a new client does not restart it.
float s_PingTimer = 0.0f;
}  // namespace

CClient::CClient(NetSession* session) : CPeer(session) { LOG_MSG(2, "CClient create"); }

CClient::~CClient() { LOG_MSG(2, "CClient destroy"); }

bool CClient::Startup() {
  LOG_MSG(2, "Client::Startup");
  const NetSettings& s = GetNetSettings();
  SocketDescriptor sd(s.clientPort, s.bindAddress.c_str());
  m_pPeer->SetConnectTimeout(s.connectTimeoutMs);
  m_pPeer->SetAcceptPongs(!m_bConnected);
  if (m_pPeer->Startup(1, 30, &sd, 1)) return true;
  // Another game on this machine (its own lobby's search, say) holds the client
  // port. The server answers every ping and join at the address it came from,
  // so any free port serves; without one this lobby could not search at all.
  SocketDescriptor any(0, s.bindAddress.c_str());
  // Port 0 lets the system pick a free port, which GetBoundPort then reports.
  if (!m_pPeer->Startup(1, 30, &any, 1)) return false;
  LOG_MSG(2, "Client port " + std::to_string(s.clientPort) + " is taken; the client uses port " +
                 std::to_string(m_pPeer->GetBoundPort()));
  return true;
}

bool CClient::Connect(const char* address) {
  LOG_MSG(2, "Client::Connect");
  if (!address) return false;
  SystemAddress target;
  // Set before parsing: a text without a port keeps this default, while "a.b.c.d:7000" replaces it
  // with 7000.
  target.port = GetNetSettings().serverPort;
  if (!target.FromString(address)) return false;
  // True here does not mean connected; acceptance, refusal or failure arrives later in OnPacket.
  return m_pPeer->Connect(target.ToString(false).c_str(), target.port, nullptr, 0, 0);
}

void CClient::AddServer(const std::string& address, const NetGameInfo& info) {
  auto it = m_Servers.find(address);
  if (it != m_Servers.end()) {
    // A known address is refreshed before the size check, so listed servers stay current when the
    // list is full.
    it->second = info;
    return;
  }
  if (m_Servers.size() >= kMaxServers) {
    if (!m_ListFullLogged) LOG_MSG(3, "The server list is full: the answer of [" + address + "] and later new ones are not listed");
    m_ListFullLogged = true;
    return;
  }
  m_Servers[address] = info;
}

void CClient::Update(float dt) {
  ProfileSample sample("CClient::Update");
  s_PingTimer += dt;
  // With dt 0.5 the sum reaches 1.5 without a ping and 2.0 sends one. The timer also runs while
  // connected, so a later client can ping in its first Update.
  if (s_PingTimer > kPingInterval && !m_bConnected) {
    const NetSettings& s = GetNetSettings();
    m_pPeer->Ping(s.discoveryAddress.c_str(), s.serverPort, true, 0);
    s_PingTimer = 0;
  }
  ReceivePackets();
}

bool CClient::OnPacket(unsigned char id, const Packet& p, BitStream& in) {
  NetSession* session = m_pMultyplayer;
  const SystemAddress& from = p.systemAddress;
  switch (id) {
    case ID_CONNECTION_REQUEST_ACCEPTED:
      Print("Our connection request has been accepted.\n");
      // Uses the same ToString() text as OnPong did when it stored the entry; a different format
      // would find no server.
      if (session) session->SelectServer(from.ToString());
      m_bConnected = true;
      m_pPeer->SetAcceptPongs(false);  // the search is over
      m_pPeer->SetTimeoutTime(GetNetSettings().timeoutMs, from);
      return true;
    // Refusal and failure leave m_bConnected as it is, so a searching client goes on pinging.
    case ID_NO_FREE_INCOMING_CONNECTIONS:
      Print("The server is full.\n");
      if (session) session->OnConnectionFailed(from, "The server is full.");
      return true;
    case ID_CONNECTION_ATTEMPT_FAILED:
      Print("The connection attempt failed.\n");
      if (session) session->OnConnectionFailed(from, "The server did not answer.");
      return true;
    case ID_NEW_INCOMING_CONNECTION: Print("A connection is incoming.\n"); return true;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
      if (session) session->OnDisconnect(from);
      return true;
    case ID_PONG: OnPong(&p); return true;
  }
  // What the server sends.
  static const SessionRoute kRoutes[] = {
      {ID_USER_SERVER_ENTITY_JOINED, &NetSession::OnEntityJoined},
      {ID_USER_SERVER_ENTITY_CREATED, &NetSession::OnEntityCreated},
      {ID_USER_SERVER_ENTITY_REMOVED, &NetSession::OnEntityRemoved},
      {ID_USER_SERVER_TOOL_CREATED, &NetSession::OnToolCreated},
      {ID_USER_SERVER_TOOL_REMOVED, &NetSession::OnToolRemoved},
      {ID_USER_SERVER_MATCH_STATS, &NetSession::OnMatchStats},
      {ID_USER_SERVER_MATCH_FINISH, &NetSession::OnMatchFinish},
      {ID_USER_SERVER_SERVER_FULL, &NetSession::OnServerFull},
      {ID_USER_SERVER_SERVER_CONNECTION_OK, &NetSession::OnConnectionOK},
      {ID_USER_SERVER_TIME_UPDATE, &NetSession::OnTimeUpdate},
      {ID_SERVER_CREATE_PROJECTILE, &NetSession::OnCreateProjectile},
      {ID_PROJECTILE_EXPLOSION, &NetSession::OnProjectileExplosion},
  };
  // The table lists messages from server to client, so a client request such as
  // ID_USER_RESPAWN_REQUEST has no row. A new server message needs one here to reach the session.
  return RouteToSession(kRoutes, id, in, from);
}

// The answer holds the identifier, the 32-bit time of our ping and the server's
// game description with its terminating zero.
void CClient::OnPong(const Packet* p) {
  if (p->length < 5) {
    LOG_MSG(3, "Dropped discovery answer from [" + p->systemAddress.ToString() + "]: too short");
    return;
  }
  // Lowest byte first: 0x10, 0x27, 0, 0 give 0x2710, or 10000. The casts come before the shifts so
  // that the top byte is not shifted as a signed int.
  RakNetTime time = RakNetTime(p->data[1]) | (RakNetTime(p->data[2]) << 8) |
                    (RakNetTime(p->data[3]) << 16) | (RakNetTime(p->data[4]) << 24);
  Print("ID_PONG from SystemAddress:%u:%u.\n", p->systemAddress.binaryAddress, p->systemAddress.port);
  Print("Time is %i\n", int(time));
  Print("Ping is %i\n", int(NetGetTime() - time));
  Print("Data is %i bytes long.\n", int(p->length - 5));
  if (p->length == 5) return;  // no description: nothing to list
  const char* text = reinterpret_cast<const char*>(p->data + 5);
  size_t size = p->length - 5;
  // The search stops at the packet's end, since the text may lack its zero; bytes after the zero
  // are ignored.
  const void* end = std::memchr(text, 0, size);
  if (!end) {
    LOG_MSG(3, "Dropped discovery answer from [" + p->systemAddress.ToString() + "]: no terminator");
    return;
  }
  std::string description(text, static_cast<const char*>(end) - text);
  Print("Data is %s\n", description.c_str());
  NetGameInfo info = NetGameInfo::FromText(description);
  if (info.IsValid()) AddServer(p->systemAddress.ToString(), info);
}
