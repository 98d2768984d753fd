// Person voices and weapon sounds.
#include "persons/PersonSounds.h"

#include <cstdio>
#include <string>

#include "Misc/GameConfig.h"
#include "Sound/Sound.h"
#include "persons/Groups.h"
#include "persons/Persons.h"

namespace {

struct Category {
  const char* pattern;
  uint8_t preset;
};
const Category kCategories[PERSON_SOUND_SET_COUNT] = {
    {"move_%2.2d.wav", 0},       {"move_fast_%2.2d.wav", 0}, {"attack_%2.2d.wav", 0},
    {"jump_%2.2d.wav", 0},       {"attack_h_%2.2d.wav", 255}, {"stop_idle_%2.2d.wav", 0},
    {"alarm_%2.2d.wav", 0},      {"finding_%2.2d.wav", 0},   {"see_player_%2.2d.wav", 0},
    {"spot_player_%2.2d.wav", 255}, {"zahl_%2.2d.wav", 255}, {"pain_%2.2d.wav", 0},
    {"death_%2.2d.wav", 0},      {"arest_%2.2d.wav", 255},
};

std::string Format(const char* pattern, int a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, a);
  return buf;
}
std::string Format(const char* pattern, int a, int b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, pattern, a, b);
  return buf;
}

bool ValidSlot(int index) { return index >= 0 && size_t(index) < SoundSlotTable.size(); }

void MarkForRelease(int32_t handle) {
  if (ValidSlot(handle)) SoundSlotTable[size_t(handle)]->held = true;
}

// The folder that holds a person's sounds: the sound path up to its last "/"
// before the first "."; empty (nothing to load) without a ".".
bool SoundFolder(const char* soundPath, std::string& folder) {
  std::string path = soundPath;
  for (char& c : path)
    if (c == '\\') c = '/';
  const size_t dot = path.find('.');
  if (dot == std::string::npos) return false;
  const size_t slash = path.rfind('/', dot);
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return true;
}

}  // namespace

const char* PersonSoundPattern(int set) {
  return set >= 0 && set < PERSON_SOUND_SET_COUNT ? kCategories[set].pattern : "";
}
uint8_t PersonSoundPreset(int set) { return set >= 0 && set < PERSON_SOUND_SET_COUNT ? kCategories[set].preset : 0; }

void LoadPersonSoundSets(int32_t personIndex) {
  Person* p = GetPerson(personIndex);
  if (!p) return;
  for (int i = 0; i < PERSON_SOUND_SET_COUNT; ++i) {
    PersonSoundSet& s = p->soundSets[i];
    s.count = 0;
    s.playedLast = kCategories[i].preset;
    s.playing = -1;
    for (int32_t& v : s.variants) v = -1;
  }
  if (!GameConfig.soundOn) return;
  const float range = p->soundRange != 0 ? float(p->soundRange) * 100.0f : 5000.0f;
  std::string folder;
  if (!SoundFolder(p->soundPath, folder)) return;
  const Vec3 position = p->position;
  for (int i = 0; i < PERSON_SOUND_SET_COUNT; ++i) {
    PersonSoundSet& s = p->soundSets[i];
    for (int n = 0; n < 4; ++n) {
      const std::string name = folder + Format(kCategories[i].pattern, n);
      const int handle = LoadSound(name.c_str(), 1000.0f, range, 0, true, &position, 0, false, false);
      if (handle == -1) break;
      s.variants[n] = handle;
      s.count = uint8_t(n + 1);
    }
  }
}

int PlayPersonSound(int set, int32_t personIndex, uint8_t keepPlaying, uint8_t speech) {
  Person* p = GetPerson(personIndex);
  if (!GameConfig.soundOn || !p || p->dead || set < 0 || set >= PERSON_SOUND_SET_COUNT) return 0;
  PersonSoundSet& s = p->soundSets[set];
  if (keepPlaying && ValidSlot(s.playing)) {
    SoundSlot& slot = *SoundSlotTable[size_t(s.playing)];
    uint32_t status = 0;
    if (slot.buffer) slot.buffer->GetStatus(&status);
    if (status & DSBSTATUS_PLAYING) return 0;
  }
  int variant = 0;
  const int count = s.count > 4 ? 4 : s.count;  // a stored record may hold any count
  if (count >= 2) {
    do {
      variant = RandomInt(float(count));
    } while (variant == s.playedLast);
  }
  MarkForRelease(s.playing);
  const int handle = CheckSoundIndex(s.variants[variant]);
  s.playing = handle;
  s.playedLast = uint8_t(variant);
  p->lastPersonSound = handle;

  Vec3 position = p->position + Vec3(0, p->eyeHeight, 0);
  if (personIndex == MainHeroIndex) position = SoundListenerState.position;
  if (!ValidSlot(handle)) return 0;
  if (speech) {
    p->talking = 1;
    p->talkingSound = handle;
  }
  SoundSlot& c = *SoundSlotTable[size_t(handle)];
  c.position = position;
  c.velocity = Vec3(0, 0, 0);
  c.held = false;
  c.active = true;
  c.playing = true;
  if (ValidSlot(p->currentVoiceSlot)) {
    const SoundSlot& last = *SoundSlotTable[size_t(p->currentVoiceSlot)];
    const int preset = last.occlusionPreset;
    if (preset == OCCLUSION_PRESET_CUSTOM)
      OcclusionPresets[OCCLUSION_PRESET_CUSTOM] = {last.targetOcclusion, last.targetOcclusionLF,
                                                   last.targetOcclusionRoom};
    if (preset >= 0 && preset < OCCLUSION_PRESET_COUNT) {
      if (last.obstruction)
        SetSoundObstruction(handle, preset);
      else
        SetSoundOcclusion(handle, preset);
    }
    c.occlusionPreset = last.occlusionPreset;
    c.obstruction = last.obstruction;
    c.targetOcclusion = last.targetOcclusion;
    c.targetOcclusionLF = last.targetOcclusionLF;
    c.targetOcclusionRoom = last.targetOcclusionRoom;
    p->currentVoiceSlot = handle;
  }
  PlaySound(handle, c.loopFlags, true, (c.position - SoundListenerState.position).LengthSq());
  return 0;
}

void LoadWeaponSounds(int32_t personIndex, int32_t weaponSoundId) {
  Person* p = GetPerson(personIndex);
  if (!p || !GameConfig.soundOn) return;
  WeaponSounds& w = p->weaponSounds;
  for (int32_t v : w.fire) MarkForRelease(v);
  for (int32_t v : w.afire) MarkForRelease(v);
  for (int32_t v : w.single) MarkForRelease(v);
  const std::string folder = "sounds/persons/weapon/";
  const Vec3 position = p->position;
  auto load = [&](const std::string& name) {
    return LoadSound((folder + name).c_str(), 2500.0f, 7000.0f, 0, true, &position, 0, false, false);
  };
  for (auto list : {std::make_pair(w.fire, &w.fireCount), std::make_pair(w.afire, &w.afireCount)}) {
    const char* pattern = list.first == w.fire ? "%4.4d/fire_%2.2d.wav" : "%4.4d/afire_%2.2d.wav";
    *list.second = 0;
    bool loading = true;
    for (int n = 0; n < 4; ++n) {
      list.first[n] = loading ? load(Format(pattern, weaponSoundId, n)) : -1;
      if (list.first[n] == -1)
        loading = false;
      else
        ++*list.second;
    }
  }
  static const char* const kSingles[WSND_SINGLE_COUNT] = {
      "stop1", "stop2", "stop3", "stop4", "dost1", "dost2", "reld1", "reld2", "reld3", "reld4",
      "reld5", "areld", "pfire", "fire_start", "fire_loop", "fire_end", "afire_start", "afire_loop", "afire_end"};
  for (int i = 0; i < WSND_SINGLE_COUNT; ++i)
    w.single[i] = load(Format((std::string("%4.4d/") + kSingles[i] + "_%2.2d.wav").c_str(), weaponSoundId, 0));
  p->weaponSoundId = weaponSoundId;
}
