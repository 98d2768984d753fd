#pragma once
// Sound buffers in the shape of DirectSound 8 with EAX 2.0 properties, backed by
// OpenAL Soft (and its EFX reverb for the EAX environment and the per-buffer
// occlusion and obstruction).
//
// One OpenAL device and context serve the whole program: the DirectSound device
// and the music output both take a reference to it, so nothing ever switches
// the current context.
//
// Conventions kept from DirectSound:
// - volume in hundredths of a decibel, 0 full .. -10000 silence; pan -10000
//   (left) .. 10000 (right);
// - Stop keeps the play cursor (the next Play resumes); a buffer that plays
//   once and reaches its end reports "not playing" and starts from its
//   beginning on the next Play;
// - 3D positions are left-handed (+x right, +y up, +z ahead of the listener);
// - the inverse-distance rolloff with the listener's rolloff factor, clamped
//   between the buffer's minimum and maximum distance; with
//   DSBCAPS_MUTE3DATMAXDISTANCE a buffer beyond its maximum distance is silent.
// Objects are reference counted: Release drops one reference and deletes the
// object at zero. A buffer keeps its device alive, a 3D buffer or a property set
// keeps its buffer alive. Main thread only.
#include <cstdint>
#include <vector>

using HRESULT = int32_t;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = int32_t(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = int32_t(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HRESULT DSERR_NOINTERFACE = int32_t(0x80004002u);
constexpr HRESULT DSERR_UNSUPPORTED = int32_t(0x80004001u);
constexpr HRESULT DSERR_NODRIVER = int32_t(0x88780078u);
constexpr HRESULT DSERR_INVALIDCALL = int32_t(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = int32_t(0x88780064u);

inline bool DS_FAILED(HRESULT hr) { return hr < 0; }

// Identifiers of interfaces, property sets and 3D algorithms.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

extern const GUID GUID_NULL;
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IKsPropertySet;
extern const GUID DS3DALG_DEFAULT;  // equal to GUID_NULL
extern const GUID DS3DALG_NO_VIRTUALIZATION;
extern const GUID DS3DALG_HRTF_FULL;
extern const GUID DS3DALG_HRTF_LIGHT;
extern const GUID DSPROPSETID_EAX20_ListenerProperties;
extern const GUID DSPROPSETID_EAX20_BufferProperties;

// Buffer capability flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr uint32_t DSBCAPS_STATIC = 0x00000002;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr uint32_t DSBCAPS_CTRL3D = 0x00000010;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;
constexpr uint32_t DSBCAPS_LOCDEFER = 0x00040000;

constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;

constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSSCL_EXCLUSIVE = 3;

constexpr uint32_t DSSPEAKER_HEADPHONE = 1;
constexpr uint32_t DSSPEAKER_MONO = 2;
constexpr uint32_t DSSPEAKER_QUAD = 3;
constexpr uint32_t DSSPEAKER_STEREO = 4;
constexpr uint32_t DSSPEAKER_SURROUND = 5;
constexpr uint32_t DSSPEAKER_5POINT1 = 6;
constexpr uint32_t DSSPEAKER_7POINT1 = 7;
constexpr uint32_t DSSPEAKER_GEOMETRY_WIDE = 20;
constexpr uint32_t DSSPEAKER_COMBINED(uint32_t config, uint32_t geometry) {
  return (config & 0xFF) | ((geometry & 0xFF) << 16);
}

constexpr uint32_t DS3D_IMMEDIATE = 0;
constexpr uint32_t DS3D_DEFERRED = 1;
constexpr uint32_t DS3DMODE_NORMAL = 0;
constexpr uint32_t DS3DMODE_HEADRELATIVE = 1;
constexpr uint32_t DS3DMODE_DISABLE = 2;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Property support bits of IKsPropertySet::QuerySupport.
constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
constexpr uint32_t KSPROPERTY_SUPPORT_SET = 2;

// EAX 2.0 listener properties (DSPROPSETID_EAX20_ListenerProperties).
constexpr uint32_t DSPROPERTY_EAXLISTENER_NONE = 0;
constexpr uint32_t DSPROPERTY_EAXLISTENER_ENVIRONMENT = 11;
// EAX 2.0 buffer properties (DSPROPSETID_EAX20_BufferProperties), 4-byte values.
constexpr uint32_t DSPROPERTY_EAXBUFFER_NONE = 0;
constexpr uint32_t DSPROPERTY_EAXBUFFER_OBSTRUCTION = 7;          // int32, hundredths of dB
constexpr uint32_t DSPROPERTY_EAXBUFFER_OBSTRUCTIONLFRATIO = 8;   // float 0..1
constexpr uint32_t DSPROPERTY_EAXBUFFER_OCCLUSION = 9;            // int32, hundredths of dB
constexpr uint32_t DSPROPERTY_EAXBUFFER_OCCLUSIONLFRATIO = 10;    // float 0..1
constexpr uint32_t DSPROPERTY_EAXBUFFER_OCCLUSIONROOMRATIO = 11;  // float 0..10

// The EAX 2.0 environments, 0..25.
enum : uint32_t {
  EAX_ENVIRONMENT_GENERIC, EAX_ENVIRONMENT_PADDEDCELL, EAX_ENVIRONMENT_ROOM,
  EAX_ENVIRONMENT_BATHROOM, EAX_ENVIRONMENT_LIVINGROOM, EAX_ENVIRONMENT_STONEROOM,
  EAX_ENVIRONMENT_AUDITORIUM, EAX_ENVIRONMENT_CONCERTHALL, EAX_ENVIRONMENT_CAVE,
  EAX_ENVIRONMENT_ARENA, EAX_ENVIRONMENT_HANGAR, EAX_ENVIRONMENT_CARPETEDHALLWAY,
  EAX_ENVIRONMENT_HALLWAY, EAX_ENVIRONMENT_STONECORRIDOR, EAX_ENVIRONMENT_ALLEY,
  EAX_ENVIRONMENT_FOREST, EAX_ENVIRONMENT_CITY, EAX_ENVIRONMENT_MOUNTAINS,
  EAX_ENVIRONMENT_QUARRY, EAX_ENVIRONMENT_PLAIN, EAX_ENVIRONMENT_PARKINGLOT,
  EAX_ENVIRONMENT_SEWERPIPE, EAX_ENVIRONMENT_UNDERWATER, EAX_ENVIRONMENT_DRUGGED,
  EAX_ENVIRONMENT_DIZZY, EAX_ENVIRONMENT_PSYCHOTIC,
  EAX_ENVIRONMENT_COUNT
};

struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

struct DSBUFFERDESC {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwBufferBytes;
  uint32_t dwReserved;
  const WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSBCAPS {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwBufferBytes;
  uint32_t dwUnlockTransferRate;
  uint32_t dwPlayCpuOverhead;
};

struct DSCAPS {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwMaxHw3DAllBuffers;
  uint32_t dwFreeHw3DAllBuffers;
};

struct D3DVALUE3 {
  float x, y, z;
};

class IDirectSound8;
class IDirectSoundBuffer;
using IDirectSoundBuffer8 = IDirectSoundBuffer;

class IUnknownLike {
 public:
  uint32_t AddRef() { return ++refs_; }
  uint32_t Release();

 protected:
  IUnknownLike() = default;
  virtual ~IUnknownLike() = default;
  IUnknownLike(const IUnknownLike&) = delete;
  IUnknownLike& operator=(const IUnknownLike&) = delete;

 private:
  uint32_t refs_ = 1;
};

// EAX 2.0 properties of a buffer (and, through any buffer, of the listener).
class IKsPropertySet : public IUnknownLike {
 public:
  // Support bits of a property: get and set for the EAX 2.0 listener
  // environment and the buffer properties listed above while the device has
  // EFX; DSERR_UNSUPPORTED (and 0 bits) otherwise.
  HRESULT QuerySupport(const GUID& set, uint32_t id, uint32_t* support);
  HRESULT Set(const GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
              void* data, uint32_t dataLength);
  HRESULT Get(const GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
              void* data, uint32_t dataLength, uint32_t* returned);

 private:
  friend class IDirectSoundBuffer;
  explicit IKsPropertySet(IDirectSoundBuffer* buffer);
  ~IKsPropertySet() override;
  IDirectSoundBuffer* buffer_;
};

class IDirectSound3DBuffer : public IUnknownLike {
 public:
  HRESULT SetPosition(float x, float y, float z, uint32_t apply);
  HRESULT GetPosition(D3DVALUE3* out);
  HRESULT SetVelocity(float x, float y, float z, uint32_t apply);
  HRESULT GetVelocity(D3DVALUE3* out);
  HRESULT SetMinDistance(float distance, uint32_t apply);
  HRESULT GetMinDistance(float* out);
  HRESULT SetMaxDistance(float distance, uint32_t apply);
  HRESULT GetMaxDistance(float* out);
  HRESULT SetMode(uint32_t mode, uint32_t apply);
  HRESULT GetMode(uint32_t* out);
  HRESULT QueryInterface(const GUID& iid, void** out);

 private:
  friend class IDirectSoundBuffer;
  explicit IDirectSound3DBuffer(IDirectSoundBuffer* buffer);
  ~IDirectSound3DBuffer() override;
  IDirectSoundBuffer* buffer_;
};

class IDirectSound3DListener : public IUnknownLike {
 public:
  HRESULT SetPosition(float x, float y, float z, uint32_t apply);
  HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                         float topZ, uint32_t apply);
  HRESULT SetVelocity(float x, float y, float z, uint32_t apply);
  HRESULT SetRolloffFactor(float factor, uint32_t apply);
  HRESULT GetRolloffFactor(float* out);
  HRESULT SetDistanceFactor(float factor, uint32_t apply);
  HRESULT GetDistanceFactor(float* out);
  HRESULT SetDopplerFactor(float factor, uint32_t apply);

 private:
  friend class IDirectSoundBuffer;
  explicit IDirectSound3DListener(IDirectSound8* device);
  ~IDirectSound3DListener() override;
  IDirectSound8* device_;
};

struct SoundSamples;  // the sample memory, shared by duplicates

class IDirectSoundBuffer : public IUnknownLike {
 public:
  HRESULT GetCaps(DSBCAPS* caps);
  // Primary buffer only: the output format (kept; the mixer picks its own).
  HRESULT SetFormat(const WAVEFORMATEX* format);
  HRESULT GetFormat(WAVEFORMATEX* format);
  HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags);
  HRESULT Stop();
  HRESULT GetStatus(uint32_t* status);
  HRESULT SetCurrentPosition(uint32_t position);
  HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
  HRESULT SetVolume(int32_t volume);
  HRESULT GetVolume(int32_t* volume);
  HRESULT SetFrequency(uint32_t frequency);
  HRESULT GetFrequency(uint32_t* frequency);
  HRESULT SetPan(int32_t pan);
  HRESULT GetPan(int32_t* pan);
  // The whole buffer is one block: the second pointer is always null. The
  // samples are handed to the mixer by Unlock.
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
               uint32_t flags);
  HRESULT Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);
  // IID_IDirectSoundBuffer(8), IID_IDirectSound3DBuffer (3D buffers),
  // IID_IDirectSound3DListener (3D primary buffer) and IID_IKsPropertySet (3D
  // buffers while the device has EFX).
  HRESULT QueryInterface(const GUID& iid, void** out);

 private:
  friend class IDirectSound8;
  friend class IDirectSound3DBuffer;
  friend class IKsPropertySet;
  friend class IDirectSound3DListener;
  IDirectSoundBuffer(IDirectSound8* device, const DSBUFFERDESC& desc, SoundSamples* shared = nullptr);
  ~IDirectSoundBuffer() override;
  void ApplyGain();
  void ApplyPitch();
  void ApplyPlacement();
  void ApplyFilters();
  bool PrepareSource();

  IDirectSound8* device_;
  uint32_t flags_;
  WAVEFORMATEX format_{};
  SoundSamples* samples_ = nullptr;
  uint32_t source_ = 0;
  bool primary_;
  bool is3D_;
  bool looping_ = false;
  uint32_t pendingOffset_ = 0;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  uint32_t frequency_ = 0;
  D3DVALUE3 position_{0, 0, 0};
  D3DVALUE3 velocity_{0, 0, 0};
  float minDistance_ = 1.0f;
  float maxDistance_ = 1.0e9f;
  uint32_t mode_ = DS3DMODE_NORMAL;
  // EAX 2.0 buffer properties.
  int32_t obstruction_ = 0;
  float obstructionLF_ = 0.0f;
  int32_t occlusion_ = 0;
  float occlusionLF_ = 0.25f;
  float occlusionRoom_ = 0.5f;
  uint32_t directFilter_ = 0;
  uint32_t sendFilter_ = 0;
};

class IDirectSound8 : public IUnknownLike {
 public:
  HRESULT SetCooperativeLevel(void* window, uint32_t level);
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer);
  // The duplicate shares the sample memory of the original and starts stopped at
  // position 0 with the original's volume, pan and frequency.
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out);
  // The hardware 3D voices: the mixer's mono sources; a 3D buffer in hardware
  // takes one while it plays (one located in hardware, LOCHARDWARE, for as
  // long as it lives), and the 3D listener one for as long as it lives.
  HRESULT GetCaps(DSCAPS* caps);
  // Kept and reported back; the output layout is the mixer's own.
  HRESULT SetSpeakerConfig(uint32_t config);
  HRESULT GetSpeakerConfig(uint32_t* config);

  // True while the device offers EFX (the EAX properties work).
  bool HasEfx() const;
  // The EAX 2.0 environment now applied to the listener, 0 at start.
  uint32_t Environment() const { return environment_; }
  float RolloffFactor() const { return rolloff_; }
  // The decay time (seconds) of the reverb effect, read back from the mixer; 0
  // without EFX.
  float ReverbDecayTime() const;

 private:
  friend HRESULT DirectSoundCreate8(const GUID*, IDirectSound8**, void*);
  friend class IDirectSoundBuffer;
  friend class IKsPropertySet;
  friend class IDirectSound3DListener;
  IDirectSound8();
  ~IDirectSound8() override;
  HRESULT SetEnvironment(uint32_t environment);

  struct AlShared* shared_ = nullptr;
  uint32_t cooperativeLevel_ = 0;
  uint32_t speakerConfig_ = DSSPEAKER_STEREO;
  uint32_t environment_ = 0;
  float rolloff_ = 1.0f;
  float distanceFactor_ = 1.0f;
  // The live 3D buffers in hardware and the live 3D listeners (the voices
  // GetCaps reports taken).
  std::vector<IDirectSoundBuffer*> hardware3D_;
  uint32_t listeners_ = 0;
};

// Opens the default output (OpenAL Soft's, chosen by its own configuration).
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void* outer);

// While false, devices are made as if the driver had no EFX (for tests of the
// soft failure of the EAX calls). True at start.
void SetSoundEfxAllowed(bool allowed);

// Volume in hundredths of a decibel to a linear gain (-10000 and below give 0).
float DirectSoundVolumeToGain(int32_t volume);

// ---- Choice of output -----------------------------------------------------------
// Where the shared OpenAL device plays. Unless OpenAL Soft's driver list is
// given in its own environment variable (ALSOFT_DRIVERS), the first device
// opened plays to OpenAL Soft's null output when the program runs without a
// display (SDL's offscreen or dummy video, or neither an X nor a Wayland
// display) or when the machine has no audio device (no ALSA playback device,
// no PulseAudio or PipeWire server): nothing is heard and no audio library
// complains on standard error. Null while a real output is used (or none was
// chosen yet), else why the null output was taken: "no display" or "no audio
// device".
const char* SilentSoundOutputReason();

// ---- Shared output for streamed music ------------------------------------------
// A source on the same OpenAL context that music streams queue buffers on.
class SoundOutputRef {
 public:
  // Takes a reference to the shared context (opening it when none exists).
  // Check ok() afterwards.
  SoundOutputRef();
  ~SoundOutputRef();
  SoundOutputRef(const SoundOutputRef&) = delete;
  SoundOutputRef& operator=(const SoundOutputRef&) = delete;
  bool ok() const { return shared_ != nullptr; }

 private:
  struct AlShared* shared_;
};
