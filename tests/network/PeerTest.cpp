// Peers over loopback: discovery, admission, time-out, remote calls and what a
// server accepts from a client. Every packet goes to 127.0.0.1.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "NetTestUtil.h"
#include "tests/TestDir.h"
#include "tests/TextCount.h"

using namespace nettest;

namespace {

class NetPeers : public ::testing::Test {
 protected:
  void SetUp() override { SetLogMgr(new LogMgr("log.html")); }
  void TearDown() override { delete g_LogMgr; }
  std::string Log() const { return TestDir::Read("log.html"); }

  TestDir dir_;
};

// A client with its own session, started on its own port.
struct TestClient {
  RecordingSession session;
  CClient* client = nullptr;
  explicit TestClient(uint16_t port) {
    GetNetSettings().clientPort = port;
    client = new CClient(&session);
    session.SetNetwork(client);
  }
};

// The client's join request (message 76) to its server.
void SendJoinRequest(TestClient& c) {
  MsgJoinRequest m;
  m.playerName = "Player";
  m.configKey = "soldier_a";
  BitStream out;
  m.Write(out);
  c.client->Send(&out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, UNASSIGNED_SYSTEM_ADDRESS, true);
}

TEST_F(NetPeers, ClientDiscoversServerInAnotherProcess) {
  uint16_t serverPort = FreePort(), clientPort = FreePort();
  UseLoopback(serverPort, clientPort);
  NetGameInfo info("Kavel", "levels/mplayer/map_dm");
  info.SetPlayerCount(1);
  ChildServer server(serverPort, info, 10000, "server.html");
  ASSERT_TRUE(server.started());

  TestClient c(clientPort);
  ASSERT_TRUE(c.client->Startup());
  const std::string key = "127.0.0.1:" + std::to_string(serverPort);
  auto listed = [&](int count) {
    auto it = c.client->GetServers().find(key);
    return it != c.client->GetServers().end() && it->second.GetPlayerCount() == count;
  };
  ASSERT_TRUE(PumpUntil({c.client}, [&] { return listed(1); }, 6000));
  EXPECT_EQ(c.client->GetServers().at(key).GetDisplayText(), "map DM 1");
  EXPECT_EQ(c.client->GetServers().at(key).GetGameId(), "Kavel");

  // The next answer of the same server overwrites its entry.
  server.Command('c');
  ASSERT_TRUE(PumpUntil({c.client}, [&] { return listed(2); }, 6000));
  EXPECT_EQ(c.client->GetServers().size(), 1u);
  EXPECT_EQ(c.client->GetServers().at(key).GetDisplayText(), "map DM 2");
  EXPECT_TRUE(server.Stop());
}

// Two games on one machine: the first one's lobby search holds the client
// port; the second's client takes another port, still finds the server and is
// admitted (the server answers at the address a packet came from).
TEST_F(NetPeers, SecondGameOnTheMachineSearchesAndJoinsThoughItsClientPortIsTaken) {
  const uint16_t serverPort = FreePort(), clientPort = FreePort();
  UseLoopback(serverPort, clientPort);
  ChildServer server(serverPort, NetGameInfo("Kavel", "levels/mplayer/map_dm"), 10000, "server.html");
  ASSERT_TRUE(server.started());
  TestClient first(clientPort), second(clientPort);
  ASSERT_TRUE(first.client->Startup());
  ASSERT_TRUE(second.client->Startup());
  EXPECT_EQ(first.client->GetRakPeer()->GetBoundPort(), clientPort);
  EXPECT_NE(second.client->GetRakPeer()->GetBoundPort(), clientPort);
  const std::string key = "127.0.0.1:" + std::to_string(serverPort);
  ASSERT_TRUE(PumpUntil({first.client, second.client}, [&] {
    return first.client->GetServers().count(key) && second.client->GetServers().count(key);
  }, 6000));
  ASSERT_TRUE(second.client->Connect("127.0.0.1"));
  ASSERT_TRUE(PumpUntil({first.client, second.client}, [&] {
    return second.session.connectionOK + second.session.serverFull > 0;
  }, 10000));
  EXPECT_EQ(second.session.connectionOK, 1);
  EXPECT_TRUE(server.Stop());
  EXPECT_NE(Log().find("Client port " + std::to_string(clientPort) + " is taken"), std::string::npos);
}

// Counts the discovery answers a client's transport receives.
class PongCounter : public PluginInterface {
 public:
  int pongs = 0;
  void OnReceive(RakPeerInterface*, const Packet* p) override {
    if (p->length && p->data[0] == ID_PONG) ++pongs;
  }
};

TEST_F(NetPeers, MalformedDiscoveryAnswersAddNoServer) {
  struct Case {
    std::string response;
    bool listed;
    int count;
  } cases[] = {
      {std::string("id|map_dm\0", 10), false, 0},
      {std::string("id|map_dm|1|x\0", 14), false, 0},
      {std::string("id|map_dm|1"), false, 0},  // no terminator
      {std::string(""), false, 0},
      {std::string("id|map_dm|lots\0", 15), true, 0},
      {std::string("id|map_dm|4\0trailing", 20), true, 4},
  };
  for (const auto& c : cases) {
    uint16_t serverPort = FreePort(), clientPort = FreePort();
    UseLoopback(serverPort, clientPort);
    RakPeerInterface responder;
    SocketDescriptor sd(serverPort, "127.0.0.1");
    ASSERT_TRUE(responder.Startup(4, 30, &sd, 1));
    responder.SetMaximumIncomingConnections(4);
    responder.SetOfflinePingResponse(c.response.data(), unsigned(c.response.size()));

    TestClient client(clientPort);
    ASSERT_TRUE(client.client->Startup());
    PongCounter counter;
    client.client->AttachPlugin(&counter);
    client.client->GetRakPeer()->Ping("127.0.0.1", serverPort, true);
    ASSERT_TRUE(PumpUntil({client.client}, [&] {
      while (Packet* p = responder.Receive()) responder.DeallocatePacket(p);
      return counter.pongs > 0;
    })) << c.response;
    EXPECT_EQ(client.client->GetServers().size(), c.listed ? 1u : 0u) << c.response;
    if (c.listed) {
      EXPECT_EQ(client.client->GetServers().begin()->second.GetPlayerCount(), c.count);
    }
    client.client->GetRakPeer()->DetachPlugin(&counter);
  }
  EXPECT_NE(Log().find("no terminator"), std::string::npos);
}

// Seven clients join; the eighth to connect is told the server is full (a
// connection holds a player's place only once its join request is accepted).
TEST_F(NetPeers, EighthClientIsToldTheServerIsFull) {
  uint16_t serverPort = FreePort();
  UseLoopback(serverPort, 0);
  ChildServer server(serverPort, NetGameInfo("Kavel", "levels/mplayer/map_dm"), 10000, "server.html");
  ASSERT_TRUE(server.started());

  std::vector<std::unique_ptr<TestClient>> clients;
  const auto keepAlive = [&] {
    for (auto& other : clients) other->client->Update(0.01f);
  };
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<TestClient>(FreePort()));
    TestClient& c = *clients.back();
    // Machines of their own (one address holds a few connections only).
    GetNetSettings().bindAddress = "127.0.0." + std::to_string(20 + i);
    ASSERT_TRUE(c.client->Startup());
    ASSERT_TRUE(c.client->Connect("127.0.0.1"));
    bool answered = PumpUntil({c.client}, [&] { return c.session.connectionOK + c.session.serverFull > 0; });
    ASSERT_TRUE(answered) << "client " << i;
    keepAlive();
    EXPECT_EQ(c.session.connectionOK, i < 7 ? 1 : 0) << "client " << i;
    EXPECT_EQ(c.session.serverFull, i < 7 ? 0 : 1) << "client " << i;
    if (i < 7) {
      SendJoinRequest(c);
      const int64_t joined = i + 1;
      ASSERT_TRUE(PumpUntil({c.client}, [&] {
        keepAlive();
        return server.Ask().joins >= joined;
      })) << "client " << i;
    }
  }
  EXPECT_TRUE(clients[6]->client->IsConnected());
  EXPECT_TRUE(server.Stop());
  std::string log = TestDir::Read("server.html");
  EXPECT_NE(log.find("SendServerFull"), std::string::npos);
}

// A flood of 9-byte discovery answers (which need no connection) at a server
// process for 5 s, as fast as the socket takes them: the server's frames go on
// every second, and a client connects and joins meanwhile.
TEST_F(NetPeers, PongFloodLeavesTheServersFramesRunningAndAClientJoins) {
  const uint16_t serverPort = FreePort(), clientPort = FreePort();
  UseLoopback(serverPort, clientPort);
  ChildServer server(serverPort, NetGameInfo("Kavel", "levels/mplayer/map_dm"), 10000, "server.html");
  ASSERT_TRUE(server.started());
  const int flood = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(flood, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(serverPort);
  unsigned char pong[9] = {0, 0, 0, 0, ID_PONG, 1, 2, 3, 4};
  std::memcpy(pong, RakPeerInterface::kOfflineMagic, 4);

  TestClient c(clientPort);
  ASSERT_TRUE(c.client->Startup());
  std::vector<int64_t> frames{server.Ask().frames};
  ASSERT_GE(frames[0], 0);
  const auto start = std::chrono::steady_clock::now();
  auto last = start, sample = start;
  int64_t sent = 0;
  bool connecting = false, joinSent = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    for (int i = 0; i < 200; ++i)
      if (::sendto(flood, pong, sizeof pong, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof pong) ++sent;
    const auto now = std::chrono::steady_clock::now();
    c.client->Update(std::chrono::duration<float>(now - last).count());
    last = now;
    if (!connecting && now - start > std::chrono::seconds(1)) connecting = c.client->Connect("127.0.0.1");
    if (!joinSent && c.session.connectionOK > 0) {
      SendJoinRequest(c);
      joinSent = true;
    }
    if (now - sample >= std::chrono::seconds(1)) {
      sample = now;
      frames.push_back(server.Ask().frames);
    }
  }
  ::close(flood);
  EXPECT_GT(sent, 10000);
  // Every second of the flood the server made frames.
  ASSERT_GE(frames.size(), 5u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]) << "second " << i;
  // The client was admitted during the flood (or just after it) and joined.
  EXPECT_TRUE(connecting);
  EXPECT_TRUE(PumpUntil({c.client}, [&] {
    if (!joinSent && c.session.connectionOK > 0) {
      SendJoinRequest(c);
      joinSent = true;
    }
    return joinSent && server.Ask().joins >= 1;
  }, 10000));
  EXPECT_EQ(c.session.serverFull, 0);
  EXPECT_TRUE(server.Stop());
  // Nothing of the flood reached the server's log row by row.
  EXPECT_LT(Occurrences(TestDir::Read("server.html"), "PONG"), 3u);
}

// A flood of about 7,500 connection requests from one address (200 ports) for
// 2 s, which never finish the transport's handshake; right after it a real
// client from another address connects and joins within its time-out. The
// server's log names the flooding address once.
TEST_F(NetPeers, ConnectionFloodLeavesRoomForAPlayer) {
  const uint16_t serverPort = FreePort(), clientPort = FreePort();
  UseLoopback(serverPort, clientPort);
  ChildServer server(serverPort, NetGameInfo("Kavel", "levels/mplayer/map_dm"), 10000, "server.html");
  ASSERT_TRUE(server.started());
  ASSERT_EQ(enet_initialize(), 0);
  ENetAddress from{}, to{};
  ASSERT_EQ(enet_address_set_host_ip(&from, "127.0.0.50"), 0);
  ASSERT_EQ(enet_address_set_host_ip(&to, "127.0.0.1"), 0);
  to.port = serverPort;
  std::vector<ENetHost*> flood;
  for (int i = 0; i < 200; ++i) {
    from.port = 0;
    ENetHost* h = enet_host_create(&from, 40, 2, 0, 0);
    ASSERT_NE(h, nullptr) << i;
    flood.push_back(h);
  }
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    for (ENetHost* h : flood)
      if (enet_host_connect(h, &to, 2, 0)) {
        ++sent;
        enet_host_flush(h);
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(sent, 7000);

  TestClient c(clientPort);
  ASSERT_TRUE(c.client->Startup());
  ASSERT_TRUE(c.client->Connect("127.0.0.1"));
  bool joinSent = false;
  EXPECT_TRUE(PumpUntil({c.client}, [&] {
    if (!joinSent && c.session.connectionOK > 0) {
      SendJoinRequest(c);
      joinSent = true;
    }
    return joinSent && server.Ask().joins >= 1;
  }, 8000));
  EXPECT_EQ(c.session.serverFull, 0);
  for (ENetHost* h : flood) enet_host_destroy(h);
  EXPECT_TRUE(server.Stop());
  const std::string log = TestDir::Read("server.html");
  EXPECT_EQ(Occurrences(log, "Connection requests from [127.0.0.50] beyond"), 1u) << log;
}

// Ten bare connections (the transport's handshake with the game's word, then
// only the transport's keep-alive; never a join request), each from its own
// loopback address, are held at a server process: a real client still joins.
// One address holds a bounded number of connections.
TEST_F(NetPeers, HeldSlotsOfBareConnectionsLeaveRoomForARealClient) {
  const uint16_t serverPort = FreePort(), clientPort = FreePort();
  UseLoopback(serverPort, clientPort);
  ChildServer server(serverPort, NetGameInfo("Kavel", "levels/mplayer/map_dm"), 10000, "server.html");
  ASSERT_TRUE(server.started());
  struct Bare {
    std::unique_ptr<RakPeerInterface> peer{new RakPeerInterface};
    bool accepted = false, refused = false, told = false;
  };
  std::vector<std::unique_ptr<Bare>> bare;
  const auto connect = [&](const std::string& from) {
    bare.push_back(std::make_unique<Bare>());
    SocketDescriptor sd(0, from.c_str());
    return bare.back()->peer->Startup(1, 30, &sd, 1) &&
           bare.back()->peer->Connect("127.0.0.1", serverPort, nullptr, 0);
  };
  const auto service = [&] {
    for (auto& b : bare)
      while (Packet* p = b->peer->Receive()) {
        if (p->length > 0 && p->data[0] == ID_CONNECTION_REQUEST_ACCEPTED) b->accepted = true;
        if (p->length > 0 && p->data[0] == ID_NO_FREE_INCOMING_CONNECTIONS) b->refused = true;
        if (p->length > 0 && p->data[0] == ID_USER_SERVER_SERVER_CONNECTION_OK) b->told = true;
        b->peer->DeallocatePacket(p);
      }
  };
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(connect("127.0.0." + std::to_string(10 + i))) << i;
  ASSERT_TRUE(PumpUntil({}, [&] {
    service();
    return std::all_of(bare.begin(), bare.end(), [](const auto& b) { return b->accepted && b->told; });
  }, 10000));

  // The real client, while the ten are held (and kept alive).
  TestClient c(clientPort);
  ASSERT_TRUE(c.client->Startup());
  ASSERT_TRUE(c.client->Connect("127.0.0.1"));
  ASSERT_TRUE(PumpUntil({c.client}, [&] {
    service();
    return c.session.connectionOK + c.session.serverFull > 0;
  }, 10000));
  EXPECT_EQ(c.session.connectionOK, 1);
  SendJoinRequest(c);
  EXPECT_TRUE(PumpUntil({c.client}, [&] {
    service();
    return server.Ask().joins >= 1;
  }, 10000));
  EXPECT_EQ(c.session.serverFull, 0);
  for (const auto& b : bare) EXPECT_TRUE(b->accepted && !b->refused);

  // Six more from one address: the server takes the address's share only.
  const size_t before = bare.size();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(connect("127.0.0.40"));
  ASSERT_TRUE(PumpUntil({c.client}, [&] {
    service();
    return std::all_of(bare.begin() + long(before), bare.end(), [](const auto& b) { return b->accepted || b->refused; });
  }, 10000));
  size_t taken = 0;
  for (size_t i = before; i < bare.size(); ++i) taken += bare[i]->accepted;
  EXPECT_EQ(taken, size_t(CServer::kMaxConnectionsPerAddress));
  EXPECT_TRUE(server.Stop());
}

TEST_F(NetPeers, ClientFromARegisteredAddressIsToldTheServerIsFull) {
  uint16_t serverPort = FreePort(), clientPort = FreePort();
  UseLoopback(serverPort, clientPort);
  ChildServer server(serverPort, NetGameInfo("Kavel", "levels/mplayer/map_dm"), 10000, "server.html");
  ASSERT_TRUE(server.started());
  {
    TestClient first(clientPort);
    ASSERT_TRUE(first.client->Startup());
    ASSERT_TRUE(first.client->Connect("127.0.0.1"));
    ASSERT_TRUE(PumpUntil({first.client}, [&] { return first.session.connectionOK > 0; }));
    first.client->GetRakPeer()->Shutdown(0);  // gone without a word: still registered
  }
  TestClient again(clientPort);
  ASSERT_TRUE(again.client->Startup());
  ASSERT_TRUE(again.client->Connect("127.0.0.1"));
  ASSERT_TRUE(PumpUntil({again.client}, [&] { return again.session.connectionOK + again.session.serverFull > 0; }));
  EXPECT_EQ(again.session.serverFull, 1);
  EXPECT_EQ(again.session.connectionOK, 0);
  EXPECT_TRUE(server.Stop());
  EXPECT_NE(TestDir::Read("server.html").find("Try to connect registered client"), std::string::npos);
}

TEST_F(NetPeers, SilentClientIsDroppedAfterTheTimeOut) {
  uint16_t serverPort = FreePort(), clientPort = FreePort();
  UseLoopback(serverPort, clientPort);
  ChildServer server(serverPort, NetGameInfo("Kavel", "levels/mplayer/map_dm"), 1000, "server.html");
  ASSERT_TRUE(server.started());
  TestClient c(clientPort);
  ASSERT_TRUE(c.client->Startup());
  ASSERT_TRUE(c.client->Connect("127.0.0.1"));
  ASSERT_TRUE(PumpUntil({c.client}, [&] { return c.session.connectionOK > 0; }));
  // The client stops answering; the server gives up on it after about a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_TRUE(server.Stop());
  std::string log = TestDir::Read("server.html");
  EXPECT_NE(log.find("Disconnect from [127.0.0.1:" + std::to_string(clientPort) + "]"), std::string::npos);
}

// A networked object with a remote call of its own, and one of another class.
class Mover : public NetworkIDObject {
 public:
  std::vector<RpcMoveArgs> moves;
  std::vector<SystemAddress> senders;
  void Move(RPCParameters* p) {
    BitStream in(p->input, (p->numberOfBitsOfData + 7) / 8, false);
    RpcMoveArgs a;
    if (a.Read(in)) {
      moves.push_back(a);
      senders.push_back(p->sender);
    }
  }
};
class Pickup : public NetworkIDObject {
 public:
  int changes = 0;
  void ChangeState(RPCParameters*) { ++changes; }
};

// A server and a client in this process, connected over loopback.
class Connected : public NetPeers {
 protected:
  void SetUp() override {
    NetPeers::SetUp();
    UseLoopback(FreePort(), FreePort());
    server = new CServer(&serverSession, NetGameInfo("Kavel", "levels/mplayer/map_dm"));
    serverSession.SetNetwork(server);
    ASSERT_TRUE(server->Startup());
    client = new CClient(&clientSession);
    clientSession.SetNetwork(client);
    ASSERT_TRUE(client->Startup());
    ASSERT_TRUE(client->Connect("127.0.0.1"));
    ASSERT_TRUE(PumpUntil({server, client}, [&] { return clientSession.connectionOK > 0; }));
  }
  void TearDown() override {
    clientSession.SetNetwork(nullptr);
    serverSession.SetNetwork(nullptr);
    NetPeers::TearDown();
  }
  void SendFromClient(const BitStream& s) {
    ASSERT_TRUE(client->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, UNASSIGNED_SYSTEM_ADDRESS, true));
  }

  RecordingSession serverSession, clientSession;
  CServer* server = nullptr;
  CClient* client = nullptr;
};

TEST_F(Connected, RemoteCallReachesOnlyTheObjectWithItsNetworkID) {
  NetworkIDManager& serverIds = serverSession.GetNetworkIDManager();
  serverIds.SetIsNetworkIDAuthority(true);
  server->SetNetworkIDManager(&serverIds);
  server->GetRakPeer()->RegisterClassMemberRPC("CMPEntity_Move", &Mover::Move);
  server->GetRakPeer()->RegisterClassMemberRPC("CMPTool_ChangeState", &Pickup::ChangeState);
  Mover a, b;
  Pickup tool;
  a.SetNetworkIDManager(&serverIds);
  b.SetNetworkIDManager(&serverIds);
  tool.SetNetworkIDManager(&serverIds);

  RpcMoveArgs args;
  args.position = Vec3(1, 2, 3);
  args.aimPoint = Vec3(-4, 5.5f, 6);
  args.shotOrigin = Vec3(7, 8, 9);
  args.viewAngle1 = 0.75f;
  args.viewAngle2 = -1.25f;
  BitStream payload;
  args.Write(payload);
  auto call = [&](const char* name, NetworkID id) {
    ASSERT_TRUE(client->RPC(name, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, UNASSIGNED_SYSTEM_ADDRESS,
                            true, nullptr, id, nullptr));
  };
  call("CMPEntity_Move", b.GetNetworkID());
  ASSERT_TRUE(PumpUntil({server, client}, [&] { return !b.moves.empty(); }));
  EXPECT_TRUE(a.moves.empty());
  EXPECT_EQ(b.moves[0].position.y, 2.0f);
  EXPECT_EQ(b.moves[0].aimPoint.y, 5.5f);
  EXPECT_EQ(b.moves[0].viewAngle2, -1.25f);
  EXPECT_EQ(b.senders[0].port, GetNetSettings().clientPort);

  NetworkID unknown;
  unknown.localSystemAddress = 999;
  call("CMPEntity_Move", unknown);
  call("CMPEntity_Fly", a.GetNetworkID());
  call("CMPEntity_Move", tool.GetNetworkID());  // a pick-up is no player
  call("CMPEntity_Move", a.GetNetworkID());     // arrives after the three above
  ASSERT_TRUE(PumpUntil({server, client}, [&] { return !a.moves.empty(); }));
  EXPECT_EQ(b.moves.size(), 1u);
  EXPECT_EQ(tool.changes, 0);
  std::string log = Log();
  EXPECT_NE(log.find("Dropped remote call CMPEntity_Move from [127.0.0.1:" +
                     std::to_string(GetNetSettings().clientPort) + "]: no object with NetworkID 999"),
            std::string::npos);
  EXPECT_NE(log.find("Dropped remote call CMPEntity_Fly"), std::string::npos);
  EXPECT_NE(log.find("names an object of another class"), std::string::npos);
}

TEST_F(Connected, ServerIgnoresServerMessagesAndShortMessagesFromAClient) {
  MsgEntityJoined joined;  // the server's own message
  BitStream s1;
  joined.Write(s1);
  SendFromClient(s1);
  BitStream s2;
  s2.Write((unsigned char)ID_USER_SERVER_SERVER_FULL);
  SendFromClient(s2);
  BitStream s3;  // a transport identifier from a peer
  s3.Write((unsigned char)ID_CONNECTION_LOST);
  SendFromClient(s3);
  BitStream s4;  // a join request that ends inside its second text
  s4.Write((unsigned char)ID_USER_CLIENT_JOIN_REQUEST);
  WriteNetText(s4, "Player");
  s4.Write(int32_t(40));
  s4.Write((unsigned char)'k');
  SendFromClient(s4);
  BitStream s5;  // a join request with a huge text length
  s5.Write((unsigned char)ID_USER_CLIENT_JOIN_REQUEST);
  s5.Write(int32_t(0x7FFFFFFF));
  SendFromClient(s5);

  MsgJoinRequest join;
  join.playerName = "Player";
  join.configKey = "soldier";
  join.position = Vec3(10, 20, 30);
  join.viewAngle1 = 1.5f;
  join.colourIndex = 2;
  join.configIndex = 1;
  BitStream s6;
  join.Write(s6);
  SendFromClient(s6);
  ASSERT_TRUE(PumpUntil({server, client}, [&] { return !serverSession.joins.empty(); }));

  EXPECT_EQ(serverSession.entityJoined, 0);
  EXPECT_EQ(serverSession.serverFull, 0);
  EXPECT_EQ(serverSession.disconnects, 0);
  ASSERT_EQ(serverSession.joins.size(), 1u);
  EXPECT_EQ(serverSession.joins[0].playerName, "Player");
  EXPECT_EQ(serverSession.joins[0].configKey, "soldier");
  EXPECT_EQ(serverSession.joins[0].position.z, 30.0f);
  EXPECT_EQ(serverSession.joins[0].viewAngle1, 1.5f);
  EXPECT_EQ(serverSession.joins[0].colourIndex, 2);
  EXPECT_EQ(serverSession.joins[0].configIndex, 1);
  std::string log = Log();
  EXPECT_NE(log.find("Dropped message with transport identifier 19"), std::string::npos);
  size_t first = log.find("Dropped ID_USER_CLIENT_JOIN_REQUEST");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Dropped ID_USER_CLIENT_JOIN_REQUEST", first + 1), std::string::npos);
}

TEST_F(Connected, ClientRefusesConnectionsOfStrangers) {
  RakPeerInterface stranger;
  SocketDescriptor sd(0, "127.0.0.1");
  ASSERT_TRUE(stranger.Startup(1, 30, &sd, 1));
  ASSERT_TRUE(stranger.Connect("127.0.0.1", GetNetSettings().clientPort, nullptr, 0));
  bool refused = false;
  ASSERT_TRUE(PumpUntil({server, client}, [&] {
    while (Packet* p = stranger.Receive()) {
      if (p->data[0] == ID_NO_FREE_INCOMING_CONNECTIONS) refused = true;
      stranger.DeallocatePacket(p);
    }
    return refused;
  }));
  EXPECT_EQ(client->NumberOfConnections(), 1);
}

TEST_F(Connected, SendToAConnectionBeingClosedReportsFailure) {
  SystemAddress serverAddress;
  ASSERT_TRUE(serverAddress.FromString("127.0.0.1:" + std::to_string(GetNetSettings().serverPort)));
  BitStream s;
  s.Write((unsigned char)ID_USER_RESPAWN_REQUEST);
  s.Write(NetworkID());
  EXPECT_TRUE(client->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
  client->GetRakPeer()->CloseConnection(serverAddress, true);
  // The connection is going: nothing can be sent on it any more.
  EXPECT_FALSE(client->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
  SystemAddress stranger;
  ASSERT_TRUE(stranger.FromString("127.0.0.1:9"));
  EXPECT_FALSE(client->Send(&s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, stranger, false));
}

TEST_F(Connected, OrderlyDisconnectReachesTheServer) {
  ASSERT_EQ(serverSession.GetClientCount(), 1);
  client->GetRakPeer()->Shutdown(300);
  ASSERT_TRUE(PumpUntil({server}, [&] { return serverSession.disconnects > 0; }));
  EXPECT_EQ(serverSession.GetClientCount(), 0);
  EXPECT_NE(Log().find("Disconnect from [127.0.0.1:"), std::string::npos);
}

}  // namespace

// Packet records are handed back and used again: a record that held the
// transport's message and one that held a copied event each come back with
// only their own bytes, whether a few or many are held at once.
TEST(PeerPackets, RecordsUsedAgainCarryOnlyTheirOwnMessage) {
  RakPeerInterface peer;
  SystemAddress from;
  from.FromString("127.0.0.1");
  from.port = 4000;
  for (int held : {1, 3, 300}) {
    std::vector<Packet*> taken;
    for (int i = 0; i < held; ++i) {
      if (i % 2 == 0) {
        unsigned char message[3] = {ID_USER_PACKET_ENUM + 1, (unsigned char)i, (unsigned char)held};
        peer.SimulateReceive(from, message, sizeof message);
      } else {
        peer.SimulateConnectionEvent(from, ID_NEW_INCOMING_CONNECTION);
      }
      Packet* p = peer.Receive();
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(p->length, i % 2 == 0 ? 3u : 1u);
      EXPECT_EQ(p->bitSize, p->length * 8);
      EXPECT_EQ(p->systemAddress, from);
      if (i % 2 == 0) {
        EXPECT_EQ(p->data[1], (unsigned char)i);
        EXPECT_EQ(p->data[2], (unsigned char)held);
        EXPECT_NE(p->transport, nullptr);
      } else {
        EXPECT_EQ(p->data[0], ID_NEW_INCOMING_CONNECTION);
        EXPECT_EQ(p->transport, nullptr);
      }
      taken.push_back(p);
    }
    EXPECT_EQ(peer.Receive(), nullptr);
    for (Packet* p : taken) peer.DeallocatePacket(p);
  }
}

// The packet log is a row of counts per kind of message, not a row per packet.
TEST_F(Connected, PacketLogIsACountPerKindNotARowPerPacket) {
  PacketLogger logger;
  logger.SetPrefix("SERVER> ");
  logger.SetInterval(3600);  // one row at the end
  server->AttachPlugin(&logger);
  MsgMatchFinish m;  // any game message of a few bytes
  BitStream out;
  m.Write(out);
  for (int i = 0; i < 300; ++i) SendFromClient(out);
  const size_t before = Occurrences(Log(), "packets in ");
  EXPECT_TRUE(PumpUntil({server, client}, [&] { return server->PacketsHandled() >= 300; }));
  EXPECT_EQ(Occurrences(Log(), "packets in "), before);  // nothing yet
  logger.Flush();
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "SERVER&gt; packets in "), before + 1);
  EXPECT_NE(log.find("Rcv ID_USER_SERVER_MATCH_FINISH 300 ("), std::string::npos);
  server->GetRakPeer()->DetachPlugin(&logger);
}
