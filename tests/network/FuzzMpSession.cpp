// Packets into a server session with its level loaded and two clients joined:
// the first byte picks the sender (an admitted client with a player, a second
// one, an address never admitted) and whether the rest is a game message or a
// remote call to a player or pick-up; then the server's frame runs. Nothing
// may crash, and the registry keeps one player per address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Misc/LogMgr.h"
#include "load3d/ZonePortals.h"
#include "tests/network/FakeSession.h"
#include "tools/PlacedTools.h"

namespace {

using namespace mptest;

struct World {
  TestDir dir;
  FakeSession* server = nullptr;
  SystemAddress senders[3] = {Address("10.0.0.2:6001"), Address("10.0.0.3:6001"), Address("10.0.0.9:6001")};

  World() {
    SetLogMgr(new LogMgr("fuzz_log.html"));
    WriteSessionFolder();
    PlacedTool level;
    level.respawn = 10;
    g_PlacedTools.tools = {level};
    g_MPLobbySettings.mapName = "levels/mplayer/arena_dm.txt";
    server = new FakeSession();
    StartServer(*server);
    for (int i = 0; i < 2; ++i) {
      server->Rak()->SimulateConnectionEvent(senders[i], ID_NEW_INCOMING_CONNECTION);
      Receive(*server, senders[i], JoinRequest(""));
    }
    server->Update(1.0f / 30);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 2) return 0;
  FakeSession& s = *world.server;
  const SystemAddress& from = world.senders[data[0] % 3];
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  if ((data[0] / 3) % 2 == 0) {
    s.Rak()->SimulateReceive(from, rest, n);
  } else {
    // A remote call: name by the first byte, target by the second, arguments after.
    static const char* const kNames[] = {
        "CMPEntity_Respawn", "CMPEntity_Move", "CMPEntity_Action", "CMPEntity_Damage", "CMPEntity_Die",
        "CMPEntity_ChangeWeapon", "CMPEntity_ToolEated", "CMPEntity_KineticDamage", "CMPEntity_AsphyxiateEvent",
        "CMPEntity_AsphyxiateCancelEvent", "CMPEntity_FlashSpeedActive", "CMPTool_ChangeState"};
    if (n < 2) return 0;
    const char* name = kNames[rest[0] % 12];
    BitStream call;
    call.Write((unsigned char)ID_RPC);
    call.Write((unsigned char)std::strlen(name));
    call.WriteBits(reinterpret_cast<const unsigned char*>(name), int(std::strlen(name) * 8));
    NetworkID target;
    target.localSystemAddress = uint16_t(rest[1] % 8);
    call.Write(target);
    call.Write(uint32_t((n - 2) * 8));
    call.WriteBits(rest + 2, int((n - 2) * 8));
    s.Rak()->SimulateReceive(from, call.GetData(), call.GetNumberOfBytesUsed());
  }
  s.Update(1.0f / 30);
  // One player per address, whatever came.
  std::set<SystemAddress> seen;
  for (const CMPEntity* p : s.GetObjectsManager()->Players())
    if (p->systemAddress != UNASSIGNED_SYSTEM_ADDRESS && !seen.insert(p->systemAddress).second) std::abort();
  s.sent.clear();
  return 0;
}
