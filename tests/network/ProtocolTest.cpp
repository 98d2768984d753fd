// The discovery description, the network-id registry and the message names.
#include <gtest/gtest.h>

#include "Misc/LogMgr.h"
#include "Network/MessageIdentifiers.h"
#include "Network/NetSession.h"
#include "Network/NetworkIDManager.h"
#include "Network/NetworkMisk.h"
#include "tests/TestDir.h"

namespace {

TEST(NetGameInfo, DiscoveryTextNeedsExactlyThreeParts) {
  struct Case {
    const char* text;
    bool valid;
    const char* id;
    const char* map;
    int count;
  } cases[] = {
      {"Kavel|levels/mplayer/map_dm|3", true, "Kavel", "levels/mplayer/map_dm", 3},
      {"a|b", false, "", "", 0},
      {"a|b|c|d", false, "", "", 0},
      {"", false, "", "", 0},
      {"Kavel|x_tdm|many", true, "Kavel", "x_tdm", 0},
      {"Kavel|x_tdm|", true, "Kavel", "x_tdm", 0},
  };
  // A wrong number of parts leaves every field empty and the count 0. A bad count alone does not
  // invalidate the text: "Kavel|x_tdm|many" keeps its id and map and reports 0 players.
  for (const auto& c : cases) {
    NetGameInfo info = NetGameInfo::FromText(c.text);
    EXPECT_EQ(info.IsValid(), c.valid) << c.text;
    EXPECT_EQ(info.GetGameId(), c.id) << c.text;
    EXPECT_EQ(info.GetMapName(), c.map) << c.text;
    EXPECT_EQ(info.GetPlayerCount(), c.count) << c.text;
  }
}

TEST(NetGameInfo, TextAndDisplayLine) {
  NetGameInfo info("Kavel", "levels/mplayer/Map_DM");
  info.SetPlayerCount(1);
  EXPECT_EQ(info.ToText(), "Kavel|levels/mplayer/Map_DM|1");
  EXPECT_EQ(NetGameInfo::FromText(info.ToText()).GetMapName(), "levels/mplayer/Map_DM");

  struct Case {
    const char* map;
    int count;
    const char* display;
  } cases[] = {
      {"levels/mplayer/Map_DM", 1, "map DM 1"},
      {"levels/mplayer/arena_tdm", 5, "arena TDM 5"},
      {"a/Big_Hall_dm_tdm", 0, "big_hall_dm TDM 0"},
      {"plain", 2, "plain  2"},
  };
  // The display line drops the folders, lowercases the name and uppercases what follows the last
  // underscore, so "a/Big_Hall_dm_tdm" gives "big_hall_dm TDM 0". With no underscore the mode is
  // empty but its separator stays, hence the two spaces in "plain  2".
  for (const auto& c : cases) {
    NetGameInfo i("Kavel", c.map);
    i.SetPlayerCount(c.count);
    EXPECT_EQ(i.GetDisplayText(), c.display) << c.map;
  }

  // A description needs both texts.
  EXPECT_FALSE(NetGameInfo("", "map").IsValid());
  // A missing map discards the id as well, so an invalid description never comes out half filled.
  EXPECT_EQ(NetGameInfo("Kavel", "").GetGameId(), "");
}

// Two empty classes are enough here: the typed lookup must tell them apart by class alone.
class Thing : public NetworkIDObject {};
class OtherThing : public NetworkIDObject {};

TEST(NetworkIDManager, AuthorityAssignsAndOthersFollow) {
  TestDir dir;
  SetLogMgr(new LogMgr("log.html"));
  NetworkIDManager server;
  // Authority is set before any object is attached, since the identifiers are expected as soon as
  // SetNetworkIDManager returns.
  server.SetIsNetworkIDAuthority(true);
  Thing a, b;
  OtherThing c;
  a.SetNetworkIDManager(&server);
  b.SetNetworkIDManager(&server);
  c.SetNetworkIDManager(&server);
  EXPECT_NE(a.GetNetworkID(), UNASSIGNED_NETWORK_ID);
  EXPECT_NE(a.GetNetworkID(), b.GetNetworkID());
  EXPECT_NE(b.GetNetworkID(), c.GetNetworkID());
  EXPECT_EQ(server.GET_BASE_OBJECT_FROM_ID(b.GetNetworkID()), &b);
  EXPECT_EQ(server.GET_OBJECT_FROM_ID<Thing>(c.GetNetworkID()), nullptr);  // another class
  EXPECT_EQ(server.GET_OBJECT_FROM_ID<OtherThing>(c.GetNetworkID()), &c);

  // A client takes the identifiers the server gave; one identifier, one object.
  NetworkIDManager client;
  Thing a2, b2;
  a2.SetNetworkIDManager(&client);
  b2.SetNetworkIDManager(&client);
  EXPECT_EQ(a2.GetNetworkID(), UNASSIGNED_NETWORK_ID);
  EXPECT_TRUE(a2.SetNetworkID(a.GetNetworkID()));
  EXPECT_FALSE(b2.SetNetworkID(a.GetNetworkID()));
  EXPECT_EQ(client.GET_BASE_OBJECT_FROM_ID(a.GetNetworkID()), &a2);
  EXPECT_NE(TestDir::Read("log.html").find("is already in use"), std::string::npos);

  // The identifier is copied out because the object is destroyed at the end of the inner scope.
  // Destruction must unregister it, which leaves a, b and c as the 3 objects counted.
  NetworkID goneId;
  {
    Thing gone;
    gone.SetNetworkIDManager(&server);
    goneId = gone.GetNetworkID();
    EXPECT_EQ(server.GET_BASE_OBJECT_FROM_ID(goneId), &gone);
  }
  EXPECT_EQ(server.GET_BASE_OBJECT_FROM_ID(goneId), nullptr);
  EXPECT_EQ(server.GetObjectCount(), 3u);
  delete g_LogMgr;
}

// The numbers are written out so that inserting or reordering a message fails here; 94 is the end
// marker right after the last game message, 93.
TEST(MessageIdentifiers, NamesOfTheGameMessages) {
  EXPECT_STREQ(GetMessageIdentifierName(76), "ID_USER_CLIENT_JOIN_REQUEST");
  EXPECT_STREQ(GetMessageIdentifierName(93), "ID_PROJECTILE_EXPLOSION");
  EXPECT_STREQ(GetMessageIdentifierName(94), "ID_USER_PACKET_ENUM_MAX");
  EXPECT_STREQ(GetMessageIdentifierName(19), "ID_CONNECTION_LOST");
}

TEST(NetSession, ClientAddressesAndPacketLog) {
  TestDir dir;
  SetLogMgr(new LogMgr("log.html"));
  NetSession session;
  // The addresses differ only in port, so two clients on one host must count as two.
  SystemAddress a, b;
  ASSERT_TRUE(a.FromString("127.0.0.1:7000"));
  ASSERT_TRUE(b.FromString("127.0.0.1:7001"));
  EXPECT_TRUE(session.AddClientAddress(a));
  EXPECT_FALSE(session.AddClientAddress(a));
  EXPECT_TRUE(session.AddClientAddress(b));
  EXPECT_EQ(session.GetClientCount(), 2);
  EXPECT_TRUE(session.RemoveClientAddress(a));
  EXPECT_FALSE(session.RemoveClientAddress(a));
  EXPECT_EQ(session.GetClientCount(), 1);

  session.LogPacket(ID_USER_SERVER_ENTITY_JOINED);
  session.LogPacket(ID_USER_SERVER_MATCH_STATS);  // per-second traffic: not logged
  session.LogPacket(ID_PONG);
  // The file is read while the log manager still exists, so entries have to reach the disk without
  // waiting for its destruction.
  std::string log = TestDir::Read("log.html");
  EXPECT_NE(log.find("CLIENT : ID_USER_SERVER_ENTITY_JOINED"), std::string::npos);
  EXPECT_EQ(log.find("ID_USER_SERVER_MATCH_STATS"), std::string::npos);
  EXPECT_EQ(log.find("ID_PONG"), std::string::npos);
  delete g_LogMgr;
}

}  // namespace
