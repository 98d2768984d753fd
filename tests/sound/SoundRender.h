#pragma once
// Rendering through OpenAL Soft's wave-file output and measuring the result.
//
// OpenAL Soft reads its driver choice once per process, so a rendering runs in
// a child process started from the test executable with the wave output
// configured; the executable's main() (SoundOutputTest.cpp) turns into that
// child when the environment asks for one.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "../TestDir.h"
#include "Sound/Sound.h"

extern char** environ;

namespace sndtest {

// Names a scene that RunSceneChild plays in the child.
constexpr const char* kSceneVar = "KAVEL_SOUND_SCENE";

// The child side: plays the named scene through the configured output. Exit
// code 0 when every check of the child holds, else the number of the first
// check that failed (SoundZoneOutputTest.cpp).
int RunSceneChild(const char* scene);

// Runs this executable as a child with the given environment additions; its
// exit code, or -1.
inline int RunChild(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      if (v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment that sends a child's sound to `out` (mono, 16-bit, 44.1 kHz)
// through a configuration file written into the test folder.
inline std::vector<std::string> WaveOutputEnv(const TestDir& dir, const std::string& out) {
  TestDir::Write("alsoft.conf",
                 "[general]\nchannels=mono\nsample-type=int16\nfrequency=44100\n[wave]\nfile=" + out + "\n");
  return {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + dir.path() + "/alsoft.conf"};
}

// The first channel of a 16-bit wave file written by the output; empty when it
// cannot be read.
inline std::vector<double> RenderedSamples(const std::string& file, uint32_t* rate = nullptr) {
  std::string bytes = TestDir::Read(file);
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  WaveData w;
  std::vector<double> x;
  if (ParseWave(data, w) != nullptr || w.bits != 16) return x;
  if (rate) *rate = w.rate;
  const uint32_t frame = w.channels * 2u;
  for (uint32_t at = 0; at + 1 < w.size; at += frame)
    x.push_back(double(int16_t(w.samples[at] | (w.samples[at + 1] << 8))));
  return x;
}

// The amplitude of the signal's component at `hz` (Goertzel): a sine of
// amplitude A over whole periods gives A.
inline double ToneAmplitude(const std::vector<double>& x, double hz, double rate) {
  if (x.empty()) return 0.0;
  const double w = 2.0 * M_PI * hz / rate, coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}

// Share of the signal's energy at `hz`, 0..1.
inline double ToneShare(const std::vector<double>& x, double hz, double rate) {
  double energy = 0;
  for (double v : x) energy += v * v;
  if (energy <= 0) return 0.0;
  const double a = ToneAmplitude(x, hz, rate);
  return a * a / 2.0 * double(x.size()) / energy;
}

// Samples `from`..`to` seconds of a signal (clamped to it).
inline std::vector<double> Window(const std::vector<double>& x, double rate, double from, double to) {
  size_t a = size_t(std::max(0.0, from * rate)), b = size_t(std::max(0.0, to * rate));
  a = std::min(a, x.size());
  b = std::min(std::max(a, b), x.size());
  return std::vector<double>(x.begin() + long(a), x.begin() + long(b));
}

}  // namespace sndtest
