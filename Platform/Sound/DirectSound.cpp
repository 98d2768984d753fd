#include "Platform/Sound/DirectSound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
const GUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSound3DListener = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
const GUID DS3DALG_DEFAULT = GUID_NULL;
const GUID DS3DALG_NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DS3DALG_HRTF_FULL = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DS3DALG_HRTF_LIGHT = {0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DSPROPSETID_EAX20_ListenerProperties = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const GUID DSPROPSETID_EAX20_BufferProperties = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};

namespace {

bool g_efxAllowed = true;

// The EAX 2.0 environments in their numbering, as EFX reverb presets.
const EFXEAXREVERBPROPERTIES kEnvironmentPresets[EAX_ENVIRONMENT_COUNT] = {
    EFX_REVERB_PRESET_GENERIC,     EFX_REVERB_PRESET_PADDEDCELL,      EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,    EFX_REVERB_PRESET_LIVINGROOM,      EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,  EFX_REVERB_PRESET_CONCERTHALL,     EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,       EFX_REVERB_PRESET_HANGAR,          EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,     EFX_REVERB_PRESET_STONECORRIDOR,   EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,      EFX_REVERB_PRESET_CITY,            EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,      EFX_REVERB_PRESET_PLAIN,           EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,   EFX_REVERB_PRESET_UNDERWATER,      EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,       EFX_REVERB_PRESET_PSYCHOTIC,
};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Hundredths of a decibel to a linear factor.
float MilliBel(float mb) { return std::pow(10.0f, mb / 2000.0f); }

}  // namespace

float DirectSoundVolumeToGain(int32_t volume) {
  if (volume <= DSBVOLUME_MIN) return 0.0f;
  if (volume >= 0) return 1.0f;
  return MilliBel(float(volume));
}

void SetSoundEfxAllowed(bool allowed) { g_efxAllowed = allowed; }

// ---- The one OpenAL context -----------------------------------------------------

struct AlShared {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  int refs = 0;
  bool efx = false;
  ALuint reverbSlot = 0;
  ALuint reverbEffect = 0;
  bool eaxReverb = false;
  // EFX entry points.
  LPALGENEFFECTS alGenEffects = nullptr;
  LPALDELETEEFFECTS alDeleteEffects = nullptr;
  LPALEFFECTI alEffecti = nullptr;
  LPALEFFECTF alEffectf = nullptr;
  LPALEFFECTFV alEffectfv = nullptr;
  LPALGETEFFECTF alGetEffectf = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
  LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
  LPALGENFILTERS alGenFilters = nullptr;
  LPALDELETEFILTERS alDeleteFilters = nullptr;
  LPALFILTERI alFilteri = nullptr;
  LPALFILTERF alFilterf = nullptr;
};

namespace {
AlShared* g_shared = nullptr;

template <class F>
bool LoadProc(F& f, const char* name) {
  f = reinterpret_cast<F>(alGetProcAddress(name));
  return f != nullptr;
}

void SetupEfx(AlShared& s) {
  if (!g_efxAllowed || !alcIsExtensionPresent(s.device, "ALC_EXT_EFX")) return;
  bool ok = LoadProc(s.alGenEffects, "alGenEffects") && LoadProc(s.alDeleteEffects, "alDeleteEffects") &&
            LoadProc(s.alEffecti, "alEffecti") && LoadProc(s.alEffectf, "alEffectf") &&
            LoadProc(s.alEffectfv, "alEffectfv") && LoadProc(s.alGetEffectf, "alGetEffectf") &&
            LoadProc(s.alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots") &&
            LoadProc(s.alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots") &&
            LoadProc(s.alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti") &&
            LoadProc(s.alGenFilters, "alGenFilters") && LoadProc(s.alDeleteFilters, "alDeleteFilters") &&
            LoadProc(s.alFilteri, "alFilteri") && LoadProc(s.alFilterf, "alFilterf");
  if (!ok) return;
  alGetError();
  s.alGenAuxiliaryEffectSlots(1, &s.reverbSlot);
  s.alGenEffects(1, &s.reverbEffect);
  if (alGetError() != AL_NO_ERROR) return;
  s.alEffecti(s.reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
  s.eaxReverb = alGetError() == AL_NO_ERROR;
  if (!s.eaxReverb) {
    s.alEffecti(s.reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    if (alGetError() != AL_NO_ERROR) {
      s.alDeleteEffects(1, &s.reverbEffect);
      s.alDeleteAuxiliaryEffectSlots(1, &s.reverbSlot);
      s.reverbEffect = s.reverbSlot = 0;
      return;
    }
  }
  s.efx = true;
}

void ApplyEnvironment(AlShared& s, uint32_t environment) {
  if (!s.efx) return;
  const EFXEAXREVERBPROPERTIES& p = kEnvironmentPresets[environment];
  if (s.eaxReverb) {
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_DENSITY, p.flDensity);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_GAIN, p.flGain);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_GAINHF, p.flGainHF);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_GAINLF, p.flGainLF);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
    s.alEffectfv(s.reverbEffect, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
    s.alEffectfv(s.reverbEffect, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
    s.alEffectf(s.reverbEffect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
    s.alEffecti(s.reverbEffect, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
  } else {
    s.alEffectf(s.reverbEffect, AL_REVERB_DENSITY, p.flDensity);
    s.alEffectf(s.reverbEffect, AL_REVERB_DIFFUSION, p.flDiffusion);
    s.alEffectf(s.reverbEffect, AL_REVERB_GAIN, p.flGain);
    s.alEffectf(s.reverbEffect, AL_REVERB_GAINHF, p.flGainHF);
    s.alEffectf(s.reverbEffect, AL_REVERB_DECAY_TIME, p.flDecayTime);
    s.alEffectf(s.reverbEffect, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
    s.alEffectf(s.reverbEffect, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
    s.alEffectf(s.reverbEffect, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
    s.alEffectf(s.reverbEffect, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
    s.alEffectf(s.reverbEffect, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
    s.alEffectf(s.reverbEffect, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
    s.alEffectf(s.reverbEffect, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
    s.alEffecti(s.reverbEffect, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
  }
  // The slot takes a copy of the effect's parameters.
  s.alAuxiliaryEffectSloti(s.reverbSlot, AL_EFFECTSLOT_EFFECT, ALint(s.reverbEffect));
}

const char* g_silentReason = nullptr;

bool HasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A display the program's window could be seen on.
bool DisplayPresent() {
  if (const char* video = std::getenv("SDL_VIDEODRIVER"))
    if (std::strcmp(video, "offscreen") == 0 || std::strcmp(video, "dummy") == 0) return false;
  return HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY");
}

// A sound server or an ALSA playback device.
bool AudioDevicePresent() {
  if (HasEnv("PULSE_SERVER")) return true;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"))
    if (*run && (PathExists(std::string(run) + "/pulse/native") || PathExists(std::string(run) + "/pipewire-0")))
      return true;
  if (DIR* dir = ::opendir("/dev/snd")) {
    bool playback = false;
    while (dirent* e = ::readdir(dir)) {
      const size_t n = std::strlen(e->d_name);
      if (n > 4 && std::strncmp(e->d_name, "pcmC", 4) == 0 && e->d_name[n - 1] == 'p') playback = true;
    }
    ::closedir(dir);
    if (playback) return true;
  }
  return false;
}

// Chooses the null output before OpenAL Soft reads its driver list (it does
// so once, when the first device is opened).
void ChooseOutput() {
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  if (HasEnv("ALSOFT_DRIVERS")) return;  // the user's own choice
  g_silentReason = !DisplayPresent() ? "no display" : !AudioDevicePresent() ? "no audio device" : nullptr;
  if (g_silentReason) ::setenv("ALSOFT_DRIVERS", "null", 1);
}

AlShared* AcquireShared() {
  if (g_shared) {
    ++g_shared->refs;
    return g_shared;
  }
  ChooseOutput();
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return nullptr;
  // Every buffer owns a mixer source from its creation on, as a DirectSound
  // buffer exists without a voice: a level holds a few thousand of them (the
  // handheld device alone keeps some twenty menu and item sounds).
  ALCint attrs[] = {ALC_MONO_SOURCES, 4096, ALC_STEREO_SOURCES, 256, ALC_MAX_AUXILIARY_SENDS, 1, 0};
  if (!g_efxAllowed) attrs[4] = 0;
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return nullptr;
  }
  auto* s = new AlShared;
  s->device = device;
  s->context = context;
  s->refs = 1;
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alListener3f(AL_POSITION, 0, 0, 0);
  SetupEfx(*s);
  ApplyEnvironment(*s, 0);
  // The room stays dry until an environment is set through the EAX listener
  // properties: a game that does not use EAX hears no reverb, as with plain
  // DirectSound.
  if (s->efx) s->alAuxiliaryEffectSloti(s->reverbSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
  g_shared = s;
  return s;
}

void ReleaseShared(AlShared* s) {
  if (!s || --s->refs > 0) return;
  if (s->efx) {
    s->alAuxiliaryEffectSloti(s->reverbSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    s->alDeleteAuxiliaryEffectSlots(1, &s->reverbSlot);
    s->alDeleteEffects(1, &s->reverbEffect);
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(s->context);
  alcCloseDevice(s->device);
  if (g_shared == s) g_shared = nullptr;
  delete s;
}
}  // namespace

const char* SilentSoundOutputReason() { return g_silentReason; }

SoundOutputRef::SoundOutputRef() : shared_(AcquireShared()) {}
SoundOutputRef::~SoundOutputRef() { ReleaseShared(shared_); }

// ---- Reference counting -----------------------------------------------------------

uint32_t IUnknownLike::Release() {
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- Sample memory ------------------------------------------------------------------

struct SoundSamples {
  std::vector<uint8_t> bytes;
  ALuint alBuffer = 0;
  ALenum alFormat = 0;
  uint32_t rate = 0;
  int refs = 1;
  bool uploaded = false;
};

namespace {
void ReleaseSamples(SoundSamples* s) {
  if (!s || --s->refs > 0) return;
  if (s->alBuffer) alDeleteBuffers(1, &s->alBuffer);
  delete s;
}
}  // namespace

// ---- Device ---------------------------------------------------------------------------

HRESULT DirectSoundCreate8(const GUID* /*device*/, IDirectSound8** out, void* /*outer*/) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  AlShared* shared = AcquireShared();
  if (!shared) return DSERR_NODRIVER;
  auto* d = new IDirectSound8;
  d->shared_ = shared;
  *out = d;
  return DS_OK;
}

IDirectSound8::IDirectSound8() = default;
IDirectSound8::~IDirectSound8() { ReleaseShared(shared_); }

bool IDirectSound8::HasEfx() const { return shared_ && shared_->efx; }

HRESULT IDirectSound8::SetCooperativeLevel(void* /*window*/, uint32_t level) {
  if (level < DSSCL_NORMAL || level > 4) return DSERR_INVALIDPARAM;
  cooperativeLevel_ = level;
  return DS_OK;
}

HRESULT IDirectSound8::SetSpeakerConfig(uint32_t config) {
  uint32_t kind = config & 0xFF;
  if (kind < DSSPEAKER_HEADPHONE || kind > 8) return DSERR_INVALIDPARAM;
  speakerConfig_ = config;
  return DS_OK;
}

HRESULT IDirectSound8::GetSpeakerConfig(uint32_t* config) {
  if (!config) return DSERR_INVALIDPARAM;
  *config = speakerConfig_;
  return DS_OK;
}

HRESULT IDirectSound8::GetCaps(DSCAPS* caps) {
  if (!caps) return DSERR_INVALIDPARAM;
  caps->dwFlags = 0;
  ALCint sources = 0;
  alcGetIntegerv(shared_->device, ALC_MONO_SOURCES, 1, &sources);
  caps->dwMaxHw3DAllBuffers = uint32_t(sources > 0 ? sources : 256);
  uint32_t taken = listeners_;
  for (IDirectSoundBuffer* b : hardware3D_) {
    uint32_t status = 0;
    if ((b->flags_ & DSBCAPS_LOCHARDWARE) || (b->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING))) ++taken;
  }
  caps->dwFreeHw3DAllBuffers = caps->dwMaxHw3DAllBuffers - std::min(taken, caps->dwMaxHw3DAllBuffers);
  return DS_OK;
}

HRESULT IDirectSound8::SetEnvironment(uint32_t environment) {
  if (environment >= EAX_ENVIRONMENT_COUNT) return DSERR_INVALIDPARAM;
  if (!HasEfx()) return DSERR_UNSUPPORTED;
  environment_ = environment;
  ApplyEnvironment(*shared_, environment);
  return DS_OK;
}

HRESULT IDirectSound8::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) {
  if (!desc || !out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
  if (!primary) {
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (!f || desc->dwBufferBytes == 0) return DSERR_INVALIDPARAM;
    if (f->wFormatTag != WAVE_FORMAT_PCM || (f->nChannels != 1 && f->nChannels != 2) ||
        (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) || f->nSamplesPerSec == 0 ||
        f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8)
      return DSERR_BADFORMAT;
    // 3D buffers are mono, as in DirectSound.
    if ((desc->dwFlags & DSBCAPS_CTRL3D) && f->nChannels != 1) return DSERR_INVALIDPARAM;
  }
  auto* b = new (std::nothrow) IDirectSoundBuffer(this, *desc);
  if (!b) return DSERR_OUTOFMEMORY;
  if (!primary && (!b->samples_ || !b->source_)) {
    b->Release();
    return DSERR_OUTOFMEMORY;
  }
  *out = b;
  return DS_OK;
}

HRESULT IDirectSound8::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) {
  if (!original || !out || original->primary_) return DSERR_INVALIDPARAM;
  *out = nullptr;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = original->flags_;
  desc.dwBufferBytes = uint32_t(original->samples_->bytes.size());
  desc.lpwfxFormat = &original->format_;
  auto* b = new (std::nothrow) IDirectSoundBuffer(this, desc, original->samples_);
  if (!b) return DSERR_OUTOFMEMORY;
  if (!b->source_) {
    b->Release();
    return DSERR_OUTOFMEMORY;
  }
  b->volume_ = original->volume_;
  b->pan_ = original->pan_;
  b->frequency_ = original->frequency_;
  b->ApplyGain();
  b->ApplyPitch();
  b->ApplyPlacement();
  *out = b;
  return DS_OK;
}

// ---- Buffer -----------------------------------------------------------------------------

IDirectSoundBuffer::IDirectSoundBuffer(IDirectSound8* device, const DSBUFFERDESC& desc,
                                       SoundSamples* shared)
    : device_(device),
      flags_(desc.dwFlags),
      primary_((desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0),
      is3D_((desc.dwFlags & DSBCAPS_CTRL3D) != 0) {
  device_->AddRef();
  if (primary_) {
    format_ = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    return;
  }
  format_ = *desc.lpwfxFormat;
  format_.cbSize = 0;
  if (is3D_ && !(flags_ & DSBCAPS_LOCSOFTWARE)) device_->hardware3D_.push_back(this);
  if (shared) {
    samples_ = shared;
    ++samples_->refs;
  } else {
    samples_ = new (std::nothrow) SoundSamples;
    if (!samples_) return;
    try {
      samples_->bytes.assign(desc.dwBufferBytes, format_.wBitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
      delete samples_;
      samples_ = nullptr;
      return;
    }
    samples_->rate = format_.nSamplesPerSec;
    samples_->alFormat = format_.nChannels == 1
                             ? (format_.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                             : (format_.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
  }
  alGetError();
  alGenSources(1, &source_);
  if (alGetError() != AL_NO_ERROR) {
    source_ = 0;
    return;
  }
  AlShared* s = device_->shared_;
  if (s->efx) {
    s->alGenFilters(1, &directFilter_);
    s->alGenFilters(1, &sendFilter_);
    s->alFilteri(directFilter_, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    s->alFilteri(sendFilter_, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  }
  ApplyGain();
  ApplyPitch();
  ApplyPlacement();
  ApplyFilters();
  if (samples_->uploaded) alSourcei(source_, AL_BUFFER, ALint(samples_->alBuffer));
}

IDirectSoundBuffer::~IDirectSoundBuffer() {
  auto& hardware = device_->hardware3D_;
  hardware.erase(std::remove(hardware.begin(), hardware.end(), this), hardware.end());
  if (source_) {
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
  }
  AlShared* s = device_->shared_;
  if (s && s->efx) {
    if (directFilter_) s->alDeleteFilters(1, &directFilter_);
    if (sendFilter_) s->alDeleteFilters(1, &sendFilter_);
  }
  ReleaseSamples(samples_);
  device_->Release();
}

bool IDirectSoundBuffer::PrepareSource() { return !primary_ && source_ != 0; }

void IDirectSoundBuffer::ApplyGain() {
  if (!PrepareSource()) return;
  float gain = DirectSoundVolumeToGain(volume_);
  if (is3D_ && (flags_ & DSBCAPS_MUTE3DATMAXDISTANCE) && mode_ == DS3DMODE_NORMAL) {
    float d2 = position_.x * position_.x + position_.y * position_.y + position_.z * position_.z;
    if (d2 > maxDistance_ * maxDistance_) gain = 0.0f;
  }
  alSourcef(source_, AL_GAIN, gain);
}

void IDirectSoundBuffer::ApplyPitch() {
  if (!PrepareSource()) return;
  float pitch = 1.0f;
  if (frequency_ != DSBFREQUENCY_ORIGINAL && samples_->rate) pitch = float(frequency_) / float(samples_->rate);
  alSourcef(source_, AL_PITCH, std::max(0.001f, pitch));
}

void IDirectSoundBuffer::ApplyPlacement() {
  if (!PrepareSource()) return;
  if (is3D_ && mode_ != DS3DMODE_DISABLE) {
    // Left-handed (DirectSound) to right-handed (OpenAL): z is mirrored.
    alSourcei(source_, AL_SOURCE_RELATIVE, mode_ == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
    alSource3f(source_, AL_POSITION, position_.x, position_.y, -position_.z);
    alSource3f(source_, AL_VELOCITY, velocity_.x, velocity_.y, -velocity_.z);
    alSourcef(source_, AL_REFERENCE_DISTANCE, minDistance_);
    alSourcef(source_, AL_MAX_DISTANCE, std::max(minDistance_, maxDistance_));
    alSourcef(source_, AL_ROLLOFF_FACTOR, device_->rolloff_);
  } else {
    // A plain buffer sits at the listener, moved sideways by the pan.
    float x = float(pan_) / 10000.0f;
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, x, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - x * x)));
    alSource3f(source_, AL_VELOCITY, 0, 0, 0);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
  }
}

void IDirectSoundBuffer::ApplyFilters() {
  AlShared* s = device_->shared_;
  if (!PrepareSource() || !s->efx) return;
  // Direct path: obstruction and occlusion, each with its low-frequency share.
  float directLF = float(obstruction_) * obstructionLF_ + float(occlusion_) * occlusionLF_;
  float directHF = float(obstruction_) + float(occlusion_);
  s->alFilterf(directFilter_, AL_LOWPASS_GAIN, Clamp01(MilliBel(directLF)));
  s->alFilterf(directFilter_, AL_LOWPASS_GAINHF, Clamp01(MilliBel(directHF - directLF)));
  alSourcei(source_, AL_DIRECT_FILTER, ALint(directFilter_));
  // Room path: the occlusion scaled by the room ratio.
  float roomLF = float(occlusion_) * occlusionLF_ * occlusionRoom_;
  float roomHF = float(occlusion_) * occlusionRoom_;
  s->alFilterf(sendFilter_, AL_LOWPASS_GAIN, Clamp01(MilliBel(roomLF)));
  s->alFilterf(sendFilter_, AL_LOWPASS_GAINHF, Clamp01(MilliBel(roomHF - roomLF)));
  alSource3i(source_, AL_AUXILIARY_SEND_FILTER, is3D_ ? ALint(s->reverbSlot) : AL_EFFECTSLOT_NULL, 0,
             ALint(sendFilter_));
}

HRESULT IDirectSoundBuffer::GetCaps(DSBCAPS* caps) {
  if (!caps) return DSERR_INVALIDPARAM;
  uint32_t flags = flags_ & ~(DSBCAPS_LOCDEFER | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE);
  // The mixer offers what DirectSound calls hardware buffers unless software
  // mixing was asked for.
  flags |= (flags_ & DSBCAPS_LOCSOFTWARE) ? DSBCAPS_LOCSOFTWARE : DSBCAPS_LOCHARDWARE;
  caps->dwFlags = flags;
  caps->dwBufferBytes = samples_ ? uint32_t(samples_->bytes.size()) : 0;
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (!primary_) return DSERR_INVALIDCALL;
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  format_ = *format;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFormat(WAVEFORMATEX* format) {
  if (!format) return DSERR_INVALIDPARAM;
  *format = format_;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
  if (primary_) return DS_OK;
  if (!PrepareSource() || !samples_->uploaded) return DSERR_INVALIDCALL;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  alSourcei(source_, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
  ALint state = AL_INITIAL;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) return DS_OK;
  if (state == AL_PAUSED) {
    alSourcePlay(source_);
    return DS_OK;
  }
  uint32_t offset = pendingOffset_;
  pendingOffset_ = 0;
  alSourceRewind(source_);
  alSourcePlay(source_);
  if (offset) alSourcei(source_, AL_BYTE_OFFSET, ALint(offset));
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop() {
  if (!PrepareSource()) return DS_OK;
  ALint state = AL_INITIAL;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) alSourcePause(source_);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetStatus(uint32_t* status) {
  if (!status) return DSERR_INVALIDPARAM;
  *status = 0;
  if (!PrepareSource()) return DS_OK;
  ALint state = AL_INITIAL;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) *status = DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(uint32_t position) {
  if (!PrepareSource()) return DSERR_INVALIDCALL;
  uint32_t size = uint32_t(samples_->bytes.size());
  if (position >= size) return DSERR_INVALIDPARAM;
  position -= position % format_.nBlockAlign;
  ALint state = AL_INITIAL;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) {
    alSourcei(source_, AL_BYTE_OFFSET, ALint(position));
  } else {
    // Stopped or paused: the cursor is applied when it plays next.
    alSourceRewind(source_);
    pendingOffset_ = position;
  }
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  uint32_t pos = 0;
  if (PrepareSource()) {
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) {
      ALint offset = 0;
      alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
      pos = uint32_t(std::max(0, offset));
    } else {
      pos = pendingOffset_;
    }
  }
  if (play) *play = pos;
  if (write) *write = pos;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetVolume(int32_t volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  volume_ = volume;
  ApplyGain();
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetVolume(int32_t* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  *volume = volume_;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFrequency(uint32_t frequency) {
  if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    return DSERR_INVALIDPARAM;
  frequency_ = frequency;
  ApplyPitch();
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFrequency(uint32_t* frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  *frequency = frequency_ == DSBFREQUENCY_ORIGINAL ? format_.nSamplesPerSec : frequency_;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetPan(int32_t pan) {
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  pan_ = pan;
  ApplyPlacement();
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetPan(int32_t* pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  *pan = pan_;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                                 uint32_t* n2, uint32_t flags) {
  if (!PrepareSource() || !p1 || !n1) return DSERR_INVALIDPARAM;
  uint32_t size = uint32_t(samples_->bytes.size());
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (offset >= size || bytes == 0 || bytes > size - offset) return DSERR_INVALIDPARAM;
  *p1 = samples_->bytes.data() + offset;
  *n1 = bytes;
  if (p2) *p2 = nullptr;
  if (n2) *n2 = 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
  if (!PrepareSource()) return DSERR_INVALIDPARAM;
  // The samples go to the mixer once. A buffer still attached to a source
  // cannot be filled again, so a second Unlock while a duplicate exists keeps
  // the first samples.
  alGetError();
  if (!samples_->alBuffer) alGenBuffers(1, &samples_->alBuffer);
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
  alBufferData(samples_->alBuffer, samples_->alFormat, samples_->bytes.data(),
               ALsizei(samples_->bytes.size() - samples_->bytes.size() % format_.nBlockAlign),
               ALsizei(samples_->rate));
  if (alGetError() == AL_NO_ERROR) samples_->uploaded = true;
  if (samples_->uploaded) alSourcei(source_, AL_BUFFER, ALint(samples_->alBuffer));
  return samples_->uploaded ? DS_OK : DSERR_GENERIC;
}

HRESULT IDirectSoundBuffer::QueryInterface(const GUID& iid, void** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8) {
    AddRef();
    *out = this;
    return DS_OK;
  }
  if (iid == IID_IDirectSound3DBuffer && is3D_ && !primary_) {
    *out = new IDirectSound3DBuffer(this);
    return DS_OK;
  }
  if (iid == IID_IDirectSound3DListener && is3D_ && primary_) {
    *out = new IDirectSound3DListener(device_);
    return DS_OK;
  }
  if (iid == IID_IKsPropertySet && is3D_ && !primary_ && device_->HasEfx()) {
    *out = new IKsPropertySet(this);
    return DS_OK;
  }
  return DSERR_NOINTERFACE;
}

// ---- 3D buffer --------------------------------------------------------------------------

IDirectSound3DBuffer::IDirectSound3DBuffer(IDirectSoundBuffer* buffer) : buffer_(buffer) { buffer_->AddRef(); }
IDirectSound3DBuffer::~IDirectSound3DBuffer() { buffer_->Release(); }

HRESULT IDirectSound3DBuffer::SetPosition(float x, float y, float z, uint32_t) {
  buffer_->position_ = {x, y, z};
  buffer_->ApplyPlacement();
  buffer_->ApplyGain();
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::GetPosition(D3DVALUE3* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = buffer_->position_;
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::SetVelocity(float x, float y, float z, uint32_t) {
  buffer_->velocity_ = {x, y, z};
  buffer_->ApplyPlacement();
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::GetVelocity(D3DVALUE3* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = buffer_->velocity_;
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::SetMinDistance(float distance, uint32_t) {
  if (!(distance > 0.0f)) return DSERR_INVALIDPARAM;
  buffer_->minDistance_ = distance;
  buffer_->ApplyPlacement();
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::GetMinDistance(float* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = buffer_->minDistance_;
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::SetMaxDistance(float distance, uint32_t) {
  if (!(distance > 0.0f)) return DSERR_INVALIDPARAM;
  buffer_->maxDistance_ = distance;
  buffer_->ApplyPlacement();
  buffer_->ApplyGain();
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::GetMaxDistance(float* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = buffer_->maxDistance_;
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::SetMode(uint32_t mode, uint32_t) {
  if (mode > DS3DMODE_DISABLE) return DSERR_INVALIDPARAM;
  buffer_->mode_ = mode;
  buffer_->ApplyPlacement();
  buffer_->ApplyGain();
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::GetMode(uint32_t* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = buffer_->mode_;
  return DS_OK;
}
HRESULT IDirectSound3DBuffer::QueryInterface(const GUID& iid, void** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (iid == IID_IDirectSound3DBuffer) {
    AddRef();
    *out = this;
    return DS_OK;
  }
  return buffer_->QueryInterface(iid, out);
}

// ---- Listener ----------------------------------------------------------------------------

IDirectSound3DListener::IDirectSound3DListener(IDirectSound8* device) : device_(device) {
  device_->AddRef();
  ++device_->listeners_;
}
IDirectSound3DListener::~IDirectSound3DListener() {
  --device_->listeners_;
  device_->Release();
}

HRESULT IDirectSound3DListener::SetPosition(float x, float y, float z, uint32_t) {
  alListener3f(AL_POSITION, x, y, -z);
  return DS_OK;
}
HRESULT IDirectSound3DListener::SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                                               uint32_t) {
  ALfloat o[6] = {fx, fy, -fz, tx, ty, -tz};
  alListenerfv(AL_ORIENTATION, o);
  return DS_OK;
}
HRESULT IDirectSound3DListener::SetVelocity(float x, float y, float z, uint32_t) {
  alListener3f(AL_VELOCITY, x, y, -z);
  return DS_OK;
}
HRESULT IDirectSound3DListener::SetRolloffFactor(float factor, uint32_t) {
  if (factor < 0.0f || factor > 10.0f) return DSERR_INVALIDPARAM;
  device_->rolloff_ = factor;
  return DS_OK;
}
HRESULT IDirectSound3DListener::GetRolloffFactor(float* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = device_->rolloff_;
  return DS_OK;
}
HRESULT IDirectSound3DListener::SetDistanceFactor(float factor, uint32_t) {
  if (!(factor > 0.0f)) return DSERR_INVALIDPARAM;
  device_->distanceFactor_ = factor;
  // Doppler and air absorption work in metres; one unit is `factor` metres.
  alSpeedOfSound(343.3f / factor);
  if (device_->HasEfx()) alListenerf(AL_METERS_PER_UNIT, factor);
  return DS_OK;
}
HRESULT IDirectSound3DListener::GetDistanceFactor(float* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = device_->distanceFactor_;
  return DS_OK;
}
HRESULT IDirectSound3DListener::SetDopplerFactor(float factor, uint32_t) {
  if (factor < 0.0f || factor > 10.0f) return DSERR_INVALIDPARAM;
  alDopplerFactor(factor);
  return DS_OK;
}

// ---- EAX 2.0 property set ------------------------------------------------------------------

IKsPropertySet::IKsPropertySet(IDirectSoundBuffer* buffer) : buffer_(buffer) { buffer_->AddRef(); }
IKsPropertySet::~IKsPropertySet() { buffer_->Release(); }

namespace {
bool KnownBufferProperty(uint32_t id) {
  return id >= DSPROPERTY_EAXBUFFER_OBSTRUCTION && id <= DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO;
}
}  // namespace

HRESULT IKsPropertySet::QuerySupport(const GUID& set, uint32_t id, uint32_t* support) {
  if (!support) return DSERR_INVALIDPARAM;
  *support = 0;
  if (!buffer_->device_->HasEfx()) return DSERR_UNSUPPORTED;
  bool known = (set == DSPROPSETID_EAX20_ListenerProperties &&
                (id == DSPROPERTY_EAXLISTENER_NONE || id == DSPROPERTY_EAXLISTENER_ENVIRONMENT)) ||
               (set == DSPROPSETID_EAX20_BufferProperties && (id == DSPROPERTY_EAXBUFFER_NONE || KnownBufferProperty(id)));
  if (!known) return DSERR_UNSUPPORTED;
  *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  return DS_OK;
}

HRESULT IKsPropertySet::Set(const GUID& set, uint32_t id, void*, uint32_t, void* data, uint32_t length) {
  IDirectSoundBuffer& b = *buffer_;
  if (!b.device_->HasEfx()) return DSERR_UNSUPPORTED;
  if (set == DSPROPSETID_EAX20_ListenerProperties) {
    if (id == DSPROPERTY_EAXLISTENER_NONE) return DS_OK;
    if (id != DSPROPERTY_EAXLISTENER_ENVIRONMENT) return DSERR_UNSUPPORTED;
    if (!data || length < 4) return DSERR_INVALIDPARAM;
    uint32_t env;
    std::memcpy(&env, data, 4);
    return b.device_->SetEnvironment(env);
  }
  if (set != DSPROPSETID_EAX20_BufferProperties) return DSERR_UNSUPPORTED;
  if (id == DSPROPERTY_EAXBUFFER_NONE) return DS_OK;
  if (!KnownBufferProperty(id)) return DSERR_UNSUPPORTED;
  if (!data || length < 4) return DSERR_INVALIDPARAM;
  int32_t iv;
  float fv;
  std::memcpy(&iv, data, 4);
  std::memcpy(&fv, data, 4);
  switch (id) {
    case DSPROPERTY_EAXBUFFER_OBSTRUCTION:
      if (iv < -10000 || iv > 0) return DSERR_INVALIDPARAM;
      b.obstruction_ = iv;
      break;
    case DSPROPERTY_EAXBUFFER_OBSTRUCTIONLFRATIO:
      if (!(fv >= 0.0f && fv <= 1.0f)) return DSERR_INVALIDPARAM;
      b.obstructionLF_ = fv;
      break;
    case DSPROPERTY_EAXBUFFER_OCCLUSION:
      if (iv < -10000 || iv > 0) return DSERR_INVALIDPARAM;
      b.occlusion_ = iv;
      break;
    case DSPROPERTY_EAXBUFFER_OCCLUSIONLFRATIO:
      if (!(fv >= 0.0f && fv <= 1.0f)) return DSERR_INVALIDPARAM;
      b.occlusionLF_ = fv;
      break;
    case DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO:
      if (!(fv >= 0.0f && fv <= 10.0f)) return DSERR_INVALIDPARAM;
      b.occlusionRoom_ = fv;
      break;
  }
  b.ApplyFilters();
  return DS_OK;
}

HRESULT IKsPropertySet::Get(const GUID& set, uint32_t id, void*, uint32_t, void* data, uint32_t length,
                            uint32_t* returned) {
  if (returned) *returned = 0;
  IDirectSoundBuffer& b = *buffer_;
  if (!b.device_->HasEfx()) return DSERR_UNSUPPORTED;
  if (!data || length < 4) return DSERR_INVALIDPARAM;
  if (set == DSPROPSETID_EAX20_ListenerProperties && id == DSPROPERTY_EAXLISTENER_ENVIRONMENT) {
    uint32_t env = b.device_->environment_;
    std::memcpy(data, &env, 4);
  } else if (set == DSPROPSETID_EAX20_BufferProperties && KnownBufferProperty(id)) {
    switch (id) {
      case DSPROPERTY_EAXBUFFER_OBSTRUCTION: std::memcpy(data, &b.obstruction_, 4); break;
      case DSPROPERTY_EAXBUFFER_OBSTRUCTIONLFRATIO: std::memcpy(data, &b.obstructionLF_, 4); break;
      case DSPROPERTY_EAXBUFFER_OCCLUSION: std::memcpy(data, &b.occlusion_, 4); break;
      case DSPROPERTY_EAXBUFFER_OCCLUSIONLFRATIO: std::memcpy(data, &b.occlusionLF_, 4); break;
      case DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO: std::memcpy(data, &b.occlusionRoom_, 4); break;
    }
  } else {
    return DSERR_UNSUPPORTED;
  }
  if (returned) *returned = 4;
  return DS_OK;
}

float IDirectSound8::ReverbDecayTime() const {
  if (!HasEfx()) return 0.0f;
  float value = 0.0f;
  shared_->alGetEffectf(shared_->reverbEffect, shared_->eaxReverb ? AL_EAXREVERB_DECAY_TIME : AL_REVERB_DECAY_TIME,
                        &value);
  return value;
}
