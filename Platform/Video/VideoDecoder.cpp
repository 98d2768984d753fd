/*
 * Demuxes and decodes a video file with FFmpeg, paces the pictures against a clock and collects
 * the sound found along the way. Open prepares contexts and buffers, Run starts the thread that
 * loops in ThreadMain, and Close joins that thread before anything is freed. The thread gets its
 * pictures from DecodeNext, which hands sound packets to DecodeAudioPacket. A rewind reaches the
 * thread as a counter it compares with the last value it saw.
 */
#include "Platform/Video/VideoDecoder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Platform/Video/FFmpegLibs.h"

struct VideoDecoder::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVCodecContext* audio = nullptr;
  AVFrame* audioFrame = nullptr;
  int audioStream = -1;
  AVPacket* packet = nullptr;
  int stream = -1;
  double timeBase = 0;
  std::vector<uint8_t> rgb;  // the frame as 24-bit B, G, R, rows padded to 4 bytes
  int rgbPitch = 0;
  bool drained = false;      // the decoder was told the file has ended
};

// Frames larger than this are refused (a damaged header would otherwise ask
// for buffers of gigabytes).
constexpr int kMaxVideoSize = 2048;

// The largest single buffer the decoding library may take: a 2048 x 2048
// frame in any of its pixel formats is well under it, while a size read from
// a damaged header (an index, a chunk's extra data) could otherwise ask for
// gigabytes before a byte of it is read.
constexpr size_t kMaxDecoderAllocation = size_t(128) << 20;

// Doubles from 2 until v is reached: 640 gives 1024, 512 stays 512, and zero or a negative value
// gives 2. The bound on s ends the loop before the shift could overflow.
int VideoTextureSize(int v) {
  int s = 2;
  while (s < v && s < (1 << 30)) s <<= 1;
  return s;
}

VideoDecoder::VideoDecoder() {
  clock_ = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
}

VideoDecoder::~VideoDecoder() { Close(); }

// Frees whatever Open has made so far; FFmpeg's free functions accept null members, so it may be
// called after a failure at any step. The decoding thread must not be running. Without an Impl the
// libraries may not be loaded, so Ff() must not be reached then.
void VideoDecoder::ReleaseAll() {
  if (!impl_) return;
  Ff().sws_freeContext(impl_->scaler);
  Ff().av_frame_free(&impl_->frame);
  Ff().av_packet_free(&impl_->packet);
  Ff().avcodec_free_context(&impl_->codec);
  Ff().avcodec_free_context(&impl_->audio);
  Ff().av_frame_free(&impl_->audioFrame);
  Ff().avformat_close_input(&impl_->format);
  delete impl_;
  impl_ = nullptr;
}

VideoDecoder::OpenResult VideoDecoder::Open(const std::string& path) {
  Close();
  ready_ = false;
  complete_ = false;
  if (!LoadFFmpeg()) return kCannotOpen;
  impl_ = new Impl;
  auto fail = [this](OpenResult r) {
    ReleaseAll();
    return r;
  };
  Ff().av_log_set_level(AV_LOG_QUIET);
  Ff().av_max_alloc(kMaxDecoderAllocation);
  const int opened = Ff().avformat_open_input(&impl_->format, path.c_str(), nullptr, nullptr);
  if (opened < 0) return fail(opened == AVERROR(ENOENT) ? kFileMissing : kCannotOpen);
  if (Ff().avformat_find_stream_info(impl_->format, nullptr) < 0) return fail(kCannotOpen);
  const AVCodec* codec = nullptr;
  impl_->stream = Ff().av_find_best_stream(impl_->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  // FFmpeg tells a file whose video has no decoder from one with no video at all, and the two give
  // different results here.
  if (impl_->stream < 0 || !codec) return fail(impl_->stream == AVERROR_DECODER_NOT_FOUND ? kNoDecoder : kNoVideoStream);
  AVStream* st = impl_->format->streams[impl_->stream];
  impl_->timeBase = av_q2d(st->time_base);
  impl_->codec = Ff().avcodec_alloc_context3(codec);
  if (!impl_->codec || Ff().avcodec_parameters_to_context(impl_->codec, st->codecpar) < 0) return fail(kNoDecoder);
  impl_->codec->thread_count = 1;
  if (Ff().avcodec_open2(impl_->codec, codec, nullptr) < 0) return fail(kNoDecoder);
  const int w = impl_->codec->width, h = impl_->codec->height;
  if (w <= 0 || h <= 0 || w > kMaxVideoSize || h > kMaxVideoSize || impl_->codec->pix_fmt == AV_PIX_FMT_NONE) return fail(kNoDecoder);
  // Source and target sizes are equal, so the scaler only converts the pixel format.
  impl_->scaler = Ff().sws_getContext(w, h, impl_->codec->pix_fmt, w, h, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr,
                                 nullptr);
  impl_->frame = Ff().av_frame_alloc();
  impl_->packet = Ff().av_packet_alloc();
  if (!impl_->scaler || !impl_->frame || !impl_->packet) return fail(kNoDecoder);
  frameWidth_ = w;
  frameHeight_ = h;
  // Rounds the row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
  impl_->rgbPitch = (w * 3 + 3) & ~3;
  impl_->rgb.assign(size_t(impl_->rgbPitch) * h, 0);
  bufferWidth_ = VideoTextureSize(w);
  bufferHeight_ = VideoTextureSize(h);
  // The frame fills the first frameWidth_ pixels of the first frameHeight_ rows; the rest of the
  // texture-sized buffer stays zero.
  for (auto& b : buffers_) b.assign(size_t(bufferWidth_) * bufferHeight_ * 4, 0);
  front_ = 0;
  OpenAudio();
  return kOpened;
}

// The audio track when it has one the decoder can read; a video without it
// plays silent.
void VideoDecoder::OpenAudio() {
  audioChannels_ = audioRate_ = 0;
  audio_.clear();
  const AVCodec* codec = nullptr;
  // Passing the video stream makes FFmpeg prefer sound that belongs to the same programme.
  const int stream = Ff().av_find_best_stream(impl_->format, AVMEDIA_TYPE_AUDIO, -1, impl_->stream, &codec, 0);
  if (stream < 0 || !codec) return;
  AVCodecContext* ctx = Ff().avcodec_alloc_context3(codec);
  if (!ctx || Ff().avcodec_parameters_to_context(ctx, impl_->format->streams[stream]->codecpar) < 0 ||
      Ff().avcodec_open2(ctx, codec, nullptr) < 0 || ctx->sample_rate <= 0 || ctx->ch_layout.nb_channels <= 0 ||
      !(impl_->audioFrame = Ff().av_frame_alloc())) {
    Ff().avcodec_free_context(&ctx);
    return;
  }
  impl_->audio = ctx;
  impl_->audioStream = stream;
  // Tracks with more than two channels are not mixed down: the first two are kept.
  audioChannels_ = ctx->ch_layout.nb_channels >= 2 ? 2 : 1;
  audioRate_ = ctx->sample_rate;
}

// Swaps the vectors under the lock instead of copying samples, so the decoding thread is held up
// only briefly. Whatever `out` held before is discarded, and its storage serves for the next
// samples.
size_t VideoDecoder::TakeAudio(std::vector<int16_t>& out) {
  std::lock_guard<std::mutex> g(audioLock_);
  out.swap(audio_);
  audio_.clear();
  return out.size();
}

namespace {

// A sample of -1 to 1 as a 16-bit one, held at the ends; a damaged stream's
// NaN is silence.
template <class T>
int16_t FromUnit(T v) {
  if (!(v == v)) return 0;
  // The ends are tested before the conversion, so a value far out of range cannot overflow the
  // int; 0.5 gives 16383.
  return int16_t(v >= T(1) ? 32767 : v <= T(-1) ? -32768 : int(v * T(32767)));
}

}  // namespace

// The decoded samples of one packet, as 16-bit interleaved samples.
void VideoDecoder::DecodeAudioPacket() {
  if (Ff().avcodec_send_packet(impl_->audio, impl_->packet) < 0) return;
  AVFrame* f = impl_->audioFrame;
  while (Ff().avcodec_receive_frame(impl_->audio, f) == 0) {
    const int channels = f->ch_layout.nb_channels, n = f->nb_samples;
    const auto format = AVSampleFormat(f->format);
    const bool planar = Ff().av_sample_fmt_is_planar(format) != 0;
    auto sample = [&](int ch, int i) -> int16_t {
      // A frame with fewer channels than the track announced repeats its last channel.
      const int c = ch < channels ? ch : channels - 1;
      const uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
      // Planar sound has one plane a channel, packed sound interleaves them: in stereo, channel 1
      // of sample 3 is element 3 * 2 + 1 = 7.
      const size_t at = planar ? size_t(i) : size_t(i) * channels + c;
      switch (Ff().av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(base)[at];
        case AV_SAMPLE_FMT_S32: return int16_t(reinterpret_cast<const int32_t*>(base)[at] >> 16);
        // Unsigned 8-bit sound rests at 128, so 128 gives 0, 0 gives -32768 and 255 gives 32512.
        case AV_SAMPLE_FMT_U8: return int16_t((int(base[at]) - 128) * 256);
        case AV_SAMPLE_FMT_FLT: return FromUnit(reinterpret_cast<const float*>(base)[at]);
        case AV_SAMPLE_FMT_DBL: return FromUnit(reinterpret_cast<const double*>(base)[at]);
        default: return 0;
      }
    };
    std::lock_guard<std::mutex> g(audioLock_);
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < audioChannels_; ++ch) audio_.push_back(sample(ch, i));
    // A reader that falls behind loses the oldest samples, not the memory.
    const size_t cap = size_t(audioRate_) * audioChannels_ * 2;
    // Stereo at 44100 Hz is cut at 176400 values, which is two seconds. Both sizes are multiples
    // of the channel count, so the cut falls between sample pairs and the two sides do not change
    // places.
    if (audio_.size() > cap) audio_.erase(audio_.begin(), audio_.begin() + ptrdiff_t(audio_.size() - cap));
    Ff().av_frame_unref(f);
  }
}

// Refuses without an open file, and also while an earlier thread has not been joined by Close. The
// start time is set before the thread exists, so its first Position() is already right.
bool VideoDecoder::Run() {
  if (!impl_ || thread_.joinable()) return false;
  {
    std::lock_guard<std::mutex> g(clockLock_);
    startTime_ = clock_();
  }
  stop_ = false;
  try {
    thread_ = std::thread(&VideoDecoder::ThreadMain, this);
  } catch (...) {
    return false;
  }
  return true;
}

void VideoDecoder::Close() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> g(waitLock_);  // the thread is waiting or sees it before it waits
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  ReleaseAll();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  for (auto& b : buffers_) std::vector<uint8_t>().swap(b);
  ready_ = false;
  frameWidth_ = frameHeight_ = bufferWidth_ = bufferHeight_ = 0;
  audioChannels_ = audioRate_ = 0;
  std::lock_guard<std::mutex> g(audioLock_);
  audio_.clear();
}

double VideoDecoder::Position() const {
  std::lock_guard<std::mutex> g(clockLock_);
  return clock_() - startTime_;
}

void VideoDecoder::SetPosition(double seconds) {
  {
    std::lock_guard<std::mutex> g(clockLock_);
    // The start is moved, not the clock: at clock time 100 a position of 30 puts the start at 70.
    // Decoding still begins at the head of the file, and frames whose time has passed are shown
    // without waiting.
    startTime_ = clock_() - seconds;
  }
  // Raised after the start time is changed, so a thread that sees the new count measures against
  // the new position.
  rewindRequest_.fetch_add(1);
  complete_ = false;
  wake_.notify_all();
}

// The source rows lie bufferWidth_ * 4 bytes apart and the target rows `pitch` bytes apart, so
// `dst` must have room for frameHeight_ rows of that pitch.
bool VideoDecoder::CopyFrame(uint8_t* dst, int pitch) const {
  if (!ready_.load(std::memory_order_acquire) || !dst) return false;
  std::lock_guard<std::mutex> g(swapLock_);
  const std::vector<uint8_t>& src = buffers_[front_];
  for (int y = 0; y < frameHeight_; ++y)
    std::memcpy(dst + size_t(y) * pitch, src.data() + size_t(y) * bufferWidth_ * 4, size_t(frameWidth_) * 4);
  return true;
}

bool VideoDecoder::TakeCompletion() { return complete_.exchange(false); }

// One decoded frame in impl_->frame; false once the file has no more.
bool VideoDecoder::DecodeNext() {
  for (;;) {
    // The decoder is asked before the file is read, since one packet may yield several frames, or
    // none until later packets arrive. EAGAIN is its request for more input.
    const int got = Ff().avcodec_receive_frame(impl_->codec, impl_->frame);
    if (got == 0) return true;
    if (got != AVERROR(EAGAIN) || impl_->drained) return false;
    const int read = Ff().av_read_frame(impl_->format, impl_->packet);
    if (read < 0) {
      // A null packet tells the decoder that no more input follows, so it releases the frames it
      // still holds; the loop goes on collecting them until it reports its end.
      Ff().avcodec_send_packet(impl_->codec, nullptr);
      impl_->drained = true;
      continue;
    }
    if (impl_->packet->stream_index == impl_->stream)
      Ff().avcodec_send_packet(impl_->codec, impl_->packet);
    else if (impl_->audio && impl_->packet->stream_index == impl_->audioStream)
      DecodeAudioPacket();
    Ff().av_packet_unref(impl_->packet);
  }
}

void VideoDecoder::ThreadMain() {
  int64_t rewindsSeen = rewindRequest_.load();
  bool ended = false;
  auto waitBriefly = [this] {
    std::unique_lock<std::mutex> l(waitLock_);
    // A stop ends the wait at once; a rewind is noticed by the calling loops when the 2 ms have
    // passed.
    wake_.wait_for(l, std::chrono::milliseconds(2), [this] { return stop_.load(); });
  };
  while (!stop_) {
    const int64_t rewinds = rewindRequest_.load();
    if (rewinds != rewindsSeen) {
      rewindsSeen = rewinds;
      Ff().av_seek_frame(impl_->format, impl_->stream, 0, AVSEEK_FLAG_BACKWARD);
      // The flush drops frames from before the seek, and lets a decoder that was drained at the
      // end of the file accept packets again.
      Ff().avcodec_flush_buffers(impl_->codec);
      if (impl_->audio) Ff().avcodec_flush_buffers(impl_->audio);
      impl_->drained = false;
      ended = false;
    }
    // The thread stays alive after the last frame, so that SetPosition can start the video over
    // without another Run.
    if (ended) {
      waitBriefly();
      continue;
    }
    if (!DecodeNext()) {
      ended = true;
      complete_ = true;
      continue;
    }
    // Shown when the play position reaches the frame's time.
    const int64_t pts = impl_->frame->best_effort_timestamp;
    // Stream time becomes seconds: with a time base of 1/25, a timestamp of 50 is due at 2.0. A
    // frame without a timestamp is due at once.
    const double at = pts == AV_NOPTS_VALUE ? 0.0 : pts * impl_->timeBase;
    while (!stop_ && rewindRequest_.load() == rewindsSeen && Position() < at) waitBriefly();
    // The frame belongs to the position before the rewind and is dropped; the next receive call
    // releases its data.
    if (stop_ || rewindRequest_.load() != rewindsSeen) continue;
    uint8_t* planes[4] = {impl_->rgb.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {impl_->rgbPitch, 0, 0, 0};
    Ff().sws_scale(impl_->scaler, impl_->frame->data, impl_->frame->linesize, 0, frameHeight_, planes, pitches);
    // Into the back buffer as 32-bit pixels, bottom row first.
    std::vector<uint8_t>& back = buffers_[front_ ^ 1];
    for (int y = 0; y < frameHeight_; ++y) {
      // Rows are turned over: with 4 rows, output row 0 comes from source row 3.
      const uint8_t* s = impl_->rgb.data() + size_t(frameHeight_ - 1 - y) * impl_->rgbPitch;
      uint8_t* d = back.data() + size_t(y) * bufferWidth_ * 4;
      for (int x = 0; x < frameWidth_; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0xFF;
      }
    }
    {
      // While the thread runs it alone changes front_, so it may pick the back buffer without the
      // lock. The swap needs it, or a CopyFrame in progress would find its buffer being
      // overwritten.
      std::lock_guard<std::mutex> g(swapLock_);
      front_ ^= 1;
    }
    // Pairs with the acquire load in FrameReady and CopyFrame.
    ready_.store(true, std::memory_order_release);
    Ff().av_frame_unref(impl_->frame);
  }
}
