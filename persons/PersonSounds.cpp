// Person voices, weapon sounds, the sounds of animations and the hero's step
// sounds and cries.
#include "persons/PersonSounds.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Sound/Sound.h"
#include "Sound/SoundRandom.h"
#include "persons/AnimationSet.h"
#include "persons/Groups.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "Render/TextTables.h"

// Game time of the last step that passed the interval test in PlayHeroStepSound. One value serves
// every caller.
float HeroLastStepTime = 0.0f;

namespace {

// A file name pattern and the starting value of playedLast. Preset 0 keeps variant 0 out of the
// first draw when a set has two or more variants; 255 matches no variant, so the first draw is
// free.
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

// The pattern must take exactly one int. Results longer than 63 characters are cut, not
// overflowed.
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

// Sets held, which makes UpdateSounds cut the sound. Handles outside the table, such as -1, are
// ignored, so callers can pass empty entries.
void MarkForRelease(int32_t handle) {
  if (ValidSlot(handle)) SoundSlotTable[size_t(handle)]->held = true;
}

// The folder that holds a person's sounds: the sound path up to its last "/"
// before the first "."; empty (nothing to load) without a ".".
bool SoundFolder(const char* soundPath, std::string& folder) {
  std::string path = soundPath;
  for (char& c : path)
    if (c == '\\') c = '/';
  // The first dot counts, not the last: "a/b.c/d.wav" gives "a/".
  const size_t dot = path.find('.');
  if (dot == std::string::npos) return false;
  const size_t slash = path.rfind('/', dot);
  // A path with a dot but no slash still succeeds with an empty folder, so file names are then
  // used bare.
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return true;
}

// Gives slot `handle` the environment of the person's current voice slot: its
// occlusion or obstruction kind (set on the buffer only for a kind of the preset
// table; a custom kind's values become the custom preset first) and the target
// values. False when the person has no current voice slot.
bool TakeVoiceEnvironment(const Person& p, int handle) {
  if (!ValidSlot(p.currentVoiceSlot) || !ValidSlot(handle)) return false;
  const SoundSlot& last = *SoundSlotTable[size_t(p.currentVoiceSlot)];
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
  // Copied even when no preset was applied above, so the slot's stored targets agree with those of
  // the voice slot.
  SoundSlot& c = *SoundSlotTable[size_t(handle)];
  c.occlusionPreset = last.occlusionPreset;
  c.obstruction = last.obstruction;
  c.targetOcclusion = last.targetOcclusion;
  c.targetOcclusionLF = last.targetOcclusionLF;
  c.targetOcclusionRoom = last.targetOcclusionRoom;
  return true;
}

}  // namespace

// An index outside the table gives an empty string, never null.
const char* PersonSoundPattern(int set) {
  return set >= 0 && set < PERSON_SOUND_SET_COUNT ? kCategories[set].pattern : "";
}
uint8_t PersonSoundPreset(int set) { return set >= 0 && set < PERSON_SOUND_SET_COUNT ? kCategories[set].preset : 0; }

void LoadPersonSoundSets(int32_t personIndex) {
  Person* p = GetPerson(personIndex);
  if (!p) return;
  // Every set is emptied before the sound switch and the folder are tested, so after an early
  // return the counts are 0 and the handles -1 instead of stale values.
  for (int i = 0; i < PERSON_SOUND_SET_COUNT; ++i) {
    PersonSoundSet& s = p->soundSets[i];
    s.count = 0;
    s.playedLast = kCategories[i].preset;
    s.playing = -1;
    for (int32_t& v : s.variants) v = -1;
  }
  if (!GameConfig.soundOn) return;
  // The stored range counts in hundreds: 30 becomes 3000, and 0 selects the default of 5000.
  const float range = p->soundRange != 0 ? float(p->soundRange) * 100.0f : 5000.0f;
  std::string folder;
  if (!SoundFolder(p->soundPath, folder)) return;
  const Vec3 position = p->position;
  for (int i = 0; i < PERSON_SOUND_SET_COUNT; ++i) {
    PersonSoundSet& s = p->soundSets[i];
    // Files are numbered from 00 and loading stops at the first one missing, so the count covers
    // an unbroken run: with 00, 01 and 03 present, the count is 2 and 03 is never tried.
    for (int n = 0; n < 4; ++n) {
      const std::string name = folder + Format(kCategories[i].pattern, n);
      const int handle = LoadSound(name.c_str(), 1000.0f, range, 0, true, &position, 0, false, false);
      if (handle == -1) break;
      s.variants[n] = handle;
      s.count = uint8_t(n + 1);
    }
  }
}

// Picks a variant other than the last one, releases the set's previous sound and starts the new
// one at eye height. The result is 0 on every path, so it does not tell whether a sound started.
int PlayPersonSound(int set, int32_t personIndex, uint8_t keepPlaying, uint8_t speech) {
  Person* p = GetPerson(personIndex);
  if (!GameConfig.soundOn || !p || p->dead || set < 0 || set >= PERSON_SOUND_SET_COUNT) return 0;
  PersonSoundSet& s = p->soundSets[set];
  // With keepPlaying set, a sound of this set that is still running finishes undisturbed, and
  // nothing in the person's record changes.
  if (keepPlaying && ValidSlot(s.playing)) {
    SoundSlot& slot = *SoundSlotTable[size_t(s.playing)];
    uint32_t status = 0;
    if (slot.buffer) slot.buffer->GetStatus(&status);
    if (status & DSBSTATUS_PLAYING) return 0;
  }
  // An empty set also keeps variant 0; its handle of -1 then has to be caught by the slot check
  // further down.
  int variant = 0;
  const int count = s.count > 4 ? 4 : s.count;  // a stored record may hold any count
  // The redraw needs at least two variants; with a single one already played last it would never
  // end.
  if (count >= 2) {
    do {
      variant = SoundRandomInt(float(count));
    } while (variant == s.playedLast);
  }
  // Must come before s.playing is overwritten, or the old handle would be lost.
  MarkForRelease(s.playing);
  const int handle = CheckSoundIndex(s.variants[variant]);
  s.playing = handle;
  s.playedLast = uint8_t(variant);
  p->lastPersonSound = handle;

  Vec3 position = p->position + Vec3(0, p->eyeHeight, 0);
  // The main hero's voice sits at the listener, so the squared distance passed to PlaySound is 0.
  if (personIndex == MainHeroIndex) position = SoundListenerState.position;
  if (!ValidSlot(handle)) return 0;
  // Only reached with a valid slot, so talking is not set for a sound that could not be found.
  if (speech) {
    p->talking = 1;
    p->talkingSound = handle;
  }
  SoundSlot& c = *SoundSlotTable[size_t(handle)];
  c.position = position;
  c.velocity = Vec3(0, 0, 0);
  // With a single variant the old and new slot can be the same one, which MarkForRelease has just
  // flagged; clearing held lets it play on.
  c.held = false;
  c.active = true;
  c.playing = true;
  // A person without a current voice slot does not gain one here; PlayPersonAnimSounds is what
  // sets the first one.
  if (TakeVoiceEnvironment(*p, handle)) p->currentVoiceSlot = handle;
  PlaySound(handle, c.loopFlags, true, (c.position - SoundListenerState.position).LengthSq());
  return 0;
}

// Replaces the person's weapon sounds: the old slots are flagged for release, then the lists are
// filled from the folder of the new id. With sound off nothing changes, weaponSoundId included.
void LoadWeaponSounds(int32_t personIndex, int32_t weaponSoundId) {
  Person* p = GetPerson(personIndex);
  if (!p || !GameConfig.soundOn) return;
  WeaponSounds& w = p->weaponSounds;
  // The old handles are flagged before the loads below overwrite them.
  for (int32_t v : w.fire) MarkForRelease(v);
  for (int32_t v : w.afire) MarkForRelease(v);
  for (int32_t v : w.single) MarkForRelease(v);
  const std::string folder = "sounds/persons/weapon/";
  const Vec3 position = p->position;
  auto load = [&](const std::string& name) {
    return LoadSound((folder + name).c_str(), 2500.0f, 7000.0f, 0, true, &position, 0, false, false);
  };
  // The pairs hold pointers into the person's record, so writing through them fills fire and afire
  // directly.
  for (auto list : {std::make_pair(w.fire, &w.fireCount), std::make_pair(w.afire, &w.afireCount)}) {
    // Id 12 and variant 0 give "0012/fire_00.wav".
    const char* pattern = list.first == w.fire ? "%4.4d/fire_%2.2d.wav" : "%4.4d/afire_%2.2d.wav";
    *list.second = 0;
    bool loading = true;
    for (int n = 0; n < 4; ++n) {
      // After the first missing file the remaining entries become -1 without a load attempt, so
      // the count equals the leading run of valid handles.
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
  // The single's name is joined into the pattern first, then the id and variant 0 are filled in:
  // "0012/reld1_00.wav". A missing file does not stop the later ones.
  for (int i = 0; i < WSND_SINGLE_COUNT; ++i)
    w.single[i] = load(Format((std::string("%4.4d/") + kSingles[i] + "_%2.2d.wav").c_str(), weaponSoundId, 0));
  p->weaponSoundId = weaponSoundId;
}

namespace {
// The first "/steps" (any case) at or after `from`.
size_t FindSteps(const std::string& path, size_t from) {
  // Adding to i rather than subtracting from the size avoids unsigned wrap-around for paths
  // shorter than six characters.
  for (size_t i = from; i + 6 <= path.size(); ++i)
    if (strncasecmp(path.c_str() + i, "/steps", 6) == 0) return i;
  return std::string::npos;
}
}  // namespace

// Drops all that follows the slash after "/steps" and puts the folder there:
// "sounds/persons/hero/steps/global" with "wood" becomes "sounds/persons/hero/steps/wood/".
// Without such a slash the path stays as it is.
void SetStepsFolder(std::string& path, const char* folder) {
  for (size_t at = FindSteps(path, 0); at != std::string::npos; at = FindSteps(path, at + 1)) {
    size_t slash = path.find_first_of("/\\", at + 6);
    if (slash == std::string::npos) continue;
    path = path.substr(0, slash + 1) + folder + "/";
    return;
  }
}

// Cuts from "steps" on but keeps the slash before it, so "sounds/persons/hero/steps/global" with
// "hscream1.wav" becomes "sounds/persons/hero/hscream1.wav".
void ReplaceStepsPart(std::string& path, const char* name) {
  size_t at = FindSteps(path, 0);
  if (at == std::string::npos) return;
  path = path.substr(0, at + 1) + name;
}

// Fills the step rows per material when loadSteps is set, then the hscream list, and recounts the
// other cry lists from the handles already in them.
void LoadHeroSounds(Person& person, const char* folder, bool loadSteps) {
  const Vec3 position = person.position;
  if (!GameConfig.soundOn) return;
  // A null folder or one under 10 characters falls back to the global steps folder.
  std::string base = (!folder || std::strlen(folder) < 10) ? "sounds/persons/hero/steps/global" : folder;
  for (char& c : base)
    if (c == '\\') c = '/';
  auto load = [&](const std::string& name, float minDistance) {
    return LoadSound(name.c_str(), minDistance, 2500.0f, 0, true, &position, 0, true, true);
  };
  if (loadSteps) {
    for (int m = 0; m < 64; ++m) {
      SoundMaterialInfo info = SoundMaterialOf(m);
      int32_t* row = person.stepSounds[m];
      if (!info.loaded) {
        for (int e = 0; e < 8; ++e) row[e] = -1;
        continue;
      }
      // A loaded material without a name keeps whatever its row held before.
      if (!info.name || !info.name[0]) continue;
      std::string path = base;
      SetStepsFolder(path, info.name);
      // The first step file decides for the whole material: if it is missing, all steps and the
      // jump come from the "global" folder.
      if (load(path + Format("step_%2.2d.wav", 1), 150.0f) == -1) SetStepsFolder(path, "global");
      // Files count from 1, entries from 0: step_01 goes into entry 0.
      for (int v = 1; v <= 4; ++v) row[v - 1] = load(path + Format("step_%2.2d.wav", v), 150.0f);
      // Entry 7 is the one PlayHeroStepSound uses for kinds other than 0 and 1.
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
    // After the first missing file the remaining entries stay -1 and are not tried.
    if (!loading) continue;
    std::string path = base;
    ReplaceStepsPart(path, Format("hscream%1.1d.wav", v).c_str());
    hero.hscream[v - 1] = load(path, 80.0f);
    if (hero.hscream[v - 1] == -1)
      loading = false;
    else
      ++hero.hscreamCount;
  }
  // Counts handles up to the first -1, at most 4: {5, 8, -1, 9} gives 2.
  auto count = [](const int32_t* list) {
    uint8_t n = 0;
    while (n < 4 && list[n] != -1) ++n;
    return n;
  };
  // These lists are not loaded here; their contents must be set, with -1 for unused entries,
  // before this call.
  hero.fallCount = count(hero.fall);
  hero.screamCount = count(hero.scream);
  hero.rand2Count = count(hero.rand2);
  hero.rand3Count = count(hero.rand3);
  hero.deathCount = count(hero.death);
}

namespace {
// Maps a material to its row in stepSounds and clamps the table's number to 0..63, so the result
// can index the array directly.
int StepRow(int material) {
  int row = SoundMaterialOf(material).stepSoundNumber;
  return row > 63 ? 63 : (row < 0 ? 0 : row);
}
}  // namespace

// Scans the event codes from fromFrame up to but not including toFrame and starts at most one
// sound. A later event replaces an earlier one, and a voice replaces them all.
void PlayPersonAnimSounds(Person& p, const AnimationSet& animation, int fromFrame, int toFrame, int voiceMode,
                          bool altVoices) {
  if (!GameConfig.soundOn || p.silent) return;
  if (p.trackA.motion == p.motionBase + 125) voiceMode = 0;
  const bool isMainHero = GetPerson(MainHeroIndex) == &p;
  // With 30 frames this is 29; as the scan stops before toFrame, frame 28 is the last one read.
  const int lastFrame = animation.frameCount ? int(animation.frameCount) - 1 : 0;
  // An event table shorter than the frame count is treated as absent, which prevents reads past
  // its end. A voice can still play.
  const uint8_t* events = animation.eventCodes.size() >= animation.frameCount ? animation.eventCodes.data() : nullptr;
  int candidate = -1;
  Vec3 position = p.position;
  if (fromFrame > lastFrame) fromFrame = lastFrame;
  if (toFrame > lastFrame) toFrame = lastFrame;
  for (int f = fromFrame < 0 ? 0 : fromFrame; events && f < toFrame; ++f) {
    int event = events[f];
    // In mode 2 a first frame without an event plays event 12, entry 6 of animationSounds, instead
    // of a voice. If that frame has its own event, the voice stays on.
    if (voiceMode == 2 && f == fromFrame && event == 0) {
      event = 12;
      voiceMode = 0;
    }
    if (event == 1) {
      // Steps sound only while a walking flag is set. The main hero is left out here;
      // PlayHeroStepSound handles hero steps.
      if (!(p.walkingA || p.walkingB) || isMainHero) continue;
      int variant;
      do {
        variant = SoundRandomInt(4);
      } while (variant == p.lastStepVariant);
      // Without a ground lookup the material is 255, which the range test below rejects, so the
      // step is dropped and the last variant stays unchanged.
      const int feetMaterial = g_App.level.groundMaterialAt ? g_App.level.groundMaterialAt(p.position) : 255;
      if (feetMaterial < 0 || feetMaterial > 63) continue;
      int row = StepRow(feetMaterial);
      p.lastStepSurface = uint8_t(row);
      p.lastStepVariant = uint8_t(variant);
      candidate = p.stepSounds[row][variant];
      position = p.position;
    } else if (event >= 6 && event <= 24) {
      // Codes 6..24 map to entries 0..18.
      candidate = p.animationSounds[event - 6];
    } else if (event >= 25 && event <= 28) {
      // Codes 25..28 map to entries 0..3.
      candidate = p.furtherSounds[event - 25];
    }
  }
  if (voiceMode != 0) {
    position = p.position + p.velocity;
    // The second list needs both the caller's request and the person's specialVoice.
    int list = altVoices && p.specialVoice ? 1 : 0;
    const int32_t* voices = p.voices[list];
    // Capped at 8 so that a larger stored count cannot index past the entries.
    int count = p.voiceCounts[list] > 8 ? 8 : p.voiceCounts[list];
    if (count > 0) {
      int entry = 0;
      if (count > 1) {
        do {
          entry = SoundRandomInt(float(count));
        } while (entry == p.lastVoice);
      }
      if (p.lastVoice >= 0 && p.lastVoice < count && ValidSlot(voices[p.lastVoice]))
        SoundSlotTable[size_t(voices[p.lastVoice])]->held = true;  // UpdateSounds cuts the old line
      p.lastVoice = entry;
      candidate = voices[entry];
    }
  }
  // Mode 10 stops only here, after the previous voice was flagged and a new entry recorded: it
  // cuts the old line without starting another.
  if (voiceMode == 10 || !ValidSlot(candidate)) return;
  SoundSlot& c = *SoundSlotTable[size_t(candidate)];
  c.holdAfterStop = true;
  // Also undoes the flag set above when the only voice of a list is chosen again.
  c.held = false;
  c.position = position;
  c.active = true;
  c.restart = true;
  c.playing = false;
  c.velocity = Vec3(0, 0, 0);
  // Reads the previous currentVoiceSlot, so it must run before that field is overwritten.
  TakeVoiceEnvironment(p, candidate);
  p.currentVoiceSlot = candidate;
  PlaySound(candidate, c.loopFlags, p.group != 42, (c.position - SoundListenerState.position).LengthSq());
}

// Chooses a step or jump sound and sets its slot up to restart. It does not call PlaySound itself,
// unlike the other play functions here.
void PlayHeroStepSound(int kind, const HeroStepInputs& hero) {
  if (!hero.person || !GameConfig.soundOn) return;
  Person& person = *hero.person;
  float now = SoundFrame.gameTime;
  // If the clock has gone back, the stored time is pulled along; otherwise steps would stay silent
  // until the clock caught up.
  if (HeroLastStepTime > now) HeroLastStepTime = now;
  float interval = hero.crouching ? 0.6f : 0.4f;
  // Other kinds keep entry 7, the jump sound, and skip the interval test.
  int variant = 7;
  if (kind == 0 || kind == 1) {
    // After a step at 10.0, one at 10.3 is dropped and one at 10.5 plays; when crouching, 10.5 is
    // still too early.
    if (!(now - HeroLastStepTime > interval)) return;
    // Stored before the material is checked, so a step dropped below still uses up the interval.
    HeroLastStepTime = now;
    do {
      variant = SoundRandomInt(4);
    } while (variant == person.lastStepVariant);
  }
  // Water takes precedence over the kind, and kind 1 over the ground material.
  int material = hero.inWater ? 7 : (kind == 1 ? 5 : hero.groundMaterial);
  if (material < 0 || material > 63) return;
  int row = StepRow(material);
  person.lastStepSurface = uint8_t(row);
  // After a jump this holds 7, which no draw of 0..3 equals, so the next step is free to use any
  // variant.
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
