/*
 * Streams 16-bit PCM through one OpenAL source on the shared context. Queue copies samples into a
 * free buffer and starts the source when needed; Update returns played buffers to the free list.
 * No thread runs here, so the caller must keep queueing.
 */
#include "Platform/Sound/PcmStream.h"

#include <AL/al.h>

#include <cmath>

#include "Platform/Sound/DirectSound.h"

namespace {
constexpr int kBufferCount = 8;
}

PcmStream* PcmStream::Open(int channels, int rate) {
  if ((channels != 1 && channels != 2) || rate <= 0) return nullptr;
  auto s = std::unique_ptr<PcmStream>(new PcmStream);
  s->output_.reset(new SoundOutputRef);
  if (!s->output_->ok()) return nullptr;
  s->channels_ = channels;
  s->rate_ = rate;
  // Clears an older stored error that the check below would otherwise take for its own.
  alGetError();
  alGenSources(1, &s->source_);
  if (alGetError() != AL_NO_ERROR) {
    s->source_ = 0;
    return nullptr;
  }
  s->buffers_.resize(kBufferCount);
  alGenBuffers(kBufferCount, s->buffers_.data());
  if (alGetError() != AL_NO_ERROR) {
    s->buffers_.clear();
    return nullptr;
  }
  s->free_ = s->buffers_;
  // Pinned to the listener without rolloff, so moving the 3D listener leaves the stream's level
  // alone.
  alSourcei(s->source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(s->source_, AL_POSITION, 0, 0, 0);
  alSourcef(s->source_, AL_ROLLOFF_FACTOR, 0.0f);
  return s.release();
}

PcmStream::~PcmStream() {
  if (source_) {
    alSourceStop(source_);
    // OpenAL refuses to delete buffers still attached to a source, so they are detached first.
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
  }
  if (!buffers_.empty()) alDeleteBuffers(ALsizei(buffers_.size()), buffers_.data());
}

bool PcmStream::Queue(const int16_t* samples, size_t frames) {
  if (!source_ || !samples || frames == 0) return true;
  Update();
  // All eight buffers are still queued; nothing was consumed, so the caller can retry the same
  // samples.
  if (free_.empty()) return false;
  const uint32_t b = free_.back();
  free_.pop_back();
  alBufferData(b, channels_ == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples,
               ALsizei(frames * size_t(channels_) * 2), rate_);
  alSourceQueueBuffers(source_, 1, &b);
  framesQueued_ += int64_t(frames);
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  // A source that ran dry has stopped; Update already removed its played buffers, so they aren't
  // replayed.
  if (state != AL_PLAYING) alSourcePlay(source_);
  return true;
}

void PcmStream::Update() {
  if (!source_) return;
  ALint done = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &done);
  while (done-- > 0) {
    ALuint b = 0;
    alSourceUnqueueBuffers(source_, 1, &b);
    free_.push_back(b);
  }
}

void PcmStream::SetVolume(int volume) {
  if (volume < -10000) volume = -10000;
  if (volume > 0) volume = 0;
  // For example, -2000 gives 10^-1 = 0.1; -10000 becomes exactly 0 instead of 0.00001.
  if (source_) alSourcef(source_, AL_GAIN, volume <= -10000 ? 0.0f : std::pow(10.0f, volume / 2000.0f));
}

float PcmStream::Gain() const {
  ALfloat g = 0;
  if (source_) alGetSourcef(source_, AL_GAIN, &g);
  return g;
}
