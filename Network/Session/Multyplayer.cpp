/*
 * Runs one multiplayer session, as server or client, from the first connection to the return to
 * the lobby. Update is driven once a frame and moves m_State through connecting, level load,
 * joining, death, respawn and the finish, then updates the network, the players' registry, the
 * rules and the screens. The Handle methods check a message's sender and contents before they
 * change the registry or the state; the Send methods pack the local player's changes for the other
 * machines. The server makes players, picks spawn points and ends the match.
 * WireMultiplayerServices offers all this to the rest of the game through g_App.
 */
#include "Network/Session/Multyplayer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Boxes/Profiler/profilerManager.h"
#include "Control/GameMgr.h"
#include "Combat/Projectiles.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Hero/HeroController.h"
#include "Hero/HeroScripts.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroActionBlock.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Network/Client.h"
#include "Network/Server.h"
#include "Network/Session/Lobby.h"
#include "Network/Session/MPConfig.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/MPScreens.h"
#include "Network/Session/MPTool.h"
#include "Network/Session/NetRules.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "PhysX/RayCast.h"
#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Platform/MsRand.h"
#include "Misc/HeroRecords.h"
#include "load3d/LoadLevel.h"
#include "load3d/ZonePortals.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "tools/WeaponSlots.h"

// The choices for the next match: map, mode, limits, player type and colour. They live outside the
// session, so they survive its deletion; OnLoadLevel may set configIndex back to 0.
MPLobbySettings g_MPLobbySettings;

namespace {

bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// The handler is a template argument, so each remote call gets its own plain member function to
// register, with the sender check built in. The call is dropped without a session or when
// AcceptCall says no. That check compares the name the call arrived under, so the names in
// RegisterCalls and AcceptCall must agree.
template <void (CMPEntity::*Handler)(RPCParameters*)>
void CMPEntity::Gate(RPCParameters* p) {
  if (session && session->AcceptCall(*this, p->functionName, p->sender)) (this->*Handler)(p);
}

std::string LobbyPlayerName() {
  // strnlen stops at the end of the fixed-size field, so a name that fills it without a
  // terminating zero is not read past its end.
  const std::string name(GameConfig.playerName, strnlen(GameConfig.playerName, sizeof GameConfig.playerName));
  return name.empty() ? "Player" : name;
}

CMultyplayer::CMultyplayer() {
  m_PlaceholderModel = LoadMeshSlotEx(PLACEHOLDER_MODEL, 1);
  if (m_PlaceholderModel < 0)
    LOG_MSG(3, std::string("The placeholder model ") + PLACEHOLDER_MODEL + " was not loaded: remote players stay unplaced");
  LOG_MSG(2, "Multyplayer create");
}

CMultyplayer::~CMultyplayer() {
  LOG_MSG(2, "Multyplayer destroy");
  // The screens hold Escape off the front-end menu while a session runs; a
  // session that ends any way (the match over, the connection lost) lets it go.
  if (m_pScreens) heroscript::DisableMenuEscape(false);
  // The network goes first, while the rules, the configuration and the registry still exist. The
  // registry's players were given a pointer to this session, so the registry is released here,
  // before the session's own memory goes.
  SetNetwork(nullptr);
  m_pRules.reset();
  m_pConfig.reset();
  m_pNetObjectsMgr.reset();
  LOG_MSG(2, "Multyplayer destroy End");
}

void CMultyplayer::SetState(int32_t state) {
  // The history records changes, not repeats; the test for an empty history lets the first call
  // through even if it sets the value m_State already has. Places that assign m_State directly
  // leave no entry.
  if (state != m_State || m_StateHistory.empty()) m_StateHistory.push_back(state);
  m_State = state;
}

// The calls are registered after Startup has succeeded, on the peer that was just started. On
// failure the peer is dropped again and the state says NOT_STARTED. After success the server's
// next Update turns STARTED into LOAD_LEVEL without waiting for anyone.
bool CMultyplayer::StartServer() {
  SetNetwork(MakePeer(true));
  if (!m_pNetwork->Startup()) {
    SetNetwork(nullptr);
    SetState(NOT_STARTED);
    return false;
  }
  SetState(STARTED);
  RegisterCalls();
  return true;
}

// Unlike the server, a client stays in STARTED after this until Connect is called.
bool CMultyplayer::StartClient() {
  SetNetwork(MakePeer(false));
  if (!m_pNetwork->Startup()) {
    SetNetwork(nullptr);
    SetState(NOT_STARTED);
    return false;
  }
  SetState(STARTED);
  RegisterCalls();
  return true;
}

CPeer* CMultyplayer::MakePeer(bool server) {
  // These names just fill the server's information until InitNetwork puts in the configured game
  // name and the chosen map.
  if (server) return new CServer(this, NetGameInfo("test game v1", "test map v1"));
  return new CClient(this);
}

// The strings travel between machines, so both ends must register the same names, and CallRemote
// must use them letter for letter.
void CMultyplayer::RegisterCalls() {
  RakPeerInterface* peer = m_pNetwork->GetRakPeer();
  using C = CMPEntity;
  peer->RegisterClassMemberRPC("CMPEntity_Respawn", &C::Gate<&CMPEntity::Respawn>);
  peer->RegisterClassMemberRPC("CMPEntity_Move", &C::Gate<&CMPEntity::Move>);
  peer->RegisterClassMemberRPC("CMPEntity_Action", &C::Gate<&CMPEntity::Action>);
  peer->RegisterClassMemberRPC("CMPEntity_Damage", &C::Gate<&CMPEntity::Damage>);
  peer->RegisterClassMemberRPC("CMPEntity_Die", &C::Gate<&CMPEntity::Die>);
  peer->RegisterClassMemberRPC("CMPEntity_ChangeWeapon", &C::Gate<&CMPEntity::ChangeWeapon>);
  peer->RegisterClassMemberRPC("CMPEntity_ToolEated", &C::Gate<&CMPEntity::ToolEated>);
  peer->RegisterClassMemberRPC("CMPEntity_KineticDamage", &C::Gate<&CMPEntity::KineticDamage>);
  peer->RegisterClassMemberRPC("CMPEntity_AsphyxiateEvent", &C::Gate<&CMPEntity::AsphyxiateEvent>);
  peer->RegisterClassMemberRPC("CMPEntity_AsphyxiateCancelEvent", &C::Gate<&CMPEntity::AsphyxiateCancelEvent>);
  peer->RegisterClassMemberRPC("CMPEntity_FlashSpeedActive", &C::Gate<&CMPEntity::FlashSpeedActive>);
  peer->RegisterClassMemberRPC("CMPTool_ChangeState", &CMPTool::ChangeStateGate);
}

void CMultyplayer::InitNetwork() {
  if (!m_pNetwork) return;
  SetState(STARTED);
  if (IsServer()) {
    std::string gameName(GameConfig.gameName, strnlen(GameConfig.gameName, sizeof GameConfig.gameName));
    // A "|" would split the discovery answer and hide the server from every search.
    for (char& c : gameName)
      if (c == '|') c = '_';
    NetGameInfo info(gameName, g_MPLobbySettings.mapName);
    if (info.IsValid()) static_cast<CServer*>(m_pNetwork)->SetGameInfo(info);
    // The server alone hands out network identifiers. A client takes them from messages through
    // SetNetworkID; if both sides numbered objects, one number could mean two different players.
    GetNetworkIDManager().SetIsNetworkIDAuthority(true);
    GetPacketLogger().SetPrefix("SERVER> ");
  } else {
    GetNetworkIDManager().SetIsNetworkIDAuthority(false);
    GetPacketLogger().SetPrefix("CLIENT> ");
  }
  GetPacketLogger().SetSuffix("");
  m_pNetwork->SetNetworkIDManager(&GetNetworkIDManager());
  m_pNetwork->AttachPlugin(&GetPacketLogger());
  m_pConfig = std::make_unique<MPConfig>(MP_CONFIG_FILE);
  LOG_MSG(2, "MPConfig: " + std::to_string(m_pConfig->Players().size()) + " player types, " +
                 std::to_string(m_pConfig->Weapons().size()) + " weapons");
  InitUI();
}

// Does nothing on a server or outside STARTED, so a second call during an attempt is ignored. The
// countdown is the transport's time-out in seconds plus two: 10000 ms gives 12.0 s. Update counts
// it down and calls FailConnection below 0.
void CMultyplayer::Connect(const std::string& address) {
  if (!m_pNetwork || IsServer() || m_State != STARTED) return;
  LOG_MSG(2, "m_pNetwork->Connect");
  m_pNetwork->Connect(address.c_str());
  SetState(CONNECTING);
  // The transport gives up after its own time-out (ID_CONNECTION_ATTEMPT_FAILED);
  // the session waits a little longer, for an attempt that never started too.
  m_ConnectCountdown = float(GetNetSettings().connectTimeoutMs) / 1000.0f + 2.0f;
}

void CMultyplayer::SelectServer(const std::string& address) {
  if (IsServer() || m_State != CONNECTING) return;
  SystemAddress a;
  // FromServer and AcceptCall compare senders with this address. Until it is set they refuse every
  // server message, and text that does not parse leaves it unchanged.
  if (a.FromString(address)) m_ServerAddress = a;
  NetSession::SelectServer(address);
}

// A client loads the level the server names only if it is one of its own multiplayer levels. The
// name must equal, whatever its case, the folder plus a file in it whose name holds "_dm.txt" or
// "_tdm.txt". With "Arena_DM.txt" in LEVEL_FOLDER, that folder plus "/arena_dm.txt" passes, while
// "/arena.txt" fails even if such a file exists. A folder that cannot be opened gives an empty
// list, so false.
bool CMultyplayer::InOwnLevelList(const std::string& name) {
  namespace fs = std::filesystem;
  if (name.empty() || name.find("..") != std::string::npos) return false;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(LEVEL_FOLDER, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string file = e.path().filename().string();
    const std::string lower = Lower(file);
    if (lower.find("_dm.txt") == std::string::npos && lower.find("_tdm.txt") == std::string::npos) continue;
    if (Lower(std::string(LEVEL_FOLDER) + "/" + file) == Lower(name)) return true;
  }
  return false;
}

// ---- the world ----

bool CMultyplayer::LoadNetworkLevel(const std::string& file) { return LoadLevel(file, 0); }

CEntity* CMultyplayer::HeroEntity() const {
  const CEntityManager* m = GetEntityManager();
  return m ? m->GetPlayer() : nullptr;
}

Vec3 CMultyplayer::HeroPosition() const {
  const Person* hero = GetPerson(MainHeroIndex);
  return hero ? hero->position : Vec3(0, 0, 0);
}

float CMultyplayer::HeroViewAngle() const { return g_ViewAngles.yaw; }

bool CMultyplayer::PlaceHeroAtRandomPortal() {
  // Also keeps the modulo below from dividing by zero.
  if (g_ZonePortals.empty()) return false;
  const ZonePortal& p = g_ZonePortals[size_t(ms_rand()) % g_ZonePortals.size()];
  PlaceHero(p.position, p.yaw);
  const Vec3 at(p.position.x, p.position.y, p.position.z);
  // The person's record and the entity are set to the same point as the hero. HeroPosition reads
  // the record, and a client sends that value in its join request.
  if (Person* hero = GetPerson(MainHeroIndex)) hero->position = at;
  if (CEntity* e = HeroEntity()) SetEntityPosition(e, at);
  return true;
}

// Makes the person at the origin, has the entity manager rebuild the entity for its index, and
// then moves the entity to its place. It returns null when a step fails; the callers still make a
// player, but without a body, so code that uses a player's entity must test it.
CEntity* CMultyplayer::CreateNetworkPerson(const std::string& personFile, const Vec3& position, float yaw) {
  const int32_t index = CreatePerson(personFile.c_str(), D3DXVECTOR3(0, 0, 0), 0, 1, 0);
  CEntityManager* manager = GetEntityManager();
  if (index < 0 || !manager) {
    LOG_MSG(3, "The network person [" + personFile + "] was not made");
    return nullptr;
  }
  manager->RecreateEntity(index);
  CEntity* e = manager->GetEntity(index);
  if (!e) return nullptr;
  SetEntityPosition(e, position);
  if (Person* p = GetPerson(index)) p->yaw = yaw;
  return e;
}

bool CMultyplayer::FirePressed() const {
  return CallService(g_App.app.actionPressed, 6) && CallService(g_App.app.actionDown, 6);
}

void CMultyplayer::RequestEnd() { g_Game.restartRequest = 1; }

// ---- level load ----

void CMultyplayer::OnLoadLevel() {
  LOG_MSG(2, "OnLoadLevel");
  if (!m_pNetwork) return;
  LOG_MSG(2, "LoadColoredTextures");
  if (m_pConfig) m_pConfig->LoadColoredTextures();
  LOG_MSG(2, "prerespawn");
  MenuPageNumber = 0;
  if (!PlaceHeroAtRandomPortal()) LOG_MSG(3, "The network level has no zone portal: the hero stays where it is");
  LOG_MSG(2, "NEW NetworkObjectsManager");
  // A second level load in one session starts a new registry; the old one's
  // persons went with the old level.
  if (m_pNetObjectsMgr) m_pNetObjectsMgr->ForgetWorld();
  m_pNetObjectsMgr = std::make_unique<NetworkObjectsManager>(this);
  // The old identifier belongs to the old registry. With it cleared, GetLocalEntity finds no
  // player until the server makes its own below or a client receives HandleEntityJoined.
  m_LocalNetworkID = UNASSIGNED_NETWORK_ID;
  LOG_MSG(2, "m_pConfig->GetPlayerCfgByIndex");
  const PlayerCfg* cfg = m_pConfig ? m_pConfig->GetPlayerCfgByIndex(g_MPLobbySettings.configIndex) : nullptr;
  if (!cfg && m_pConfig) {
    LOG_MSG(3, "Player type " + std::to_string(g_MPLobbySettings.configIndex) + " is not configured: type 0 plays");
    // The replaced index is written back to the lobby settings, because the join request and the
    // own player's configIndex read it from there. If type 0 is missing too, cfg stays null and
    // both names are empty.
    g_MPLobbySettings.configIndex = 0;
    cfg = m_pConfig->GetPlayerCfgByIndex(0);
  }
  m_LocalConfigKey = cfg ? cfg->local : std::string();
  m_LocalPersonFile = cfg ? cfg->network : std::string();
  if (IsServer()) {
    m_pRules = std::make_unique<NetRules>(this);
    m_pRules->CollectSpawnPoints();
    InitMatchRules();
    m_State = PLAYING;  // for the own player's making; the frame sees state 8
    if (m_pNetObjectsMgr->Players().empty()) {
      if (!cfg) {
        LOG_MSG(3, "No player type is configured: the server plays without a networked player");
      } else {
        const int32_t group = NextGroup(m_LocalConfigKey);
        auto* own = new CMPEntity(HeroEntity(), this, m_LocalConfigKey, m_LocalPersonFile);
        // The manager must be set before GetNetworkID is asked, since it is what numbers the
        // player. The result becomes m_LocalNetworkID, the key by which GetLocalEntity finds this
        // player.
        own->SetNetworkIDManager(&GetNetworkIDManager());
        own->name = LobbyPlayerName();
        // The local player has no remote address, so a lookup by a client's address does not find
        // it.
        own->systemAddress = UNASSIGNED_SYSTEM_ADDRESS;
        own->group = group;
        if (own->entity) own->entity->hostilityGroup = group;
        own->configIndex = g_MPLobbySettings.configIndex;
        own->weaponNetworkName = cfg->defaultNetworkWeapon;
        m_LocalNetworkID = own->GetNetworkID();
        m_pNetObjectsMgr->AddEntity(own);
        own->ChangeSkin(g_MPLobbySettings.colourIndex);
      }
    }
    m_pNetObjectsMgr->CreateLevelTools();
    // The server's own player starts like a dead one: it waits for the fire action and then gets
    // its first spawn point from RespawnLocal. A client reaches the same state once the server has
    // answered its join request.
    SetState(DEAD_WAITING);
  } else {
    SetState(JOIN_PENDING);
    MenuPageNumber = 0;
  }
}

void CMultyplayer::InitMatchRules() {
  LOG_MSG(1, "InitMatchRules");
  m_pRules->SetGameMode(g_MPLobbySettings.gameMode);
  // The lobby counts in minutes, the rules in seconds: 10 becomes 600.0.
  m_pRules->SetMatchTimeLimit(float(g_MPLobbySettings.timeLimitMinutes * 60));
  m_pRules->SetFragLimit(g_MPLobbySettings.fragLimit);
}

// In mode 1 players of one type share a group, the type's index. In mode 0 each call gives a new
// number, so no two players share one; a player who leaves and joins again gets another. Other
// modes give -1.
int32_t CMultyplayer::NextGroup(const std::string& key) {
  if (g_MPLobbySettings.gameMode == 1) return m_pConfig ? m_pConfig->IndexOfPlayerCfg(key) : -1;
  if (g_MPLobbySettings.gameMode == 0) return m_FreeForAllCounter++;
  return -1;
}

// ---- per frame ----

void CMultyplayer::Update(float dt) {
  // The state steps come first, and several of them return early, which leaves the network
  // untouched for that frame. CONNECTING falls through to the network update unless its time is
  // up, since the server's answer has to come in there.
  ProfileSample sample("CMultyplayer::Update");
  if (!m_pNetwork) return;
  if (m_State == STARTED && IsServer()) {
    SetState(LOAD_LEVEL);
    return;
  }
  if (m_State == SERVER_FULL) {
    // The refusal shows for 5 s, then the lobby searches again.
    UpdateUI(dt);
    m_FinishCountdown -= dt;
    if (m_FinishCountdown < 0) {
      // The countdown is shared with FINISHED and CONNECTION_LOST, so it is set back to 5 s for
      // its next use.
      m_FinishCountdown = 5.0f;
      SetLobbyNotice("Can't connect. Server full.");
      ReturnToLobbySearch();
    }
    return;
  }
  if (m_State == ACCEPTED) {
    SetState(LOAD_LEVEL);
    return;
  }
  if (m_State == CONNECTING) {
    m_ConnectCountdown -= dt;
    if (m_ConnectCountdown < 0) {
      FailConnection("The server did not answer.");
      return;
    }
  }
  // While the game information is not valid yet, the state stays LOAD_LEVEL and the next frame
  // tries again. After a load it is OnLoadLevel that moves the state on, to DEAD_WAITING on the
  // server and JOIN_PENDING on a client.
  if (m_State == LOAD_LEVEL) {
    const NetGameInfo info = m_pNetwork->GetInfo();
    MenuPageNumber = 1;
    if (info.IsValid()) {
      if (m_pConfig) {
        // The menu's skin and avatar textures go before the level comes in; EnsureMenuTextures
        // loads them again when the menu opens.
        m_pConfig->ReleaseSkinTextures();
        m_pConfig->ReleaseAvatarTextures();
      }
      // The server's map is its own lobby choice, while a client got the name from another
      // machine, so just the client looks it up in its level list.
      if (!IsServer() && !InOwnLevelList(info.GetMapName())) {
        LOG_MSG(1, "Refused level " + info.GetMapName());
        SetState(CONNECTION_LOST);
      } else {
        LOG_MSG(1, "LoadLevel");
        DeleteNetMenu();  // the lobby's textures go before the level's load
        if (!LoadNetworkLevel(info.GetMapName())) {
          LOG_MSG(1, "The network level " + info.GetMapName() + " did not load");
          SetState(CONNECTION_LOST);
        }
      }
    }
  }
  if (m_State == DEAD_COUNTDOWN) {
    m_DeadCountdown -= dt;
    if (m_DeadCountdown < 0) {
      SetState(DEAD_WAITING);
      // Set back now so that the next death counts down from the full 5 s.
      m_DeadCountdown = 5.0f;
      return;
    }
  }
  if (m_State == DEAD_WAITING && FirePressed()) {
    // The state must change before RespawnLocal. On the server that call sets RESPAWNED straight
    // away, which a later assignment would overwrite; on a client OnLocalRespawn moves on only
    // from RESPAWN_REQUESTED.
    SetState(RESPAWN_REQUESTED);
    RespawnLocal(GetLocalEntity());
    return;
  }
  // Dead, waiting or respawning: the hero does not strike.
  if (m_State == DEAD_COUNTDOWN || m_State == DEAD_WAITING || m_State == RESPAWN_REQUESTED) HeroActionBlockCounter = 15;
  if (m_State == JOIN_PENDING && !IsServer()) {
    MsgJoinRequest m;
    m.playerName = LobbyPlayerName();
    m.configKey = m_LocalConfigKey;
    m.position = HeroPosition();
    m.viewAngle1 = HeroViewAngle();
    m.colourIndex = g_MPLobbySettings.colourIndex;
    m.configIndex = g_MPLobbySettings.configIndex;
    BitStream out;
    m.Write(out);
    Send(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
    // Leaving JOIN_PENDING at once makes the request go out a single time. The answer,
    // HandleEntityJoined, later sets DEAD_WAITING.
    SetState(PLAYING);
  }
  if (m_State == FINISHED || m_State == CONNECTION_LOST) {
    m_FinishCountdown -= dt;
    if (m_FinishCountdown < 0) {
      m_FinishCountdown = 5.0f;
      RequestEnd();
      // Leaving the finished state also keeps RequestEnd from being repeated on later frames. The
      // direct assignment bypasses m_StateHistory.
      m_State = PLAYING;  // until the game deletes the session at its next update
    }
  }
  m_pNetwork->Update(dt);
  // Tested again after the network's own update, because the server part below uses the pointer
  // once more.
  if (!m_pNetwork) return;
  if (m_pNetObjectsMgr) m_pNetObjectsMgr->Update(dt);
  if (m_pRules) {
    const int32_t reason = m_pRules->CheckFinish(dt);
    if (reason == TIME_OUT || reason == FRAGS_OUT) {
      // The count is 0 before the first SendFinish, so the log gets one line even if the rules
      // report the finish on several frames.
      if (m_FinishCount == 0) LOG_MSG(1, "switch ( eFinishReason )");
      SendFinish(reason);
      SetState(FINISHED);
    }
  }
  UpdateUI(dt);
  if (IsServer()) {
    // Both timers restart at 1.0 and do not carry the overshoot, so the gap between sends is one
    // second plus up to a frame.
    m_StatsTimer -= dt;
    if (m_StatsTimer < 0) {
      m_StatsTimer = 1.0f;
      if (m_pNetObjectsMgr) m_pNetObjectsMgr->BroadcastStats();
    }
    m_TimeUpdateTimer -= dt;
    if (m_TimeUpdateTimer < 0) {
      m_TimeUpdateTimer = 1.0f;
      SendTimeUpdate();
    }
    CServer* server = static_cast<CServer*>(m_pNetwork);
    NetGameInfo info = server->GetInfo();
    if (info.IsValid()) {
      // The count includes the server's own player. It is written every frame, so joins and
      // departures need no extra step to appear in the game information.
      info.SetPlayerCount(GetEntityCount());
      server->SetGameInfo(info);
    }
  }
}

void CMultyplayer::SendFinish(int32_t reason) {
  MsgMatchFinish m;
  m.reason = reason;
  BitStream out;
  m.Write(out);
  Send(out, HIGH_PRIORITY, RELIABLE, UNASSIGNED_SYSTEM_ADDRESS, true);
  ++m_FinishCount;
}

void CMultyplayer::SendTimeUpdate() {
  if (!m_pRules) return;
  MsgTimeUpdate m;
  m.timeLeft = m_pRules->GetTimeLeft();
  BitStream out;
  m.Write(out);
  // A lost update does no harm, because the next one, about a second later, carries the whole
  // remaining time again. The finish message above has no successor to rely on and goes reliably.
  Send(out, LOW_PRIORITY, UNRELIABLE, UNASSIGNED_SYSTEM_ADDRESS, true);
}

// With broadcast true the address names a system to leave out, so the unassigned address leaves
// out nobody; from a client such a send goes to its one connection, the server. With broadcast
// false the address is the sole receiver.
void CMultyplayer::Send(const BitStream& out, PacketPriority priority, PacketReliability reliability,
                        const SystemAddress& to, bool broadcast) {
  SendStream(out, priority, reliability, to, broadcast);
}

// Null before the level is loaded and before the join is answered, so callers have to test the
// result.
CMPEntity* CMultyplayer::GetLocalEntity() const {
  return m_pNetObjectsMgr ? m_pNetObjectsMgr->FindByNetworkID(m_LocalNetworkID) : nullptr;
}

int CMultyplayer::GetEntityCount() const { return m_pNetObjectsMgr ? int(m_pNetObjectsMgr->Players().size()) : 0; }

void CMultyplayer::EnsureMenuTextures() {
  if (!m_pConfig) return;
  m_pConfig->LoadSkinTextures();
  m_pConfig->LoadAvatarTextures();
}

// The value chooses among the spawn points in PickSpawnPoint. In mode 1 it is the player's type;
// in the other modes every player gets 2, whatever its type.
int32_t CMultyplayer::TeamOf(const CMPEntity& player) const {
  return g_MPLobbySettings.gameMode == 1 ? player.configIndex : 2;
}

void CMultyplayer::SendRespawnCall(CMPEntity& player, const Vec3& at) {
  RpcRespawnArgs a;
  a.position = at;
  BitStream out;
  a.Write(out);
  // Reliable for every player: a lost call would leave a client waiting for ever.
  m_pNetwork->RPC("CMPEntity_Respawn", &out, HIGH_PRIORITY, RELIABLE_ORDERED, 0, UNASSIGNED_SYSTEM_ADDRESS, true,
                  nullptr, player.GetNetworkID(), nullptr);
}

// The server picks a point, revives its player and tells the others in one go. A client merely
// asks and stays in RESPAWN_REQUESTED until the server's CMPEntity_Respawn call arrives, so the
// place is the server's choice in both cases. Without rules the spawn point is the origin.
void CMultyplayer::RespawnLocal(CMPEntity* player) {
  if (!player || !m_pNetwork) return;
  if (IsServer()) {
    const D3DXVECTOR3 spawn = m_pRules ? m_pRules->PickSpawnPoint(TeamOf(*player)) : D3DXVECTOR3(0, 0, 0);
    const Vec3 at(spawn.x, spawn.y, spawn.z);
    player->DoRespawn(at);
    SendRespawnCall(*player, at);
    SetState(RESPAWNED);
  } else {
    MsgNetworkIdOnly m;
    m.messageId = ID_USER_RESPAWN_REQUEST;
    m.id = player->GetNetworkID();
    BitStream out;
    m.Write(out);
    Send(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
  }
}

// ---- checks ----

void CMultyplayer::Refuse(unsigned char id, const SystemAddress& from, const std::string& why) const {
  RefuseOnce(GetMessageIdentifierName(id), from, why);
}

bool CMultyplayer::FromServer(const SystemAddress& from, unsigned char id) const {
  if (IsServer()) {
    Refuse(id, from, "a server's message");
    return false;
  }
  // The first test matters before a server is selected: an unassigned sender would otherwise equal
  // the unassigned m_ServerAddress and pass.
  if (m_ServerAddress == UNASSIGNED_SYSTEM_ADDRESS || from != m_ServerAddress) {
    Refuse(id, from, "not the server");
    return false;
  }
  return true;
}

bool CMultyplayer::FromAdmittedClient(const SystemAddress& from, unsigned char id) const {
  if (!IsServer()) {
    Refuse(id, from, "a client's message");
    return false;
  }
  if (!IsAdmitted(from)) {
    Refuse(id, from, "not an admitted client");
    return false;
  }
  return true;
}

// Decides whether a remote call may run on a player. A client takes calls from its server alone,
// for any player. The server needs an admitted sender who already has a player, and then goes by
// the call's name.
bool CMultyplayer::AcceptCall(const CMPEntity& player, const char* name, const SystemAddress& sender) const {
  const std::string call = name ? name : "";
  if (!IsServer()) {
    if (m_ServerAddress != UNASSIGNED_SYSTEM_ADDRESS && sender == m_ServerAddress) return true;
    RefuseOnce("remote call " + call, sender, "not the server");
    return false;
  }
  const CMPEntity* caller = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindBySystemAddress(sender) : nullptr;
  if (!IsAdmitted(sender) || !caller) {
    RefuseOnce("remote call " + call, sender, "no player of an admitted client");
    return false;
  }
  // Damage, pushes and choking come from any player (the damage handler checks
  // the attacker is the sender's own); respawns from the server alone;
  // everything else from the player's own machine.
  if (call == "CMPEntity_Damage" || call == "CMPEntity_KineticDamage" || call == "CMPEntity_AsphyxiateEvent" ||
      call == "CMPEntity_AsphyxiateCancelEvent")
    return true;
  // If A's machine sends CMPEntity_Move for A, player and caller are the same object and the call
  // passes. Sent for B they differ and it is refused. CMPEntity_Respawn is refused from each
  // client, even for its own player.
  if (call != "CMPEntity_Respawn" && &player == caller) return true;
  RefuseOnce("remote call " + call, sender, "the player " + player.name + " is not the sender's");
  return false;
}

// A pick-up belongs to no player, so on the server any admitted client with a player may report a
// change. What the change may be is checked afterwards in CMPTool::ChangeState.
bool CMultyplayer::AcceptToolCall(const SystemAddress& sender) const {
  bool ok = false;
  if (!IsServer()) ok = m_ServerAddress != UNASSIGNED_SYSTEM_ADDRESS && sender == m_ServerAddress;
  else ok = IsAdmitted(sender) && m_pNetObjectsMgr && m_pNetObjectsMgr->FindBySystemAddress(sender);
  if (!ok) RefuseOnce("remote call CMPTool_ChangeState", sender, "not a player's machine");
  return ok;
}

// ---- the players' calls ----

void CMultyplayer::CallRemote(const char* name, const BitStream& args, PacketPriority priority,
                              PacketReliability reliability, const NetworkID& target) {
  if (!m_pNetwork) return;
  m_pNetwork->RPC(name, &args, priority, reliability, 0, UNASSIGNED_SYSTEM_ADDRESS, true, nullptr, target, nullptr);
}

void CMultyplayer::SendMove() {
  CMPEntity* own = GetLocalEntity();
  if (IsServer() || !own) return;
  // Other machines would place the player by these numbers, so a pose with a NaN or an infinity is
  // held back. The static flag limits the log to one line per run instead of one per call.
  if (!own->PoseIsFinite()) {
    static bool told = false;
    if (!told) LOG_MSG(3, "The player's pose is not a finite number: its moves are not sent");
    told = true;
    return;
  }
  BitStream out;
  own->WriteMove().Write(out);
  // Sent unreliably because the next move replaces this one; a repeated old pose would arrive too
  // late to be of use.
  CallRemote("CMPEntity_Move", out, LOW_PRIORITY, UNRELIABLE, own->GetNetworkID());
}

void CMultyplayer::SendAction() {
  CMPEntity* own = GetLocalEntity();
  if (IsServer() || !own) return;
  BitStream out;
  own->WriteAction().Write(out);
  // Reliable: a one-shot flag (a shot, a death) must not be lost.
  CallRemote("CMPEntity_Action", out, HIGH_PRIORITY, RELIABLE_ORDERED, own->GetNetworkID());
}

void CMultyplayer::SendChangeWeapon(int32_t toolId) {
  CMPEntity* own = GetLocalEntity();
  const WeaponCfg* w = m_pConfig ? m_pConfig->GetWeaponCfgByLocalNum(toolId) : nullptr;
  // A weapon without an entry in the configuration has no network name, so the change is not
  // announced and the old name stays.
  if (!own || !w) return;
  own->weaponNetworkName = w->networkName;
  RpcChangeWeaponArgs a;
  a.weaponName = w->networkName;
  a.toolNumber = w->networkNum;
  BitStream out;
  a.Write(out);
  CallRemote("CMPEntity_ChangeWeapon", out, HIGH_PRIORITY, RELIABLE, own->GetNetworkID());
}

// Offers the local player's held weapon as a pick-up. On the server it goes straight to the
// registry; a client sends a request that ends in HandleDropWeapon. The empty hand or an invalid
// slot leaves no tool number, and nothing is dropped.
void CMultyplayer::DropWeaponOf(CMPEntity& player) {
  if (!player.local || !m_pNetwork) return;
  MsgDropWeapon m;
  // The indexes are checked before the casts: a negative one would turn into a huge size_t and
  // read outside the slot table.
  if (ValidSlotIndex(player.weaponGroup, player.weaponEntry)) {
    const WeaponSlot& slot = g_WeaponSlots.current.slots[size_t(player.weaponGroup)][size_t(player.weaponEntry)];
    m.toolId = slot.toolId;
    // The pick-up carries all the rounds together: 60 in reserve and 12 in the magazine make 72.
    m.ammo = slot.primaryReserve + slot.primaryMagazine;
  }
  if (m.toolId <= 0) return;
  // The weapon lies 5 units above the first thing a ray straight down from 50
  // units above the player meets (within 1000 m), else where the player was.
  m.position = player.position;
  NxRaycastHit hit;
  // The ray's length is in game units, 100 to the metre, but the hit comes back in metres. A floor
  // hit at y = 1.2 becomes 120, and the weapon lies at 125.
  if (RayCastClosest(player.position + Vec3(0, 50, 0), Vec3(0, -1, 0), 100000.0f, hit, 3u, NX_ALL_SHAPES))
    m.position = Vec3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z) * 100.0f + Vec3(0, 5, 0);
  if (IsServer()) {
    if (m_pNetObjectsMgr && player.TakeDropOfThisLife())
      m_pNetObjectsMgr->OnDropWeapon(m, player.GetNetworkID(), UNASSIGNED_SYSTEM_ADDRESS);
    return;
  }
  BitStream out;
  m.Write(out);
  Send(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
}

void CMultyplayer::SendToAll(const BitStream& out) {
  Send(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
}

// The death camera starts 170 units above the hero's position. The state then runs from
// DEAD_COUNTDOWN to DEAD_WAITING in Update, and on to the respawn when fire is pressed.
void CMultyplayer::OnLocalDeath() {
  const Vec3 eye = HeroPosition() + Vec3(0, 170, 0);
  D3DXMATRIX at;
  D3DXMatrixTranslation(&at, eye.x, eye.y, eye.z);
  CallService(g_App.hero.createKilledCamera, at);
  SetState(DEAD_COUNTDOWN);
}

void CMultyplayer::OnLocalRespawn() {
  CallService(g_App.hero.releaseKilledCamera);
  // A respawn that arrives in another state, say after the match has finished, must not overwrite
  // that state.
  if (m_State == RESPAWN_REQUESTED) SetState(RESPAWNED);
}

float CMultyplayer::LocalViewYaw() const { return g_ViewAngles.viewYaw; }
float CMultyplayer::LocalViewPitch() const { return g_ViewAngles.viewPitch; }
bool CMultyplayer::FireHeld() const { return CallService(g_App.app.actionDown, int(HERO_ACTION_FIRE)); }

Vec3 CMultyplayer::LocalAimPoint() const {
  // Five metres from the camera towards what it looks at: along its view, or
  // towards the first thing a ray along the view meets within 100 m. With the
  // ray casts switched off there is no aim point: the origin.
  if (RayCastsOff()) return Vec3(0, 0, 0);
  const Vec3 eye(g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z);
  Vec3 dir = Vec3(g_Camera.target.x, g_Camera.target.y, g_Camera.target.z) - eye;
  // When eye and target coincide there is no direction, and the division below would give numbers
  // that are not finite.
  if (dir.Length() <= 0) return eye;
  dir = dir * (1.0f / dir.Length());
  NxRaycastHit hit;
  if (RayCastClosest(eye, dir, 10000.0f, hit, 0xFEDFFEFFu, NX_ALL_SHAPES)) {
    const Vec3 to = Vec3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z) * 100.0f - eye;
    if (to.Length() > 0) dir = to * (1.0f / to.Length());
  }
  return eye + dir * 500.0f;
}

// ---- messages ----

void CMultyplayer::HandleDisconnect(const SystemAddress& address) {
  if (!IsServer()) {
    // A match that has finished ends on its own clock.
    if (m_State != FINISHED) SetState(CONNECTION_LOST);
    return;
  }
  if (address == UNASSIGNED_SYSTEM_ADDRESS) return;
  CMPEntity* p = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindBySystemAddress(address) : nullptr;
  if (!p) {
    LOG_MSG(4, "Disconnect entity not found from [" + address.ToString() + "]");
    return;
  }
  MsgNetworkIdOnly m;
  m.messageId = ID_USER_SERVER_ENTITY_REMOVED;
  // The identifier is read and the message sent while the player is still registered; after
  // RemoveEntity the pointer must not be used.
  m.id = p->GetNetworkID();
  BitStream out;
  m.Write(out);
  Send(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
  LOG_MSG(2, "SERV : ID_USER_SERVER_ENTITY_REMOVED");
  m_pNetObjectsMgr->RemoveEntity(p);
}

void CMultyplayer::HandleConnectionFailed(const SystemAddress&, const std::string& why) {
  // Once the server has accepted the client, a late failure of the attempt no longer matters.
  if (!IsServer() && m_State == CONNECTING) FailConnection(why);
}

void CMultyplayer::FailConnection(const std::string& why) {
  LOG_MSG(1, "Can't connect: " + why);
  SetLobbyNotice("Can't connect. " + why);
  // Connect works only from STARTED, so the state has to go back there before another server can
  // be tried.
  SetState(STARTED);
  ReturnToLobbySearch();
}

// Turns an admitted client into a player. Every refusal comes before anything is made, so a
// refused request leaves no person behind and uses up no group number. Then the player is built,
// registered and announced.
void CMultyplayer::HandleJoinRequest(const MsgJoinRequest& msg, const SystemAddress& from) {
  const unsigned char id = ID_USER_CLIENT_JOIN_REQUEST;
  if (!FromAdmittedClient(from, id)) return;
  if (!m_pNetObjectsMgr) return Refuse(id, from, "no level loaded yet");
  if (m_pNetObjectsMgr->FindBySystemAddress(from)) return Refuse(id, from, "the address has a player already");
  if (!FiniteVec(msg.position) || !std::isfinite(msg.viewAngle1)) return Refuse(id, from, "not a finite position");
  const PlayerCfg* cfg = m_pConfig ? m_pConfig->GetPlayerCfgByLocal(msg.configKey) : nullptr;
  if (!cfg) return Refuse(id, from, "join refused: unknown player type [" + msg.configKey + "]");
  const int32_t group = NextGroup(cfg->local);
  CEntity* entity = CreateNetworkPerson(cfg->network, msg.position, msg.viewAngle1);
  auto* p = new CMPEntity(entity, this, cfg->local, cfg->network);
  p->SetNetworkIDManager(&GetNetworkIDManager());
  // Cut to the lobby's length first, so that the name with its suffix can be sent.
  std::string name = msg.playerName.substr(0, kMaxPlayerNameLength);
  if (name.empty()) name = "Player";
  // A name already in use gets a number: with the counter at 3, a second "Ann" becomes "Ann (3)".
  // The counter goes up with each use, so a later duplicate gets another number.
  if (m_pNetObjectsMgr->FindByName(name)) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (%d)", int(m_NameCounter++));
    name += suffix;
  }
  p->name = name;
  p->systemAddress = from;
  p->group = group;
  if (entity) entity->hostilityGroup = group;
  // The index comes from the key in the server's own configuration, and the one in the message is
  // not used. In mode 1 it decides the team, so key and team cannot disagree.
  p->configIndex = m_pConfig->IndexOfPlayerCfg(cfg->local);
  p->weaponNetworkName = cfg->defaultNetworkWeapon;
  p->position = msg.position;
  p->viewAngle1 = msg.viewAngle1;
  m_pNetObjectsMgr->AddEntity(p);
  p->ChangeSkin(msg.colourIndex);
  MarkJoined(from);
  LOG_MSG(1, "Player " + name + " joined from [" + from.ToString() + "]");
  MsgEntityJoined joined;
  joined.id = p->GetNetworkID();
  joined.playerName = p->name;
  joined.configKey = p->configKey;
  joined.personFile = p->personFile;
  joined.group = p->group;
  joined.configIndex = p->configIndex;
  BitStream out;
  joined.Write(out);
  // The joiner must hear of its own player first. HandleEntityJoined ties that identifier to its
  // hero; when BroadcastEntities then lists all players, HandleEntityCreated finds it registered
  // and skips it. In the other order the joiner would make a second person for itself.
  Send(out, kDefaultPriority, kDefaultReliability, from, false);
  m_pNetObjectsMgr->BroadcastEntities();
  // Sent to the newcomer alone; this is how it learns of the pick-ups that exist.
  m_pNetObjectsMgr->SendToolsTo(from);
}

void CMultyplayer::HandleEntityJoined(const MsgEntityJoined& msg, const SystemAddress& from) {
  const unsigned char id = ID_USER_SERVER_ENTITY_JOINED;
  if (!FromServer(from, id)) return;
  LOG_MSG(2, "OnEntityJoined");
  if (!m_pNetObjectsMgr) return Refuse(id, from, "no level loaded yet");
  // A second answer would tie the same hero to two players.
  if (GetLocalEntity()) return Refuse(id, from, "joined already");
  const PlayerCfg* cfg = m_pConfig ? m_pConfig->GetPlayerCfgByLocal(msg.configKey) : nullptr;
  if (!cfg) {
    Refuse(id, from, "join refused: unknown player type [" + msg.configKey + "]");
    SetState(CONNECTION_LOST);
    return;
  }
  m_LocalConfigKey = cfg->local;
  auto* own = new CMPEntity(HeroEntity(), this, cfg->local, cfg->network);
  own->SetNetworkIDManager(&GetNetworkIDManager());
  // The identifier must be the server's, or later calls and messages would not find this player.
  // If it is taken here, the object is deleted before the registry has seen it, and the session
  // ends as a lost connection.
  if (!own->SetNetworkID(msg.id)) {
    delete own;
    Refuse(id, from, "the network identifier is taken");
    SetState(CONNECTION_LOST);
    return;
  }
  own->name = msg.playerName;
  own->systemAddress = UNASSIGNED_SYSTEM_ADDRESS;
  own->group = msg.group;
  if (own->entity) own->entity->hostilityGroup = msg.group;
  own->configIndex = msg.configIndex;
  own->colourIndex = g_MPLobbySettings.colourIndex;
  own->weaponNetworkName = cfg->defaultNetworkWeapon;
  m_pNetObjectsMgr->AddEntity(own);
  m_LocalNetworkID = own->GetNetworkID();
  SetState(DEAD_WAITING);
  LOG_MSG(2, "OnEntityJoined End");
}

void CMultyplayer::HandleEntityCreated(const MsgEntityCreated& msg, const SystemAddress& from) {
  const unsigned char id = ID_USER_SERVER_ENTITY_CREATED;
  if (!FromServer(from, id)) return;
  LOG_MSG(2, "OnEntityCreated");
  LOG_MSG(2, "FindEntity");
  // The server lists its players again after each join, so a message about a known identifier is
  // normal and is passed over quietly.
  if (m_pNetObjectsMgr && !m_pNetObjectsMgr->FindByNetworkID(msg.id)) {
    const PlayerCfg* cfg = m_pConfig ? m_pConfig->GetPlayerCfgByLocal(msg.configKey) : nullptr;
    CEntity* entity = nullptr;
    if (!cfg) {
      LOG_MSG(1, "Player " + msg.playerName + ": unknown player type [" + msg.configKey + "], kept without a person");
    } else {
      LOG_MSG(2, "InsertPerson");
      entity = CreateNetworkPerson(cfg->network, Vec3(0, 0, 0), 0);
    }
    LOG_MSG(2, "NEW CMPEntity");
    // With an unknown type the player still gets its name and identifier, so its statistics and
    // its removal find it; it just has no person in the world.
    auto* p = new CMPEntity(entity, this, cfg ? cfg->local : msg.configKey, cfg ? cfg->network : std::string());
    p->SetNetworkIDManager(&GetNetworkIDManager());
    if (!p->SetNetworkID(msg.id)) {
      delete p;
      Refuse(id, from, "the network identifier is taken");
    } else {
      p->name = msg.playerName;
      p->systemAddress = UNASSIGNED_SYSTEM_ADDRESS;
      p->group = msg.group;
      if (entity) entity->hostilityGroup = msg.group;
      p->configIndex = msg.configIndex;
      LOG_MSG(2, "GetWeaponCfgByNetworkName");
      // The weapon model in the person's hand is the one the player holds.
      if (const WeaponCfg* w = m_pConfig ? m_pConfig->GetWeaponCfgByNetworkName(msg.weaponName) : nullptr) {
        LOG_MSG(2, "ChangeWeapon");
        p->ChangeWeaponModel(w->networkName, w->networkNum);
      }
      m_pNetObjectsMgr->AddEntity(p);
      p->SetLifeState(CMPEntity::ALIVE);
      LOG_MSG(2, "ChangeSkin");
      p->ChangeSkin(msg.colourIndex);
    }
  }
  LOG_MSG(2, "OnEntityCreated End");
}

void CMultyplayer::HandleEntityRemoved(const MsgNetworkIdOnly& msg, const SystemAddress& from) {
  if (!FromServer(from, ID_USER_SERVER_ENTITY_REMOVED)) return;
  LOG_MSG(2, "OnEntityRemoved");
  CMPEntity* p = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindByNetworkID(msg.id) : nullptr;
  // The local player is kept even if the server names it, as the hero is tied to it and the death
  // and respawn steps look it up.
  if (p && p->GetNetworkID() != m_LocalNetworkID) {
    LOG_MSG(2, "m_pNetObjectsMgr->RemoveEntity " + p->name);
    m_pNetObjectsMgr->RemoveEntity(p);
  }
  LOG_MSG(2, "OnEntityRemoved End");
}

void CMultyplayer::HandleRespawnRequest(const MsgNetworkIdOnly& msg, const SystemAddress& from) {
  const unsigned char id = ID_USER_RESPAWN_REQUEST;
  if (!FromAdmittedClient(from, id)) return;
  CMPEntity* p = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindByNetworkID(msg.id) : nullptr;
  if (!p) return;
  // Without this test a client could have another machine's player respawned.
  if (p->systemAddress != from) return Refuse(id, from, "the player " + p->name + " is not the sender's");
  // Only a player the server holds dead (or not spawned yet) comes back.
  if (p->IsAlive()) return Refuse(id, from, "the player " + p->name + " is alive");
  const D3DXVECTOR3 spawn = m_pRules ? m_pRules->PickSpawnPoint(TeamOf(*p)) : D3DXVECTOR3(0, 0, 0);
  const Vec3 at(spawn.x, spawn.y, spawn.z);
  // The same point goes to the other machines and to the server's own copy, so both place the
  // player alike.
  SendRespawnCall(*p, at);
  p->DoRespawn(at);
}

void CMultyplayer::HandleToolCreated(const MsgToolCreated& msg, const SystemAddress& from) {
  if (!FromServer(from, ID_USER_SERVER_TOOL_CREATED)) return;
  if (m_pNetObjectsMgr) m_pNetObjectsMgr->OnToolCreated(msg);
}

// Used in both directions. A client reports that a dropped weapon was picked up; the server passes
// that on and removes its copy, and the clients then do the same. Level pick-ups are refused on
// the server because they come back through the respawn countdown.
void CMultyplayer::HandleToolRemoved(const MsgNetworkIdOnly& msg, const SystemAddress& from) {
  const unsigned char id = ID_USER_SERVER_TOOL_REMOVED;
  if (IsServer() ? !FromAdmittedClient(from, id) : !FromServer(from, id)) return;
  CMPTool* t = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindToolByNetworkID(msg.id) : nullptr;
  if (!t) return;
  if (IsServer()) {
    if (!t->dropped) return Refuse(id, from, "a level pick-up is not removed");
    // The message is sent and the pick-up sound played while the object still exists; RemoveTool
    // has to come last.
    m_pNetObjectsMgr->SendToolRemoved(t);
  }
  t->OnTaken();
  m_pNetObjectsMgr->RemoveTool(t);
}

void CMultyplayer::HandleDropWeapon(const MsgDropWeapon& msg, const SystemAddress& from) {
  const unsigned char id = ID_USER_DROP_WEAPON;
  if (!FromAdmittedClient(from, id)) return;
  CMPEntity* p = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindBySystemAddress(from) : nullptr;
  if (!p) return Refuse(id, from, "no player of the sender");
  if (!FiniteVec(msg.position)) return Refuse(id, from, "not a finite position");
  // A weapon falls between the player's death and its respawn, once.
  if (p->GetLifeState() != CMPEntity::DEAD) return Refuse(id, from, "the player " + p->name + " is not dead");
  // This test comes last because it uses up the life's one drop. A message refused by the checks
  // above leaves the drop available.
  if (!p->TakeDropOfThisLife()) return Refuse(id, from, "a second drop in one life of " + p->name);
  m_pNetObjectsMgr->OnDropWeapon(msg, p->GetNetworkID(), from);
}

void CMultyplayer::HandleMatchStats(const MsgMatchStats& msg, const SystemAddress& from) {
  if (!FromServer(from, ID_USER_SERVER_MATCH_STATS)) return;
  if (CMPEntity* p = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindByNetworkID(msg.id) : nullptr) {
    // The message holds totals, not changes, so a repeated one does no harm and a later one makes
    // up for one that was lost.
    p->frags = msg.frags;
    p->deaths = msg.deaths;
  }
}

void CMultyplayer::HandleMatchFinish(const MsgMatchFinish&, const SystemAddress& from) {
  if (!FromServer(from, ID_USER_SERVER_MATCH_FINISH)) return;
  ++m_FinishCount;
  SetState(FINISHED);
}

void CMultyplayer::HandleServerFull(const SystemAddress& from) {
  if (!FromServer(from, ID_USER_SERVER_SERVER_FULL)) return;
  SetState(SERVER_FULL);
}

void CMultyplayer::HandleConnectionOK(const SystemAddress& from) {
  if (!FromServer(from, ID_USER_SERVER_SERVER_CONNECTION_OK)) return;
  // Just the first approval counts; a repeated one must not start the level load again.
  if (m_State == CONNECTING) SetState(ACCEPTED);
}

void CMultyplayer::HandleTimeUpdate(const MsgTimeUpdate& msg, const SystemAddress& from) {
  if (!FromServer(from, ID_USER_SERVER_TIME_UPDATE)) return;
  // A value that is not finite keeps the last good time, and one just past the end, such as -0.3,
  // becomes 0.
  if (std::isfinite(msg.timeLeft)) m_TimeLeft = msg.timeLeft < 0 ? 0 : msg.timeLeft;
}

int32_t CMultyplayer::LaunchNetworkShot(const MsgCreateProjectile& msg, int32_t person) {
  return LaunchProjectile(D3DXVECTOR3(msg.position.x, msg.position.y, msg.position.z),
                          D3DXVECTOR3(msg.direction.x, msg.direction.y, msg.direction.z), msg.valueA,
                          float(msg.valueB), person, PK_ROCKET, nullptr);
}

void CMultyplayer::HandleCreateProjectile(const MsgCreateProjectile& msg, const SystemAddress& from) {
  // Two message numbers lead here, the client's and the server's relay, so the number is taken
  // from the message for the refusal texts.
  const unsigned char id = msg.messageId;
  if (IsServer() ? !FromAdmittedClient(from, id) : !FromServer(from, id)) return;
  if (!FiniteVec(msg.position) || !FiniteVec(msg.direction) || !std::isfinite(msg.valueA))
    return Refuse(id, from, "not a finite shot");
  if (D3DXVECTOR3(msg.direction.x, msg.direction.y, msg.direction.z) == D3DXVECTOR3(0, 0, 0))
    return Refuse(id, from, "a shot without a direction");
  CMPEntity* shooter = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindByNetworkID(msg.shooter) : nullptr;
  // The server's relay goes to everyone, the shooter included. Its own rocket is already flying
  // there, and without this test it would launch a second one.
  if (!shooter || msg.shooter == m_LocalNetworkID) return;
  if (IsServer() && shooter->systemAddress != from)
    return Refuse(id, from, "the shooter " + shooter->name + " is not the sender's");
  // The shooter's rocket flies here too, from its person; its explosion is the
  // shooter's machine's to report.
  if (shooter->entity && shooter->entity->GetPersIndex() >= 0) {
    const int32_t slot = LaunchNetworkShot(msg, shooter->entity->GetPersIndex());
    // The launch can fail, so the slot is checked before it indexes the table. The number stored
    // is the shooter's, the same one mpHeroProjectile returns for the hero's own rocket.
    if (slot >= 0 && slot < SHOT_TABLE_SLOTS) g_Projectiles.slots[size_t(slot)].networkPlayer = int32_t(msg.shooter.localSystemAddress);
  }
  if (IsServer()) {
    // Relayed as a copy under the server's message number, which tells the clients where it comes
    // from. This happens even if the shooter has no person here and no rocket was launched on the
    // server.
    MsgCreateProjectile relay = msg;
    relay.messageId = ID_SERVER_CREATE_PROJECTILE;
    BitStream out;
    relay.Write(out);
    Send(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
  }
}

void CMultyplayer::HandleProjectileExplosion(const MsgProjectileExplosion& msg, const SystemAddress& from) {
  const unsigned char id = ID_PROJECTILE_EXPLOSION;
  if (IsServer() ? !FromAdmittedClient(from, id) : !FromServer(from, id)) return;
  // Clients check the sender and do nothing more; the rest is the server's relay.
  if (!IsServer()) return;
  if (msg.hasPosition && !FiniteVec(msg.position)) return Refuse(id, from, "not a finite position");
  CMPEntity* shooter = m_pNetObjectsMgr ? m_pNetObjectsMgr->FindByNetworkID(msg.shooter) : nullptr;
  if (!shooter || shooter->systemAddress != from) return Refuse(id, from, "not the sender's shooter");
  MsgProjectileExplosion relay;
  relay.shooter = msg.shooter;
  // The relay is a new message that carries the shooter alone; the reported position is checked
  // but not passed on.
  relay.hasPosition = false;
  BitStream out;
  relay.Write(out);
  Send(out, kDefaultPriority, kDefaultReliability, UNASSIGNED_SYSTEM_ADDRESS, true);
}

// ---- the game's session ----

namespace {

// The old session is destroyed before the new one is made, so two never run side by side. The
// pointer is set before the start, and if that fails the new session stays in place in the state
// NOT_STARTED and the function returns false.
bool CreateSession(bool server) {
  g_Game.DestroyMultyplayer();
  auto* session = new CMultyplayer();
  g_Game.multiplayer = session;
  return server ? session->StartServer() : session->StartClient();
}

}  // namespace

bool CreateMultyplayerServer() { return CreateSession(true); }
bool CreateMultyplayerClient() { return CreateSession(false); }

// Connects the game's general services to the session. The functions read g_Game.multiplayer when
// they are called, not when they are set, so one wiring serves all later sessions and each
// function has its answer for when there is none.
void WireMultiplayerServices() {
  NetworkServices& n = g_App.network;
  SetService(n.multiplayerUpdate, [](float dt) {
    if (g_Game.multiplayer) g_Game.multiplayer->Update(dt);
  });
  SetService(n.multiplayerControlLocked, [] { return g_Game.multiplayer && g_Game.multiplayer->IsControlLocked(); });
  SetService(n.multiplayerRunning, [] { return g_Game.multiplayer != nullptr; });
  SetService(n.multiplayerLoadLevel, [] {
    if (g_Game.multiplayer) g_Game.multiplayer->OnLoadLevel();
  });
  SetService(n.destroyMultiplayer, [](CMultyplayer* session) { delete session; });
  SetService(n.multiplayerState, [] { return g_Game.multiplayer ? int(g_Game.multiplayer->GetState()) : -1; });
  SetService(n.multiplayerMenuOpened, [] {
    if (g_Game.multiplayer) g_Game.multiplayer->EnsureMenuTextures();
  });
  SetService(n.multiplayerSkinNumber, [] { return int(g_MPLobbySettings.colourIndex); });
  // The damage brains of a person that is a networked player: the changes go to
  // the victim's machine (the attacker is the local player), pushes likewise;
  // choking a player marks the local player as the one choking.
  auto playerOf = [](int32_t person) -> CMPEntity* {
    CMultyplayer* session = g_Game.multiplayer;
    NetworkObjectsManager* registry = session ? session->GetObjectsManager() : nullptr;
    CEntityManager* manager = GetEntityManager();
    // Null for a person that is no networked player, and the damage services then do nothing.
    if (!registry || !manager || person < 0) return nullptr;
    return registry->FindByEntity(manager->GetEntity(person));
  };
  // playerOf is captured by value because it is a local variable, while the stored function
  // outlives this one.
  SetService(n.mpSendDamage, [playerOf](int32_t person, float armor, float hp, float stamina) {
    if (CMPEntity* p = playerOf(person)) p->SendDamage(armor, hp, stamina);
  });
  SetService(n.mpSendKineticDamage, [playerOf](int32_t person, const D3DXVECTOR3& push) {
    if (CMPEntity* p = playerOf(person)) p->SendKineticDamage(Vec3(push.x, push.y, push.z));
  });
  SetService(n.mpAsphyxiate, [playerOf](int32_t person, bool begun) {
    CMPEntity* victim = playerOf(person);
    CMPEntity* own = g_Game.multiplayer ? g_Game.multiplayer->GetLocalEntity() : nullptr;
    if (!victim) return;
    if (begun) {
      victim->SendAsphyxiateEvent();
      // A player who is choked by nobody else must not be marked as choking itself.
      if (own && own != victim) own->BeginAsphyxiate();
    } else {
      victim->SendAsphyxiateCancelEvent();
      if (own && own != victim) own->CancelAsphyxiate();
    }
  });
  SetService(n.mpWeaponChoiceBlocked, [] {
    const CMPEntity* own = g_Game.multiplayer ? g_Game.multiplayer->GetLocalEntity() : nullptr;
    return own && !own->CanMove();
  });
  // The hit person's player (the hero's is the local one): bullets pass a
  // player that is not alive.
  SetService(n.mpAvatarState, [playerOf](int32_t person) {
    CMultyplayer* session = g_Game.multiplayer;
    if (!session) return -1;
    // The test for 0 or above comes first, so that a person of -1 does not match a MainHeroIndex
    // of -1 and pass for the hero.
    const CMPEntity* p = person >= 0 && person == MainHeroIndex ? session->GetLocalEntity() : playerOf(person);
    return p ? int(p->GetLifeState()) : -1;
  });
  SetService(n.mpReloaded, [] {
    if (CMPEntity* own = g_Game.multiplayer ? g_Game.multiplayer->GetLocalEntity() : nullptr) own->SetReloaded();
  });
  // The hero's rocket: the other machines launch it from the local player's
  // person; the projectile keeps the player's network number for its explosion.
  SetService(n.mpHeroProjectile, [](const D3DXVECTOR3& at, const D3DXVECTOR3& dir, float speed, float damage,
                                    int32_t person, uint8_t kind) -> int32_t {
    CMPEntity* own = g_Game.multiplayer ? g_Game.multiplayer->GetLocalEntity() : nullptr;
    // A NaN would pass through the clamp below, so it is turned away here; -1 tells the caller
    // that no network player stands behind the shot.
    if (!own || !std::isfinite(damage)) return -1;
    // The damage travels as a whole number: 35.6 becomes 36. The clamp to one thousand million
    // keeps the rounded value within int32_t, which ends at 2147483647.
    own->SendCreateProjectile(Vec3(at.x, at.y, at.z), Vec3(dir.x, dir.y, dir.z), speed,
                              int32_t(std::lround(std::clamp(damage, -1e9f, 1e9f))), person, kind, 0, 0);
    return int32_t(own->GetNetworkID().localSystemAddress);
  });
  SetService(n.mpProjectileExplosion, [](int32_t shooter, const D3DXVECTOR3& at) {
    CMultyplayer* session = g_Game.multiplayer;
    NetworkObjectsManager* registry = session ? session->GetObjectsManager() : nullptr;
    // The number must fit 16 bits before the cast: 65536 would wrap to 0 and could name another
    // player. The lookup reverses the step in mpHeroProjectile that returned localSystemAddress.
    if (!registry || shooter < 0 || shooter > 0xFFFF) return;
    NetworkID id;
    id.localSystemAddress = uint16_t(shooter);
    if (CMPEntity* p = registry->FindByNetworkID(id)) p->SendProjectileExplosion(Vec3(at.x, at.y, at.z));
  });
  // No multiplayer operation hands the hero to a remote controller.
  SetService(n.heroRemoteControl, [] { return false; });
  SetService(n.drawMultiplayerLobby, DrawMultiplayerLobby);
  SetService(n.initMultiplayerMenu, InitMultiplayerMenu);
  SetService(n.deleteNetMenu, DeleteNetMenu);
}
