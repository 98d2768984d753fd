// Random bytes into the receive paths: as a message of a connected client to the
// server, as a remote call to the server's objects, as an offline datagram to the
// server, and as a message or discovery answer to a client. Nothing may crash.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Network/Client.h"
#include "Network/NetSession.h"
#include "Network/Server.h"

namespace {

class FuzzObject : public NetworkIDObject {
 public:
  void Move(RPCParameters* p) {
    BitStream in(p->input, (p->numberOfBitsOfData + 7) / 8, false);
    RpcMoveArgs a;
    a.Read(in);
  }
  void ChangeWeapon(RPCParameters* p) {
    BitStream in(p->input, (p->numberOfBitsOfData + 7) / 8, false);
    RpcChangeWeaponArgs a;
    a.Read(in);
  }
};

struct World {
  NetSession serverSession, clientSession;
  CServer* server = nullptr;
  CClient* client = nullptr;
  FuzzObject objects[3];
  SystemAddress sender;

  World() {
    NetSettings& s = GetNetSettings();
    s.bindAddress = "127.0.0.1";
    s.discoveryAddress = "127.0.0.1";
    s.serverPort = 0;  // any free port
    s.clientPort = 0;
    server = new CServer(&serverSession, NetGameInfo("Kavel", "levels/mplayer/map_dm"));
    serverSession.SetNetwork(server);
    server->Startup();
    client = new CClient(&clientSession);
    clientSession.SetNetwork(client);
    client->Startup();
    NetworkIDManager& ids = serverSession.GetNetworkIDManager();
    ids.SetIsNetworkIDAuthority(true);
    server->SetNetworkIDManager(&ids);
    for (FuzzObject& o : objects) o.SetNetworkIDManager(&ids);
    RakPeerInterface* peer = server->GetRakPeer();
    peer->RegisterClassMemberRPC("CMPEntity_Move", &FuzzObject::Move);
    peer->RegisterClassMemberRPC("CMPEntity_ChangeWeapon", &FuzzObject::ChangeWeapon);
    // Answers go to the discard port of this machine.
    sender.FromString("127.0.0.1:9");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 5;
  const uint8_t* rest = data + 1;
  size_t n = size - 1;
  std::vector<uint8_t> bytes;
  switch (mode) {
    case 0:  // a message of a connected client
      world.server->GetRakPeer()->SimulateReceive(world.sender, rest, n);
      break;
    case 1: {  // a remote call: name and target picked by the first bytes
      if (n < 2) break;
      BitStream call;
      static const char* const kNames[] = {"CMPEntity_Move", "CMPEntity_ChangeWeapon", "CMPEntity_Die"};
      const char* name = kNames[rest[0] % 3];
      call.Write((unsigned char)ID_RPC);
      call.Write((unsigned char)std::strlen(name));
      call.WriteBits(reinterpret_cast<const unsigned char*>(name), int(std::strlen(name) * 8));
      call.Write(uint16_t(rest[1] % 5));
      call.Write(uint32_t((n - 2) * 8 + (rest[0] >> 5)));  // sometimes longer than what follows
      BitStream args(rest + 2, unsigned(n - 2), false);
      call.Write(args, unsigned((n - 2) * 8));
      world.server->GetRakPeer()->SimulateReceive(world.sender, call.GetData(), call.GetNumberOfBytesUsed());
      break;
    }
    case 2:  // an offline datagram to the server
      bytes.assign(RakPeerInterface::kOfflineMagic, RakPeerInterface::kOfflineMagic + 4);
      bytes.insert(bytes.end(), rest, rest + n);
      world.server->GetRakPeer()->SimulateOfflineDatagram(world.sender, bytes.data(), bytes.size());
      break;
    case 3:  // a message of the server to a client
      world.client->GetRakPeer()->SimulateReceive(world.sender, rest, n);
      break;
    default:  // a discovery answer to a client
      bytes.assign(RakPeerInterface::kOfflineMagic, RakPeerInterface::kOfflineMagic + 4);
      bytes.push_back(ID_PONG);
      bytes.insert(bytes.end(), rest, rest + n);
      world.client->GetRakPeer()->SimulateOfflineDatagram(world.sender, bytes.data(), bytes.size());
      break;
  }
  world.server->Update(0.016f);
  world.client->Update(0.016f);
  return 0;
}
