#pragma once
// Sound pushed as it is decoded (a video's audio track): 16-bit samples queued
// into a few OpenAL buffers on the shared sound context, played as they come.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SoundOutputRef;

class PcmStream {
 public:
  // 1 or 2 channels at `rate` samples a second; null without a sound output.
  static PcmStream* Open(int channels, int rate);
  ~PcmStream();
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;

  // Queues interleaved samples (frames x channels); false when every buffer is
  // still queued (the caller keeps the samples and tries again).
  bool Queue(const int16_t* samples, size_t frames);
  // Takes back the buffers played and restarts the output after a starved
  // stretch.
  void Update();
  // Volume in hundredths of a decibel, -10000 (silent) to 0.
  void SetVolume(int volume);
  float Gain() const;
  int64_t FramesQueued() const { return framesQueued_; }
  int Channels() const { return channels_; }

 private:
  PcmStream() = default;
  std::unique_ptr<SoundOutputRef> output_;
  uint32_t source_ = 0;
  std::vector<uint32_t> buffers_, free_;
  int channels_ = 1, rate_ = 0;
  int64_t framesQueued_ = 0;
};
