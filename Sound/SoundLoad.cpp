// Sound loading: wave files into shared, reused or duplicated slots, and the
// fixed sound sets of the hero, the level ambience and the menus.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "Misc/GameConfig.h"

#include "Misc/Services.h"
#include "LUA/LogMgr.h"
#include "Platform/LittleEndian.h"
#include "Platform/MsRand.h"
#include "Sound/Sound.h"
#include "persons/AnimationSet.h"
#include "persons/Person.h"
#include "file_system/file_system.h"

// Filled by the level loader and read by LoadLevelAmbientSounds, which turns its names into the
// slot indices below. An index of -1 means nothing is loaded there, so it must be checked before
// it is used on SoundSlotTable.
LevelAmbienceInfo LevelAmbience;
int32_t LevelAmbientSlot = -1;
int32_t LevelVariantSlots[4] = {-1, -1, -1, -1};
int32_t LevelFirstVariantSlot = -1;
// Game time in seconds of the last hero step that passed the interval test in PlayHeroStepSound.
float HeroLastStepTime = 0.0f;

namespace {

// Names whose loads failed since the table was last emptied (lower case).
std::set<std::string> g_failedSounds;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII letters.
std::string LowerName(const char* name) {
  std::string s(name);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// insert reports true only for a name not yet in the set, so repeated failures of one file give a
// single log line. LoadSound also consults this set to avoid reading a failed file again.
void NoteFailure(const char* name, const char* message) {
  if (g_failedSounds.insert(LowerName(name)).second)
    LOG_MSG(3, std::string(message) + ": " + name);
}

// A null position becomes the origin. With maxDistance -1 (no limit) maxDistanceSq becomes 1, so
// code that tests the range must look at maxDistance first and not trust the square alone.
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

// Common last step for new, reused and duplicated 3D slots, after their distances and position are
// stored. The transition flag is cleared last, so the slot does not begin in the middle of an
// occlusion change.
void Finish3D(int index) {
  SetSound3DDistances(index);
  UpdateSoundOcclusion(index);
  SoundSlotTable[size_t(index)]->occlusionTransition = false;
}

// Expects a format with exactly one int. "%2.2d.wav" with 5 gives "05.wav"; text beyond 31
// characters would be cut off by snprintf.
std::string Formatted(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void ForgetFailedSounds() { g_failedSounds.clear(); }

// The out parameters are written only on success, so callers must pass them in as null. Each
// interface obtained holds its own COM reference, which the slot's owner has to release, as
// ReadWaveIntoSlot does.
void Open3DInterfaces(IDirectSoundBuffer* buffer, IDirectSound3DBuffer*& buffer3D, IKsPropertySet*& properties) {
  void* p = nullptr;
  if (DS_FAILED(buffer->QueryInterface(IID_IDirectSound3DBuffer, &p))) return;
  buffer3D = static_cast<IDirectSound3DBuffer*>(p);
  buffer3D->SetMode(DS3DMODE_NORMAL, DS3D_IMMEDIATE);
  if (EaxInUse() && !DS_FAILED(buffer3D->QueryInterface(IID_IKsPropertySet, &p)))
    properties = static_cast<IKsPropertySet*>(p);
}

// The sum ignores character order ("ab" and "ba" both give 195), so it can only rule names out;
// LoadSound still compares the text. The signed cast gives the same sum whether plain char is
// signed or not.
int SoundNameSum(const char* name) {
  int sum = 0;
  for (const char* p = name; *p; ++p) sum += static_cast<signed char>(*p);
  return sum;
}

// On success out.samples points into the file vector, so the vector must outlive every use of out.
// Nothing is copied here, and out may be partly filled when a refusal is returned.
const char* ParseWave(const std::vector<uint8_t>& file, WaveData& out) {
  const char* wrongFormat = "Error wrong sound format";
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return wrongFormat;
  const uint8_t* p = file.data();
  size_t size = file.size();
  bool haveFormat = false, haveData = false;
  uint16_t tag = 0;
  // Chunks follow the 12-byte RIFF header, each padded to an even length.
  size_t pos = 12;
  // The first "fmt " and the first "data" chunk count, in either order, and other chunks are
  // skipped. The pos + 8 test guarantees that a whole chunk header can be read.
  while (pos + 8 <= size && !(haveFormat && haveData)) {
    uint32_t length = le::load_u32(p + pos + 4);
    size_t body = pos + 8;
    size_t available = size - body;
    if (std::memcmp(p + pos, "fmt ", 4) == 0 && !haveFormat) {
      // The fields read below end at byte 16 of the chunk, so both the stated length and the bytes
      // really present must reach that far.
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
    // Leaving before the advance keeps pos inside the file even for a huge stated length. The next
    // line then adds the padding byte: a 5-byte chunk moves pos by 6.
    if (length >= size - body) break;
    pos = body + length + (length & 1);
  }
  if (!haveFormat || !haveData) return wrongFormat;
  if (tag != WAVE_FORMAT_PCM || (out.bits != 8 && out.bits != 16)) return "Error compressed sound file";
  if (out.channels < 1 || out.channels > 2 || out.rate == 0) return wrongFormat;
  // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, so 1003 bytes of data are trimmed to
  // 1000. The channel and bit checks above ensure that this divisor is never zero.
  uint32_t frame = uint32_t(out.channels) * out.bits / 8;
  out.size -= out.size % frame;
  if (out.size == 0) return "wrong lenght of sound file";
  return nullptr;
}

// Returns a stopped buffer at minimum volume that the caller owns, or null. is3D must be read back
// after the call, because it can differ from want3D.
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
  // DirectSound 3D buffers take mono data only, so a stereo file falls back to a plain 2D buffer
  // here. This must come before the flags and the algorithm are chosen from is3D.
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
  // DirectSound accepts a special 3D algorithm only for buffers created with 3D control, so 2D
  // buffers must pass the default.
  desc.guid3DAlgorithm = is3D ? sound3DAlgorithm : DS3DALG_DEFAULT;
  IDirectSoundBuffer* buffer = nullptr;
  if (DS_FAILED(SoundDevice->CreateSoundBuffer(&desc, &buffer, nullptr))) {
    NoteFailure(name, "wrong lenght of sound file");
    return nullptr;
  }
  void* p1 = nullptr;
  uint32_t n1 = 0;
  // The lock starts at offset 0 and covers the whole buffer, so it cannot wrap around and the
  // second region is not requested.
  if (!DS_FAILED(buffer->Lock(0, wave.size, &p1, &n1, nullptr, nullptr, 0))) {
    std::memcpy(p1, wave.samples, n1);
    buffer->Unlock(p1, n1, nullptr, 0);
  }
  buffer->SetVolume(DSBVOLUME_MIN);
  buffer->SetPan(0);
  // Seconds are bytes divided by channels, bytes per sample and rate: 88200 bytes of 16-bit stereo
  // at 22050 Hz give 88200 / 2 / 2 / 22050 = 1.0.
  if (duration) *duration = float(wave.size) / float(wave.channels) / float(wave.bits / 8) / float(wave.rate);
  return buffer;
}

// Replaces the slot's sound in place, so its index stays valid for whoever holds it. The old
// buffer is gone even when the new file fails to load, and the slot then has a null buffer.
bool ReadWaveIntoSlot(const char* name, int index) {
  if (!GameConfig.soundOn || index < 0 || size_t(index) >= SoundSlotTable.size()) return false;
  SoundSlot& s = *SoundSlotTable[size_t(index)];
  if (s.buffer) {
    s.occlusionPreset = -2;
    s.buffer->Stop();
    if (s.buffer3D) s.buffer3D->Release();
    if (s.eaxProperties) s.eaxProperties->Release();
    s.buffer->Release();
    // The pointers are cleared because the new sound may be 2D or fail to load, and Setup3D would
    // then not overwrite the released interfaces.
    s.buffer3D = nullptr;
    s.eaxProperties = nullptr;
    s.buffer = nullptr;
  }
  bool is3D = s.is3D;
  s.buffer = CreateWaveBuffer(name, s.is3D, is3D, nullptr);
  // Stores the real outcome before Setup3D, which would otherwise ask a 2D buffer for a 3D
  // interface.
  s.is3D = is3D;
  if (!s.buffer) return false;
  Setup3D(index);
  return true;
}

// Looks for a loaded slot with the same name first: a free one is taken over, a used one is shared
// or duplicated. Only when none matches is the file read into a new slot. Returns the slot index
// or -1.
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
    // The cheap length and sum tests come before the text comparison. Duplicates have length 0 and
    // so are never matched, which means copies are always made from a slot that was loaded by
    // name.
    if (!s.buffer || s.nameLength != length || s.nameSum != sum || s.is3D != is3D ||
        strncasecmp(s.fileName, name, size_t(length)) != 0)
      continue;
    int index = int(i);
    // A free slot still has its buffer and interfaces, so only its settings and play position are
    // renewed and the file is not read again.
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
    // A shared slot keeps its existing distances, volume, position and flags; the arguments of
    // this call are ignored. Callers that need their own settings must pass shareExisting as
    // false.
    if (shareExisting) return index;
    ++duplicateSoundCount;
    auto* d = new SoundSlot;
    SetSlotArguments(*d, minDistance, maxDistance, volume, is3D, position, loopFlags, held);
    // The duplicate uses the same sample memory as the original but has its own play position and
    // volume, so both can sound at once.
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
  // The slot goes into the table before loading because ReadWaveIntoSlot and the 3D setup find it
  // by index.
  SoundSlotTable.push_back(s);
  int index = int(SoundSlotTable.size() - 1);
  if (!ReadWaveIntoSlot(name, index)) {
    // Kept without a buffer; with no name it is never matched.
    s->nameLength = 0;
    s->nameSum = 0;
    return -1;
  }
  // The name is stored only after a successful load. The length check above leaves room for the
  // terminating zero that is copied along.
  std::memcpy(s->fileName, name, size_t(length) + 1);
  if (s->is3D) {
    if (firstSound3DIndex == -1) firstSound3DIndex = index;
    Finish3D(index);
  }
  return index;
}

// For "amb/wind05.wav" the prefix is "amb/wind" and the digits are 05, giving numbers 05 to 08.
// Characters that are not digits count as 0, and the result ends in ".wav" whatever the given
// extension was. Starting from 98, the last two names use 100 and 101.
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

// Both sounds are 2D with no distance limit, and sharing is off so that the level gets slots whose
// flags it can change freely. An ambient name shorter than four characters makes LoadSound return
// -1, and the level then has no ambient loop.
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
  // Cleared first because the name list may be empty, and indices from the previous level would
  // otherwise remain.
  for (int32_t& v : LevelVariantSlots) v = -1;
  std::vector<std::string> names = NumberedSoundVariants(LevelAmbience.variantName);
  for (size_t k = 0; k < names.size() && k < 4; ++k)
    LevelVariantSlots[k] =
        LoadSound(names[k].c_str(), 0, -1.0f, LevelAmbience.variantVolume, false, nullptr, 0, false, false);
  LevelFirstVariantSlot = -1;
  // Only the first variant is made active here; the others stay loaded but inactive. If the first
  // fails, LevelFirstVariantSlot stays -1 even when later variants did load.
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

// Fills entries 0 to 12 of MenuSoundList and leaves the rest as they are. Because sharing is off,
// the file listed twice gets two separate slots, so entries 2 and 3 can overlap.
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

namespace {
// The first "/steps" (any case) at or after `from`.
size_t FindSteps(const std::string& path, size_t from) {
  for (size_t i = from; i + 6 <= path.size(); ++i)
    if (strncasecmp(path.c_str() + i, "/steps", 6) == 0) return i;
  return std::string::npos;
}
}  // namespace

// Replaces everything after the steps folder: "sounds/persons/hero/steps/global" with "stone"
// becomes "sounds/persons/hero/steps/stone/". A path without "/steps" and a later separator is
// left unchanged.
void SetStepsFolder(std::string& path, const char* folder) {
  for (size_t at = FindSteps(path, 0); at != std::string::npos; at = FindSteps(path, at + 1)) {
    size_t slash = path.find_first_of("/\\", at + 6);
    if (slash == std::string::npos) continue;
    path = path.substr(0, slash + 1) + folder + "/";
    return;
  }
}

// Drops the steps folder and all behind it: "sounds/persons/hero/steps/global" with "hscream1.wav"
// becomes "sounds/persons/hero/hscream1.wav".
void ReplaceStepsPart(std::string& path, const char* name) {
  size_t at = FindSteps(path, 0);
  if (at == std::string::npos) return;
  path = path.substr(0, at + 1) + name;
}

// Fills the person's step table by material number and then the numbered screams. Loads share
// slots, so persons using the same folder get the same indices. A folder that is null or shorter
// than 10 characters selects the global hero steps.
void LoadHeroSounds(Person& person, const char* folder, bool loadSteps) {
  const Vec3 position = person.position;
  if (!GameConfig.soundOn) return;
  std::string base = (!folder || std::strlen(folder) < 10) ? "sounds/persons/hero/steps/global" : folder;
  for (char& c : base)
    if (c == '\\') c = '/';
  auto load = [&](const std::string& name, float minDistance) {
    return LoadSound(name.c_str(), minDistance, 2500.0f, 0, true, &position, 0, true, true);
  };
  if (loadSteps) {
    for (int m = 0; m < 64; ++m) {
      SoundMaterialInfo info = CallService(g_App.render.soundMaterial, m);
      int32_t* row = person.stepSounds[m];
      if (!info.loaded) {
        for (int e = 0; e < 8; ++e) row[e] = -1;
        continue;
      }
      if (!info.name || !info.name[0]) continue;
      std::string path = base;
      SetStepsFolder(path, info.name);
      // The first step file serves as a probe for the material's folder; if it is missing, the
      // whole row comes from "global". A successful probe costs no extra slot, since the loop
      // below gets the same one through sharing.
      if (load(path + Formatted("step_%2.2d.wav", 1), 150.0f) == -1) SetStepsFolder(path, "global");
      for (int v = 1; v <= 4; ++v) row[v - 1] = load(path + Formatted("step_%2.2d.wav", v), 150.0f);
      row[7] = load(path + "jump.wav", 150.0f);
      // Only the entries just loaded: 4..6 belong to the caller and may hold anything.
      for (int e : {0, 1, 2, 3, 7})
        if (row[e] >= 0 && size_t(row[e]) < SoundSlotTable.size()) SoundSlotTable[size_t(row[e])]->held = true;
    }
  }
  HeroSoundLists& hero = person.heroSounds;
  hero.hscreamCount = 0;
  bool loading = true;
  for (int v = 1; v <= 4; ++v) {
    hero.hscream[v - 1] = -1;
    // After the first missing file the remaining entries are set to -1 without trying to load
    // them, so hscreamCount is the number of usable entries from the start of the list.
    if (!loading) continue;
    std::string path = base;
    ReplaceStepsPart(path, Formatted("hscream%1.1d.wav", v).c_str());
    hero.hscream[v - 1] = load(path, 80.0f);
    if (hero.hscream[v - 1] == -1)
      loading = false;
    else
      ++hero.hscreamCount;
  }
  // Counts up to the first -1, at most 4. Entries behind a gap are not counted, so these lists
  // must be filled from the front.
  auto count = [](const int32_t* list) {
    uint8_t n = 0;
    while (n < 4 && list[n] != -1) ++n;
    return n;
  };
  hero.fallCount = count(hero.fall);
  hero.screamCount = count(hero.scream);
  hero.rand2Count = count(hero.rand2);
  hero.rand3Count = count(hero.rand3);
  hero.deathCount = count(hero.death);
}


namespace {
// An integer in [0, n) from the game's generator.
int RandomInt(float n) {
  if (n == 0.0f) return 0;
  int r = int(n * float(ms_rand()) / float(MS_RAND_MAX));
  return r >= int(n) ? r - 1 : r;
}
}  // namespace

namespace {
// Translates a ground material into a row of stepSounds, or uses the material itself when the
// service is not set. Clamping to 0..63 keeps the row inside the table whatever the service
// returns.
int StepRow(int material) {
  int row = g_App.render.soundMaterial ? g_App.render.soundMaterial(material).stepSoundNumber : material;
  return row > 63 ? 63 : (row < 0 ? 0 : row);
}
bool ValidSlot(int index) { return index >= 0 && size_t(index) < SoundSlotTable.size(); }
}  // namespace

// Scans the frames from fromFrame up to but not including toFrame and starts at most one sound. A
// later event replaces an earlier one, and a voice line replaces them all.
void PlayPersonAnimSounds(Person& p, const AnimationSet& animation, int fromFrame, int toFrame, int voiceMode,
                          bool altVoices) {
  if (!GameConfig.soundOn || p.silent) return;
  if (p.trackA.motion == p.motionBase + 125) voiceMode = 0;
  const bool isMainHero = CallService(g_App.persons.personIsMainHero, static_cast<const Person&>(p));
  const int lastFrame = animation.frameCount ? int(animation.frameCount) - 1 : 0;
  // A code list shorter than the frame count is ignored entirely, so the loop cannot read past its
  // end; voices can still play.
  const uint8_t* events = animation.eventCodes.size() >= animation.frameCount ? animation.eventCodes.data() : nullptr;
  int candidate = -1;
  Vec3 position = p.position;
  if (fromFrame > lastFrame) fromFrame = lastFrame;
  if (toFrame > lastFrame) toFrame = lastFrame;
  for (int f = fromFrame < 0 ? 0 : fromFrame; events && f < toFrame; ++f) {
    int event = events[f];
    // In mode 2 a first frame without an event is treated as event 12, which picks
    // animationSounds[6], and the voice line is dropped. If that frame has its own event, the
    // voice choice below still takes place.
    if (voiceMode == 2 && f == fromFrame && event == 0) {
      event = 12;
      voiceMode = 0;
    }
    if (event == 1) {
      // The main hero is left out because PlayHeroStepSound handles his steps; others need one of
      // the walking flags.
      if (!(p.walkingA || p.walkingB) || isMainHero) continue;
      int variant;
      do {
        variant = RandomInt(4);
      } while (variant == p.lastStepVariant);
      // Without the ground service the value 255 fails the range test, so no step is chosen and an
      // earlier candidate is kept.
      const int feetMaterial = g_App.level.groundMaterialAt ? g_App.level.groundMaterialAt(p.position) : 255;
      if (feetMaterial < 0 || feetMaterial > 63) continue;
      int row = StepRow(feetMaterial);
      p.lastStepSurface = uint8_t(row);
      p.lastStepVariant = uint8_t(variant);
      candidate = p.stepSounds[row][variant];
      position = p.position;
    } else if (event >= 6 && event <= 24) {
      candidate = p.animationSounds[event - 6];
    } else if (event >= 25 && event <= 28) {
      candidate = p.furtherSounds[event - 25];
    }
  }
  if (voiceMode != 0) {
    position = p.position + p.velocity;
    int list = altVoices && p.specialVoice ? 1 : 0;
    const int32_t* voices = p.voices[list];
    int count = p.voiceCounts[list] > 8 ? 8 : p.voiceCounts[list];
    if (count > 0) {
      int entry = 0;
      // With a single voice the repeat test would never end once that voice had been played, so
      // the draw is made only for two or more.
      if (count > 1) {
        do {
          entry = RandomInt(float(count));
        } while (entry == p.lastVoice);
      }
      if (p.lastVoice >= 0 && p.lastVoice < count && ValidSlot(voices[p.lastVoice]))
        SoundSlotTable[size_t(voices[p.lastVoice])]->held = true;  // UpdateSounds cuts the old line
      p.lastVoice = entry;
      candidate = voices[entry];
    }
  }
  // Mode 10 leaves here after the voice choice, so lastVoice is updated and the old line is held,
  // but nothing new starts.
  if (voiceMode == 10 || !ValidSlot(candidate)) return;
  SoundSlot& c = *SoundSlotTable[size_t(candidate)];
  c.holdAfterStop = true;
  // Must follow the voice choice above: with only one voice, the line just marked as held is the
  // one about to play again.
  c.held = false;
  c.position = position;
  c.active = true;
  c.restart = true;
  c.playing = false;
  c.velocity = Vec3(0, 0, 0);
  {
    // The new sound takes over the occlusion of the person's previous one. The custom preset has
    // one shared table entry, so its values are written there before the setter, which receives
    // only a preset number, is called.
    if (ValidSlot(p.currentVoiceSlot)) {
      const SoundSlot& last = *SoundSlotTable[size_t(p.currentVoiceSlot)];
      int preset = last.occlusionPreset;
      if (preset == OCCLUSION_PRESET_CUSTOM)
        OcclusionPresets[OCCLUSION_PRESET_CUSTOM] = {last.targetOcclusion, last.targetOcclusionLF,
                                                     last.targetOcclusionRoom};
      if (last.obstruction)
        SetSoundObstruction(candidate, preset);
      else
        SetSoundOcclusion(candidate, preset);
      c.occlusionPreset = last.occlusionPreset;
      c.obstruction = last.obstruction;
      c.targetOcclusion = last.targetOcclusion;
      c.targetOcclusionLF = last.targetOcclusionLF;
      c.targetOcclusionRoom = last.targetOcclusionRoom;
    }
    p.currentVoiceSlot = candidate;
  }
  PlaySound(candidate, c.loopFlags, p.group != 42, (c.position - SoundListenerState.position).LengthSq());
}

// Only prepares the slot; marking it active and not playing leaves the start to UpdateSounds.
// Kinds 0 and 1 are rate-limited steps, while any other kind uses column 7, the jump sound,
// without waiting.
void PlayHeroStepSound(int kind, const HeroStepInputs& hero) {
  if (!hero.person || !GameConfig.soundOn) return;
  Person& person = *hero.person;
  float now = SoundFrame.gameTime;
  // If game time has gone back, the old time would silence steps for long: with 500 stored and now
  // at 2, none would pass until after 500.4.
  if (HeroLastStepTime > now) HeroLastStepTime = now;
  float interval = hero.crouching ? 0.6f : 0.4f;
  int variant = 7;
  if (kind == 0 || kind == 1) {
    if (!(now - HeroLastStepTime > interval)) return;
    HeroLastStepTime = now;
    do {
      variant = RandomInt(4);
    } while (variant == person.lastStepVariant);
  }
  // Water wins over the kind, and kind 1 wins over the real ground. The step time was already
  // stored, so a material out of range still uses up the interval.
  int material = hero.inWater ? 7 : (kind == 1 ? 5 : hero.groundMaterial);
  if (material < 0 || material > 63) return;
  int row = StepRow(material);
  person.lastStepSurface = uint8_t(row);
  person.lastStepVariant = uint8_t(variant);
  int index = person.stepSounds[row][variant];
  if (index < 0 || size_t(index) >= SoundSlotTable.size()) return;
  SoundSlot& s = *SoundSlotTable[size_t(index)];
  s.holdAfterStop = true;
  s.held = false;
  s.position = hero.position;
  s.active = true;
  s.restart = true;
  s.playing = false;
  s.velocity = Vec3(0, 0, 0);
}
