#pragma once
// Streamed music: compressed files decoded a little at a time into a small queue
// of OpenAL buffers on the shared sound context. The queue is refilled by
// Update, which the owner calls once per frame on the main thread (about three
// quarters of a second is queued, so a slow frame does not starve it). The
// samples are decoded on a thread of the stream's own, a queue's worth ahead
// of the output, from the stream's opening on: Play and Update only hand
// decoded buffers to the output and never decode or wait for a decode.
//
// Formats are told by the file's first bytes: "OggS" is Ogg Vorbis
// (libvorbisfile), anything else is tried as MPEG audio (libmpg123).
// Positions are in sample frames from the start of the file.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

class SoundOutputRef;

// The output the streams play on. Open fails when no sound output exists.
class AudioDevice {
 public:
  static AudioDevice* Open();
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

 private:
  AudioDevice();
  std::unique_ptr<SoundOutputRef> output_;
};

class AudioStream {
 public:
  // Takes the open file over (it is closed with the stream, or at once when
  // the result is null). Null when the data is neither Vorbis nor MPEG audio.
  static AudioStream* Open(AudioDevice* device, FILE* file);
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  void Play();
  // Stops and keeps the position: the next Play goes on from it.
  void Stop();
  bool IsPlaying() const { return playing_; }
  void SetRepeat(bool repeat);
  bool GetRepeat() const { return repeat_; }
  // Linear volume 0..1.
  void SetVolume(float volume);
  float GetVolume() const { return volume_; }
  // Length in frames (0 when unknown).
  int64_t GetLength() const;
  int64_t GetPosition() const;
  void SetPosition(int64_t frame);
  int GetSampleRate() const;
  // Refills the queue and restarts the output after a starved stretch.
  void Update();
  // Called with each buffer's samples (interleaved, `frames` frames) as they
  // are queued for the output.
  void SetQueueWatch(std::function<void(const int16_t* samples, long frames)> watch) {
    queueWatch_ = std::move(watch);
  }

  struct Decoder;
  struct Ahead;

 private:
  AudioStream();
  void Flush();
  void QueueDecoded();

  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<Ahead> ahead_;
  uint32_t source_ = 0;
  uint32_t buffers_[4] = {};
  int64_t bufferStart_[4] = {};  // first frame held by each buffer
  int64_t bufferFrames_[4] = {};
  uint32_t free_[4] = {};  // buffers out of the queue, to be refilled
  int freeCount_ = 0;
  int queued_ = 0;
  int64_t length_ = 0;
  int64_t decodePos_ = 0;  // the frame after those queued
  bool playing_ = false;
  bool repeat_ = false;
  bool ended_ = false;
  float volume_ = 1.0f;
  std::function<void(const int16_t*, long)> queueWatch_;
};
