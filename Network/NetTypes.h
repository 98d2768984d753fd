#pragma once
// Addresses, packet records, delivery classes and network identifiers of the
// multiplayer transport.
#include <cstdint>
#include <string>

using RakNetTime = uint32_t;

// Milliseconds of a steady clock; the transport's time stamps.
RakNetTime NetGetTime();

// An IPv4 address and port. binaryAddress is in network byte order, port in host order.
struct SystemAddress {
  uint32_t binaryAddress = 0xFFFFFFFFu;
  uint16_t port = 0xFFFF;

  // "a.b.c.d:port" (or only the dotted address).
  std::string ToString(bool writePort = true) const;
  // Parses "a.b.c.d" or "a.b.c.d:port"; false (and no change) when the text is neither.
  bool FromString(const std::string& text);

  bool operator==(const SystemAddress& o) const {
    return binaryAddress == o.binaryAddress && port == o.port;
  }
  bool operator!=(const SystemAddress& o) const { return !(*this == o); }
  bool operator<(const SystemAddress& o) const {
    return binaryAddress < o.binaryAddress || (binaryAddress == o.binaryAddress && port < o.port);
  }
};

extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;

// The identifier of a networked object. Only the 16-bit local identifier travels
// unless peer-to-peer mode is on; then the owner's address and port precede it.
struct NetworkID {
  static bool peerToPeerMode;
  static bool IsPeerToPeerMode() { return peerToPeerMode; }
  static void SetPeerToPeerMode(bool on) { peerToPeerMode = on; }

  SystemAddress systemAddress;
  uint16_t localSystemAddress = 0xFFFF;

  bool operator==(const NetworkID& o) const {
    return localSystemAddress == o.localSystemAddress &&
           (!peerToPeerMode || systemAddress == o.systemAddress);
  }
  bool operator!=(const NetworkID& o) const { return !(*this == o); }
  bool operator<(const NetworkID& o) const { return localSystemAddress < o.localSystemAddress; }
};

extern const NetworkID UNASSIGNED_NETWORK_ID;

enum PacketPriority {
  SYSTEM_PRIORITY = 0,
  HIGH_PRIORITY = 1,
  MEDIUM_PRIORITY = 2,
  LOW_PRIORITY = 3,
  NUMBER_OF_PRIORITIES
};

enum PacketReliability {
  UNRELIABLE = 0,
  UNRELIABLE_SEQUENCED = 1,
  RELIABLE = 2,
  RELIABLE_ORDERED = 3,
  RELIABLE_SEQUENCED = 4
};

// A received message. data[0] is its identifier.
struct Packet {
  SystemAddress systemAddress;
  unsigned int length = 0;
  unsigned int bitSize = 0;
  unsigned char* data = nullptr;
  // The transport's own message when `data` lies in it (a message received
  // from a connection is handed on without a copy); freed with the packet.
  void* transport = nullptr;
};

// The local socket a peer binds: the port (0 lets the system choose) and the
// address text ("" for every interface).
struct SocketDescriptor {
  SocketDescriptor() = default;
  SocketDescriptor(unsigned short p, const char* host) : port(p) {
    if (host) hostAddress = host;
  }
  unsigned short port = 0;
  std::string hostAddress;
};
