#pragma once
// Shared helpers of the scene interchange tests: a message sink and a builder of
// binary stream files in either byte order.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SceneIO/ScnErrors.h"

// Installs itself as the message sink for its lifetime.
class CapturedMessages : public SCN_errorReport {
 public:
  CapturedMessages() { SCN::setErrorReport(this); }
  ~CapturedMessages() override { SCN::setErrorReport(nullptr); }
  void reportMessage(bool isError, const char* text) override {
    messages.emplace_back(isError, text ? text : "");
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (auto& m : messages)
      if (m.first) out.push_back(m.second);
    return out;
  }
  bool has(const std::string& part) const {
    for (auto& m : messages)
      if (m.second.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::pair<bool, std::string>> messages;
};

// Writes a binary stream file by hand, little- or big-endian.
class BinaryFile {
 public:
  explicit BinaryFile(bool bigEndian) : big_(bigEndian) {
    bytes.append("SCNSTREAM", 9);
    bytes.push_back('\0');
    bytes.push_back(bigEndian ? '\1' : '\0');
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char(big_ ? (v >> (24 - 8 * i)) : (v >> (8 * i))));
  }
  void f32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    u32(b);
  }
  void str(const char* s) {
    uint32_t n = s ? uint32_t(std::strlen(s)) : 0;
    u32(n);
    if (n) bytes.append(s, n + 1);
  }
  void begin(int id) {
    starts_.push_back(bytes.size());
    u32(0x00ABCDEF);
    u32(uint32_t(id));
    u32(0);
    u32(0x01234567);
  }
  void end() {
    size_t start = starts_.back();
    starts_.pop_back();
    uint32_t size = uint32_t(bytes.size() - start);
    for (int i = 0; i < 4; ++i)
      bytes[start + 8 + i] = char(big_ ? (size >> (24 - 8 * i)) : (size >> (8 * i)));
  }
  std::string bytes;

 private:
  bool big_;
  std::vector<size_t> starts_;
};
