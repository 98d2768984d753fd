/*
 * Runs a message-oriented peer on top of an ENet host. Receive drives everything: when its queue
 * is empty it services ENet, HandleEvent turns transport events into connection records and queued
 * packets, and remote calls are executed on the way out instead of being returned. Datagrams that
 * belong to no connection are caught by OfflineIntercept before ENet parses them, which is where
 * pings, pongs and connection rate limits are handled. Records are owned by connections_ while
 * ENetPeer::data holds a bare pointer to them, so both must be cleared together. Startup has to
 * succeed before anything is sent, and Shutdown releases the host, records and queued packets.
 */
#include "Network/RakPeer.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace {

// Connect data that marks a connection attempt of this program, and the
// disconnect data of an orderly close (anything else is a lost connection).
constexpr enet_uint32 kProtocolMagic = 0x4B564C31u;  // "KVL1"
constexpr enet_uint32 kGracefulClose = 0x4B564C30u;
// Disconnect data for attempts turned down, either for foreign connect data or for lack of room.
// The receiving side does not test for it: the reason travels earlier as a one-byte message.
constexpr enet_uint32 kRejected = 0x4B564C2Du;
// All traffic shares channel 0, so reliable messages to one peer arrive in the order they were
// sent, whatever ordering channel the caller names.
constexpr size_t kChannels = 1;
// Events handled by one service of the transport at most (each service also
// reads at most 256 datagrams), so a flood cannot hold a frame.
constexpr int kMaxEventsPerService = 512;
// Distinct reasons and senders of dropped messages that are logged.
constexpr size_t kMaxLoggedDrops = 1024;

// The peer whose host is being serviced on this thread. ENet hands the intercept callback only its
// host, so the callback finds its owner here; while this is null, datagrams pass to ENet
// untouched.
thread_local RakPeerInterface* t_servicing = nullptr;

// ENet's initialization is process-wide, so it runs once for all peers and is undone at exit, and
// only if it succeeded. Destroying one peer therefore does not affect another.
void InitENet() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (enet_initialize() == 0) std::atexit(enet_deinitialize);
  });
}

// Both values are copied without conversion: ENet keeps the host in network byte order and the
// port in host byte order, and SystemAddress thereby holds them the same way.
SystemAddress ToSystemAddress(const ENetAddress& a) {
  SystemAddress s;
  s.binaryAddress = a.host;
  s.port = a.port;
  return s;
}

ENetAddress ToENetAddress(const SystemAddress& s) {
  ENetAddress a;
  a.host = s.binaryAddress;
  a.port = s.port;
  return a;
}

// The port argument replaces whatever port FromString left in the address. On failure out keeps
// its old value.
bool Resolve(const char* host, unsigned short port, SystemAddress& out) {
  if (!host) return false;
  SystemAddress s;
  if (!s.FromString(host)) return false;
  s.port = port;
  out = s;
  return true;
}

// A printable copy of a name taken from a message, for the log.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += (c >= 32 && c < 127) ? char(c) : '?';
  return out;
}

}  // namespace

// State of one link, from the first attempt until its end. An incoming link becomes accepted in
// HandleEvent as soon as there is room; an outgoing one only when the other side's acceptance
// message reaches HandleConnectionData.
struct RakPeerInterface::Connection {
  ENetPeer* peer = nullptr;  // null for a simulated connection
  SystemAddress address;
  bool outgoing = false;  // we asked for it
  bool accepted = false;  // established both ways
  bool rejected = false;  // refused (no free incoming connection)
  bool closing = false;   // closed by us: its end is not reported
};

namespace {

// Whether a datagram opens a connection: the transport's header names no peer
// yet and its first command is a connection request.
// Slots one address may hold beyond its connections: attempts being refused.
constexpr size_t kRefusalsInFlight = 4;

// The first two bytes are a big-endian word with flags on top and the peer id in the low 12 bits.
// Example: 8F FF t t 82 gives header 0x8FFF; its id bits are 0xFFF, meaning no peer yet, and the
// sent-time flag puts the first command at byte 4, where 0x82 masked to its low four bits is 2, a
// connect.
bool IsConnectionRequest(const unsigned char* data, size_t length) {
  if (length < 2) return false;
  const unsigned header = (unsigned(data[0]) << 8) | data[1];
  if (header & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return false;
  if ((header & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID) return false;
  const size_t at = (header & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
  return length > at && (data[at] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
}

// The address alone (the port cleared): what the bounds and the log rows of
// a flood go by.
SystemAddress AddressOnly(const SystemAddress& from) {
  // Without this, a sender that changes its port for every datagram would get a log row for each
  // one.
  SystemAddress a = from;
  a.port = 0;
  return a;
}

}  // namespace

// Returning 1 tells ENet the datagram is consumed; 0 lets ENet process it as usual.
int OfflineIntercept(ENetHost* host, ENetEvent* event) {
  RakPeerInterface* self = t_servicing;
  if (!self || self->host_ != host || !host->receivedData) return 0;
  // Requests are judged before ENet sees them, so one over the limit never takes up a peer slot.
  if (IsConnectionRequest(host->receivedData, host->receivedDataLength))
    return self->MayTakeConnectionRequest(ToSystemAddress(host->receivedAddress)) ? 0 : 1;
  if (host->receivedDataLength < sizeof RakPeerInterface::kOfflineMagic ||
      std::memcmp(host->receivedData, RakPeerInterface::kOfflineMagic,
                  sizeof RakPeerInterface::kOfflineMagic) != 0)
    return 0;
  self->HandleOfflineDatagram(ToSystemAddress(host->receivedAddress), host->receivedData,
                              host->receivedDataLength);
  return 1;
}

RakPeerInterface::RakPeerInterface() { InitENet(); }

RakPeerInterface::~RakPeerInterface() {
  // Shutdown must come first, because it hands queued packets to spare_. Packets there have
  // already given up their data, so a plain delete is enough.
  Shutdown(0);
  for (Packet* p : spare_) delete p;
}

// Fails if the peer is already running. Only the first descriptor is used; an empty host address
// binds to all interfaces, and port 0 lets the system choose one, which GetBoundPort then reports.
bool RakPeerInterface::Startup(unsigned short maxConnections, int threadSleepTimer,
                               SocketDescriptor* socketDescriptors, unsigned socketDescriptorCount) {
  if (host_) return false;
  ENetAddress address;
  address.host = ENET_HOST_ANY;
  address.port = 0;
  if (socketDescriptors && socketDescriptorCount > 0) {
    address.port = socketDescriptors[0].port;
    if (!socketDescriptors[0].hostAddress.empty()) {
      SystemAddress s;
      if (!s.FromString(socketDescriptors[0].hostAddress)) return false;
      address.host = s.binaryAddress;
    }
  }
  // One spare slot lets an attempt beyond the limit be told so before it is closed.
  host_ = enet_host_create(&address, size_t(maxConnections) + 1, kChannels, 0, 0);
  if (!host_) return false;
  host_->intercept = OfflineIntercept;
  // The limit may have been set before the host existed, when SetMaximumConnectionsPerAddress
  // could only remember it. With a limit of 2, ENet allows 2 + 4 = 6 slots for one address.
  if (maxPerAddress_ > 0) host_->duplicatePeers = size_t(maxPerAddress_) + kRefusalsInFlight;
  // ENet seeds connection ids from the host's address and the time in seconds; a
  // peer re-created within the same second could repeat them, and the other side
  // would take its attempt for a duplicate of the old one.
  host_->randomSeed ^= std::random_device{}();
  return true;
}

// The socket is asked first because the host's own address still holds the requested port, which
// is 0 when the system chose. The stored port is only the fallback.
unsigned short RakPeerInterface::GetBoundPort() const {
  if (!host_) return 0;
  ENetAddress a;
  if (enet_socket_get_address(host_->socket, &a) != 0) return host_->address.port;
  return a.port;
}

// With a blockDuration of 0 the host is destroyed at once and the other sides are not told; they
// notice by timeout. Otherwise each connection is asked to close and the call waits until all have
// ended or the time is up.
void RakPeerInterface::Shutdown(unsigned int blockDuration, unsigned char) {
  if (!host_) return;
  RakPeerInterface* previous = t_servicing;
  // Keeps the intercept working while the loop below waits, so offline datagrams and connection
  // limits are still handled.
  t_servicing = this;
  if (blockDuration > 0) {
    bool any = false;
    for (auto& c : connections_)
      if (c->peer) {
        enet_peer_disconnect(c->peer, kGracefulClose);
        c->closing = true;
        any = true;
      }
    RakNetTime start = NetGetTime();
    ENetEvent ev;
    // Each service waits up to 5 ms, so the total can overrun blockDuration by about that much.
    // Messages that arrive meanwhile are discarded, not queued.
    while (any && NetGetTime() - start < blockDuration) {
      int r = enet_host_service(host_, &ev, 5);
      if (r < 0) break;
      if (r == 0) continue;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer->data) {
        RemoveConnection(static_cast<Connection*>(ev.peer->data));
        ev.peer->data = nullptr;
      }
      any = std::any_of(connections_.begin(), connections_.end(),
                        [](const std::unique_ptr<Connection>& c) { return c->peer != nullptr; });
    }
  }
  t_servicing = previous;
  // The records belong to connections_ and ENet never frees this pointer, so it is cleared before
  // the records go.
  for (size_t i = 0; i < host_->peerCount; ++i) host_->peers[i].data = nullptr;
  enet_host_destroy(host_);
  host_ = nullptr;
  connections_.clear();
  for (Packet* p : queue_) DeallocatePacket(p);
  queue_.clear();
}

// Counts accepted links in both directions, so outgoing ones also use up maxIncoming_ where that
// limit is tested. A link being closed counts until the transport reports its end.
unsigned short RakPeerInterface::NumberOfConnections() const {
  unsigned short n = 0;
  for (const auto& c : connections_)
    if (c->accepted) ++n;
  return n;
}

// True only means the attempt has started. The outcome arrives later through Receive as an
// accepted, no-free-connection or attempt-failed message.
bool RakPeerInterface::Connect(const char* host, unsigned short remotePort, const char*, int,
                               unsigned) {
  SystemAddress target;
  if (!host_ || !Resolve(host, remotePort, target)) return false;
  // An address that still has a record, even one that is pending or closing, cannot be connected
  // to again until that record is gone.
  if (FindConnection(target)) return false;
  ENetAddress a = ToENetAddress(target);
  ENetPeer* peer = enet_host_connect(host_, &a, kChannels, kProtocolMagic);
  if (!peer) return false;
  // Without an answer the attempt ends (ID_CONNECTION_ATTEMPT_FAILED) after this long.
  if (connectTimeoutMs_ > 0) enet_peer_timeout(peer, 0, connectTimeoutMs_, connectTimeoutMs_);
  auto c = std::make_unique<Connection>();
  c->peer = peer;
  c->address = target;
  c->outgoing = true;
  // The record lives on the heap, so this pointer stays valid when the owning unique_ptr moves
  // into connections_ and when that container grows.
  peer->data = c.get();
  connections_.push_back(std::move(c));
  return true;
}

// With a notification the record stays until ENet reports the end, and closing keeps that end from
// being queued as a message. Without one, link and record vanish immediately and the other side
// learns of it only by timeout.
void RakPeerInterface::CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification,
                                       unsigned char) {
  Connection* c = FindConnection(target);
  if (!c) return;
  if (c->peer && sendDisconnectionNotification) {
    enet_peer_disconnect(c->peer, kGracefulClose);
    c->closing = true;
    return;
  }
  if (c->peer) {
    // A reset produces no event and leaves this pointer in the slot. If it stayed, the next
    // connection in the same slot would be taken for our own attempt in HandleEvent.
    c->peer->data = nullptr;
    enet_peer_reset(c->peer);
  }
  RemoveConnection(c);
}

void RakPeerInterface::Ping(const char* host, unsigned short remotePort,
                            bool onlyReplyOnAcceptingConnections, unsigned) {
  SystemAddress target;
  if (!host_ || !Resolve(host, remotePort, target)) return;
  unsigned char d[sizeof kOfflineMagic + 5];
  std::memcpy(d, kOfflineMagic, sizeof kOfflineMagic);
  d[4] = onlyReplyOnAcceptingConnections ? ID_PING_OPEN_CONNECTIONS : ID_PING;
  RakNetTime now = NetGetTime();
  // The time is written lowest byte first: 0x01020304 becomes 04 03 02 01 at offsets 5 to 8. The
  // answering side returns these four bytes unchanged.
  for (int i = 0; i < 4; ++i) d[5 + i] = (unsigned char)(now >> (8 * i));
  SendOffline(target, d, sizeof d);
}

// Longer data is cut, because a searching peer drops answers above the same limit. Null data
// clears the response.
void RakPeerInterface::SetOfflinePingResponse(const char* data, unsigned int length) {
  if (length > kMaxOfflinePingResponse) length = kMaxOfflinePingResponse;
  if (!data) length = 0;
  pingResponse_.assign(data, data + length);
}

// The pointer leads into this object's own buffer: the caller must not free it, and it holds only
// until the response is set again. Either argument may be null.
void RakPeerInterface::GetOfflinePingResponse(char** data, unsigned int* length) {
  if (data) *data = pingResponse_.empty() ? nullptr : pingResponse_.data();
  if (length) *length = unsigned(pingResponse_.size());
}

void RakPeerInterface::SetTimeoutTime(RakNetTime timeMS, const SystemAddress& target) {
  Connection* c = FindConnection(target);
  // The 0 keeps ENet's default retry limit, and equal minimum and maximum make timeMS the single
  // bound on how long a reliable message may stay unacknowledged. A timeMS of 0 selects ENet's
  // default times.
  if (c && c->peer) enet_peer_timeout(c->peer, 0, timeMS, timeMS);
}

void RakPeerInterface::Service() {
  if (!host_) return;
  RakPeerInterface* previous = t_servicing;
  t_servicing = this;
  ENetEvent ev;
  for (int i = 0; i < kMaxEventsPerService && host_; ++i) {
    // A timeout of 0 never waits: the call returns 0 when nothing is left and a negative value on
    // error, and both end the round.
    int r = enet_host_service(host_, &ev, 0);
    if (r <= 0) break;
    HandleEvent(ev);
  }
  t_servicing = previous;
}

// A peer without a record is either a new incoming link or one this side has already let go. That
// is why a connect event makes a record while the other events are ignored or only have their
// packet freed.
void RakPeerInterface::HandleEvent(ENetEvent& ev) {
  Connection* c = ev.peer ? static_cast<Connection*>(ev.peer->data) : nullptr;
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      if (c) return;  // our own attempt: established once the other side accepts it
      auto made = std::make_unique<Connection>();
      made->peer = ev.peer;
      made->address = ToSystemAddress(ev.peer->address);
      ev.peer->data = made.get();
      c = made.get();
      connections_.push_back(std::move(made));
      if (ev.data != kProtocolMagic) {  // not this program
        // Closing with disconnect_now raises no later event, so pointer and record are both
        // dropped here. The pointer goes first, since the slot may be used again.
        ev.peer->data = nullptr;
        enet_peer_disconnect_now(ev.peer, kRejected);
        RemoveConnection(c);
        return;
      }
      // The new record is already in the list and is left out of the count. With a limit of 2, two
      // earlier incoming links give 2 and the third is refused. Links we opened ourselves and
      // refused attempts do not count.
      size_t fromAddress = 0;
      for (const auto& other : connections_)
        if (other.get() != c && !other->outgoing && !other->rejected && other->address.binaryAddress == c->address.binaryAddress)
          ++fromAddress;
      const bool addressFull = maxPerAddress_ > 0 && fromAddress >= maxPerAddress_;
      if (addressFull)
        LogDropOnce("address full", AddressOnly(c->address),
                    "Refused a connection from [" + c->address.ToString() + "]: the address holds " +
                        std::to_string(fromAddress) + " connections already");
      else if (NumberOfConnections() >= maxIncoming_)
        LogDropOnce("no free connection", AddressOnly(c->address),
                    "Refused a connection from [" + c->address.ToString() + "]: no connection is free");
      // The new link is not accepted yet, so only the others are counted: with maxIncoming_ at 8,
      // it is taken when 7 are in use and refused at 8.
      if (!addressFull && NumberOfConnections() < maxIncoming_) {
        c->accepted = true;
        unsigned char id = ID_CONNECTION_REQUEST_ACCEPTED;
        // This has to be the first message on the link, because the connecting side discards
        // everything until it has been accepted. It is sent reliably, as the attempt would stay
        // undecided without it.
        SendInternal(*c, &id, 1, true);
        QueuePacket(c->address, (const unsigned char*)"\x10", 1);  // ID_NEW_INCOMING_CONNECTION
      } else {
        unsigned char id = ID_NO_FREE_INCOMING_CONNECTIONS;
        SendInternal(*c, &id, 1, true);
        // The delayed form lets the queued reason go out before the link ends; an immediate
        // disconnect would discard it.
        enet_peer_disconnect_later(ev.peer, kRejected);
        c->rejected = true;
        c->closing = true;
      }
      return;
    }
    case ENET_EVENT_TYPE_RECEIVE:
      // HandleConnectionData returns true when the queue has taken over the packet; in every other
      // case it must be freed here.
      if (!c || !HandleConnectionData(*c, ev.packet)) enet_packet_destroy(ev.packet);
      return;
    case ENET_EVENT_TYPE_DISCONNECT:
      if (!c) return;
      if (c->accepted && !c->closing) {
        // ENet passes the other side's disconnect data along, and 0 after a timeout, so a silent
        // peer is reported as lost.
        unsigned char id = ev.data == kGracefulClose ? ID_DISCONNECTION_NOTIFICATION : ID_CONNECTION_LOST;
        QueuePacket(c->address, &id, 1);
      } else if (c->outgoing && !c->accepted && !c->rejected && !c->closing) {
        // Reached only when no answer ever came. A refused attempt was already reported when the
        // refusal arrived, and the rejected flag prevents a second report.
        unsigned char id = ID_CONNECTION_ATTEMPT_FAILED;
        QueuePacket(c->address, &id, 1);
      }
      ev.peer->data = nullptr;
      RemoveConnection(c);
      return;
    default:
      return;
  }
}

// The result is about ownership: true means the packet now belongs to the queue, false leaves it
// with the caller to destroy.
bool RakPeerInterface::HandleConnectionData(Connection& c, ENetPacket* packet) {
  const unsigned char* data = packet->data;
  const size_t length = packet->dataLength;
  if (length == 0) return false;
  if (c.outgoing && !c.accepted) {
    // The first word of the other side decides our attempt.
    if (length == 1 && data[0] == ID_CONNECTION_REQUEST_ACCEPTED && !c.rejected) {
      c.accepted = true;
      QueuePacket(c.address, data, 1);
    } else if (length == 1 && data[0] == ID_NO_FREE_INCOMING_CONNECTIONS && !c.rejected) {
      c.rejected = true;
      QueuePacket(c.address, data, 1);
    }
    return false;
  }
  if (!c.accepted) return false;
  unsigned char id = data[0];
  // Other identifiers are reserved for notices this peer queues itself. Passing them on would let
  // a remote message look like a local one, such as a lost connection.
  if (id == ID_RPC || id >= ID_USER_PACKET_ENUM) {
    QueueTransportPacket(c.address, packet);
    return true;
  }
  LogDropOnce("transport id " + std::to_string(id), c.address,
              "Dropped message with transport identifier " + std::to_string(id) + " from [" +
                  c.address.ToString() + "]");
  return false;
}

// True means the datagram carried the offline magic and is dealt with, even when it was too short,
// over a limit or of an unknown kind.
bool RakPeerInterface::HandleOfflineDatagram(const SystemAddress& from, const unsigned char* data,
                                             size_t length) {
  const size_t m = sizeof kOfflineMagic;
  if (length < m || std::memcmp(data, kOfflineMagic, m) != 0) return false;
  if (length < m + 5) return true;  // identifier and time are missing
  unsigned char id = data[m];
  const unsigned char* time = data + m + 1;
  if (id == ID_PING || id == ID_PING_OPEN_CONNECTIONS) {
    // Tested before MayAnswerPing, so a ping that a full peer leaves unanswered uses up none of
    // the allowance.
    if (id == ID_PING_OPEN_CONNECTIONS && NumberOfConnections() >= maxIncoming_) return true;
    if (!MayAnswerPing(from)) return true;
    std::vector<unsigned char> reply(kOfflineMagic, kOfflineMagic + m);
    reply.push_back(ID_PONG);
    reply.insert(reply.end(), time, time + 4);
    reply.insert(reply.end(), pingResponse_.begin(), pingResponse_.end());
    SendOffline(from, reply.data(), reply.size());
    return true;
  }
  if (id == ID_PONG) {
    if (!acceptPongs_) return true;  // not searching: nobody asked
    // The length check above keeps this from going below zero. With a 4-byte magic, a datagram of
    // 20 bytes leaves 20 - 9 = 11 bytes of response.
    size_t responseLength = length - (m + 5);
    if (responseLength > kMaxOfflinePingResponse) {
      LogDropOnce("long pong", from, "Dropped discovery answer from [" + from.ToString() + "]: too long");
      return true;
    }
    // The magic is stripped, so the first byte is the identifier as in every other queued packet,
    // followed by the echoed time and the response.
    QueuePacket(from, data + m, length - m);
    return true;
  }
  return true;
}

// 0 lifts the limit. Connections already held beyond a lowered limit are kept; only new ones are
// measured against it.
void RakPeerInterface::SetMaximumConnectionsPerAddress(unsigned short numberAllowed) {
  maxPerAddress_ = numberAllowed;
  // The transport itself keeps no more slots for one address than that and a
  // few more, in which attempts beyond the limit are told so: half-open
  // attempts of a flood can no longer hold every slot until they time out.
  if (host_) host_->duplicatePeers = numberAllowed > 0 ? size_t(numberAllowed) + kRefusalsInFlight : ENET_PROTOCOL_MAXIMUM_PEER_ID;
}

// Counts cover one whole second and start again with the next: times 5999 and 6000 fall into
// seconds 5 and 6. Each datagram counts, so a resent request counts again, and a limit of 0 turns
// that bound off.
bool RakPeerInterface::MayTakeConnectionRequest(const SystemAddress& from) {
  const RakNetTime second = NetGetTime() / 1000;
  if (second != connectSecond_) {
    connectSecond_ = second;
    connectTaken_ = 0;
    connectTakenFrom_.clear();
  }
  unsigned& mine = connectTakenFrom_[from.binaryAddress];
  // The address's own limit is tested first and a refusal raises no count, so one busy address
  // cannot use up the total for the others.
  if (connectPerAddress_ > 0 && mine >= connectPerAddress_) {
    LogDropOnce("connection requests", AddressOnly(from),
                "Connection requests from [" + from.ToString(false) + "] beyond " +
                    std::to_string(connectPerAddress_) + " a second are dropped: a flood");
    return false;
  }
  if (connectTotal_ > 0 && connectTaken_ >= connectTotal_) {
    // The empty address makes this one log row for all senders together.
    LogDropOnce("all connection requests", SystemAddress(),
                "Connection requests beyond " + std::to_string(connectTotal_) +
                    " a second from all addresses are dropped, the first from [" +
                    from.ToString(false) + "]");
    return false;
  }
  ++mine;
  ++connectTaken_;
  return true;
}

// Works by whole seconds like MayTakeConnectionRequest, but tests the total first, so once it is
// reached no further addresses are added to the table. Only answered pings are counted.
bool RakPeerInterface::MayAnswerPing(const SystemAddress& from) {
  const RakNetTime second = NetGetTime() / 1000;
  if (second != pingSecond_) {
    pingSecond_ = second;
    pingAnswered_ = 0;
    pingAnswers_.clear();
  }
  if (pingTotal_ > 0 && pingAnswered_ >= pingTotal_) return false;
  unsigned& mine = pingAnswers_[from.binaryAddress];
  if (pingPerAddress_ > 0 && mine >= pingPerAddress_) return false;
  ++mine;
  ++pingAnswered_;
  return true;
}

// Reason and sender together form the key, and only a pair not seen before is logged. Once the set
// is full nothing more is logged, which bounds both the memory and the log.
void RakPeerInterface::LogDropOnce(const std::string& reason, const SystemAddress& from, const std::string& text) {
  if (loggedDrops_.size() >= kMaxLoggedDrops) return;
  if (loggedDrops_.insert(reason + "|" + from.ToString()).second)
    LOG_MSG(3, text + " (further ones of this kind from this sender are not logged)");
}

// A recycled packet still carries its last sender and lengths, so it is overwritten with a fresh
// one before use.
Packet* RakPeerInterface::NewPacket() {
  if (spare_.empty()) return new Packet;
  Packet* p = spare_.back();
  spare_.pop_back();
  *p = Packet();
  return p;
}

// Copies the bytes, so callers may pass a local variable. The transport field is left unset, which
// tells DeallocatePacket to free the data with delete[].
void RakPeerInterface::QueuePacket(const SystemAddress& from, const unsigned char* data, size_t length) {
  Packet* p = NewPacket();
  p->systemAddress = from;
  p->length = unsigned(length);
  p->bitSize = unsigned(length * 8);
  p->data = new unsigned char[length ? length : 1];
  if (length) std::memcpy(p->data, data, length);
  queue_.push_back(p);
}

// Takes over the ENet packet without copying: data points into it, and the transport field keeps
// it alive until DeallocatePacket destroys it.
void RakPeerInterface::QueueTransportPacket(const SystemAddress& from, ENetPacket* packet) {
  Packet* p = NewPacket();
  p->systemAddress = from;
  p->length = unsigned(packet->dataLength);
  p->bitSize = unsigned(packet->dataLength * 8);
  p->data = packet->data;
  p->transport = packet;
  queue_.push_back(p);
}

// With three messages waiting, calls one to three return them, the fourth returns null without
// servicing, and the fifth services again. A loop that reads until null therefore ends even while
// traffic keeps coming. The caller owns the returned packet and must give it to DeallocatePacket.
Packet* RakPeerInterface::Receive() {
  // The transport is serviced when the messages it gave last time are taken,
  // once per round.
  if (queue_.empty() && !roundServiced_) {
    roundServiced_ = true;
    Service();
  }
  while (!queue_.empty()) {
    Packet* p = queue_.front();
    // Removed before plugins and call handlers run, so the queue is in order if they add to it.
    // Plugins see remote calls too, before they are executed.
    queue_.pop_front();
    for (PluginInterface* plugin : plugins_) plugin->OnReceive(this, p);
    if (p->length > 0 && p->data[0] == ID_RPC) {
      ExecuteRPC(p);
      DeallocatePacket(p);
      continue;
    }
    return p;
  }
  roundServiced_ = false;
  return nullptr;
}

// Each packet may be given back only once: a second time would put it into spare_ twice and hand
// it out for two messages.
void RakPeerInterface::DeallocatePacket(Packet* packet) {
  if (!packet) return;
  if (packet->transport)
    enet_packet_destroy(static_cast<ENetPacket*>(packet->transport));
  else
    delete[] packet->data;
  if (spare_.size() < kSparePackets) {
    packet->data = nullptr;
    packet->transport = nullptr;
    spare_.push_back(packet);
  } else {
    delete packet;
  }
}

void RakPeerInterface::ExecuteRPC(Packet* p) {
  // Envelope: identifier, name length (byte), name, NetworkID, argument bits (uint32), arguments.
  BitStream in(p->data, p->length, false);
  in.IgnoreBits(8);
  const std::string from = p->systemAddress.ToString();
  unsigned char nameLength = 0;
  std::string name;
  NetworkID id;
  uint32_t bits = 0;
  bool ok = in.Read(nameLength);
  if (ok && nameLength > 0) {
    name.resize(nameLength);
    ok = in.ReadBits(reinterpret_cast<unsigned char*>(&name[0]), nameLength * 8);
  }
  // The reads stop at the first that fails. Comparing the claimed bit count with what is left also
  // bounds the allocation below, so a short message cannot ask for a huge buffer.
  ok = ok && nameLength > 0 && in.Read(id) && in.Read(bits) && bits <= in.GetNumberOfUnreadBits();
  if (!ok) {
    LogDropOnce("cut call", p->systemAddress, "Dropped remote call from [" + from + "]: fields past the end of the message");
    return;
  }
  // 12 bits need (12 + 7) / 8 = 2 bytes, plus one zero byte at the end. The extra byte also keeps
  // the pointer usable when there are no arguments.
  std::vector<unsigned char> args((bits + 7) / 8 + 1, 0);
  in.ReadBits(args.data(), int(bits), false);
  auto fn = rpcs_.find(name);
  if (fn == rpcs_.end()) {
    LogDropOnce("call " + Printable(name), p->systemAddress,
                "Dropped remote call " + Printable(name) + " from [" + from + "]: no such function");
    return;
  }
  NetworkIDObject* object = idManager_ ? idManager_->GET_BASE_OBJECT_FROM_ID(id) : nullptr;
  // Every call needs a target object, so without an id manager all calls are dropped here. The
  // name matched a registered function by now, so it is logged as it is, unlike the unknown one
  // above.
  if (!object) {
    LogDropOnce("no object " + name, p->systemAddress,
                "Dropped remote call " + name + " from [" + from + "]: no object with NetworkID " +
                    std::to_string(id.localSystemAddress));
    return;
  }
  RPCParameters params;
  // The input points into args, so a handler must copy what it wants to keep after returning.
  params.input = args.data();
  params.numberOfBitsOfData = bits;
  params.sender = p->systemAddress;
  params.recipient = this;
  params.functionName = fn->first.c_str();
  params.networkID = id;
  fn->second(object, &params);
}

void RakPeerInterface::UnregisterAsRemoteProcedureCall(const char* uniqueID) {
  if (uniqueID) rpcs_.erase(uniqueID);
}

// Writes the envelope in exactly the field order ExecuteRPC reads, so the two must change
// together. The name length travels in one byte, which limits names to 1 to 255 characters.
bool RakPeerInterface::RPC(const char* uniqueID, const char* data, unsigned int bitLength,
                           PacketPriority priority, PacketReliability reliability, char orderingChannel,
                           SystemAddress systemAddress, bool broadcast, RakNetTime*, NetworkID networkID,
                           BitStream*) {
  size_t nameLength = uniqueID ? std::strlen(uniqueID) : 0;
  if (nameLength == 0 || nameLength > 255) return false;
  if (!data) bitLength = 0;
  BitStream out;
  out.Write((unsigned char)ID_RPC);
  out.Write((unsigned char)nameLength);
  out.WriteBits(reinterpret_cast<const unsigned char*>(uniqueID), int(nameLength * 8));
  out.Write(networkID);
  out.Write(uint32_t(bitLength));
  if (bitLength) {
    BitStream args(reinterpret_cast<const unsigned char*>(data), (bitLength + 7) / 8, false);
    out.Write(args, bitLength);
  }
  return Send(&out, priority, reliability, orderingChannel, systemAddress, broadcast);
}

bool RakPeerInterface::RPC(const char* uniqueID, const BitStream* bitStream, PacketPriority priority,
                           PacketReliability reliability, char orderingChannel, SystemAddress systemAddress,
                           bool broadcast, RakNetTime* includedTimestamp, NetworkID networkID,
                           BitStream* replyFromTarget) {
  const char* data = bitStream ? reinterpret_cast<const char*>(bitStream->GetData()) : nullptr;
  unsigned bits = bitStream ? bitStream->GetNumberOfBitsUsed() : 0;
  return RPC(uniqueID, data, bits, priority, reliability, orderingChannel, systemAddress, broadcast,
             includedTimestamp, networkID, replyFromTarget);
}

bool RakPeerInterface::Send(const BitStream* bitStream, PacketPriority priority,
                            PacketReliability reliability, char orderingChannel,
                            SystemAddress systemAddress, bool broadcast) {
  if (!bitStream) return false;
  // Whole bytes are sent, so 12 used bits go out as 2 bytes. This is why a remote call carries its
  // exact argument bit count in the envelope.
  return Send(reinterpret_cast<const char*>(bitStream->GetData()), int(bitStream->GetNumberOfBytesUsed()),
              priority, reliability, orderingChannel, systemAddress, broadcast);
}

bool RakPeerInterface::Send(const char* data, int length, PacketPriority, PacketReliability reliability,
                            char, SystemAddress systemAddress, bool broadcast) {
  if (!host_ || !data || length <= 0) return false;
  Connection* target = nullptr;
  if (!broadcast) {
    target = FindConnection(systemAddress);
    if (!target || !target->accepted || target->closing) return false;
  }
  // Plugins are told before the packet is created, so they also see messages the transport then
  // fails to take.
  for (PluginInterface* plugin : plugins_)
    plugin->OnSend(this, reinterpret_cast<const unsigned char*>(data), unsigned(length) * 8, systemAddress);
  enet_uint32 flags = 0;
  // Unsequenced messages may be lost or overtake each other; with no flag they may be lost, but
  // late ones are discarded; all other kinds are delivered reliably and in order.
  switch (reliability) {
    case UNRELIABLE: flags = ENET_PACKET_FLAG_UNSEQUENCED; break;
    case UNRELIABLE_SEQUENCED: flags = 0; break;
    default: flags = ENET_PACKET_FLAG_RELIABLE; break;
  }
  ENetPacket* packet = enet_packet_create(data, size_t(length), flags);
  if (!packet) return false;
  bool sent = false;
  if (target) {
    sent = target->peer && enet_peer_send(target->peer, 0, packet) == 0;
  } else {
    // In a broadcast systemAddress names the one connection to leave out. All receivers share a
    // single packet, which ENet counts references to.
    for (auto& c : connections_)
      if (c->accepted && !c->closing && c->address != systemAddress && c->peer &&
          enet_peer_send(c->peer, 0, packet) == 0)
        sent = true;
  }
  // No references means no peer queued the packet, so it is still ours to free; otherwise ENet
  // frees it after the last send.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
  // A broadcast to nobody is not a failure; a send to one connection is only
  // a success when the transport took the message.
  return broadcast || sent;
}

// Skips the plugins and the accepted check that Send applies, because it carries the answers that
// decide an attempt.
void RakPeerInterface::SendInternal(Connection& c, const unsigned char* data, size_t length, bool reliable) {
  if (!c.peer) return;
  ENetPacket* packet = enet_packet_create(data, length, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (packet && enet_peer_send(c.peer, 0, packet) != 0) enet_packet_destroy(packet);
}

// Goes straight to the socket, outside any ENet connection, so nothing is resent or acknowledged
// and a failed send passes unnoticed. The const_cast is only needed because ENetBuffer has no
// const form; sending does not change the data.
void RakPeerInterface::SendOffline(const SystemAddress& to, const unsigned char* data, size_t length) {
  if (!host_) return;
  ENetAddress a = ToENetAddress(to);
  ENetBuffer b;
  b.data = const_cast<unsigned char*>(data);
  b.dataLength = length;
  enet_socket_send(host_->socket, &a, &b, 1);
}

RakPeerInterface::Connection* RakPeerInterface::FindConnection(const SystemAddress& address) {
  // The newest first: a peer that came back from the same address replaces the old one.
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
    if ((*it)->address == address) return it->get();
  return nullptr;
}

// Frees the record, so the caller must clear the peer's data pointer and not use c afterwards. A
// pointer that is not in the list changes nothing.
void RakPeerInterface::RemoveConnection(Connection* c) {
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [c](const std::unique_ptr<Connection>& p) { return p.get() == c; }),
                     connections_.end());
}

// Plugins are called in the order they were attached, are not owned, and are added only once.
// Receive and Send walk this list while calling them, so attaching or detaching must happen
// outside those callbacks.
void RakPeerInterface::AttachPlugin(PluginInterface* plugin) {
  if (!plugin || std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) return;
  plugins_.push_back(plugin);
  plugin->OnAttach(this);
}

void RakPeerInterface::DetachPlugin(PluginInterface* plugin) {
  auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
  if (it == plugins_.end()) return;
  plugins_.erase(it);
  plugin->OnDetach(this);
}

// An unknown sender gets an accepted record without a peer, so it counts as a connection but a
// direct Send to it returns false. The message passes the same identifier filter as real traffic.
void RakPeerInterface::SimulateReceive(const SystemAddress& from, const unsigned char* data, size_t length) {
  Connection* c = FindConnection(from);
  if (!c) {
    auto made = std::make_unique<Connection>();
    made->address = from;
    made->accepted = true;
    c = made.get();
    connections_.push_back(std::move(made));
  }
  // A message as the transport would hand it over (its own copy).
  ENetPacket* packet = enet_packet_create(data, length, ENET_PACKET_FLAG_RELIABLE);
  if (packet && !HandleConnectionData(*c, packet)) enet_packet_destroy(packet);
}

// An ending identifier removes the record and any other creates one if needed; the identifier is
// queued either way, even for an address that was never known.
void RakPeerInterface::SimulateConnectionEvent(const SystemAddress& from, unsigned char id) {
  Connection* c = FindConnection(from);
  const bool ends = id == ID_DISCONNECTION_NOTIFICATION || id == ID_CONNECTION_LOST;
  if (!c && !ends) {
    auto made = std::make_unique<Connection>();
    made->address = from;
    made->accepted = true;
    c = made.get();
    connections_.push_back(std::move(made));
  }
  if (ends && c) RemoveConnection(c);
  QueuePacket(from, &id, 1);
}

void RakPeerInterface::SimulateOfflineDatagram(const SystemAddress& from, const unsigned char* data,
                                               size_t length) {
  HandleOfflineDatagram(from, data, length);
}

RakPeerInterface* RakNetworkFactory::GetRakPeerInterface() { return new RakPeerInterface; }

// Deleting shuts the peer down without a waiting period, so call Shutdown with a duration first if
// the other sides should be told.
void RakNetworkFactory::DestroyRakPeerInterface(RakPeerInterface* peer) { delete peer; }
