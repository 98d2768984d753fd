#pragma once
// A plug-in that counts the messages sent and received by identifier (and the
// function of a remote call) and writes the counts to the HTML log at level 0
// at intervals, one row per interval: prefix, the interval, then
// "Snd <name> <count> <bits>" and "Rcv ..." for every kind seen, suffix. A
// match's log grows by a row a minute instead of a row a packet. What is left
// is written when the logger goes.
#include <chrono>
#include <map>
#include <string>

#include "Network/RakPeer.h"

class PacketLogger : public PluginInterface {
 public:
  ~PacketLogger() override;
  void SetPrefix(const char* prefix) { prefix_ = prefix ? prefix : ""; }
  void SetSuffix(const char* suffix) { suffix_ = suffix ? suffix : ""; }
  // Seconds between two rows (60 unless a test changes it).
  void SetInterval(double seconds) { interval_ = seconds; }

  void OnSend(RakPeerInterface* peer, const unsigned char* data, unsigned int bitLength,
              const SystemAddress& target) override;
  void OnReceive(RakPeerInterface* peer, const Packet* packet) override;

  // The name a message is counted under: its identifier's, with the function
  // of a remote call.
  static std::string KindOf(const unsigned char* data, unsigned int bitLength);
  // Writes the counts so far as one row (nothing when there are none) and starts again.
  void Flush();

 protected:
  virtual void WriteLog(const std::string& line);

 private:
  void Count(const char* direction, const unsigned char* data, unsigned int bitLength);

  struct Tally {
    uint64_t messages = 0, bits = 0;
  };
  std::string prefix_;
  std::string suffix_;
  double interval_ = 60.0;
  std::map<std::string, Tally> counts_;  // "Snd name" or "Rcv name"
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};
