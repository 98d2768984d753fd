#pragma once
// A video file played on a decoding thread of its own. Every frame is turned
// into 24-bit RGB and then into 32-bit pixels B, G, R, 0xFF in a buffer of the
// texture's size (texture width x 4 bytes a row), bottom row first, as a
// bottom-up picture arrives; the player draws it turned upright. Frames are
// handed over through two buffers: the thread writes the back one and swaps it
// in under a short lock, the reader copies the front one under the same lock,
// so a frame is never seen half written.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VideoDecoder {
 public:
  enum OpenResult {
    kOpened = 0,
    kFileMissing,     // no such file
    kCannotOpen,      // the file is there but no demuxer takes it
    kNoVideoStream,   // nothing to render
    kNoDecoder,       // the stream's codec cannot be decoded or converted
  };
  // The clock the position is measured with (seconds); tests give their own.
  using Clock = std::function<double()>;

  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Opens the file (a path as it stands) and sizes the frame buffers; on any
  // failure everything made so far is released.
  OpenResult Open(const std::string& path);
  // Starts the decoding thread; the position counts from this call.
  bool Run();
  // Stops the thread and closes the file.
  void Close();

  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }
  int BufferWidth() const { return bufferWidth_; }
  int BufferHeight() const { return bufferHeight_; }
  // The play position in seconds.
  double Position() const;
  // Moves the play position (0 rewinds; the file is read again from its start).
  void SetPosition(double seconds);
  // True once a frame has been handed over since Open.
  bool FrameReady() const { return ready_.load(std::memory_order_acquire); }
  // Copies the latest frame's rows (frame width pixels each) to `dst` with
  // `pitch` bytes a row; false when no frame is there yet.
  bool CopyFrame(uint8_t* dst, int pitch) const;
  // True once (and once only) after the last frame of the file was shown.
  bool TakeCompletion();

  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // The audio track (none: 0 channels), decoded on the same thread into 16-bit
  // interleaved samples of at most two channels; TakeAudio moves what is
  // there into `out` (at most two seconds are kept for a slow reader).
  int AudioChannels() const { return audioChannels_; }
  int AudioRate() const { return audioRate_; }
  size_t TakeAudio(std::vector<int16_t>& out);

 private:
  void ThreadMain();
  bool DecodeNext();  // one frame into the back buffer; false at the end
  void ReleaseAll();

  struct Impl;
  Impl* impl_ = nullptr;
  int frameWidth_ = 0, frameHeight_ = 0, bufferWidth_ = 0, bufferHeight_ = 0;
  std::vector<uint8_t> buffers_[2];
  int front_ = 0;
  mutable std::mutex swapLock_;
  std::atomic<bool> ready_{false}, stop_{false}, complete_{false};
  std::atomic<int64_t> rewindRequest_{0};
  std::mutex waitLock_;
  std::condition_variable wake_;
  std::thread thread_;
  Clock clock_;
  int audioChannels_ = 0, audioRate_ = 0;
  std::mutex audioLock_;
  std::vector<int16_t> audio_;
  void DecodeAudioPacket();
  void OpenAudio();
  mutable std::mutex clockLock_;
  double startTime_ = 0;
};

// The smallest power of two at least `v`, and at least 2.
int VideoTextureSize(int v);
