#include "Platform/Sound/AudioStream.h"

#include <AL/al.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Sound/DirectSound.h"

namespace {
constexpr int kFramesPerBuffer = 8192;
constexpr int kBufferCount = 4;
}  // namespace

struct AudioStream::Decoder {
  virtual ~Decoder() = default;
  int channels = 0;
  int rate = 0;
  // Reads up to `frames` frames of interleaved signed 16-bit samples; 0 at the end.
  virtual long Read(int16_t* out, long frames) = 0;
  virtual bool Seek(int64_t frame) = 0;
  virtual int64_t Length() = 0;
};

namespace {

// ---- Ogg Vorbis ------------------------------------------------------------------------

size_t VorbisRead(void* ptr, size_t size, size_t count, void* file) {
  return std::fread(ptr, size, count, static_cast<FILE*>(file));
}
int VorbisSeek(void* file, ogg_int64_t offset, int whence) {
  return fseeko(static_cast<FILE*>(file), off_t(offset), whence);
}
int VorbisClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }
long VorbisTell(void* file) { return std::ftell(static_cast<FILE*>(file)); }

struct VorbisDecoder : AudioStream::Decoder {
  OggVorbis_File vf{};
  bool open = false;
  ~VorbisDecoder() override {
    if (open) ov_clear(&vf);
  }
  long Read(int16_t* out, long frames) override {
    long want = frames * channels * 2;
    long got = 0;
    int section = 0;
    while (got < want) {
      long n = ov_read(&vf, reinterpret_cast<char*>(out) + got, int(want - got), 0, 2, 1, &section);
      if (n == OV_HOLE) continue;
      if (n <= 0) break;
      got += n;
    }
    return got / (channels * 2);
  }
  bool Seek(int64_t frame) override { return ov_pcm_seek(&vf, frame) == 0; }
  int64_t Length() override {
    ogg_int64_t n = ov_pcm_total(&vf, -1);
    return n > 0 ? n : 0;
  }
};

std::unique_ptr<AudioStream::Decoder> OpenVorbis(FILE* file, bool& fileTaken) {
  fileTaken = false;
  auto d = std::make_unique<VorbisDecoder>();
  ov_callbacks cb{VorbisRead, VorbisSeek, VorbisClose, VorbisTell};
  if (ov_open_callbacks(file, &d->vf, nullptr, 0, cb) != 0) return nullptr;  // the file is still the caller's
  d->open = true;
  fileTaken = true;  // ov_clear closes it
  vorbis_info* info = ov_info(&d->vf, -1);
  if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0) return nullptr;  // ov_clear closes
  d->channels = info->channels;
  d->rate = int(info->rate);
  return d;
}

// ---- MPEG audio ------------------------------------------------------------------------

ssize_t MpgRead(void* file, void* buf, size_t bytes) {
  return ssize_t(std::fread(buf, 1, bytes, static_cast<FILE*>(file)));
}
off_t MpgSeek(void* file, off_t offset, int whence) {
  FILE* f = static_cast<FILE*>(file);
  if (fseeko(f, offset, whence) != 0) return -1;
  return ftello(f);
}
void MpgCleanup(void* file) { std::fclose(static_cast<FILE*>(file)); }

struct MpgDecoder : AudioStream::Decoder {
  mpg123_handle* mh = nullptr;
  ~MpgDecoder() override {
    if (mh) {
      mpg123_close(mh);
      mpg123_delete(mh);
    }
  }
  long Read(int16_t* out, long frames) override {
    size_t want = size_t(frames) * size_t(channels) * 2;
    size_t got = 0;
    while (got < want) {
      size_t done = 0;
      int r = mpg123_read(mh, reinterpret_cast<unsigned char*>(out) + got, want - got, &done);
      got += done;
      if (r == MPG123_NEW_FORMAT) continue;
      if (r != MPG123_OK) break;
      if (done == 0) break;
    }
    return long(got / (size_t(channels) * 2));
  }
  bool Seek(int64_t frame) override { return mpg123_seek(mh, off_t(frame), SEEK_SET) >= 0; }
  int64_t Length() override {
    off_t n = mpg123_length(mh);
    return n > 0 ? int64_t(n) : 0;
  }
};

std::unique_ptr<AudioStream::Decoder> OpenMpg(FILE* file, bool& fileTaken) {
  fileTaken = false;
  static bool initialised = (mpg123_init() == MPG123_OK);
  if (!initialised) return nullptr;
  auto d = std::make_unique<MpgDecoder>();
  d->mh = mpg123_new(nullptr, nullptr);
  if (!d->mh) return nullptr;
  mpg123_param(d->mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(d->mh);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(d->mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_replace_reader_handle(d->mh, MpgRead, MpgSeek, MpgCleanup) != MPG123_OK) return nullptr;
  if (mpg123_open_handle(d->mh, file) != MPG123_OK) return nullptr;
  fileTaken = true;  // closed through the cleanup callback from now on
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(d->mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 ||
      channels > 2)
    return nullptr;
  mpg123_format_none(d->mh);
  mpg123_format(d->mh, rate, channels, MPG123_ENC_SIGNED_16);
  d->channels = channels;
  d->rate = int(rate);
  return d;
}

}  // namespace

// ---- Decoding ahead --------------------------------------------------------------------------

// The stream's thread decodes the buffers after the queued ones, up to a
// queue's worth ahead; the game thread only hands finished ones to the output
// and never waits for a decode. The decoder is the thread's from the stream's
// opening to its end: a seek is asked of the thread (Restart), which forgets
// the buffers decoded from the old place, also one whose decode was running.
struct AudioStream::Ahead {
  struct Block {
    std::vector<int16_t> pcm;
    int64_t start = 0;  // first frame of the samples
    long got = 0;       // frames decoded (0: the file's end)
  };

  explicit Ahead(Decoder* decoder) : decoder_(decoder) { thread_ = std::thread([this] { Run(); }); }
  ~Ahead() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // Decodes the buffer that starts at `pos`; at the file's end a repeating
  // stream goes on from its start.
  static void Decode(Decoder& d, int64_t pos, bool repeat, Block& b) {
    b.pcm.resize(size_t(kFramesPerBuffer) * size_t(d.channels));
    b.start = pos;
    b.got = d.Read(b.pcm.data(), kFramesPerBuffer);
    if (b.got <= 0 && repeat && pos > 0 && d.Seek(0)) {
      b.start = 0;
      b.got = d.Read(b.pcm.data(), kFramesPerBuffer);
    }
  }

  // Decoding goes on from `pos` under the repeat rule given; what was decoded
  // ahead (or is being decoded) is forgotten. Does not wait.
  void Restart(int64_t pos, bool repeat) {
    {
      std::lock_guard<std::mutex> lock(m_);
      for (Block& b : ready_) spare_.push_back(std::move(b));
      ready_.clear();
      pos_ = pos;
      repeat_ = repeat;
      seek_ = true;
      more_ = true;
      ++generation_;
    }
    cv_.notify_all();
  }

  // The next buffer in order when it is decoded (swapped with what `out`
  // held), without waiting; false when it is not there yet.
  bool Take(Block& out) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (ready_.empty()) return false;
      std::swap(out, ready_.front());
      spare_.push_back(std::move(ready_.front()));
      ready_.pop_front();
    }
    cv_.notify_all();
    return true;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return quit_ || (more_ && ready_.size() < size_t(kBufferCount)); });
      if (quit_) return;
      const uint64_t generation = generation_;
      const bool seek = seek_;
      seek_ = false;
      const int64_t pos = pos_;
      const bool repeat = repeat_;
      Block b;
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
      lock.unlock();
      if (seek) decoder_->Seek(pos);
      Decode(*decoder_, pos, repeat, b);
      lock.lock();
      if (generation != generation_) {
        spare_.push_back(std::move(b));  // asked from an old place meanwhile
      } else {
        if (b.got > 0)
          pos_ = b.start + b.got;
        else
          more_ = false;  // the end: nothing after it until a restart
        ready_.push_back(std::move(b));
      }
      cv_.notify_all();
    }
  }

  Decoder* decoder_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false, more_ = false, seek_ = false;
  uint64_t generation_ = 0;
  int64_t pos_ = 0;
  bool repeat_ = false;
  std::deque<Block> ready_;
  std::vector<Block> spare_;

 public:
  Block taken;  // the samples last handed to the output (their space is reused)
};

// ---- Device ----------------------------------------------------------------------------------

AudioDevice::AudioDevice() : output_(new SoundOutputRef) {}
AudioDevice::~AudioDevice() = default;

AudioDevice* AudioDevice::Open() {
  auto* d = new AudioDevice;
  if (!d->output_->ok()) {
    delete d;
    return nullptr;
  }
  return d;
}

// ---- Stream ----------------------------------------------------------------------------------

AudioStream* AudioStream::Open(AudioDevice* device, FILE* file) {
  if (!file) return nullptr;
  if (!device) {
    std::fclose(file);
    return nullptr;
  }
  char magic[4] = {};
  size_t n = std::fread(magic, 1, 4, file);
  std::rewind(file);
  std::unique_ptr<Decoder> decoder;
  bool taken = false;
  if (n == 4 && std::memcmp(magic, "OggS", 4) == 0)
    decoder = OpenVorbis(file, taken);
  else
    decoder = OpenMpg(file, taken);
  if (!decoder) {
    if (!taken) std::fclose(file);
    return nullptr;
  }
  auto* s = new AudioStream;
  s->length_ = decoder->Length();  // asked before the decoder becomes the thread's
  s->decoder_ = std::move(decoder);
  alGetError();
  alGenSources(1, &s->source_);
  alGenBuffers(kBufferCount, s->buffers_);
  if (alGetError() != AL_NO_ERROR) {
    delete s;
    return nullptr;
  }
  alSourcei(s->source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(s->source_, AL_POSITION, 0, 0, 0);
  alSourcef(s->source_, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcef(s->source_, AL_GAIN, s->volume_);
  s->ahead_ = std::make_unique<Ahead>(s->decoder_.get());
  s->ahead_->Restart(0, s->repeat_);
  return s;
}

AudioStream::AudioStream() = default;

AudioStream::~AudioStream() {
  ahead_.reset();  // its thread ends before the decoder goes
  if (source_) {
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
  }
  if (buffers_[0]) alDeleteBuffers(kBufferCount, buffers_);
}

int AudioStream::GetSampleRate() const { return decoder_->rate; }
int64_t AudioStream::GetLength() const { return length_; }

void AudioStream::SetRepeat(bool repeat) {
  if (repeat == repeat_) return;
  repeat_ = repeat;
  // The buffers decoded ahead followed the old rule at the file's end.
  ended_ = false;
  ahead_->Restart(decodePos_, repeat_);
}

void AudioStream::SetVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  alSourcef(source_, AL_GAIN, volume_);
}

// Hands the buffers the thread has decoded, in order, to the free OpenAL
// buffers; a buffer not decoded yet is left for a later refill.
void AudioStream::QueueDecoded() {
  Ahead::Block& b = ahead_->taken;
  while (!ended_ && freeCount_ > 0 && ahead_->Take(b)) {
    if (b.got <= 0) {
      ended_ = true;
      break;
    }
    const uint32_t buffer = free_[--freeCount_];
    decodePos_ = b.start + b.got;
    if (queueWatch_) queueWatch_(b.pcm.data(), b.got);
    alBufferData(buffer, decoder_->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, b.pcm.data(),
                 ALsizei(b.got * decoder_->channels * 2), decoder_->rate);
    alSourceQueueBuffers(source_, 1, &buffer);
    // Buffers leave the queue in the order they entered, so a ring indexed by
    // the count of buffers queued since the last flush describes the queue.
    bufferStart_[queued_ % kBufferCount] = b.start;
    bufferFrames_[queued_ % kBufferCount] = b.got;
    ++queued_;
  }
}

int64_t AudioStream::GetPosition() const {
  ALint queued = 0;
  alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
  if (queued == 0) return decodePos_;
  ALint offset = 0;
  alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
  // The sample offset counts from the first buffer still in the queue
  // (processed ones included); a repeat may restart the file inside the queue.
  int index = (queued_ - queued) % kBufferCount;
  if (index < 0) index += kBufferCount;
  int64_t left = offset;
  for (int k = 0; k < queued; ++k, index = (index + 1) % kBufferCount) {
    if (left < bufferFrames_[index]) return bufferStart_[index] + left;
    left -= bufferFrames_[index];
  }
  return decodePos_;
}

void AudioStream::Flush() {
  alSourceRewind(source_);
  alSourcei(source_, AL_BUFFER, 0);
  queued_ = 0;
  freeCount_ = kBufferCount;
  for (int i = 0; i < kBufferCount; ++i) free_[i] = buffers_[kBufferCount - 1 - i];
}

// The output starts with the first buffer decoded; when none is decoded yet
// (just opened or moved), the next Update starts it.
void AudioStream::Play() {
  if (playing_) return;
  playing_ = true;
  ended_ = false;
  Flush();
  QueueDecoded();
  if (queued_ > 0)
    alSourcePlay(source_);
  else if (ended_)
    playing_ = false;
}

void AudioStream::Stop() {
  if (!playing_) return;
  int64_t pos = GetPosition();
  playing_ = false;
  Flush();
  if (length_ > 0 && pos >= length_) pos = 0;
  decodePos_ = pos;
  ended_ = false;
  ahead_->Restart(pos, repeat_);
}

void AudioStream::SetPosition(int64_t frame) {
  if (frame < 0) frame = 0;
  bool wasPlaying = playing_;
  playing_ = false;
  Flush();
  decodePos_ = frame;
  ended_ = false;
  ahead_->Restart(frame, repeat_);
  if (wasPlaying) Play();
}

void AudioStream::Update() {
  if (!playing_) return;
  ALint state = AL_STOPPED, processed = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  // queued_ counts every buffer ever queued since the last flush; the ring of
  // start frames is indexed by it, so an unqueued buffer's slot is reused by
  // the refill that follows it.
  while (processed-- > 0 && freeCount_ < kBufferCount) {
    ALuint b = 0;
    alSourceUnqueueBuffers(source_, 1, &b);
    free_[freeCount_++] = b;
  }
  // A stopped source counts every buffer queued to it as played: a starved
  // one (all played, all taken out above) goes back to its initial state, so
  // that the buffers queued now count as waiting.
  if (state == AL_STOPPED) alSourceRewind(source_);
  QueueDecoded();
  if (state == AL_PLAYING) return;
  ALint queued = 0;
  alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
  if (queued > 0) {
    alSourcePlay(source_);  // starved, or not started yet: go on with what is queued
  } else if (ended_) {
    playing_ = false;  // played out
    Flush();
    decodePos_ = 0;
    ended_ = false;
    ahead_->Restart(0, repeat_);
  }
}
