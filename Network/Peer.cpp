#include "Network/Peer.h"

#include <cstdarg>
#include <cstdio>

#include "Network/NetSession.h"

CPeer::CPeer(NetSession* session) : m_pMultyplayer(session) {
  m_pPeer = RakNetworkFactory::GetRakPeerInterface();
}

CPeer::~CPeer() {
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
  std::fflush(stdout);
}
