#pragma once
// The game's messages (identifiers 76 to 93) and the arguments of its remote
// calls, field by field. Each record lists its fields once, in wire order, in
// its `Fields(io, record)`; that one list drives both directions. Write puts
// the identifier byte and the fields into a stream; Read takes the fields from
// a stream whose identifier byte has already been skipped and fails (false)
// when any field lies past the end, so a short message is dropped as a whole.
// Texts are an int32 byte count and the bytes; a count below 0, above
// kMaxNetTextLength or beyond the rest of the message fails before anything is
// allocated. A bool is one bit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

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

// Numbers, bits and network identifiers: what the stream itself reads and writes.
template <class T>
constexpr bool kNetPlainField = std::is_arithmetic_v<T> || std::is_same_v<T, NetworkID>;

// Puts a record's fields into a stream. Every call succeeds.
class NetWriter {
 public:
  explicit NetWriter(BitStream& out) : out_(out) {}
  // The message identifier byte that starts a message.
  bool id(unsigned char messageId) {
    out_.Write(messageId);
    return true;
  }
  template <class... F>
  bool operator()(const F&... fields) {
    (Field(fields), ...);
    return true;
  }
  // A tail that is there or not: written when `present`.
  bool optional(bool present) const { return present; }

 private:
  template <class T>
  std::enable_if_t<kNetPlainField<T>> Field(const T& v) { out_.Write(v); }
  void Field(const std::string& text) { WriteNetText(out_, text); }
  void Field(const Vec3& v) { WriteNetVector(out_, v); }
  void Field(const D3DXMATRIX& m) { WriteNetMatrix(out_, m); }
  template <class T, size_t N>
  void Field(const T (&values)[N]) {
    if constexpr (sizeof(T) == 1 && kNetPlainField<T>) {
      out_.WriteBits(reinterpret_cast<const unsigned char*>(values), int(N * 8), true);  // bytes as they are
    } else {
      for (const T& v : values) Field(v);
    }
  }
  // A nested record with its own field list.
  template <class T>
  auto Field(const T& record) -> decltype(T::Fields(*this, record), void()) { T::Fields(*this, record); }
  BitStream& out_;
};

// Takes a record's fields from a stream; stops at the first that is missing.
class NetReader {
 public:
  explicit NetReader(BitStream& in) : in_(in) {}
  // The identifier byte has been skipped by the caller.
  bool id(unsigned char) const { return true; }
  template <class... F>
  bool operator()(F&... fields) {
    return (Field(fields) && ...);
  }
  // A tail that is there or not: there when any bit is left.
  bool optional(bool& present) const {
    present = in_.GetNumberOfUnreadBits() > 0;
    return present;
  }

 private:
  template <class T>
  std::enable_if_t<kNetPlainField<T>, bool> Field(T& v) { return in_.Read(v); }
  bool Field(std::string& text) { return ReadNetText(in_, text); }
  bool Field(Vec3& v) { return ReadNetVector(in_, v); }
  bool Field(D3DXMATRIX& m) { return ReadNetMatrix(in_, m); }
  template <class T, size_t N>
  bool Field(T (&values)[N]) {
    for (T& v : values)
      if (!Field(v)) return false;
    return true;
  }
  template <class T>
  auto Field(T& record) -> decltype(T::Fields(*this, record)) { return T::Fields(*this, record); }
  BitStream& in_;
};

// Write and Read of a record from its field list.
template <class Record>
struct NetRecord {
  void Write(BitStream& out) const {
    NetWriter io(out);
    Record::Fields(io, static_cast<const Record&>(*this));
  }
  bool Read(BitStream& in) {
    NetReader io(in);
    return Record::Fields(io, static_cast<Record&>(*this));
  }
};

// Delivery of the game's messages unless a message says otherwise.
constexpr PacketPriority kDefaultPriority = HIGH_PRIORITY;
constexpr PacketReliability kDefaultReliability = RELIABLE_ORDERED;

// 76: client -> server, once after the level is loaded.
struct MsgJoinRequest : NetRecord<MsgJoinRequest> {
  static constexpr unsigned char kId = ID_USER_CLIENT_JOIN_REQUEST;
  std::string playerName;
  std::string configKey;
  Vec3 position;
  float viewAngle1 = 0;
  int32_t colourIndex = 0;
  int32_t configIndex = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) && io(m.playerName, m.configKey, m.position, m.viewAngle1, m.colourIndex, m.configIndex);
  }
};

// 77: server -> the joining client.
struct MsgEntityJoined : NetRecord<MsgEntityJoined> {
  static constexpr unsigned char kId = ID_USER_SERVER_ENTITY_JOINED;
  NetworkID id;
  std::string playerName;
  std::string configKey;
  std::string personFile;
  int32_t group = 0;
  int32_t configIndex = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) && io(m.id, m.playerName, m.configKey, m.personFile, m.group, m.configIndex);
  }
};

// 78: server -> all, one per player.
struct MsgEntityCreated : NetRecord<MsgEntityCreated> {
  static constexpr unsigned char kId = ID_USER_SERVER_ENTITY_CREATED;
  NetworkID id;
  std::string playerName;
  std::string configKey;
  std::string personFile;
  int32_t group = 0;
  std::string weaponName;
  int32_t colourIndex = 0;
  int32_t configIndex = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) &&
           io(m.id, m.playerName, m.configKey, m.personFile, m.group, m.weaponName, m.colourIndex, m.configIndex);
  }
};

// 79 (server -> all), 80 (client -> server), 84 (any -> all): a NetworkID alone.
struct MsgNetworkIdOnly : NetRecord<MsgNetworkIdOnly> {
  unsigned char messageId = ID_USER_SERVER_ENTITY_REMOVED;
  NetworkID id;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(m.messageId) && io(m.id);
  }
};

// The state of a pick-up as message 83 carries it. The one-bit dropped flag puts
// every later field off byte boundaries.
struct NetToolState : NetRecord<NetToolState> {
  int32_t kind = 0;
  int32_t toolId = 0;
  int32_t taken = 0;
  float respawnTime = 0;
  float respawnCountdown = 0;
  D3DXMATRIX world;
  bool dropped = false;
  int32_t ammo = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.kind, m.toolId, m.taken, m.respawnTime, m.respawnCountdown, m.world, m.dropped, m.ammo);
  }
};

// 83: server -> one client or all. Kinds: 1 health, 2 armor, 3 weapon, 4 ammo, 5 mana.
struct MsgToolCreated : NetRecord<MsgToolCreated> {
  static constexpr unsigned char kId = ID_USER_SERVER_TOOL_CREATED;
  NetworkID id;
  int32_t kind = 0;
  NetToolState state;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) && io(m.id, m.kind, m.state);
  }
};

// 85: client -> server, when a player dies.
struct MsgDropWeapon : NetRecord<MsgDropWeapon> {
  static constexpr unsigned char kId = ID_USER_DROP_WEAPON;
  int32_t toolId = 0;
  int32_t ammo = 0;
  Vec3 position;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) && io(m.toolId, m.ammo, m.position);
  }
};

// 86: server -> all every second (LOW_PRIORITY, UNRELIABLE).
struct MsgMatchStats : NetRecord<MsgMatchStats> {
  static constexpr unsigned char kId = ID_USER_SERVER_MATCH_STATS;
  NetworkID id;
  int32_t frags = 0;
  int32_t deaths = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) && io(m.id, m.frags, m.deaths);
  }
};

// 87: server -> all (HIGH_PRIORITY, RELIABLE). Reason 0 time out, 1 frags out.
struct MsgMatchFinish : NetRecord<MsgMatchFinish> {
  static constexpr unsigned char kId = ID_USER_SERVER_MATCH_FINISH;
  int32_t reason = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) && io(m.reason);
  }
};

// 90: server -> all every second (LOW_PRIORITY, UNRELIABLE).
struct MsgTimeUpdate : NetRecord<MsgTimeUpdate> {
  static constexpr unsigned char kId = ID_USER_SERVER_TIME_UPDATE;
  float timeLeft = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(kId) && io(m.timeLeft);
  }
};

// 91 (client -> server) and 92 (server -> all).
struct MsgCreateProjectile : NetRecord<MsgCreateProjectile> {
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
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io.id(m.messageId) && io(m.shooter, m.position, m.direction, m.valueA, m.valueB, m.personIndex,
                                          m.kind, m.reserved, m.valueC);
  }
};

// 93: the shooter's machine -> all with a position; the server's relay carries
// the NetworkID alone.
struct MsgProjectileExplosion : NetRecord<MsgProjectileExplosion> {
  static constexpr unsigned char kId = ID_PROJECTILE_EXPLOSION;
  NetworkID shooter;
  bool hasPosition = true;
  Vec3 position;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    // The relay of the server carries no position; a partial one is a fault.
    if (!io.id(kId) || !io(m.shooter)) return false;
    return !io.optional(m.hasPosition) || io(m.position);
  }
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
struct RpcRespawnArgs : NetRecord<RpcRespawnArgs> {
  Vec3 position;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.position);
  }
};
struct RpcMoveArgs : NetRecord<RpcMoveArgs> {
  Vec3 position;
  Vec3 reserved;
  Vec3 aimPoint;
  Vec3 shotOrigin;
  float viewAngle1 = 0;
  float viewAngle2 = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.position, m.reserved, m.aimPoint, m.shotOrigin, m.viewAngle1, m.viewAngle2);
  }
};
struct RpcActionArgs : NetRecord<RpcActionArgs> {
  unsigned char fire = 0;
  unsigned char flags[8] = {};
  int32_t lifeState = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.fire, m.flags, m.lifeState);
  }
};
// Damage and ToolEated carry the role-playing parameters Armor, HP, Stamina.
struct RpcDamageArgs : NetRecord<RpcDamageArgs> {
  float armor = 0;
  float hp = 0;
  float stamina = 0;
  NetworkID attacker;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.armor, m.hp, m.stamina, m.attacker);
  }
};
struct RpcDieArgs : NetRecord<RpcDieArgs> {
  NetworkID killer;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.killer);
  }
};
struct RpcKineticDamageArgs : NetRecord<RpcKineticDamageArgs> {
  Vec3 push;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.push);
  }
};
struct RpcChangeWeaponArgs : NetRecord<RpcChangeWeaponArgs> {
  std::string weaponName;
  int32_t toolNumber = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.weaponName, m.toolNumber);
  }
};
struct RpcToolEatedArgs : NetRecord<RpcToolEatedArgs> {
  float armor = 0;
  float hp = 0;
  float stamina = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.armor, m.hp, m.stamina);
  }
};
struct RpcFlashSpeedArgs : NetRecord<RpcFlashSpeedArgs> {
  unsigned char on = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.on);
  }
};
struct RpcChangeStateArgs : NetRecord<RpcChangeStateArgs> {
  int32_t taken = 0;
  template <class Io, class M>
  static bool Fields(Io& io, M& m) {
    return io(m.taken);
  }
};
