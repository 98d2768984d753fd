// The multiplayer session: its configuration, the match rules, and the
// session's state machine and checks over peers that bind no socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <limits>

#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Network/Session/NetRules.h"
#include "load3d/ZonePortals.h"
#include "tests/TestDir.h"
#include "tests/network/FakeSession.h"
#include "tests/network/NetTestUtil.h"
#include "Control/GameMgr.h"
#include "Interface/Menus.h"
#include "Network/Session/Lobby.h"
#include "tools/PlacedTools.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

using namespace mptest;

struct LogFixture : ::testing::Test {
  TestDir dir;
  void SetUp() override {
    SetLogMgr(new LogMgr("log.html"));
    GameConfig = GameConfigData();
    g_MPLobbySettings = MPLobbySettings();
    g_MPLobbySettings.mapName = "levels/mplayer/arena_dm.txt";
    g_ZonePortals.clear();
    g_PlacedTools.tools.clear();
  }
  void TearDown() override { SetLogMgr(nullptr); }
  static std::string Log() { return TestDir::Read("log.html"); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// ---- configuration ----

using MPConfigTest = LogFixture;

TEST_F(MPConfigTest, PlayerAndWeaponElements) {
  TestDir::Write("mp.xml",
                 "<mpconfig>\n"
                 // a suffixed element name, two suffixed weapon triples and a two-value one
                 " <player_red local=\"red\" network=\"persons/r.per\" bot=\"b\" skin=\"s.dds\""
                 " defaultnetworkweapon=\"rifle\" weaponA=\"0 0 60\" Weapon_b=\"1 2 30\" weapon3=\"4 5\""
                 " activeweapon=\"0 0 60\" skincolored1=\"c1.dds\" SKINCOLORED2=\"c2.dds\"/>\n"
                 // capitals count
                 " <PLAYER local=\"blue\" network=\"persons/b.per\" bot=\"b\" skin=\"s.dds\""
                 " defaultnetworkweapon=\"rifle\" weapon=\"0 0 1\" activeweapon=\"0 0 1\"/>\n"
                 // no active weapon: dropped
                 " <player local=\"green\" network=\"persons/g.per\" bot=\"b\" skin=\"s.dds\""
                 " defaultnetworkweapon=\"rifle\" weapon=\"0 0 1\"/>\n"
                 // a triple holding -1 is no triple: no weapon, dropped
                 " <player local=\"grey\" network=\"persons/g.per\" bot=\"b\" skin=\"s.dds\""
                 " defaultnetworkweapon=\"rifle\" weapon=\"0 -1 1\" activeweapon=\"0 0 1\"/>\n"
                 " <weapon localnum=\"9907\" networknum=\"1\" networkname=\"rifle\" toolmove=\"1 2 3\"/>\n"
                 " <Weapon2 localnum=\"9902\" networknum=\"2\" networkname=\"gun\" toolscale=\"1 2\"/>\n"
                 " <weapon localnum=\"9903\" networkname=\"nonum\"/>\n"
                 " <other local=\"x\"/>\n"
                 "</mpconfig>\n");
  MPConfig c("mp.xml", false);
  ASSERT_EQ(c.Players().size(), 2u);
  const PlayerCfg& red = c.Players()[0];
  EXPECT_EQ(red.local, "red");
  ASSERT_EQ(red.weapons.size(), 2u);
  EXPECT_EQ(red.weapons[1].group, 1);
  EXPECT_EQ(red.weapons[1].entry, 2);
  EXPECT_EQ(red.weapons[1].ammo, 30);
  EXPECT_EQ(red.activeWeapon.ammo, 60);
  EXPECT_EQ(c.Players()[1].local, "blue");
  EXPECT_EQ(c.IndexOfPlayerCfg("blue"), 1);
  EXPECT_EQ(c.GetPlayerCfgByLocal("green"), nullptr);
  EXPECT_EQ(c.GetPlayerCfgByIndex(2), nullptr);
  EXPECT_EQ(c.GetPlayerCfgByIndex(-1), nullptr);

  ASSERT_EQ(c.Weapons().size(), 2u);
  const WeaponCfg* rifle = c.GetWeaponCfgByLocalNum(9907);
  ASSERT_NE(rifle, nullptr);
  EXPECT_FLOAT_EQ(rifle->toolMove[2], 3.0f);
  const WeaponCfg* gun = c.GetWeaponCfgByNetworkName("gun");
  ASSERT_NE(gun, nullptr);
  // No (or a two-value) toolscale keeps 0 in each component.
  for (float v : gun->toolScale) EXPECT_EQ(v, 0.0f);
  for (float v : rifle->toolScale) EXPECT_EQ(v, 0.0f);

  // Two skin colours: colour 3 (and -1) has no texture; the loaded slots answer.
  c.Players()[0].skinColoredTextures = {40, 41};
  EXPECT_EQ(c.GetSkinTexture(0, 1), 41);
  EXPECT_EQ(c.GetSkinTexture(0, 3), -1);
  EXPECT_EQ(c.GetSkinTexture(0, -1), -1);
  EXPECT_EQ(c.GetSkinTexture(5, 0), -1);
}

TEST_F(MPConfigTest, UnreadableFileLeavesNoTypes) {
  MPConfig missing("nothing.xml", false);
  EXPECT_TRUE(missing.Players().empty());
  TestDir::Write("broken.xml", "<mpconfig><player local=");
  MPConfig broken("broken.xml", false);
  EXPECT_TRUE(broken.Players().empty());
  EXPECT_TRUE(broken.Weapons().empty());
}

// ---- rules ----

using NetRulesTest = LogFixture;

CMPEntity* Player(int32_t frags, int32_t configIndex) {
  auto* p = new CMPEntity(nullptr, nullptr, "k", "f");
  p->frags = frags;
  p->configIndex = configIndex;
  return p;
}

TEST_F(NetRulesTest, FinishByTimeAndFrags) {
  struct Case {
    const char* what;
    int32_t mode;
    std::vector<std::pair<int32_t, int32_t>> players;  // frags, configuration index
    int32_t expected;
  } cases[] = {
      {"deathmatch, 10 frags", 0, {{3, 0}, {10, 1}}, FRAGS_OUT},
      {"deathmatch, 9 frags", 0, {{9, 0}, {9, 1}}, NOT_FINISHED},
      {"teams, team 0 sums 10", 1, {{4, 0}, {6, 0}, {9, 1}}, FRAGS_OUT},
      {"teams, 9 and 9", 1, {{9, 0}, {9, 1}, {50, 3}}, NOT_FINISHED},
      {"mode 2 ends by time only", 2, {{50, 0}, {50, 1}}, NOT_FINISHED},
  };
  for (const Case& c : cases) {
    NetRules rules(nullptr);
    rules.SetGameMode(c.mode);
    rules.SetFragLimit(10);
    std::vector<CMPEntity*> players;
    for (auto [frags, index] : c.players) players.push_back(Player(frags, index));
    EXPECT_EQ(rules.CheckFinish(1.0f / 30, players), c.expected) << c.what;
    for (CMPEntity* p : players) delete p;
  }

  // 300 s: not at 300, on the first frame past it and on every later one
  // (logged once).
  NetRules rules(nullptr);
  rules.SetGameMode(2);
  rules.SetMatchTimeLimit(300.0f);
  const std::vector<CMPEntity*> none;
  EXPECT_EQ(rules.CheckFinish(100.0f, none), NOT_FINISHED);
  EXPECT_EQ(rules.CheckFinish(200.0f, none), NOT_FINISHED);
  EXPECT_EQ(rules.GetTimeLeft(), 0.0f);
  EXPECT_EQ(rules.CheckFinish(1.0f / 30, none), TIME_OUT);
  EXPECT_EQ(rules.CheckFinish(1.0f / 30, none), TIME_OUT);
  EXPECT_EQ(rules.CheckFinish(5.0f, none), TIME_OUT);
  EXPECT_EQ(rules.GetTimeLeft(), 0.0f);
  EXPECT_EQ(Count(Log(), "eFinishReason = TIME_OUT"), 1u);
  EXPECT_NE(Log().find("SetMatchTimeLimit [300.000000]"), std::string::npos);
}

TEST_F(NetRulesTest, SpawnPointsByTeam) {
  std::vector<ZonePortal> portals(5);
  portals[0].team = 0, portals[0].position = D3DXVECTOR3(1, 0, 0);
  portals[1].team = 0, portals[1].position = D3DXVECTOR3(2, 0, 0);
  portals[2].team = 0, portals[2].closedB = 1;  // closed: none
  portals[3].team = 7;                          // no such team: none
  portals[4].team = 0, portals[4].closedA = 1;
  NetRules rules(nullptr);
  rules.CollectSpawnPoints(portals);
  ASSERT_EQ(rules.SpawnPoints().size(), 2u);
  // Any-team points are not team 0's.
  EXPECT_EQ(rules.PickSpawnPoint(0), D3DXVECTOR3(0, 0, 0));
  for (int i = 0; i < 10; ++i) {
    const D3DXVECTOR3 at = rules.PickSpawnPoint(2);
    EXPECT_TRUE(at.x == 1 || at.x == 2);
  }
  portals[3].team = 2;  // team 1's
  rules.CollectSpawnPoints(portals);
  EXPECT_EQ(rules.SpawnPoints().size(), 3u);
  EXPECT_EQ(rules.PickSpawnPoint(1), portals[3].position);
}

// The records the rules and the pick-ups read: a zone portal's team byte at
// 1076 and a placed tool's respawn time at 692 of their level records.
TEST(MultiplayerRecords, PortalTeamAndPickUpRespawnSitInTheirRecords) {
  ZonePortal p;
  p.team = 2;
  p.closedB = 1;
  const std::vector<uint8_t> image = EncodeZonePortal(p);
  ASSERT_EQ(image.size(), ZONE_PORTAL_RECORD_SIZE);
  EXPECT_EQ(image[1076], 2);
  EXPECT_EQ(DecodeZonePortal(image.data(), image.size()).team, 2);
  PlacedTool t;
  t.respawn = 10.0f;
  const std::vector<uint8_t> tool = WritePlacedToolRecord(t);
  float stored = 0;
  std::memcpy(&stored, tool.data() + 692, 4);
  EXPECT_EQ(stored, 10.0f);
}

// ---- the session over fake peers ----

struct SessionTest : LogFixture {
  void SetUp() override {
    LogFixture::SetUp();
    WriteSessionFolder();
  }
  const SystemAddress server = Address("10.0.0.1:6000");
  // A client session started that connects to the server.
  void StartConnecting(FakeSession& c) {
    c.StartClient();
    c.InitNetwork();
    c.Connect("10.0.0.1");
  }
};

std::vector<int32_t> States(const FakeSession& s) { return s.StateHistory(); }

TEST_F(SessionTest, ClientConnectsLoadsAndJoins) {
  FakeSession c;
  ASSERT_TRUE(c.StartClient());
  c.InitNetwork();
  ReceivePong(c, server, "Kavel|levels/mplayer/arena_dm.txt|1");
  c.Update(1.0f / 30);
  c.Connect("10.0.0.1");
  c.Rak()->SimulateConnectionEvent(server, ID_CONNECTION_REQUEST_ACCEPTED);
  ReceiveId(c, server, ID_USER_SERVER_SERVER_CONNECTION_OK);
  c.Update(1.0f / 30);  // accepted: 2
  c.Update(1.0f / 30);  // 3
  c.Update(1.0f / 30);  // the level loads (5) and the join request goes (6)
  EXPECT_EQ(c.levelsLoaded, std::vector<std::string>{"levels/mplayer/arena_dm.txt"});
  ASSERT_EQ(c.SentWith(ID_USER_CLIENT_JOIN_REQUEST).size(), 1u);
  MsgEntityJoined joined;
  joined.id.localSystemAddress = 4;
  joined.playerName = "Player (0)";
  joined.configKey = "soldier_b";
  joined.personFile = "../../etc/passwd";  // never used: the local configuration names the person
  Receive(c, server, joined);
  c.Update(1.0f / 30);
  EXPECT_EQ(States(c), (std::vector<int32_t>{1, 4, 2, 3, 5, 6, 8}));
  ASSERT_NE(c.GetLocalEntity(), nullptr);
  EXPECT_EQ(c.GetLocalEntity()->personFile, "persons/mplayer/soldier_b.per");
  EXPECT_EQ(c.GetLocalEntity()->name, "Player (0)");
  EXPECT_TRUE(c.IsControlLocked());

  // Another machine's messages are not taken.
  MsgMatchFinish finish;
  Receive(c, Address("10.0.0.9:6001"), finish);
  c.Update(1.0f / 30);
  EXPECT_EQ(c.GetState(), CMultyplayer::DEAD_WAITING);
  EXPECT_NE(Log().find("not the server"), std::string::npos);
  Receive(c, server, finish);
  c.Update(1.0f / 30);
  EXPECT_EQ(c.GetState(), CMultyplayer::FINISHED);
  // The match ends 5 s later; the server going away meanwhile changes nothing.
  c.Rak()->SimulateConnectionEvent(server, ID_DISCONNECTION_NOTIFICATION);
  for (int i = 0; i < 160 && !c.endRequests; ++i) c.Update(1.0f / 30);
  EXPECT_EQ(c.endRequests, 1);
  EXPECT_EQ(States(c), (std::vector<int32_t>{1, 4, 2, 3, 5, 6, 8, 11}));
}

TEST_F(SessionTest, ClientRefusesLevelsOutsideItsList) {
  for (const char* map : {"levels/mplayer/other_dm.txt", "levels/mplayer/../../secret_dm.txt", "/tmp/x_dm.txt"}) {
    FakeSession c;
    c.StartClient();
    c.InitNetwork();
    ReceivePong(c, server, std::string("Kavel|") + map + "|1");
    c.Update(1.0f / 30);
    c.Connect("10.0.0.1");
    c.Rak()->SimulateConnectionEvent(server, ID_CONNECTION_REQUEST_ACCEPTED);
    ReceiveId(c, server, ID_USER_SERVER_SERVER_CONNECTION_OK);
    for (int i = 0; i < 3; ++i) c.Update(1.0f / 30);
    EXPECT_EQ(c.levelLoads, 0) << map;
    EXPECT_EQ(c.GetState(), CMultyplayer::CONNECTION_LOST) << map;
    EXPECT_NE(Log().find(std::string("Refused level ") + map), std::string::npos) << map;
  }
}

TEST_F(SessionTest, FullServerLeavesTheClientIdle) {
  FakeSession c;
  StartConnecting(c);
  c.Rak()->SimulateConnectionEvent(server, ID_CONNECTION_REQUEST_ACCEPTED);
  ReceiveId(c, server, ID_USER_SERVER_SERVER_FULL);
  c.Update(1.0f / 30);
  EXPECT_EQ(c.GetState(), CMultyplayer::SERVER_FULL);
  ReceiveId(c, server, ID_USER_SERVER_SERVER_CONNECTION_OK);
  for (int i = 0; i < 10; ++i) c.Update(1.0f / 30);
  EXPECT_EQ(States(c), (std::vector<int32_t>{1, 4, 14}));
  EXPECT_EQ(c.levelLoads, 0);
}

// A client session with a real peer on loopback.
class LoopbackClientSession : public FakeSession {
 protected:
  CPeer* MakePeer(bool server) override { return CMultyplayer::MakePeer(server); }
};

// A client pointed at a loopback port where nobody listens is back on the
// lobby's Join page within its connection time-out, with the reason to read;
// so is one whose attempt the transport reports failed or refused.
TEST_F(SessionTest, FailedJoinReturnsToTheLobbyWithinItsTimeOut) {
  const NetSettings keep = GetNetSettings();
  nettest::UseLoopback(nettest::FreePort(), nettest::FreePort());
  GetNetSettings().connectTimeoutMs = 2000;
  const auto inLobby = [] {
    return MenuPageNumber == MENU_PAGE_LOBBY && LobbyPage == 4 && LobbyPageSwitched == 1 &&
           LobbyNotice().find("Can't connect.") == 0;
  };
  const auto leave = [] {
    MenuPageNumber = 1;
    LobbyPage = 2;
    LobbyPageSwitched = 0;
    SetLobbyNotice("");
  };
  {
    leave();
    LoopbackClientSession c;
    ASSERT_TRUE(c.StartClient());
    c.InitNetwork();
    c.Connect("127.0.0.1");
    ASSERT_EQ(c.GetState(), CMultyplayer::CONNECTING);
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (c.GetState() == CMultyplayer::CONNECTING && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto now = std::chrono::steady_clock::now();
      c.Update(std::chrono::duration<float>(now - last).count());
      last = now;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The transport's 2 s, or the session's 2 s more at the latest.
    EXPECT_LT(took, 4.5);
    EXPECT_EQ(c.GetState(), CMultyplayer::STARTED);
    EXPECT_TRUE(inLobby()) << LobbyNotice();
  }
  for (unsigned char event : {ID_CONNECTION_ATTEMPT_FAILED, ID_NO_FREE_INCOMING_CONNECTIONS}) {
    leave();
    FakeSession c;
    StartConnecting(c);
    c.Rak()->SimulateConnectionEvent(server, event);
    c.Update(1.0f / 30);
    EXPECT_EQ(c.GetState(), CMultyplayer::STARTED) << int(event);
    EXPECT_TRUE(inLobby()) << int(event) << " " << LobbyNotice();
  }
  // A full server is said so, 5 s later the search starts again.
  {
    leave();
    FakeSession c;
    StartConnecting(c);
    c.Rak()->SimulateConnectionEvent(server, ID_CONNECTION_REQUEST_ACCEPTED);
    ReceiveId(c, server, ID_USER_SERVER_SERVER_FULL);
    for (int i = 0; i < 200 && !inLobby(); ++i) c.Update(1.0f / 30);
    EXPECT_TRUE(inLobby());
    EXPECT_NE(LobbyNotice().find("Server full"), std::string::npos);
  }
  leave();
  GetNetSettings() = keep;
}

struct ServerTest : SessionTest {
  FakeSession s;
  const SystemAddress a = Address("10.0.0.2:6001"), b = Address("10.0.0.3:6001"), c = Address("10.0.0.4:6001");
  void SetUp() override {
    SessionTest::SetUp();
    PlacedTool level;  // a level pick-up without a definition
    level.position = D3DXVECTOR3(5, 0, 5);
    level.respawn = 10;
    g_PlacedTools.tools = {level};
    StartServer(s);
  }
  void Admit(const SystemAddress& who) { s.Rak()->SimulateConnectionEvent(who, ID_NEW_INCOMING_CONNECTION); }
  CMPEntity* PlayerOf(const SystemAddress& who) { return s.GetObjectsManager()->FindBySystemAddress(who); }
};

TEST_F(ServerTest, PlayersJoinWithUniqueNames) {
  EXPECT_EQ(States(s), (std::vector<int32_t>{1, 3, 8}));
  ASSERT_EQ(s.GetEntityCount(), 1);
  EXPECT_EQ(s.GetLocalEntity()->name, "Player");
  ASSERT_EQ(s.GetObjectsManager()->Tools().size(), 1u);
  EXPECT_EQ(s.GetObjectsManager()->Tools()[0]->respawnTime, 10.0f);
  for (const SystemAddress& who : {a, b}) {
    Admit(who);
    Receive(s, who, JoinRequest(""));
  }
  s.Update(1.0f / 30);
  ASSERT_EQ(s.GetEntityCount(), 3);
  EXPECT_EQ(PlayerOf(a)->name, "Player (0)");
  EXPECT_EQ(PlayerOf(b)->name, "Player (1)");
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_SERVER_CONNECTION_OK).size(), 2u);
  // Each join: 77 to the joiner, 78 for every player to all, 83 for the pick-up to the joiner.
  ASSERT_EQ(s.SentWith(ID_USER_SERVER_ENTITY_JOINED).size(), 2u);
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_ENTITY_JOINED)[1]->to, b);
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_ENTITY_CREATED).size(), 2u + 3u);
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_TOOL_CREATED).size(), 2u);
  // The person comes from the local configuration; an unknown type is refused.
  EXPECT_EQ(PlayerOf(a)->personFile, "persons/mplayer/soldier_a.per");
  Admit(c);
  Receive(s, c, JoinRequest("Eve", "invented"));
  s.Update(1.0f / 30);
  EXPECT_EQ(PlayerOf(c), nullptr);
  EXPECT_NE(Log().find("unknown player type [invented]"), std::string::npos);
  // A player who leaves is announced and removed.
  s.Rak()->SimulateConnectionEvent(a, ID_CONNECTION_LOST);
  s.Update(1.0f / 30);
  EXPECT_EQ(PlayerOf(a), nullptr);
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_ENTITY_REMOVED).size(), 1u);
}

TEST_F(ServerTest, ForgedMessagesAreDroppedAndLogged) {
  Admit(a);
  Admit(b);
  Receive(s, a, JoinRequest("Ann"));
  Receive(s, b, JoinRequest("Bob"));
  s.Update(1.0f / 30);
  ASSERT_EQ(s.GetEntityCount(), 3);
  const size_t created = s.SentWith(ID_USER_SERVER_ENTITY_CREATED).size();

  // 76 twice from one address, 76 from an address never admitted, 76 at an endless place.
  Receive(s, a, JoinRequest("Ann again"));
  Receive(s, c, JoinRequest("Carl"));
  MsgJoinRequest nan = JoinRequest("Nan");
  nan.position.x = std::numeric_limits<float>::infinity();
  const SystemAddress e = Address("10.0.0.6:6001");  // (c's joins are logged once, as not admitted)
  Admit(e);
  Receive(s, e, nan);
  // 80 for another player's respawn.
  MsgNetworkIdOnly respawn;
  respawn.messageId = ID_USER_RESPAWN_REQUEST;
  respawn.id = PlayerOf(b)->GetNetworkID();
  Receive(s, a, respawn);
  // 84 for a level pick-up.
  MsgNetworkIdOnly removed;
  removed.messageId = ID_USER_SERVER_TOOL_REMOVED;
  removed.id = s.GetObjectsManager()->Tools()[0]->GetNetworkID();
  Receive(s, a, removed);
  // 85 twice in one life (tool 9905 is weapon 5), and one of a tool without a definition.
  if (ToolRecords.empty()) ToolRecords.emplace_back();
  ToolDesc five;
  five.toolId = 5;
  five.loaded = true;
  five.setU8(tool::PrimaryUsesAmmo, 1);
  five.setI32(tool::PrimaryAmmoType, 2);
  ToolRecords.push_back(five);
  ToolIndex[5] = int32_t(ToolRecords.size() - 1);
  const auto keepCapacity = g_WeaponSlots.capacity;
  g_WeaponSlots.capacity[2] = 200;
  MsgDropWeapon drop;
  drop.toolId = 9905;
  drop.ammo = 12;
  drop.position = Vec3(7, 0, 7);
  Receive(s, b, drop);  // Bob is not dead
  s.Update(1.0f / 30);
  // A player's own death call (the killer itself).
  const auto die = [&](const SystemAddress& who) {
    RpcDieArgs died;
    died.killer = PlayerOf(who)->GetNetworkID();
    BitStream dieArgs;
    died.Write(dieArgs);
    ReceiveCall(s, who, "CMPEntity_Die", PlayerOf(who)->GetNetworkID(), dieArgs);
  };
  die(a);
  Receive(s, a, drop);
  Receive(s, a, drop);
  s.Update(1.0f / 30);

  EXPECT_EQ(s.GetEntityCount(), 3);
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_ENTITY_CREATED).size(), created);
  EXPECT_TRUE(s.Calls("CMPEntity_Respawn").empty());
  const auto& tools = s.GetObjectsManager()->Tools();
  ASSERT_EQ(tools.size(), 2u);  // the level pick-up stays; one dropped weapon
  EXPECT_TRUE(tools[1]->dropped);
  EXPECT_EQ(tools[1]->toolId, 5);
  EXPECT_EQ(tools[1]->ammo, 12);
  const std::string log = Log();
  EXPECT_NE(log.find("the address has a player already"), std::string::npos);
  EXPECT_NE(log.find("not an admitted client"), std::string::npos);
  EXPECT_NE(log.find("not a finite position"), std::string::npos);
  EXPECT_NE(log.find("is not the sender's"), std::string::npos);
  EXPECT_NE(log.find("a level pick-up is not removed"), std::string::npos);
  EXPECT_NE(log.find("a second drop in one life"), std::string::npos);
  EXPECT_NE(log.find("is not dead"), std::string::npos);

  // The owner's own respawn goes reliably; a new life may drop again; a dropped
  // pick-up taken is removed everywhere.
  respawn.id = PlayerOf(a)->GetNetworkID();
  Receive(s, a, respawn);
  s.Update(1.0f / 30);
  die(a);
  Receive(s, a, drop);
  removed.id = tools[1]->GetNetworkID();
  Receive(s, a, removed);
  s.Update(1.0f / 30);
  ASSERT_EQ(s.Calls("CMPEntity_Respawn").size(), 1u);
  EXPECT_EQ(s.Calls("CMPEntity_Respawn")[0]->reliability, RELIABLE_ORDERED);
  EXPECT_EQ(PlayerOf(a)->GetLifeState(), CMPEntity::DEAD);
  EXPECT_EQ(s.GetObjectsManager()->Tools().size(), 2u);  // one removed, one more dropped
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_TOOL_REMOVED).size(), 1u);

  // A weapon without a definition is no pick-up.
  respawn.id = PlayerOf(b)->GetNetworkID();
  Receive(s, b, respawn);
  s.Update(1.0f / 30);
  die(b);
  drop.toolId = 9906;
  const int32_t refused = s.RefusedCount();
  Receive(s, b, drop);
  s.Update(1.0f / 30);
  EXPECT_EQ(s.GetObjectsManager()->Tools().size(), 2u);
  EXPECT_EQ(s.RefusedCount(), refused + 1);
  ToolIndex[5] = 0;
  g_WeaponSlots.capacity = keepCapacity;
}

// Remote calls by kind: moves and state from the player's own machine only,
// damage from any player, respawns from the server alone, nothing from a
// stranger.
TEST_F(ServerTest, RemoteCallsAreCheckedByKind) {
  Admit(a);
  Admit(b);
  Receive(s, a, JoinRequest("Ann"));
  Receive(s, b, JoinRequest("Bob"));
  s.Update(1.0f / 30);
  const NetworkID annId = PlayerOf(a)->GetNetworkID(), bobId = PlayerOf(b)->GetNetworkID();
  struct Case {
    const char* name;
    SystemAddress from;
    NetworkID target;
    bool taken;
  } cases[] = {
      {"CMPEntity_Move", a, annId, true},        {"CMPEntity_Move", a, bobId, false},
      {"CMPEntity_Die", b, annId, false},        {"CMPEntity_ToolEated", b, bobId, true},
      {"CMPEntity_Damage", a, bobId, true},      {"CMPEntity_KineticDamage", b, annId, true},
      {"CMPEntity_Respawn", a, annId, false},    {"CMPEntity_Move", c, annId, false},
  };
  for (const Case& k : cases) {
    const size_t before = Count(Log(), "Dropped remote call");
    BitStream args;
    if (std::string(k.name) == "CMPEntity_Damage") {
      RpcDamageArgs hit;  // the sender's own player hits
      hit.hp = -1;
      hit.attacker = PlayerOf(k.from)->GetNetworkID();
      hit.Write(args);
    } else if (std::string(k.name) == "CMPEntity_ToolEated") {
      RpcToolEatedArgs().Write(args);
    } else {
      RpcMoveArgs().Write(args);
    }
    ReceiveCall(s, k.from, k.name, k.target, args);
    s.Update(1.0f / 30);
    EXPECT_EQ(Count(Log(), "Dropped remote call") == before, k.taken) << k.name << " from " << k.from.ToString();
  }
}

TEST_F(SessionTest, ClientTakesRemoteCallsFromItsServerOnly) {
  FakeSession c;
  c.StartClient();
  c.InitNetwork();
  ReceivePong(c, server, "Kavel|levels/mplayer/arena_dm.txt|1");
  c.Update(1.0f / 30);
  c.Connect("10.0.0.1");
  c.Rak()->SimulateConnectionEvent(server, ID_CONNECTION_REQUEST_ACCEPTED);
  ReceiveId(c, server, ID_USER_SERVER_SERVER_CONNECTION_OK);
  for (int i = 0; i < 3; ++i) c.Update(1.0f / 30);
  MsgEntityJoined joined;
  joined.id.localSystemAddress = 4;
  joined.configKey = "soldier_a";
  Receive(c, server, joined);
  c.Update(1.0f / 30);
  ASSERT_NE(c.GetLocalEntity(), nullptr);
  BitStream args;
  RpcRespawnArgs().Write(args);
  ReceiveCall(c, Address("10.0.0.7:6001"), "CMPEntity_Respawn", joined.id, args);
  c.Update(1.0f / 30);
  EXPECT_EQ(Count(Log(), "Dropped remote call CMPEntity_Respawn"), 1u);
  ReceiveCall(c, server, "CMPEntity_Respawn", joined.id, args);
  c.Update(1.0f / 30);
  EXPECT_EQ(Count(Log(), "Dropped remote call CMPEntity_Respawn"), 1u);
}

// The finish is reported on every frame from the first (message 87 each time,
// for a client that joins late or misses one), logged once, and the session
// closes 5 s later.
TEST_F(ServerTest, MatchFinishRepeatsUntilTheSessionClosesFiveSecondsLater) {
  g_MPLobbySettings.timeLimitMinutes = 1;
  FakeSession timed;
  StartServer(timed);
  int frames = 0;
  while (timed.GetState() != CMultyplayer::FINISHED && frames < 2000) {
    timed.Update(1.0f / 30);
    ++frames;
  }
  EXPECT_EQ(timed.GetState(), CMultyplayer::FINISHED);
  EXPECT_GE(frames, 1800);
  for (int i = 0; i < 200 && !timed.endRequests; ++i) timed.Update(1.0f / 30);
  EXPECT_EQ(timed.endRequests, 1);
  // About 5 s of frames at 30 a second, each with its finish.
  EXPECT_GE(timed.SentWith(ID_USER_SERVER_MATCH_FINISH).size(), 140u);
  EXPECT_EQ(timed.FinishCount(), int32_t(timed.SentWith(ID_USER_SERVER_MATCH_FINISH).size()));
  EXPECT_EQ(Count(Log(), "eFinishReason = TIME_OUT"), 1u);
  EXPECT_EQ(Count(Log(), "switch ( eFinishReason )"), 1u);
  EXPECT_EQ(timed.SentWith(ID_USER_SERVER_MATCH_FINISH)[0]->reliability, RELIABLE);
  // A time update and statistics went out every second.
  EXPECT_GE(timed.SentWith(ID_USER_SERVER_TIME_UPDATE).size(), 60u);
}

// A lobby index past the player types plays type 0; a player announced with a
// type this machine does not know is kept without a person.
TEST_F(SessionTest, UnknownPlayerTypesFallBackOrGoWithoutAPerson) {
  g_MPLobbySettings.configIndex = 9;
  FakeSession s;
  StartServer(s);
  ASSERT_NE(s.GetLocalEntity(), nullptr);
  EXPECT_EQ(s.GetLocalEntity()->configKey, "soldier_a");
  EXPECT_NE(Log().find("Player type 9 is not configured: type 0 plays"), std::string::npos);

  g_MPLobbySettings.configIndex = 1;
  FakeSession c;
  c.StartClient();
  c.InitNetwork();
  ReceivePong(c, server, "Kavel|levels/mplayer/arena_dm.txt|1");
  c.Update(1.0f / 30);
  c.Connect("10.0.0.1");
  c.Rak()->SimulateConnectionEvent(server, ID_CONNECTION_REQUEST_ACCEPTED);
  ReceiveId(c, server, ID_USER_SERVER_SERVER_CONNECTION_OK);
  for (int i = 0; i < 3; ++i) c.Update(1.0f / 30);
  EXPECT_EQ(c.SentWith(ID_USER_CLIENT_JOIN_REQUEST).size(), 1u);
  MsgEntityCreated other;
  other.id.localSystemAddress = 9;
  other.playerName = "Zed";
  other.configKey = "martian";
  other.personFile = "persons/elsewhere.per";
  Receive(c, server, other);
  c.Update(1.0f / 30);
  CMPEntity* zed = c.GetObjectsManager()->FindByName("Zed");
  ASSERT_NE(zed, nullptr);
  EXPECT_EQ(zed->entity, nullptr);
  EXPECT_EQ(zed->personFile, "");
  EXPECT_TRUE(zed->IsAlive());
}

TEST_F(ServerTest, SecondLevelLoadStartsANewRegistry) {
  NetworkObjectsManager* first = s.GetObjectsManager();
  s.OnLoadLevel();
  EXPECT_NE(s.GetObjectsManager(), first);
  EXPECT_EQ(s.GetEntityCount(), 1);
  EXPECT_EQ(s.GetObjectsManager()->Tools().size(), 1u);
}

}  // namespace
