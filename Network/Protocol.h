#pragma once
// The game's messages (identifiers 76 to 93) and the arguments of its remote
// calls, field by field. Write puts the identifier byte and the fields into a
// stream; Read takes the fields from a stream whose identifier byte has already
// been skipped and fails (false) when any field lies past the end, so a short
// message is dropped as a whole. Texts are an int32 byte count and the bytes; a
// count below 0, above kMaxNetTextLength or beyond the rest of the message fails
// before anything is allocated.
#include <cstdint>
#include <string>

#include "Misc/Vec3.h"
#include "Network/BitStream.h"
#include "Network/MessageIdentifiers.h"
#include "Network/NetTypes.h"
#include "Platform/D3DXMath.h"

constexpr int32_t kMaxNetTextLength = 256;

void WriteNetText(BitStream& out, const std::string& text);
bool ReadNetText(BitStream& in, std::string& text);
void WriteNetVector(BitStream& out, const Vec3& v);
bool ReadNetVector(BitStream& in, Vec3& v);
void WriteNetMatrix(BitStream& out, const D3DXMATRIX& m);
bool ReadNetMatrix(BitStream& in, D3DXMATRIX& m);

// Delivery of the game's messages unless a message says otherwise.
constexpr PacketPriority kDefaultPriority = HIGH_PRIORITY;
constexpr PacketReliability kDefaultReliability = RELIABLE_ORDERED;

// 76: client -> server, once after the level is loaded.
struct MsgJoinRequest {
  static constexpr unsigned char kId = ID_USER_CLIENT_JOIN_REQUEST;
  std::string playerName;
  std::string configKey;
  Vec3 position;
  float viewAngle1 = 0;
  int32_t colourIndex = 0;
  int32_t configIndex = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 77: server -> the joining client.
struct MsgEntityJoined {
  static constexpr unsigned char kId = ID_USER_SERVER_ENTITY_JOINED;
  NetworkID id;
  std::string playerName;
  std::string configKey;
  std::string personFile;
  int32_t group = 0;
  int32_t configIndex = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 78: server -> all, one per player.
struct MsgEntityCreated {
  static constexpr unsigned char kId = ID_USER_SERVER_ENTITY_CREATED;
  NetworkID id;
  std::string playerName;
  std::string configKey;
  std::string personFile;
  int32_t group = 0;
  std::string weaponName;
  int32_t colourIndex = 0;
  int32_t configIndex = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 79 (server -> all), 80 (client -> server), 84 (any -> all): a NetworkID alone.
struct MsgNetworkIdOnly {
  unsigned char messageId = ID_USER_SERVER_ENTITY_REMOVED;
  NetworkID id;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// The state of a pick-up as message 83 carries it. The one-bit dropped flag puts
// every later field off byte boundaries.
struct NetToolState {
  int32_t kind = 0;
  int32_t toolId = 0;
  int32_t taken = 0;
  float respawnTime = 0;
  float respawnCountdown = 0;
  D3DXMATRIX world;
  bool dropped = false;
  int32_t ammo = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 83: server -> one client or all. Kinds: 1 health, 2 armor, 3 weapon, 4 ammo, 5 mana.
struct MsgToolCreated {
  static constexpr unsigned char kId = ID_USER_SERVER_TOOL_CREATED;
  NetworkID id;
  int32_t kind = 0;
  NetToolState state;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 85: client -> server, when a player dies.
struct MsgDropWeapon {
  static constexpr unsigned char kId = ID_USER_DROP_WEAPON;
  int32_t toolId = 0;
  int32_t ammo = 0;
  Vec3 position;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 86: server -> all every second (LOW_PRIORITY, UNRELIABLE).
struct MsgMatchStats {
  static constexpr unsigned char kId = ID_USER_SERVER_MATCH_STATS;
  NetworkID id;
  int32_t frags = 0;
  int32_t deaths = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 87: server -> all (HIGH_PRIORITY, RELIABLE). Reason 0 time out, 1 frags out.
struct MsgMatchFinish {
  static constexpr unsigned char kId = ID_USER_SERVER_MATCH_FINISH;
  int32_t reason = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 90: server -> all every second (LOW_PRIORITY, UNRELIABLE).
struct MsgTimeUpdate {
  static constexpr unsigned char kId = ID_USER_SERVER_TIME_UPDATE;
  float timeLeft = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 91 (client -> server) and 92 (server -> all).
struct MsgCreateProjectile {
  unsigned char messageId = ID_USER_CREATE_PROJECTILE;
  NetworkID shooter;
  Vec3 position;
  Vec3 direction;
  float valueA = 0;
  int32_t valueB = 0;
  int32_t personIndex = 0;
  unsigned char kind = 1;
  int32_t reserved = 0;
  int32_t valueC = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// 93: the shooter's machine -> all with a position; the server's relay carries
// the NetworkID alone.
struct MsgProjectileExplosion {
  static constexpr unsigned char kId = ID_PROJECTILE_EXPLOSION;
  NetworkID shooter;
  bool hasPosition = true;
  Vec3 position;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};

// The remote calls, in the order the session registers them.
constexpr const char* kNetRpcNames[12] = {
    "CMPEntity_Respawn",         "CMPEntity_Move",
    "CMPEntity_Action",          "CMPEntity_Damage",
    "CMPEntity_Die",             "CMPEntity_ChangeWeapon",
    "CMPEntity_ToolEated",       "CMPEntity_KineticDamage",
    "CMPEntity_AsphyxiateEvent", "CMPEntity_AsphyxiateCancelEvent",
    "CMPEntity_FlashSpeedActive", "CMPTool_ChangeState"};

// Remote-call arguments. Read takes a stream over RPCParameters::input.
struct RpcRespawnArgs {
  Vec3 position;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcMoveArgs {
  Vec3 position;
  Vec3 reserved;
  Vec3 aimPoint;
  Vec3 shotOrigin;
  float viewAngle1 = 0;
  float viewAngle2 = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcActionArgs {
  unsigned char fire = 0;
  unsigned char flags[8] = {};
  int32_t lifeState = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
// Damage and ToolEated carry the role-playing parameters Armor, HP, Stamina.
struct RpcDamageArgs {
  float armor = 0;
  float hp = 0;
  float stamina = 0;
  NetworkID attacker;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcDieArgs {
  NetworkID killer;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcKineticDamageArgs {
  Vec3 push;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcChangeWeaponArgs {
  std::string weaponName;
  int32_t toolNumber = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcToolEatedArgs {
  float armor = 0;
  float hp = 0;
  float stamina = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcFlashSpeedArgs {
  unsigned char on = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
struct RpcChangeStateArgs {
  int32_t taken = 0;
  void Write(BitStream& out) const;
  bool Read(BitStream& in);
};
