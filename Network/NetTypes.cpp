/*
 * Gives the transport its clock and converts addresses to and from dotted text. Parsing works on
 * local copies and stores address and port together at the end, which is why a rejected text
 * leaves the object as it was.
 */
#include "Network/NetTypes.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

const SystemAddress UNASSIGNED_SYSTEM_ADDRESS{};
const NetworkID UNASSIGNED_NETWORK_ID{};
bool NetworkID::peerToPeerMode = false;

RakNetTime NetGetTime() {
  using namespace std::chrono;
  // The first call fixes the zero point. The 32-bit result wraps after about 49.7 days.
  static const steady_clock::time_point start = steady_clock::now();
  return RakNetTime(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

std::string SystemAddress::ToString(bool writePort) const {
  char buf[32];
  in_addr a;
  a.s_addr = binaryAddress;
  if (!inet_ntop(AF_INET, &a, buf, sizeof buf)) buf[0] = 0;
  std::string s = buf;
  if (writePort) s += ":" + std::to_string(port);
  return s;
}

bool SystemAddress::FromString(const std::string& text) {
  std::string host = text;
  // A text without a port keeps the port the object already has.
  unsigned long p = port;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    std::string ps = text.substr(colon + 1);
    if (ps.empty() || ps.size() > 5 || ps.find_first_not_of("0123456789") != std::string::npos)
      return false;
    p = std::strtoul(ps.c_str(), nullptr, 10);
    if (p > 0xFFFF) return false;
  }
  in_addr a;
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  binaryAddress = a.s_addr;
  port = uint16_t(p);
  return true;
}
