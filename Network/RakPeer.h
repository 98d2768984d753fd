#pragma once
// The peer of the multiplayer transport. ENet carries the connections (connect,
// disconnect and time-out events, reliable and unreliable sends, the connection
// limit); this layer adds offline pings with a response text for LAN discovery,
// remote calls by name to the object with a network identifier, plug-ins that
// see every message, and a packet queue read with Receive.
//
// All calls are made from one thread. ENet is serviced inside Receive (which the
// peers' per-frame packet loops call), and remote-call handlers run inside Receive.
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Misc/LogMgr.h"
#include "Network/BitStream.h"
#include "Network/MessageIdentifiers.h"
#include "Network/NetTypes.h"
#include "Network/NetworkIDManager.h"

class RakPeerInterface;
struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;
struct _ENetPacket;

// What a remote-call handler receives.
struct RPCParameters {
  unsigned char* input = nullptr;       // the arguments, whole bytes
  unsigned int numberOfBitsOfData = 0;  // their length in bits
  SystemAddress sender;                 // who sent the call
  RakPeerInterface* recipient = nullptr;
  RakNetTime remoteTimestamp = 0;
  const char* functionName = nullptr;
  BitStream* replyToSender = nullptr;  // unused: calls never wait for replies
  NetworkID networkID;                  // the target object
};

// Something attached to a peer that sees every message sent and received.
class PluginInterface {
 public:
  virtual ~PluginInterface() = default;
  virtual void OnAttach(RakPeerInterface* peer) {}
  virtual void OnDetach(RakPeerInterface* peer) {}
  virtual void OnSend(RakPeerInterface* peer, const unsigned char* data, unsigned int bitLength,
                      const SystemAddress& target) {}
  virtual void OnReceive(RakPeerInterface* peer, const Packet* packet) {}
};

class RakPeerInterface {
 public:
  RakPeerInterface();
  ~RakPeerInterface();
  RakPeerInterface(const RakPeerInterface&) = delete;
  RakPeerInterface& operator=(const RakPeerInterface&) = delete;

  // Binds the socket and makes room for maxConnections connections. The thread
  // sleep is accepted for compatibility; ENet is serviced from Receive.
  bool Startup(unsigned short maxConnections, int threadSleepTimer,
               SocketDescriptor* socketDescriptors, unsigned socketDescriptorCount);
  // With a block duration, every connection is told and given up to that many
  // milliseconds to hear it; with 0 the connections are dropped silently.
  void Shutdown(unsigned int blockDuration, unsigned char orderingChannel = 0);
  bool IsActive() const { return host_ != nullptr; }
  // The port the socket is bound to (0 before Startup).
  unsigned short GetBoundPort() const;

  void SetMaximumIncomingConnections(unsigned short numberAllowed) { maxIncoming_ = numberAllowed; }
  // Incoming connections one address (whatever its ports) may hold at once; an
  // attempt beyond it is refused as if no connection were free (0: no limit).
  void SetMaximumConnectionsPerAddress(unsigned short numberAllowed);
  // Connection requests taken from one address (whatever its ports) per second
  // at most, and from all addresses together; a request beyond either is
  // dropped before it takes a connection slot, and the flooding address is
  // logged once (0: no bound). Requests dropped for their address do not count
  // against the bound of all, so a flood from one address starves no other.
  void SetConnectionRequestRate(unsigned perAddress, unsigned total) {
    connectPerAddress_ = perAddress;
    connectTotal_ = total;
  }
  // Offline ping answers to one address per second at most, and to all
  // addresses together (a ping beyond either is not answered).
  void SetPingAnswerRate(unsigned perAddress, unsigned total) {
    pingPerAddress_ = perAddress;
    pingTotal_ = total;
  }
  // Whether discovery answers (ID_PONG) are taken: a peer that is not looking
  // for servers drops them as they arrive.
  void SetAcceptPongs(bool accept) { acceptPongs_ = accept; }
  unsigned short GetMaximumIncomingConnections() const { return maxIncoming_; }
  // Established connections (accepted both ways).
  unsigned short NumberOfConnections() const;

  // Starts connecting to host ("a.b.c.d") on remotePort. The password is ignored.
  bool Connect(const char* host, unsigned short remotePort, const char* passwordData,
               int passwordDataLength, unsigned connectionSocketIndex = 0);
  void CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification,
                       unsigned char orderingChannel = 0);

  // Sends an offline ping; an answer arrives as an ID_PONG packet: the identifier,
  // the 32-bit time of the ping and the answering peer's ping response.
  void Ping(const char* host, unsigned short remotePort, bool onlyReplyOnAcceptingConnections,
            unsigned connectionSocketIndex = 0);
  // The bytes answered to offline pings (at most kMaxOfflinePingResponse bytes).
  void SetOfflinePingResponse(const char* data, unsigned int length);
  void GetOfflinePingResponse(char** data, unsigned int* length);
  static constexpr unsigned int kMaxOfflinePingResponse = 400;

  // A connection that stays silent this long is dropped (ID_CONNECTION_LOST).
  void SetTimeoutTime(RakNetTime timeMS, const SystemAddress& target);
  // How long our own connection attempts wait for an answer (milliseconds).
  void SetConnectTimeout(RakNetTime timeMS) { connectTimeoutMs_ = timeMS; }

  // The next received message, or null. Remote calls are executed here and not
  // returned. The transport is serviced when the queue runs dry, at most once per
  // round: a round ends when Receive returns null or BeginReceiveRound is called,
  // so that a loop over Receive ends even while datagrams keep coming.
  Packet* Receive();
  void BeginReceiveRound() { roundServiced_ = false; }
  // Messages waiting in the queue.
  size_t QueuedPackets() const { return queue_.size(); }
  void DeallocatePacket(Packet* packet);

  // Sends to target, or with broadcast to every connection except target.
  bool Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
            char orderingChannel, SystemAddress systemAddress, bool broadcast);
  bool Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability,
            char orderingChannel, SystemAddress systemAddress, bool broadcast);

  // Remote calls. A call names a registered function and the network identifier of
  // its target; the receiver runs the handler on its object with that identifier.
  // Calls to unknown names, unknown identifiers or objects of another class are
  // dropped and logged.
  template <class T>
  void RegisterClassMemberRPC(const char* uniqueID, void (T::*function)(RPCParameters*)) {
    std::string name = uniqueID ? uniqueID : "";
    rpcs_[name] = [function, name](NetworkIDObject* object, RPCParameters* params) {
      T* target = dynamic_cast<T*>(object);
      if (!target) {
        LOG_MSG(3, "Dropped remote call " + name + ": NetworkID " +
                       std::to_string(params->networkID.localSystemAddress) +
                       " names an object of another class");
        return;
      }
      (target->*function)(params);
    };
  }
  void UnregisterAsRemoteProcedureCall(const char* uniqueID);
  bool RPC(const char* uniqueID, const char* data, unsigned int bitLength, PacketPriority priority,
           PacketReliability reliability, char orderingChannel, SystemAddress systemAddress,
           bool broadcast, RakNetTime* includedTimestamp, NetworkID networkID,
           BitStream* replyFromTarget);
  bool RPC(const char* uniqueID, const BitStream* bitStream, PacketPriority priority,
           PacketReliability reliability, char orderingChannel, SystemAddress systemAddress,
           bool broadcast, RakNetTime* includedTimestamp, NetworkID networkID,
           BitStream* replyFromTarget);

  void SetNetworkIDManager(NetworkIDManager* manager) { idManager_ = manager; }
  NetworkIDManager* GetNetworkIDManager() const { return idManager_; }

  void AttachPlugin(PluginInterface* plugin);
  void DetachPlugin(PluginInterface* plugin);

  // Processes bytes as if an established connection at `from` had sent them (the
  // connection is recorded when new). For tests and fuzzing of the receive path.
  void SimulateReceive(const SystemAddress& from, const unsigned char* data, size_t length);
  // A connection event of `from` (ID_NEW_INCOMING_CONNECTION,
  // ID_CONNECTION_REQUEST_ACCEPTED, ID_DISCONNECTION_NOTIFICATION or
  // ID_CONNECTION_LOST) as the transport reports it: the connection is recorded
  // (removed for the last two) and the one-byte event queued. For tests.
  void SimulateConnectionEvent(const SystemAddress& from, unsigned char id);
  // Processes a datagram as if it had arrived outside any connection.
  void SimulateOfflineDatagram(const SystemAddress& from, const unsigned char* data, size_t length);
  // The first bytes of every offline datagram (ENet never starts a datagram with 0xFF).
  static constexpr unsigned char kOfflineMagic[4] = {0xFF, 'K', 'V', 'L'};

 private:
  struct Connection;
  friend int OfflineIntercept(_ENetHost* host, _ENetEvent* event);

  void Service();
  void HandleEvent(_ENetEvent& event);
  // Takes the transport's message `packet` when it queues it; false when the
  // caller still owns it.
  bool HandleConnectionData(Connection& c, _ENetPacket* packet);
  bool HandleOfflineDatagram(const SystemAddress& from, const unsigned char* data, size_t length);
  void QueuePacket(const SystemAddress& from, const unsigned char* data, size_t length);
  void QueueTransportPacket(const SystemAddress& from, _ENetPacket* packet);
  void ExecuteRPC(Packet* packet);
  Connection* FindConnection(const SystemAddress& address);
  void SendInternal(Connection& c, const unsigned char* data, size_t length, bool reliable);
  void SendOffline(const SystemAddress& to, const unsigned char* data, size_t length);
  void RemoveConnection(Connection* c);
  // A packet record for the queue: one handed back earlier when there is one.
  Packet* NewPacket();
  // Whether an offline ping from `from` may be answered now (the answer rates).
  bool MayAnswerPing(const SystemAddress& from);
  // Whether a connection request from `from` may be taken now (the request rates).
  bool MayTakeConnectionRequest(const SystemAddress& from);
  // Logs a dropped message once per reason and sender.
  void LogDropOnce(const std::string& reason, const SystemAddress& from, const std::string& text);

  _ENetHost* host_ = nullptr;
  unsigned short maxIncoming_ = 0;
  unsigned short maxPerAddress_ = 0;
  bool acceptPongs_ = true;
  bool roundServiced_ = false;
  RakNetTime connectTimeoutMs_ = 8000;
  unsigned pingPerAddress_ = 4, pingTotal_ = 200;
  // Ping answers of the current second: per address, and in all.
  RakNetTime pingSecond_ = 0;
  unsigned pingAnswered_ = 0;
  std::map<uint32_t, unsigned> pingAnswers_;
  // Connection requests taken in the current second: per address, and in all.
  unsigned connectPerAddress_ = 0, connectTotal_ = 0;
  RakNetTime connectSecond_ = 0;
  unsigned connectTaken_ = 0;
  std::map<uint32_t, unsigned> connectTakenFrom_;
  std::set<std::string> loggedDrops_;
  std::vector<char> pingResponse_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::deque<Packet*> queue_;
  // Packet records handed back (at most kSparePackets), used again for the next
  // messages instead of a heap allocation each.
  std::vector<Packet*> spare_;
  static constexpr size_t kSparePackets = 256;
  std::map<std::string, std::function<void(NetworkIDObject*, RPCParameters*)>> rpcs_;
  NetworkIDManager* idManager_ = nullptr;
  std::vector<PluginInterface*> plugins_;
};

// Makes and destroys peers.
class RakNetworkFactory {
 public:
  static RakPeerInterface* GetRakPeerInterface();
  static void DestroyRakPeerInterface(RakPeerInterface* peer);
};
