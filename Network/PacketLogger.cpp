#include "Network/PacketLogger.h"

#include "Misc/LogMgr.h"
#include "Network/MessageIdentifiers.h"

std::string PacketLogger::FormatLine(const char* direction, const unsigned char* data,
                                     unsigned int bitLength, const SystemAddress& remote) const {
  std::string name = "(empty)";
  if (data && bitLength >= 8) {
    name = GetMessageIdentifierName(data[0]);
    // A remote call shows its function: the name follows its length byte.
    if (data[0] == ID_RPC && bitLength >= 16) {
      unsigned n = data[1];
      if (n > 0 && bitLength >= 16 + n * 8) {
        name += " ";
        for (unsigned i = 0; i < n; ++i) {
          unsigned char c = data[2 + i];
          name += (c >= 32 && c < 127) ? char(c) : '?';
        }
      }
    }
  }
  return prefix_ + direction + ", " + name + ", " + std::to_string(bitLength) + " bits, " +
         (remote == UNASSIGNED_SYSTEM_ADDRESS ? std::string("all") : remote.ToString()) + suffix_;
}

void PacketLogger::OnSend(RakPeerInterface*, const unsigned char* data, unsigned int bitLength,
                          const SystemAddress& target) {
  WriteLog(FormatLine("Snd", data, bitLength, target));
}

void PacketLogger::OnReceive(RakPeerInterface*, const Packet* packet) {
  if (!packet) return;
  WriteLog(FormatLine("Rcv", packet->data, packet->bitSize, packet->systemAddress));
}

void PacketLogger::WriteLog(const std::string& line) { LOG_MSG(0, line, LogSource::Hidden); }
