#pragma once
// Hand-made sound files for the sound tests: wave files with chosen chunks and
// tiny Ogg Vorbis files encoded here with libvorbisenc.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sndtest {

inline void Put16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
inline void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

struct WaveLayout {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  bool fmt18 = false;         // an 18-byte fmt chunk (with cbSize)
  std::string beforeData;     // whole chunks placed between fmt and data
  int32_t declaredData = -1;  // data size written in the header; -1: the real size
};

// A RIFF wave file around the given sample bytes.
inline std::string MakeWave(const std::string& samples, const WaveLayout& w = WaveLayout()) {
  std::string body = "WAVE";
  body += "fmt ";
  Put32(body, w.fmt18 ? 18 : 16);
  Put16(body, w.tag);
  Put16(body, w.channels);
  Put32(body, w.rate);
  uint16_t align = uint16_t(w.channels * w.bits / 8);
  Put32(body, w.rate * align);
  Put16(body, align);
  Put16(body, w.bits);
  if (w.fmt18) Put16(body, 0);
  body += w.beforeData;
  body += "data";
  Put32(body, w.declaredData < 0 ? uint32_t(samples.size()) : uint32_t(w.declaredData));
  body += samples;
  std::string file = "RIFF";
  Put32(file, uint32_t(body.size()));
  return file + body;
}

// A chunk with the given id and payload (padded to an even length).
inline std::string Chunk(const char* id, const std::string& payload) {
  std::string c(id, 4);
  Put32(c, uint32_t(payload.size()));
  c += payload;
  if (payload.size() & 1) c.push_back(0);
  return c;
}

// 16-bit signed mono sine samples.
inline std::string Sine16(double hz, uint32_t rate, uint32_t frames, double amplitude = 0.5) {
  std::string s;
  for (uint32_t i = 0; i < frames; ++i) {
    double v = std::sin(2.0 * M_PI * hz * double(i) / double(rate)) * amplitude * 32767.0;
    Put16(s, uint16_t(int16_t(std::lround(v))));
  }
  return s;
}

// Encodes `seconds` of a mono sine at 44100 Hz as Ogg Vorbis.
std::string EncodeOggSine(double hz, double seconds);

}  // namespace sndtest
