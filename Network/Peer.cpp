/*
 * Wraps one transport peer, which it creates and destroys, for both the server and the client end.
 * Sends and remote calls are forwarded unchanged. In the other direction, ReceivePackets pulls
 * messages from the transport and offers each non-empty one to the derived class's OnPacket, which
 * can use RouteToSession to reach the session's handler for an identifier. The session pointer may
 * be null; logging and routing are then skipped.
 */
#include "Network/Peer.h"

#include <cstdarg>
#include <cstdio>
#include <chrono>

#include "Network/MessageIdentifiers.h"
#include "Network/NetSession.h"

CPeer::CPeer(NetSession* session) : m_pMultyplayer(session) {
  m_pPeer = RakNetworkFactory::GetRakPeerInterface();
}

CPeer::~CPeer() {
  // The derived part is already gone at this point, so nothing called from here may lead to
  // OnPacket, which is pure virtual in this class.
  m_pPeer->Shutdown(100, 0);
  RakNetworkFactory::DestroyRakPeerInterface(m_pPeer);
}

unsigned short CPeer::NumberOfConnections() { return m_pPeer->NumberOfConnections(); }

void CPeer::AttachPlugin(PluginInterface* plugin) { m_pPeer->AttachPlugin(plugin); }

bool CPeer::Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability,
                 char orderingChannel, SystemAddress systemAddress, bool broadcast) {
  return m_pPeer->Send(bitStream, priority, reliability, orderingChannel, systemAddress, broadcast);
}

bool CPeer::Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
                 char orderingChannel, SystemAddress systemAddress, bool broadcast) {
  return m_pPeer->Send(data, length, priority, reliability, orderingChannel, systemAddress, broadcast);
}

bool CPeer::RPC(const char* uniqueID, const char* data, unsigned int bitLength, PacketPriority priority,
                PacketReliability reliability, char orderingChannel, SystemAddress systemAddress,
                bool broadcast, RakNetTime* includedTimestamp, NetworkID networkID,
                BitStream* replyFromTarget) {
  return m_pPeer->RPC(uniqueID, data, bitLength, priority, reliability, orderingChannel, systemAddress,
                      broadcast, includedTimestamp, networkID, replyFromTarget);
}

bool CPeer::RPC(const char* uniqueID, const BitStream* bitStream, PacketPriority priority,
                PacketReliability reliability, char orderingChannel, SystemAddress systemAddress,
                bool broadcast, RakNetTime* includedTimestamp, NetworkID networkID,
                BitStream* replyFromTarget) {
  return m_pPeer->RPC(uniqueID, bitStream, priority, reliability, orderingChannel, systemAddress,
                      broadcast, includedTimestamp, networkID, replyFromTarget);
}

void CPeer::SetNetworkIDManager(NetworkIDManager* manager) { m_pPeer->SetNetworkIDManager(manager); }

void CPeer::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  // The flush makes the line appear at once even when standard output is buffered, as it is when
  // sent to a file.
  std::fflush(stdout);
}

bool CPeer::RouteToSession(const SessionRoute* routes, size_t count, unsigned char id, BitStream& in,
                           const SystemAddress& from) {
  if (!m_pMultyplayer) return false;
  // The first entry with the identifier wins. True means that a handler was called, not that it
  // could read the message, since handlers return nothing.
  for (size_t i = 0; i < count; ++i)
    if (routes[i].id == id) {
      (m_pMultyplayer->*routes[i].handler)(in, from);
      return true;
    }
  return false;
}

void CPeer::ReceivePackets() {
  const auto start = std::chrono::steady_clock::now();
  m_pPeer->BeginReceiveRound();
  // The time limit is only looked at after 64, 128 and so on up to 960 packets. If the 20 ms run
  // out during packet 70, the loop still goes on to 128. The check comes before Receive, so
  // stopping here leaves no packet that was taken but not freed.
  for (int handled = 0; handled < kPacketBudget; ++handled) {
    // The clock is read every 64 packets: a frame of normal play never looks.
    if (handled > 0 && handled % 64 == 0 &&
        std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kTimeBudgetMs))
      break;
    Packet* p = m_pPeer->Receive();
    if (!p) break;
    // Empty packets are counted as well; they use up budget like the others.
    ++m_PacketsHandled;
    if (p->length > 0) {
      const unsigned char id = p->data[0];
      if (m_pMultyplayer) m_pMultyplayer->LogPacket(id);
      BitStream in(p->data, p->length, false);
      // The records' Read expects the stream past the identifier byte; without this skip each
      // field would be read 8 bits too early.
      in.IgnoreBits(8);
      if (!OnPacket(id, *p, in)) {
        switch (id) {
          case ID_NO_FREE_INCOMING_CONNECTIONS: Print("The server is full.\n"); break;
          case ID_REMOTE_DISCONNECTION_NOTIFICATION: Print("Another client has disconnected.\n"); break;
          case ID_REMOTE_CONNECTION_LOST: Print("Another client has lost the connection.\n"); break;
          case ID_REMOTE_NEW_INCOMING_CONNECTION: Print("Another client has connected.\n"); break;
          default: Print("Message with identifier %i has arrived.\n", int(id));
        }
      }
    }
    // Every packet taken is freed here, empty ones included. OnPacket and the session's handlers
    // must therefore copy whatever they want to keep beyond their return.
    m_pPeer->DeallocatePacket(p);
  }
}
