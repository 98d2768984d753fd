#pragma once
// Message identifiers: the first byte of every message. Identifiers below
// ID_USER_PACKET_ENUM belong to the transport; only the transport itself may
// produce them, a peer's message that starts with one is dropped (except the
// remote-call envelope, which the transport unpacks).
enum DefaultMessageIDTypes : unsigned char {
  ID_PING = 1,                    // offline ping (answered with ID_PONG)
  ID_PING_OPEN_CONNECTIONS = 2,   // offline ping, answered only while accepting connections
  ID_RPC = 10,                    // remote call envelope
  ID_CONNECTION_REQUEST_ACCEPTED = 13,
  ID_NEW_INCOMING_CONNECTION = 16,
  ID_NO_FREE_INCOMING_CONNECTIONS = 17,
  ID_DISCONNECTION_NOTIFICATION = 18,
  ID_CONNECTION_LOST = 19,
  ID_CONNECTION_ATTEMPT_FAILED = 20,
  ID_PONG = 25,
  ID_REMOTE_DISCONNECTION_NOTIFICATION = 27,
  ID_REMOTE_CONNECTION_LOST = 28,
  ID_REMOTE_NEW_INCOMING_CONNECTION = 29,
  ID_USER_PACKET_ENUM = 75
};

// The game's own messages follow the transport's.
enum GameMessageIDTypes : unsigned char {
  ID_USER_CLIENT_JOIN_REQUEST = 76,
  ID_USER_SERVER_ENTITY_JOINED = 77,
  ID_USER_SERVER_ENTITY_CREATED = 78,
  ID_USER_SERVER_ENTITY_REMOVED = 79,
  ID_USER_RESPAWN_REQUEST = 80,
  ID_USER_TOOL_PICKUP_REQUEST = 81,
  ID_USER_TOOL_PICKUP = 82,
  ID_USER_SERVER_TOOL_CREATED = 83,
  ID_USER_SERVER_TOOL_REMOVED = 84,
  ID_USER_DROP_WEAPON = 85,
  ID_USER_SERVER_MATCH_STATS = 86,
  ID_USER_SERVER_MATCH_FINISH = 87,
  ID_USER_SERVER_SERVER_FULL = 88,
  ID_USER_SERVER_SERVER_CONNECTION_OK = 89,
  ID_USER_SERVER_TIME_UPDATE = 90,
  ID_USER_CREATE_PROJECTILE = 91,
  ID_SERVER_CREATE_PROJECTILE = 92,
  ID_PROJECTILE_EXPLOSION = 93,
  ID_USER_PACKET_ENUM_MAX = 94
};

// The name of an identifier for logs: the names above for 0..94 ("ID_RESERVED_n"
// for transport identifiers without a use here), "ID_UNKNOWN_n" beyond.
const char* GetMessageIdentifierName(int id);
