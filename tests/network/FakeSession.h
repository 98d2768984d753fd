#pragma once
// A multiplayer session over peers that bind no socket: what the session sends
// is recorded, what a peer would receive is put into the peer's queue by the
// test (RakPeerInterface::Simulate*), and the level load, the hero and the
// persons are the test's. The session runs in a folder the test writes: the
// configuration "scripts/mplayer/mpconfig.xml" and the level list
// "levels/mplayer/".
#include <cstring>
#include <string>
#include <vector>

#include "Network/Client.h"
#include "Network/Server.h"
#include "Network/Session/MPConfig.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/MPTool.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "tests/TestDir.h"

namespace mptest {

struct Sent {
  std::vector<unsigned char> bytes;
  SystemAddress to;
  bool broadcast = false;
  PacketReliability reliability = UNRELIABLE;
  std::string call;  // a remote call's name; empty for a message
  NetworkID target;
  unsigned char id() const { return bytes.empty() ? 0 : bytes[0]; }
};

template <class Base>
class FakePeer : public Base {
 public:
  template <class... A>
  explicit FakePeer(std::vector<Sent>* log, A&&... args) : Base(std::forward<A>(args)...), log_(log) {}
  bool Startup() override { return true; }
  bool Send(const BitStream* bs, PacketPriority, PacketReliability reliability, char, SystemAddress to,
            bool broadcast) override {
    Sent s;
    s.bytes.assign(bs->GetData(), bs->GetData() + bs->GetNumberOfBytesUsed());
    s.to = to;
    s.broadcast = broadcast;
    s.reliability = reliability;
    log_->push_back(s);
    return true;
  }
  bool RPC(const char* name, const BitStream* bs, PacketPriority, PacketReliability reliability, char,
           SystemAddress to, bool broadcast, RakNetTime*, NetworkID target, BitStream*) override {
    Sent s;
    if (bs) s.bytes.assign(bs->GetData(), bs->GetData() + bs->GetNumberOfBytesUsed());
    s.to = to;
    s.broadcast = broadcast;
    s.reliability = reliability;
    s.call = name;
    s.target = target;
    log_->push_back(s);
    return true;
  }

 private:
  std::vector<Sent>* log_;
};

class FakeSession : public CMultyplayer {
 public:
  std::vector<Sent> sent;
  int levelLoads = 0;
  std::vector<std::string> levelsLoaded;

  RakPeerInterface* Rak() const { return GetNetwork() ? GetNetwork()->GetRakPeer() : nullptr; }
  // Sent messages with this identifier.
  std::vector<const Sent*> SentWith(unsigned char id) const {
    std::vector<const Sent*> out;
    for (const Sent& s : sent)
      if (s.call.empty() && s.id() == id) out.push_back(&s);
    return out;
  }
  std::vector<const Sent*> Calls(const std::string& name) const {
    std::vector<const Sent*> out;
    for (const Sent& s : sent)
      if (s.call == name) out.push_back(&s);
    return out;
  }

 protected:
  CPeer* MakePeer(bool server) override {
    if (server) return new FakePeer<CServer>(&sent, this, NetGameInfo("test game v1", "test map v1"));
    return new FakePeer<CClient>(&sent, this);
  }
  bool LoadNetworkLevel(const std::string& file) override {
    ++levelLoads;
    levelsLoaded.push_back(file);
    OnLoadLevel();
    return true;
  }
  bool PlaceHeroAtRandomPortal() override { return true; }
  CEntity* HeroEntity() const override { return nullptr; }
  Vec3 HeroPosition() const override { return Vec3(10, 20, 30); }
  float HeroViewAngle() const override { return 0.5f; }
  CEntity* CreateNetworkPerson(const std::string&, const Vec3&, float) override { return nullptr; }
  bool FirePressed() const override { return fire; }
  void RequestEnd() override { ++endRequests; }

 public:
  bool fire = false;
  int endRequests = 0;
};

// The game folder of a fake session: two player types, two weapons, the arena.
inline void WriteSessionFolder() {
  TestDir::Write("scripts/mplayer/mpconfig.xml",
                 "<mpconfig>\n"
                 " <player local=\"soldier_a\" network=\"persons/mplayer/soldier_a.per\" bot=\"bot_a\""
                 " skin=\"textures/a.dds\" defaultnetworkweapon=\"rifle\" weapon0=\"0 0 60\""
                 " activeweapon=\"0 0 60\"/>\n"
                 " <player local=\"soldier_b\" network=\"persons/mplayer/soldier_b.per\" bot=\"bot_b\""
                 " skin=\"textures/b.dds\" defaultnetworkweapon=\"rifle\" weapon0=\"0 0 60\""
                 " activeweapon=\"0 0 60\"/>\n"
                 " <weapon localnum=\"9907\" networknum=\"1\" networkname=\"rifle\"/>\n"
                 "</mpconfig>\n");
  TestDir::Write("levels/mplayer/arena_dm.txt", "MAPD \"maps/demo/demo.map\"\n");
}

inline SystemAddress Address(const char* text) {
  SystemAddress a;
  a.FromString(text);
  return a;
}

template <class M>
std::vector<unsigned char> Bytes(const M& m) {
  BitStream out;
  m.Write(out);
  return std::vector<unsigned char>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
}

// A message of a connected peer.
template <class M>
void Receive(FakeSession& s, const SystemAddress& from, const M& m) {
  const auto bytes = Bytes(m);
  s.Rak()->SimulateReceive(from, bytes.data(), bytes.size());
}
inline void ReceiveId(FakeSession& s, const SystemAddress& from, unsigned char id) {
  s.Rak()->SimulateReceive(from, &id, 1);
}

// A remote call to the object with `target` as the transport carries it.
inline void ReceiveCall(FakeSession& s, const SystemAddress& from, const char* name, const NetworkID& target,
                        const BitStream& args) {
  BitStream call;
  call.Write((unsigned char)ID_RPC);
  call.Write((unsigned char)std::strlen(name));
  call.WriteBits(reinterpret_cast<const unsigned char*>(name), int(std::strlen(name) * 8));
  call.Write(target);
  call.Write(uint32_t(args.GetNumberOfBitsUsed()));
  call.Write(args, args.GetNumberOfBitsUsed());
  s.Rak()->SimulateReceive(from, call.GetData(), call.GetNumberOfBytesUsed());
}

// The discovery answer of a server (its game description with the terminator).
inline void ReceivePong(FakeSession& s, const SystemAddress& from, const std::string& text) {
  std::vector<unsigned char> d(RakPeerInterface::kOfflineMagic, RakPeerInterface::kOfflineMagic + 4);
  d.push_back(ID_PONG);
  d.insert(d.end(), 4, 0);
  d.insert(d.end(), text.begin(), text.end());
  d.push_back(0);
  s.Rak()->SimulateOfflineDatagram(from, d.data(), d.size());
}

// A server session with its level loaded (state 8) and one level pick-up.
inline void StartServer(FakeSession& s) {
  s.StartServer();
  s.InitNetwork();
  s.Update(1.0f / 30);  // 1 -> 3
  s.Update(1.0f / 30);  // the level loads: 8
}

// A client admitted and joined through `server`'s messages: the client sends
// its join request; returns its join message.
inline MsgJoinRequest JoinRequest(const std::string& name, const std::string& key = "soldier_a") {
  MsgJoinRequest m;
  m.playerName = name;
  m.configKey = key;
  m.position = Vec3(1, 2, 3);
  return m;
}

}  // namespace mptest
