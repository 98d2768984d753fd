// Sound loading: wave files into shared, reused or duplicated slots, and the
// fixed sound sets of the level ambience and the menus (the persons' and the
// hero's sounds are the persons library's, persons/PersonSounds.cpp).
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "Misc/GameConfig.h"

#include "Misc/LogMgr.h"
#include "Platform/LittleEndian.h"
#include "Sound/Sound.h"
#include "file_system/file_system.h"

LevelAmbienceInfo LevelAmbience;
int32_t LevelAmbientSlot = -1;
int32_t LevelVariantSlots[4] = {-1, -1, -1, -1};
int32_t LevelFirstVariantSlot = -1;

namespace {

// Names whose loads failed since the table was last emptied (lower case).
std::set<std::string> g_failedSounds;

std::string LowerName(const char* name) {
  std::string s(name);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void NoteFailure(const char* name, const char* message) {
  if (g_failedSounds.insert(LowerName(name)).second)
    LOG_MSG(3, std::string(message) + ": " + name);
}

void SetSlotArguments(SoundSlot& s, float minDistance, float maxDistance, int volume, bool is3D,
                      const Vec3* position, uint8_t loopFlags, bool held) {
  s.held = held;
  s.is3D = is3D;
  s.volume = volume;
  s.minDistance = minDistance;
  s.maxDistance = maxDistance;
  s.maxDistanceSq = maxDistance * maxDistance;
  s.position = position ? *position : Vec3(0, 0, 0);
  s.loopFlags = loopFlags;
}

// The 3D interface and EAX properties of a slot's fresh buffer.
void Setup3D(int index) {
  SoundSlot& s = *SoundSlotTable[size_t(index)];
  if (!s.buffer || !s.is3D) return;
  Open3DInterfaces(s.buffer, s.buffer3D, s.eaxProperties);
  if (s.eaxProperties) ResetSoundEax(index);
}

void Finish3D(int index) {
  SetSound3DDistances(index);
  UpdateSoundOcclusion(index);
  SoundSlotTable[size_t(index)]->occlusionTransition = false;
}

std::string Formatted(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void ForgetFailedSounds() { g_failedSounds.clear(); }

void Open3DInterfaces(IDirectSoundBuffer* buffer, IDirectSound3DBuffer*& buffer3D, IKsPropertySet*& properties) {
  void* p = nullptr;
  if (DS_FAILED(buffer->QueryInterface(IID_IDirectSound3DBuffer, &p))) return;
  buffer3D = static_cast<IDirectSound3DBuffer*>(p);
  buffer3D->SetMode(DS3DMODE_NORMAL, DS3D_IMMEDIATE);
  if (EaxInUse() && !DS_FAILED(buffer3D->QueryInterface(IID_IKsPropertySet, &p)))
    properties = static_cast<IKsPropertySet*>(p);
}

int SoundNameSum(const char* name) {
  int sum = 0;
  for (const char* p = name; *p; ++p) sum += static_cast<signed char>(*p);
  return sum;
}

const char* ParseWave(const std::vector<uint8_t>& file, WaveData& out) {
  const char* wrongFormat = "Error wrong sound format";
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return wrongFormat;
  const uint8_t* p = file.data();
  size_t size = file.size();
  bool haveFormat = false, haveData = false;
  uint16_t tag = 0;
  // Chunks follow the 12-byte RIFF header, each padded to an even length.
  size_t pos = 12;
  while (pos + 8 <= size && !(haveFormat && haveData)) {
    uint32_t length = le::load_u32(p + pos + 4);
    size_t body = pos + 8;
    size_t available = size - body;
    if (std::memcmp(p + pos, "fmt ", 4) == 0 && !haveFormat) {
      if (length < 16 || available < 16) return wrongFormat;
      tag = le::load_u16(p + body);
      out.channels = le::load_u16(p + body + 2);
      out.rate = le::load_u32(p + body + 4);
      out.bits = le::load_u16(p + body + 14);
      // WAVE_FORMAT_EXTENSIBLE names its real format in the sub-format's first two bytes.
      if (tag == 0xFFFE && length >= 40 && available >= 40) tag = le::load_u16(p + body + 24);
      haveFormat = true;
    } else if (std::memcmp(p + pos, "data", 4) == 0 && !haveData) {
      out.samples = p + body;
      // A file shorter than its data chunk says gives what it holds.
      out.size = uint32_t(length < available ? length : available);
      haveData = true;
    }
    if (length >= size - body) break;
    pos = body + length + (length & 1);
  }
  if (!haveFormat || !haveData) return wrongFormat;
  if (tag != WAVE_FORMAT_PCM || (out.bits != 8 && out.bits != 16)) return "Error compressed sound file";
  if (out.channels < 1 || out.channels > 2 || out.rate == 0) return wrongFormat;
  uint32_t frame = uint32_t(out.channels) * out.bits / 8;
  out.size -= out.size % frame;
  if (out.size == 0) return "wrong lenght of sound file";
  return nullptr;
}

IDirectSoundBuffer* CreateWaveBuffer(const char* name, bool want3D, bool& is3D, float* duration) {
  is3D = want3D;
  if (!SoundDevice) return nullptr;
  std::vector<uint8_t> file;
  if (!ResReadFile(name, file)) {
    NoteFailure(name, "Sound file not found");
    return nullptr;
  }
  WaveData wave;
  if (const char* refusal = ParseWave(file, wave)) {
    NoteFailure(name, refusal);
    return nullptr;
  }
  if (wave.channels > 1) is3D = false;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = wave.channels;
  format.nSamplesPerSec = wave.rate;
  format.wBitsPerSample = wave.bits;
  format.nBlockAlign = uint16_t(wave.bits / 8 * wave.channels);
  format.nAvgBytesPerSec = format.nBlockAlign * wave.rate;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  if (is3D)
    desc.dwFlags = buffer3DFlags;
  else
    desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME |
                   (GameConfig.hardwareSound ? DSBCAPS_LOCDEFER : DSBCAPS_LOCSOFTWARE);
  desc.dwBufferBytes = wave.size;
  desc.lpwfxFormat = &format;
  desc.guid3DAlgorithm = is3D ? sound3DAlgorithm : DS3DALG_DEFAULT;
  IDirectSoundBuffer* buffer = nullptr;
  if (DS_FAILED(SoundDevice->CreateSoundBuffer(&desc, &buffer, nullptr))) {
    NoteFailure(name, "wrong lenght of sound file");
    return nullptr;
  }
  void* p1 = nullptr;
  uint32_t n1 = 0;
  if (!DS_FAILED(buffer->Lock(0, wave.size, &p1, &n1, nullptr, nullptr, 0))) {
    std::memcpy(p1, wave.samples, n1);
    buffer->Unlock(p1, n1, nullptr, 0);
  }
  buffer->SetVolume(DSBVOLUME_MIN);
  buffer->SetPan(0);
  if (duration) *duration = float(wave.size) / float(wave.channels) / float(wave.bits / 8) / float(wave.rate);
  return buffer;
}

bool ReadWaveIntoSlot(const char* name, int index) {
  if (!GameConfig.soundOn || index < 0 || size_t(index) >= SoundSlotTable.size()) return false;
  SoundSlot& s = *SoundSlotTable[size_t(index)];
  if (s.buffer) {
    s.occlusionPreset = -2;
    s.buffer->Stop();
    if (s.buffer3D) s.buffer3D->Release();
    if (s.eaxProperties) s.eaxProperties->Release();
    s.buffer->Release();
    s.buffer3D = nullptr;
    s.eaxProperties = nullptr;
    s.buffer = nullptr;
  }
  bool is3D = s.is3D;
  s.buffer = CreateWaveBuffer(name, s.is3D, is3D, nullptr);
  s.is3D = is3D;
  if (!s.buffer) return false;
  Setup3D(index);
  return true;
}

int LoadSound(const char* name, float minDistance, float maxDistance, int volume, bool is3D,
              const Vec3* position, uint8_t loopFlags, bool held, bool shareExisting) {
  // Without a device (it could not be created) nothing can load.
  if (!GameConfig.soundOn || !name || !SoundDevice) return -1;
  int length = int(std::strlen(name));
  if (length < 4) return -1;
  if (length >= SOUND_NAME_SIZE) {
    NoteFailure(name, "Sound file name too long");
    return -1;
  }
  int sum = SoundNameSum(name);
  for (size_t i = 0; i < SoundSlotTable.size(); ++i) {
    SoundSlot& s = *SoundSlotTable[i];
    if (!s.buffer || s.nameLength != length || s.nameSum != sum || s.is3D != is3D ||
        strncasecmp(s.fileName, name, size_t(length)) != 0)
      continue;
    int index = int(i);
    if (s.free) {
      s.free = false;
      s.noOcclusion = false;
      s.active = false;
      s.velocity = Vec3(0, 0, 0);
      SetSlotArguments(s, minDistance, maxDistance, volume, is3D, position, loopFlags, held);
      s.buffer->SetCurrentPosition(0);
      s.buffer->SetVolume(DSBVOLUME_MIN);
      if (s.is3D) Finish3D(index);
      return index;
    }
    if (shareExisting) return index;
    ++duplicateSoundCount;
    auto* d = new SoundSlot;
    SetSlotArguments(*d, minDistance, maxDistance, volume, is3D, position, loopFlags, held);
    if (DS_FAILED(SoundDevice->DuplicateSoundBuffer(s.buffer, &d->buffer))) d->buffer = nullptr;
    if (d->buffer) {
      d->buffer->SetCurrentPosition(0);
      d->buffer->SetVolume(DSBVOLUME_MIN);
    }
    SoundSlotTable.push_back(d);
    int dup = int(SoundSlotTable.size() - 1);
    if (d->is3D && d->buffer) {
      Setup3D(dup);
      Finish3D(dup);
    }
    return dup;
  }
  // A file that failed before fails again without another record or log line.
  if (g_failedSounds.count(LowerName(name))) return -1;
  auto* s = new SoundSlot;
  s->nameLength = length;
  s->nameSum = sum;
  SetSlotArguments(*s, minDistance, maxDistance, volume, is3D, position, loopFlags, held);
  s->restart = true;
  SoundSlotTable.push_back(s);
  int index = int(SoundSlotTable.size() - 1);
  if (!ReadWaveIntoSlot(name, index)) {
    // Kept without a buffer; with no name it is never matched.
    s->nameLength = 0;
    s->nameSum = 0;
    return -1;
  }
  std::memcpy(s->fileName, name, size_t(length) + 1);
  if (s->is3D) {
    if (firstSound3DIndex == -1) firstSound3DIndex = index;
    Finish3D(index);
  }
  return index;
}

std::vector<std::string> NumberedSoundVariants(const char* name) {
  std::vector<std::string> out;
  if (!name) return out;
  // The number sits before the first '.' of the file-name part, so that a
  // folder with a '.' in its name does not move it.
  const char* file = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') file = p + 1;
  const char* dot = std::strchr(file, '.');
  if (!dot || dot - file < 2) return out;
  std::string prefix(name, size_t(dot - name - 2));
  char digits[3] = {dot[-2], dot[-1], 0};
  int n = std::atoi(digits);
  for (int k = 0; k < 4; ++k) out.push_back(prefix + Formatted("%2.2d.wav", n + k));
  return out;
}

void LoadLevelAmbientSounds() {
  LevelAmbientSlot = LoadSound(LevelAmbience.ambientName, 0, -1.0f, LevelAmbience.ambientVolume, false, nullptr,
                               1, false, false);
  if (LevelAmbientSlot != -1) {
    SoundSlot& s = *SoundSlotTable[size_t(LevelAmbientSlot)];
    s.useEffectsVolume = true;
    s.active = true;
    s.restart = true;
    s.held = false;
    s.free = false;
  }
  for (int32_t& v : LevelVariantSlots) v = -1;
  std::vector<std::string> names = NumberedSoundVariants(LevelAmbience.variantName);
  for (size_t k = 0; k < names.size() && k < 4; ++k)
    LevelVariantSlots[k] =
        LoadSound(names[k].c_str(), 0, -1.0f, LevelAmbience.variantVolume, false, nullptr, 0, false, false);
  LevelFirstVariantSlot = -1;
  if (LevelVariantSlots[0] != -1) {
    LevelFirstVariantSlot = LevelVariantSlots[0];
    SoundSlot& s = *SoundSlotTable[size_t(LevelVariantSlots[0])];
    s.useEffectsVolume = true;
    s.active = true;
    s.restart = true;
    s.held = false;
    s.free = false;
  }
}

void LoadMenuSounds() {
  if (!GameConfig.soundOn) return;
  static const char* const files[13] = {
      "sounds/menu/cancel2.wav",    "sounds/menu/Bott1.wav",     "sounds/menu/Bott2.wav",
      "sounds/menu/Bott2.wav",      "sounds/menu/galka_on.wav",  "sounds/menu/galka_off.wav",
      "sounds/menu/line1.wav",      "sounds/menu/line2.wav",     "sounds/menu/click1.wav",
      "sounds/menu/08x_Base_Panel_off.wav", "sounds/menu/08x_Map_on.wav", "sounds/menu/08x_Map_off.wav",
      "sounds/menu/scream.wav"};
  Vec3 origin(0, 0, 0);
  for (int i = 0; i < 13; ++i) MenuSoundList[i] = LoadSound(files[i], 0, 100000.0f, 0, true, &origin, 0, true, false);
}
