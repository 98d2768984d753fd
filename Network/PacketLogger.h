#pragma once
// A plug-in that writes one line per message sent or received: prefix,
// direction, identifier name (and the function of a remote call), size in bits,
// the other side's address, suffix. Lines go to the HTML log at level 0.
#include <string>

#include "Network/RakPeer.h"

class PacketLogger : public PluginInterface {
 public:
  void SetPrefix(const char* prefix) { prefix_ = prefix ? prefix : ""; }
  void SetSuffix(const char* suffix) { suffix_ = suffix ? suffix : ""; }

  void OnSend(RakPeerInterface* peer, const unsigned char* data, unsigned int bitLength,
              const SystemAddress& target) override;
  void OnReceive(RakPeerInterface* peer, const Packet* packet) override;

  // Formats one line (without writing it).
  std::string FormatLine(const char* direction, const unsigned char* data, unsigned int bitLength,
                         const SystemAddress& remote) const;

 protected:
  virtual void WriteLog(const std::string& line);

 private:
  std::string prefix_;
  std::string suffix_;
};
