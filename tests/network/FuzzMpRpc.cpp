// The players' and pick-ups' remote calls, message 83 (a pick-up announced),
// message 85 (a dropped weapon) and the rocket messages 91, 92 (a shot) and 93
// (its explosion) with random payloads and network identifiers, into a server
// session (two clients joined, five level pick-ups) and into a client session
// joined to it. The first byte picks the session and the sender, the second
// what is sent (the twelve calls, 83, 85, 91, 92, 93), the third the target's
// identifier (the shooter's for 91 to 93); the rest is the payload. Then the session's frame runs.
// Nothing may crash; no player's pose, frags or deaths may become a
// non-number or negative, and a pick-up is taken or not.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "load3d/ZonePortals.h"
#include "tests/network/FakeSession.h"
#include "tools/PlacedTools.h"

namespace {

using namespace mptest;

struct World {
  TestDir dir;
  FakeSession* server = nullptr;
  FakeSession* client = nullptr;
  const SystemAddress serverAddress = Address("10.0.0.1:6000");
  SystemAddress senders[3] = {Address("10.0.0.2:6001"), Address("10.0.0.3:6001"), Address("10.0.0.9:6001")};

  World() {
    SetLogMgr(new LogMgr("fuzz_log.html"));
    WriteSessionFolder();
    g_PlacedTools.tools.clear();
    for (int i = 0; i < 5; ++i) {
      PlacedTool level;
      level.position = D3DXVECTOR3(float(i * 50), 0, 0);
      level.respawn = 1;
      level.toolId = i == 4 ? 205 : -1;
      g_PlacedTools.tools.push_back(level);
    }
    g_MPLobbySettings.mapName = "levels/mplayer/arena_dm.txt";
    server = new FakeSession();
    StartServer(*server);
    for (int i = 0; i < 2; ++i) {
      server->Rak()->SimulateConnectionEvent(senders[i], ID_NEW_INCOMING_CONNECTION);
      Receive(*server, senders[i], JoinRequest(""));
    }
    g_Game.multiplayer = server;
    server->Update(1.0f / 30);

    // A client joined as the first player of the server's: it hears about
    // every player and pick-up from what the server sent.
    client = new FakeSession();
    client->StartClient();
    client->InitNetwork();
    ReceivePong(*client, serverAddress, "Kavel|levels/mplayer/arena_dm.txt|1");
    g_Game.multiplayer = client;
    client->Update(1.0f / 30);
    client->Connect("10.0.0.1");
    client->Rak()->SimulateConnectionEvent(serverAddress, ID_CONNECTION_REQUEST_ACCEPTED);
    ReceiveId(*client, serverAddress, ID_USER_SERVER_SERVER_CONNECTION_OK);
    for (int i = 0; i < 3; ++i) client->Update(1.0f / 30);
    for (const Sent& m : server->sent) {
      const bool joined = m.id() == ID_USER_SERVER_ENTITY_JOINED && m.to == senders[0];
      const bool everyone = m.id() == ID_USER_SERVER_ENTITY_CREATED;
      const bool tool = m.id() == ID_USER_SERVER_TOOL_CREATED && m.to == senders[0];
      if (m.call.empty() && (joined || everyone || tool))
        client->Rak()->SimulateReceive(serverAddress, m.bytes.data(), m.bytes.size());
    }
    client->Update(1.0f / 30);
    server->sent.clear();
    client->sent.clear();
  }
};

bool Sane(const FakeSession& s) {
  if (!s.GetObjectsManager()) return true;
  std::set<SystemAddress> seen;
  for (const CMPEntity* p : s.GetObjectsManager()->Players()) {
    if (p->systemAddress != UNASSIGNED_SYSTEM_ADDRESS && !seen.insert(p->systemAddress).second) return false;
    for (const Vec3& v : {p->position, p->aimPoint, p->shotOrigin})
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    if (!std::isfinite(p->viewAngle1) || !std::isfinite(p->viewAngle2)) return false;
    if (p->frags < 0 || p->deaths < 0 || p->lifeState < 0 || p->lifeState > 2) return false;
  }
  for (const CMPTool* t : s.GetObjectsManager()->Tools())
    if (t->taken != 0 && t->taken != 1) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 3) return 0;
  const bool toServer = (data[0] & 1) == 0;
  FakeSession& s = toServer ? *world.server : *world.client;
  g_Game.multiplayer = &s;
  const SystemAddress& from = toServer ? world.senders[(data[0] >> 1) % 3]
                                       : ((data[0] >> 1) % 2 ? world.senders[2] : world.serverAddress);
  const int what = data[1] % 17;
  const uint8_t* payload = data + 3;
  const size_t n = size - 3;
  if (what < 12) {
    const char* name = kNetRpcNames[what];
    BitStream call;
    call.Write((unsigned char)ID_RPC);
    call.Write((unsigned char)std::strlen(name));
    call.WriteBits(reinterpret_cast<const unsigned char*>(name), int(std::strlen(name) * 8));
    NetworkID target;
    target.localSystemAddress = uint16_t(data[2] % 16);
    call.Write(target);
    call.Write(uint32_t(n * 8));
    if (n) call.WriteBits(payload, int(n * 8));
    s.Rak()->SimulateReceive(from, call.GetData(), call.GetNumberOfBytesUsed());
  } else if (what >= 14) {
    const unsigned char ids[3] = {ID_USER_CREATE_PROJECTILE, ID_SERVER_CREATE_PROJECTILE, ID_PROJECTILE_EXPLOSION};
    BitStream message;
    message.Write(ids[what - 14]);
    NetworkID shooter;
    shooter.localSystemAddress = uint16_t(data[2] % 16);
    message.Write(shooter);
    if (n) message.WriteBits(payload, int(n * 8));
    s.Rak()->SimulateReceive(from, message.GetData(), message.GetNumberOfBytesUsed());
  } else {
    std::vector<uint8_t> message;
    message.push_back(what == 12 ? ID_USER_SERVER_TOOL_CREATED : ID_USER_DROP_WEAPON);
    message.insert(message.end(), payload, payload + n);
    s.Rak()->SimulateReceive(from, message.data(), message.size());
  }
  s.Update(1.0f / 30);
  if (!Sane(s)) std::abort();
  s.sent.clear();
  return 0;
}
