#pragma once
// The multiplayer session: one object owned by the game (g_Game.multiplayer,
// null outside multiplayer). It owns the peer (server or client), the registry
// of networked players and pick-ups, the match rules (server), the
// configuration and the network identifiers, and drives a small state machine
// each frame: connecting, loading the level, joining, playing, dying and
// respawning, and the end of the match.
//
// Peers are checked: a server takes the game's messages only from admitted
// clients (one player per address), moves and state only from the owner of
// the object, a client takes messages only from its server; positions and
// times that are not finite numbers are refused. A client loads only a level
// of its own "levels/mplayer" list, and person files come from the local
// configuration, never from the wire.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "Network/NetSession.h"

class CEntity;
class CMPEntity;
class MPConfig;
class NetRules;
class NetworkObjectsManager;
struct MPScreenState;

// What the lobby collects for a session. The player's name is
// GameConfig.playerName ("Player" when empty), the server's name
// GameConfig.gameName.
struct MPLobbySettings {
  uint8_t configIndex = 0;
  int32_t colourIndex = 0;
  uint8_t gameMode = 0;  // 0 deathmatch, 1 team deathmatch
  int32_t timeLimitMinutes = 10;
  int32_t fragLimit = 100;
  std::string mapName;        // "levels/mplayer/..._dm.txt"
  std::string serverAddress;  // the chosen server ("a.b.c.d")
};
extern MPLobbySettings g_MPLobbySettings;

// The longest player name: the lobby's field; the server cuts longer names
// before it adds a " (N)" suffix to a taken one.
constexpr size_t kMaxPlayerNameLength = 19;

// The player's name for the wire: GameConfig.playerName, "Player" when empty.
std::string LobbyPlayerName();

class CMultyplayer : public NetSession {
 public:
  enum State : int32_t {
    NOT_STARTED = 0, STARTED = 1, ACCEPTED = 2, LOAD_LEVEL = 3, CONNECTING = 4, JOIN_PENDING = 5, PLAYING = 6,
    DEAD_COUNTDOWN = 7, DEAD_WAITING = 8, RESPAWN_REQUESTED = 9, RESPAWNED = 10, FINISHED = 11,
    CONNECTION_LOST = 13, SERVER_FULL = 14
  };
  // The placeholder model of remote players.
  static constexpr const char* PLACEHOLDER_MODEL = "MODELS/PERSON/mplayer/Teapot.msh";
  static constexpr const char* LEVEL_FOLDER = "levels/mplayer";

  CMultyplayer();
  ~CMultyplayer() override;

  bool StartServer();
  bool StartClient();
  void InitNetwork();
  // Client in state 1: connects to the server's address (state 4 whatever the result).
  void Connect(const std::string& address);
  void SelectServer(const std::string& address) override;
  // The level loader's last step.
  void OnLoadLevel();
  void Update(float dt);

  CMPEntity* GetLocalEntity() const;
  bool IsControlLocked() const { return m_State == DEAD_WAITING || m_State == FINISHED; }
  int GetEntityCount() const;
  void AddMessage(const std::string& text);
  // The session's screen texts, clock, statistics and exit menu, drawn once a
  // frame (Network/Session/MPScreens.cpp).
  void UpdateUI(float dt);
  // The player types' rows of the lobby and the screens' fonts (from InitNetwork).
  void InitUI();
  // The connecting text and its dots (state 4, and the lobby while connecting).
  void DrawConnecting(float dt);
  MPScreenState* Screens() const { return m_pScreens.get(); }
  // The lobby's Join page, which starts a new search (and so a new session).
  void ReturnToLobbySearch();
  // A connection attempt that failed, was refused or had no answer in time:
  // the lobby's Join page with the reason under the server list.
  void FailConnection(const std::string& why);
  void EnsureMenuTextures();
  void RespawnLocal(CMPEntity* player);
  void SendTimeUpdate();

  // A team match: the server's rules say team deathmatch; a client, which has
  // no rules, knows it by its level's name ("_tdm", as the lobby's line does).
  bool IsTeamMatch();
  int32_t GetState() const { return m_State; }
  void SetState(int32_t state);
  NetworkObjectsManager* GetObjectsManager() const { return m_pNetObjectsMgr.get(); }
  NetRules* GetRules() const { return m_pRules.get(); }
  MPConfig* GetConfig() const { return m_pConfig.get(); }
  const NetworkID& GetLocalNetworkID() const { return m_LocalNetworkID; }
  float GetTimeLeft() const { return m_TimeLeft; }
  int32_t GetPlaceholderModel() const { return m_PlaceholderModel; }
  // Every state entered, in order (a state entered twice in a row once).
  const std::vector<int32_t>& StateHistory() const { return m_StateHistory; }
  // Match finishes sent (server) or received (client).
  int32_t FinishCount() const { return m_FinishCount; }
  // Whether a name is a level file of this machine's multiplayer list.
  static bool InOwnLevelList(const std::string& name);

 protected:
  void HandleDisconnect(const SystemAddress& address) override;
  void HandleConnectionFailed(const SystemAddress& address, const std::string& why) override;
  void HandleJoinRequest(const MsgJoinRequest& msg, const SystemAddress& from) override;
  void HandleEntityJoined(const MsgEntityJoined& msg, const SystemAddress& from) override;
  void HandleEntityCreated(const MsgEntityCreated& msg, const SystemAddress& from) override;
  void HandleEntityRemoved(const MsgNetworkIdOnly& msg, const SystemAddress& from) override;
  void HandleRespawnRequest(const MsgNetworkIdOnly& msg, const SystemAddress& from) override;
  void HandleToolCreated(const MsgToolCreated& msg, const SystemAddress& from) override;
  void HandleToolRemoved(const MsgNetworkIdOnly& msg, const SystemAddress& from) override;
  void HandleDropWeapon(const MsgDropWeapon& msg, const SystemAddress& from) override;
  void HandleMatchStats(const MsgMatchStats& msg, const SystemAddress& from) override;
  void HandleMatchFinish(const MsgMatchFinish& msg, const SystemAddress& from) override;
  void HandleServerFull(const SystemAddress& from) override;
  void HandleConnectionOK(const SystemAddress& from) override;
  void HandleTimeUpdate(const MsgTimeUpdate& msg, const SystemAddress& from) override;
  void HandleCreateProjectile(const MsgCreateProjectile& msg, const SystemAddress& from) override;
  void HandleProjectileExplosion(const MsgProjectileExplosion& msg, const SystemAddress& from) override;

  // The peer of a start (tests put their own in).
  virtual CPeer* MakePeer(bool server);
  // The world the session works in (tests put their own in).
  // The network level: true when loaded (the loader calls OnLoadLevel).
  virtual bool LoadNetworkLevel(const std::string& file);
  // The hero at a random zone portal (false: the level has none).
  virtual bool PlaceHeroAtRandomPortal();
  virtual CEntity* HeroEntity() const;
  virtual Vec3 HeroPosition() const;
  virtual float HeroViewAngle() const;
  // A remote player's person and entity at a place (null: no person made).
  virtual CEntity* CreateNetworkPerson(const std::string& personFile, const Vec3& position, float yaw);
  virtual bool FirePressed() const;
  // A remote player's shot launched here from its person: the projectile slot (-1: none).
  virtual int32_t LaunchNetworkShot(const MsgCreateProjectile& msg, int32_t person);
  // The end of the session: the game's end-session flag.
  virtual void RequestEnd();

 public:
  // Whether a remote call from `sender` to `player` may run here (by the call's kind).
  bool AcceptCall(const CMPEntity& player, const char* name, const SystemAddress& sender) const;
  bool AcceptToolCall(const SystemAddress& sender) const;

  // A remote call to the object `target` on every other machine (the server's
  // relays reach every client, the first sender included).
  void CallRemote(const char* name, const BitStream& args, PacketPriority priority, PacketReliability reliability,
                  const NetworkID& target);
  // A message of the game to every other machine (HIGH_PRIORITY, RELIABLE_ORDERED).
  void SendToAll(const BitStream& out);
  // The local player's reports (clients only; the server sends every player's
  // with the registry's frame) and its weapon choice by tool id.
  void SendMove();
  void SendAction();
  void SendChangeWeapon(int32_t toolId);
  // Message 85 for a player that died here: its weapon and ammunition where it fell.
  void DropWeaponOf(CMPEntity& player);
  // The local player died (state 7, the killed camera) or came back (state 10).
  void OnLocalDeath();
  void OnLocalRespawn();
  // The local player's view, fire button and aim point (tests put their own in).
  virtual float LocalViewYaw() const;
  virtual float LocalViewPitch() const;
  virtual bool FireHeld() const;
  virtual Vec3 LocalAimPoint() const;
  Vec3 LocalHeroPosition() const { return HeroPosition(); }
  CEntity* LocalHeroEntity() const { return HeroEntity(); }

 private:
  void RegisterCalls();
  bool FromServer(const SystemAddress& from, unsigned char id) const;
  bool FromAdmittedClient(const SystemAddress& from, unsigned char id) const;
  void Refuse(unsigned char id, const SystemAddress& from, const std::string& why) const;
  int32_t NextGroup(const std::string& key);
  void InitMatchRules();
  void SendFinish(int32_t reason);
  void SendRespawnCall(CMPEntity& player, const Vec3& at);
  int32_t TeamOf(const CMPEntity& player) const;
  void Send(const BitStream& out, PacketPriority priority, PacketReliability reliability,
            const SystemAddress& to, bool broadcast);

  int32_t m_State = NOT_STARTED;
  std::unique_ptr<NetRules> m_pRules;
  std::unique_ptr<NetworkObjectsManager> m_pNetObjectsMgr;
  NetworkID m_LocalNetworkID;
  std::string m_LocalConfigKey;
  std::string m_LocalPersonFile;
  int32_t m_PlaceholderModel = -1;
  std::unique_ptr<MPConfig> m_pConfig;
  float m_DeadCountdown = 5.0f;
  float m_StatsTimer = 1.0f;
  float m_TimeUpdateTimer = 1.0f;
  float m_FinishCountdown = 5.0f;
  float m_ConnectCountdown = 0;
  float m_TimeLeft = 0;
  int32_t m_FreeForAllCounter = 0;
  int32_t m_NameCounter = 0;
  SystemAddress m_ServerAddress = UNASSIGNED_SYSTEM_ADDRESS;
  std::vector<int32_t> m_StateHistory;
  int32_t m_FinishCount = 0;
  std::unique_ptr<MPScreenState> m_pScreens;
};

// The game's session start, as the lobby makes it: any session is destroyed,
// a new one becomes g_Game.multiplayer and starts as server or client (the game
// keeps it either way). True when the start succeeded.
bool CreateMultyplayerServer();
bool CreateMultyplayerClient();

// Fills g_App.network.
void WireMultiplayerServices();
