/*
 * Tallies messages and bits per kind and turns the tallies into one log row per interval. Both
 * plug-in callbacks end in Count, which builds the key from the direction and KindOf. There is no
 * timer: the interval is checked only when a message is counted, so a quiet connection writes its
 * row late.
 */
#include "Network/PacketLogger.h"

#include <cstdio>

#include "Misc/LogMgr.h"
#include "Network/MessageIdentifiers.h"

namespace {
// Kinds counted at most in one interval (names come from the wire).
constexpr size_t kMaxKinds = 256;
}  // namespace

// Virtual calls in a destructor stop at this class, so this flush uses PacketLogger's own
// WriteLog; a derived logger with its own WriteLog has to flush in its own destructor.
PacketLogger::~PacketLogger() { Flush(); }

std::string PacketLogger::KindOf(const unsigned char* data, unsigned int bitLength) {
  std::string name = "(empty)";
  if (data && bitLength >= 8) {
    name = GetMessageIdentifierName(data[0]);
    // A remote call shows its function: the name follows its length byte.
    if (data[0] == ID_RPC && bitLength >= 16) {
      unsigned n = data[1];
      // Identifier and length byte take 16 bits, so a 10-character name needs at least 96 bits.
      if (n > 0 && bitLength >= 16 + n * 8) {
        name += " ";
        for (unsigned i = 0; i < n; ++i) {
          unsigned char c = data[2 + i];
          name += (c >= 33 && c < 127) ? char(c) : '?';
        }
      }
    }
  }
  return name;
}

void PacketLogger::Count(const char* direction, const unsigned char* data, unsigned int bitLength) {
  std::string key = std::string(direction) + " " + KindOf(data, bitLength);
  auto it = counts_.find(key);
  if (it == counts_.end()) {
    // Past the limit, new kinds share one key per direction, so the map never exceeds 256 + 2
    // entries. If that key exists already, emplace returns its entry.
    if (counts_.size() >= kMaxKinds) key = std::string(direction) + " (other)";
    it = counts_.emplace(key, Tally()).first;
  }
  ++it->second.messages;
  it->second.bits += bitLength;
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - since_).count() >= interval_) Flush();
}

void PacketLogger::Flush() {
  const auto now = std::chrono::steady_clock::now();
  if (!counts_.empty()) {
    char head[64];
    std::snprintf(head, sizeof head, "packets in %.0f s:", std::chrono::duration<double>(now - since_).count());
    std::string line = prefix_ + head;
    for (const auto& [kind, t] : counts_)
      line += " " + kind + " " + std::to_string(t.messages) + " (" + std::to_string(t.bits) + " bits);";
    WriteLog(line + suffix_);
  }
  counts_.clear();
  since_ = now;
}

void PacketLogger::OnSend(RakPeerInterface*, const unsigned char* data, unsigned int bitLength,
                          const SystemAddress&) {
  Count("Snd", data, bitLength);
}

void PacketLogger::OnReceive(RakPeerInterface*, const Packet* packet) {
  if (!packet) return;
  Count("Rcv", packet->data, packet->bitSize);
}

void PacketLogger::WriteLog(const std::string& line) { LOG_MSG(0, line, LogSource::Hidden); }
